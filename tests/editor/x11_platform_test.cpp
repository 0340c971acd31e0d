// The editor on a real X server (its own Xvfb): the window's size and pixels, opening and
// closing many times, and the host's bad habits.
#include <gtest/gtest.h>

#include "editor/gui/bitmap.h"
#include "editor/gui/headless/headless_platform.h"
#include "editor/layout.h"
#include "editor/seq_synth_editor.h"
#include "tests/editor/fake_synth.h"
#include "tests/editor/private_config.h"
#include "tests/editor/xvfb.h"

// Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the editor against a private X server and looks at it from the host's side, over a second
// connection that owns the parent window. The tests compare the window's pixels with a headless
// twin, open and close the editor under awkward conditions, and send it pointer and key events.
// The editor reads events and draws in idle(), and the server serves the two connections
// independently, so tests sync, wait or retry before they judge what has reached the other side.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

uint32_t imagePixel(cairo_surface_t* surface, int32_t x, int32_t y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The stride is in bytes, so it is added before the cast to 32-bit pixels; the mask drops the
    // byte that holds no colour. A surface cairo has drawn on has to be flushed before this reads
    // it.
    return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffffu;
}

class X11EditorTest : public XvfbSuite {
protected:
    void SetUp() override {
        openParent(525, 244);
        // A skip or a failed assertion in openParent() returns from that function alone, so SetUp
        // has to stop here itself; otherwise it would go on without a parent window.
        if (IsSkipped() || HasFatalFailure()) return;
        effect.loadTestValues();
        // Throws away what loading the values logged, so a test sees its own calls alone.
        effect.takeLog();
        editor = effect.editor();
    }

    void TearDown() override {
        // Runs before the members are destroyed, so an editor that a test left open loses its
        // parent window first.
        closeParent();
    }

    // The host hands over its window as a pointer-sized handle that holds the X window id; it is
    // never a real address.
    void* parentHandle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(parent)); }

    std::vector<Window> children() {
        Window root = 0, up = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        // Zero means the query failed, and the result stays empty. The list belongs to Xlib's
        // allocator and goes back through XFree; with no children it is null.
        if (XQueryTree(display, parent, &root, &up, &list, &count)) {
            out.assign(list, list + count);
            if (list) XFree(list);
        }
        return out;
    }

    // The editor's window as the server shows it, as 0xRRGGBB pixels in an image surface.
    cairo_surface_t* grab(Window window) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes)) return nullptr;
        const int width = attributes.width, height = attributes.height;
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image) return nullptr;
        cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        unsigned char* data = cairo_image_surface_get_data(out);
        const int stride = cairo_image_surface_get_stride(out);
        auto channel = [](unsigned long pixel, unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++shift;
            }
            return static_cast<uint32_t>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                reinterpret_cast<uint32_t*>(data + y * stride)[x] =
                    channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                    channel(p, image->blue_mask);
            }
        cairo_surface_mark_dirty(out);
        XDestroyImage(image);
        return out;
    }

    // The toolkit's own drawing of the editor at factor, from the headless platform, for the
    // same values; waits until the server shows the editor's window the same in its corners.
    // The number of pixels that differ, -1 when nothing could be read.
    int differencesFromTheToolkit(Window window, double factor) {
        gui::HeadlessPlatform headless;
        FakeSynth twin{&headless};
        twin.loadTestValues();
        twin.editor()->setHostScale(factor);
        if (!twin.editor()->open(nullptr)) return -1;
        twin.editor()->idle();
        cairo_surface_t* expected = headless.window()->screen();
        cairo_surface_flush(expected);
        const int width = cairo_image_surface_get_width(expected);
        const int height = cairo_image_surface_get_height(expected);
        // The server draws the other connection's requests in its own time.
        cairo_surface_t* shot = nullptr;
        for (int attempt = 0; attempt < 100; ++attempt) {
            editor->idle();
            XSync(display, False);
            if (shot) cairo_surface_destroy(shot);
            shot = grab(window);
            if (!shot) return -1;
            if (cairo_image_surface_get_width(shot) == width &&
                imagePixel(shot, 0, 0) == imagePixel(expected, 0, 0) &&
                imagePixel(shot, width - 1, height - 1) == imagePixel(expected, width - 1, height - 1))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        int differing = cairo_image_surface_get_width(shot) == width ? 0 : -1;
        for (int y = 0; differing >= 0 && y < height; ++y)
            for (int x = 0; x < width; ++x) differing += imagePixel(shot, x, y) != imagePixel(expected, x, y);
        cairo_surface_destroy(shot);
        return differing;
    }

    // Sets the server's resources as xrdb would, or takes them away (null).
    void setResources(const char* resources) {
        const Atom property = XInternAtom(display, "RESOURCE_MANAGER", False);
        if (resources)
            XChangeProperty(display, DefaultRootWindow(display), property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(resources), static_cast<int>(std::strlen(resources)));
        else
            XDeleteProperty(display, DefaultRootWindow(display), property);
        XSync(display, False);
    }

    XWindowAttributes childAttributes() {
        XWindowAttributes attributes{};
        const std::vector<Window> kids = children();
        if (kids.size() == 1) XGetWindowAttributes(display, kids[0], &attributes);
        return attributes;
    }

    PrivateConfig config;
    FakeSynth effect;
    SeqSynthEditor* editor = nullptr;
};

