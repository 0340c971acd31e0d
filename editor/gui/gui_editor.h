// The toolkit's editor base: a window of a fixed layout size, drawn at a scale, opened inside a
// parent window, and the idle processing that is the only place where it is drawn. Any plug-in
// format drives it through open, idle and close on its UI thread.
//
// For a wrapper: the host's scale goes in through setHostScale (before or after open); the size
// to report to the host, in device pixels, comes out of width() and height(); when the editor
// wants another size (the user picked a zoom) it asks through requestResize, which the editor
// built on this base forwards to its host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "editor/gui/geometry.h"
#include "editor/gui/scale.h"

class CDrawContext;
class CFrame;

namespace gui {
class Platform;
}

class CGuiEditor {
public:
    // The size in layout pixels, the same at every scale.
    CGuiEditor(int32_t layoutWidth, int32_t layoutHeight);
    // Closes a window left open.
    virtual ~CGuiEditor();
    CGuiEditor(const CGuiEditor&) = delete;
    CGuiEditor& operator=(const CGuiEditor&) = delete;

    // Any thread: constants of the editor.
    int32_t layoutWidth() const { return layoutWidth_; }
    int32_t layoutHeight() const { return layoutHeight_; }

    // UI thread: the window's size in device pixels, round(layout size × scale()): what a
    // wrapper reports to its host, before open as after.
    int32_t width() const;
    int32_t height() const;

    // UI thread: the factor the window is drawn at while open; while closed, the one open would
    // use now. The first source that gives one: the host's (setHostScale), else the user's zoom
    // (the background's context menu, kept per user), else the desktop's (Xft.dpi / 96 to a
    // quarter), else 1; always 1 on a platform that does not scale. The zoom and the desktop's
    // factor are read once and kept until the window closes, so the size a host asks for before
    // open is the size open makes.
    double scale() const;

    // UI thread: the factor the host dictates (CLAP set_scale, LV2 ui:scaleFactor, VST 3 content
    // scale), or 0 (or anything not positive) when it gives none. Given before open, it decides
    // the size open makes; given while open, the window takes its new size at once without
    // asking the host (the host asked for it) and the wrapper reads the size again.
    void setHostScale(double factor);
    double hostScale() const { return hostScale_; }

    // UI thread: the user's zoom in percent, or gui::kZoomAutomatic.
    int32_t zoom() const;
    // UI thread: the user picked percent (from the menu): it is kept for later windows, and an
    // open window takes its new size at once if the host agrees to it (requestResize). Without
    // a host factor, that is; with one, the host's factor stays.
    void chooseZoom(int32_t percent);
    // The zoom menu's entries, in order; kZoomAutomatic stands for "Automatic".
    static constexpr int32_t kZoomEntries[] = {100, 125, 150, 200, 300, gui::kZoomAutomatic};

    // From the frame: a right-click on the background, at where in layout pixels, pops the
    // zoom menu up; the frame is going.
    void backgroundMenu(CDrawContext* context, CPoint where);
    void frameClosed(CFrame* frame);

    // UI thread: remembers the parent window; the derived editor builds the frame. False when
    // no window could be made.
    virtual bool open(void* parentWindow);
    // UI thread: deletes the frame and with it every control and the window.
    virtual void close();
    // UI thread: pending changes, then the window's events, then the redraw asked for.
    void idle();
    // Any thread.
    void postUpdate() { updateFlag_.store(true, std::memory_order_release); }

    // UI thread: the parent window's area in device pixels while open (empty where unknown),
    // for wrappers that check how the host sized its frame.
    CRect parentArea() const;

    CFrame* getFrame() const { return frame_; }
    void* getSystemWindow() const { return systemWindow_; }

    // The window system the frame uses; the native one unless a test puts in its own.
    gui::Platform& platform() const { return *platform_; }
    void setPlatform(gui::Platform* platform);

protected:
    // UI thread, first thing in idle: apply what other threads recorded.
    virtual void onIdle() {}
    // UI thread: asks the host to make the editor's window width × height device pixels; true
    // when the host agreed. A host that refuses (the default) leaves the editor at its size.
    virtual bool requestResize(int32_t width, int32_t height) {
        (void)width;
        (void)height;
        return false;
    }

    void* systemWindow_ = nullptr;
    std::atomic<bool> updateFlag_{false};
    CFrame* frame_ = nullptr;
    gui::Platform* platform_;

private:
    class ZoomListener;
    // The factor the sources give now (reading the zoom and the desktop's factor if not yet).
    gui::Scale chosenScale() const;

    int32_t layoutWidth_;
    int32_t layoutHeight_;
    double hostScale_ = 0.0;
    mutable std::optional<int32_t> zoom_;
    mutable std::optional<double> systemScale_;
    std::unique_ptr<ZoomListener> zoomListener_;
};
