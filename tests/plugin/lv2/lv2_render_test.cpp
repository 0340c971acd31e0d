// The LV2 plug-in's samples against the VST 2 plug-in's, bit for bit, through the tests' lilv host
// (every block length, in place or not) and through lv2apply (no features, one frame per run);
// and at 48000 Hz, the tempo and pitch of 44100 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/synth.h"
#include "tests/host/tool_runner.h"
#include "tests/plugin/lv2/reference.h"
#include "tests/support/sound_file.h"

namespace {

namespace fs = std::filesystem;
using lv2test::Setting;

constexpr size_t kFrames = 100000;  // past the end of the first two-second cycle at 150 BPM

class Lv2Render : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = lv2test::tempDir("lv2-render");
        wave_ = lv2test::writeTestWave((dir_ / "table.wav").string());
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string wave_;
};

TEST_F(Lv2Render, EveryBlockLengthInPlaceOrNotEqualsVst2) {
    struct Run {
        uint32_t block;
        bool inPlace;
    };
    const Run kRuns[] = {{1, false}, {64, false}, {512, false}, {1000, false}, {512, true}, {1, true}};
    for (const Setting& setting : lv2test::settingsTable()) {
        SCOPED_TRACE(setting.name);
        const std::vector<float> input = setting.liveInput ? lv2test::liveSignal(kFrames) : std::vector<float>();
        const std::vector<float> reference = lv2test::vstRender(setting, wave_, input, kFrames, 512);
        ASSERT_EQ(reference.size(), kFrames);
        ASSERT_GT(lv2test::peak(reference), 0.01) << "the reference is silent";
        for (const Run& run : kRuns) {
            SCOPED_TRACE(testing::Message() << "block " << run.block << (run.inPlace ? " in place" : ""));
            const std::vector<float> out = lv2test::lv2Render(setting, wave_, input, kFrames, run.block, run.inPlace);
            ASSERT_EQ(out.size(), kFrames);
            EXPECT_EQ(lv2test::firstDifference(out, reference), -1);
        }
    }
}

TEST_F(Lv2Render, WaveFileAndOperatorsChangeTheOutput) {
    // Guards the table above against settings that do not reach the plug-in at all.
    const auto table = lv2test::settingsTable();
    const std::vector<float> base = lv2test::lv2Render(table[0], wave_, {}, 20000, 512, false);
    for (size_t i = 1; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        const std::vector<float> input = table[i].liveInput ? lv2test::liveSignal(20000) : std::vector<float>();
        EXPECT_NE(lv2test::firstDifference(lv2test::lv2Render(table[i], wave_, input, 20000, 512, false), base), -1);
    }
}

// A host's live input of NaN, infinity or the float maximum would carry the engine's output past
// the float range; the plug-in hands the host finite samples, and is exact again where the input is.
TEST_F(Lv2Render, HostileLiveInputGivesFiniteSamples) {
    const auto table = lv2test::settingsTable();
    const auto live = std::find_if(table.begin(), table.end(), [](const Setting& s) { return s.liveInput; });
    ASSERT_NE(live, table.end());
    std::vector<float> input = lv2test::liveSignal(20000);
    const float hostile[] = {NAN, INFINITY, -INFINITY, 3e38f, -3e38f};
    for (size_t i = 0; i < 4000; i += 7) input[i] = hostile[i % std::size(hostile)];
    const std::vector<float> out = lv2test::lv2Render(*live, wave_, input, input.size(), 64, false);
    ASSERT_EQ(out.size(), input.size());
    size_t notFinite = 0;
    for (float x : out) notFinite += std::isfinite(x) ? 0 : 1;
    EXPECT_EQ(notFinite, 0u);
}

TEST_F(Lv2Render, PortChangedBetweenBlocksTakesEffectAtTheNextBlockAsInVst2) {
    // A tempo change after 3000 samples: VST 2 hears it from its next processReplacing.
    lv2test::Instance lv2;
    ASSERT_TRUE(lv2.ok()) << lv2.error();
    vsthost::VstPlugin vst;
    ASSERT_TRUE(vst.load(SEQSYNTH_VST2_SO));
    vst.start(44100.0, 1000);
    std::vector<float> a(6000), b(6000);
    float* outs[] = {b.data()};
    float* later[] = {b.data() + 3000};
    std::vector<float> zeros(3000, 0.0f);
    float* ins[] = {zeros.data()};
    lv2.run(nullptr, a.data(), 3000);
    vst.processReplacing(ins, outs, 3000);
    lv2.set("bpm", 200.0f);
    lv2.set("notea0", 40.0f);
    vst.setParameter(48, 0.2f);
    vst.setParameter(0, 0.4f);
    lv2.run(nullptr, a.data() + 3000, 3000);
    vst.processReplacing(ins, later, 3000);
    EXPECT_EQ(lv2test::firstDifference(a, b), -1);
}

