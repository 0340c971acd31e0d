// The last step before a host's buffer: a sample the engine's arithmetic carried past the float
// range (a live input of NaN, infinity or near the float maximum does that) goes out as silence.
// Finite samples pass untouched, so exact renders stay exact.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace seqsynth {

inline void silenceNonFinite(float* out, int32_t frames) {
    // All exponent bits set: infinity or NaN. One more in the exponent field then carries into
    // the sign bit, so an OR over the block tells whether any sample has them: a plain reduction
    // the compiler vectorises, with no floating-point operation that could trap. The usual block
    // has nothing to mend.
    constexpr uint32_t kExponentBits = 0x7f800000u;
    constexpr uint32_t kExponentOne = 0x00800000u;
    constexpr uint32_t kCarry = 0x80000000u;
    uint32_t carried = 0;
#pragma GCC unroll 2
    for (int32_t i = 0; i < frames; ++i)
        carried |= (std::bit_cast<uint32_t>(out[i]) & kExponentBits) + kExponentOne;
    if ((carried & kCarry) == 0) return;
    for (int32_t i = 0; i < frames; ++i)
        if (!std::isfinite(out[i])) out[i] = 0.0f;
}

}  // namespace seqsynth
