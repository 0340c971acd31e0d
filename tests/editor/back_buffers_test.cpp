// Back buffers kept from closed windows for the next ones: reused only at their own size, never
// while someone still draws into one, and never more than a few megabytes of them.
#include "editor/gui/back_buffers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BackBuffers, AKeptBufferServesTheNextWindowOfItsSize) {
    cairo_surface_t* first = gui::takeBackBuffer(525, 244);
    ASSERT_EQ(cairo_surface_status(first), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_format(first), CAIRO_FORMAT_RGB24);
    gui::giveBackBuffer(first);
    cairo_surface_t* other = gui::takeBackBuffer(1050, 488);
    EXPECT_NE(other, first) << "a buffer of another size came back";
    EXPECT_EQ(cairo_image_surface_get_width(other), 1050);
    EXPECT_EQ(gui::takeBackBuffer(525, 244), first);
    cairo_surface_destroy(first);
    cairo_surface_destroy(other);
}

// A window resized inside an event handler gives its buffer back while that event's drawing
// context still holds it: a later window must not get it and draw into it at the same time.
TEST(BackBuffers, ABufferStillInUseIsNotKept) {
    cairo_surface_t* surface = gui::takeBackBuffer(200, 100);
    cairo_t* stillDrawing = cairo_create(surface);
    gui::giveBackBuffer(surface);
    cairo_surface_t* next = gui::takeBackBuffer(200, 100);
    EXPECT_NE(next, surface);
    cairo_destroy(stillDrawing);  // the last reference: gone now
    cairo_surface_destroy(next);
}

TEST(BackBuffers, OnlyAFewMegabytesAreKept) {
    // Ten buffers at 3 × (4.6 MB each), each marked: only the newest two come back. (A new
    // surface may lie at a freed one's address, so the mark tells them apart, not the pointer.)
    static cairo_user_data_key_t kMark;
    static int marks[10];
    std::vector<cairo_surface_t*> given;
    for (int i = 0; i < 10; ++i) {
        given.push_back(gui::takeBackBuffer(1575, 732));
        ASSERT_EQ(cairo_surface_set_user_data(given.back(), &kMark, &marks[i], nullptr), CAIRO_STATUS_SUCCESS);
    }
    for (cairo_surface_t* s : given) gui::giveBackBuffer(s);
    std::vector<int> reused;
    std::vector<cairo_surface_t*> taken;
    for (int i = 0; i < 10; ++i) {
        taken.push_back(gui::takeBackBuffer(1575, 732));
        if (void* mark = cairo_surface_get_user_data(taken.back(), &kMark))
            reused.push_back(static_cast<int>(static_cast<int*>(mark) - marks));
    }
    EXPECT_EQ(reused, (std::vector<int>{8, 9}));
    for (cairo_surface_t* s : taken) cairo_surface_destroy(s);
}

}  // namespace