TEST_F(X11EditorTest, WindowShowsTheBackgroundAndTheControlsAtTheirPlaces) {
    ASSERT_TRUE(editor->open(parentHandle()));
    const std::vector<Window> kids = children();
    ASSERT_EQ(kids.size(), 1u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, kids[0], &attributes));
    EXPECT_EQ(attributes.width, 525);
    EXPECT_EQ(attributes.height, 244);

    // What the toolkit draws, from the headless platform, for the same values.
    gui::HeadlessPlatform headless;
    FakeSynth twin{&headless};
    twin.loadTestValues();
    SeqSynthEditor* reference = twin.editor();
    ASSERT_TRUE(reference->open(nullptr));
    // Paints the reference; before this call its surface does not yet show the controls.
    reference->idle();
    cairo_surface_t* expected = headless.window()->screen();
    cairo_surface_flush(expected);

    // The server draws the other connection's requests in its own time.
    cairo_surface_t* shot = nullptr;
    // XSync() waits for this connection's requests, not the editor's, so the picture is polled: up
    // to 100 tries, 20 ms apart, about two seconds. Two opposite corners serve as the sign that
    // the drawing has arrived. If they never match, the last shot goes on to the full comparison
    // and fails there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        editor->idle();
        XSync(display, False);
        if (shot) cairo_surface_destroy(shot);
        shot = grab(kids[0]);
        ASSERT_NE(shot, nullptr);
        if (imagePixel(shot, 0, 0) == imagePixel(expected, 0, 0) &&
            imagePixel(shot, 524, 243) == imagePixel(expected, 524, 243))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Saved before the comparison, so a failing run leaves its picture too.
    cairo_surface_write_to_png(shot, SEQSYNTH_ARTEFACT_DIR "/editor_screenshot.png");

    CBitmap* background = new CBitmap(seqsynth::layout::kBackgroundPicture);
    ASSERT_TRUE(background->isLoaded());
    cairo_surface_flush(background->surface());
    // One flag per pixel, row by row, set where a control's rectangle lies. Right and bottom edges
    // are exclusive.
    std::vector<bool> covered(525 * 244, false);
    for (const auto& row : seqsynth::layout::kControls)
        for (int y = row.rect.top; y < row.rect.bottom; ++y)
            for (int x = row.rect.left; x < row.rect.right; ++x) covered[y * 525 + x] = true;
    // insideWrong is counted over the whole window against the twin's drawing; outsideWrong takes
    // just the pixels no control covers and compares them with the bare picture.
    int outsideWrong = 0, insideWrong = 0;
    for (int y = 0; y < 244; ++y)
        for (int x = 0; x < 525; ++x) {
            const uint32_t got = imagePixel(shot, x, y);
            if (got != imagePixel(expected, x, y)) ++insideWrong;
            if (!covered[y * 525 + x] && got != imagePixel(background->surface(), x, y))
                ++outsideWrong;
        }
    EXPECT_EQ(outsideWrong, 0) << "pixels outside the controls that are not picture 128";
    EXPECT_EQ(insideWrong, 0) << "pixels that differ from the toolkit's own drawing";

    // Fields, menus and sliders draw something of their own inside their rectangles.
    for (const auto& row : seqsynth::layout::kControls) {
        if (row.kind == seqsynth::layout::Kind::kSwitch || row.kind == seqsynth::layout::Kind::kKick)
            continue;
        int differs = 0;
        for (int y = row.rect.top; y < row.rect.bottom; ++y)
            for (int x = row.rect.left; x < row.rect.right; ++x)
                differs += imagePixel(shot, x, y) != imagePixel(background->surface(), x, y);
        EXPECT_GT(differs, 0) << "tag " << row.tag;
    }
    // Gives back the reference that new created.
    background->forget();
    cairo_surface_destroy(shot);
}

