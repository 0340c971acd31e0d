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

// A RIFF/WAVE file of 16-bit mono frames, every one the constant level.
inline std::string constantWaveBytes(int32_t frames, int16_t level) {
    std::string b;
    auto u16 = [&](uint32_t v) {
        b.push_back(static_cast<char>(v & 0xff));
        b.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    b += "RIFF";
    u32(36 + static_cast<uint32_t>(frames) * 2);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    b += "data";
    u32(static_cast<uint32_t>(frames) * 2);
    for (int32_t n = 0; n < frames; ++n) u16(static_cast<uint16_t>(level));
    return b;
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
