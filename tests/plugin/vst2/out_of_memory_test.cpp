// When the editor cannot be created, main refuses, and so does every later call in the process.
// Its own program: the refusal is process-wide by design.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "editor/seq_synth_editor.h"
#include "host/vst_loader.h"

namespace {

std::atomic<bool> gFailEditorAllocation{false};

}  // namespace

// The replacement pairs malloc with free itself; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Exported from this program, so the plug-in's own allocations come here too.
__attribute__((visibility("default"))) void* operator new(std::size_t size) {
    if (gFailEditorAllocation.load() && size == sizeof(SeqSynthEditor)) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((visibility("default"))) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((visibility("default"))) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

TEST(OutOfMemory, NoEditorMeansNoPluginNowAndLater) {
    {
        vsthost::VstPlugin before;
        ASSERT_TRUE(before.load(SEQSYNTH_SO)) << before.error();
        EXPECT_TRUE(before.hasFlag(vst2::effFlagsHasEditor));
    }
    gFailEditorAllocation = true;
    vsthost::VstPlugin refused;
    EXPECT_FALSE(refused.load(SEQSYNTH_SO));
    gFailEditorAllocation = false;
    vsthost::VstPlugin later;
    EXPECT_FALSE(later.load(SEQSYNTH_SO)) << "the flag is never cleared";
}

}  // namespace
