// seqsynth.so's editor as a host sees it: loaded through the host-side loader, its window
// inside a host window on a private Xvfb, worked with real pointer input (XTest), and what
// reaches the host's callback and the plug-in's sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/gui/bitmap.h"
#include "editor/gui/headless/headless_platform.h"
#include "editor/layout.h"
#include "host/editor_window.h"
#include "host/vst_loader.h"
#include "tests/editor/fake_synth.h"
#include "tests/editor/private_config.h"
#include "tests/support/editor_places.h"
#include "tests/editor/wave_file.h"

// Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/editor/xvfb.h"

namespace {

constexpr int32_t kWidth = seqsynth::layout::kWindowWidth;
constexpr int32_t kHeight = seqsynth::layout::kWindowHeight;
// Window coordinates, used both on the headless twin in waveListRect() and as a real pointer
// position in chooseWave(), so the point has to lie on the wave menu in both.
const CPoint kWaveMenu{290, 133};

// Nine significant digits tell any two different floats apart, so comparing these lines as text
// compares the values exactly. edits() formats what the host received with the same function that
// the expectations use.
std::string sent(int32_t tag, float value) {
    char line[64];
    std::snprintf(line, sizeof line, "automate %d %.9g", tag, static_cast<double>(value));
    return line;
}

// The stride counts bytes, so the row offset is added before the cast to 32-bit pixels. The mask
// drops the top byte, which holds no colour. x and y are not checked, and a surface that cairo has
// drawn on must be flushed first.
uint32_t pixel(cairo_surface_t* surface, int32_t x, int32_t y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffffu;
}

// Where the toolkit lays the wave menu's list: asked of the same toolkit on the headless
// platform, so the clicks land where a user would see the entries.
CRect waveListRect() {
    gui::HeadlessPlatform headless;
    FakeSynth twin{&headless};
    SeqSynthEditor* editor = twin.editor();
    // An empty rectangle stands for failure, here and when no list popped up; chooseWave() asserts
    // on it.
    if (!editor->open(nullptr)) return {};
    headless.window()->press(kWaveMenu);
    headless.window()->release(kWaveMenu);
    editor->idle();
    CModalView* list = editor->getFrame()->getModalView();
    // Taken by value before close(), so the list is not touched once the window is gone.
    const CRect rect = list ? list->getRect() : CRect{};
    editor->close();
    return rect;
}

class HostedEditor : public XvfbSuite {
protected:
    void SetUp() override {
        openParent(kWidth, kHeight);
        // A skip or fatal failure inside openParent() leaves just that helper, so it has to be
        // asked for here before the display is used.
        if (IsSkipped() || HasFatalFailure()) return;
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));

