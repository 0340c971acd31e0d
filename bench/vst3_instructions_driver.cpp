// Renders the default program of a VST 3 module for a given number of samples, nothing else: the
// VST 3 counterpart of instructions_driver.cpp, with the same arguments, for
// scripts/count-instructions. It speaks only the module's exported factory and interfaces, so it
// drives any build of seqsynth.vst3, older ones included. Each block has the host's mono input
// (silent) and a stereo output; CHANGE_EVERY_BLOCK=1 adds a change of the output volume in the
// middle of every block, as the VST 2 driver then splits its blocks.
#include <dlfcn.h>

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr v3_tuid kClassId = V3_ID(0x5E95A7F1, 0x2C3B4D1E, 0x9A0B5C6D, 0x73796E74);

uint32_t V3_API noRef(void*) {
    return 1;
}
v3_result V3_API noInterface(void*, const v3_tuid, void** object) {
    *object = nullptr;
    return V3_NO_INTERFACE;
}

// The id of "volume": 32-bit FNV-1a of the symbol with the top bit cleared.
v3_param_id volumeId() {
    uint32_t h = 2166136261u;
    for (char c : std::string_view("volume")) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h & 0x7FFFFFFFu;
}

// One queue with one point, in one list.
struct OnePoint {
    const v3_param_value_queue_cpp* table;
    v3_param_id id;
    int32_t offset;
    double value;
};
const v3_param_value_queue_cpp kQueue = {
    {noInterface, noRef, noRef},
    {[](void* self) { return static_cast<OnePoint*>(self)->id; }, [](void*) -> int32_t { return 1; },
     [](void* self, int32_t, int32_t* offset, double* value) -> v3_result {
         *offset = static_cast<OnePoint*>(self)->offset;
         *value = static_cast<OnePoint*>(self)->value;
         return V3_OK;
     },
     [](void*, int32_t, double, int32_t*) -> v3_result { return V3_NOT_IMPLEMENTED; }}};
struct Changes {
    const v3_param_changes_cpp* table;
    OnePoint* point;
};
const v3_param_changes_cpp kChanges = {
    {noInterface, noRef, noRef},
    {[](void*) -> int32_t { return 1; },
     [](void* self, int32_t) { return reinterpret_cast<v3_param_value_queue**>(static_cast<Changes*>(self)->point); },
     [](void*, v3_param_id*, int32_t*) -> v3_param_value_queue** { return nullptr; }}};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODULE.so SAMPLES BLOCK\n", argv[0]);
        return 2;
    }
    const long samples = std::atol(argv[2]);
    const int32_t block = std::atoi(argv[3]);
    if (samples < 0 || block <= 0) {
        std::fprintf(stderr, "SAMPLES must be 0 or more and BLOCK more than 0\n");
        return 2;
    }
    const char* changeEnv = std::getenv("CHANGE_EVERY_BLOCK");
    const bool change = changeEnv && std::strcmp(changeEnv, "1") == 0;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using Entry = bool (*)(void*);
    using GetFactory = v3_plugin_factory** (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"));
    v3_plugin_factory** factory = entry && entry(module) && getFactory ? getFactory() : nullptr;
    v3_audio_processor** processor = nullptr;
    if (!factory || v3_cpp_obj(factory)->create_instance(factory, kClassId, v3_audio_processor_iid,
                                                         reinterpret_cast<void**>(&processor)) != V3_OK) {
        std::fprintf(stderr, "%s: no seqsynth VST 3 processor\n", argv[1]);
        return 1;
    }
    v3_component** component = nullptr;
    v3_cpp_obj_query_interface(processor, v3_component_iid, &component);
    v3_cpp_obj_initialize(component, nullptr);
    v3_speaker_arrangement mono = V3_SPEAKER_M, stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    v3_cpp_obj(processor)->set_bus_arrangements(processor, &mono, 1, &stereo, 1);
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, block, 44100.0};
    v3_cpp_obj(processor)->setup_processing(processor, &setup);
    v3_cpp_obj(component)->set_active(component, 1);
    v3_cpp_obj(processor)->set_processing(processor, 1);

    std::vector<float> in(static_cast<size_t>(block), 0.0f), left(in.size()), right(in.size());
    float* inChannels[] = {in.data()};
    float* outChannels[] = {left.data(), right.data()};
    v3_audio_bus_buffers input{1, 0, {inChannels}};
    v3_audio_bus_buffers output{2, 0, {outChannels}};
    OnePoint point{&kQueue, volumeId(), 0, 0.2};
    Changes changes{&kChanges, &point};
    v3_process_data data{};
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.num_input_buses = 1;
    data.num_output_buses = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.input_params = change ? reinterpret_cast<v3_param_changes**>(&changes) : nullptr;
    // One sample of each block read back: the output is used, and the driver adds next to
    // nothing per sample to what it counts.
    double sum = 0.0;
    for (long done = 0; done < samples; done += block) {
        data.nframes = static_cast<int32_t>(samples - done < block ? samples - done : block);
        point.offset = data.nframes / 2;
        point.value = point.value > 0.5 ? 0.2 : point.value + 0.001;
        v3_cpp_obj(processor)->process(processor, &data);
        sum += static_cast<double>(left[static_cast<size_t>(data.nframes - 1)]);
    }
    v3_cpp_obj(processor)->set_processing(processor, 0);
    v3_cpp_obj(component)->set_active(component, 0);
    v3_cpp_obj_terminate(component);
    v3_cpp_obj_unref(component);
    v3_cpp_obj_unref(processor);
    if (auto exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"))) exit();
    std::printf("%.17g\n", sum);
    return 0;
}