TEST_F(X11EditorTest, AtEachScaleTheWindowHasItsSizeAndTheToolkitsPixels) {
    struct Case {
        double factor;
        int width, height;
    };
    const Case kCases[] = {{1.5, 788, 366}, {2.0, 1050, 488}, {3.0, 1575, 732}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.factor);
        XResizeWindow(display, parent, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
        editor->setHostScale(c.factor);
        ASSERT_TRUE(editor->open(parentHandle()));
        const XWindowAttributes attributes = childAttributes();
        EXPECT_EQ(attributes.width, c.width);
        EXPECT_EQ(attributes.height, c.height);
        EXPECT_EQ(editor->width(), c.width);
        EXPECT_EQ(editor->height(), c.height);
        EXPECT_EQ(differencesFromTheToolkit(children()[0], c.factor), 0);
        editor->close();
    }
}

// A desktop at 150 % or 200 % says so in the Xft.dpi resource; it is what reaches the editor where
// the host gives no factor (jalv and suil never do), and a host's factor outranks it.
TEST_F(X11EditorTest, TheServersXftDpiSetsTheScaleWhereNoHostFactorIsGiven) {
    struct Case {
        const char* resources;
        double hostFactor;
        int width, height;
    };
    const Case kCases[] = {
        {"Xft.dpi:\t192\n", 0.0, 1050, 488},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 0.0, 788, 366},
        {"Xft.dpi: 96\n", 0.0, 525, 244},
        {"*.dpi:\t192\n", 0.0, 525, 244},
        {"Xft.dpi:\t192\n", 1.5, 788, 366},
        {"Xft.dpi:\t192\n", 1.0, 525, 244},
    };
    XResizeWindow(display, parent, 1050, 488);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.resources << c.hostFactor);
        setResources(c.resources);
        editor->setHostScale(c.hostFactor);
        vst2::ERect* rect = nullptr;
        ASSERT_TRUE(effect.getEditor()->getRect(&rect));
        EXPECT_EQ(rect->right, c.width);
        EXPECT_EQ(rect->bottom, c.height);
        ASSERT_TRUE(editor->open(parentHandle()));
        EXPECT_EQ(childAttributes().width, c.width);
        EXPECT_EQ(childAttributes().height, c.height);
        editor->close();
    }
    setResources(nullptr);
}