        // Set before load(), so the host's answer is already in place for anything the plug-in
        // asks while it is being opened.
        plugin.host().offerFileSelector = true;
        ASSERT_TRUE(plugin.load(SEQSYNTH_SO)) << plugin.error();
        // Oscillator B's table alone at full volume: operator "B" on every step, no pulse.
        for (int32_t step = 0; step < 10; ++step) plugin.setParameter(20 + step, 0.09f);
        plugin.setParameter(41, 0.0f);
        plugin.setParameter(44, 1.0f);
        // The slider drag test also relies on 42 starting at 1.
        plugin.setParameter(42, 1.0f);
        openEditor();
    }

    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp stopped early, so the plug-in may not be
        // loaded. The editor goes first, then the plug-in, and the parent window last, because the
        // editor's window lives inside it.
        if (plugin.loaded()) {
            plugin.dispatch(vst2::effEditClose);
            plugin.close();
        }
        closeParent();
    }

    void openEditor() {
        // The X window id travels in the pointer argument itself; it is a number, not an address
        // to read from.
        ASSERT_EQ(plugin.dispatch(vst2::effEditOpen, 0, 0,
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(parent))),
                  1);
        pump();
        // Drops whatever opening the editor made the plug-in tell the host, so edits() starts from
        // the test's own input.
        plugin.host().clearCalls();
    }

    void closeEditor() {
        plugin.dispatch(vst2::effEditClose);
        XSync(display, False);
    }

    // The host's idle calls while the server delivers what it was sent.
    void pump(int rounds = 12) {
        for (int i = 0; i < rounds; ++i) {
            // XSync returns once the server has processed this connection's requests, faked input
            // included; False keeps the events that are already queued. The sleep leaves time for
            // delivery to the plug-in, at least 48 ms over the default 12 rounds.
            XSync(display, False);
            plugin.dispatch(vst2::effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }

    void moveTo(CPoint where) {
        // XTest takes positions on the screen, not in a window, so the tests' window coordinates
        // hold as long as the parent sits at the screen's origin. The final 0 asks for no delay.
        XTestFakeMotionEvent(display, DefaultScreen(display), where.x, where.y, 0);
        XSync(display, False);
        // Lets the plug-in handle this position before the next input, so a drag arrives as
        // separate steps.
        pump(3);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, 0);
        XSync(display, False);
        pump(3);
    }
    void click(CPoint where) {
        // A button event carries no position of its own: it happens wherever the pointer is, so
        // the move must come first.
        moveTo(where);
        button(true);
        button(false);
        pump();
    }

    // Pops the wave menu up and clicks entry index; listed: the files its list holds.
    void chooseWave(int32_t index, const std::vector<std::string>& listed = {}) {
        static const CRect plain = waveListRect();
        const CRect list = listed.empty() ? plain : testsupport::waveListRect(listed);
        ASSERT_FALSE(list.isEmpty());
        click(kWaveMenu);
        click(CPoint{list.left + 10, list.top + 1 + 13 * index + 6});
    }

    // The gestures and automation the host heard, in order.
    std::vector<std::string> edits() {
        std::vector<std::string> out;
        for (const vsthost::HostCall& call : plugin.host().calls()) {
            if (call.opcode == vst2::audioMasterAutomate) out.push_back(sent(call.index, call.opt));
            if (call.opcode == vst2::audioMasterBeginEdit)
                out.push_back("begin " + std::to_string(call.index));
            if (call.opcode == vst2::audioMasterEndEdit)
                out.push_back("end " + std::to_string(call.index));
        }
        // Reading empties the log, so a second call returns what came after the first. A test that
        // wants other calls, such as the file dialog's, must look at them before calling edits().
        plugin.host().clearCalls();
        return out;
    }

    void expectHeard(int16_t level) {
        // A table with one constant value sounds the same at any pitch or phase, so each sample
        // must equal level / 32768 bit for bit: 12000 gives 0.3662109375. There is no tolerance,
        // so any gain or other sound mixed in fails the test.
        std::vector<float> out(3000, 0.0f);
        float* outs[] = {out.data()};
        plugin.processReplacing(nullptr, outs, static_cast<int32_t>(out.size()));
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(out[i]),
                      std::bit_cast<uint32_t>(static_cast<float>(level) / 32768.0f))
                << "sample " << i;
    }

    // The editor's window as the server shows it, as 0xRRGGBB pixels.
    cairo_surface_t* screenshot() {
        Window root = 0, up = 0, *kids = nullptr;
        unsigned count = 0;
        // The editor must be the parent's one and only child; with none or several there is no
        // telling which to capture, and the result is null. The child list belongs to the caller
        // and is freed on both paths.
        if (!XQueryTree(display, parent, &root, &up, &kids, &count) || count != 1) {
            if (kids) XFree(kids);
            return nullptr;
        }
        const Window child = kids[0];
        XFree(kids);
        // XGetImage needs a viewable window with the requested area fully on the screen; otherwise
        // the server answers with an error.
        XImage* image = XGetImage(display, child, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (!image) return nullptr;
        cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        unsigned char* data = cairo_image_surface_get_data(out);
        const int stride = cairo_image_surface_get_stride(out);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                reinterpret_cast<uint32_t*>(data + y * stride)[x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
        // The pixels were written behind cairo's back, so it has to be told. The caller owns the
        // returned surface and destroys it.
        cairo_surface_mark_dirty(out);
        XDestroyImage(image);
        return out;
    }

    // Pixels of the window's area that differ from expected (a 525 × 244 image); retried
    // a while, since the server draws the plug-in's requests in its own time.
    int differingPixels(cairo_surface_t* expected, const CRect& area) {
        // Stays -1 if no screenshot ever succeeds, so a caller expecting 0 fails instead of
        // passing on nothing. Otherwise the loop ends at the first full match or, after 50
        // attempts, returns the last count taken.
        int differs = -1;
        for (int attempt = 0; attempt < 50 && differs != 0; ++attempt) {
            pump(2);
            cairo_surface_t* shot = screenshot();
            if (!shot) continue;
            differs = 0;
            for (int y = area.top; y < area.bottom; ++y)
                for (int x = area.left; x < area.right; ++x)
                    differs += pixel(shot, x, y) !=
                               pixel(expected, x - area.left, y - area.top);
            cairo_surface_destroy(shot);
        }
        return differs;
    }

    // Pixels that differ from the toolkit's drawing of the window for the plug-in's current
    // values, on the headless platform; waveEntry: a file entry its wave menu holds.
    int differsFromTheToolkitsDrawing(const std::string& waveEntry = "") {
        gui::HeadlessPlatform headless;
        FakeSynth twin{&headless};
        // Copies the plug-in's 62 values through the host interface, so the twin draws the same
        // state without sharing any object with the plug-in.
        for (int32_t i = 0; i < 62; ++i) twin.setParameter(i, plugin.getParameter(i));
        SeqSynthEditor* reference = twin.editor();
        // Negative, so it cannot be mistaken for a match.
        if (!reference->open(nullptr)) return -1;
        if (!waveEntry.empty()) {
            for (CControl* c : reference->getFrame()->getViews())
                if (c->getTag() == 61) static_cast<COptionMenu*>(c)->addEntry(waveEntry.c_str());
            // The loop above set 61 before the file's entry existed in the twin's menu, so the
            // value is set again now that there is an entry for it to select.
            twin.setParameter(61, plugin.getParameter(61));
        }
        reference->idle();
        cairo_surface_t* expected = headless.window()->screen();
        // differingPixels() reads the surface's memory directly, so cairo's pending drawing must
        // reach it first.
        cairo_surface_flush(expected);
        return differingPixels(expected, CRect{0, 0, kWidth, kHeight});
    }

    vsthost::VstPlugin plugin;
    TempFiles files;
};

TEST_F(HostedEditor, ASliderDragIsOneGestureForTheHost) {
    // Slider 42 at 1: its handle at the left end, 420 to 429.
    moveTo(CPoint{424, 112});
    button(true);
    for (int x : {440, 455, 470}) moveTo(CPoint{x, 112});
    button(false);
    pump();
    const auto log = edits();
    // Begin, at least one value, end. It has to be fatal, since front(), back() and the size() - 2
    // index below need these entries.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "begin 42");
    EXPECT_EQ(log.back(), "end 42");
    for (size_t i = 1; i + 1 < log.size(); ++i) EXPECT_EQ(log[i].rfind("automate 42 ", 0), 0u);
    // The handle's left edge went from 420 to 466: half way along the 92-pixel travel.
    EXPECT_EQ(log[log.size() - 2], sent(42, 1.0f - 46.0f / 92.0f));
    EXPECT_EQ(plugin.getParameter(42), 1.0f - 46.0f / 92.0f);
}

// A desktop at 200 % (Xft.dpi: 192, the X resource is all a VST 2 plug-in has to go by): the
// host is told the doubled size, and pointer input at doubled coordinates works the controls as
// at 1 ×. The user's zoom back to 100 % asks the host for the smaller window.
TEST_F(HostedEditor, OnADesktopAt200PercentTheEditorIsTwiceTheSizeAndWorksTheSame) {
    closeEditor();
    PrivateConfig config;
    struct Resources {
        Display* display;
        Atom property;
        Resources(Display* d, const char* text) : display(d), property(XInternAtom(d, "RESOURCE_MANAGER", False)) {
            XChangeProperty(display, DefaultRootWindow(display), property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
            XSync(display, False);
        }
        ~Resources() {
            XDeleteProperty(display, DefaultRootWindow(display), property);
            XSync(display, False);
        }
    } desktop(display, "Xft.dpi:\t192\n");
    vst2::ERect* rect = nullptr;
    plugin.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 2 * kWidth);
    EXPECT_EQ(rect->bottom - rect->top, 2 * kHeight);
    XResizeWindow(display, parent, 2 * kWidth, 2 * kHeight);
    openEditor();

    // The drag of ASliderDragIsOneGestureForTheHost, every coordinate doubled.
    moveTo(CPoint{2 * 424, 2 * 112});
    button(true);
    for (int x : {440, 455, 470}) moveTo(CPoint{2 * x, 2 * 112});
    button(false);
    pump();
    const auto log = edits();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "begin 42");
    EXPECT_EQ(log[log.size() - 2], sent(42, 1.0f - 46.0f / 92.0f));
    EXPECT_EQ(log.back(), "end 42");

    bool resized = false;
    plugin.host().sizeWindow = [&](int32_t width, int32_t height) {
        resized = width == kWidth && height == kHeight;
        XResizeWindow(display, parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
        return true;
    };
    // A right-click on the background, then "100 %", the list's first row.
    moveTo(CPoint{600, 120});
    XTestFakeButtonEvent(display, 3, True, 0);
    XTestFakeButtonEvent(display, 3, False, 0);
    pump();
    click(CPoint{610, 120 + 2 * 7});
    EXPECT_TRUE(resized) << "the host was not asked for 525 x 244";
    plugin.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    EXPECT_EQ(rect->right, kWidth);
    EXPECT_EQ(config.contents(), "zoom=100\n");
    plugin.host().sizeWindow = nullptr;
}

TEST_F(HostedEditor, OneResetClickResetsTwice) {
    click(CPoint{180, 205});
    // The order counts: 1 and then 0, both inside a single begin and end pair.
    EXPECT_EQ(edits(), (std::vector<std::string>{"begin 650", sent(650, 1.0f), sent(650, 0.0f),
                                                 "end 650"}));
}

TEST_F(HostedEditor, AFileChosenInTheHostsDialogIsHeardAndNamedInTheMenu) {
    const std::string path = files.write("hosted.wav", constantWaveBytes(1200, 12000));
    plugin.host().chosenPath = path;
    chooseWave(seqsynth::layout::kWaveFileEntry);
    size_t opened = 0, closed = 0;
    // Counted before edits() is called, because that clears the log.
    for (const vsthost::HostCall& call : plugin.host().calls()) {
        if (call.opcode == vst2::audioMasterOpenFileSelector) {
            ++opened;
            EXPECT_EQ(call.text, path);
        }
        closed += call.opcode == vst2::audioMasterCloseFileSelector;
    }
    EXPECT_EQ(opened, 1u);
    EXPECT_EQ(closed, 1u);
    // Whatever the dialog handed out must have been given back by the time it is closed.
    EXPECT_EQ(plugin.host().openFileSelectorBuffers(), 0u);
    // The value is sent twice and without a begin or end around it; 0.13 selects entry 13, the one
    // added for the file.
    EXPECT_EQ(edits(), (std::vector<std::string>{sent(61, 0.13f), sent(61, 0.13f)}));
    EXPECT_EQ(plugin.getParameter(61), 0.13f);
    expectHeard(12000);
    EXPECT_EQ(differsFromTheToolkitsDrawing(path), 0);
}

TEST_F(HostedEditor, GivingUpRightAfterOpeningSendsTheSine) {
    plugin.setParameter(61, 0.05f);  // "ball" plays, chosen by the host
    pump();
    // Forgets the calls made so far, so the list below holds just what the menu choice caused.
    plugin.host().clearCalls();
    // With no path set, the host's dialog has no file to give, as when a user cancels it.
    plugin.host().chosenPath.reset();
    chooseWave(seqsynth::layout::kWaveFileEntry);
    EXPECT_EQ(edits(), (std::vector<std::string>{sent(61, 0.0f)}));
}

TEST_F(HostedEditor, AnUnusableFileShowsFileBadAndWhyInTheMiddleOfTheWindow) {
    plugin.host().chosenPath = files.write("bad.wav", std::string("RIFX\0\0\0\0WAVE", 12));
    chooseWave(seqsynth::layout::kWaveFileEntry);
    EXPECT_EQ(edits(), (std::vector<std::string>{sent(61, 0.13f), sent(61, 0.13f)}));
    CBitmap* picture = new CBitmap(seqsynth::layout::kBadFilePicture);
    ASSERT_TRUE(picture->isLoaded());
    cairo_surface_flush(picture->surface());
    // The picture over a 16-pixel line of the reason, the two centred.
    constexpr int32_t kNoticeHeight = 49 + 16;
    const CRect top{(kWidth - 162) / 2, (kHeight - kNoticeHeight) / 2, (kWidth - 162) / 2 + 162,
                    (kHeight - kNoticeHeight) / 2 + 49};
    EXPECT_EQ(differingPixels(picture->surface(), top), 0);
    picture->forget();
}

TEST_F(HostedEditor, ReopeningListsOnlyTheFileThatPlays) {
    const std::string first = files.write("first.wav", constantWaveBytes(100, 100));
    const std::string second = files.write("second.wav", constantWaveBytes(100, -100));
    plugin.host().chosenPath = first;
    chooseWave(seqsynth::layout::kWaveFileEntry);
    plugin.host().chosenPath = second;
    chooseWave(seqsynth::layout::kWaveFileEntry, {first});
    EXPECT_EQ(edits(), (std::vector<std::string>{sent(61, 0.13f), sent(61, 0.13f), sent(61, 0.14f),
                                                 sent(61, 0.14f)}));
    closeEditor();
    openEditor();
    // The first file's entry went with the window; the one that plays is entry 13, marked.
    EXPECT_EQ(differsFromTheToolkitsDrawing(second), 0);
    plugin.host().chosenPath = first;
    chooseWave(seqsynth::layout::kWaveFileEntry, {second});
    EXPECT_EQ(edits(), (std::vector<std::string>{sent(61, 0.14f), sent(61, 0.14f)}));
    expectHeard(100);
}

TEST_F(HostedEditor, ProgramChangesShowWithTheWindowOpenOrClosed) {
    closeEditor();
    // Read while program 0 is current, since getParameter() and setParameter() work on the current
    // program.
    float programZeroValues[62];
    for (int32_t i = 0; i < 62; ++i) programZeroValues[i] = plugin.getParameter(i);
    // Program 1: program 0's values but three.
    plugin.setProgram(1);
    for (int32_t i = 0; i < 62; ++i) plugin.setParameter(i, programZeroValues[i]);
    plugin.setParameter(0, 0.77f);
    plugin.setParameter(48, 0.2f);
    plugin.setParameter(30, 0.5f);
    plugin.setProgram(0);
    openEditor();
    EXPECT_EQ(differsFromTheToolkitsDrawing(), 0);
    // Taken after the comparison above, which has already waited for the server to finish drawing.
    cairo_surface_t* programZero = screenshot();
    ASSERT_NE(programZero, nullptr);
    // Switched with the window open, so the controls must follow without being reopened; further
    // down the switch back happens while it is closed.
    plugin.setProgram(1);
    EXPECT_EQ(differsFromTheToolkitsDrawing(), 0);
    cairo_surface_t* programOne = screenshot();
    ASSERT_NE(programOne, nullptr);
    // The controls of the three values changed on the screen, and only they.
    const CRect changed[] = {{11, 30, 51, 44}, {478, 212, 519, 226}, {100, 7, 160, 20}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            bool inside = false;
            for (const CRect& r : changed) inside |= r.contains(CPoint{x, y});
            if (!inside) {
                ASSERT_EQ(pixel(programOne, x, y), pixel(programZero, x, y)) << x << "," << y;
            }
        }
    // Without this, a window that ignored the program change would pass the loop above. Each
    // rectangle must show at least one changed pixel.
    for (const CRect& r : changed) {
        int differs = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                differs += pixel(programOne, x, y) != pixel(programZero, x, y);
        EXPECT_GT(differs, 0) << r.left << "," << r.top;
    }
    closeEditor();
    plugin.setProgram(0);
    openEditor();
    EXPECT_EQ(differsFromTheToolkitsDrawing(), 0);
    CRect whole{0, 0, kWidth, kHeight};
    // The reopened window must also match the first screenshot of program 0, not just the
    // toolkit's drawing.
    EXPECT_EQ(differingPixels(programZero, whole), 0);
    cairo_surface_destroy(programZero);
    cairo_surface_destroy(programOne);
}

// The tooltip comes when the pointer rests on a control and goes when it leaves the window: the
// X server's own crossing event, not one the test makes up.
TEST_F(HostedEditor, TheTooltipComesOnARestingPointerAndGoesWhenItLeavesTheWindow) {
    const CPoint field{150, 37};  // note field 3 of sequencer A; its tip lies under it
    moveTo(field);
    const auto rested = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - rested < Tooltip::kDelay + std::chrono::milliseconds(100)) pump(1);
    bool shown = false;
    for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
        pump(2);
        cairo_surface_t* shot = screenshot();
        if (!shot) continue;
        shown = pixel(shot, field.x, 44 + 2 + 7) == 0xffffe1u;  // the tip's panel, under the field
        cairo_surface_destroy(shot);
    }
    EXPECT_TRUE(shown);
    moveTo(CPoint{kWidth + 40, kHeight + 40});
    EXPECT_EQ(differsFromTheToolkitsDrawing(), 0);
}

