// The toolkit's editor base: what the host's editor requests reach, and the idle processing
// that is the only place where the window is drawn.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/vst2/audio_effect.h"

class CFrame;

namespace gui {
class Platform;
}

class AEffGUIEditor : public AEffEditor {
public:
    explicit AEffGUIEditor(AudioEffectX* effect);
    // Closes a window the host left open.
    ~AEffGUIEditor() override;

    // Any thread: the rectangle is a constant of the editor, never asked of the window system.
    bool getRect(vst2::ERect** rect) override;
    // UI thread: remembers the host's window; the derived editor builds the frame.
    bool open(void* parentWindow) override;
    // UI thread: deletes the frame and with it every control and the window.
    void close() override;
    // UI thread: pending changes, then the window's events, then the redraw asked for.
    void idle() override;
    // Any thread.
    void postUpdate() override { updateFlag_.store(true, std::memory_order_release); }

    // Any thread: the plug-in calls this after every parameter write.
    virtual void setParameter(int32_t index, float value) {
        (void)index;
        (void)value;
    }

    // UI thread: gesture notices for the host around drags and presses.
    void beginEdit(int32_t index);
    void endEdit(int32_t index);

    AudioEffectX* getEffectX() const { return effectX_; }
    CFrame* getFrame() const { return frame_; }
    void* getSystemWindow() const { return systemWindow_; }

    // The window system the frame uses; the native one unless a test puts in its own.
    gui::Platform& platform() const { return *platform_; }
    void setPlatform(gui::Platform* platform);

protected:
    // UI thread, first thing in idle: apply what other threads recorded.
    virtual void onIdle() {}

    AudioEffectX* effectX_;
    void* systemWindow_ = nullptr;
    std::atomic<bool> updateFlag_{false};
    vst2::ERect rect_{};
    CFrame* frame_ = nullptr;
    gui::Platform* platform_;
};
