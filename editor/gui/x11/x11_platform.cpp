// The X11 platform: the editor's own connection to the server, a child window inside the
// host's window, event translation, and a back buffer shown through cairo's Xlib surface.
// The only file of the editor that includes Xlib.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "editor/gui/back_buffers.h"
#include "editor/gui/platform.h"
#include "editor/gui/scale.h"

namespace gui {
namespace {

// Errors on our own connections are expected (the host may destroy its window, and with it
// ours, before it closes the editor) and must not reach Xlib's default handler, which exits
// the process. Errors on any other connection belong to the host's handler.
struct OurDisplay {
    Display* display;
    // Set by onXError and read after an XSync, when the errors of earlier requests have arrived.
    // Zero means no error so far.
    std::atomic<int> lastError{0};
};

// Guards ourDisplays and is taken inside the handler. Never hold it across an Xlib call: the
// handler can run on the same thread within that call and would then wait for itself.
std::mutex displaysMutex;
std::vector<OurDisplay*> ourDisplays;
// Atomic because the handler reads it without taking handlerMutex.
std::atomic<XErrorHandler> previousHandler{nullptr};
std::mutex handlerMutex;  // never taken inside the handler
// Connections that need the handler, guarded by handlerMutex. Only the steps from 0 to 1 and from
// 1 to 0 touch Xlib's handler.
int handlerUsers = 0;

int onXError(Display* display, XErrorEvent* error) {
    {
        std::lock_guard<std::mutex> lock(displaysMutex);
        for (OurDisplay* ours : ourDisplays) {
            if (ours->display == display) {
                ours->lastError.store(error->error_code);
                return 0;
            }
        }
    }
    // The lock is released by now, so the host's handler runs without holding up other threads
    // that register or close a display.
    XErrorHandler previous = previousHandler.load();
    return previous ? previous(display, error) : 0;
}

void installHandler() {
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (handlerUsers++ == 0) {
        XErrorHandler previous = XSetErrorHandler(onXError);
        // The handler found may be ours already, for instance when another library saved it,
        // replaced it and put it back after our last window closed. Storing it would make onXError
        // call itself without end.
        previousHandler.store(previous == onXError ? nullptr : previous);
    }
}

void removeHandler() {
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (--handlerUsers > 0) return;
    // Xlib has no call that only reads the handler, so it is swapped out to see which one was set.
    // previousHandler keeps its value: code that still chains to onXError is then passed on to the
    // earlier handler.
    XErrorHandler current = XSetErrorHandler(previousHandler.load());
    // Someone installed a handler after ours: leave theirs in place.
    if (current != onXError) XSetErrorHandler(current);
}

OurDisplay* registerDisplay(Display* display) {
    // Allocated on its own so that the pointer stays valid while the vector grows. It belongs to
    // the caller until unregisterDisplay deletes it.
    auto* ours = new OurDisplay{display};
    std::lock_guard<std::mutex> lock(displaysMutex);
    ourDisplays.push_back(ours);
    return ours;
}

void unregisterDisplay(OurDisplay* ours) {
    {
        // Call this only after XCloseDisplay: an error that arrives while the connection closes
        // must still find its entry.
        std::lock_guard<std::mutex> lock(displaysMutex);
        ourDisplays.erase(std::remove(ourDisplays.begin(), ourDisplays.end(), ours),
                          ourDisplays.end());
    }
    delete ours;
}

// XLookupString gives Latin-1; the toolkit speaks UTF-8.
void latin1ToUtf8(const char* in, int length, char* out, size_t room) {
    size_t n = 0;
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            // One byte is kept for the terminator, so room must be at least 1.
            if (n + 1 >= room) break;
            out[n++] = static_cast<char>(c);
        } else {
            // A character that does not fit is left out whole. With room 8 and 6 bytes written,
            // two more would leave no place for the terminator, so the loop stops.
            if (n + 2 >= room) break;
            // Two bytes cover all of Latin-1's upper half. For 0xE9 the top bits are 3, giving
            // 0xC3, and the low six are 0x29, giving 0xA9.
            out[n++] = static_cast<char>(0xc0 | (c >> 6));
            out[n++] = static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    out[n] = 0;
}

uint32_t translateKey(KeySym keysym) {
    // With Num Lock on, the keypad's digits have keysyms of their own that are not listed here;
    // they end as kKeyNone and are sent as text.
    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter:
        return kKeyReturn;
    case XK_Escape:
        return kKeyEscape;
    case XK_BackSpace:
        return kKeyBackspace;
    case XK_Delete:
    case XK_KP_Delete:
        return kKeyDelete;
    case XK_Left:
    case XK_KP_Left:
        return kKeyLeft;
    case XK_Right:
    case XK_KP_Right:
        return kKeyRight;
    case XK_Up:
    case XK_KP_Up:
        return kKeyUp;
    case XK_Down:
    case XK_KP_Down:
        return kKeyDown;
    case XK_Home:
    case XK_KP_Home:
        return kKeyHome;
    case XK_End:
    case XK_KP_End:
        return kKeyEnd;
    case XK_Page_Up:
        return kKeyPageUp;
    case XK_Page_Down:
        return kKeyPageDown;
    case XK_Tab:
        return kKeyTab;
    default:
        return kKeyNone;
    }
}

class X11Window final : public PlatformWindow {
public:
    X11Window(Display* display, OurDisplay* ours, Window parent, Window window, Visual* visual,
              int32_t width, int32_t height)
        : display_(display), ours_(ours), parent_(parent), window_(window), visual_(visual),
          width_(width), height_(height) {
        back_ = takeBackBuffer(width, height);
        XWindowAttributes attributes;
        // The usual 24-bit true-colour window takes the back buffer's pixels as they are.
        direct_ = XGetWindowAttributes(display, window, &attributes) && attributes.depth == 24 &&
                  visual->c_class == TrueColor && visual->red_mask == 0xff0000 &&
                  visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
        if (direct_)
            gc_ = XCreateGC(display, window, 0, nullptr);
        else
            screen_ = cairo_xlib_surface_create(display, window, visual, width, height);
    }

