// The toolkit's Windows backend under Wine: the GDI drawing context on a back buffer, pictures
// from seqsynth.dll's bitmap resources, and the Win32 child window's message translation.
#include "editor/gui/win32/gdi.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/gui/bitmap.h"
#include "editor/gui/draw_context.h"
#include "editor/gui/platform.h"

namespace {

// The module whose resources CBitmap reads: seqsynth.dll, loaded for the pictures only.
HMODULE pictureModule() {
    // The static local loads the DLL on the first call and keeps that one handle for the whole
    // run. Nothing frees it, so resources stay readable in later tests. A failed load leaves it
    // null.
    static HMODULE module = LoadLibraryA(SEQSYNTH_DLL);
    return module;
}

// The plug-in's editor adapter hands the toolkit its module; here the test does.
class PictureModule : public ::testing::Environment {
public:
    // gtest calls this once, before the first test, and owns the registered object, which is why
    // it comes from a plain new that nobody deletes.
    void SetUp() override { gui::setModuleHandle(pictureModule()); }
};
::testing::Environment* const kPictureModule =
    ::testing::AddGlobalTestEnvironment(new PictureModule);

// 0x00RRGGBB of a back-buffer pixel.
uint32_t pixel(gui::GdiSurface& surface, int x, int y) {
    // GDI may batch a thread's drawing calls, so the batch is ended before the pixel is read.
    GdiFlush();
    // A COLORREF holds red in its lowest byte, hence the reassembly. Coordinates must lie on the
    // surface: outside it GetPixel returns CLR_INVALID, which would come out as 0xFFFFFF, the same
    // as white.
    const COLORREF c = GetPixel(surface.dc, x, y);
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

// Packs in the same order as pixel(), so the two compare directly: red 200, green 10, blue 20 give
// 0xC80A14.
uint32_t rgb(CColor c) { return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; }

// Three different channel values, so that swapped channels would show; a grey could not reveal
// that.
constexpr CColor kRed{200, 10, 20};
constexpr CColor kGrey{90, 90, 90};

TEST(GdiDrawContext, RectanglesLinesAndClipsHitExactlyTheirPixels) {
    gui::GdiSurface surface(40, 30);
    ASSERT_TRUE(surface.valid());
    CDrawContext context(&surface);
    // Black everywhere first, so that a pixel of 0 below means nothing was drawn there.
    context.fillRect(CRect{0, 0, 40, 30}, kBlackCColor);
    // Right and bottom are exclusive: this fills x 2 to 5 and y 3 to 7, and the checks probe the
    // last pixel inside and the first one outside.
    context.fillRect(CRect{2, 3, 6, 8}, kRed);
    EXPECT_EQ(pixel(surface, 2, 3), rgb(kRed));
    EXPECT_EQ(pixel(surface, 5, 7), rgb(kRed));
    EXPECT_EQ(pixel(surface, 6, 7), 0u) << "right edge is outside";
    EXPECT_EQ(pixel(surface, 5, 8), 0u) << "bottom edge is outside";

    // The outline runs along x 10 and 19 and y 10 and 15, so the far corner is (19, 15), not (20,
    // 16).
    context.strokeRect(CRect{10, 10, 20, 16}, kWhiteCColor);  // one pixel inside
    EXPECT_EQ(pixel(surface, 10, 10), 0xFFFFFFu);
    EXPECT_EQ(pixel(surface, 19, 15), 0xFFFFFFu);
    EXPECT_EQ(pixel(surface, 11, 11), 0u) << "inside stays";
    EXPECT_EQ(pixel(surface, 20, 15), 0u);

    // Both end points belong to the line, five pixels from y 2 to 6. GDI's own LineTo leaves out
    // the last one, so y 6 is the pixel to watch.
    context.drawLine(CPoint{25, 2}, CPoint{25, 6}, kGrey);
    for (int y = 2; y <= 6; ++y) EXPECT_EQ(pixel(surface, 25, y), rgb(kGrey)) << "y " << y;
    EXPECT_EQ(pixel(surface, 25, 7), 0u);

    // The two clips share x 32 to 33 and y 20 to 23. Below, (31, 21) lies in the first clip only
    // and (34, 21) in the second only, so either one taking effect alone would show.
    context.pushClip(CRect{30, 20, 34, 24});
    context.pushClip(CRect{32, 18, 40, 30});  // nested: the intersection
    context.fillRect(CRect{0, 0, 40, 30}, kRed);
    context.popClip();
    context.popClip();
    EXPECT_EQ(pixel(surface, 32, 20), rgb(kRed));
    EXPECT_EQ(pixel(surface, 33, 23), rgb(kRed));
    EXPECT_EQ(pixel(surface, 31, 21), 0u);
    EXPECT_EQ(pixel(surface, 34, 21), 0u);
    context.fillRect(CRect{36, 0, 40, 2}, kWhiteCColor);  // popped: no clip any more
    EXPECT_EQ(pixel(surface, 39, 1), 0xFFFFFFu);
}

TEST(GdiDrawContext, TextStaysInsideItsRectangleAndKeepsTheEndWhenTooWide) {
    gui::GdiSurface surface(120, 20);
    CDrawContext context(&surface);
    // On black, a non-zero pixel counts as text, including the dimmer edges of smoothed glyphs.
    context.fillRect(CRect{0, 0, 120, 20}, kBlackCColor);
    EXPECT_GT(context.textWidth("12.00"), 10.0);
    EXPECT_GT(context.textWidth("1234567890"), context.textWidth("12345"));
    EXPECT_EQ(context.textWidth(""), 0.0);

    const CRect box{20, 4, 60, 16};
    context.drawString("8888", box, kWhiteCColor);
    // The conditional below picks which counter to add to, and the comparison adds 0 or 1.
    int inside = 0, outside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 120; ++x)
            (box.contains(CPoint{x, y}) ? inside : outside) += pixel(surface, x, y) != 0;
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);

