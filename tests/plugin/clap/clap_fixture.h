// What the CLAP tests share: the module loaded once, the VST 2 plug-in as the reference render,
// and test signals (tests/support/vst2_reference.h).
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

#include "tests/plugin/clap/clap_test_host.h"
#include "tests/support/vst2_reference.h"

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

using testsupport::noise;
using testsupport::sameBits;
using testsupport::VstChange;

inline std::vector<float> vstRender(uint32_t frames, uint32_t block, std::vector<VstChange> changes = {},
                                    const float* in = nullptr, double rate = 44100.0) {
    return testsupport::vst2Render(SEQSYNTH_SO, frames, block, changes, in, rate);
}

}  // namespace claptest
