// The editor as an IPlugView on a private Xvfb: embedded in the host's X11 window, served by the
// host's run loop (its timer and the X connection's descriptor, both given back on removal),
// the user's edits to the host as begin/perform/end edit, the host's values shown, the play
// settings among them.
#include <algorithm>
#include <chrono>
#include <thread>

#include "editor/layout.h"
#include "tests/editor/private_config.h"
#include "tests/plugin/vst3/vst3_fixture.h"
#include "tests/support/editor_places.h"
// Last: Xlib's macros.
#include "tests/support/x11_parent.h"

namespace vst3test {
namespace {

namespace layout = seqsynth::layout;
constexpr int32_t kWidth = layout::kWindowWidth;
constexpr int32_t kHeight = layout::kWindowHeight;

using testsupport::centreOf;
using testsupport::rectOf;

class Vst3View : public testsupport::X11ParentTest {
protected:
    void SetUp() override {
        openParent(kWidth, kHeight);
        if (IsSkipped() || HasFatalFailure()) return;
        synth_ = std::make_unique<Instance>(module());
        ASSERT_TRUE(synth_->controller());
    }

    void TearDown() override {
        if (view_) {
            v3_cpp_obj(view_)->removed(view_);
            EXPECT_EQ(v3_cpp_obj_unref(view_), 0u);
        }
        synth_.reset();
        closeParent();
    }

    v3_plugin_view** createView() {
        return v3_cpp_obj(synth_->controller())->create_view(synth_->controller(), "editor");
    }

    void openView() {
        view_ = createView();
        ASSERT_TRUE(view_);
        ASSERT_EQ(v3_cpp_obj(view_)->set_frame(view_, loop_.frame()), V3_OK);
        ASSERT_EQ(v3_cpp_obj(view_)->attached(view_, reinterpret_cast<void*>(static_cast<uintptr_t>(parent_)),
                                              V3_VIEW_PLATFORM_TYPE_X11),
                  V3_OK);
        pump();
    }

