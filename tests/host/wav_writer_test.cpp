// The tool's WAV writer: the WAV/RF64 choice at the 4 GiB edge, headers that libsndfile and sox
// read silently, 16-bit samples as libsndfile makes them, and a header mended after a short write.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/wav_file.h"
#include "tests/host/tool_runner.h"
#include "tests/support/test_helpers.h"

namespace {

using vsthost::WavContainer;
using vsthost::WavFormat;

class WavWriterTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return tmp_.file(name); }

    struct Read {
        std::vector<float> samples;
        int format = 0;  // libsndfile's major and sub-format
        int rate = 0;
    };
    // Reads the whole file as floats, with 16-bit samples scaled to the range -1 to 1. The buffer
    // holds one float per frame, so the file must be mono. On failure it returns an empty Read,
    // which the callers' size checks then catch as well.
    static Read readBack(const std::string& path) {
        Read r;
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (f == nullptr) {
            // ADD_FAILURE is used because the ASSERT macros return without a value and so cannot
            // stand in a function that returns one. With a null handle sf_strerror describes the
            // failed open.
            ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
            return r;
        }
        r.format = info.format;
        r.rate = info.samplerate;
        r.samples.resize(static_cast<size_t>(info.frames));
        sf_readf_float(f, r.samples.data(), info.frames);
        sf_close(f);
        return r;
    }

    // sox's complaints about a file, if sox is installed ("stat" writes its figures to stderr too).
    static std::string soxWarnings(const std::string& path) {
        // Without sox the result is empty, the same as for a file that sox accepts, so the tests
        // still run on such a machine.
        if (access("/usr/bin/sox", X_OK) != 0) return {};
        // The first run looks only at the header, while the second decodes every sample and so
        // also notices a data size that disagrees with the file.
        std::string said = testtool::run({"sox", "--i", path}).err + testtool::run({"sox", path, "-n", "stat"}).err;
        std::string complaints;
        size_t start = 0;
        while (start < said.size()) {
            size_t end = said.find('\n', start);
            // The last line may lack a newline; taking the end of the text instead makes start
            // pass the size and ends the loop.
            if (end == std::string::npos) end = said.size();
            const std::string line = said.substr(start, end - start);
            if (line.find("WARN") != std::string::npos || line.find("FAIL") != std::string::npos)
                complaints += line + "\n";
            start = end + 1;
        }
        return complaints;
    }

    const testsupport::TempDir tmp_{"wav_writer_test"};
};

// The values cover the awkward cases: 1.0 is one step too high for 16 bits, 0.123456789 falls
// between two 16-bit steps, and -0.0 differs from 0.0 only in its sign bit.
const std::vector<float> kSamples = {0.0f, 0.5f, -0.25f, 1.0f, -1.0f, 0.123456789f, -0.0f, -0.75f};

TEST_F(WavWriterTest, ContainerTurnsToRf64WhereTheRiffSizeWouldWrap) {
    // The RIFF size is the file less 8 bytes and must fit 32 bits. The float header is 58 bytes
    // ("fmt " of 18 with cbSize, "fact"), the 16-bit one 44.
    struct Case {
        WavFormat format;
        int64_t lastWavFrames;
    };
    // The RIFF size counts 50 header bytes for float and 36 for 16-bit. For float the last frame
    // count is 4294967245 / 4 = 1073741811, giving a RIFF size of 4294967294; one more frame gives
    // 4294967298, past the 32-bit limit of 4294967295. For 16-bit the last count is 2147483629,
    // also giving 4294967294, and the next frame gives 4294967296, which would wrap to 0.
    const Case kCases[] = {{WavFormat::Float32, (0xFFFFFFFFll - 50) / 4}, {WavFormat::Pcm16, (0xFFFFFFFFll - 36) / 2}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.lastWavFrames);
        EXPECT_EQ(vsthost::containerFor(0, c.format), WavContainer::Wav);
        EXPECT_EQ(vsthost::containerFor(c.lastWavFrames, c.format), WavContainer::Wav);
        EXPECT_EQ(vsthost::containerFor(c.lastWavFrames + 1, c.format), WavContainer::Rf64);
        // The low 32 bits of this count are all zero, so a calculation cut to 32 bits would take
        // it for an empty file and choose Wav.
        EXPECT_EQ(vsthost::containerFor(int64_t{1} << 40, c.format), WavContainer::Rf64);
        // The header of the longest WAV says exactly what the file will hold.
        const auto header = vsthost::wavHeader(WavContainer::Wav, c.format, 44100, c.lastWavFrames);
        uint32_t riff = 0;
        // The size field follows the 4-byte tag. Copying it straight into an integer relies on a
        // little-endian machine, since RIFF stores the low byte first.
        std::memcpy(&riff, header.data() + 4, 4);
        const uint64_t bytes = c.format == WavFormat::Float32 ? 4 : 2;
        EXPECT_EQ(uint64_t{riff}, header.size() - 8 + bytes * static_cast<uint64_t>(c.lastWavFrames));
    }
}

