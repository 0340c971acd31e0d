// Wave files for editor tests: written into the test's temporary folder, removed with the
// holder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/wave_bytes.h"

// A RIFF/WAVE file of 16-bit mono frames, every one the constant level.
inline std::string constantWaveBytes(int32_t frames, int16_t level) {
    return testsupport::waveBytes({std::vector<int16_t>(static_cast<size_t>(frames), level)});
}

class TempFiles {
public:
    ~TempFiles() {
        for (const std::string& path : paths_) std::remove(path.c_str());
    }
    // A file of these bytes whose name ends in name.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path =
            testing::TempDir() + "seqsynth_editor_" + std::to_string(getpid()) + "_" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        paths_.push_back(path);
        return path;
    }

private:
    std::vector<std::string> paths_;
};
