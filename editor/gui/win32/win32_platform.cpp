// The Win32 platform: a child window inside the host's HWND, its messages translated into the
// toolkit's events, and a DIB-section back buffer copied to the screen with BitBlt. The host's
// message loop delivers the messages; the toolkit reads them in its idle processing, as on X11.
#include "editor/gui/win32/gdi.h"  // windows.h first: windowsx.h builds on it

#include <windowsx.h>

#include <deque>
#include <memory>

#include "editor/gui/platform.h"

namespace gui {
namespace {

// createChildWindow registers the window class when it is missing, builds a Win32Window and
// returns it only once its HWND exists. From then on the window procedure finds the object through
// the HWND's user data, handle turns messages into queued events, and pollEvent hands them out one
// per call. Pictures go the other way: the caller draws into the surface, and invalidate or
// WM_PAINT copies from it. A count shared by all windows decides when the class is unregistered.
// Once WM_DESTROY has set destroyed_, invalidate, grabPointer and takeFocus do nothing.
constexpr wchar_t kClassName[] = L"SeqSynthEditorWindow";

// A window class is found by its name and its module together, so registering, creating and
// unregistering must all use this one handle. Without a module handle, the executable's own is
// used.
HINSTANCE moduleInstance() {
    auto instance = static_cast<HINSTANCE>(moduleHandle());
    return instance ? instance : GetModuleHandleW(nullptr);
}

// Return, Escape, Backspace and Tab also arrive as WM_CHAR (13, 27, 8 and 9); the
// control-character test there drops them, so a press gives one event and not two.
uint32_t translateKey(WPARAM key) {
    switch (key) {
    case VK_RETURN: return kKeyReturn;
    case VK_ESCAPE: return kKeyEscape;
    case VK_BACK: return kKeyBackspace;
    case VK_DELETE: return kKeyDelete;
    case VK_LEFT: return kKeyLeft;
    case VK_RIGHT: return kKeyRight;
    case VK_UP: return kKeyUp;
    case VK_DOWN: return kKeyDown;
    case VK_HOME: return kKeyHome;
    case VK_END: return kKeyEnd;
    case VK_PRIOR: return kKeyPageUp;
    case VK_NEXT: return kKeyPageDown;
    case VK_TAB: return kKeyTab;
    default: return kKeyNone;
    }
}

class Win32Window final : public PlatformWindow {
public:
    // Makes only the back buffer. Whether that worked is checked in create, which must succeed
    // before the window is used.
    Win32Window(int32_t width, int32_t height) : back_(width, height) {}

    ~Win32Window() override {
        // After a failed create there is nothing to undo: create has already taken back its count.
        if (window_ == nullptr) return;
        // DestroyWindow sends its messages before it returns. With the pointer cleared first, they
        // go to DefWindowProcW and not to an object that is half torn down.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        if (GetCapture() == window_) ReleaseCapture();
        // The host may have destroyed its window, and ours with it, first.
        if (!destroyed_) DestroyWindow(window_);
        // A class left registered would outlive the DLL's code if the host unloads it.
        if (--liveWindows == 0) UnregisterClassW(kClassName, moduleInstance());
    }

    bool create(HWND parent) {
        if (!back_.valid()) return false;
        // Counted before the attempt and taken back if it fails. With two windows open the count
        // goes 2, 3, 2 and the class stays; with none it goes 0, 1, 0 and the class is removed.
        ++liveWindows;
        // The last argument reaches procedure in WM_NCCREATE. Messages sent during creation
        // therefore already find the object, but with window_ still null, so handle must use the
        // hwnd it is given.
        window_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, back_.width,
                                  back_.height, parent, nullptr, moduleInstance(), this);
        if (window_ == nullptr && --liveWindows == 0) UnregisterClassW(kClassName, moduleInstance());
        return window_ != nullptr;
    }

    NativeSurface* surface() override { return &back_; }

    void invalidate(const CRect& area) override {
        if (destroyed_) return;
        const CRect clipped = area.intersection(CRect{0, 0, back_.width, back_.height});
        if (clipped.isEmpty()) return;
        // GDI may hold back drawing calls in a batch; this completes the calling thread's before
        // the buffer is copied.
        GdiFlush();
        HDC dc = GetDC(window_);
        if (!dc) return;
        BitBlt(dc, clipped.left, clipped.top, clipped.width(), clipped.height(), back_.dc, clipped.left,
               clipped.top, SRCCOPY);
        ReleaseDC(window_, dc);
    }