TEST_F(WavWriterTest, EveryContainerAndFormatReadsBackSilently) {
    struct Case {
        WavContainer container;
        WavFormat format;
        int major;
        int subtype;
    };
    const Case kCases[] = {
        {WavContainer::Wav, WavFormat::Float32, SF_FORMAT_WAV, SF_FORMAT_FLOAT},
        {WavContainer::Wav, WavFormat::Pcm16, SF_FORMAT_WAV, SF_FORMAT_PCM_16},
        {WavContainer::Rf64, WavFormat::Float32, SF_FORMAT_RF64, SF_FORMAT_FLOAT},
        {WavContainer::Rf64, WavFormat::Pcm16, SF_FORMAT_RF64, SF_FORMAT_PCM_16},
    };
    int n = 0;
    for (const Case& c : kCases) {
        const std::string path = file("f" + std::to_string(n++) + ".wav");
        SCOPED_TRACE(path);
        if (c.container == WavContainer::Wav) {
            vsthost::WavWriter writer;
            std::string error;
            ASSERT_TRUE(writer.open(path, 48000, c.format, static_cast<int64_t>(kSamples.size()), error)) << error;
            // The samples go out in two blocks of 3 and 5, so the second write has to continue
            // where the first ended.
            ASSERT_TRUE(writer.write(kSamples.data(), 3, error)) << error;
            ASSERT_TRUE(writer.write(kSamples.data() + 3, static_cast<int32_t>(kSamples.size() - 3), error)) << error;
            ASSERT_TRUE(writer.close(error)) << error;
        } else {
            // RF64 only comes past 4 GiB; its header is checked here in front of a few samples.
            std::vector<unsigned char> bytes =
                vsthost::wavHeader(c.container, c.format, 48000, static_cast<int64_t>(kSamples.size()));
            for (float s : kSamples) {
                if (c.format == WavFormat::Float32) {
                    const auto word = std::bit_cast<uint32_t>(s);
                    // The low byte goes first, as the format requires, whatever the machine's own
                    // byte order.
                    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(word >> (8 * b)));
                } else {
                    // The clamp comes before the conversion, as 1.0 scales to 32768, which an
                    // int16_t cannot hold, and must become 32767. The cast to unsigned keeps the
                    // bit pattern for the shifts: -0.25 becomes -8192, or 0xE000, stored as 00 E0.
                    const auto v = static_cast<uint16_t>(static_cast<int16_t>(
                        std::lrintf(std::fmax(-32768.0f, std::fmin(32767.0f, s * 32768.0f)))));
                    bytes.push_back(static_cast<unsigned char>(v));
                    bytes.push_back(static_cast<unsigned char>(v >> 8));
                }
            }
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        const Read r = readBack(path);
        EXPECT_EQ(r.format & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(r.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(r.rate, 48000);
        ASSERT_EQ(r.samples.size(), kSamples.size());
        for (size_t i = 0; i < kSamples.size(); ++i) {
            // Float samples are compared by their bits, because ordinary equality would accept 0.0
            // for -0.0. The 16-bit ones may be off by one step of 1/32768, and 1.0 is expected
            // back as 32767/32768.
            if (c.format == WavFormat::Float32)
                EXPECT_EQ(std::bit_cast<uint32_t>(r.samples[i]), std::bit_cast<uint32_t>(kSamples[i])) << i;
            else
                EXPECT_NEAR(r.samples[i], std::fmax(-1.0f, std::fmin(32767.0f / 32768.0f, kSamples[i])), 1.0 / 32768) << i;
        }
        EXPECT_EQ(soxWarnings(path), "");
    }
}

TEST_F(WavWriterTest, SixteenBitSamplesAreLibsndfilesRoundedAndClipped) {
    // Steps and half steps either side of zero, the edges of clipping, and values far outside.
    const std::vector<float> samples = {0.0f,         1.0f / 65536.0f, 3.0f / 65536.0f, -1.0f / 65536.0f,
                                        0.99998f,     32767.4f / 32768.0f, 32767.6f / 32768.0f, 1.0f, -0.9f / 32768.0f, 0.9f / 32768.0f,
                                        -1.0f,        -1.00001f,       7.0f,            -7.0f,
                                        -0.5f,        0.333333f,       1e-30f,          -32768.6f / 32768.0f};
    // The same samples go through both writers and the stored integers are compared. One step is
    // 1/32768, so 1/65536 lies exactly half a step from zero, where rounding rules differ.
    const std::string ours = file("ours.wav"), theirs = file("theirs.wav");
    vsthost::WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(ours, 44100, WavFormat::Pcm16, static_cast<int64_t>(samples.size()), error)) << error;
    ASSERT_TRUE(writer.write(samples.data(), static_cast<int32_t>(samples.size()), error)) << error;
    ASSERT_TRUE(writer.close(error)) << error;

    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(theirs.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // Clipping has to be switched on before writing; otherwise values outside the range, such as
    // 7.0, are not limited to the largest sample.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);

    // Reading as shorts returns the stored 16-bit values directly, so no float scaling can hide a
    // difference of one step.
    auto shorts = [](const std::string& path) {
        SF_INFO in{};
        SNDFILE* g = sf_open(path.c_str(), SFM_READ, &in);
        std::vector<short> v(static_cast<size_t>(in.frames));
        if (g != nullptr) {
            sf_readf_short(g, v.data(), in.frames);
            sf_close(g);
        }
        return v;
    };
    const std::vector<short> a = shorts(ours), b = shorts(theirs);
    // Both lengths are asserted first because the loop below indexes the two vectors by the length
    // of samples.
    ASSERT_EQ(a.size(), samples.size());
    ASSERT_EQ(b.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(a[i], b[i]) << "sample " << i << " = " << samples[i];
}

// A disk that fills mid-sample (here a file size limit one byte past 100 whole samples): the
// file is cut back to whole samples and its header tells exactly those.
TEST_F(WavWriterTest, AFailedWriteLeavesAHeaderThatTellsWhatTheFileHolds) {
    std::vector<float> ramp(100000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 1000) / 1000.0f;
    for (WavFormat format : {WavFormat::Float32, WavFormat::Pcm16}) {
        SCOPED_TRACE(format == WavFormat::Float32 ? "float" : "pcm16");
        const std::string path = file("full.wav");
        const uint64_t limit = vsthost::wavFileBytes(format, 100) + 1;
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        const rlimit tight{static_cast<rlim_t>(limit), before.rlim_max};
        auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // fail with EFBIG, as a full disk fails
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
        vsthost::WavWriter writer;
        std::string error;
        bool ok = writer.open(path, 44100, format, static_cast<int64_t>(ramp.size()), error);
        for (size_t at = 0; ok && at < ramp.size(); at += 500) ok = writer.write(ramp.data() + at, 500, error);
        const bool closed = writer.close(error);
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_FALSE(ok && closed);
        EXPECT_NE(error.find("File too large"), std::string::npos) << error;
        EXPECT_EQ(writer.framesWritten(), 100);
        EXPECT_TRUE(writer.headerMatches());
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), vsthost::wavFileBytes(format, 100));
        const Read back = readBack(path);
        ASSERT_EQ(back.samples.size(), 100u);
        if (format == WavFormat::Float32) {
            EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(), ramp.begin()));
        }
        EXPECT_EQ(soxWarnings(path), "");
    }
}

