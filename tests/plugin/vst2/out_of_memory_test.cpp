// When the editor cannot be created, main refuses, and so does every later call in the process.
// Its own program: the refusal is process-wide by design.
#include <optional>

#include <gtest/gtest.h>

#include "editor/seq_synth_editor.h"
#include "host/vst_loader.h"
#define SEQSYNTH_TEST_FAILING_NEW  // the process's operator new, the plug-in's allocations included
#include "tests/support/test_helpers.h"

namespace {

TEST(OutOfMemory, NoEditorMeansNoPluginNowAndLater) {
    {
        vsthost::VstPlugin before;
        ASSERT_TRUE(before.load(SEQSYNTH_SO)) << before.error();
        EXPECT_TRUE(before.hasFlag(vst2::effFlagsHasEditor));
    }
    std::optional<testsupport::FailingAllocations> failing(std::in_place, [](std::size_t size, testsupport::Allocation) {
        return size == sizeof(SeqSynthEditor);
    });
    vsthost::VstPlugin refused;
    EXPECT_FALSE(refused.load(SEQSYNTH_SO));
    failing.reset();
    vsthost::VstPlugin later;
    EXPECT_FALSE(later.load(SEQSYNTH_SO)) << "the flag is never cleared";
}

}  // namespace