// Rendering lights each sequencer's current step, where the plug-in in the test's own process,
// given the same values and the same samples, says it plays; when the sound stops they go dark.
TEST_F(HostedEditor, TheLitStepsFollowWhatIsRendered) {
    // Short steps, three sequencers apart: A of 2 beats, B of 3, the operators of 5.
    const std::pair<int32_t, float> kValues[] = {{30, 0.1f}, {31, 0.2f}, {32, 0.4f}, {48, 0.18f}};
    FakeSynth twin;
    for (int32_t i = 0; i < 62; ++i) twin.setParameter(i, plugin.getParameter(i));
    for (const auto& [index, value] : kValues) {
        plugin.setParameter(index, value);
        twin.setParameter(index, value);
    }
    std::vector<float> out(2048, 0.0f);
    float* outs[] = {out.data()};
    const auto renderBoth = [&](int32_t frames) {
        for (int32_t done = 0; done < frames; done += 2048) {
            const int32_t n = std::min<int32_t>(2048, frames - done);
            plugin.processReplacing(nullptr, outs, n);
            twin.processReplacing(nullptr, outs, n);
            pump(1);
        }
    };
    // Whether the screen lights exactly the steps the twin plays.
    const auto showsTwinsSteps = [&] {
        const seqsynth::PlayPosition p = twin.playPosition();
        const int32_t rowTop[3] = {30, 151, 108};  // A's notes, B's, the operators
        for (int attempt = 0; attempt < 50; ++attempt) {
            pump(2);
            cairo_surface_t* shot = screenshot();
            if (!shot) continue;
            bool all = true;
            for (int32_t x = 0; x < 3; ++x)
                for (int32_t step = 0; step < 10; ++step)
                    all &= (pixel(shot, 11 + 40 * step, rowTop[x]) == 0xffc800u) == (step == p.step[x]);
            cairo_surface_destroy(shot);
            if (all) return true;
        }
        return false;
    };
    const int32_t kTick = 16317;  // 0.37 s
    std::vector<std::array<int32_t, 3>> seen;
    for (int tick = 0; tick < 4; ++tick) {
        SCOPED_TRACE(tick);
        renderBoth(kTick);
        EXPECT_TRUE(showsTwinsSteps());
        const seqsynth::PlayPosition p = twin.playPosition();
        seen.push_back({p.step[0], p.step[1], p.step[2]});
    }
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << "0.37 s apart";
    // Stopped: after a moment the window is the idle picture again.
    const auto stopped = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - stopped < SeqSynthEditor::kStillTime + std::chrono::milliseconds(100))
        pump(1);
    EXPECT_EQ(differsFromTheToolkitsDrawing(), 0);
}

}  // namespace

