// The editor as hosts drive it, careful and careless: the rectangle before and after opening,
// repeated open and close into the host's window, calls out of order, bad parent windows, no X
// server, and a plug-in closed with its editor still open. Skipped while the plug-in announces
// no editor or no X server can be started here.
#include <climits>
#include <string>
#include <vector>

#include "tests/validation/validation_support.h"

namespace {

using namespace validation;
using vsthost::VstPlugin;

constexpr int kEditorWidth = 525;
constexpr int kEditorHeight = 244;

void expectEditorRect(VstPlugin& p) {
    vst2::ERect rect{};
    ASSERT_TRUE(editorRect(p, rect));
    EXPECT_EQ(rect.right - rect.left, kEditorWidth);
    EXPECT_EQ(rect.bottom - rect.top, kEditorHeight);
}

class Editor : public testing::Test {
protected:
    void SetUp() override {
        plugin_ = loadSynth();
        if (const std::string why = editorUnavailable(*plugin_); !why.empty()) GTEST_SKIP() << why;
        display_ = std::make_unique<DisplayVariable>(sharedXDisplay());
        parent_ = std::make_unique<ParentWindow>(sharedXDisplay());
        ASSERT_TRUE(parent_->ok());
    }
    void TearDown() override {
        plugin_.reset();
        parent_.reset();
        display_.reset();
    }

    std::unique_ptr<VstPlugin> plugin_;
    std::unique_ptr<DisplayVariable> display_;
    std::unique_ptr<ParentWindow> parent_;
};

TEST_F(Editor, OpensIntoTheHostsWindowAndClosesRepeatedly) {
    VstPlugin& p = *plugin_;
    std::mt19937 rng(8001);
    SCOPED_TRACE("seed 8001");
    // Calls a careless host makes before any window exists.
    p.dispatch(vst2::effEditIdle);
    p.dispatch(vst2::effEditClose);
    const int kCycles = 50 / kScale;
    long idles = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        expectEditorRect(p);  // before open, as Carla asks
        ASSERT_EQ(p.dispatch(vst2::effEditOpen, 0, 0, parent_->handle()), 1);
        expectEditorRect(p);  // after, as Ardour asks
        const std::vector<Window> children = parent_->children();
        ASSERT_EQ(children.size(), 1u) << "one editor window inside the host's";
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(parent_->display(), children[0], &attributes));
        EXPECT_EQ(attributes.width, kEditorWidth);
        EXPECT_EQ(attributes.height, kEditorHeight);
        EXPECT_EQ(attributes.map_state, IsViewable);
        // Writes while it is open, from the host and from a program change, then idle.
        for (int i = 0; i < 20; ++i) {
            p.setParameter(static_cast<int32_t>(rng() % 63), static_cast<float>(rng() % 1001) / 1000.0f);
            p.dispatch(vst2::effEditIdle);
            ++idles;
        }
        p.setProgram(static_cast<int32_t>(rng() % kPrograms));
        p.dispatch(vst2::effEditIdle);
        p.dispatch(vst2::effEditClose);
        EXPECT_TRUE(parent_->children().empty()) << "the editor's window went with its close";
        // A second close and idle after close are harmless.
        if (cycle % 5 == 0) {
            p.dispatch(vst2::effEditClose);
            p.dispatch(vst2::effEditIdle);
        }
    }
    summary("editor open/close cycles", kCycles);
    summary("editor idle calls", idles);
}

TEST_F(Editor, ClosingThePluginWithTheEditorOpenTakesTheWindowAway) {
    const int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        auto p = loadSynth();
        ASSERT_EQ(p->dispatch(vst2::effEditOpen, 0, 0, parent_->handle()), 1);
        p->dispatch(vst2::effEditIdle);
        EXPECT_EQ(parent_->children().size(), 1u);
        p.reset();  // effClose with no effEditClose first
        EXPECT_TRUE(parent_->children().empty());
    }
    summary("plug-ins closed with the editor open", kRounds);
}

