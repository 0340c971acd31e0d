// Small canonical WAV files for tests: 16-bit PCM RIFF/WAVE built in memory from the samples of
// each channel, and written to a path; the same 16-bit values carried exactly by the other sample
// formats the loader decodes.
#pragma once

#include <bit>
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

// Sample formats that can carry a 16-bit value s exactly: 8-bit only when s is a multiple of 256.
enum class WaveFormat { kPcm8, kPcm16, kPcm24, kPcm32, kFloat32, kFloat64 };

inline uint16_t waveBits(WaveFormat format) {
    switch (format) {
    case WaveFormat::kPcm8: return 8;
    case WaveFormat::kPcm16: return 16;
    case WaveFormat::kPcm24: return 24;
    case WaveFormat::kPcm32: return 32;
    case WaveFormat::kFloat32: return 32;
    case WaveFormat::kFloat64: return 64;
    }
    return 0;
}

inline bool waveIsFloat(WaveFormat format) {
    return format == WaveFormat::kFloat32 || format == WaveFormat::kFloat64;
}

// The little-endian bytes that carry s: unsigned s / 256 + 128, s shifted into the top of a wider
// integer, or s / 32768 as a float.
inline std::string waveSampleBytes(WaveFormat format, int16_t s) {
    uint64_t bits = 0;
    switch (format) {
    case WaveFormat::kPcm8: bits = static_cast<uint8_t>(s / 256 + 128); break;
    case WaveFormat::kPcm16: bits = static_cast<uint16_t>(s); break;
    case WaveFormat::kPcm24: bits = static_cast<uint32_t>(s * 256) & 0xffffffu; break;
    case WaveFormat::kPcm32: bits = static_cast<uint32_t>(s * 65536); break;
    case WaveFormat::kFloat32: bits = std::bit_cast<uint32_t>(static_cast<float>(s) / 32768.0f); break;
    case WaveFormat::kFloat64: bits = std::bit_cast<uint64_t>(static_cast<double>(s) / 32768.0); break;
    }
    std::string b;
    for (uint16_t i = 0; i < waveBits(format) / 8; ++i) b.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
    return b;
}

// Like waveBytes, in another sample format; `extensible` writes a 40-byte WAVE_FORMAT_EXTENSIBLE
// "fmt " chunk whose sub-format GUID names PCM or float, else a plain tag-1 or tag-3 chunk (float
// with the 18-byte chunk and "fact" chunk that float writers produce).
inline std::string waveBytesAs(WaveFormat format, const std::vector<std::vector<int16_t>>& channels,
                               bool extensible = false, uint32_t rate = 44100) {
    const uint32_t count = static_cast<uint32_t>(channels.size());
    const uint32_t frames = channels.empty() ? 0 : static_cast<uint32_t>(channels[0].size());
    const uint32_t sampleBytes = waveBits(format) / 8u;
    const uint32_t dataBytes = frames * count * sampleBytes;
    const uint16_t tag = waveIsFloat(format) ? 3 : 1;
    std::string fmt;
    std::string b;
    auto u16 = [](std::string& to, uint32_t v) {
        to.push_back(static_cast<char>(v & 0xff));
        to.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    auto u32 = [&](std::string& to, uint32_t v) {
        u16(to, v & 0xffff);
        u16(to, v >> 16);
    };
    u16(fmt, extensible ? 0xfffe : tag);
    u16(fmt, count);
    u32(fmt, rate);
    u32(fmt, rate * count * sampleBytes);
    u16(fmt, count * sampleBytes);
    u16(fmt, waveBits(format));
    if (extensible) {
        u16(fmt, 22);
        u16(fmt, waveBits(format));
        u32(fmt, 0);  // no speaker positions
        u16(fmt, tag);
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    } else if (tag == 3) {
        u16(fmt, 0);
    }
    std::string fact;
    if (tag == 3 && !extensible) {
        fact = "fact";
        u32(fact, 4);
        u32(fact, frames);
    }
    b += "RIFF";
    u32(b, static_cast<uint32_t>(4 + 8 + fmt.size() + fact.size() + 8 + dataBytes));
    b += "WAVEfmt ";
    u32(b, static_cast<uint32_t>(fmt.size()));
    b += fmt;
    b += fact;
    b += "data";
    u32(b, dataBytes);
    for (uint32_t n = 0; n < frames; ++n)
        for (const auto& channel : channels) b += waveSampleBytes(format, channel[n]);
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
