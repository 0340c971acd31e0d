// Loading wave files through the plug-in's vendor request, and what the host then hears.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/vst_loader.h"
#include "tests/support/wave_bytes.h"

namespace {

using Bytes = std::string;

// A RIFF/WAVE file whose channel c holds the constant level[c] in every frame.
Bytes constantWave(int32_t frames, std::vector<int16_t> levels) {
    std::vector<std::vector<int16_t>> channels;
    // Each channel is a vector of its own with the level repeated; zero frames give channels that
    // exist but are empty.
    for (int16_t level : levels) channels.emplace_back(static_cast<size_t>(frames), level);
    return testsupport::waveBytes(channels);
}

// Loads the plug-in anew for each test and sets it so that the output is the table's value itself,
// which lets the tests compare samples with file contents directly. Files made through write() are
// remembered and removed at the end, even when a test fails.
class WaveLoad : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin_.load(SEQSYNTH_SO)) << plugin_.error();
        // Hear oscillator B's table alone at full volume: operator "B" on every step, no pulse.
        for (int32_t step = 0; step < 10; ++step) plugin_.setParameter(20 + step, 0.09f);
        plugin_.setParameter(41, 0.0f);  // square share B
        plugin_.setParameter(44, 1.0f);  // volume B
        plugin_.setParameter(42, 1.0f);  // volume
    }
    void TearDown() override {
        for (const auto& path : files_) std::remove(path.c_str());
    }

    std::string write(const std::string& name, const Bytes& bytes) {
        // The process ID keeps test processes that run side by side from overwriting each other's
        // files. Within one process, a repeated name replaces the earlier file.
        const std::string path = testing::TempDir() + "seqsynth_load_" + std::to_string(getpid()) + name;
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the path is handed to the plug-in.
        std::ofstream(path, std::ios::binary) << bytes;
        files_.push_back(path);
        return path;
    }

    std::vector<float> render(int32_t frames) {
        std::vector<float> out(frames, 0.0f);
        float* outs[] = {out.data()};
        plugin_.processReplacing(nullptr, outs, frames);
        return out;
    }

    vsthost::VstPlugin plugin_;
    std::vector<std::string> files_;
};