    ~X11Window() override {
        if (grabbed_) XUngrabPointer(display_, CurrentTime);
        if (screen_) {
            // cairo keeps per-connection state in its device: finish it while connected.
            cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(screen_));
            cairo_surface_destroy(screen_);
            cairo_device_finish(device);
            cairo_device_destroy(device);
        }
        if (gc_) XFreeGC(display_, gc_);
        giveBackBuffer(back_);
        // Harmless if the host destroyed its window (and ours with it) first: the error is
        // ours and swallowed.
        if (!destroyed_) XDestroyWindow(display_, window_);
        XSync(display_, False);
        XCloseDisplay(display_);
        unregisterDisplay(ours_);
        removeHandler();
    }

    cairo_surface_t* surface() override { return back_; }

    bool resize(int32_t width, int32_t height) override {
        if (destroyed_ || width <= 0 || height <= 0) return false;
        cairo_surface_t* back = takeBackBuffer(width, height);
        if (cairo_surface_status(back) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(back);
            return false;
        }
        giveBackBuffer(back_);
        back_ = back;
        width_ = width;
        height_ = height;
        if (screen_) cairo_xlib_surface_set_size(screen_, width, height);
        XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(display_);
        return true;
    }

    void* nativeHandle() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }
    int eventFd() const override { return ConnectionNumber(display_); }

    CRect parentArea() const override {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        // A parent already gone fails here; the error is ours and swallowed.
        if (destroyed_ || !XGetGeometry(display_, parent_, &root, &x, &y, &width, &height, &border, &depth))
            return {};
        return CRect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    }

    void invalidate(const CRect& area) override {
        if (destroyed_) return;
        const CRect clipped = area.intersection(CRect{0, 0, width_, height_});
        if (clipped.isEmpty()) return;
        // cairo must complete its pending drawing before putImage reads the pixels from memory.
        cairo_surface_flush(back_);
        if (direct_) {
            putImage(clipped);
            XFlush(display_);
            return;
        }
        cairo_t* cr = cairo_create(screen_);
        // Replaces the window's pixels and does not blend with them.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, back_, 0, 0);
        cairo_rectangle(cr, clipped.left, clipped.top, clipped.width(), clipped.height());
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(screen_);
        // Requests wait in Xlib's buffer until something sends them; without this the picture
        // could stay unseen until the next read of events.
        XFlush(display_);
    }

    bool pollEvent(Event& event) override {
        // XNextEvent blocks on an empty queue, so it is called only when an event is waiting.
        // Events that translate to nothing are passed over within the same call.
        while (XPending(display_) > 0) {
            XEvent native;
            XNextEvent(display_, &native);
            if (translate(native, event)) return true;
        }
        return false;
    }

    void grabPointer(bool grab) override {
        if (destroyed_) return;
        if (grab && !grabbed_) {
            // The server may refuse, for example while another client holds the pointer. grabbed_
            // then stays false, so a later request tries again and no ungrab is sent for a grab
            // that was never held.
            grabbed_ = XGrabPointer(display_, window_, False,
                                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                    GrabModeAsync, GrabModeAsync, None, None,
                                    CurrentTime) == GrabSuccess;
        } else if (!grab && grabbed_) {
            XUngrabPointer(display_, CurrentTime);
            grabbed_ = false;
        }
        XFlush(display_);
    }

    void takeFocus() override {
        if (destroyed_) return;
        // The server reports an error if the window is not viewable at this moment; onXError
        // absorbs it, and the focus stays where it was.
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XFlush(display_);
    }

