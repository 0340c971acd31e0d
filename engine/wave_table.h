// Oscillator B's built-in wave shapes and how a shape becomes table samples.
#pragma once

#include <cstdint>

#include "engine/constants.h"

namespace seqsynth {

// Levels 0..127 of shape 0..9, kWaveShapeLength of them; null for any other number.
const uint8_t* waveShapeLevels(int32_t shape);

// Rate factor the builder sets for a shape: 5.0 for 0, 2.0 for 3 and 8, else 1.0 (also for
// numbers outside 0..9).
float waveShapeRateFactor(int32_t shape);

// Writes the 256 samples of shape 0..9, (level - 64) * 512 each. Returns false and writes nothing
// for any other number.
bool fillWaveShape(int32_t shape, int16_t* samples);

}  // namespace seqsynth