// seqsynth-render's editor window carries the plug-in's name, as its title and its WM_CLASS.
class RenderToolWindow : public XvfbSuite {
protected:
    // The test uses the display connection this opens; the small window itself plays no part.
    void SetUp() override { openParent(8, 8); }
    void TearDown() override { closeParent(); }

    // The top-level window whose WM_CLASS instance is instance, or 0.
    Window findByClass(const char* instance) {
        Window root = 0, parentOfRoot = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        // Looks at the root's direct children and no deeper, so it finds a top-level window as
        // long as no window manager wraps it in a frame.
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parentOfRoot, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            // Windows without a WM_CLASS are passed over. When the call succeeds, both strings
            // belong to the caller and are freed separately, after the comparison.
            if (!XGetClassHint(display, children[i], &hint)) continue;
            if (hint.res_name && std::string(hint.res_name) == instance) found = children[i];
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        if (children) XFree(children);
        return found;
    }
};

TEST_F(RenderToolWindow, IsNamedAfterThePlugin) {
    vsthost::VstPlugin plugin;
    ASSERT_TRUE(plugin.load(SEQSYNTH_SO)) << plugin.error();
    vsthost::EditorRun run;
    // runEditor() holds its thread while the window is up, so it runs beside the search. Until
    // join(), plugin and run belong to that thread.
    std::thread host([&] { run = vsthost::runEditor(plugin, 1.0); });
    Window window = 0;
    // Polls every 20 ms for up to 5 seconds, so a window that never appears ends in a failure and
    // not a hang.
    const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!window && std::chrono::steady_clock::now() < give) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        window = findByClass("seqsynth");
    }
    std::string title, windowClass;
    // Title and class are copied while the editor is still running, because the window goes away
    // when the run ends.
    if (window) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            windowClass = hint.res_class ? hint.res_class : "";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
    }
    // Must come before any ASSERT: a fatal one returns from the test, and destroying a thread that
    // is still joinable terminates the process. It also makes run safe to read.
    host.join();
    ASSERT_NE(window, Window{0}) << "no window of class seqsynth appeared";
    EXPECT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(title, "seqsynth");
    EXPECT_EQ(windowClass, "seqsynth");
}
