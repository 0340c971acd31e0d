// The CLAP plug-in renders the VST 2 plug-in's samples bit for bit: the same settings, a change
// at a sample of a block against the VST 2 render split there, the host's rate, its buffers.
#include <cmath>

#include "engine/parameters.h"
#include "engine/synth.h"
#include "tests/plugin/clap/clap_fixture.h"

namespace claptest {
namespace {

constexpr uint32_t kFrames = 44100;  // one second

clap_id idOfIndex(int32_t index) {
    return fnv1a(std::string(seqsynth::describeParameter(index)->symbol));
}

// A setting in editor units, as a host sets it, and what the VST 2 plug-in is given for it.
using testsupport::Setting;
VstChange vstChangeOf(const Setting& s, uint32_t time = 0) {
    return {time, s.index, seqsynth::toStored(s.index, s.value)};
}
ParamChange clapChangeOf(const Setting& s, uint32_t time = 0) {
    return {time, idOfIndex(s.index), s.value};
}

TEST(ClapRender, SettingsRenderTheVst2Samples) {
    for (const testsupport::SettingCase& c : testsupport::settingCases()) {
        SCOPED_TRACE(c.name);
        std::vector<VstChange> vst;
        std::vector<ParamChange> clap;
        for (const Setting& s : c.settings) {
            vst.push_back(vstChangeOf(s));
            clap.push_back(clapChangeOf(s));
        }
        TestHost host;
        Instance synth(module(), host);
        ASSERT_TRUE(synth.plugin());
        ASSERT_TRUE(synth.activate());
        ASSERT_TRUE(synth.startProcessing());
        // Set in the first block, at its first sample.
        std::vector<float> first(512), right(512);
        synth.process(nullptr, {first.data(), right.data()}, 512, clap);
        std::vector<float> rest = synth.render(kFrames - 512, 512);
        ASSERT_FALSE(rest.empty()) << "channels differ";
        first.insert(first.end(), rest.begin(), rest.end());
        EXPECT_TRUE(sameBits(first, vstRender(kFrames, 512, vst)));
    }
}

TEST(ClapRender, ChangeAtASampleEqualsTheVst2RenderSplitThere) {
    const Setting kChanges[] = {{48, 180.0}, {42, 0.3}, {0, 90}, {59, 0}, {61, 3}, {20, 7}};
    const std::vector<float> in = noise(kFrames, 11);
    for (const Setting& s : kChanges) {
        for (uint32_t t : {0u, 1u, 256u, 511u}) {
            SCOPED_TRACE(testing::Message() << "index " << s.index << " at " << t);
            TestHost host;
            Instance synth(module(), host);
            ASSERT_TRUE(synth.activate());
            ASSERT_TRUE(synth.startProcessing());
            std::vector<float> out(kFrames / 4), right(kFrames / 4);
            // The change comes in the third block.
            for (uint32_t done = 0; done < out.size(); done += 512) {
                const uint32_t n = std::min<uint32_t>(512, static_cast<uint32_t>(out.size()) - done);
                std::vector<ParamChange> changes;
                if (done == 1024) changes.push_back(clapChangeOf(s, t));
                synth.process(in.data() + done, {out.data() + done, right.data() + done}, n, changes);
            }
            EXPECT_TRUE(sameBits(out, vstRender(kFrames / 4, 512, {vstChangeOf(s, 1024 + t)}, in.data())));
        }
    }
}

// More changes in one block than the plug-in lists at once, several at one sample: each is heard
// from its own sample, in order.
TEST(ClapRender, ManyChangesInOneBlockEachAtItsSample) {
    constexpr uint32_t kBlock = 4096;
    std::vector<ParamChange> clap;
    std::vector<VstChange> vst;
    for (uint32_t i = 0; i < 3000; ++i) {
        const uint32_t t = i / 3 * 4;  // three changes at each fourth sample
        const Setting s{static_cast<int32_t>(i % 3 == 0 ? 42 : i % 3 == 1 ? 48 : 10 + i % 10),
                        i % 3 == 0 ? 0.2 + 0.0001 * i : i % 3 == 1 ? 100.0 + i % 50 : static_cast<double>(i % 99)};
        clap.push_back(clapChangeOf(s, t));
        vst.push_back(vstChangeOf(s, t));
    }
    TestHost host;
    Instance synth(module(), host);
    ASSERT_TRUE(synth.activate(44100.0, 1, kBlock));
    ASSERT_TRUE(synth.startProcessing());
    std::vector<float> out(kBlock), right(kBlock);
    synth.process(nullptr, {out.data(), right.data()}, kBlock, clap);
    EXPECT_TRUE(sameBits(out, vstRender(kBlock, kBlock, vst)));
}

// The VST 2 plug-in runs at the engine's own rate whatever the host says; the CLAP plug-in gives
// the core the host's rate, and sounds as the core does at that rate.
TEST(ClapRender, TheHostsRateIsHonoured) {
    for (double rate : {48000.0, 22050.0, 96000.0}) {
        SCOPED_TRACE(rate);
        TestHost host;
        Instance synth(module(), host);
        ASSERT_TRUE(synth.activate(rate));
        ASSERT_TRUE(synth.startProcessing());
        const std::vector<float> out = synth.render(kFrames / 2, 256);
        EXPECT_TRUE(sameBits(out, testsupport::coreRender(rate, out.size(), 256)));
        EXPECT_FALSE(sameBits(out, vstRender(kFrames / 2, 256)));
    }
}

// Hosts' buffer habits: one buffer for input and output, a single output channel, no output at
// all (the changes still apply), the live input on a port of two channels.
TEST(ClapRender, BufferLayoutsHostsUse) {
    const std::vector<float> in = noise(kFrames / 8, 5);
    const Setting live{59, 0};  // oscillator A from the host's input
    const std::vector<float> expected = vstRender(kFrames / 8, 512, {vstChangeOf(live)}, in.data());
    auto fresh = [&](TestHost& host) {
        auto synth = std::make_unique<Instance>(module(), host);
        EXPECT_TRUE(synth->activate());
        EXPECT_TRUE(synth->startProcessing());
        return synth;
    };
    {
        SCOPED_TRACE("in place");
        TestHost host;
        auto synth = fresh(host);
        std::vector<float> buffer = in, right(buffer.size());
        for (uint32_t done = 0; done < buffer.size(); done += 512)
            synth->process(buffer.data() + done, {buffer.data() + done, right.data() + done},
                           std::min<uint32_t>(512, static_cast<uint32_t>(buffer.size()) - done),
                           done == 0 ? std::vector{clapChangeOf(live)} : std::vector<ParamChange>{});
        EXPECT_TRUE(sameBits(buffer, expected));
        EXPECT_TRUE(sameBits(right, expected));
    }
    {
        SCOPED_TRACE("one output channel");
        TestHost host;
        auto synth = fresh(host);
        std::vector<float> out(in.size());
        for (uint32_t done = 0; done < out.size(); done += 512)
            synth->process(in.data() + done, {out.data() + done}, std::min<uint32_t>(512, static_cast<uint32_t>(out.size()) - done),
                           done == 0 ? std::vector{clapChangeOf(live)} : std::vector<ParamChange>{});
        EXPECT_TRUE(sameBits(out, expected));
    }
    {
        SCOPED_TRACE("no output for a while, then output");
        TestHost host;
        auto synth = fresh(host);
        std::vector<float> out(in.size()), right(in.size());
        // 1000 frames: several of the plug-in's own scratch blocks, the change inside the block.
        synth->process(in.data(), {}, 1000, {clapChangeOf({42, 0.25}, 700), clapChangeOf(live, 0)});
        EXPECT_EQ(synth->value(idOfIndex(42)), 0.25);
        synth->process(in.data() + 1000, {out.data(), right.data()}, static_cast<uint32_t>(out.size()) - 1000);
        std::vector<float> reference =
            vstRender(static_cast<uint32_t>(in.size()), 512,
                      {vstChangeOf(live, 0), vstChangeOf({42, 0.25}, 700)}, in.data());
        reference.erase(reference.begin(), reference.begin() + 1000);
        out.resize(out.size() - 1000);
        EXPECT_TRUE(sameBits(out, reference));
    }
}

TEST(ClapRender, TwoInstancesKeepTheirOwnSettings) {
    TestHost host;
    Instance a(module(), host), b(module(), host);
    ASSERT_TRUE(a.activate() && b.activate());
    ASSERT_TRUE(a.startProcessing() && b.startProcessing());
    std::vector<float> outA, outB, l(512), r(512);
    for (int i = 0; i < 40; ++i) {
        a.process(nullptr, {l.data(), r.data()}, 512, i == 0 ? std::vector{clapChangeOf({48, 200.0})}
                                                              : std::vector<ParamChange>{});
        outA.insert(outA.end(), l.begin(), l.end());
        b.process(nullptr, {l.data(), r.data()}, 512);
        outB.insert(outB.end(), l.begin(), l.end());
    }
    EXPECT_TRUE(sameBits(outA, vstRender(512 * 40, 512, {vstChangeOf({48, 200.0})})));
    EXPECT_TRUE(sameBits(outB, vstRender(512 * 40, 512)));
}

// The host's reset (clap_plugin.reset) and the reset parameter's rising edge both reset the
// engine like the VST 2 command, at the sample the edge comes.
TEST(ClapRender, ResetsLikeTheVst2Command) {
    const uint32_t kLen = 512 * 20;
    const std::vector<float> reference = vstRender(kLen, 512, {{3000, kResetIndex, 0.0f}, {7000, kResetIndex, 0.0f}});
    TestHost host;
    Instance synth(module(), host);
    ASSERT_TRUE(synth.activate());
    ASSERT_TRUE(synth.startProcessing());
    const clap_id reset = fnv1a("reset");
    std::vector<float> out(kLen), right(kLen);
    for (uint32_t done = 0; done < kLen; done += 512) {
        std::vector<ParamChange> changes;
        if (done == 2560) changes = {{3000 - 2560, reset, 1.0}, {3100 - 2560, reset, 1.0}};  // held: one edge
        if (done == 6656) changes = {{0, reset, 0.0}, {7000 - 6656, reset, 1.0}};
        synth.process(nullptr, {out.data() + done, right.data() + done}, 512, changes);
    }
    EXPECT_TRUE(sameBits(out, reference));

    // clap_plugin.reset between blocks: the VST 2 command before the block.
    std::vector<float> after(kLen), r2(kLen);
    synth.render(512 * 3, 512);
    {
        AudioThreadScope audio;
        synth.plugin()->reset(synth.plugin());
    }
    for (uint32_t done = 0; done < kLen; done += 512)
        synth.process(nullptr, {after.data() + done, r2.data() + done}, 512);
    std::vector<float> vst = vstRender(kLen + 512 * 23, 512, {{3000, kResetIndex, 0.0f}, {7000, kResetIndex, 0.0f},
                                                             {kLen + 512 * 3, kResetIndex, 0.0f}});
    vst.erase(vst.begin(), vst.begin() + kLen + 512 * 3);
    EXPECT_TRUE(sameBits(after, vst));
}

}  // namespace
}  // namespace claptest