    // Centred: as much room left of the text as right of it, within a pixel or two.
    int first = 120, last = -1;
    // Finds the leftmost and rightmost lit columns. Text lit from x 28 to 51 would leave 8 columns
    // on the left and 60 - 1 - 51 = 8 on the right.
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (pixel(surface, x, y) != 0) first = std::min(first, x), last = std::max(last, x);
    EXPECT_LE(std::abs((first - box.left) - (box.right - 1 - last)), 2);

    // A path too wide for its field shows its end.
    const CRect narrow{0, 0, 40, 12};
    // The new field overlaps the old one, so the earlier digits must go or they would count as
    // spilled text.
    context.fillRect(CRect{0, 0, 120, 20}, kBlackCColor);
    context.drawString("C:\\very\\long\\path\\to\\x.wav", narrow, kWhiteCColor, TextAlign::kLeftKeepEnd);
    // Counts only lit pixels outside the field; the conditional applies to the whole &&
    // expression.
    int lit = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 120; ++x) lit += pixel(surface, x, y) != 0 && !narrow.contains(CPoint{x, y}) ? 1 : 0;
    EXPECT_EQ(lit, 0);
}

TEST(GdiBitmap, ResourcesOfTheDllHaveTheirSizes) {
    ASSERT_NE(pictureModule(), nullptr);
    struct Case {
        int32_t id, width, height;
    };
    const Case cases[] = {{128, 525, 244}, {129, 10, 11}, {135, 21, 24}, {137, 64, 32}, {142, 162, 49}};
    for (const Case& c : cases) {
        // Each new is paired with one forget() instead of a delete, and the bitmap that fails to
        // load below needs it just the same.
        auto* bitmap = new CBitmap(c.id);
        EXPECT_TRUE(bitmap->isLoaded()) << c.id;
        EXPECT_EQ(bitmap->getWidth(), c.width) << c.id;
        EXPECT_EQ(bitmap->getHeight(), c.height) << c.id;
        bitmap->forget();
    }
    // An id without a picture still gives a usable object, which reports itself as not loaded and
    // has zero width.
    auto* missing = new CBitmap(143);
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_EQ(missing->getWidth(), 0);
    missing->forget();
}

