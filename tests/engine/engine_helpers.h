// Helpers of the engine tests: bit comparison of renders, and wave files written to the
// temporary folder, removed with the holder.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/wave_bytes.h"

namespace testsupport {

inline uint32_t bits(float x) {
    return std::bit_cast<uint32_t>(x);
}

// The first sample at which two renders differ in their bits (or in length), or -1.
inline int32_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (bits(a[i]) != bits(b[i])) return static_cast<int32_t>(i);
    return a.size() == b.size() ? -1 : static_cast<int32_t>(std::min(a.size(), b.size()));
}

class TempWave {
public:
    explicit TempWave(const std::string& bytes) {
        char name[] = "/tmp/seqsynth-synth-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            close(fd);
        }
        path_ = name;
    }
    ~TempWave() { std::remove(path_.c_str()); }
    TempWave(const TempWave&) = delete;
    TempWave& operator=(const TempWave&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A mono 16-bit file whose samples rise by `step` each frame (wrapping).
inline std::string rampWave(int32_t frames, int32_t step) {
    std::vector<int16_t> samples;
    for (int32_t i = 0; i < frames; ++i)
        samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(i * step)));
    return waveBytes({samples});
}

// A RIFF/WAVE header and no "data" chunk: a file that brings no table.
inline std::string noDataWave() {
    std::string header = waveBytes({std::vector<int16_t>{}});
    header.resize(header.size() - 8);
    return header;
}

}  // namespace testsupport
