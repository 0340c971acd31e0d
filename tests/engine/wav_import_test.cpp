// Wave-file import: small files built here, read both from disk and from memory.
#include "engine/wav_import.h"

#include <gtest/gtest.h>

#include "tests/support/wave_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace seqsynth {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a RIFF/WAVE file chunk by chunk; sizes are written as given, right or wrong.
struct Wav {
    // Builder calls append here and return the object, so the order of the chained calls is the
    // byte order of the file.
    Bytes b;

    // The RIFF size stays 0, and files built this way are still expected to load. The header is 12
    // bytes: "RIFF" at 0, the size at 4, "WAVE" at 8.
    Wav() { text("RIFF").u32(0).text("WAVE"); }
    Wav& text(const char* s) { b.insert(b.end(), s, s + std::char_traits<char>::length(s)); return *this; }
    // Low byte first, as WAVE files store numbers: 0x1234 becomes 34 12.
    Wav& u16(uint16_t v) { b.push_back(v & 0xff); b.push_back(v >> 8); return *this; }
    Wav& u32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff); return *this; }
    Wav& raw(std::initializer_list<uint8_t> v) { b.insert(b.end(), v); return *this; }
    // Tag 1 is integer PCM. `size` changes just the size written in the chunk header: the body is
    // 16 bytes regardless, so a caller that passes 18 or 40 has to append the rest, unless the
    // mismatch is the point of the case.
    Wav& fmt(uint16_t channels, uint16_t bits = 16, uint32_t size = 16) { return fmtTag(1, channels, bits, size); }
    Wav& fmtTag(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t size = 16) {
        text("fmt ").u32(size).u16(tag).u16(channels).u32(44100);
        // Byte rate, then bytes per frame, then bits. The divisions drop fractions: one 12-bit
        // channel gives a frame size of 1, one 4-bit channel gives 0.
        return u32(44100u * channels * bits / 8).u16(channels * bits / 8).u16(bits);
    }
    // WAVE_FORMAT_EXTENSIBLE: the 16-byte body, cbSize 22, valid bits, channel mask, sub-format GUID.
    Wav& extensible(uint16_t subTag, uint16_t channels, uint16_t bits, uint16_t validBits) {
        // 16 body bytes, then 2 + 2 + 4 + 2 here and 14 below make the declared 40. The mask stays
        // 0x3 whatever the channel count.
        fmtTag(0xfffe, channels, bits, 40).u16(22).u16(validBits).u32(0x3).u16(subTag);
        // The sub-format GUID starts with the two bytes of `subTag`; these 14 bytes are its fixed
        // remainder for sub-formats that stand for a plain format tag.
        return raw({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71});
    }
    Wav& bytes(const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
    // A data chunk in any decodable format, each 16-bit sample carried exactly.
    Wav& dataAs(testsupport::WaveFormat format, int frames, int channels, std::function<int16_t(int, int)> sample) {
        // The chunk carries no format of its own, so the preceding "fmt " must name the same width
        // and channel count; nothing here checks that.
        const uint32_t sampleBytes = testsupport::waveBits(format) / 8u;
        // 300 stereo frames of 24 bits give 300 * 2 * 3 = 1800 bytes.
        text("data").u32(static_cast<uint32_t>(frames * channels) * sampleBytes);
        for (int n = 0; n < frames; ++n)
            for (int c = 0; c < channels; ++c) {
                const std::string s = testsupport::waveSampleBytes(format, sample(n, c));
                b.insert(b.end(), s.begin(), s.end());
            }
        return *this;
    }
    // A data chunk of `frames` frames; channel c of frame n holds sample(n, c).
    Wav& data(int frames, int channels, std::function<int16_t(int, int)> sample) {
        // Two bytes per sample whatever "fmt " said. Cases with another encoding may use this when
        // the loader is to refuse them before it decodes data.
        text("data").u32(static_cast<uint32_t>(frames * channels * 2));
        for (int n = 0; n < frames; ++n)
            for (int c = 0; c < channels; ++c) u16(static_cast<uint16_t>(sample(n, c)));
        return *this;
    }
    // The claimed size and the bytes written are separate, so a chunk can lie: ("junk", 3, 4) has
    // a pad byte after it, ("junk", 100, 10) ends early.
    Wav& chunk(const char* id, uint32_t size, size_t bodyBytes) {
        text(id).u32(size);
        b.insert(b.end(), bodyBytes, 0x5a);
        return *this;
    }
    // Drops bytes from the end while the sizes already written stay as they were, which is how
    // truncated files are made. `bytesOff` must not exceed the current length, or the subtraction
    // wraps round to a huge size.
    Wav& cut(size_t bytesOff) { b.resize(b.size() - bytesOff); return *this; }
};