    // The host's run loop while the server delivers what it was sent.
    void pump(int rounds = 8) override {
        for (int i = 0; i < rounds; ++i) {
            XSync(display_, False);
            loop_.fire();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }

    // The host heard one edit of `id` to `value`, begun, performed and ended; and reads it back.
    void expectOneEdit(uint32_t id, double value) {
        ASSERT_EQ(synth_->edits.size(), 3u);
        EXPECT_EQ(synth_->edits[0].kind, Edit::kBegin);
        EXPECT_EQ(synth_->edits[1].kind, Edit::kPerform);
        EXPECT_EQ(synth_->edits[1].value, value);
        EXPECT_EQ(synth_->edits[2].kind, Edit::kEnd);
        for (const Edit& e : synth_->edits) EXPECT_EQ(e.id, id);
        EXPECT_EQ(synth_->value(id), value);
        synth_->edits.clear();
    }

    v3_view_rect reportedSize() {
        v3_view_rect size{};
        EXPECT_EQ(v3_cpp_obj(view_)->get_size(view_, &size), V3_OK);
        return size;
    }

    PrivateConfig config_;  // the user's zoom, the test's own
    std::unique_ptr<Instance> synth_;
    RunLoop loop_;
    v3_plugin_view** view_ = nullptr;
};

TEST_F(Vst3View, AnEmbeddedX11WindowOnTheHostsRunLoop) {
    v3_plugin_view** view = createView();
    ASSERT_TRUE(view);
    EXPECT_EQ(v3_cpp_obj(synth_->controller())->create_view(synth_->controller(), "other"), nullptr);
    EXPECT_EQ(v3_cpp_obj(view)->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
    EXPECT_NE(v3_cpp_obj(view)->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_HWND), V3_OK);
    v3_view_rect size{};
    ASSERT_EQ(v3_cpp_obj(view)->get_size(view, &size), V3_OK);
    EXPECT_EQ(size.right - size.left, kWidth);
    EXPECT_EQ(size.bottom - size.top, kHeight);
    const auto parent = reinterpret_cast<void*>(static_cast<uintptr_t>(parent_));

    // Without a run loop to drive it there is no window.
    loop_.offerRunLoop = false;
    ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, loop_.frame()), V3_OK);
    EXPECT_NE(v3_cpp_obj(view)->attached(view, parent, V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
    EXPECT_EQ(childCount(), 0u);
    EXPECT_NE(v3_cpp_obj(view)->attached(view, parent, V3_VIEW_PLATFORM_TYPE_HWND), V3_OK);

    loop_.offerRunLoop = true;
    ASSERT_EQ(v3_cpp_obj(view)->attached(view, parent, V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
    ASSERT_EQ(loop_.timers.size(), 1u);
    EXPECT_EQ(loop_.fds.size(), 1u);
    EXPECT_GE(loop_.fds.empty() ? -1 : loop_.fds[0].fd, 0);
    pump();
    EXPECT_EQ(childCount(), 1u);
    v3_view_rect host{0, 0, 800, 600};
    EXPECT_EQ(v3_cpp_obj(view)->on_size(view, &host), V3_OK);
    EXPECT_NE(v3_cpp_obj(view)->can_resize(view), V3_OK);

    ASSERT_EQ(v3_cpp_obj(view)->removed(view), V3_OK);
    pump();
    EXPECT_TRUE(loop_.timers.empty());
    EXPECT_TRUE(loop_.fds.empty());
    EXPECT_EQ(childCount(), 0u);
    // Attached again after removal, as hosts do when a window is closed and opened.
    ASSERT_EQ(v3_cpp_obj(view)->attached(view, parent, V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
    pump();
    EXPECT_EQ(childCount(), 1u);
    ASSERT_EQ(v3_cpp_obj(view)->removed(view), V3_OK);
    ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, nullptr), V3_OK);
    EXPECT_EQ(loop_.refs, 0) << "references to the frame or run loop kept";
    EXPECT_EQ(v3_cpp_obj_unref(view), 0u);
}

// The host's content scale sets the editor's: the size it reports and the window it makes.
TEST_F(Vst3View, TheHostsContentScaleSizesTheWindow) {
    view_ = createView();
    ASSERT_TRUE(view_);
    v3_plugin_view_content_scale** scale = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(view_, v3_plugin_view_content_scale_iid, &scale), V3_OK);
    EXPECT_NE(v3_cpp_obj(scale)->set_content_scale_factor(scale, 0.0f), V3_OK);
    ASSERT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 1.5f), V3_OK);
    v3_cpp_obj_unref(scale);
    v3_view_rect size{};
    ASSERT_EQ(v3_cpp_obj(view_)->get_size(view_, &size), V3_OK);
    EXPECT_EQ(size.right - size.left, 788);  // round(525 × 1.5)
    EXPECT_EQ(size.bottom - size.top, 366);
    closeParent();
    openParent(788, 366);
    ASSERT_EQ(v3_cpp_obj(view_)->set_frame(view_, loop_.frame()), V3_OK);
    ASSERT_EQ(v3_cpp_obj(view_)->attached(view_, reinterpret_cast<void*>(static_cast<uintptr_t>(parent_)),
                                          V3_VIEW_PLATFORM_TYPE_X11),
              V3_OK);
    pump();
    const std::vector<Window> kids = children();
    ASSERT_EQ(kids.size(), 1u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display_, kids[0], &attributes));
    EXPECT_EQ(attributes.width, 788);
    EXPECT_EQ(attributes.height, 366);
}

// The user's zoom (the background's menu) asks the host through resizeView: granted, the
// size reported takes it; refused, it stays.
TEST_F(Vst3View, TheUsersZoomAsksTheHostThroughResizeView) {
    const CPoint place{300, 60};
    const CRect list = testsupport::zoomListRect(place);
    ASSERT_FALSE(list.isEmpty());
    constexpr int32_t k200 = 3;  // 100, 125, 150, 200 %
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "refused");
        loop_.grantResize = granted;
        loop_.resizes.clear();
        std::remove(config_.file().c_str());
        openView();
        ASSERT_EQ(reportedSize().right, kWidth);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), place.x, place.y, 0);
        XTestFakeButtonEvent(display_, 3, True, 0);
        XTestFakeButtonEvent(display_, 3, False, 0);
        XSync(display_, False);
        pump(3);
        click(CPoint{list.left + 10, list.top + 1 + 13 * k200 + 6});
        ASSERT_EQ(loop_.resizes.size(), 1u);
        EXPECT_EQ(loop_.resizes[0].right - loop_.resizes[0].left, 1050);
        EXPECT_EQ(loop_.resizes[0].bottom - loop_.resizes[0].top, 488);
        EXPECT_EQ(reportedSize().right, granted ? 1050 : kWidth);
        v3_cpp_obj(view_)->removed(view_);
        v3_cpp_obj(view_)->set_frame(view_, nullptr);
        EXPECT_EQ(v3_cpp_obj_unref(view_), 0u);
        view_ = nullptr;
    }
}

