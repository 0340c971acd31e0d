// The input file's first channel with a plain RIFF reader, for builds without libsndfile
// (Windows). Same samples as the libsndfile version for the formats it reads.
#include "host/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vsthost {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters: 44
// AC 00 00 gives 44100.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint16_t kPcm = 1;
constexpr uint16_t kIeeeFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;

// One sample of the first channel as a float in -1..1, as libsndfile normalises it.
float decode(const unsigned char* p, uint16_t format, uint16_t bits) {
    if (format == kIeeeFloat && bits == 32) {
        float f;
        // Copied rather than cast, since p need not be aligned for a float. Float samples are not
        // scaled, so values beyond full scale stay as they are.
        std::memcpy(&f, p, 4);
        return f;
    }
    if (format == kIeeeFloat && bits == 64) {
        double d;
        std::memcpy(&d, p, 8);
        return static_cast<float>(d);
    }
    switch (bits) {
    // 8-bit samples are unsigned with silence at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives
    // 0.9921875.
    case 8: return static_cast<float>(int(p[0]) - 128) / 128.0f;
    case 16: return static_cast<float>(static_cast<int16_t>(le16(p))) / 32768.0f;
    case 24: {
        int32_t v = int32_t(p[0]) | int32_t(p[1]) << 8 | int32_t(p[2]) << 16;
        // Sign extension by hand: 0xFFFFFF is 16777215, less 16777216 gives -1.
        if (v & 0x800000) v -= 0x1000000;
        return static_cast<float>(static_cast<double>(v) / 8388608.0);
    }
    // 32-bit PCM ends up here, as open() refuses the other widths.
    default: return static_cast<float>(static_cast<double>(static_cast<int32_t>(le32(p))) / 2147483648.0);
    }
}

}  // namespace

// open() fills these from the chunks and leaves the file at the first sample; read() carries on
// from there without seeking.
struct WavReader::Impl {
    File file{nullptr, &std::fclose};
    uint16_t format = 0;
    uint16_t bits = 0;
    // Zero until open() reaches usable sample data. read() takes zero as nothing to read and so
    // never divides by it.
    size_t frameBytes = 0;
    int sampleRate = 0;
    int64_t frames = 0;
    int64_t left = 0;  // frames not yet read
    std::vector<unsigned char> data;  // one block
};

WavReader::WavReader() : impl_(std::make_unique<Impl>()) {}
WavReader::~WavReader() = default;

bool WavReader::open(const std::string& path, int32_t maxBlock, std::string& error) {
    Impl& in = *impl_;
    in.file.reset(std::fopen(path.c_str(), "rb"));
    if (!in.file) {
        error = "cannot read " + path + ": cannot open the file";
        return false;
    }
    std::FILE* file = in.file.get();
    unsigned char header[12];
    if (std::fread(header, 1, 12, file) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        error = "cannot read " + path + ": not a RIFF WAVE file";
        return false;
    }
    uint16_t channels = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    unsigned char chunk[8];
    // Walks the chunks, each a 4-byte tag and a 4-byte size. Every pass that goes on must leave
    // the file at the next chunk's header. A "data" chunk that comes before "fmt " is skipped like
    // an unknown one, since its samples could not be decoded.
    while (std::fread(chunk, 1, 8, file) == 8) {
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            std::vector<unsigned char> fmt(size);
            if (std::fread(fmt.data(), 1, size, file) != size) break;
            in.format = le16(fmt.data());
            channels = le16(fmt.data() + 2);
            rate = le32(fmt.data() + 4);
            in.bits = le16(fmt.data() + 14);
            // An extensible chunk holds the real format code at offset 24, so 1 or 3 replaces
            // 0xFFFE and the code below needs to know just those two.
            if (in.format == kExtensible && size >= 26) in.format = le16(fmt.data() + 24);
            haveFormat = true;
            // Chunks are padded to an even length and the size leaves the pad byte out.
            if (size & 1) std::fgetc(file);
            continue;
        }
        if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            const bool known = (in.format == kPcm && (in.bits == 8 || in.bits == 16 || in.bits == 24 || in.bits == 32)) ||
                               (in.format == kIeeeFloat && (in.bits == 32 || in.bits == 64));
            if (!known || channels == 0) {
                error = "cannot read " + path + ": unsupported sample format";
                return false;
            }
            in.frameBytes = size_t(channels) * (in.bits / 8);
            in.sampleRate = static_cast<int>(rate);
            // Whole frames only: 100 bytes at 6 per frame (stereo, 24 bits) give 16 frames, and
            // the last 4 bytes are left out.
            in.frames = static_cast<int64_t>(size / in.frameBytes);
            in.left = in.frames;
            in.data.resize(static_cast<size_t>(std::max(maxBlock, 1)) * in.frameBytes);
            return true;
        }
        if (std::fseek(file, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) break;
    }
    error = "cannot read " + path + ": no sample data";
    return false;
}

int WavReader::sampleRate() const { return impl_->sampleRate; }
int64_t WavReader::frames() const { return impl_->frames; }

int32_t WavReader::read(float* to, int32_t count) {
    Impl& in = *impl_;
    if (!in.file || in.frameBytes == 0 || count <= 0) return 0;
    // The limit by in.left keeps chunks that follow the samples from being read as sound.
    const int64_t wanted = std::min<int64_t>({count, in.left, static_cast<int64_t>(in.data.size() / in.frameBytes)});
    const size_t got = std::fread(in.data.data(), in.frameBytes, static_cast<size_t>(wanted), in.file.get());
    for (size_t i = 0; i < got; ++i) to[i] = decode(&in.data[i * in.frameBytes], in.format, in.bits);
    // Counts what fread delivered, so a file cut short gives a short block and then 0.
    in.left -= static_cast<int64_t>(got);
    return static_cast<int32_t>(got);
}

}  // namespace vsthost