TEST_F(X11EditorTest, OpenAndClose100TimesLeavesNoWindowOrConnection) {
    // Taken with the test's own connection already open, so that one is in both counts. A
    // connection left behind by any round would raise the second.
    const int descriptors = openDescriptors();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(editor->open(parentHandle())) << i;
        if (i % 2) editor->idle();  // some hosts close without a single idle
        editor->close();
    }
    XSync(display, False);
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(X11EditorTest, HostDestroyingItsWindowFirstIsSurvived) {
    // The host's window takes the editor's child window down with it. The editor has to cope
    // whether it gets idle calls after that or goes straight to close().
    for (const bool idleAfter : {true, false}) {
        SCOPED_TRACE(idleAfter);
        ASSERT_TRUE(editor->open(parentHandle()));
        editor->idle();
        XDestroyWindow(display, parent);
        XSync(display, False);
        if (idleAfter)
            for (int i = 0; i < 3; ++i) editor->idle();
        editor->close();
        // The old id is dead: the next round needs a living parent to open in, and TearDown()
        // needs one to destroy.
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 525, 244, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    ASSERT_TRUE(editor->open(parentHandle()));
    editor->idle();
    editor->close();
}

TEST_F(X11EditorTest, AParentThatDoesNotExistIsRefused) {
    EXPECT_FALSE(editor->open(reinterpret_cast<void*>(uintptr_t{0x3fffff7})));
    EXPECT_EQ(editor->getFrame(), nullptr);
    // After a refused open() there is no frame, and an idle call still has to pass quietly; a
    // later open() with a good parent has to work.
    editor->idle();
    ASSERT_TRUE(editor->open(parentHandle()));
    editor->close();
}

// Events as the server would deliver them to the editor's window.
class X11InputTest : public X11EditorTest {
protected:
    void SetUp() override {
        X11EditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(editor->open(parentHandle()));
        ASSERT_EQ(children().size(), 1u);
        child = children()[0];
        editor->idle();
        effect.takeLog();
    }
    void send(int type, int x, int y, unsigned button = 1) {
        XEvent e{};
        e.type = type;
        e.xany.display = display;
        e.xany.window = child;
        long mask = 0;
        if (type == MotionNotify) {
            e.xmotion.x = x;
            e.xmotion.y = y;
            e.xmotion.state = Button1Mask;
            mask = PointerMotionMask;
        } else {
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.button = button;
            mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
        }
        XSendEvent(display, child, False, mask, &e);
    }
    void key(KeySym symbol, unsigned state = 0) {
        XEvent e{};
        e.type = KeyPress;
        e.xkey.state = state;
        e.xkey.display = display;
        e.xkey.window = child;
        e.xkey.root = DefaultRootWindow(display);
        e.xkey.keycode = XKeysymToKeycode(display, symbol);
        XSendEvent(display, child, False, KeyPressMask, &e);
    }
    // Lets the server pass the events on, then the editor read them.
    void deliver() {
        XSync(display, False);
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            editor->idle();
        }
    }
    CControl* control(int32_t tag) { return effect.control(tag); }

    Window child = 0;
};

TEST_F(X11InputTest, ClicksAndDragsArriveAsTheToolkitsEvents) {
    send(ButtonPress, 140, 205);  // switch 58
    send(ButtonRelease, 140, 205);
    deliver();
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{"automate 58 1"}));

    // Slider 42 at 0.2: handle at 494..503. Drag it to the left end.
    send(ButtonPress, 497, 112);
    send(MotionNotify, 450, 112);
    send(MotionNotify, 300, 112);
    send(ButtonRelease, 300, 112);
    deliver();
    const auto log = effect.takeLog();
    // Begin, one change for each of the two moves, and end. This slider's value grows to the left,
    // so the left end is 1.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log.front(), "begin 42");
    EXPECT_EQ(log.back(), "end 42");
    EXPECT_EQ(effect.getParameter(42), 1.0f);
}

// The user's zoom on the server: the window takes the size the host agreed to, and pointer
// input at the new size's coordinates lands where the controls are drawn.
TEST_F(X11InputTest, AZoomChosenWhileOpenResizesTheWindowOnTheServer) {
    XResizeWindow(display, parent, 1050, 488);
    editor->chooseZoom(200);
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{"size 1050 488"}));
    XSync(display, False);
    EXPECT_EQ(childAttributes().width, 1050);
    EXPECT_EQ(childAttributes().height, 488);
    EXPECT_EQ(differencesFromTheToolkit(child, 2.0), 0);
    send(ButtonPress, 2 * 140, 2 * 205);  // switch 58
    send(ButtonRelease, 2 * 140, 2 * 205);
    deliver();
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{"automate 58 1"}));
}