private:
    void putImage(const CRect& area) {
        // Only a description of the back buffer's memory: no pixels are copied here, and the
        // stride tells Xlib where each row starts.
        XImage* image = XCreateImage(
            display_, visual_, 24, ZPixmap, 0,
            reinterpret_cast<char*>(cairo_image_surface_get_data(back_)),
            static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32,
            cairo_image_surface_get_stride(back_));
        if (!image) return;
        // cairo's pixels are 32-bit words in this machine's byte order.
        const uint32_t probe = 1;
        // The first byte of the number 1 is 1 on a little-endian machine and 0 on a big-endian
        // one. Xlib swaps bytes when the server's order differs from the one given.
        image->byte_order = *reinterpret_cast<const unsigned char*>(&probe) ? LSBFirst : MSBFirst;
        image->bits_per_pixel = 32;
        image->red_mask = 0xff0000;
        image->green_mask = 0xff00;
        image->blue_mask = 0xff;
        XPutImage(display_, window_, gc_, image, area.left, area.top, area.left, area.top,
                  static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()));
        image->data = nullptr;  // the back buffer's, not Xlib's to free
        XDestroyImage(image);
    }

    bool translate(const XEvent& native, Event& event) {
        if (native.xany.window != window_) return false;
        event = Event{};
        switch (native.type) {
        case Expose:
            event.type = EventType::kExpose;
            event.area = CRect{native.xexpose.x, native.xexpose.y,
                               native.xexpose.x + native.xexpose.width,
                               native.xexpose.y + native.xexpose.height};
            return true;
        case ButtonPress:
        case ButtonRelease:
            event.type = native.type == ButtonPress ? EventType::kButtonPress
                                                    : EventType::kButtonRelease;
            event.where = CPoint{native.xbutton.x, native.xbutton.y};
            event.button = static_cast<int32_t>(native.xbutton.button);
            return true;
        case MotionNotify:
            event.type = EventType::kMotion;
            event.where = CPoint{native.xmotion.x, native.xmotion.y};
            return true;
        case LeaveNotify:
            // Into a child is not out; we have none, but a host's reparenting may make one.
            if (native.xcrossing.detail == NotifyInferior) return false;
            event.type = EventType::kPointerLeft;
            event.where = CPoint{native.xcrossing.x, native.xcrossing.y};
            return true;
        case KeyPress: {
            char text[8];
            KeySym keysym = NoSymbol;
            XKeyEvent key = native.xkey;
            const int length = XLookupString(&key, text, sizeof text - 1, &keysym, nullptr);
            event.type = EventType::kKeyPress;
            event.key = translateKey(keysym);
            if ((key.state & ControlMask) && (keysym == XK_a || keysym == XK_A))
                event.key = kKeySelectAll;
            if (event.key == kKeyNone) latin1ToUtf8(text, length, event.text, sizeof event.text);
            return event.key != kKeyNone || event.text[0] != 0;
        }
        case FocusOut:
            // Grabs move the focus only for a while; the pointer's focus is no focus.
            if (native.xfocus.mode == NotifyGrab || native.xfocus.mode == NotifyUngrab ||
                native.xfocus.detail == NotifyPointer || native.xfocus.detail == NotifyInferior)
                return false;
            event.type = EventType::kFocusOut;
            return true;
        case DestroyNotify:
            if (native.xdestroywindow.window != window_) return false;
            destroyed_ = true;
            grabbed_ = false;
            event.type = EventType::kDestroyed;
            return true;
        default:
            return false;
        }
    }

    Display* display_;
    OurDisplay* ours_;
    Window parent_;
    Window window_;
    Visual* visual_;
    int32_t width_;
    int32_t height_;
    cairo_surface_t* back_;
    cairo_surface_t* screen_ = nullptr;  // other visuals: cairo converts
    GC gc_ = nullptr;
    bool direct_ = false;
    bool destroyed_ = false;
    bool grabbed_ = false;
};