TEST_F(WaveLoad, AnsweredFilesAreHeardAsTheirFirstChannel) {
    struct Case {
        const char* name;
        std::vector<int16_t> levels;
    };
    // The first levels come out as 0.25, -0.5 and 0.125. The other channels hold different values,
    // so a mix or a wrong channel would show.
    const Case cases[] = {{"mono", {8192}}, {"stereo", {-16384, 12000}}, {"three", {4096, 1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, constantWave(1000, c.levels));
        EXPECT_EQ(plugin_.loadWave(path), 1);
        const auto out = render(4000);
        for (size_t i = 0; i < out.size(); ++i) {
            // Exact comparison works because a 16-bit integer divided by a power of two has an
            // exact float value.
            ASSERT_EQ(out[i], static_cast<float>(c.levels[0]) / 32768.0f) << "sample " << i;
        }
    }
}

// The same 16-bit values in a wider or float format are the same table: the host hears the same
// bits as from the 16-bit file.
TEST_F(WaveLoad, OtherSampleFormatsCarryingTheSameValuesSoundTheSame) {
    using testsupport::WaveFormat;
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    for (int32_t n = 0; n < 1500; ++n) {
        // Starts at -32768 and goes on to -24849 and -16930, wrapping at 16 bits. As 7919 is odd,
        // the 1500 values are all different, and a single shifted or rounded sample changes the
        // output.
        left.push_back(static_cast<int16_t>(static_cast<uint16_t>(n * 7919 + 32768)));
        right.push_back(static_cast<int16_t>(n));
    }
    const std::vector<std::vector<int16_t>> channels{left, right};
    ASSERT_EQ(plugin_.loadWave(write("ref16", testsupport::waveBytes(channels))), 1);
    const auto reference = render(6000);
    size_t distinct = 0;
    // Counts changes between neighbouring samples, not different values over the whole render.
    for (size_t i = 1; i < reference.size(); ++i) distinct += reference[i] != reference[i - 1];
    ASSERT_GT(distinct, 500u) << "the reference must follow the table, not a constant";

    struct Case {
        const char* name;
        WaveFormat format;
        bool extensible;
    };
    const Case cases[] = {
        {"24-bit", WaveFormat::kPcm24, false},      {"float32", WaveFormat::kFloat32, false},
        {"float64", WaveFormat::kFloat64, false},   {"32-bit", WaveFormat::kPcm32, false},
        {"extensible 24-bit", WaveFormat::kPcm24, true}, {"extensible float32", WaveFormat::kFloat32, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(plugin_.loadWave(write(c.name, testsupport::waveBytesAs(c.format, channels, c.extensible))), 1);
        const auto out = render(6000);
        for (size_t i = 0; i < out.size(); ++i) {
            // Sample by sample equality also needs every load to start the engine from the same
            // position. Comparing bits tells -0.0 from 0.0, which == would not.
            ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(reference[i])) << "sample " << i;
        }
    }
}

TEST_F(WaveLoad, UnusableFilesFallBackToTheSine) {
    const std::string noFile = testing::TempDir() + "seqsynth_no_such_file.wav";
    const std::string badHeader = write("bad", Bytes("RIFX\0\0\0\0WAVE", 12));
    // An empty data chunk, and a header whose data chunk promises frames the file does not hold.
    const std::string noFrames = write("empty", constantWave(0, {1}));
    const std::string headerAlone = write("header", constantWave(100, {1000}).substr(0, 44));
    for (const std::string& path : {noFile, badHeader, noFrames, headerAlone}) {
        SCOPED_TRACE(path);
        write("good", constantWave(100, {1000}));
        EXPECT_EQ(plugin_.loadWave(files_.back()), 1);
        EXPECT_EQ(plugin_.loadWave(path), 0);
        const auto out = render(2000);
        float peak = 0.0f;
        for (float x : out) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.9f) << "the built-in sine at full volume";
    }
}

TEST_F(WaveLoad, FileWithoutSampleDataKeepsTheTable) {
    EXPECT_EQ(plugin_.loadWave(write("first", constantWave(500, {2048}))), 1);
    // A RIFF header of 12 bytes and one whole "junk" chunk of 12: readable, but with no data
    // chunk. The answer is 0 as for an unusable file, yet the table loaded before stays, heard as
    // 0.0625.
    const Bytes noData("RIFF\0\0\0\0WAVEjunk\4\0\0\0abcd", 24);
    EXPECT_EQ(plugin_.loadWave(write("nodata", noData)), 0);
    const auto out = render(1000);
    EXPECT_EQ(out[0], 2048.0f / 32768.0f);
    EXPECT_EQ(out[999], 2048.0f / 32768.0f);
}

TEST_F(WaveLoad, LoadingResetsTheEngineAndOtherRequestsKeepTheBaseAnswer) {
    char path[] = "/nonexistent";
    // First an unknown index with a path, then the load index without one: both must be answered
    // with 0.
    EXPECT_EQ(plugin_.dispatch(vst2::effVendorSpecific, 0x12345678, 0, path), 0);
    EXPECT_EQ(plugin_.dispatch(vst2::effVendorSpecific, vst2::kSeqSynthLoadWaveIndex, 0, nullptr), 0);
    // A program whose stored shape is built-in replaces a loaded file's table.
    EXPECT_EQ(plugin_.loadWave(write("prog", constantWave(300, {3000}))), 1);
    EXPECT_EQ(render(10)[5], 3000.0f / 32768.0f);
    plugin_.setParameter(61, 0.01f);  // "squ": +32256 for the first half
    EXPECT_EQ(render(1)[0], 32256.0f / 32768.0f);
}

}  // namespace
