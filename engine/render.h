// The per-sample rendering loop: timing cycle, sequencers, oscillators, combiner and output.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace seqsynth {

// Whether the derived settings (oscillator A internal, not the host's input, which has no bound),
// and the running fields at the start of a block, are tame enough that no sample of the block
// can leave the float range (see render.cpp). The settings are checked on the parameter side,
// once per hand-over.
bool settingsKeepOutputFinite(const EngineSettings& settings);
bool runningFieldsKeepOutputFinite(const EngineState& state);

// What the engine brings to a block beside the state.
struct RenderInputs {
    // The keys' factor on every frequency a note sequence sets (both targets, oscillator B's
    // table speed); at 1 it changes no bit.
    double noteFactor = 1.0;
    // settingsKeepOutputFinite held for state.set: a block that also starts from tame running
    // fields then needs no look at its output.
    bool settingsChecked = false;
    // The step-time entries the state's layers do not cover; null for none.
    const StepTable* olderSteps = nullptr;
};

// Renders `frames` samples from the state. With `accumulate` each result is added into out[i];
// without it out[i] receives exactly what adding into a zero would give. `in` may be null (silence)
// and may be the same buffer as `out`. A count of 0 or less renders nothing.
// No sample the engine's arithmetic carried out of the float range (a NaN, infinite or huge live
// input, or huge settings, do that) reaches out: replacing writes silence for it, accumulating
// adds nothing.
void render(EngineState& state, const float* in, float* out, int32_t frames, bool accumulate,
            const RenderInputs& inputs = {});

}  // namespace seqsynth