TEST_F(Lv2Render, NanPortIsIgnoredAndTheResetTriggerResetsAsVst2Does) {
    const Setting plain{"plain", {}};
    const std::vector<float> reference = lv2test::vstRender(plain, "", {}, 8000, 500);
    lv2test::Instance plugin;
    ASSERT_TRUE(plugin.ok());
    std::vector<float> out(16000);
    plugin.set("bpm", std::nanf(""));
    plugin.set("volume", std::nanf(""));
    for (size_t at = 0; at < 8000; at += 500) plugin.run(nullptr, out.data() + at, 500);
    EXPECT_EQ(lv2test::firstDifference(std::vector<float>(out.begin(), out.begin() + 8000), reference), -1)
        << "a NaN port changed the output";

    // The trigger is the reset command: VST 2 hears it through parameter 650.
    plugin.set("bpm", 120.0f);
    plugin.set("volume", 0.2f);
    plugin.set("reset", 1.0f);
    for (size_t at = 8000; at < 16000; at += 500) plugin.run(nullptr, out.data() + at, 500);
    vsthost::VstPlugin vst;
    ASSERT_TRUE(vst.load(SEQSYNTH_VST2_SO));
    vst.start(44100.0, 500);
    std::vector<float> expected(16000), zeros(500, 0.0f), unreset(16000);
    float* ins[] = {zeros.data()};
    for (size_t at = 0; at < 16000; at += 500) {
        if (at == 8000) vst.setParameter(650, 1.0f);
        float* outs[] = {expected.data() + at};
        vst.processReplacing(ins, outs, 500);
    }
    EXPECT_EQ(lv2test::firstDifference(out, expected), -1);
    const std::vector<float> straight = lv2test::vstRender(plain, "", {}, 16000, 500);
    EXPECT_NE(lv2test::firstDifference(out, straight), -1) << "the reset changed nothing";
}

// An LV2_PATH that holds our bundle alone.
std::string lv2Path(const fs::path& dir) {
    const fs::path path = dir / "lv2";
    fs::create_directories(path);
    fs::create_symlink(SEQSYNTH_LV2_BUNDLE, path / "seqsynth.lv2");
    return path.string();
}

TEST_F(Lv2Render, Lv2applyWithoutFeaturesEqualsVst2) {
#ifdef SEQSYNTH_SANITIZED
    GTEST_SKIP() << "a sanitized module cannot load into lv2apply";
#endif
    const std::string path = lv2Path(dir_);
    constexpr size_t kApplyFrames = 30000;
    for (const Setting& setting : lv2test::settingsTable()) {
        if (setting.waveFile) continue;  // without urid:map there is no way to name a file
        SCOPED_TRACE(setting.name);
        const std::vector<float> input =
            setting.liveInput ? lv2test::liveSignal(kApplyFrames) : std::vector<float>(kApplyFrames, 0.0f);
        const std::string in = (dir_ / "in.wav").string(), out = (dir_ / "out.wav").string();
        ASSERT_TRUE(testsupport::writeMono(in, input, 44100));
        std::vector<std::string> args = {"lv2apply", "-i", in, "-o", out};
        for (const auto& v : setting.values) {
            args.insert(args.end(), {"-c", v.symbol, std::to_string(v.editor)});
        }
        args.push_back("urn:seqsynth:synth");
        const testtool::Result r = testtool::run(args, {{"LV2_PATH", path}});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<float> rendered = testsupport::firstChannel(out);
        const std::vector<float> reference =
            lv2test::vstRender(setting, "", setting.liveInput ? input : std::vector<float>(), kApplyFrames, 512);
        ASSERT_EQ(rendered.size(), kApplyFrames);
        EXPECT_EQ(lv2test::firstDifference(rendered, reference), -1);
    }
}

