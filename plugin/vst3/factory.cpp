// The factory's class info and the creation of instances.
#include "plugin/vst3/factory.h"

#include <cstring>

#include "plugin/vst3/vst3_synth.h"

namespace seqsynth::vst3 {
namespace {

constexpr const char* kName = "seqsynth";
constexpr const char* kVendor = "seqsynth";
constexpr const char* kCategory = "Audio Module Class";
// A generator of sound, not an effect, though it has an audio input.
constexpr const char* kSubCategories = "Instrument|Synth";
constexpr const char* kSdkVersion = "VST 3.7";
constexpr int32_t kManyInstances = 0x7FFFFFFF;
constexpr int32_t kUnicode = 0x10;  // the strings of class info 3 are UTF-16

template <size_t N>
void copyText(char (&field)[N], const char* text) {
    std::strncpy(field, text, N - 1);
    field[N - 1] = 0;
}

v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** object) {
    if (!object) return V3_INVALID_ARG;
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_factory_iid) || sameId(iid, v3_plugin_factory_2_iid) ||
        sameId(iid, v3_plugin_factory_3_iid)) {
        *object = self;
        return V3_OK;
    }
    *object = nullptr;
    return V3_NO_INTERFACE;
}
uint32_t V3_API staticRef(void*) {
    return 1;
}

v3_result V3_API factoryInfo(void*, v3_factory_info* info) {
    if (!info) return V3_INVALID_ARG;
    *info = {};
    copyText(info->vendor, kVendor);
    info->flags = kUnicode;
    return V3_OK;
}
int32_t V3_API classCount(void*) {
    return 1;
}
v3_result V3_API classInfo(void*, int32_t index, v3_class_info* info) {
    if (!info || index != 0) return V3_INVALID_ARG;
    *info = {};
    std::memcpy(info->class_id, kProcessorClassId, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copyText(info->category, kCategory);
    copyText(info->name, kName);
    return V3_OK;
}
v3_result V3_API classInfo2(void*, int32_t index, v3_class_info_2* info) {
    if (!info || index != 0) return V3_INVALID_ARG;
    *info = {};
    std::memcpy(info->class_id, kProcessorClassId, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copyText(info->category, kCategory);
    copyText(info->name, kName);
    copyText(info->sub_categories, kSubCategories);
    copyText(info->vendor, kVendor);
    copyText(info->version, SEQSYNTH_VERSION);
    copyText(info->sdk_version, kSdkVersion);
    return V3_OK;
}
v3_result V3_API classInfo3(void*, int32_t index, v3_class_info_3* info) {
    if (!info || index != 0) return V3_INVALID_ARG;
    *info = {};
    std::memcpy(info->class_id, kProcessorClassId, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copyText(info->category, kCategory);
    toUtf16(kName, info->name, 64);
    copyText(info->sub_categories, kSubCategories);
    toUtf16(kVendor, info->vendor, 64);
    toUtf16(SEQSYNTH_VERSION, info->version, 64);
    toUtf16(kSdkVersion, info->sdk_version, 64);
    return V3_OK;
}
v3_result V3_API createInstance(void*, const v3_tuid classId, const v3_tuid iid, void** instance) {
    if (!instance) return V3_INVALID_ARG;
    *instance = nullptr;
    if (!classId || !iid || !sameId(classId, kProcessorClassId)) return V3_NO_INTERFACE;
    // No C++ exception may unwind into the host's frames: out of memory is no instance.
    Vst3Synth* synth = nullptr;
    try {
        synth = new Vst3Synth;
    } catch (...) {
        return V3_NOMEM;
    }
    // The interface asked for holds the one reference; none at all, and the instance goes.
    const v3_result result = synth->queryInterface(iid, instance);
    synth->unref();
    return result;
}
v3_result V3_API setHostContext(void*, v3_funknown**) {
    return V3_OK;
}

const v3_plugin_factory_cpp kFactoryTable = {
    {queryInterface, staticRef, staticRef},
    {factoryInfo, classCount, classInfo, createInstance},
    {classInfo2},
    {classInfo3, setHostContext}};

struct FactoryObject {
    const v3_plugin_factory_cpp* vtable;
};
FactoryObject kFactory{&kFactoryTable};

}  // namespace

bool moduleReady() {
    return !vst3Params().empty();
}

v3_plugin_factory** pluginFactory() {
    return reinterpret_cast<v3_plugin_factory**>(&kFactory);
}

}  // namespace seqsynth::vst3
