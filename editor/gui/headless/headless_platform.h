// A platform without a window system, for tests: events are injected, the back buffer is
// shown on an image surface, and every invalidation is recorded.
#pragma once

#include <cairo.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "editor/gui/platform.h"

namespace gui {

class HeadlessWindow;

class HeadlessPlatform final : public Platform {
public:
    std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int32_t width,
                                                      int32_t height) override;

    // The window created last, while it exists.
    HeadlessWindow* window() const { return window_; }
    int32_t windowsCreated() const { return created_; }
    // Makes the next creations fail, as a missing window system would.
    void refuseWindows(bool refuse) { refuse_ = refuse; }

    // What the desktop's scale reads as (0: the desktop says nothing), and how often it was read.
    double systemScale() override {
        ++systemScaleReads_;
        return systemScale_;
    }
    void setSystemScale(double factor) { systemScale_ = factor; }
    int32_t systemScaleReads() const { return systemScaleReads_; }

private:
    friend class HeadlessWindow;
    HeadlessWindow* window_ = nullptr;
    int32_t created_ = 0;
    bool refuse_ = false;
    double systemScale_ = 0.0;
    int32_t systemScaleReads_ = 0;
};

class HeadlessWindow final : public PlatformWindow {
public:
    HeadlessWindow(HeadlessPlatform& platform, void* parent, int32_t width, int32_t height);
    ~HeadlessWindow() override;

    cairo_surface_t* surface() override { return back_; }
    void invalidate(const CRect& area) override;
    bool resize(int32_t width, int32_t height) override;
    bool pollEvent(Event& event) override;
    void grabPointer(bool grab) override { grabbed_ = grab; }
    void takeFocus() override { focusRequests_++; }

    void inject(const Event& event) { events_.push_back(event); }
    void press(CPoint where, int32_t button = kButtonLeft);
    void release(CPoint where, int32_t button = kButtonLeft);
    void move(CPoint where);
    void leave();
    void key(uint32_t key);
    void type(const char* text);  // one key event per byte

    // What reached the "screen": the back buffer as of the last invalidations.
    cairo_surface_t* screen() const { return screen_; }
    const std::vector<CRect>& invalidations() const { return invalidations_; }
    void clearInvalidations() { invalidations_.clear(); }
    // How many invalidations reached the screen so far; readable from any thread, for tests
    // that watch the window while the UI thread is busy elsewhere (in a modal dialog).
    int32_t shownCount() const { return shown_.load(std::memory_order_acquire); }
    bool pointerGrabbed() const { return grabbed_; }
    int32_t focusRequests() const { return focusRequests_; }
    void* parent() const { return parent_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    void makeSurfaces();

    HeadlessPlatform& platform_;
    void* parent_;
    int32_t width_;
    int32_t height_;
    cairo_surface_t* back_;
    cairo_surface_t* screen_;
    std::deque<Event> events_;
    std::vector<CRect> invalidations_;
    bool grabbed_ = false;
    int32_t focusRequests_ = 0;
    std::atomic<int32_t> shown_{0};
};

}  // namespace gui
