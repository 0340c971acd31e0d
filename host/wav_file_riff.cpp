// Mono WAV input and output with a plain RIFF reader and writer, for builds without libsndfile
// (Windows). Same results as the libsndfile version for the formats the tool writes.
#include "host/wav_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vsthost {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

void put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void putTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

constexpr uint16_t kPcm = 1;
constexpr uint16_t kIeeeFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;

// One sample of the first channel as a float in -1..1, as libsndfile normalises it.
float decode(const unsigned char* p, uint16_t format, uint16_t bits) {
    if (format == kIeeeFloat && bits == 32) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    if (format == kIeeeFloat && bits == 64) {
        double d;
        std::memcpy(&d, p, 8);
        return static_cast<float>(d);
    }
    switch (bits) {
    case 8: return static_cast<float>(int(p[0]) - 128) / 128.0f;
    case 16: return static_cast<float>(static_cast<int16_t>(le16(p))) / 32768.0f;
    case 24: {
        int32_t v = int32_t(p[0]) | int32_t(p[1]) << 8 | int32_t(p[2]) << 16;
        if (v & 0x800000) v -= 0x1000000;
        return static_cast<float>(static_cast<double>(v) / 8388608.0);
    }
    default: return static_cast<float>(static_cast<double>(static_cast<int32_t>(le32(p))) / 2147483648.0);
    }
}

}  // namespace

bool readWavFirstChannel(const std::string& path, WavData& out, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "cannot read " + path + ": cannot open the file";
        return false;
    }
    unsigned char header[12];
    if (std::fread(header, 1, 12, file.get()) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        error = "cannot read " + path + ": not a RIFF WAVE file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    unsigned char chunk[8];
    while (std::fread(chunk, 1, 8, file.get()) == 8) {
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            std::vector<unsigned char> fmt(size);
            if (std::fread(fmt.data(), 1, size, file.get()) != size) break;
            format = le16(fmt.data());
            channels = le16(fmt.data() + 2);
            rate = le32(fmt.data() + 4);
            bits = le16(fmt.data() + 14);
            if (format == kExtensible && size >= 26) format = le16(fmt.data() + 24);
            haveFormat = true;
            if (size & 1) std::fgetc(file.get());
            continue;
        }
        if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            const bool known = (format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                               (format == kIeeeFloat && (bits == 32 || bits == 64));
            if (!known || channels == 0) {
                error = "cannot read " + path + ": unsupported sample format";
                return false;
            }
            const size_t frameBytes = size_t(channels) * (bits / 8);
            std::vector<unsigned char> data(size);
            const size_t got = std::fread(data.data(), 1, size, file.get());
            const size_t frames = got / frameBytes;
            out.sampleRate = static_cast<int>(rate);
            out.channels = channels;
            out.samples.resize(frames);
            for (size_t i = 0; i < frames; ++i) out.samples[i] = decode(&data[i * frameBytes], format, bits);
            return true;
        }
        if (std::fseek(file.get(), static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) break;
    }
    error = "cannot read " + path + ": no sample data";
    return false;
}

bool writeMonoWav(const std::string& path, const std::vector<float>& samples, int sampleRate,
                  WavFormat format, std::string& error) {
    const bool isFloat = format == WavFormat::Float32;
    const uint16_t bytes = isFloat ? 4 : 2;
    const auto dataSize = static_cast<uint32_t>(samples.size() * bytes);
    std::vector<unsigned char> out;
    out.reserve(64 + dataSize);
    putTag(out, "RIFF");
    put32(out, 0);  // patched below
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, isFloat ? 18 : 16);
    put16(out, isFloat ? kIeeeFloat : kPcm);
    put16(out, 1);
    put32(out, static_cast<uint32_t>(sampleRate));
    put32(out, static_cast<uint32_t>(sampleRate) * bytes);
    put16(out, bytes);
    put16(out, static_cast<uint16_t>(bytes * 8));
    if (isFloat) {
        put16(out, 0);  // no extension; a non-PCM format needs the field and a fact chunk
        putTag(out, "fact");
        put32(out, 4);
        put32(out, static_cast<uint32_t>(samples.size()));
    }
    putTag(out, "data");
    put32(out, dataSize);
    for (float s : samples) {
        if (isFloat) {
            uint32_t bits;
            std::memcpy(&bits, &s, 4);
            put32(out, bits);
        } else {
            // Clipped rather than wrapped, scaled by 32768 as libsndfile does with clipping on.
            const float scaled = s * 32768.0f;
            long v = scaled >= 32767.0f ? 32767 : scaled <= -32768.0f ? -32768 : std::lrintf(scaled);
            put16(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
        }
    }
    const auto riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(riffSize >> (8 * i));

    File file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        error = "writing " + path + " failed";
        return false;
    }
    return true;
}

}  // namespace vsthost
