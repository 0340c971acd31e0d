// Helpers of the engine tests: wave files written to the temporary folder, removed with the
// holder (bit comparison is in tests/support/test_helpers.h).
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

#include "tests/support/test_helpers.h"
#include "tests/support/wave_bytes.h"

namespace testsupport {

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