// Covers the whole 16-bit range in a scattered order; other channels differ from channel 0.
int16_t wide(int n, int c) { return static_cast<int16_t>(static_cast<uint16_t>(n * 7919 + c * 12345 + 32768)); }

// The table expected from data filled by wide(), since the loader keeps channel 0. It begins
// -32768, -24849: frame 1 is 7919 + 32768 = 40687, which wraps to -24849.
std::vector<int16_t> firstChannel(int frames) {
    std::vector<int16_t> v;
    for (int n = 0; n < frames; ++n) v.push_back(wide(n, 0));
    return v;
}

// The process id keeps test processes running at the same time from using each other's files.
std::string tempPath(const std::string& name) {
    return testing::TempDir() + "seqsynth_wav_" + std::to_string(getpid()) + "_" + name;
}

// Writes the bytes to a new or emptied file and returns its path. The caller removes the file.
std::string writeTemp(const std::string& name, const Bytes& bytes) {
    const std::string path = tempPath(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion needs a function that returns void, so this records the failure and goes
    // on; the check below avoids using a null stream.
    EXPECT_NE(f, nullptr) << path;
    if (f) {
        // Empty input still creates a file, of length zero, without handing fwrite a pointer that
        // may be null.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// One input with its expected outcome and table. The memory test and the file test run the same
// list, so both ways of reading must agree.
struct Case {
    const char* name;
    Bytes bytes;
    WavOutcome outcome;
    std::vector<int16_t> samples;
    const char* reason = nullptr;  // checked when given
};

// The lowest `bytes` bytes of v, low byte first: le(0x1234, 4) gives 34 12 00 00. More than 8
// would shift by the full width of v, which is undefined.
Bytes le(uint64_t v, int bytes) {
    Bytes out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

// Float inputs and the table samples they must give: x 32768, halves away from zero, clamped,
// NaN silent.
struct FloatCase {
    // Kept as double and narrowed for the 32-bit file, so a new row must give the same `out` in
    // both widths.
    double in;
    int16_t out;
};
// Worked rows: 1.0 scales to 32768 and is clamped to 32767; 2.5 / 32768 scales to 2.5 and gives 3,
// not the even 2; -32768.75 / 32768 rounds to -32769 and is clamped to -32768.
const FloatCase kFloatCases[] = {
    {1.0, 32767},
    {-1.0, -32768},
    {0.0, 0},
    {-0.0, 0},
    {2.0, 32767},
    {-3.5, -32768},
    {1e30, 32767},
    {-1e30, -32768},
    {std::numeric_limits<double>::infinity(), 32767},
    {-std::numeric_limits<double>::infinity(), -32768},
    {std::numeric_limits<double>::quiet_NaN(), 0},
    {-std::numeric_limits<double>::quiet_NaN(), 0},
    {1e-30, 0},
    {-1e-30, 0},
    {std::numeric_limits<float>::denorm_min(), 0},
    {0.5 / 32768, 1},
    {-0.5 / 32768, -1},
    {1.5 / 32768, 2},
    {2.5 / 32768, 3},
    {-2.5 / 32768, -3},
    {0.25 / 32768, 0},
    {0.75 / 32768, 1},
    {32766.5 / 32768, 32767},
    {32767.25 / 32768, 32767},
    {-32767.5 / 32768, -32768},
    {-32768.75 / 32768, -32768},
    {1234.0 / 32768, 1234},
    {-1234.0 / 32768, -1234},
};

// The inputs in table order, as floats for 4 and as doubles for any other argument.
Bytes floatData(int bytesPerSample) {
    Bytes out;
    for (const auto& c : kFloatCases) {
        // bit_cast copies the bit pattern, so infinities, NaNs and negative zero reach the file as
        // they are.
        const Bytes s = bytesPerSample == 4 ? le(std::bit_cast<uint32_t>(static_cast<float>(c.in)), 4)
                                            : le(std::bit_cast<uint64_t>(c.in), 8);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// Same order as floatData(), so sample i of the file belongs to row i of the table.
std::vector<int16_t> floatResults() {
    std::vector<int16_t> v;
    for (const auto& c : kFloatCases) v.push_back(c.out);
    return v;
}

void addOtherFormats(std::vector<Case>& v) {
    using testsupport::WaveFormat;
    // Integers wider than 16 bits give their top 16 bits: the low byte is dropped, not rounded.
    v.push_back({"24-bit: top 16 bits",
                 Wav().fmt(1, 24).text("data").u32(18).raw({0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0x00, 0x00, 0x80,
                                                            0xff, 0xff, 0x7f, 0xff, 0x00, 0x00, 0x01, 0xff, 0xff}).b,
                 WavOutcome::kLoaded, {0x1234, -1, -32768, 32767, 0, -1}});
    // 0x12345678 gives 0x1234, and 0x0000ffff gives 0 where rounding would give 1.
    v.push_back({"32-bit integer: top 16 bits",
                 Wav().fmt(1, 32).text("data").u32(16).raw({0x78, 0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0xff, 0x00,
                                                            0x00, 0x00, 0x80, 0xff, 0xff, 0x00, 0x00}).b,
                 WavOutcome::kLoaded, {0x1234, -1, -32768, 0}});
    v.push_back({"24-bit stereo: left", Wav().fmt(2, 24).dataAs(WaveFormat::kPcm24, 300, 2, wide).b, WavOutcome::kLoaded,
                 firstChannel(300)});
    // Frames of 9 bytes, a size that is not a power of two, so a wrong stride lands in the middle
    // of a sample.
    v.push_back({"24-bit, 3 channels", Wav().fmt(3, 24).dataAs(WaveFormat::kPcm24, 40, 3, wide).b, WavOutcome::kLoaded,
                 firstChannel(40)});
    v.push_back({"32-bit integer, 5 channels", Wav().fmt(5, 32).dataAs(WaveFormat::kPcm32, 40, 5, wide).b,
                 WavOutcome::kLoaded, firstChannel(40)});
    // Two frames of 7 bytes. An unsigned byte b becomes (b - 128) * 256: 0x81 gives 256 and 0x7e
    // gives -512. The other bytes belong to channels that are dropped.
    v.push_back({"8-bit, 7 channels", Wav().fmt(7, 8).text("data").u32(14).raw({0x81, 1, 2, 3, 4, 5, 6, 0x7e, 9, 9, 9, 9, 9, 9}).b,
                 WavOutcome::kLoaded, {256, -512}});
    // The size comes from the table's length, so a row added to kFloatCases needs no change here.
    v.push_back({"float32 rounding and clamping", Wav().fmtTag(3, 1, 32).text("data").u32(4 * std::size(kFloatCases)).bytes(floatData(4)).b,
                 WavOutcome::kLoaded, floatResults()});
    v.push_back({"float64 rounding and clamping", Wav().fmtTag(3, 1, 64).text("data").u32(8 * std::size(kFloatCases)).bytes(floatData(8)).b,
                 WavOutcome::kLoaded, floatResults()});
    // Below a half only in double precision: as a float it would round to a half and give 1.
    v.push_back({"float64 keeps its precision",
                 Wav().fmtTag(3, 1, 64).text("data").u32(8).bytes(le(std::bit_cast<uint64_t>(std::nextafter(0.5 / 32768, 0.0)), 8)).b,
                 WavOutcome::kLoaded, {0}});
    v.push_back({"float32, 3 channels", Wav().fmtTag(3, 3, 32).dataAs(WaveFormat::kFloat32, 50, 3, wide).b,
                 WavOutcome::kLoaded, firstChannel(50)});
    v.push_back({"float64, 5 channels", Wav().fmtTag(3, 5, 64).dataAs(WaveFormat::kFloat64, 50, 5, wide).b,
                 WavOutcome::kLoaded, firstChannel(50)});
    // Float writers add cbSize to "fmt " and a "fact" chunk: the chunk's size is followed.
    v.push_back({"float fmt of 18 bytes, fact chunk",
                 Wav().fmtTag(3, 2, 32, 18).u16(0).chunk("fact", 4, 4).dataAs(WaveFormat::kFloat32, 30, 2, wide).b,
                 WavOutcome::kLoaded, firstChannel(30)});
    // The two extra bytes must be skipped by the declared size. The 16-bit PCM cases in cases()
    // expect the opposite: there the walk goes on after 16 bytes.
    v.push_back({"24-bit fmt of 18 bytes", Wav().fmt(1, 24, 18).u16(0).dataAs(WaveFormat::kPcm24, 30, 1, wide).b,
                 WavOutcome::kLoaded, firstChannel(30)});
    v.push_back({"extensible PCM-24 stereo", Wav().extensible(1, 2, 24, 24).dataAs(WaveFormat::kPcm24, 60, 2, wide).b,
                 WavOutcome::kLoaded, firstChannel(60)});
    // Here the 40-byte size is followed although the samples are 16-bit.
    v.push_back({"extensible PCM-16", Wav().extensible(1, 1, 16, 16).dataAs(WaveFormat::kPcm16, 60, 1, wide).b,
                 WavOutcome::kLoaded, firstChannel(60)});
    // 20 valid bits left-justified in a 24-bit container: the container's top 16 bits.
    v.push_back({"extensible 20 bits in 24", Wav().extensible(1, 1, 24, 20).dataAs(WaveFormat::kPcm24, 60, 1, wide).b,
                 WavOutcome::kLoaded, firstChannel(60)});
    // The channel count of 6 sets the frame size, 24 bytes, though the mask still has two bits
    // set.
    v.push_back({"extensible float32, 6 channels", Wav().extensible(3, 6, 32, 32).dataAs(WaveFormat::kFloat32, 20, 6, wide).b,
                 WavOutcome::kLoaded, firstChannel(20)});
    v.push_back({"extensible float64", Wav().extensible(3, 1, 64, 64).dataAs(WaveFormat::kFloat64, 20, 1, wide).b,
                 WavOutcome::kLoaded, firstChannel(20)});
    // Built by hand because extensible() fixes the size at 40. cbSize 26 is the usual 22 plus the
    // four 0xee bytes, which must be skipped to reach "data": 16 + 2 + 26 = 44.
    v.push_back({"extensible fmt longer than 40 bytes",
                 Wav().fmtTag(0xfffe, 1, 24, 44).u16(26).u16(24).u32(0).u16(1)
                     .raw({0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71, 0xee, 0xee, 0xee, 0xee})
                     .dataAs(WaveFormat::kPcm24, 20, 1, wide).b,
                 WavOutcome::kLoaded, firstChannel(20)});

    // A 3-byte sample in 6-byte stereo frames: a cut-off frame counts when its first sample is whole.
    v.push_back({"24-bit truncated: first sample of frame 8 present", Wav().fmt(2, 24).dataAs(WaveFormat::kPcm24, 10, 2, wide).cut(60 - 45).b,
                 WavOutcome::kLoaded, firstChannel(8)});
    // 44 bytes are left of 60: 7 frames take 42, and the 2 remaining bytes do not make a 3-byte
    // sample.
    v.push_back({"24-bit truncated: 2 of 3 bytes of frame 8", Wav().fmt(2, 24).dataAs(WaveFormat::kPcm24, 10, 2, wide).cut(60 - 44).b,
                 WavOutcome::kLoaded, firstChannel(7)});
    // 28 of 30 bytes are left, which is 9 samples and one stray byte.
    v.push_back({"24-bit mono truncated mid-sample", Wav().fmt(1, 24).dataAs(WaveFormat::kPcm24, 10, 1, wide).cut(2).b,
                 WavOutcome::kLoaded, firstChannel(9)});
    v.push_back({"float64 truncated: 7 of 8 bytes", Wav().fmtTag(3, 1, 64).dataAs(WaveFormat::kFloat64, 10, 1, wide).cut(1).b,
                 WavOutcome::kLoaded, firstChannel(9)});
    // Seven bytes are present: 0x010000 and 0x020000 give 256 and 512, and the last byte is
    // dropped.
    v.push_back({"24-bit huge claimed size", Wav().fmt(1, 24).text("data").u32(0x7ffffffeu).raw({0, 0, 1, 0, 0, 2, 0}).b,
                 WavOutcome::kLoaded, {256, 512}});
    v.push_back({"8-bit huge claimed size", Wav().fmt(1, 8).text("data").u32(0x7fffffffu).raw({0x80, 0x81, 0x7f}).b,
                 WavOutcome::kLoaded, {0, 256, -256}});

    // Encodings the loader cannot decode: refused with a reason, whatever the data holds.
    v.push_back({"IMA ADPCM", Wav().fmtTag(0x0011, 1, 4, 20).u16(2).u16(505).data(64, 1, wide).b, WavOutcome::kUnsupported,
                 {}, "unsupported sample format: 4-bit IMA ADPCM"});
    v.push_back({"Microsoft ADPCM", Wav().fmtTag(0x0002, 2, 4, 20).u16(2).u16(500).data(64, 2, wide).b,
                 WavOutcome::kUnsupported, {}, "unsupported sample format: 4-bit Microsoft ADPCM"});
    v.push_back({"A-law", Wav().fmtTag(0x0006, 1, 8, 18).u16(0).data(64, 1, wide).b, WavOutcome::kUnsupported, {},
                 "unsupported sample format: 8-bit A-law"});
    v.push_back({"mu-law", Wav().fmtTag(0x0007, 1, 8, 18).u16(0).data(64, 1, wide).b, WavOutcome::kUnsupported, {},
                 "unsupported sample format: 8-bit mu-law"});
    // The width alone is the ground for refusal: the tag is the ordinary PCM one.
    v.push_back({"12-bit PCM", Wav().fmt(1, 12).data(64, 1, wide).b, WavOutcome::kUnsupported, {},
                 "unsupported sample format: 12-bit PCM"});
    v.push_back({"20-bit PCM", Wav().fmt(2, 20).data(64, 2, wide).b, WavOutcome::kUnsupported, {},
                 "unsupported sample format: 20-bit PCM"});
    // 16 bits is fine for PCM, so tag and width have to be judged together.
    v.push_back({"16-bit float", Wav().fmtTag(3, 1, 16).data(64, 1, wide).b, WavOutcome::kUnsupported, {},
                 "unsupported sample format: 16-bit float"});
    // A tag without a name is reported in hex, without the bit width.
    v.push_back({"unknown tag", Wav().fmtTag(0x1234, 1, 16).data(64, 1, wide).b, WavOutcome::kUnsupported, {},
                 "unsupported sample format: format tag 0x1234"});
    // The reason names the sub-format, with the same text as for a plain ADPCM file, not the
    // extensible tag.
    v.push_back({"extensible ADPCM", Wav().extensible(0x0011, 1, 4, 4).data(64, 1, wide).b, WavOutcome::kUnsupported, {},
                 "unsupported sample format: 4-bit IMA ADPCM"});
    v.push_back({"extensible 12-bit PCM", Wav().extensible(1, 1, 12, 12).data(64, 1, wide).b, WavOutcome::kUnsupported, {},
                 "unsupported sample format: 12-bit PCM"});
    // An 18-byte chunk ends before the sub-format, so the 16 bits cannot be taken for PCM.
    v.push_back({"extensible too short for its sub-format", Wav().fmtTag(0xfffe, 1, 16, 18).u16(0).data(64, 1, wide).b,
                 WavOutcome::kUnsupported, {}, "unsupported sample format: extensible format without its sub-format"});
    // The last "fmt " before "data" decides.
    v.push_back({"PCM then A-law", Wav().fmt(1).fmtTag(0x0006, 1, 8).data(64, 1, wide).b, WavOutcome::kUnsupported, {},
                 "unsupported sample format: 8-bit A-law"});
    // An encoding that cannot be decoded is no failure by itself; it counts if it is still the
    // current one when "data" is reached.
    v.push_back({"A-law then 24-bit", Wav().fmtTag(0x0006, 1, 8).fmt(1, 24).dataAs(WaveFormat::kPcm24, 9, 1, wide).b,
                 WavOutcome::kLoaded, firstChannel(9)});
    // No channels still means the data cannot be framed, whatever the encoding.
    v.push_back({"A-law with 0 channels", Wav().fmtTag(0x0006, 0, 8).data(8, 1, wide).b, WavOutcome::kBadData, {}});
}

std::vector<Case> cases() {
    const auto stereoPair = [](int n, int c) { return c == 0 ? wide(n, 0) : static_cast<int16_t>(~wide(n, 0)); };
    std::vector<Case> v;
    v.push_back({"mono 1000 frames", Wav().fmt(1).data(1000, 1, wide).b, WavOutcome::kLoaded, firstChannel(1000)});
    v.push_back({"stereo 1000 frames: left", Wav().fmt(2).data(1000, 2, stereoPair).b, WavOutcome::kLoaded,
                 firstChannel(1000)});
    v.push_back({"3 channels: first", Wav().fmt(3).data(50, 3, wide).b, WavOutcome::kLoaded, firstChannel(50)});
    v.push_back({"last fmt before data counts", Wav().fmt(1).fmt(2).data(20, 2, wide).b, WavOutcome::kLoaded,
                 firstChannel(20)});
    v.push_back({"fmt size ignored, 16 bytes read", Wav().fmt(1, 16, 40).data(5, 1, wide).b, WavOutcome::kLoaded,
                 firstChannel(5)});
    v.push_back({"data before fmt", Wav().data(10, 1, wide).fmt(1).b, WavOutcome::kBadData, {}});
    v.push_back({"fmt with 0 channels", Wav().fmt(0).data(10, 1, wide).b, WavOutcome::kBadData, {}});
    // Sizes from 2 GiB up are sizes, not negative: the file ends first.
    v.push_back({"data size past 2 GiB", Wav().fmt(1).text("data").u32(0x80000000u).u16(3).u16(4).b, WavOutcome::kLoaded,
                 {3, 4}});
    v.push_back({"data size all ones", Wav().fmt(1).text("data").u32(0xffffffffu).u16(3).b, WavOutcome::kLoaded, {3}});
    // No whole frame is no table: an empty one would play as a two-level signal.
    v.push_back({"data size 0", Wav().fmt(1).data(0, 1, wide).b, WavOutcome::kBadData, {}});
    v.push_back({"header alone, data promised", Wav().fmt(1).text("data").u32(1000).b, WavOutcome::kBadData, {}});
    v.push_back({"stereo: half a frame present", Wav().fmt(2).text("data").u32(40).u16(5).b, WavOutcome::kBadData, {}});
    v.push_back({"stereo: size below a frame", Wav().fmt(2).text("data").u32(2).u16(5).u16(6).b, WavOutcome::kBadData, {}});
    v.push_back({"odd data size: whole frames only", Wav().fmt(2).text("data").u32(7).u16(5).u16(6).u16(7).raw({8}).b,
                 WavOutcome::kLoaded, {5}});
    {
        Wav w;
        w.b[0] = 'X';
        v.push_back({"bad RIFF id", w.fmt(1).data(4, 1, wide).b, WavOutcome::kBadHeader, {}});
    }
    {
        Wav w;
        w.b[11] = 'X';
        v.push_back({"bad form type", w.fmt(1).data(4, 1, wide).b, WavOutcome::kBadHeader, {}});
    }
    v.push_back({"shorter than a header", Bytes{'R', 'I', 'F', 'F', 0, 0}, WavOutcome::kBadHeader, {}});
    v.push_back({"empty", Bytes{}, WavOutcome::kBadHeader, {}});
    v.push_back({"header only", Wav().b, WavOutcome::kNoData, {}});
    v.push_back({"only other chunks", Wav().fmt(1).chunk("LIST", 4, 4).chunk("junk", 2, 2).b, WavOutcome::kNoData, {}});
    v.push_back({"Audi before data", Wav().fmt(1).text("Audi").data(10, 1, wide).b, WavOutcome::kNoData, {}});
    v.push_back({"only the first data chunk",
                 Wav().fmt(1).data(10, 1, wide).chunk("LIST", 4, 4).data(30, 1, [](int, int) { return int16_t{7}; }).b,
                 WavOutcome::kLoaded, firstChannel(10)});
    v.push_back({"odd chunk, no pad byte", Wav().chunk("junk", 3, 3).fmt(1).data(10, 1, wide).b, WavOutcome::kLoaded,
                 firstChannel(10)});
    // With a pad byte the walk reads "\0fmt" as an identifier and skips far past the end.
    v.push_back({"odd chunk with pad byte", Wav().chunk("junk", 3, 4).fmt(1).data(10, 1, wide).b, WavOutcome::kNoData, {}});
    // The two extension bytes and "da" form the next identifier; "ta" and the size skip past the end.
    v.push_back({"18-byte fmt", Wav().fmt(1, 16, 18).u16(0).data(10, 1, wide).b, WavOutcome::kNoData, {}});
    v.push_back({"negative skip ends the walk", Wav().fmt(1).chunk("junk", 0xfffffff8u, 0).data(10, 1, wide).b,
                 WavOutcome::kNoData, {}});
    v.push_back({"skip past the end", Wav().fmt(1).chunk("junk", 100, 10).b, WavOutcome::kNoData, {}});
    v.push_back({"identifier cut off", Wav().fmt(1).text("da").b, WavOutcome::kNoData, {}});
    v.push_back({"data size cut off", Wav().fmt(1).text("data").raw({0x10, 0}).b, WavOutcome::kNoData, {}});
    v.push_back({"fmt body cut off", Wav().fmt(1).cut(3).b, WavOutcome::kNoData, {}});
    // Stereo, 10 frames of 4 bytes promised, 7 whole frames and a part of the 8th present. A frame
    // counts when its first sample's two bytes are there.
    v.push_back({"truncated: first sample of frame 8 present", Wav().fmt(2).data(10, 2, wide).cut(40 - 30).b,
                 WavOutcome::kLoaded, firstChannel(8)});
    v.push_back({"truncated: half a first sample", Wav().fmt(2).data(10, 2, wide).cut(40 - 29).b,
                 WavOutcome::kLoaded, firstChannel(7)});
    v.push_back({"huge claimed size", Wav().fmt(1).text("data").u32(0x7fffffffu).u16(11).u16(22).b,
                 WavOutcome::kLoaded, {11, 22}});
    v.push_back({"8-bit data is unsigned", Wav().fmt(1, 8).text("data").u32(7).raw({0x00, 0x80, 0xff, 0x7f, 0x01, 0x02, 0x03}).b,
                 WavOutcome::kLoaded, {-32768, 0, 32512, -256, -32512, -32256, -32000}});
    v.push_back({"100000 frames", Wav().fmt(2).data(100000, 2, wide).b, WavOutcome::kLoaded, firstChannel(100000)});
    addOtherFormats(v);
    return v;
}

void expectResult(const WavResult& r, const Case& c, size_t inputBytes) {
    EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(c.outcome));
    ASSERT_EQ(r.samples.size(), c.samples.size());
    EXPECT_TRUE(r.samples == c.samples);
    // The size of a file or a buffer is known, so storage is exactly what the bytes present fill.
    EXPECT_LE(r.samples.capacity(), r.samples.size()) << "allocated beyond what the bytes can fill";
    EXPECT_LE(r.samples.capacity(), inputBytes);
    EXPECT_EQ(r.reason.empty(), r.outcome == WavOutcome::kLoaded) << r.reason;
    if (r.outcome != WavOutcome::kLoaded) {
        EXPECT_EQ(r.warning, "");
    }
    if (c.reason) {
        EXPECT_EQ(r.reason, c.reason);
    }
}

TEST(WavImport, FromMemory) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        expectResult(parseWaveBytes(c.bytes.data(), c.bytes.size()), c, c.bytes.size());
    }
}

TEST(WavImport, FromFile) {
    int index = 0;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // The running index gives each case its own file name.
        const std::string path = writeTemp(std::to_string(index++) + ".wav", c.bytes);
        expectResult(readWaveFile(path.c_str()), c, c.bytes.size());
        // Reached even when a check failed, because the fatal one returns from expectResult()
        // alone.
        std::remove(path.c_str());
    }
}

TEST(WavImport, MissingFileCannotOpen) {
    const std::string path = tempPath("does_not_exist.wav");
    // A file of that name left from an earlier run would make the open succeed.
    std::remove(path.c_str());
    const WavResult r = readWaveFile(path.c_str());
    EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(WavOutcome::kCannotOpen));
    EXPECT_TRUE(r.samples.empty());
    // The part after the colon is the system's text for ENOENT.
    EXPECT_EQ(r.reason, "cannot open: No such file or directory");
    // A null path must come back as an ordinary failed result with its own reason, not reach the
    // open call.
    EXPECT_EQ(static_cast<int>(readWaveFile(nullptr).outcome), static_cast<int>(WavOutcome::kCannotOpen));
    EXPECT_EQ(readWaveFile(nullptr).reason, "cannot open: no path given");
}

TEST(WavImport, FailedLoadsSayWhy) {
    const auto wide = [](int n, int c) { return static_cast<int16_t>(n + c); };
    struct Why {
        Bytes bytes;
        const char* reason;
    };
    const Why kWhy[] = {
        {Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a RIFF/WAVE file"},
        {Wav().fmt(1).b, "no sample data in the file"},
        {Wav().data(4, 1, wide).b, "no channel count before the sample data"},
        {Wav().fmt(1).text("data").u32(0).b, "the data chunk holds no sample frames"},
        {Wav().fmt(1, 24).text("data").u32(0xfffffff0u).raw({1, 2}).b, "the file ends before the first whole sample frame"},
    };
    for (const auto& w : kWhy) {
        SCOPED_TRACE(w.reason);
        EXPECT_EQ(parseWaveBytes(w.bytes.data(), w.bytes.size()).reason, w.reason);
    }
}

// Every 16-bit value, carried exactly by each decodable format, gives the table the 16-bit file
// gives; 8-bit carries the multiples of 256.
TEST(WavImport, FormatsCarryingTheSameValuesGiveTheSameTable) {
    using testsupport::WaveFormat;
    std::vector<int16_t> all;
    // The counter is an int because an int16_t could not go past 32767 to end the loop.
    for (int v = -32768; v <= 32767; ++v) all.push_back(static_cast<int16_t>(v));
    std::vector<int16_t> coarse;
    // -32768 to 32512 in steps of 256 makes 256 values, one for each 8-bit sample.
    for (int v = -32768; v <= 32767; v += 256) coarse.push_back(static_cast<int16_t>(v));
    struct Carrier {
        WaveFormat format;
        bool extensible;
    };
    // Plain 16-bit PCM is left out because it is the reference the others are compared with.
    const Carrier kCarriers[] = {
        {WaveFormat::kPcm8, false},    {WaveFormat::kPcm8, true},    {WaveFormat::kPcm24, false},
        {WaveFormat::kPcm24, true},    {WaveFormat::kPcm32, false},  {WaveFormat::kPcm32, true},
        {WaveFormat::kFloat32, false}, {WaveFormat::kFloat32, true}, {WaveFormat::kFloat64, false},
        {WaveFormat::kFloat64, true},  {WaveFormat::kPcm16, true},
    };
    for (const auto& values : {all, coarse}) {
        // The second channel runs backwards, so a wrong frame stride shows.
        const std::vector<std::vector<int16_t>> channels{values, {values.rbegin(), values.rend()}};
        const std::string pcm16 = testsupport::waveBytes(channels);
        const WavResult reference = parseWaveBytes(reinterpret_cast<const uint8_t*>(pcm16.data()), pcm16.size());
        // Fatal, because comparing the other formats with a wrong reference would say nothing.
        ASSERT_TRUE(reference.samples == values);
        for (const auto& c : kCarriers) {
            // 8 bits cannot carry 65536 different values, so this format joins in the coarse round
            // alone.
            if (c.format == WaveFormat::kPcm8 && values.size() == all.size()) continue;
            SCOPED_TRACE(testing::Message() << testsupport::waveBits(c.format) << " bits, float "
                                            << testsupport::waveIsFloat(c.format) << ", extensible " << c.extensible);
            const std::string bytes = testsupport::waveBytesAs(c.format, channels, c.extensible);
            const WavResult r = parseWaveBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(WavOutcome::kLoaded)) << r.reason;
            EXPECT_TRUE(r.samples == reference.samples);
        }
    }
}

// The length of 100 claims bytes that a null pointer cannot supply, so the pointer has to be
// checked before the header is read.
TEST(WavImport, NullMemoryIsABadHeader) {
    EXPECT_EQ(static_cast<int>(parseWaveBytes(nullptr, 100).outcome), static_cast<int>(WavOutcome::kBadHeader));
}

// A file cut short loads what is there and says how much is missing; a whole file has nothing to say.
TEST(WavImport, FilesCutShortLoadWithAWarning) {
    struct Cut {
        const char* name;
        Bytes bytes;
        const char* warning;
    };
    const Cut kCuts[] = {
        {"whole", Wav().fmt(2).data(10, 2, wide).b, ""},
        {"odd size, whole frames present", Wav().fmt(2).text("data").u32(7).u16(5).u16(6).raw({7, 8}).b, ""},
        {"stereo, 7 of 10 frames and the first sample of the 8th", Wav().fmt(2).data(10, 2, wide).cut(40 - 30).b,
         "the file is cut short: 8 of 10 sample frames present"},
        {"24-bit mono, one byte short", Wav().fmt(1, 24).dataAs(testsupport::WaveFormat::kPcm24, 10, 1, wide).cut(1).b,
         "the file is cut short: 9 of 10 sample frames present"},
        {"all-ones size", Wav().fmt(1).text("data").u32(0xffffffffu).u16(3).b,
         "the file is cut short: 1 of 2147483647 sample frames present"},
    };
    for (const auto& c : kCuts) {
        SCOPED_TRACE(c.name);
        const WavResult r = parseWaveBytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(WavOutcome::kLoaded)) << r.reason;
        EXPECT_EQ(r.warning, c.warning);
        const std::string path = writeTemp("cut.wav", c.bytes);
        EXPECT_EQ(readWaveFile(path.c_str()).warning, c.warning);
        std::remove(path.c_str());
    }
}

// Anything but a regular file is refused at once. The FIFO holds a whole wave file and has a
// writer, so a reader that took it would load it rather than hang.
TEST(WavImport, RefusesWhatIsNotARegularFile) {
    const std::string fifo = tempPath("fifo.wav");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const Bytes wav = Wav().fmt(1).data(10, 1, wide).b;
    ASSERT_EQ(write(writer, wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));
    const std::string folder = tempPath("folder.wav");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

    struct Special {
        std::string path;
        const char* reason;
    };
    const Special kSpecials[] = {
        {fifo, "cannot open: a named pipe, not a regular file"},
        {folder, "cannot open: a folder, not a regular file"},
        {"/dev/null", "cannot open: a device, not a regular file"},
    };
    for (const auto& c : kSpecials) {
        SCOPED_TRACE(c.path);
        const WavResult r = readWaveFile(c.path.c_str());
        EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(WavOutcome::kCannotOpen));
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_TRUE(r.samples.empty());
    }
    close(writer);
    std::remove(fifo.c_str());
    rmdir(folder.c_str());
}

}  // namespace
}  // namespace seqsynth
