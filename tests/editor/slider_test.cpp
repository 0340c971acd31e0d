// Horizontal slider: where the handle sits for a value, and what a drag reports.
#include "editor/gui/slider.h"

#include <gtest/gtest.h>

#include "tests/editor/toolkit_fixture.h"

namespace {

// Checks a horizontal slider both ways: setValue() has to place the handle, and pointer events
// have to move it and report new values. The handle's left edge travels 92 pixels, from kMinX to
// kMaxX; kLeft puts value 0 at the left end, kRight at the right end. Pointer events wait in the
// headless window until idle() runs them, so the drag tests read the shared call log after that.
constexpr CRect kStrip{10, 10, 113, 23};
constexpr int32_t kMinX = 12;
constexpr int32_t kMaxX = 104;

class SliderTest : public ToolkitTest {
protected:
    CHorizontalSlider* makeSlider(int32_t style) {
        auto* slider = add(new CHorizontalSlider(kStrip, &listener, 36, kMinX, kMaxX, nullptr,
                                                 nullptr, CPoint{0, 0}, style));
        slider->setOffsetHandle(CPoint{0, 1});
        return slider;
    }
};

TEST_F(SliderTest, HandlePlaceFollowsValueAndStyle) {
    struct Case {
        int32_t style;
        float value;
        int32_t left;
    };
    // With kRight the left edge is kMaxX minus value times 92: 0.5 gives 104 - 46 = 58, which is
    // kMinX + 46.
    const Case kCases[] = {
        {kRight, 0.0f, kMaxX}, {kRight, 1.0f, kMinX}, {kRight, 0.5f, kMinX + 46},
        {kLeft, 0.0f, kMinX},  {kLeft, 1.0f, kMaxX},  {kRight, 7.0f, kMinX},  // clamped
        {kRight, -3.0f, kMaxX},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " value " << c.value);
        CHorizontalSlider* slider = makeSlider(c.style);
        slider->setValue(c.value);
        EXPECT_EQ(slider->handleLeft(), c.left);
    }
}

TEST_F(SliderTest, RightAnchoredDragRightLowersTheValueAtEveryStepBetweenGestureNotices) {
    CHorizontalSlider* slider = makeSlider(kRight);
    slider->setValue(1.0f);  // handle at the left end, x 12..21
    const int32_t y = 16;
    window->press(CPoint{15, y});  // on the handle: no jump
    // The press took the handle 3 pixels from its left edge and the drag keeps that distance: x 25
    // puts the edge at 22, x 105 at 102. The move to 115 asks for 112 and is held at 104, which is
    // still a change from 102.
    for (int32_t x = 25; x <= 115; x += 10) window->move(CPoint{x, y});
    window->release(CPoint{115, y});
    idle();

    const std::vector<std::string> log = calls.takeLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front(), "begin 36");
    EXPECT_EQ(log.back(), "end 36");
    float previous = 1.0f;
    // Leaves out the begin and end notices at the two ends of the log.
    for (size_t i = 1; i + 1 < log.size(); ++i) {
        float value = 0;
        ASSERT_EQ(std::sscanf(log[i].c_str(), "changed 36 %f", &value), 1) << log[i];
        EXPECT_LT(value, previous) << "step " << i;
        previous = value;
    }
    // Ten moves of 10 pixels, the last beyond the end of the travel: ten changes, ending at 0.
    EXPECT_EQ(log.size(), 12u);
    EXPECT_EQ(slider->getValue(), 0.0f);
    EXPECT_EQ(slider->handleLeft(), kMaxX);
}

TEST_F(SliderTest, LeftAnchoredDragRightRaisesTheValue) {
    CHorizontalSlider* slider = makeSlider(kLeft);
    window->press(CPoint{15, 16});
    // Grabbed 15 - 12 = 3 pixels in, so the edge goes to 61 - 3 = 58, and (58 - 12) / 92 = 0.5.
    window->move(CPoint{61, 16});
    window->release(CPoint{61, 16});
    idle();
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    const auto log = calls.takeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "begin 36");
    EXPECT_EQ(log[2], "end 36");
}

TEST_F(SliderTest, ClickBesideTheHandleJumpsItThereAndMotionWithoutChangeReportsNothing) {
    CHorizontalSlider* slider = makeSlider(kRight);
    slider->setValue(1.0f);
    window->press(CPoint{63, 16});  // handle centred under the pointer: left edge 58
    window->move(CPoint{63, 18});   // same x: no change
    window->release(CPoint{63, 18});
    idle();
    EXPECT_EQ(slider->handleLeft(), 58);
    EXPECT_EQ(calls.takeLog(),
              (std::vector<std::string>{"begin 36", "changed 36 0.5", "end 36"}));
}

}  // namespace