TEST(GdiBitmap, DrawsThePartAtTheOffsetAndLeavesTheRestAlone) {
    auto* picture = new CBitmap(137);  // 64 x 32: two frames of four squares
    ASSERT_TRUE(picture->isLoaded());
    // The reference copy: the whole picture drawn without an offset. The second drawing is
    // compared with it, so the test needs no table of expected colours.
    gui::GdiSurface source(64, 32);
    {
        CDrawContext context(&source);
        context.drawBitmap(picture, CRect{0, 0, 64, 32});
    }
    gui::GdiSurface surface(80, 40);
    {
        CDrawContext context(&surface);
        // Red as the background makes every pixel the picture must not touch recognisable.
        context.fillRect(CRect{0, 0, 80, 40}, kRed);
        // The lower frame (offset 16 rows down) into a box wider than the picture.
        context.drawBitmap(picture, CRect{10, 5, 90, 21}, CPoint{0, 16});
    }
    // Row 0 of the box must show row 16 of the picture, so (10, 5) is compared with (0, 16). The
    // picture ends at x 73 although the box goes on, which leaves x 75 red.
    int differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) differing += pixel(surface, 10 + x, 5 + y) != pixel(source, x, 16 + y);
    EXPECT_EQ(differing, 0);
    // Were both frames alike, an ignored offset would pass the comparison above.
    EXPECT_NE(pixel(source, 0, 0), pixel(source, 0, 16)) << "the frames differ (upper yellow, lower cyan)";
    EXPECT_EQ(pixel(surface, 75, 10), rgb(kRed)) << "past the picture's right edge";
    EXPECT_EQ(pixel(surface, 20, 21), rgb(kRed)) << "below the box";
    EXPECT_EQ(pixel(surface, 9, 10), rgb(kRed)) << "left of the box";
    picture->forget();
}

// A top-level window as the host's, the toolkit's child window in it.
class Win32Platform : public ::testing::Test {
protected:
    void SetUp() override {
        // A popup without an owner, never shown. If it cannot be created the test is skipped, but
        // TearDown still runs, hence its null check.
        parent_ = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        if (!parent_) GTEST_SKIP() << "no window system (Wine without a display)";
        window_ = gui::nativePlatform().createChildWindow(parent_, 120, 80);
        ASSERT_NE(window_, nullptr);
        // The child's handle is looked up by class name so that the tests can send messages
        // straight to it.
        child_ = FindWindowExW(parent_, nullptr, L"SeqSynthEditorWindow", nullptr);
        ASSERT_NE(child_, nullptr);
        // Creation may already have queued events; each test starts from an empty queue.
        drain();
    }
    void TearDown() override {
        // The toolkit's window goes first, because destroying the parent would destroy the child
        // under it.
        window_.reset();
        if (parent_) DestroyWindow(parent_);
    }
    // Polls until nothing is left and returns the events in order. Expose events are dropped,
    // since repainting would otherwise add entries the tests do not ask about.
    std::vector<gui::Event> drain() {
        std::vector<gui::Event> events;
        gui::Event event;
        while (window_->pollEvent(event))
            if (event.type != gui::EventType::kExpose) events.push_back(event);
        return events;
    }

    HWND parent_ = nullptr;
    HWND child_ = nullptr;
    std::unique_ptr<gui::PlatformWindow> window_;
};

TEST_F(Win32Platform, ChildWindowHasTheSizeAndAWindowSizedBackBuffer) {
    RECT r{};
    GetClientRect(child_, &r);
    EXPECT_EQ(r.right - r.left, 120);
    EXPECT_EQ(r.bottom - r.top, 80);
    EXPECT_EQ(GetParent(child_), parent_);
    ASSERT_NE(window_->surface(), nullptr);
    EXPECT_EQ(window_->surface()->width, 120);
    EXPECT_EQ(window_->surface()->height, 80);
    // A missing parent or a zero width gives null, not a window.
    EXPECT_EQ(gui::nativePlatform().createChildWindow(nullptr, 120, 80), nullptr);
    EXPECT_EQ(gui::nativePlatform().createChildWindow(parent_, 0, 80), nullptr);
}

