// The last step before a host's buffer: a sample the engine's arithmetic carried past the float
// range (a live input of NaN, infinity or near the float maximum does that) goes out as silence.
// Finite samples pass untouched, so exact renders stay exact.
#pragma once

#include <cmath>
#include <cstdint>

namespace seqsynth {

inline void silenceNonFinite(float* out, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i)
        if (!std::isfinite(out[i])) out[i] = 0.0f;
}

}  // namespace seqsynth
