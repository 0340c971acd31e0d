// The editor suites' fixture: one private X server for the suite, a parent window per test.
#pragma once

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/xvfb.h"

namespace {

using testsupport::onPath;
using testsupport::Xvfb;

// A suite on one private server. Each test gets its own connection and a mapped parent window,
// as a host would give the editor; both go again when the test ends.
class XvfbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!onPath("Xvfb")) return;
        // Room for the editor at 3 ×, 1575 × 732.
        server_ = new Xvfb("1600x800x24");
        if (server_->display().empty()) {
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Call from SetUp, then check IsSkipped() / HasFatalFailure().
    void openParent(int width, int height) {
        if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(server_, nullptr) << "Xvfb did not start";
        setenv("DISPLAY", server_->display().c_str(), 1);
        display = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0,
                                     BlackPixel(display, 0), WhitePixel(display, 0));
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void closeParent() {
        if (display) {
            if (parent) XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        display = nullptr;
        parent = 0;
    }

    static inline Xvfb* server_ = nullptr;
    Display* display = nullptr;
    Window parent = 0;
};

}  // namespace