TEST_F(WavWriterTest, ShortWriteMendsTheHeaderAndBadPathsFailAtOpen) {
    const std::string path = file("short.wav");
    {
        // The inner scope ends the writer's life before other programs open the file.
        vsthost::WavWriter writer;
        std::string error;
        // The header is promised 1000 frames, or 4000 data bytes, but only 5 frames, or 20 bytes,
        // follow. Closing must still succeed and leave a header that describes those 5.
        ASSERT_TRUE(writer.open(path, 44100, WavFormat::Float32, 1000, error)) << error;
        ASSERT_TRUE(writer.write(kSamples.data(), 5, error)) << error;
        ASSERT_TRUE(writer.close(error)) << error;
        // Both queries are made after close, so the writer has to keep its count and the state of
        // its header beyond that point.
        EXPECT_EQ(writer.framesWritten(), 5);
        EXPECT_TRUE(writer.headerMatches());
    }
    EXPECT_EQ(readBack(path).samples.size(), 5u);
    EXPECT_EQ(soxWarnings(path), "");

    vsthost::WavWriter bad;
    std::string error;
    // The parent folder does not exist, so the failure must show up here, with the system's reason
    // in error, and not at the first write.
    EXPECT_FALSE(bad.open(file("no/such/folder/x.wav"), 44100, WavFormat::Float32, 10, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
