// seqsynth.vst3 and seqsynth.clap for Windows, loaded under Wine by the projects' own VST 3 and
// CLAP test hosts: each renders seqsynth.dll's samples bit for bit, for a table of settings,
// with a change inside a block at its sample, and from a state that went through a stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/parameters.h"
#include "tests/plugin/clap/clap_test_host.h"
#include "tests/plugin/vst3/vst3_test_host.h"
#include "tests/support/vst2_reference.h"

namespace {

using testsupport::sameBits;
using testsupport::VstChange;

constexpr int32_t kFrames = 22050;
constexpr int32_t kBlock = 512;

struct Setting {
    int32_t index;
    double value;  // editor units
    int32_t offset = 0;  // in the second block
};
struct Case {
    const char* name;
    std::vector<Setting> settings;
};
const Case kCases[] = {
    {"default", {}},
    {"operators and tempo", {{20, 2}, {21, 12}, {22, 16}, {48, 150.0}, {32, 5}}},
    {"arpeggio, shape, changes inside a block", {{57, 1.0}, {55, 1}, {61, 4, 1}, {48, 90.0, 256}, {42, 0.3, 511}}},
};

std::vector<float> vstRender(const Case& c) {
    std::vector<VstChange> changes;
    for (const Setting& s : c.settings)
        changes.push_back({static_cast<uint32_t>(kBlock + s.offset), s.index, seqsynth::toStored(s.index, s.value)});
    return testsupport::vst2Render(SEQSYNTH_DLL, kFrames, kBlock, changes);
}

std::string symbolOf(int32_t index) {
    return std::string(seqsynth::describeParameter(index)->symbol);
}

TEST(WindowsPluginDlls, Vst3RendersTheVst2Samples) {
    vst3test::Module module;
    ASSERT_TRUE(module.load(SEQSYNTH_VST3_DLL)) << module.error();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        vst3test::Instance synth(module);
        ASSERT_TRUE(synth.component());
        ASSERT_TRUE(synth.start());
        std::vector<vst3test::Point> points;
        for (const Setting& s : c.settings) {
            const uint32_t id = vst3test::idOf(symbolOf(s.index));
            points.push_back({s.offset, id, synth.normalizedOfPlain(id, s.value)});
        }
        std::vector<float> out(kFrames), right(kFrames);
        for (int32_t done = 0; done < kFrames; done += kBlock)
            synth.process(nullptr, {out.data() + done, right.data() + done}, std::min(kBlock, kFrames - done),
                          done == kBlock ? points : std::vector<vst3test::Point>{});
        EXPECT_TRUE(sameBits(out, vstRender(c)));
        EXPECT_TRUE(sameBits(right, out));
        // The state, through a 17-byte stream, into a new instance plays on the same.
        const auto bytes = synth.save(17);
        ASSERT_TRUE(bytes);
        vst3test::Instance copy(module);
        ASSERT_TRUE(copy.load(*bytes, 17));
        EXPECT_EQ(*copy.save(), *bytes);
    }
}

TEST(WindowsPluginDlls, ClapRendersTheVst2Samples) {
    claptest::Module module;
    ASSERT_TRUE(module.load(SEQSYNTH_CLAP_DLL)) << module.error();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        claptest::TestHost host;
        claptest::Instance synth(module, host);
        ASSERT_TRUE(synth.plugin());
        ASSERT_TRUE(synth.activate());
        ASSERT_TRUE(synth.startProcessing());
        std::vector<claptest::ParamChange> changes;
        for (const Setting& s : c.settings) {
            const clap_id id = synth.idOf(std::string(seqsynth::describeParameter(s.index)->title));
            ASSERT_NE(id, CLAP_INVALID_ID);
            changes.push_back({static_cast<uint32_t>(s.offset), id, s.value});
        }
        std::vector<float> out(kFrames), right(kFrames);
        for (int32_t done = 0; done < kFrames; done += kBlock)
            synth.process(nullptr, {out.data() + done, right.data() + done},
                          static_cast<uint32_t>(std::min(kBlock, kFrames - done)),
                          done == kBlock ? changes : std::vector<claptest::ParamChange>{});
        EXPECT_TRUE(sameBits(out, vstRender(c)));
        const auto bytes = synth.save(17);
        ASSERT_TRUE(bytes);
        claptest::TestHost other;
        claptest::Instance copy(module, other);
        ASSERT_TRUE(copy.load(*bytes, 17));
        EXPECT_EQ(*copy.save(), *bytes);
    }
}

}  // namespace
