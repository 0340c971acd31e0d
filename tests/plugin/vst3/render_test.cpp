// The VST 3 plug-in renders the VST 2 plug-in's samples bit for bit: the same settings, every
// point of every queue at its sample against the VST 2 render split there, the host's rate.
#include "engine/synth.h"
#include "tests/plugin/vst3/vst3_fixture.h"

namespace vst3test {
namespace {

constexpr int32_t kFrames = 44100;  // one second

TEST(Vst3Render, SettingsRenderTheVst2Samples) {
    for (const testsupport::SettingCase& c : testsupport::settingCases()) {
        SCOPED_TRACE(c.name);
        Instance synth(module());
        ASSERT_TRUE(synth.component());
        ASSERT_TRUE(synth.start());
        std::vector<VstChange> vst;
        std::vector<Point> points;
        for (const Setting& s : c.settings) {
            vst.push_back(vstChangeOf(s));
            points.push_back(pointOf(synth, s));
        }
        std::vector<float> first(512), right(512);
        ASSERT_EQ(synth.process(nullptr, {first.data(), right.data()}, 512, points), V3_OK);
        std::vector<float> rest = synth.render(kFrames - 512, 512);
        ASSERT_FALSE(rest.empty()) << "channels differ";
        first.insert(first.end(), rest.begin(), rest.end());
        EXPECT_TRUE(sameBits(first, vstRender(kFrames, 512, vst)));
    }
}

TEST(Vst3Render, PointAtAnOffsetEqualsTheVst2RenderSplitThere) {
    const Setting kChanges[] = {{48, 180.0}, {42, 0.3}, {0, 90}, {59, 0}, {61, 3}, {20, 7}};
    const std::vector<float> in = noise(kFrames / 4, 11);
    for (const Setting& s : kChanges) {
        for (int32_t t : {0, 1, 256, 511}) {
            SCOPED_TRACE(testing::Message() << "index " << s.index << " at " << t);
            Instance synth(module());
            ASSERT_TRUE(synth.start());
            std::vector<float> out(in.size()), right(in.size());
            // The point comes in the third block.
            for (int32_t done = 0; done < static_cast<int32_t>(out.size()); done += 512) {
                const int32_t n = std::min<int32_t>(512, static_cast<int32_t>(out.size()) - done);
                std::vector<Point> points;
                if (done == 1024) points.push_back(pointOf(synth, s, t));
                synth.process(in.data() + done, {out.data() + done, right.data() + done}, n, points);
            }
            EXPECT_TRUE(sameBits(out, vstRender(static_cast<uint32_t>(in.size()), 512,
                                                {vstChangeOf(s, 1024 + static_cast<uint32_t>(t))}, in.data())));
        }
    }
}

// Several points in each of several queues of one block, interleaved in time: each is heard from
// its own sample, not only a queue's first or last.
TEST(Vst3Render, EveryPointOfEveryQueueAtItsSample) {
    constexpr int32_t kBlock = 4096;
    Instance synth(module());
    ASSERT_TRUE(synth.start(44100.0, kBlock));
    std::vector<Point> points;
    std::vector<VstChange> vst;
    for (int32_t i = 0; i < 40; ++i) {
        const Setting volume{42, 0.1 + 0.02 * i}, bpm{48, 90.0 + 3 * i}, note{10 + i % 10, static_cast<double>(i * 2)};
        const auto t = static_cast<uint32_t>(i * 100);
        for (const auto& [s, at] : {std::pair{volume, t}, std::pair{bpm, t + 37}, std::pair{note, t + 37}}) {
            points.push_back(pointOf(synth, s, static_cast<int32_t>(at)));
            vst.push_back(vstChangeOf(s, at));
        }
    }
    // The VST 2 reference in time order; at one sample, in the order the queues come.
    std::stable_sort(vst.begin(), vst.end(), [](const VstChange& a, const VstChange& b) { return a.time < b.time; });
    std::vector<float> out(kBlock), right(kBlock);
    synth.process(nullptr, {out.data(), right.data()}, kBlock, points);
    EXPECT_TRUE(sameBits(out, vstRender(kBlock, kBlock, vst)));
}

// More points in one block than the plug-in lists at once, several at one sample.
TEST(Vst3Render, MorePointsThanOneListHolds) {
    constexpr int32_t kBlock = 4096;
    Instance synth(module());
    ASSERT_TRUE(synth.start(44100.0, kBlock));
    std::vector<Point> points;
    std::vector<VstChange> vst;
    for (int32_t i = 0; i < 1500; ++i) {
        const Setting s{42, 0.2 + 0.0001 * i};
        points.push_back(pointOf(synth, s, i / 2 * 5));
        vst.push_back(vstChangeOf(s, static_cast<uint32_t>(i / 2 * 5)));
    }
    std::vector<float> out(kBlock), right(kBlock);
    synth.process(nullptr, {out.data(), right.data()}, kBlock, points);
    EXPECT_TRUE(sameBits(out, vstRender(kBlock, kBlock, vst)));
}

// The VST 2 plug-in runs at the engine's own rate whatever the host says; the VST 3 plug-in
// gives the core the rate of setupProcessing.
TEST(Vst3Render, TheRateOfSetupProcessingIsHonoured) {
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        Instance synth(module());
        ASSERT_TRUE(synth.start(rate));
        const std::vector<float> out = synth.render(kFrames / 2, 256);
        EXPECT_TRUE(sameBits(out, testsupport::coreRender(rate, out.size(), 256)));
        EXPECT_FALSE(sameBits(out, vstRender(kFrames / 2, 256)));
    }
}

// Hosts' buffer habits: one buffer for input and output, no output bus (the points still apply),
// a zero-frame block that only applies points.
TEST(Vst3Render, BufferLayoutsHostsUse) {
    const std::vector<float> in = noise(kFrames / 8, 5);
    const Setting live{59, 0};  // oscillator A from the host's input
    const std::vector<float> expected = vstRender(static_cast<uint32_t>(in.size()), 512, {vstChangeOf(live)}, in.data());
    {
        SCOPED_TRACE("in place");
        Instance synth(module());
        ASSERT_TRUE(synth.start());
        std::vector<float> buffer = in, right(buffer.size());
        for (int32_t done = 0; done < static_cast<int32_t>(buffer.size()); done += 512)
            synth.process(buffer.data() + done, {buffer.data() + done, right.data() + done},
                          std::min<int32_t>(512, static_cast<int32_t>(buffer.size()) - done),
                          done == 0 ? std::vector{pointOf(synth, live)} : std::vector<Point>{});
        EXPECT_TRUE(sameBits(buffer, expected));
        EXPECT_TRUE(sameBits(right, expected));
    }
    {
        SCOPED_TRACE("no output for a while, then output; a zero-frame block");
        Instance synth(module());
        ASSERT_TRUE(synth.start());
        ASSERT_EQ(synth.process(in.data(), {}, 0, {pointOf(synth, live)}), V3_OK);
        synth.process(in.data(), {}, 1000, {pointOf(synth, {42, 0.25}, 700)});
        EXPECT_DOUBLE_EQ(synth.value(idOfIndex(42)), synth.normalizedOfPlain(idOfIndex(42), 0.25));
        std::vector<float> out(in.size() - 1000), right(out.size());
        synth.process(in.data() + 1000, {out.data(), right.data()}, static_cast<int32_t>(out.size()));
        std::vector<float> reference = vstRender(static_cast<uint32_t>(in.size()), 512,
                                                 {vstChangeOf(live, 0), vstChangeOf({42, 0.25}, 700)}, in.data());
        reference.erase(reference.begin(), reference.begin() + 1000);
        EXPECT_TRUE(sameBits(out, reference));
    }
}

// The reset parameter's rising edge resets the engine like the VST 2 command, at its sample; a
// held value is one edge.
TEST(Vst3Render, ResetsLikeTheVst2Command) {
    const uint32_t kLen = 512 * 20;
    const int32_t kReset = seqsynth::kResetCommand;
    const std::vector<float> reference = vstRender(kLen, 512, {{3000, kReset, 0.0f}, {7000, kReset, 0.0f}});
    Instance synth(module());
    ASSERT_TRUE(synth.start());
    const uint32_t reset = idOf("reset");
    std::vector<float> out(kLen), right(kLen);
    for (uint32_t done = 0; done < kLen; done += 512) {
        std::vector<Point> points;
        if (done == 2560) points = {{3000 - 2560, reset, 1.0}, {3100 - 2560, reset, 1.0}};
        if (done == 6656) points = {{0, reset, 0.0}, {7000 - 6656, reset, 1.0}};
        synth.process(nullptr, {out.data() + done, right.data() + done}, 512, points);
    }
    EXPECT_TRUE(sameBits(out, reference));
}

}  // namespace
}  // namespace vst3test
