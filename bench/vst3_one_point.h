// The host's parameter changes for the VST 3 measurements: one queue with one point, or none.
#pragma once

#include <travesty/audio_processor.h>

namespace vst3bench {

inline uint32_t V3_API noRef(void*) {
    return 1;
}
inline v3_result V3_API noInterface(void*, const v3_tuid, void** object) {
    *object = nullptr;
    return V3_NO_INTERFACE;
}

struct OnePoint {
    const v3_param_value_queue_cpp* table;
    v3_param_id id;
    int32_t offset;
    double value;
};
inline const v3_param_value_queue_cpp kOnePointQueue = {
    {noInterface, noRef, noRef},
    {[](void* self) { return static_cast<OnePoint*>(self)->id; }, [](void*) -> int32_t { return 1; },
     [](void* self, int32_t, int32_t* offset, double* value) -> v3_result {
         *offset = static_cast<OnePoint*>(self)->offset;
         *value = static_cast<OnePoint*>(self)->value;
         return V3_OK;
     },
     [](void*, int32_t, double, int32_t*) -> v3_result { return V3_NOT_IMPLEMENTED; }}};

struct OnePointChanges {
    const v3_param_changes_cpp* table;
    OnePoint* point;
    bool present;
};
inline const v3_param_changes_cpp kOnePointChanges = {
    {noInterface, noRef, noRef},
    {[](void* self) -> int32_t { return static_cast<OnePointChanges*>(self)->present ? 1 : 0; },
     [](void* self, int32_t) {
         return reinterpret_cast<v3_param_value_queue**>(static_cast<OnePointChanges*>(self)->point);
     },
     [](void*, v3_param_id*, int32_t*) -> v3_param_value_queue** { return nullptr; }}};

}  // namespace vst3bench
