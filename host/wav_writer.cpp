// The tool's WAV and RF64 writer, the same on every platform: libsndfile writes float WAVs whose
// "fmt " chunk lacks cbSize (sox warns about it) and cannot write WAV into a pipe.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/wav_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vsthost {
namespace {

constexpr uint16_t kPcm = 1;
constexpr uint16_t kIeeeFloat = 3;
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFF;  // RF64: the real size is in the "ds64" chunk
constexpr size_t kDs64Body = 28;              // RIFF size, data size, sample count, table length

uint32_t bytesPerSample(WavFormat format) { return format == WavFormat::Float32 ? 4 : 2; }

// Low byte first, whatever the host's own order: 44100 (0xAC44) goes out as 44 AC. put32() and
// put64() build on this, low half first.
void put16(std::vector<unsigned char>& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(std::vector<unsigned char>& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}
void putTag(std::vector<unsigned char>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}

// Must agree with what wavHeader() emits, since the RIFF size is worked out from it before the
// header is built. A plain WAV header takes 44 bytes for 16-bit samples and 58 for float; RF64
// adds 36.
size_t headerSize(WavContainer container, WavFormat format) {
    const size_t fmt = 8 + (format == WavFormat::Float32 ? 18 : 16);
    const size_t fact = format == WavFormat::Float32 ? 12 : 0;
    const size_t ds64 = container == WavContainer::Rf64 ? 8 + kDs64Body : 0;
    return 12 + ds64 + fmt + fact + 8;
}

}  // namespace

WavContainer containerFor(int64_t frames, WavFormat format) {
    const uint64_t data = static_cast<uint64_t>(std::max<int64_t>(frames, 0)) * bytesPerSample(format);
    // The RIFF size leaves out its own tag and size field, 8 bytes. For 16-bit samples it is 36 +
    // 2 * frames, so 2147483629 frames still fit a plain WAV and one more needs RF64.
    const uint64_t riff = headerSize(WavContainer::Wav, format) - 8 + data;
    return riff <= std::numeric_limits<uint32_t>::max() ? WavContainer::Wav : WavContainer::Rf64;
}

// The header's length depends on container and format but not on frames, which lets finishHeader()
// write a new one over the old without touching the samples.
std::vector<unsigned char> wavHeader(WavContainer container, WavFormat format, int sampleRate,
                                     int64_t frames) {
    const bool isFloat = format == WavFormat::Float32;
    const uint32_t bytes = bytesPerSample(format);
    const uint64_t count = static_cast<uint64_t>(std::max<int64_t>(frames, 0));
    const uint64_t data = count * bytes;
    const uint64_t riff = headerSize(container, format) - 8 + data;
    const bool rf64 = container == WavContainer::Rf64;

    std::vector<unsigned char> out;
    putTag(out, rf64 ? "RF64" : "RIFF");
    put32(out, rf64 ? kSizeInDs64 : static_cast<uint32_t>(riff));
    putTag(out, "WAVE");
    if (rf64) {
        putTag(out, "ds64");
        put32(out, kDs64Body);
        put64(out, riff);
        put64(out, data);
        put64(out, count);
        put32(out, 0);  // no table of further chunk sizes
    }
    putTag(out, "fmt ");
    // 18 counts the 16 basic bytes and the 2 of cbSize, written further down.
    put32(out, isFloat ? 18 : 16);
    put16(out, isFloat ? kIeeeFloat : kPcm);
    put16(out, 1);
    put32(out, static_cast<uint32_t>(sampleRate));
    // Bytes per second, then bytes per frame, which for one channel is the size of a sample: 48000
    // Hz in float gives 192000, 4 and, as bits, 32.
    put32(out, static_cast<uint32_t>(sampleRate) * bytes);
    put16(out, bytes);
    put16(out, bytes * 8);
    if (isFloat) {
        put16(out, 0);  // cbSize: no extension
        putTag(out, "fact");
        put32(out, 4);
        put32(out, rf64 ? kSizeInDs64 : static_cast<uint32_t>(count));
    }
    putTag(out, "data");
    put32(out, rf64 ? kSizeInDs64 : static_cast<uint32_t>(data));
    return out;
}

// Finishes a file its user did not close; an error has nowhere to go here. After an explicit
// close() this does nothing.
WavWriter::~WavWriter() {
    std::string ignored;
    close(ignored);
}

bool WavWriter::open(const std::string& path, int sampleRate, WavFormat format, int64_t expectedFrames,
                     std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // Set only once fopen has succeeded, so on a new writer a failed open leaves file_ null:
    // write() then returns false and close() has nothing to do.
    file_ = file;
    ownsFile_ = true;
    name_ = path;
    sampleRate_ = sampleRate;
    format_ = format;
    expected_ = expectedFrames;
    return start(error);
}

bool WavWriter::openStream(std::FILE* stream, const std::string& name, int sampleRate, WavFormat format,
                           int64_t expectedFrames, std::string& error) {
#ifdef _WIN32
    // In text mode Windows would write each 0x0A byte as 0x0D 0x0A and so shift the samples after
    // it.
    _setmode(_fileno(stream), _O_BINARY);
#endif
    file_ = stream;
    ownsFile_ = false;
    name_ = name;
    sampleRate_ = sampleRate;
    format_ = format;
    expected_ = expectedFrames;
    return start(error);
}

// The common end of open() and openStream(), which must have set file_, name_, sampleRate_,
// format_ and expected_ first. On failure file_ stays set, so close() still releases it.
bool WavWriter::start(std::string& error) {
    // Chosen once, from the expected length. finishHeader() keeps it, as changing to RF64 later
    // would need 36 more bytes in front of samples already written.
    container_ = containerFor(expected_, format_);
    written_ = 0;
    mended_ = false;
    headerAt_ = std::ftell(file_);  // -1 for a pipe
    const std::vector<unsigned char> header = wavHeader(container_, format_, sampleRate_, expected_);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        error = "writing " + name_ + " failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WavWriter::write(const float* samples, int32_t count, std::string& error) {
    // An empty block succeeds on an open writer and fails without one.
    if (file_ == nullptr || count <= 0) return file_ != nullptr;
    bytes_.resize(static_cast<size_t>(count) * bytesPerSample(format_));
    unsigned char* p = bytes_.data();
    for (int32_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        if (format_ == WavFormat::Float32) {
            // Takes the float's bit pattern, which the shifts write low byte first on any host:
            // 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
            std::memcpy(&word, &samples[i], 4);
            for (int b = 0; b < 4; ++b) *p++ = static_cast<unsigned char>(word >> (8 * b));
        } else {
            // As libsndfile makes 16-bit samples with clipping on: rounded at 32 bits, the top half
            // kept (so rounded down at 16), values beyond full scale clipped rather than wrapped.
            const float scaled = samples[i] * 2147483648.0f;
            int16_t v = 0;
            // Compared as double because 2147483647 has no exact float. An input of 1.0 scales to
            // 2147483648 and is clipped to 32767; 0.5 scales to 1073741824, whose top half is
            // 16384; -0.00001 scales to about -21475, whose top half is -1, not 0.
            if (static_cast<double>(scaled) > 2147483647.0)
                v = 32767;
            else if (static_cast<double>(scaled) < -2147483647.0)
                v = -32768;
            else
                v = static_cast<int16_t>(static_cast<int32_t>(std::lrintf(scaled)) >> 16);
            word = static_cast<uint16_t>(v);
            *p++ = static_cast<unsigned char>(word);
            *p++ = static_cast<unsigned char>(word >> 8);
        }
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
        error = "writing " + name_ + " failed: " + std::strerror(errno);
        return false;
    }
    // Counts blocks that went out whole; finishHeader() takes this as the file's true length.
    written_ += count;
    return true;
}

bool WavWriter::finishHeader(std::string& error) {
    if (written_ == expected_) return true;
    // A pipe cannot go back; its reader gets the header written first.
    if (headerAt_ < 0 || std::fflush(file_) != 0 || std::fseek(file_, headerAt_, SEEK_SET) != 0) return true;
    // Leaves the stream just behind the header, so no samples may follow; close() calls this last,
    // before it lets go of the stream.
    const std::vector<unsigned char> header = wavHeader(container_, format_, sampleRate_, written_);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        error = "writing the header of " + name_ + " failed: " + std::strerror(errno);
        return false;
    }
    mended_ = true;
    return true;
}

bool WavWriter::close(std::string& error) {
    if (file_ == nullptr) return true;
    // The header comes first, while the stream is still open. The stream is closed or flushed even
    // if that failed, and the first error is the one reported.
    bool ok = finishHeader(error);
    if (ownsFile_) {
        // fclose writes out what is still buffered, so a full disk may show only here.
        if (std::fclose(file_) != 0 && ok) {
            error = "writing " + name_ + " failed: " + std::strerror(errno);
            ok = false;
        }
    } else if (std::fflush(file_) != 0 && ok) {
        error = "writing " + name_ + " failed: " + std::strerror(errno);
        ok = false;
    }
    // Makes a second close() do nothing, which the destructor relies on.
    file_ = nullptr;
    return ok;
}

}  // namespace vsthost
