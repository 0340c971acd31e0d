// What the CLAP tests share: the module loaded once, the VST 2 plug-in as the reference render,
// and test signals.
#pragma once

#include <dlfcn.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/vst_loader.h"
#include "tests/plugin/clap/clap_test_host.h"

namespace claptest {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SEQSYNTH_CLAP_TESTS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SEQSYNTH_CLAP_TESTS_SANITIZED 1
#endif

#ifdef SEQSYNTH_CLAP_TESTS_SANITIZED
// The leak checker runs after the last dlclose; keeping the modules mapped leaves it true leaks.
inline void* const kPinnedClap = dlopen(SEQSYNTH_CLAP, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
inline void* const kPinnedVst = dlopen(SEQSYNTH_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif

constexpr int32_t kResetIndex = 650;

// Written here again rather than taken from the plug-in, so that a change of the ids shows.
inline uint32_t fnv1a(const std::string& text) {
    uint32_t h = 0x811c9dc5u;
    for (unsigned char c : text) h = (h ^ c) * 0x01000193u;
    return h;
}

inline const Module& module() {
    static Module* m = [] {
        auto* loaded = new Module;
        EXPECT_TRUE(loaded->load(SEQSYNTH_CLAP)) << loaded->error();
        return loaded;
    }();
    return *m;
}

// Bits of two renders equal, with the first differing sample in the message.
inline ::testing::AssertionResult sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
            return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " and " << b[i];
    return ::testing::AssertionSuccess();
}

// The VST 2 plug-in, started as a host starts it; one change is (index, stored value), applied
// before the sample it names.
struct VstChange {
    uint32_t time;
    int32_t index;
    float value;
};
inline std::vector<float> vstRender(uint32_t frames, uint32_t block, std::vector<VstChange> changes = {},
                                    const float* in = nullptr, double rate = 44100.0) {
    vsthost::VstPlugin p;
    p.host().sampleRate = rate;
    EXPECT_TRUE(p.load(SEQSYNTH_SO)) << p.error();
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

inline std::vector<float> noise(size_t n, uint32_t seed, float level = 20000.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-level, level);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

}  // namespace claptest
