// The host's editor window: sized from effEditGetRect, idled at 50 Hz, resized on request.
#include "host/editor_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <string>

namespace vsthost {
namespace {

constexpr int kIdleIntervalMs = 20;
constexpr int kFallbackWidth = 400;
constexpr int kFallbackHeight = 300;

bool editorRect(VstPlugin& plugin, int& width, int& height) {
    vst2::ERect* rect = nullptr;
    plugin.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    if (rect == nullptr) return false;
    const int w = rect->right - rect->left;
    const int h = rect->bottom - rect->top;
    if (w < 2 || h < 2) return false;
    width = w;
    height = h;
    return true;
}

// Named after the plug-in: the name it reports, else its file's name ("seqsynth").
std::string fileStem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string windowTitle(VstPlugin& plugin) {
    if (std::string name = plugin.effectName(); !name.empty()) return name;
    if (std::string name = plugin.productString(); !name.empty()) return name;
    return fileStem(plugin.path());
}

// The window destroyed from outside takes the plug-in's child with it: the plug-in's next
// requests on it fail, which Xlib's default handler would answer by ending the program.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::string editorUnavailable(VstPlugin& plugin) {
    if (!plugin.hasFlag(vst2::effFlagsHasEditor)) return "the plug-in announces no editor";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return "cannot open the X display (is DISPLAY set?)";
    XCloseDisplay(display);
    return {};
}

EditorRun runEditor(VstPlugin& plugin, double seconds, const std::atomic<bool>* stop) {
    EditorRun run;
    if (!plugin.hasFlag(vst2::effFlagsHasEditor)) {
        run.error = "the plug-in announces no editor";
        return run;
    }
    XInitThreads();
    // Some plug-ins crash measuring their editor without a display, so the display comes first.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        run.error = "cannot open the X display (is DISPLAY set?)";
        return run;
    }
    int width = kFallbackWidth, height = kFallbackHeight;
    const bool sizedBeforeOpen = editorRect(plugin, width, height);

    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                        static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                        BlackPixel(display, screen), BlackPixel(display, screen));
    const std::string title = windowTitle(plugin);
    std::string instance = fileStem(plugin.path());
    XStoreName(display, window, title.c_str());
    XClassHint* classHint = XAllocClassHint();
    if (classHint) {
        classHint->res_name = instance.data();
        classHint->res_class = const_cast<char*>(title.c_str());
        XSetClassHint(display, window, classHint);
        XFree(classHint);
    }
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    // The plug-in makes its window a child of ours: ours must exist on the server first.
    XSync(display, False);

    run.width = width;
    run.height = height;
    plugin.host().sizeWindow = [&](int32_t w, int32_t h) {
        if (w < 1 || h < 1) return false;
        XResizeWindow(display, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XFlush(display);
        run.width = w;
        run.height = h;
        return true;
    };

    // Ardour and Carla pass their Display* in value; plug-ins normally open their own connection.
    plugin.dispatch(vst2::effEditOpen, 0, reinterpret_cast<intptr_t>(display),
                    reinterpret_cast<void*>(window));
    // Plug-ins that give no rect before opening give it afterwards.
    int w = width, h = height;
    if (!sizedBeforeOpen && editorRect(plugin, w, h)) {
        XResizeWindow(display, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
        run.width = w;
        run.height = h;
    }
    XFlush(display);

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto nextIdle = started;
    const int fd = ConnectionNumber(display);
    bool open = true;
    bool destroyed = false;
    while (open) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage &&
                static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
                open = false;
                run.end = EditorRun::End::Closed;
            } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
                open = false;
                destroyed = true;
                run.end = EditorRun::End::Destroyed;
            } else if (event.type == ConfigureNotify && event.xconfigure.window == window) {
                run.width = event.xconfigure.width;
                run.height = event.xconfigure.height;
            }
        }
        if (!open) break;
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            run.end = EditorRun::End::Stopped;
            break;
        }
        const auto now = Clock::now();
        if (seconds > 0.0 && std::chrono::duration<double>(now - started).count() >= seconds) break;
        if (now >= nextIdle) {
            plugin.dispatch(vst2::effEditIdle);
            ++run.idleCalls;
            nextIdle += std::chrono::milliseconds(kIdleIntervalMs);
            if (nextIdle < now) nextIdle = now + std::chrono::milliseconds(kIdleIntervalMs);
            continue;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextIdle - now).count();
        pollfd waiting{fd, POLLIN, 0};
        poll(&waiting, 1, static_cast<int>(wait) + 1);
    }

    XErrorHandler previous = destroyed ? XSetErrorHandler(ignoreXError) : nullptr;
    plugin.dispatch(vst2::effEditClose);
    plugin.host().sizeWindow = nullptr;
    if (!destroyed) XDestroyWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    if (destroyed) XSetErrorHandler(previous);
    run.ok = true;
    return run;
}

}  // namespace vsthost