TEST_F(Editor, BadParentWindowsAreRefusedWithoutHarm) {
    VstPlugin& p = *plugin_;
    // A window that existed once, and numbers that never were windows.
    Window gone = XCreateSimpleWindow(parent_->display(), parent_->window(), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(parent_->display(), gone);
    XSync(parent_->display(), False);
    const uintptr_t parents[] = {0, gone, 0x7fffffff, UINTPTR_MAX};
    for (uintptr_t bad : parents) {
        SCOPED_TRACE(testing::Message() << "parent " << bad);
        EXPECT_EQ(p.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(bad)), 0);
        p.dispatch(vst2::effEditIdle);
        p.dispatch(vst2::effEditClose);
    }
    // The editor still opens into a real window afterwards.
    EXPECT_EQ(p.dispatch(vst2::effEditOpen, 0, 0, parent_->handle()), 1);
    EXPECT_EQ(parent_->children().size(), 1u);
    p.dispatch(vst2::effEditClose);
    summary("bad parent windows", static_cast<long>(std::size(parents)));
}

TEST_F(Editor, TwoInstancesShowTwoEditors) {
    auto second = loadSynth();
    ParentWindow otherParent(sharedXDisplay());
    ASSERT_TRUE(otherParent.ok());
    ASSERT_EQ(plugin_->dispatch(vst2::effEditOpen, 0, 0, parent_->handle()), 1);
    ASSERT_EQ(second->dispatch(vst2::effEditOpen, 0, 0, otherParent.handle()), 1);
    for (int i = 0; i < 10; ++i) {
        plugin_->setParameter(42, 0.1f * static_cast<float>(i));
        plugin_->dispatch(vst2::effEditIdle);
        second->dispatch(vst2::effEditIdle);
    }
    EXPECT_EQ(parent_->children().size(), 1u);
    EXPECT_EQ(otherParent.children().size(), 1u);
    plugin_->dispatch(vst2::effEditClose);
    EXPECT_TRUE(parent_->children().empty());
    EXPECT_EQ(otherParent.children().size(), 1u) << "closing one editor leaves the other";
    second->dispatch(vst2::effEditClose);
    EXPECT_TRUE(otherParent.children().empty());
    summary("editors open at once", 2);
}

// Hosts that open twice without closing (a re-shown plug-in window, a second parent): one editor
// window at a time, and a close takes it away.
TEST_F(Editor, OpeningAgainWithoutClosingLeavesOneWindow) {
    VstPlugin& p = *plugin_;
    ParentWindow otherParent(sharedXDisplay());
    ASSERT_TRUE(otherParent.ok());
    ASSERT_EQ(p.dispatch(vst2::effEditOpen, 0, 0, parent_->handle()), 1);
    p.dispatch(vst2::effEditIdle);
    p.dispatch(vst2::effEditOpen, 0, 0, parent_->handle());
    p.dispatch(vst2::effEditIdle);
    EXPECT_LE(parent_->children().size(), 1u) << "same parent: at most one editor window";
    p.dispatch(vst2::effEditOpen, 0, 0, otherParent.handle());
    p.dispatch(vst2::effEditIdle);
    EXPECT_EQ(parent_->children().size() + otherParent.children().size(), 1u) << "one editor window in all";
    p.dispatch(vst2::effEditClose);
    EXPECT_TRUE(parent_->children().empty());
    EXPECT_TRUE(otherParent.children().empty());
    summary("opens without a close", 3);
}

// Needs no X server, only the editor: a host asking without a display gets the constant rect
// and a refusal, never a crash or an exit.
TEST(EditorWithoutX, RectComesFromConstantsAndOpenIsRefused) {
    auto p = loadSynth();
    if (!p->hasFlag(vst2::effFlagsHasEditor)) GTEST_SKIP() << "the plug-in announces no editor (effFlagsHasEditor is clear)";
    long cases = 0;
    for (const char* display : {":64999", ""}) {
        SCOPED_TRACE(testing::Message() << "DISPLAY=\"" << display << "\"");
        DisplayVariable variable(display);
        expectEditorRect(*p);
        // Any number will do as the parent: there is no server to own it.
        EXPECT_EQ(p->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x200001})), 0);
        p->dispatch(vst2::effEditIdle);
        p->dispatch(vst2::effEditClose);
        expectEditorRect(*p);
        ++cases;
    }
    summary("displays without a server", cases);
}

}  // namespace

#if defined(SEQSYNTH_VALIDATION_SANITIZED)
// cairo's text drawing leaves fontconfig's pattern cache unreferenced at exit, in any program that
// draws text (a plain cairo_show_text shows the same). Only fontconfig's own allocations are let
// through; leaks of cairo objects the editor forgot to destroy are still reported.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
