// Running out of memory inside seqsynth.clap: the host gets a failed answer, never an exception
// unwinding through its frames (which would end the host). Its own program: operator new of the
// whole process is replaced.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "clap_test_host.h"

namespace {

// Allocations still granted before every further one fails; negative: no failing.
std::atomic<int> gGranted{-1};

}  // namespace

// The replacement pairs malloc with free itself; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Exported from this program, so the module's own allocations come here too.
__attribute__((visibility("default"))) void* operator new(std::size_t size) {
    if (gGranted.load() >= 0 && gGranted.fetch_sub(1) <= 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((visibility("default"))) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((visibility("default"))) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace claptest {
namespace {

class FailingAllocations {
public:
    explicit FailingAllocations(int granted) { gGranted.store(granted); }
    ~FailingAllocations() { gGranted.store(-1); }
};

TEST(ClapOutOfMemory, CreatingAPluginAnswersNull) {
    Module module;
    ASSERT_TRUE(module.load(SEQSYNTH_CLAP)) << module.error();
    TestHost host;
    // The plug-in object itself, then each allocation inside its construction in turn, until
    // there is enough memory for the whole of it.
    int enough = -1;
    for (int granted = 0; granted < 64 && enough < 0; ++granted) {
        const clap_plugin_t* plugin = nullptr;
        {
            FailingAllocations failing(granted);
            plugin = module.factory()->create_plugin(module.factory(), host.clap(), "org.seqsynth.synth");
        }
        if (plugin) {
            plugin->destroy(plugin);
            enough = granted;
        }
    }
    // At least one allocation after the plug-in object's own failed and was answered with null.
    EXPECT_GE(enough, 2);
    // Memory back: the same call gives a plug-in.
    Instance instance(module, host);
    EXPECT_NE(instance.plugin(), nullptr);
}

TEST(ClapOutOfMemory, StateLoadAnswersFalseAndTheSettingsStay) {
    Module module;
    ASSERT_TRUE(module.load(SEQSYNTH_CLAP)) << module.error();
    TestHost host;
    Instance instance(module, host);
    ASSERT_NE(instance.plugin(), nullptr);
    const clap_id bpm = instance.idOf("BPM");
    instance.flush({{0, bpm, 133.0}});
    const std::optional<std::vector<uint8_t>> saved = instance.save();
    ASSERT_TRUE(saved);
    instance.flush({{0, bpm, 90.0}});

    ChunkedIn in(*saved, 17);
    bool loaded = true;
    {
        FailingAllocations failing(0);
        loaded = instance.state()->load(instance.plugin(), &in.stream);
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(instance.value(bpm), std::optional<double>(90.0));
    EXPECT_TRUE(instance.load(*saved, 17));
    EXPECT_EQ(instance.value(bpm), std::optional<double>(133.0));
}

}  // namespace
}  // namespace claptest