TEST_F(X11InputTest, KeysEditAFieldInPlace) {
    send(ButtonPress, 20, 35);  // note field of sequencer A, step 0: shows 5
    send(ButtonRelease, 20, 35);
    deliver();
    // The click selected the shown 5, so Backspace empties the field and 42 is typed into it
    // before Escape.
    key(XK_BackSpace);
    key(XK_4);
    key(XK_2);
    key(XK_Escape);  // cancelled: back to 5
    deliver();
    EXPECT_EQ(static_cast<CTextEdit*>(control(0))->text(), "5");
    // The click selects the shown number: typing replaces it.
    send(ButtonPress, 20, 35);
    send(ButtonRelease, 20, 35);
    key(XK_6);
    key(XK_0);
    deliver();
    EXPECT_EQ(static_cast<CTextEdit*>(control(0))->text(), "60");
    EXPECT_TRUE(static_cast<CTextEdit*>(control(0))->isEditing());
    // Ctrl+A selects it all again.
    key(XK_a, ControlMask);
    key(XK_7);
    deliver();
    EXPECT_EQ(static_cast<CTextEdit*>(control(0))->text(), "7");
    key(XK_Return);
    deliver();
    EXPECT_FALSE(static_cast<CTextEdit*>(control(0))->isEditing());
    EXPECT_EQ(static_cast<CTextEdit*>(control(0))->text(), "7");
}

TEST_F(X11InputTest, AMenuPopsUpAndChoosesOnTheServer) {
    send(ButtonPress, 290, 133);  // wave menu
    send(ButtonRelease, 290, 133);
    deliver();
    // The list stays open as the frame's modal view after the first click is released; a second
    // click chooses.
    ASSERT_NE(editor->getFrame()->getModalView(), nullptr);
    const CRect list = editor->getFrame()->getModalView()->getRect();
    // Skips one pixel and three rows of 13, then goes 6 pixels into the fourth row. That row,
    // number 3 from zero, reports 0.03, which prints as 0.0299999993 because it is stored as a
    // float.
    const int y = list.top + 1 + 13 * 3 + 6;  // "inv"
    send(MotionNotify, list.left + 10, y);
    send(ButtonPress, list.left + 10, y);
    send(ButtonRelease, list.left + 10, y);
    deliver();
    EXPECT_EQ(editor->getFrame()->getModalView(), nullptr);
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{"automate 61 0.0299999993"}));
}

// An X error handler gets no pointer to data of the caller's, so the count lives outside the test.
int hostErrors = 0;
int hostHandler(Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
}

TEST_F(X11EditorTest, ErrorsOnTheHostsConnectionStillReachTheHostsHandler) {
    // The handler is set for the whole process. The host's is in place before the editor opens, so
    // the editor finds it there.
    XErrorHandler before = XSetErrorHandler(hostHandler);
    hostErrors = 0;
    ASSERT_TRUE(editor->open(parentHandle()));
    editor->idle();
    XMapWindow(display, 0x3fffff7);  // no such window: BadWindow on the host's connection
    // Errors arrive late; the sync makes sure this one has been handled before the count is read.
    XSync(display, False);
    EXPECT_EQ(hostErrors, 1);
    editor->close();
    // Closing the last window puts the host's handler back in place.
    EXPECT_EQ(XSetErrorHandler(before), hostHandler);
}

TEST(X11Editor, WithoutAnXServerOpenFails) {
    const char* saved = std::getenv("DISPLAY");
    // Copied because changing the environment may invalidate the pointer from getenv(). Later
    // saved is just tested for null, which tells an unset variable from an empty one.
    const std::string restore = saved ? saved : "";
    // First a display number with no server behind it, then no DISPLAY at all.
    for (const char* value : {":187", ""}) {
        SCOPED_TRACE(value);
        if (*value)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
        FakeSynth effect;
        SeqSynthEditor* editor = effect.editor();
        vst2::ERect* rect = nullptr;
        // The editor's size has to be known without a window or a server.
        ASSERT_TRUE(effect.getEditor()->getRect(&rect));
        EXPECT_EQ(rect->right, 525);
        EXPECT_EQ(rect->bottom, 244);
        EXPECT_FALSE(editor->open(reinterpret_cast<void*>(uintptr_t{0x400001})));
        editor->idle();
        editor->close();
    }
    if (saved)
        setenv("DISPLAY", restore.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace
