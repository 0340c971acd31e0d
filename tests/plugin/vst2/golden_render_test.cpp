// Golden renders: any change to one output bit of these settings fails here, in every build
// (release, sanitizers) alike. The fingerprints were recorded from a build that passed the
// engine tests' bit-for-bit comparison with the literal reference model; when a change to the
// output is intended, record them again and say why in the commit.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/vst_loader.h"

namespace {

// FNV-1a over the output samples' bits.
uint64_t fingerprint(const std::vector<float>& samples) {
    uint64_t h = 1469598103934665603ull;
    for (float x : samples) {
        uint32_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            h ^= (bits >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

struct Case {
    const char* name;
    std::vector<std::pair<int32_t, float>> params;
    uint64_t expected;
};

TEST(GoldenRender, KnownSettingsRenderTheRecordedSamples) {
    const Case cases[] = {
        {"default", {}, 0xfcb679d422c2b4a8ull},
        {"operators",
         {{20, 0.00f}, {21, 0.02f}, {22, 0.06f}, {23, 0.12f}, {24, 0.13f}, {25, 0.15f},
          {26, 0.05f}, {27, 0.16f}, {28, 0.03f}, {29, 0.17f}, {32, 0.9f}, {35, 0.06f}},
         0x5e58d54cb80eb821ull},
        {"sync",
         {{20, 0.09f}, {21, 0.09f}, {47, 1.0f}, {41, 0.2f}, {46, 0.9f}, {39, 0.02f}},
         0x8aaaaaee652a380dull},
        {"arpeggio",
         {{48, 0.15f}, {33, 0.24f}, {57, 0.2f}, {55, 0.01f}, {56, 0.5f}, {61, 0.04f}, {58, 0.0f}},
         0x91c0fe18c53328edull},
        {"shift and logic",
         {{20, 0.10f}, {21, 0.15f}, {22, 0.16f}, {23, 0.17f}, {60, 0.1f}},
         0xa3ecc71433815e96ull},
    };
    constexpr int32_t kBlock = 512;
    constexpr int32_t kBlocks = 345;  // about 4 s
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vsthost::VstPlugin plugin;
        ASSERT_TRUE(plugin.load(SEQSYNTH_SO)) << plugin.error();
        plugin.start(44100.0, kBlock);
        for (const auto& [index, value] : c.params) plugin.setParameter(index, value);
        std::vector<float> all, block(kBlock);
        float* outs[] = {block.data()};
        for (int32_t b = 0; b < kBlocks; ++b) {
            plugin.processReplacing(nullptr, outs, kBlock);
            all.insert(all.end(), block.begin(), block.end());
        }
        const uint64_t sum = fingerprint(all);
        EXPECT_EQ(sum, c.expected) << std::hex << "0x" << sum << "ull";
    }
}

}  // namespace
