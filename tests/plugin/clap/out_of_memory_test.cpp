// Running out of memory inside seqsynth.clap: the host gets a failed answer, never an exception
// unwinding through its frames (which would end the host). Its own program: operator new of the
// whole process is replaced.
#include <atomic>
#include <optional>

#include <gtest/gtest.h>

#include "clap_test_host.h"
#define SEQSYNTH_TEST_FAILING_NEW  // the process's operator new, the module's allocations included
#include "tests/support/test_helpers.h"

namespace claptest {
namespace {

// Allocations still granted before every further one fails.
std::atomic<int> gGranted{0};

bool grantedRunOut(std::size_t, testsupport::Allocation) {
    return gGranted.fetch_sub(1) <= 0;
}

// The first `granted` allocations succeed, every later one fails.
struct FailingAllocations {
    explicit FailingAllocations(int granted) {
        gGranted.store(granted);
        failing.emplace(grantedRunOut);
    }
    std::optional<testsupport::FailingAllocations> failing;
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
