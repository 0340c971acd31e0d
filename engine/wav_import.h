// Reading oscillator B's table from a wave file: the first channel of the first "data" chunk,
// decoded to 16-bit samples from integer PCM of 8, 16, 24 or 32 bits or from 32- or 64-bit float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace seqsynth {

enum class WavOutcome {
    kCannotOpen,   // missing, unreadable or not a regular file: fall back to the built-in sine
    kBadHeader,    // not RIFF/WAVE: fall back to the built-in sine
    kBadData,      // a "data" chunk with no channel count or not one whole frame: fall back as well
    kUnsupported,  // a sample encoding the loader cannot decode: fall back as well
    kNoData,       // the walk ended before any "data" chunk: the table stays as it was
    kOutOfMemory,  // storage for the samples could not be had: the table stays as it was
    kLoaded,       // samples hold the first channel of every frame present in the file
};

struct WavResult {
    WavOutcome outcome = WavOutcome::kCannotOpen;
    std::vector<int16_t> samples;
    std::string reason;   // why the load failed, in words for the user; empty when loaded
    std::string warning;  // what a load that went ahead found wrong (a file cut short); else empty
};

// Opens without blocking and reads only regular files: a FIFO or a device named as a wave file
// would otherwise hold up the thread forever.
WavResult readWaveFile(const char* path);
WavResult parseWaveBytes(const uint8_t* data, size_t size);

}  // namespace seqsynth
