// The toolkit's editor base: a window of fixed size opened inside a parent window, and the idle
// processing that is the only place where it is drawn. Any plug-in format drives it through
// open, idle and close on its UI thread.
#pragma once

#include <atomic>
#include <cstdint>

class CFrame;

namespace gui {
class Platform;
}

class CGuiEditor {
public:
    CGuiEditor(int32_t width, int32_t height);
    // Closes a window left open.
    virtual ~CGuiEditor();
    CGuiEditor(const CGuiEditor&) = delete;
    CGuiEditor& operator=(const CGuiEditor&) = delete;

    // Any thread: constants of the editor, never asked of the window system.
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // UI thread: remembers the parent window; the derived editor builds the frame. False when
    // no window could be made.
    virtual bool open(void* parentWindow);
    // UI thread: deletes the frame and with it every control and the window.
    virtual void close();
    // UI thread: pending changes, then the window's events, then the redraw asked for.
    void idle();
    // Any thread.
    void postUpdate() { updateFlag_.store(true, std::memory_order_release); }

    CFrame* getFrame() const { return frame_; }
    void* getSystemWindow() const { return systemWindow_; }

    // The window system the frame uses; the native one unless a test puts in its own.
    gui::Platform& platform() const { return *platform_; }
    void setPlatform(gui::Platform* platform);

protected:
    // UI thread, first thing in idle: apply what other threads recorded.
    virtual void onIdle() {}

    void* systemWindow_ = nullptr;
    std::atomic<bool> updateFlag_{false};
    CFrame* frame_ = nullptr;
    gui::Platform* platform_;

private:
    int32_t width_;
    int32_t height_;
};
