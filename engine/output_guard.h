// The last step before a host's buffer: a sample the engine's arithmetic carried past the float
// range (a live input of NaN, infinity or near the float maximum does that) goes out as silence.
// Finite samples pass untouched, so exact renders stay exact.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace seqsynth {

inline void silenceNonFinite(float* out, int32_t frames) {
    // All exponent bits set: infinity or NaN. The scan is a plain reduction the compiler can
    // vectorise; the usual block has nothing to mend.
    constexpr uint32_t kExponentBits = 0x7f800000u;
    uint32_t notFinite = 0;
    for (int32_t i = 0; i < frames; ++i)
        notFinite |= static_cast<uint32_t>((std::bit_cast<uint32_t>(out[i]) & kExponentBits) == kExponentBits);
    if (notFinite == 0) return;
    for (int32_t i = 0; i < frames; ++i)
        if (!std::isfinite(out[i])) out[i] = 0.0f;
}

}  // namespace seqsynth
