// The wave-file chunk walk, shared by files on disk and bytes in memory.
#include "engine/wav_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace seqsynth {
namespace {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kFmtBodyBytes = 16;
constexpr size_t kChannelCountOffset = 2;  // within the fmt body, after the format tag
constexpr size_t kSampleBytes = 2;
constexpr size_t kBlockBytes = 64 * 1024;
constexpr uint64_t kUnknownSize = std::numeric_limits<uint64_t>::max();

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int32_t le32(const uint8_t* p) {
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(u);
}

bool is(const uint8_t* id, const char* text) { return std::memcmp(id, text, 4) == 0; }

// A source gives bytes in order: read() returns fewer than asked only at the end, skip() moves on
// (past the end is allowed and leaves nothing to read), remaining() bounds what is left or is
// kUnknownSize.
class MemorySource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    size_t read(uint8_t* dst, size_t n) {
        const size_t got = std::min(n, size_ - pos_);
        if (got > 0) {
            std::memcpy(dst, data_ + pos_, got);
        }
        pos_ += got;
        return got;
    }
    void skip(uint32_t n) { pos_ += std::min<size_t>(n, size_ - pos_); }
    uint64_t remaining() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class FileSource {
public:
    explicit FileSource(std::FILE* f) : f_(f) {}

    size_t read(uint8_t* dst, size_t n) { return std::fread(dst, 1, n, f_); }

    void skip(uint32_t n) {
        if (std::fseek(f_, static_cast<long>(n), SEEK_CUR) == 0) {
            return;
        }
        // Not seekable (a pipe): read past instead.
        uint8_t scratch[4096];
        for (uint32_t left = n; left > 0;) {
            const size_t got = read(scratch, std::min<size_t>(left, sizeof scratch));
            if (got == 0) {
                return;
            }
            left -= static_cast<uint32_t>(got);
        }
    }

    // From the size of the file; only a reservation hint, so a file that grows or lies is
    // still read correctly.
    uint64_t remaining() {
        const long here = std::ftell(f_);
        if (here < 0 || std::fseek(f_, 0, SEEK_END) != 0) {
            return kUnknownSize;
        }
        const long end = std::ftell(f_);
        if (std::fseek(f_, here, SEEK_SET) != 0) {
            std::clearerr(f_);
            return kUnknownSize;
        }
        return end > here ? static_cast<uint64_t>(end - here) : 0;
    }

private:
    std::FILE* f_;
};

// Reads the first sample of up to `frames` frames. A frame counts when the two bytes of its first
// sample are present; later frames of a cut-off chunk are absent, not zero.
template <class Source>
WavOutcome readFrames(Source& src, uint32_t frames, uint32_t channels, std::vector<int16_t>& out) {
    const size_t frameBytes = kSampleBytes * channels;
    const uint64_t left = src.remaining();
    uint64_t present = frames;
    if (left != kUnknownSize) {
        present = std::min<uint64_t>(frames, left / frameBytes + (left % frameBytes >= kSampleBytes ? 1 : 0));
    }
    // Whole frames per block, so every block starts at a frame's first sample.
    const size_t blockFrames = std::clamp<uint64_t>(present, 1, std::max<size_t>(1, kBlockBytes / frameBytes));
    try {
        out.reserve(static_cast<size_t>(present));
        std::vector<uint8_t> block(blockFrames * frameBytes);
        uint32_t done = 0;
        while (done < frames) {
            const size_t want = std::min<size_t>(blockFrames, frames - done);
            const size_t got = src.read(block.data(), want * frameBytes);
            const size_t whole = got / frameBytes;
            const size_t n = whole + (got % frameBytes >= kSampleBytes ? 1 : 0);
            const size_t base = out.size();
            out.resize(base + n);
            for (size_t i = 0; i < n; ++i) {
                out[base + i] = static_cast<int16_t>(le16(block.data() + i * frameBytes));
            }
            done += static_cast<uint32_t>(n);
            if (got < want * frameBytes) {
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        out = std::vector<int16_t>();
        return WavOutcome::kOutOfMemory;
    }
    return WavOutcome::kLoaded;
}

template <class Source>
WavResult walk(Source& src) {
    WavResult result;
    uint8_t header[kHeaderBytes];
    if (src.read(header, kHeaderBytes) != kHeaderBytes || !is(header, "RIFF") || !is(header + 8, "WAVE")) {
        result.outcome = WavOutcome::kBadHeader;
        return result;
    }
    result.outcome = WavOutcome::kNoData;
    uint32_t channels = 0;  // from the last "fmt " before "data"
    for (;;) {
        // Any field cut off by the end of the file ends the walk, as a missing identifier does.
        uint8_t id[4];
        uint8_t size[4];
        if (src.read(id, 4) != 4 || is(id, "Audi") || src.read(size, 4) != 4) {
            return result;
        }
        if (is(id, "fmt ")) {
            uint8_t body[kFmtBodyBytes];
            if (src.read(body, kFmtBodyBytes) != kFmtBodyBytes) {
                return result;
            }
            channels = le16(body + kChannelCountOffset);
        } else if (is(id, "data")) {
            const int32_t bytes = le32(size);
            if (channels == 0 || bytes < 0) {
                result.outcome = WavOutcome::kBadData;
                return result;
            }
            const uint32_t frames = static_cast<uint32_t>(bytes) / (kSampleBytes * channels);
            result.outcome = readFrames(src, frames, channels, result.samples);
            return result;
        } else {
            const int32_t skip = le32(size);
            if (skip < 0) {
                return result;  // a chunk reaching backwards: treated as the end of the file
            }
            src.skip(static_cast<uint32_t>(skip));
        }
    }
}

}  // namespace

WavResult readWaveFile(const char* path) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        return WavResult{};
    }
    FileSource src(f);
    WavResult result = walk(src);
    std::fclose(f);
    return result;
}

WavResult parseWaveBytes(const uint8_t* data, size_t size) {
    MemorySource src(data, size);
    return walk(src);
}

}  // namespace seqsynth
