// What the VST 3 tests share: the module loaded once, settings as a VST 3 host sends them and as
// the VST 2 reference is given them.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/parameters.h"
#include "tests/plugin/vst3/vst3_test_host.h"
#include "tests/support/vst2_reference.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SEQSYNTH_VST3_TESTS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SEQSYNTH_VST3_TESTS_SANITIZED 1
#endif
#ifdef SEQSYNTH_VST3_TESTS_SANITIZED
#include <dlfcn.h>
#endif

namespace vst3test {

using testsupport::noise;
using testsupport::sameBits;
using testsupport::VstChange;

#ifdef SEQSYNTH_VST3_TESTS_SANITIZED
// The leak checker runs after the last dlclose; keeping the modules mapped leaves it true leaks.
inline void* const kPinnedVst3 = dlopen(SEQSYNTH_VST3, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
inline void* const kPinnedVst = dlopen(SEQSYNTH_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif

inline const Module& module() {
    static Module* m = [] {
        auto* loaded = new Module;
        EXPECT_TRUE(loaded->load(SEQSYNTH_VST3)) << loaded->error();
        return loaded;
    }();
    return *m;
}

inline uint32_t idOfIndex(int32_t index) {
    return idOf(std::string(index == seqsynth::kResetCommand ? "reset" : seqsynth::describeParameter(index)->symbol));
}

using testsupport::Setting;
inline VstChange vstChangeOf(const Setting& s, uint32_t time = 0) {
    return {time, s.index, seqsynth::toStored(s.index, s.value)};
}
// The host's point for it: the normalised value the plug-in gives for the plain one.
inline Point pointOf(const Instance& synth, const Setting& s, int32_t offset = 0) {
    const uint32_t id = idOfIndex(s.index);
    return {offset, id, synth.normalizedOfPlain(id, s.value)};
}

inline std::vector<float> vstRender(uint32_t frames, uint32_t block, const std::vector<VstChange>& changes = {},
                                    const float* in = nullptr, double rate = 44100.0) {
    return testsupport::vst2Render(SEQSYNTH_SO, frames, block, changes, in, rate);
}

}  // namespace vst3test
