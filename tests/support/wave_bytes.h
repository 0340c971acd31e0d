// Small canonical WAV files for tests: 16-bit PCM RIFF/WAVE built in memory from the samples of
// each channel, and written to a path.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// One vector per channel, all of one length; the frames are interleaved in the file.
inline std::string waveBytes(const std::vector<std::vector<int16_t>>& channels, uint32_t rate = 44100) {
    const uint32_t count = static_cast<uint32_t>(channels.size());
    const uint32_t frames = channels.empty() ? 0 : static_cast<uint32_t>(channels[0].size());
    const uint32_t dataBytes = frames * count * 2;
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
    u32(36 + dataBytes);
    b += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(count);
    u32(rate);
    u32(rate * count * 2);
    u16(count * 2);
    u16(16);
    b += "data";
    u32(dataBytes);
    for (uint32_t n = 0; n < frames; ++n)
        for (const auto& channel : channels) u16(static_cast<uint16_t>(channel[n]));
    return b;
}

// A file of these bytes at path; false when it could not be written whole.
inline bool writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

inline bool writeWave(const std::string& path, const std::vector<std::vector<int16_t>>& channels,
                      uint32_t rate = 44100) {
    return writeBytes(path, waveBytes(channels, rate));
}

}  // namespace testsupport
