// The host's side of an embedded editor on a private Xvfb: one server for the suite, and for
// each test a connection with a parent window at the screen's top left, worked with real pointer
// input (XTest). Include it after the headers Xlib's macros (None, Bool, Status) would break;
// link x11 and xtst.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "editor/gui/geometry.h"
#include "tests/support/xvfb.h"

namespace testsupport {

// The window's content as the server shows it, 0xRRGGBB row by row; empty if it cannot be read.
inline std::vector<uint32_t> windowPixels(Display* display, Window window, const CRect& area) {
    XSync(display, False);
    const int w = area.right - area.left, h = area.bottom - area.top;
    XImage* image = XGetImage(display, window, area.left, area.top, w, h, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<uint32_t> out(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y * w + x)] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
    XDestroyImage(image);
    return out;
}

// A window's children, bottom first.
inline std::vector<Window> childWindows(Display* display, Window window) {
    Window root = 0, up = 0, *kids = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &up, &kids, &count) && kids) out.assign(kids, kids + count);
    if (kids) XFree(kids);
    return out;
}

// A suite's fixture. pump() is the host's own loop (idle calls, timers) while the server
// delivers what it was sent; the fixture's input waits on it between events.
class X11ParentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        xvfb_ = new Xvfb;
        if (!xvfb_->display().empty()) setenv("DISPLAY", xvfb_->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    // Call first in SetUp, then check IsSkipped() / HasFatalFailure(). Override-redirect, so the
    // parent stays where it was put and as large as asked.
    void openParent(int width, int height) {
        if (xvfb_->display().empty()) GTEST_SKIP() << "no Xvfb";
        width_ = width;
        height_ = height;
        display_ = XOpenDisplay(xvfb_->display().c_str());
        ASSERT_NE(display_, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor));
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        parent_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(display_, parent_);
        XSync(display_, False);
    }
    void closeParent() {
        if (display_ != nullptr) {
            XDestroyWindow(display_, parent_);
            XCloseDisplay(display_);
        }
        display_ = nullptr;
        parent_ = 0;
    }

    virtual void pump(int rounds) = 0;

    void click(CPoint where, unsigned button = 1) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), where.x, where.y, 0);
        XSync(display_, False);
        pump(3);
        XTestFakeButtonEvent(display_, button, True, 0);
        XSync(display_, False);
        pump(3);
        XTestFakeButtonEvent(display_, button, False, 0);
        XSync(display_, False);
        pump(3);
    }

    // The parent's content, or a part of it, as the server shows it.
    std::vector<uint32_t> screenshot() { return windowPixels(display_, parent_, CRect{0, 0, width_, height_}); }
    std::vector<uint32_t> screenshot(const CRect& area) { return windowPixels(display_, parent_, area); }

    std::vector<Window> children() { return childWindows(display_, parent_); }
    unsigned childCount() { return static_cast<unsigned>(children().size()); }

    static inline Xvfb* xvfb_ = nullptr;
    Display* display_ = nullptr;
    Window parent_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace testsupport
