// The wave-file chunk walk, shared by files on disk and bytes in memory, and the decoders from each
// sample format to the table's 16-bit samples.
#include "engine/wav_import.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace seqsynth {
namespace {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kFmtBodyBytes = 16;
constexpr size_t kChannelCountOffset = 2;  // within the fmt body, after the format tag
constexpr size_t kBitsOffset = 14;
// WAVE_FORMAT_EXTENSIBLE's extension: cbSize, valid bits, channel mask, then the sub-format GUID,
// whose first two bytes are the format tag it stands for.
constexpr size_t kExtensionBytes = 24;
constexpr size_t kSubFormatOffset = 8;
constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;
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
        // A seek the stream cannot make (an offset beyond a long): read past instead.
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

// Decoders from one sample's bytes to a table sample. 16-bit values carried by a wider format (a
// 24-bit s * 256, a float s / 32768) come out as exactly s.
struct Pcm8 {
    static constexpr size_t kBytes = 1;
    // Unsigned, 128 is silence.
    int16_t operator()(const uint8_t* p) const { return static_cast<int16_t>((p[0] - 128) * 256); }
};
struct Pcm16 {
    static constexpr size_t kBytes = 2;
    int16_t operator()(const uint8_t* p) const { return static_cast<int16_t>(le16(p)); }
};
// Wider integers keep their top 16 bits: the low bytes come first.
struct Pcm24 {
    static constexpr size_t kBytes = 3;
    int16_t operator()(const uint8_t* p) const { return static_cast<int16_t>(le16(p + 1)); }
};
struct Pcm32 {
    static constexpr size_t kBytes = 4;
    int16_t operator()(const uint8_t* p) const { return static_cast<int16_t>(le16(p + 2)); }
};

// Full scale 1.0 is 32768; halves round away from zero, whatever the floating-point rounding mode.
int16_t fromFloat(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    const double scaled = std::clamp(x * 32768.0, -32768.0, 32767.0);
    // Truncation and an exact remainder: what std::round gives, without the library call.
    const int32_t whole = static_cast<int32_t>(scaled);
    const double rest = scaled - static_cast<double>(whole);
    return static_cast<int16_t>(whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0));
}
struct Float32 {
    static constexpr size_t kBytes = 4;
    int16_t operator()(const uint8_t* p) const {
        return fromFloat(static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(le32(p)))));
    }
};
struct Float64 {
    static constexpr size_t kBytes = 8;
    int16_t operator()(const uint8_t* p) const {
        const uint64_t u = static_cast<uint32_t>(le32(p)) | (static_cast<uint64_t>(static_cast<uint32_t>(le32(p + 4))) << 32);
        return fromFloat(std::bit_cast<double>(u));
    }
};

