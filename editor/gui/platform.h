// The whole contract between the toolkit and a windowing system: a child window inside the
// host's window, its events translated into the toolkit's own, a back buffer to draw on, and
// the little a pop-up list and in-place editing need. X11 lives in x11/, a test double in
// headless/; nothing above this header knows which one runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/gui/backend.h"
#include "editor/gui/geometry.h"

namespace gui {

enum class EventType : uint8_t {
    kExpose,         // area: the part of the window the system lost
    kButtonPress,    // where, button
    kButtonRelease,  // where, button
    kMotion,         // where
    kPointerLeft,    // the pointer went out of the window
    kKeyPress,       // key, text
    kFocusOut,       // the window lost the keyboard
    kDestroyed,      // the host destroyed the window under us
};

// Buttons: 1 left, 2 middle, 3 right, 4 wheel up, 5 wheel down.
constexpr int32_t kButtonLeft = 1;
constexpr int32_t kButtonRight = 3;
constexpr int32_t kWheelUp = 4;
constexpr int32_t kWheelDown = 5;

enum Key : uint32_t {
    kKeyNone = 0,  // a printable key: see text
    kKeyReturn,
    kKeyEscape,
    kKeyBackspace,
    kKeyDelete,
    kKeyLeft,
    kKeyRight,
    kKeyUp,
    kKeyDown,
    kKeyHome,
    kKeyEnd,
    kKeyPageUp,
    kKeyPageDown,
    kKeyTab,
    kKeySelectAll,  // Ctrl+A
};

// As the window system gives it: in device pixels. The frame brings where to layout pixels.
struct Event {
    EventType type = EventType::kExpose;
    CPoint where;        // outside the window while the pointer is grabbed
    int32_t button = 0;
    uint32_t key = kKeyNone;
    char text[8] = {};   // UTF-8 of a printable key, zero-terminated
    CRect area;
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Sizes and areas here are device pixels.
    // The back buffer, window-sized: everything is drawn here first.
    virtual NativeSurface* surface() = 0;
    // This part of the back buffer changed: bring it to the screen.
    virtual void invalidate(const CRect& area) = 0;
    // The window and its back buffer take this size (the back buffer's pixels are then
    // undefined until drawn); false, keeping the old size, where that cannot be done.
    virtual bool resize(int32_t width, int32_t height) {
        (void)width;
        (void)height;
        return false;
    }
    // Next translated event, false when none is waiting. Never blocks.
    virtual bool pollEvent(Event& event) = 0;
    // While a pop-up is up, pointer events outside the window arrive too, so a click
    // anywhere can dismiss it.
    virtual void grabPointer(bool grab) = 0;
    // In-place editing wants the keyboard.
    virtual void takeFocus() = 0;
    // The window system's handle of this window (X11: the window id), for hosts that embed
    // it by id; null where there is none.
    virtual void* nativeHandle() const { return nullptr; }
    // The file descriptor that becomes readable when events wait (X11: the connection's), for
    // hosts whose run loop watches it; -1 where there is none.
    virtual int eventFd() const { return -1; }
    // The host's window that holds this one, {0, 0, width, height}, as the window system has
    // it now; empty where it cannot tell.
    virtual CRect parentArea() const { return {}; }
};

class Platform {
public:
    virtual ~Platform() = default;
    // A child of the host's window (an opaque handle, for X11 the window id), mapped.
    // Null when there is no window system to talk to or the parent is unusable.
    virtual std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int32_t width,
                                                              int32_t height) = 0;
    // Whether windows of this platform are drawn at other scales than 1.
    virtual bool scales() const { return true; }
    // The desktop's scale (X11: the Xft.dpi resource / 96, to a quarter), asked anew at each
    // call; 0 where the desktop says nothing.
    virtual double systemScale() { return 0.0; }
};

// The window system of this build.
Platform& nativePlatform();

// Windows: the module whose resources hold the pictures and whose instance owns the window
// class. Set once by whoever loads the toolkit, before any window; null means the program's own.
void setModuleHandle(void* module);
void* moduleHandle();

enum class DialogResult : uint8_t {
    kChosen,     // path names a regular file
    kCancelled,  // the user gave up, or the dialog's answer was no usable path
    kNoProgram,  // no dialog program could be started: the user saw nothing
};

struct FileType {
    std::string name;       // "PCM Files"
    std::string extension;  // "wav", without the point
};

struct FileRequest {
    std::string title;
    std::vector<FileType> types;  // none: every file
    std::string initialDirectory; // empty: the dialog's own choice
    // A path must be shorter than this many bytes (a caller's buffer, its zero included);
    // a longer answer counts as none.
    size_t pathLimit = 0;
};

// The system's file dialog, for hosts that offer none: on Linux a desktop dialog program
// (zenity, else kdialog) started without a shell. path is empty unless chosen. Modal: returns
// when the dialog ends, calling waiting every few tens of milliseconds until then.
DialogResult runDesktopFileDialog(const FileRequest& request, std::string& path,
                                  const std::function<void()>& waiting);

}  // namespace gui