// Other threads (a host's, or another instance's) may use Xlib as well.
void initThreads() {
    static std::once_flag threadsReady;
    std::call_once(threadsReady, [] { XInitThreads(); });
}

// The value of the Xft.dpi line in the server's resources (as xrdb loads them: one
// "name:<blanks>value" per line), 0 when there is none.
double xftDpi(const char* resources) {
    if (!resources) return 0.0;
    constexpr char kName[] = "Xft.dpi";
    for (const char* line = resources; *line;) {
        const char* end = std::strchr(line, '\n');
        if (!end) end = line + std::strlen(line);
        const char* p = line;
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        const size_t nameLength = sizeof kName - 1;
        if (static_cast<size_t>(end - p) > nameLength && std::strncmp(p, kName, nameLength) == 0) {
            p += nameLength;
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
            if (p < end && *p == ':') {
                ++p;
                while (p < end && (*p == ' ' || *p == '\t')) ++p;
                // Not strtod: the host's locale may want a decimal comma.
                double dpi = 0.0;
                if (std::from_chars(p, end, dpi).ec == std::errc()) return dpi;
            }
        }
        line = *end ? end + 1 : end;
    }
    return 0.0;
}

class X11Platform final : public Platform {
public:
    double systemScale() override {
        initThreads();
        Display* display = XOpenDisplay(nullptr);
        if (!display) return 0.0;
        // Read when the connection opened: the resources as they are now.
        const double factor = scaleFromDpi(xftDpi(XResourceManagerString(display)));
        XCloseDisplay(display);
        return factor;
    }

    std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int32_t width,
                                                      int32_t height) override {
        initThreads();

        const auto parentWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
        if (parentWindow == 0 || width <= 0 || height <= 0) return nullptr;
        Display* display = XOpenDisplay(nullptr);
        if (!display) return nullptr;
        installHandler();
        OurDisplay* ours = registerDisplay(display);

        auto fail = [&](Window window) -> std::unique_ptr<PlatformWindow> {
            if (window) XDestroyWindow(display, window);
            XSync(display, False);
            XCloseDisplay(display);
            unregisterDisplay(ours);
            removeHandler();
            return nullptr;
        };

        XWindowAttributes parentAttributes;
        if (!XGetWindowAttributes(display, parentWindow, &parentAttributes)) return fail(0);

        XSetWindowAttributes attributes{};
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | LeaveWindowMask | KeyPressMask | FocusChangeMask |
                                StructureNotifyMask;
        attributes.background_pixmap = None;  // no flash of a blank window before the picture
        attributes.border_pixel = 0;
        const Window window = XCreateWindow(
            display, parentWindow, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
            CWEventMask | CWBackPixmap | CWBorderPixel, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        if (ours->lastError.load() != 0) return fail(window);

        return std::make_unique<X11Window>(display, ours, parentWindow, window, parentAttributes.visual,
                                           width, height);
    }
};

}  // namespace

Platform& nativePlatform() {
    static X11Platform platform;
    return platform;
}

}  // namespace gui
