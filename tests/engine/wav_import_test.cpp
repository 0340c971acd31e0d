// Wave-file import: small files built here, read both from disk and from memory.
#include "engine/wav_import.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace seqsynth {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a RIFF/WAVE file chunk by chunk; sizes are written as given, right or wrong.
struct Wav {
    Bytes b;

    Wav() { text("RIFF").u32(0).text("WAVE"); }
    Wav& text(const char* s) { b.insert(b.end(), s, s + std::char_traits<char>::length(s)); return *this; }
    Wav& u16(uint16_t v) { b.push_back(v & 0xff); b.push_back(v >> 8); return *this; }
    Wav& u32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff); return *this; }
    Wav& raw(std::initializer_list<uint8_t> v) { b.insert(b.end(), v); return *this; }
    Wav& fmt(uint16_t channels, uint16_t bits = 16, uint32_t size = 16) {
        text("fmt ").u32(size).u16(1).u16(channels).u32(44100);
        return u32(44100u * channels * bits / 8).u16(channels * bits / 8).u16(bits);
    }
    // A data chunk of `frames` frames; channel c of frame n holds sample(n, c).
    Wav& data(int frames, int channels, std::function<int16_t(int, int)> sample) {
        text("data").u32(static_cast<uint32_t>(frames * channels * 2));
        for (int n = 0; n < frames; ++n)
            for (int c = 0; c < channels; ++c) u16(static_cast<uint16_t>(sample(n, c)));
        return *this;
    }
    Wav& chunk(const char* id, uint32_t size, size_t bodyBytes) {
        text(id).u32(size);
        b.insert(b.end(), bodyBytes, 0x5a);
        return *this;
    }
    Wav& cut(size_t bytesOff) { b.resize(b.size() - bytesOff); return *this; }
};

// Covers the whole 16-bit range in a scattered order; other channels differ from channel 0.
int16_t wide(int n, int c) { return static_cast<int16_t>(static_cast<uint16_t>(n * 7919 + c * 12345 + 32768)); }

std::vector<int16_t> firstChannel(int frames) {
    std::vector<int16_t> v;
    for (int n = 0; n < frames; ++n) v.push_back(wide(n, 0));
    return v;
}

std::string tempPath(const std::string& name) {
    return testing::TempDir() + "seqsynth_wav_" + std::to_string(getpid()) + "_" + name;
}

std::string writeTemp(const std::string& name, const Bytes& bytes) {
    const std::string path = tempPath(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

struct Case {
    const char* name;
    Bytes bytes;
    WavOutcome outcome;
    std::vector<int16_t> samples;
};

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
    v.push_back({"negative data size", Wav().fmt(1).text("data").u32(0x80000000u).u32(0).b, WavOutcome::kBadData, {}});
    v.push_back({"data size 0", Wav().fmt(1).data(0, 1, wide).b, WavOutcome::kLoaded, {}});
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
    v.push_back({"8-bit data read as 16-bit", Wav().fmt(1, 8).text("data").u32(7).raw({0x00, 0x80, 0xff, 0x7f, 0x01, 0x02, 0x03}).b,
                 WavOutcome::kLoaded, {-32768, 32767, 0x0201}});
    v.push_back({"100000 frames", Wav().fmt(2).data(100000, 2, wide).b, WavOutcome::kLoaded, firstChannel(100000)});
    return v;
}

void expectResult(const WavResult& r, const Case& c, size_t inputBytes) {
    EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(c.outcome));
    ASSERT_EQ(r.samples.size(), c.samples.size());
    EXPECT_TRUE(r.samples == c.samples);
    EXPECT_LE(r.samples.capacity(), inputBytes / 2) << "allocated beyond what the bytes can fill";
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
        const std::string path = writeTemp(std::to_string(index++) + ".wav", c.bytes);
        expectResult(readWaveFile(path.c_str()), c, c.bytes.size());
        std::remove(path.c_str());
    }
}

TEST(WavImport, MissingFileCannotOpen) {
    const std::string path = tempPath("does_not_exist.wav");
    std::remove(path.c_str());
    const WavResult r = readWaveFile(path.c_str());
    EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(WavOutcome::kCannotOpen));
    EXPECT_TRUE(r.samples.empty());
    EXPECT_EQ(static_cast<int>(readWaveFile(nullptr).outcome), static_cast<int>(WavOutcome::kCannotOpen));
}

TEST(WavImport, NullMemoryIsABadHeader) {
    EXPECT_EQ(static_cast<int>(parseWaveBytes(nullptr, 100).outcome), static_cast<int>(WavOutcome::kBadHeader));
}

// A pipe has no size and cannot seek: skipping reads past, and the table grows as frames arrive.
TEST(WavImport, FromAPipe) {
    const std::string path = tempPath("pipe.wav");
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const Bytes bytes = Wav().chunk("junk", 9000, 9000).fmt(2).data(40000, 2, wide).b;
    std::thread writer([&] {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    });
    const WavResult r = readWaveFile(path.c_str());
    writer.join();
    std::remove(path.c_str());
    EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(WavOutcome::kLoaded));
    EXPECT_TRUE(r.samples == firstChannel(40000));
}

}  // namespace
}  // namespace seqsynth
