// Reading oscillator B's table from a PCM wave file: the first channel of the first "data" chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace seqsynth {

enum class WavOutcome {
    kCannotOpen,   // fall back to the built-in sine
    kBadHeader,    // not RIFF/WAVE: fall back to the built-in sine
    kBadData,      // a "data" chunk with no channel count or a negative size: fall back as well
    kNoData,       // the walk ended before any "data" chunk: the table stays as it was
    kOutOfMemory,  // storage for the samples could not be had: the table stays as it was
    kLoaded,       // samples hold the first channel of every frame present in the file
};

struct WavResult {
    WavOutcome outcome = WavOutcome::kCannotOpen;
    std::vector<int16_t> samples;
};

WavResult readWaveFile(const char* path);
WavResult parseWaveBytes(const uint8_t* data, size_t size);

}  // namespace seqsynth