    bool pollEvent(Event& event) override {
        // Messages for this window that the host's loop has not dispatched yet.
        MSG message;
        // The HWND filter leaves the host's other messages in the queue. destroyed_ is tested in
        // each round because a dispatched message may be the one that ends the window.
        while (!destroyed_ && PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
            // Posts the WM_CHAR that belongs to a WM_KEYDOWN; a later round of this loop picks it
            // up.
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (events_.empty()) return false;
        event = events_.front();
        events_.pop_front();
        return true;
    }

    void grabPointer(bool grab) override {
        if (destroyed_) return;
        if (grab)
            SetCapture(window_);
        else if (GetCapture() == window_)
            ReleaseCapture();
    }

    void takeFocus() override {
        if (!destroyed_) SetFocus(window_);
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        // handle does not claim this message, so it goes on to DefWindowProcW, whose answer lets
        // the creation continue.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        // Inside a host's dialog, arrows, Tab and Return still reach the entry fields.
        if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
        auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && self->handle(hwnd, message, wParam, lParam)) return 0;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

private:
    void push(EventType type, LPARAM where = 0, int32_t button = 0) {
        Event event;
        event.type = type;
        // Coordinates are signed 16-bit values. With the pointer captured and 5 pixels left of the
        // window, the low word is 0xFFFB: this macro gives -5, where LOWORD would give 65531.
        event.where = CPoint{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
        event.button = button;
        events_.push_back(event);
    }

    // True when the message is handled here.
    bool handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_ERASEBKGND:
            return true;  // the back buffer covers everything: no flash of a blank window
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            const RECT& r = paint.rcPaint;
            BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, back_.dc, r.left, r.top, SRCCOPY);
            EndPaint(hwnd, &paint);
            Event event;
            event.type = EventType::kExpose;
            event.area = CRect{r.left, r.top, r.right, r.bottom};
            events_.push_back(event);
            return true;
        }
        case WM_MOUSEACTIVATE:
            SetFocus(hwnd);
            return false;
        case WM_LBUTTONDOWN: push(EventType::kButtonPress, lParam, 1); return true;
        case WM_LBUTTONUP: push(EventType::kButtonRelease, lParam, 1); return true;
        case WM_MBUTTONDOWN: push(EventType::kButtonPress, lParam, 2); return true;
        case WM_MBUTTONUP: push(EventType::kButtonRelease, lParam, 2); return true;
        case WM_RBUTTONDOWN: push(EventType::kButtonPress, lParam, 3); return true;
        case WM_RBUTTONUP: push(EventType::kButtonRelease, lParam, 3); return true;
        case WM_MOUSEMOVE:
            // Windows tells of the pointer leaving only when asked, once per entry.
            if (!trackingLeave_) {
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
                trackingLeave_ = TrackMouseEvent(&track) != 0;
            }
            push(EventType::kMotion, lParam);
            return true;
        case WM_MOUSELEAVE:
            trackingLeave_ = false;
            push(EventType::kPointerLeft);
            return true;
        case WM_MOUSEWHEEL: {
            // Screen coordinates here; a wheel notch is a press and release of button 4 or 5.
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(hwnd, &p);
            const LPARAM where = MAKELPARAM(p.x, p.y);
            const int32_t button = GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? kWheelUp : kWheelDown;
            push(EventType::kButtonPress, where, button);
            push(EventType::kButtonRelease, where, button);
            return true;
        }
        case WM_KEYDOWN: {
            const uint32_t key = translateKey(wParam);
            if (key == kKeyNone) return false;  // printable keys come as WM_CHAR
            Event event;
            event.type = EventType::kKeyPress;
            event.key = key;
            events_.push_back(event);
            return true;
        }
        case WM_CHAR: {
            const auto c = static_cast<wchar_t>(wParam);
            constexpr wchar_t kControlA = 0x01;
            if (c == kControlA) {
                Event event;
                event.type = EventType::kKeyPress;
                event.key = kKeySelectAll;
                events_.push_back(event);
                return true;
            }
            if (c < 0x20 || c == 0x7f || (c >= 0xd800 && c <= 0xdfff)) return true;  // keys above
            Event event;
            event.type = EventType::kKeyPress;
            const std::string text = narrow(std::wstring(1, c));
            text.copy(event.text, sizeof event.text - 1);
            events_.push_back(event);
            return true;
        }
        case WM_KILLFOCUS: push(EventType::kFocusOut); return true;
        case WM_DESTROY:
            destroyed_ = true;
            push(EventType::kDestroyed);
            return true;
        default:
            return false;
        }
    }

    static inline int liveWindows = 0;  // UI thread only

    GdiSurface back_;
    HWND window_ = nullptr;
    std::deque<Event> events_;
    bool destroyed_ = false;
    bool trackingLeave_ = false;
};

class Win32Platform final : public Platform {
public:
    std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int32_t width, int32_t height) override {
        auto parentWindow = static_cast<HWND>(parent);
        if (!parentWindow || !IsWindow(parentWindow) || width <= 0 || height <= 0) return nullptr;
        if (!registerClass()) return nullptr;
        auto window = std::make_unique<Win32Window>(width, height);
        if (!window->create(parentWindow)) return nullptr;
        return window;
    }
    // The GDI build draws at 1 × only.
    bool scales() const override { return false; }

private:
    static bool registerClass() {
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        // The class is shared by all windows of this module, and registering the name a second
        // time would fail.
        if (GetClassInfoExW(moduleInstance(), kClassName, &existing)) return true;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = 0;  // no CS_DBLCLKS: a double click arrives as two clicks, as on X11
        wc.lpfnWndProc = &Win32Window::procedure;
        wc.hInstance = moduleInstance();
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }
};

}  // namespace

Platform& nativePlatform() {
    static Win32Platform platform;
    return platform;
}

}  // namespace gui
