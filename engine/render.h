// The per-sample rendering loop: timing cycle, sequencers, oscillators, combiner and output.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace seqsynth {

// Renders `frames` samples from the state. With `accumulate` each result is added into out[i];
// without it out[i] receives exactly what adding into a zero would give. `in` may be null (silence)
// and may be the same buffer as `out`. A count of 0 or less renders nothing. `noteFactor`
// multiplies every frequency a note sequence sets (both targets, oscillator B's table speed); at
// 1 it changes no bit.
void render(EngineState& state, const float* in, float* out, int32_t frames, bool accumulate,
            double noteFactor = 1.0);

}  // namespace seqsynth
