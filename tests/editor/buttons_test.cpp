// Switch and kick button: what a click reports and which frame of the picture shows.
#include "editor/gui/buttons.h"

#include <gtest/gtest.h>

#include "editor/gui/bitmap.h"
#include "tests/editor/toolkit_fixture.h"

namespace {

using ButtonsTest = ToolkitTest;

// Stride counts bytes, so the row offset is added before the cast to 32-bit pixels. The mask drops
// the top byte, alpha in an ARGB32 surface and undefined in an RGB24 one, so that only colour is
// compared.
uint32_t pixel(cairo_surface_t* surface, int32_t x, int32_t y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffffu;
}

// The button spans x 20 to 84 and y 20 to 36. Each crossing of its edge during the press reports a
// value, while a move within it reports none.
TEST_F(ButtonsTest, KickButtonSendsOneWhilePressedInsideAndZeroAtRelease) {
    add(new CKickButton(CRect{20, 20, 84, 36}, &listener, 650, 16, nullptr, CPoint{0, 0}));
    window->press(CPoint{30, 25});
    window->move(CPoint{31, 26});  // still inside: no change
    window->move(CPoint{100, 60}); // outside
    window->move(CPoint{40, 30});  // back inside
    window->release(CPoint{40, 30});
    idle();
    EXPECT_EQ(calls.takeLog(),
              (std::vector<std::string>{"begin 650", "changed 650 1", "changed 650 0",
                                        "changed 650 1", "changed 650 0", "end 650"}));
}

// Leaving at x = 150 already sends 0 and the release sends it again, so two equal values in a row
// are expected here.
TEST_F(ButtonsTest, KickButtonReleasedOutsideStillReportsZeroOnceMore) {
    add(new CKickButton(CRect{20, 20, 84, 36}, &listener, 650, 16, nullptr, CPoint{0, 0}));
    window->press(CPoint{30, 25});
    window->move(CPoint{150, 25});
    window->release(CPoint{150, 25});
    idle();
    EXPECT_EQ(calls.takeLog(),
              (std::vector<std::string>{"begin 650", "changed 650 1", "changed 650 0",
                                        "changed 650 0", "end 650"}));
}

TEST_F(ButtonsTest, OnOffButtonTogglesAndShowsTheUpperFrameForZero) {
    CBitmap* picture = new CBitmap(135);  // 21 × 24: two frames of 12 rows
    // Stops here without a picture, because shows would otherwise read pixels from a null surface.
    ASSERT_TRUE(picture->isLoaded());
    auto* button = add(new COnOffButton(CRect{50, 50, 71, 62}, &listener, 58, picture));
    picture->forget();  // the button holds its own reference

    // Compares the button's 21 × 12 pixels at (50, 50) on the screen with the picture's rows from
    // frameTop on. It still reads picture after forget, so the button must stay alive.
    auto shows = [&](int32_t frameTop) {
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 21; ++x)
                if (pixel(window->screen(), 50 + x, 50 + y) !=
                    pixel(picture->surface(), x, frameTop + y))
                    return false;
        return true;
    };
    button->setDirty();
    editor->postUpdate();
    idle();
    EXPECT_TRUE(shows(0));

    window->press(CPoint{55, 55});
    window->release(CPoint{55, 55});
    idle();
    EXPECT_EQ(button->getValue(), 1.0f);
    // Value 1 selects the second frame, which starts at row 1 * 12.
    EXPECT_TRUE(shows(12));
    window->press(CPoint{55, 55});
    window->release(CPoint{55, 55});
    idle();
    EXPECT_EQ(button->getValue(), 0.0f);
    EXPECT_TRUE(shows(0));
    EXPECT_EQ(calls.takeLog(), (std::vector<std::string>{"changed 58 1", "changed 58 0"}));
}

}  // namespace