TEST_F(Win32Platform, MessagesBecomeTheToolkitsEvents) {
    using gui::EventType;
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::vector<gui::Event> expected;
    };
    auto ev = [](EventType type, int x = 0, int y = 0, int32_t button = 0, uint32_t key = gui::kKeyNone,
                 const char* text = "") {
        gui::Event e;
        e.type = type;
        e.where = CPoint{x, y};
        e.button = button;
        e.key = key;
        std::strncpy(e.text, text, sizeof e.text - 1);
        return e;
    };
    POINT screen{30, 40};
    ClientToScreen(child_, &screen);
    const Case cases[] = {
        {"left press", WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20), {ev(EventType::kButtonPress, 10, 20, 1)}},
        {"right release", WM_RBUTTONUP, 0, MAKELPARAM(5, 6), {ev(EventType::kButtonRelease, 5, 6, 3)}},
        {"motion outside, captured", WM_MOUSEMOVE, 0, MAKELPARAM(-5, -7), {ev(EventType::kMotion, -5, -7)}},
        {"wheel up", WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y),
         {ev(EventType::kButtonPress, 30, 40, gui::kWheelUp), ev(EventType::kButtonRelease, 30, 40, gui::kWheelUp)}},
        {"return", WM_KEYDOWN, VK_RETURN, 0, {ev(EventType::kKeyPress, 0, 0, 0, gui::kKeyReturn)}},
        {"page down", WM_KEYDOWN, VK_NEXT, 0, {ev(EventType::kKeyPress, 0, 0, 0, gui::kKeyPageDown)}},
        {"a letter's key: its character follows", WM_KEYDOWN, 'A', 0, {}},
        {"digit", WM_CHAR, '7', 0, {ev(EventType::kKeyPress, 0, 0, 0, gui::kKeyNone, "7")}},
        {"e acute in UTF-8", WM_CHAR, 0xE9, 0, {ev(EventType::kKeyPress, 0, 0, 0, gui::kKeyNone, "\xc3\xa9")}},
        {"backspace's character", WM_CHAR, 0x08, 0, {}},
        {"ctrl+a's character", WM_CHAR, 0x01, 0, {ev(EventType::kKeyPress, 0, 0, 0, gui::kKeySelectAll)}},
        {"focus lost", WM_KILLFOCUS, 0, 0, {ev(EventType::kFocusOut)}},
        {"pointer gone", WM_MOUSELEAVE, 0, 0, {ev(EventType::kPointerLeft)}},
    };
    for (const Case& c : cases) {
        SendMessageW(child_, c.message, c.wParam, c.lParam);
        const std::vector<gui::Event> got = drain();
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, c.expected[i].type) << c.what;
            EXPECT_EQ(got[i].where.x, c.expected[i].where.x) << c.what;
            EXPECT_EQ(got[i].where.y, c.expected[i].where.y) << c.what;
            EXPECT_EQ(got[i].button, c.expected[i].button) << c.what;
            EXPECT_EQ(got[i].key, c.expected[i].key) << c.what;
            EXPECT_STREQ(got[i].text, c.expected[i].text) << c.what;
        }
    }
}

TEST_F(Win32Platform, PostedMessagesArriveThroughPollingAlone) {
    // No host loop runs here: the toolkit's idle must still see what was posted to its window.
    PostMessageW(child_, WM_LBUTTONUP, 0, MAKELPARAM(3, 4));
    // Posting only puts the message in the thread's queue, so polling itself has to fetch and
    // dispatch it.
    const std::vector<gui::Event> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, gui::EventType::kButtonRelease);
    EXPECT_EQ(got[0].where.x, 3);
}

TEST_F(Win32Platform, TheHostDestroyingItsWindowIsReportedAndTheClassGoesWithTheLastWindow) {
    // Destroying the parent takes the child with it while the toolkit's object lives on. The
    // handle is cleared so that TearDown does not destroy it again.
    DestroyWindow(parent_);
    parent_ = nullptr;
    const std::vector<gui::Event> got = drain();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().type, gui::EventType::kDestroyed);
    window_->invalidate(CRect{0, 0, 10, 10});  // nothing left to draw on, and no crash
    window_->grabPointer(true);
    // The class is given up with the last window, so the window object must be gone before the
    // lookup. The lookup names the module that was handed to the toolkit, as window classes belong
    // to a module.
    window_.reset();
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetClassInfoExW(pictureModule(), L"SeqSynthEditorWindow", &info))
        << "a class left registered would point into an unloaded DLL";
}

