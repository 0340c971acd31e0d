// Oscillator B's built-in wave shapes, how a shape becomes table samples, and a table read from a
// wave file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/wav_import.h"

namespace seqsynth {

// Levels 0..127 of shape 0..9, kWaveShapeLength of them; null for any other number.
const uint8_t* waveShapeLevels(int32_t shape);

// Rate factor the builder sets for a shape: 5.0 for 0, 2.0 for 3 and 8, else 1.0 (also for
// numbers outside 0..9).
float waveShapeRateFactor(int32_t shape);

// Writes the 256 samples of shape 0..9, (level - 64) * 512 each. Returns false and writes nothing
// for any other number.
bool fillWaveShape(int32_t shape, int16_t* samples);

// The table the builder makes for a shape number, built once for the whole process: shape 0..9's
// samples, or kWaveShapeLength zeros for any other number (the builder's fresh table, unwritten).
// Reading it never allocates after the first call.
const int16_t* builtInTable(int32_t shape);

// A wave file read and decoded off the audio thread, ready to hand to it. Also what a table the
// audio thread let go of comes back as, to be freed off the audio thread.
struct PreparedWave {
    std::string path;
    WavOutcome outcome = WavOutcome::kNoData;
    std::string reason;  // why the file gave no table, in words for the user; empty when loaded
    std::vector<int16_t> samples;
    // Further waves to free together with this one, so a single hand-back carries them all
    // without the audio thread allocating a list.
    std::unique_ptr<PreparedWave> next;
};

// Puts `wave` (and its chain) in front of `chain`; either may be null.
void chainWave(std::unique_ptr<PreparedWave>& chain, std::unique_ptr<PreparedWave> wave);

}  // namespace seqsynth
