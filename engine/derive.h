// Preparing the engine record: derivation, step-time rebuild and the engine reset.
#pragma once

#include "engine/constants.h"
#include "engine/engine_state.h"

namespace seqsynth {

// Folds a combining-operator value into 0..0.2 by repeated subtraction of 0.2f, finishing in
// bounded time for any input.
float foldCombValue(float value);

// Live copy to engine units; writes the folded operator values back into settings.live.
void deriveSettings(EngineSettings& settings);

// Tempo, measures and step clocks to the three step-time tables, counted in samples at
// `sampleRate`; also sets the pitch scale that keeps pitches those of 44100 Hz. Writes only the
// entries needed: a layer on each table, folding the oldest into `older` where all kStepLayers
// are in use (without one, what that layer alone wrote is dropped).
void rebuildStepTimes(EngineSettings& settings, StepTimes& steps,
                      float sampleRate = kEngineSampleRate, StepTable* older = nullptr);

// The running-field assignments of an engine reset, taken from the given settings.
ResetValues resetValuesFor(const EngineSettings& settings);

// Assigns the reset's running fields (counter, indices, latch, read position ...). Phases stay.
void applyReset(EngineState& state, const ResetValues& values);

}  // namespace seqsynth