// Reads the first sample of up to `frames` frames. A frame counts when the bytes of its first
// sample are present; later frames of a cut-off chunk are absent, not zero. Not one whole frame
// present is no table at all: an empty table would play as a two-level signal.
template <class Decode, class Source>
WavOutcome readFrames(Source& src, uint32_t frames, uint32_t channels, std::vector<int16_t>& out) {
    if (frames == 0) {
        return WavOutcome::kBadData;
    }
    constexpr size_t kSampleBytes = Decode::kBytes;
    const Decode decode;
    const size_t frameBytes = kSampleBytes * channels;
    const uint64_t left = src.remaining();
    uint64_t present = frames;
    if (left != kUnknownSize) {
        present = std::min<uint64_t>(frames, left / frameBytes + (left % frameBytes >= kSampleBytes ? 1 : 0));
    }
    // Whole frames per block, so every block starts at a frame's first sample.
    const size_t blockFrames = std::clamp<uint64_t>(present, 1, std::max<size_t>(1, kBlockBytes / frameBytes));
    // Never more storage than the bytes present can fill; with no size known (a pipe), the table
    // grows block by block.
    if (left == kUnknownSize) {
        present = std::min<uint64_t>(present, blockFrames);
    }
    try {
        out.reserve(static_cast<size_t>(present));
        std::vector<uint8_t> block(blockFrames * frameBytes);
        uint32_t done = 0;
        while (done < frames) {
            const size_t want = std::min<size_t>(blockFrames, frames - done);
            const size_t got = src.read(block.data(), want * frameBytes);
            if (done == 0 && got < frameBytes) {
                out = std::vector<int16_t>();
                return WavOutcome::kBadData;
            }
            const size_t whole = got / frameBytes;
            const size_t n = whole + (got % frameBytes >= kSampleBytes ? 1 : 0);
            const size_t base = out.size();
            out.resize(base + n);
            for (size_t i = 0; i < n; ++i) {
                out[base + i] = decode(block.data() + i * frameBytes);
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

enum class Encoding { kPcm8, kPcm16, kPcm24, kPcm32, kFloat32, kFloat64, kUnknown };

// What the last "fmt " chunk said. For WAVE_FORMAT_EXTENSIBLE, tag is the sub-format's code.
struct Format {
    uint16_t tag = 0;
    uint32_t channels = 0;
    uint16_t bits = 0;
};

Encoding encodingOf(const Format& f) {
    if (f.tag == kTagPcm) {
        switch (f.bits) {
        case 8: return Encoding::kPcm8;
        case 16: return Encoding::kPcm16;
        case 24: return Encoding::kPcm24;
        case 32: return Encoding::kPcm32;
        default: return Encoding::kUnknown;
        }
    }
    if (f.tag == kTagFloat) {
        switch (f.bits) {
        case 32: return Encoding::kFloat32;
        case 64: return Encoding::kFloat64;
        default: return Encoding::kUnknown;
        }
    }
    return Encoding::kUnknown;
}

std::string unsupportedReason(const Format& f) {
    struct Name {
        uint16_t tag;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {kTagPcm, "PCM"},         {0x0002, "Microsoft ADPCM"}, {kTagFloat, "float"},
        {0x0006, "A-law"},        {0x0007, "mu-law"},          {0x0011, "IMA ADPCM"},
        {0x0031, "GSM 6.10"},     {0x0050, "MPEG"},            {0x0055, "MPEG layer 3"},
    };
    std::string text = "unsupported sample format: ";
    if (f.tag == kTagExtensible) {
        return text + "extensible format without its sub-format";
    }
    for (const Name& n : kNames) {
        if (n.tag == f.tag) {
            return text + (f.bits > 0 ? std::to_string(f.bits) + "-bit " : std::string()) + n.name;
        }
    }
    char tag[32];
    std::snprintf(tag, sizeof tag, "format tag 0x%04X", static_cast<unsigned>(f.tag));
    return text + tag;
}

// `frames` is set to the number of whole frames the chunk's size promises.
template <class Source>
WavOutcome readData(Source& src, uint32_t bytes, const Format& f, std::vector<int16_t>& out, uint32_t& frames) {
    const auto read = [&]<class Decode>(Decode) {
        frames = bytes / static_cast<uint32_t>(Decode::kBytes * f.channels);
        return readFrames<Decode>(src, frames, f.channels, out);
    };
    switch (encodingOf(f)) {
    case Encoding::kPcm8: return read(Pcm8{});
    case Encoding::kPcm16: return read(Pcm16{});
    case Encoding::kPcm24: return read(Pcm24{});
    case Encoding::kPcm32: return read(Pcm32{});
    case Encoding::kFloat32: return read(Float32{});
    case Encoding::kFloat64: return read(Float64{});
    case Encoding::kUnknown: break;
    }
    return WavOutcome::kUnsupported;
}

WavResult failed(WavOutcome outcome, std::string reason) {
    WavResult result;
    result.outcome = outcome;
    result.reason = std::move(reason);
    return result;
}

template <class Source>
WavResult walk(Source& src) {
    uint8_t header[kHeaderBytes];
    if (src.read(header, kHeaderBytes) != kHeaderBytes || !is(header, "RIFF") || !is(header + 8, "WAVE")) {
        return failed(WavOutcome::kBadHeader, "not a RIFF/WAVE file");
    }
    const WavResult noData = failed(WavOutcome::kNoData, "no sample data in the file");
    Format format;  // from the last "fmt " before "data"; no channels until one is read
    for (;;) {
        // Any field cut off by the end of the file ends the walk, as a missing identifier does.
        uint8_t id[4];
        uint8_t size[4];
        if (src.read(id, 4) != 4 || is(id, "Audi") || src.read(size, 4) != 4) {
            return noData;
        }
        if (is(id, "fmt ")) {
            uint8_t body[kFmtBodyBytes];
            if (src.read(body, kFmtBodyBytes) != kFmtBodyBytes) {
                return noData;
            }
            format.tag = le16(body);
            format.channels = le16(body + kChannelCountOffset);
            format.bits = le16(body + kBitsOffset);
            if (format.tag == kTagPcm && format.bits == 16) {
                continue;  // 16-bit PCM files have always been read this way: exactly 16 bytes, whatever the size says
            }
            // Every other format takes the chunk's size at its word, so extensions such as
            // cbSize are passed over rather than read as the next identifier.
            const int32_t chunkBytes = le32(size);
            size_t consumed = kFmtBodyBytes;
            if (format.tag == kTagExtensible && chunkBytes >= static_cast<int32_t>(kFmtBodyBytes + kExtensionBytes)) {
                uint8_t extension[kExtensionBytes];
                if (src.read(extension, kExtensionBytes) != kExtensionBytes) {
                    return noData;
                }
                format.tag = le16(extension + kSubFormatOffset);
                consumed += kExtensionBytes;
            }
            if (chunkBytes < 0) {
                return noData;  // a chunk reaching backwards: treated as the end of the file
            }
            if (static_cast<uint32_t>(chunkBytes) > consumed) {
                src.skip(static_cast<uint32_t>(chunkBytes) - static_cast<uint32_t>(consumed));
            }
        } else if (is(id, "data")) {
            if (format.channels == 0) {
                return failed(WavOutcome::kBadData, "no channel count before the sample data");
            }
            // Unsigned: a size past 2 GiB, or the all-ones "unknown length" of streaming writers,
            // is a size that runs past the end of the file, read as far as the file goes.
            const uint32_t bytes = static_cast<uint32_t>(le32(size));
            uint32_t promised = 0;
            WavResult result;
            result.outcome = readData(src, bytes, format, result.samples, promised);
            if (result.outcome == WavOutcome::kUnsupported) {
                result.reason = unsupportedReason(format);
            } else if (result.outcome == WavOutcome::kOutOfMemory) {
                result.reason = "not enough memory for the samples";
            } else if (result.outcome == WavOutcome::kBadData) {
                result.reason = promised == 0 ? "the data chunk holds no sample frames"
                                              : "the file ends before the first whole sample frame";
            } else if (result.samples.size() < promised) {
                result.warning = "the file is cut short: " + std::to_string(result.samples.size()) + " of " +
                                 std::to_string(promised) + " sample frames present";
            }
            return result;
        } else {
            const int32_t skip = le32(size);
            if (skip < 0) {
                return noData;  // a chunk reaching backwards: treated as the end of the file
            }
            src.skip(static_cast<uint32_t>(skip));
        }
    }
}

const char* kindOf(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR: return "a folder";
#ifdef S_IFIFO
    case S_IFIFO: return "a named pipe";
#endif
    case S_IFCHR: return "a device";
#ifdef S_IFBLK
    case S_IFBLK: return "a device";
#endif
#ifdef S_IFSOCK
    case S_IFSOCK: return "a socket";
#endif
    default: return "a special file";
    }
}

// Only a regular file can be read without the risk of waiting forever (a FIFO with no writer, a
// terminal); the kind is checked on the open descriptor, so nothing can swap the file in between.
std::FILE* openRegularFile(const char* path, std::string& refusal) {
#ifdef _WIN32
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        refusal = std::strerror(errno);
        return nullptr;
    }
    struct _stat64 st;
    if (_fstat64(_fileno(f), &st) != 0) {
        refusal = std::strerror(errno);
        std::fclose(f);
        return nullptr;
    }
    if ((st.st_mode & S_IFMT) != S_IFREG) {
        refusal = std::string(kindOf(st.st_mode)) + ", not a regular file";
        std::fclose(f);
        return nullptr;
    }
    return f;
#else
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        refusal = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        refusal = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        refusal = std::string(kindOf(st.st_mode)) + ", not a regular file";
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        refusal = std::strerror(errno);
        ::close(fd);
    }
    return f;
#endif
}

}  // namespace

WavResult readWaveFile(const char* path) {
    if (path == nullptr) {
        return failed(WavOutcome::kCannotOpen, "cannot open: no path given");
    }
    std::string refusal;
    std::FILE* f = openRegularFile(path, refusal);
    if (f == nullptr) {
        return failed(WavOutcome::kCannotOpen, "cannot open: " + refusal);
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
