// The frame draws only from the editor's idle, and only what changed.
#include "editor/gui/frame.h"

#include <gtest/gtest.h>

#include "editor/gui/buttons.h"
#include "editor/gui/headless/headless_platform.h"
#include "tests/editor/toolkit_fixture.h"

namespace {

// open() creates the window but marks nothing for painting. The first idle then invalidates the
// whole 200 by 100 frame as one region.
TEST(FrameOpen, FirstPaintComesFromIdleNotFromOpen) {
    gui::HeadlessPlatform platform;
    auto editor = std::make_unique<FrameEditor>();
    editor->setPlatform(&platform);
    ASSERT_TRUE(editor->open(nullptr));
    ASSERT_NE(platform.window(), nullptr);
    EXPECT_TRUE(platform.window()->invalidations().empty());
    editor->idle();
    EXPECT_EQ(platform.window()->invalidations(), (std::vector<CRect>{CRect{0, 0, 200, 100}}));
}

// open() reports the refusal by returning false, and the editor stays usable: idle and close must
// both cope with the missing window, in whatever order they come.
TEST(FrameOpen, WithoutAWindowSystemTheFrameHasNoWindowAndIdleIsHarmless) {
    gui::HeadlessPlatform platform;
    platform.refuseWindows(true);
    auto editor = std::make_unique<FrameEditor>();
    editor->setPlatform(&platform);
    EXPECT_FALSE(editor->open(nullptr));
    editor->idle();
    editor->close();
    editor->idle();
    EXPECT_EQ(platform.windowsCreated(), 0);
}

using FrameTest = ToolkitTest;

TEST_F(FrameTest, ChangedControlsWaitForAnIdleWithAnUpdateRequest) {
    auto* a = add(new COnOffButton(CRect{10, 10, 30, 20}, &listener, 58, nullptr));
    auto* b = add(new COnOffButton(CRect{40, 10, 60, 20}, &listener, 59, nullptr));
    // Both buttons start clean, so the region seen later can come only from b's new value.
    a->setDirty(false);
    b->setDirty(false);

    b->setValue(1.0f);
    EXPECT_TRUE(b->isDirty());
    EXPECT_TRUE(window->invalidations().empty());
    idle();  // no update requested: nothing drawn
    EXPECT_TRUE(window->invalidations().empty());

    editor->postUpdate();  // from any thread; drawing waits for the UI thread's idle
    EXPECT_TRUE(window->invalidations().empty());
    idle();
    // Just b's rectangle: a was not dirty and adds nothing to the region.
    EXPECT_EQ(window->invalidations(), (std::vector<CRect>{CRect{40, 10, 60, 20}}));
    EXPECT_FALSE(b->isDirty());

    window->clearInvalidations();
    editor->postUpdate();
    idle();  // nothing changed since
    EXPECT_TRUE(window->invalidations().empty());
}

// No postUpdate() is called here: a click requests its own update, so the next idle draws it.
TEST_F(FrameTest, AUserActionIsDrawnInTheSameIdleAndExposeRepaintsFromTheBackBuffer) {
    add(new COnOffButton(CRect{10, 10, 30, 20}, &listener, 58, nullptr))->setDirty(false);
    window->press(CPoint{15, 15});
    window->release(CPoint{15, 15});
    EXPECT_TRUE(window->invalidations().empty());
    idle();
    EXPECT_EQ(window->invalidations(), (std::vector<CRect>{CRect{10, 10, 30, 20}}));

    window->clearInvalidations();
    gui::Event expose;
    expose.type = gui::EventType::kExpose;
    // The exposed area reaches beyond the button. The invalidation must equal this area exactly,
    // although no control has changed since the last drawing.
    expose.area = CRect{0, 0, 50, 50};
    window->inject(expose);
    idle();
    EXPECT_EQ(window->invalidations(), (std::vector<CRect>{CRect{0, 0, 50, 50}}));
}

// close() drops both the frame and the window. The later idle and the second close then run
// against null pointers and must do nothing.
TEST_F(FrameTest, IdleAfterCloseAndCloseTwiceAreHarmless) {
    editor->close();
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(platform.window(), nullptr);
    editor->idle();
    editor->close();
}

}  // namespace
