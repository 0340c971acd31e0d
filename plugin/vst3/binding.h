// What the VST 3 wrapper adds to the pure-C interface headers: the vtable layouts our objects
// hand out (each interface after the three IUnknown entries), the class id, result and string
// helpers. Layout only: the objects behind them live in vst3_synth, view and factory.
#pragma once

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/host.h>
#include <travesty/unit.h>
#include <travesty/view.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace seqsynth::vst3 {

// The one audio-module class. Stable: hosts store it in their sessions and scan caches.
inline constexpr v3_tuid kProcessorClassId = V3_ID(0x5E95A7F1, 0x2C3B4D1E, 0x9A0B5C6D, 0x73796E74);

inline constexpr int32_t kInfiniteTail = -1;  // as uint32_t: the tail never ends (a generator)

// One interface of an object: the pointer a host holds points here, at the vtable, with the
// object behind it.
template <typename Owner>
struct Face {
    const void* vtable;
    Owner* owner;
};
template <typename Owner>
Owner* ownerOf(void* self) {
    return static_cast<Face<Owner>*>(self)->owner;
}

inline bool sameId(const v3_tuid a, const v3_tuid b) {
    return v3_tuid_match(a, b);
}

// Text into a host's UTF-16 field of `size` units, cut to fit, always terminated. Our texts
// are ASCII or UTF-8 within the Basic Multilingual Plane.
void toUtf16(std::string_view text, int16_t* out, size_t size);
// A host's UTF-16 text (up to `size` units or its zero) as UTF-8.
std::string fromUtf16(const int16_t* text, size_t size);

}  // namespace seqsynth::vst3