// Frequency from zero crossings (negative to positive) in [from, to) seconds.
double frequency(const std::vector<float>& s, double rate, double from, double to) {
    const size_t a = static_cast<size_t>(from * rate), b = static_cast<size_t>(to * rate);
    size_t first = 0, last = 0, count = 0;
    for (size_t i = a + 1; i < b && i < s.size(); ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    return count < 2 ? 0.0 : (count - 1) * rate / static_cast<double>(last - first);
}

// The UI lights the step each sequencer plays; it takes audio to have stopped after half a second
// without news.
TEST_F(Lv2Render, ThePlayPositionGoesToTheUiWhenAStepMovesAndAtLeastFourTimesASecond) {
    constexpr uint32_t kBlock = 256;
    constexpr size_t kBlocks = 3 * 44100 / kBlock;
    constexpr uint64_t kLongestSilence = 44100 / 4;
    const Setting kSettings[] = {
        {"default", {}},
        // Steps longer than the UI waits: it must hear that audio runs between them.
        {"slow", {{"bpm", 40.0f, 48, 0.04f}, {"seqaclks", 24.0f, 33, 0.24f}, {"seqbclks", 24.0f, 34, 0.24f},
                  {"seqcclks", 24.0f, 35, 0.24f}}},
    };
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(setting.name);
        lv2test::Instance plugin;
        ASSERT_TRUE(plugin.ok()) << plugin.error();
        seqsynth::Synth reference(44100.0);  // the core alone, in the same blocks
        for (const lv2test::Value& v : setting.values) {
            plugin.set(v.symbol, v.editor);
            reference.setParameter(v.index, v.stored);
        }
        std::vector<float> out(kBlock), ref(kBlock);
        std::vector<int32_t> before;
        uint64_t lastSent = 0;
        size_t sent = 0, moves = 0;
        for (size_t b = 0; b < kBlocks; ++b) {
            SCOPED_TRACE(b);
            plugin.run(nullptr, out.data(), kBlock);
            reference.process(nullptr, ref.data(), kBlock);
            const seqsynth::PlayPosition now = reference.playPosition();
            const std::vector<int32_t> steps(std::begin(now.step), std::end(now.step));
            const std::vector<lv2test::Notice> positions = plugin.takePositions();
            ASSERT_LE(positions.size(), 1u);
            if (steps != before) {
                ++moves;
                ASSERT_EQ(positions.size(), 1u) << "a step moved and the UI was not told";
            }
            before = steps;
            if (positions.empty()) {
                ASSERT_LE(now.samples - lastSent, kLongestSilence) << "the UI heard nothing for too long";
                continue;
            }
            EXPECT_EQ(positions[0].steps, steps);
            EXPECT_EQ(positions[0].samples, static_cast<int64_t>(now.samples));
            lastSent = now.samples;
            ++sent;
        }
        EXPECT_LT(sent, kBlocks / 4) << "sent with most blocks, not only when a step moved";
        EXPECT_GE(moves, 2u) << "no step moved after the first block: nothing to show";
        // A block of no samples sends nothing.
        plugin.run(nullptr, out.data(), 0);
        EXPECT_TRUE(plugin.takePositions().empty());
    }
}

TEST_F(Lv2Render, At48000HzTempoAndPitchAreThoseOf44100) {
    // Oscillator A alone (operator "A", pulse only, no glide, no arpeggio), three steps of one
    // beat each at 120 BPM: notes 10, 30, 20, then 10 again in the fourth beat; every cycle of
    // one measure (2 s) starts over with note 10.
    const Setting steps{"steps",
                        {{"seqalen", 2.0f, 30, 0.2f}, {"seqaclks", 23.0f, 33, 0.23f}, {"notea0", 10.0f, 0, 0.1f},
                         {"notea1", 30.0f, 1, 0.3f}, {"notea2", 20.0f, 2, 0.2f}, {"seqapm", 0.0f, 38, 0.0f},
                         {"seqasqsa", 1.0f, 40, 1.0f}, {"arponoff", 1.0f, 58, 1.0f}}};
    std::vector<std::vector<float>> renders;
    const double kRates[] = {44100.0, 48000.0};
    for (double rate : kRates) {
        lv2test::HostOptions options;
        options.rate = rate;
        renders.push_back(
            lv2test::lv2Render(steps, wave_, {}, static_cast<size_t>(rate * 4.5), 512, false, options));
    }
    const double base = 10.0 * 50.0 * 44100.0 / 65536.0;  // note × frequency multiplier, in Hz
    struct Beat {
        double start;
        double note;
    };
    // The first beat keeps the default note 5 that the reset at construction took for step 0.
    const Beat kBeats[] = {{0.0, 5}, {0.5, 30}, {1.0, 20}, {1.5, 10}, {2.0, 10}, {2.5, 30}, {3.0, 20}, {3.5, 10}};
    for (size_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(kRates[r]);
        for (const Beat& beat : kBeats) {
            SCOPED_TRACE(beat.start);
            const double f = frequency(renders[r], kRates[r], beat.start + 0.05, beat.start + 0.45);
            EXPECT_NEAR(f, base * beat.note / 10.0, base * beat.note / 10.0 * 0.005);
        }
    }
    // A held note over a long stretch, the two rates against each other.
    const Setting held{"held", {{"seqalen", 0.0f, 30, 0.0f}, {"seqapm", 0.0f, 38, 0.0f}, {"seqasqsa", 1.0f, 40, 1.0f},
                                {"arponoff", 1.0f, 58, 1.0f}}};
    std::vector<double> f;
    for (double rate : kRates) {
        lv2test::HostOptions options;
        options.rate = rate;
        f.push_back(frequency(lv2test::lv2Render(held, wave_, {}, static_cast<size_t>(rate * 3), 512, false, options),
                              rate, 0.1, 2.9));
    }
    EXPECT_GT(f[0], 100.0);
    EXPECT_NEAR(f[1], f[0], f[0] * 0.001);
}

}  // namespace