// A click on the arpeggio switch: begin, perform and end edit to the host, the value read back
// at once, and heard from the first block when no block ran yet.
TEST_F(Vst3View, AClickReachesTheHostAsAnEdit) {
    const uint32_t arp = idOfIndex(seqsynth::kParamArpOnOff);
    openView();
    click(centreOf(rectOf(seqsynth::kParamArpOnOff)));
    ASSERT_NO_FATAL_FAILURE(expectOneEdit(arp, 1.0));
    ASSERT_TRUE(synth_->start());
    EXPECT_TRUE(sameBits(synth_->render(4096, 512), vstRender(4096, 512, {{0, seqsynth::kParamArpOnOff, 1.0f}})));
}

// The Reset button is the reset parameter's edit, and leaves the settings as they are.
TEST_F(Vst3View, TheResetButtonEditsTheResetParameter) {
    const uint32_t root = idOfIndex(seqsynth::kParamRoot);
    const double root60 = synth_->value(root);
    openView();
    click(centreOf(rectOf(seqsynth::layout::kResetTag)));
    ASSERT_FALSE(synth_->edits.empty());
    for (const Edit& e : synth_->edits) EXPECT_EQ(e.id, idOf("reset"));
    EXPECT_EQ(synth_->value(root), root60);
}

// The editor shows what the host sets and what a state brings, and says nothing back about it.
TEST_F(Vst3View, FollowsTheValuesTheHostSets) {
    const uint32_t arp = idOfIndex(seqsynth::kParamArpOnOff);
    const CRect area = rectOf(seqsynth::kParamArpOnOff);
    openView();
    const std::vector<uint32_t> off = screenshot(area);
    ASSERT_FALSE(off.empty());
    ASSERT_TRUE(synth_->setValue(arp, 1.0));
    pump();
    EXPECT_NE(screenshot(area), off);
    ASSERT_TRUE(synth_->start());
    std::vector<float> l(512), r(512);
    synth_->process(nullptr, {l.data(), r.data()}, 512, {{100, arp, 0.0}});
    pump();
    EXPECT_EQ(screenshot(area), off);
    EXPECT_TRUE(synth_->edits.empty());
}

// The play settings' strip: a menu choice reaches the host as an edit and the synth at once; the
// host's changes to them are shown.
TEST_F(Vst3View, ThePlaySettingsAreOfferedEditedAndFollowed) {
    const uint32_t keys = idOfIndex(seqsynth::kParamKeys);
    const CRect list = testsupport::playSettingListRect(seqsynth::kParamKeys);
    ASSERT_FALSE(list.isEmpty());
    constexpr int32_t kPlayWhileHeld = 2;  // Off, Transpose, Play while held
    openView();
    const CRect root = rectOf(seqsynth::kParamRoot);
    const std::vector<uint32_t> root60 = screenshot(root);
    ASSERT_FALSE(root60.empty());

    click(centreOf(rectOf(seqsynth::kParamKeys)));
    click(CPoint{list.left + 10, list.top + 1 + 13 * kPlayWhileHeld + 6});
    ASSERT_NO_FATAL_FAILURE(expectOneEdit(keys, 1.0));

    // The host's Root, shown (0 would show wherever the view read no play setting), and back.
    const uint32_t rootId = idOfIndex(seqsynth::kParamRoot);
    ASSERT_TRUE(synth_->setValue(rootId, synth_->normalizedOfPlain(rootId, 0.0)));
    pump();
    EXPECT_NE(screenshot(root), root60);
    ASSERT_TRUE(synth_->setValue(rootId, synth_->normalizedOfPlain(rootId, 60.0)));
    pump();
    EXPECT_EQ(screenshot(root), root60);
    EXPECT_TRUE(synth_->edits.empty());

    // No key is held: silent from the first block, which no edit of the host's brought.
    ASSERT_TRUE(synth_->start());
    const std::vector<float> out = synth_->render(1024, 512);
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
}

// While audio runs the editor lights the step each sequencer plays, from the synth's own play
// position: dark before any block, lit once blocks have run.
TEST_F(Vst3View, LightsTheStepsThatPlay) {
    const CRect area = rectOf(seqsynth::kParamNoteA0);
    openView();
    const std::vector<uint32_t> dark = screenshot(area);
    ASSERT_FALSE(dark.empty());
    ASSERT_TRUE(synth_->start());
    synth_->render(2048, 512);
    pump();
    synth_->render(512, 512);
    pump();
    EXPECT_NE(screenshot(area), dark) << "the first step of sequence A is not lit";
}

}  // namespace
}  // namespace vst3test