// The system's file dialog, answered from inside its own message loop through the waiting
// callback, as a user would: the filter shown, a path typed, OK or Cancel.
class SystemFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (!probe) GTEST_SKIP() << "no window system (Wine without a display)";
        DestroyWindow(probe);
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        // GetTempPathA ends its result with a backslash, so the name is appended directly. Its
        // spaces also check that a path is not cut at one.
        path_ = std::string(dir) + "seqsynth dialog test.wav";
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("RIFF", f);
        std::fclose(f);
        request_ = gui::FileRequest{"Choose a wave", {{"PCM Files", "wav"}}, "", 1024};
        // Filled with a marker, so that a result or an empty string in it afterwards must have
        // been written by the dialog call.
        buffer_ = std::string(1024, 'x');
    }
    void TearDown() override {
        // The path is still empty when SetUp skipped, and then there is no file to delete.
        if (!path_.empty()) DeleteFileA(path_.c_str());
    }

    // The open dialog of this thread, once it is up.
    static HWND dialog() {
        HWND found = nullptr;
        // Looks through this thread's top-level windows for a visible one of the system's dialog
        // class. The callback cannot capture, so the result goes through the LPARAM; returning
        // FALSE ends the search at the first match.
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND hwnd, LPARAM out) -> BOOL {
                char cls[16] = {};
                GetClassNameA(hwnd, cls, sizeof cls);
                if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
                *reinterpret_cast<HWND*>(out) = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }

    // Runs the dialog; answer is called with the dialog's window once it shows, at most once.
    gui::DialogResult run(const std::function<void(HWND)>& answer) {
        bool answered = false;
        // The unsigned difference taken from this stays right when the tick counter wraps: from
        // 0xFFFFFFF0 to 0x10 is 32 ms.
        const DWORD started = GetTickCount();
        std::function<void()> waiting = [&] {
            ++waitingCalls_;
            HWND d = dialog();
            if (!answered && d) {
                // Set before the call, because answer sends messages to the dialog and the
                // callback could be entered again meanwhile.
                answered = true;
                answer(d);
            } else if (GetTickCount() - started > 15000 && d) {
                PostMessageW(d, WM_COMMAND, IDCANCEL, 0);  // never hang the suite
            }
        };
        return gui::runDesktopFileDialog(request_, buffer_, waiting);
    }

    std::string path_;
    gui::FileRequest request_;
    std::string buffer_;
    int waitingCalls_ = 0;
};

// The file-name field of the explorer-style dialog (a combo box's edit, or a plain edit).
void typeFileName(HWND dialog, const std::string& path) {
    // Both ids are tried; setting the text of a control the dialog does not have just fails.
    for (int id : {0x47c, 0x480}) SetDlgItemTextA(dialog, id, path.c_str());
}

TEST_F(SystemFileDialog, ShowsThePcmFilterAndReturnsTheTypedPath) {
    // Copied out while the dialog exists and checked after it has closed.
    std::string filter;
    const gui::DialogResult result = run([&](HWND d) {
        char text[64] = {};
        GetDlgItemTextA(d, 0x470, text, sizeof text);  // the file-type box
        filter = text;
        typeFileName(d, path_);
        // Posted, not sent, so that this callback returns before the dialog acts on OK and closes.
        PostMessageW(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(result, gui::DialogResult::kChosen);
    EXPECT_EQ(buffer_, path_);
    EXPECT_NE(filter.find("PCM Files"), std::string::npos) << filter;
    EXPECT_GT(waitingCalls_, 0) << "the editor would not be kept drawn";
}

TEST_F(SystemFileDialog, CancelAndAPathTooLongForTheBufferChooseNothing) {
    // Cancelling must also empty the buffer, which SetUp filled with the marker.
    EXPECT_EQ(run([](HWND d) { PostMessageW(d, WM_COMMAND, IDCANCEL, 0); }), gui::DialogResult::kCancelled);
    EXPECT_EQ(buffer_, "");

    // The limit counts the terminating zero: a path of 40 characters needs 41, so a limit of 40
    // refuses it. The caller sees the same result as for Cancel.
    request_.pathLimit = path_.size();  // one byte short of the zero
    EXPECT_EQ(run([&](HWND d) {
                  typeFileName(d, path_);
                  PostMessageW(d, WM_COMMAND, IDOK, 0);
              }),
              gui::DialogResult::kCancelled);
    EXPECT_EQ(buffer_, "");
}

}  // namespace

