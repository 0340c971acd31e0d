// The VST 2 plug-in as the reference render of the other formats' tests: the same settings
// written as a VST 2 host writes them, renders compared bit for bit, test signals.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/synth.h"
#include "host/vst_loader.h"
#include "tests/support/test_helpers.h"

namespace testsupport {

// One change: (index, stored value), applied before the sample it names.
struct VstChange {
    uint32_t time;
    int32_t index;
    float value;
};

// The VST 2 plug-in at `path`, started as a host starts it, rendered in blocks split at the
// changes.
inline std::vector<float> vst2Render(const std::string& path, uint32_t frames, uint32_t block,
                                     const std::vector<VstChange>& changes = {}, const float* in = nullptr,
                                     double rate = 44100.0) {
    vsthost::VstPlugin p;
    p.host().sampleRate = rate;
    EXPECT_TRUE(p.load(path)) << p.error();
    p.start(rate, static_cast<int32_t>(block));
    std::vector<float> out(frames);
    std::vector<float> silence(block, 0.0f);
    size_t next = 0;
    for (uint32_t done = 0; done < frames;) {
        while (next < changes.size() && changes[next].time <= done) {
            p.setParameter(changes[next].index, changes[next].value);
            ++next;
        }
        uint32_t end = std::min(frames, (done / block + 1) * block);
        if (next < changes.size()) end = std::min(end, changes[next].time);
        float* ins[] = {in ? const_cast<float*>(in) + done : silence.data()};
        float* outs[] = {out.data() + done};
        p.processReplacing(ins, outs, static_cast<int32_t>(end - done));
        done = end;
    }
    return out;
}

// The core itself at `rate`, default settings, in blocks: what the formats that honour the host's
// rate render there.
inline std::vector<float> coreRender(double rate, size_t frames, int32_t block) {
    seqsynth::Synth core(rate);
    std::vector<float> out(frames);
    for (size_t done = 0; done < out.size(); done += static_cast<size_t>(block))
        core.process(nullptr, out.data() + done, static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), out.size() - done)));
    return out;
}

// A setting in editor units, as a user sets it in any format.
struct Setting {
    int32_t index;
    double value;
};
// Settings that together reach every part of the engine, for renders compared across formats.
struct SettingCase {
    const char* name;
    std::vector<Setting> settings;
};
inline const std::vector<SettingCase>& settingCases() {
    static const std::vector<SettingCase> kCases = {
        {"default", {}},
        {"operators", {{20, 0}, {21, 2}, {22, 6}, {23, 12}, {24, 13}, {25, 15}, {26, 5}, {27, 16}, {32, 8}}},
        {"sync and glide", {{47, 1.0}, {41, 0.2}, {46, 0.9}, {39, 0.02}, {3, 37}}},
        {"arpeggio", {{48, 150.0}, {33, 24}, {57, 1.0}, {55, 1}, {56, 4}, {61, 4}, {58, 0}}},
        {"measures and shapes", {{60, 2}, {61, 9}, {31, 3}, {12, 80}, {44, 0.3}}},
    };
    return kCases;
}

inline std::vector<float> noise(size_t n, uint32_t seed, float level = 20000.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-level, level);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

}  // namespace testsupport
