// The seqsynth editor on the headless platform, in front of the real plug-in: its controls,
// their first display, the display rules, the threads, and what the controls send back.
#include "editor/seq_synth_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "editor/gui/draw_context.h"
#include "editor/gui/headless/headless_platform.h"
#include "editor/layout.h"
#include "engine/derive.h"
#include "engine/parameters.h"
#include "tests/editor/fake_dialog.h"
#include "tests/editor/fake_synth.h"
#include "tests/editor/wave_file.h"

namespace {

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        effect.loadTestValues();
        // Loading the values leaves its own traces; emptying the log here means a test reads only
        // what it caused itself.
        effect.takeLog();
        editor = effect.editor();
    }

    // The first idle paints the window and the log is emptied after it, so tests begin with a
    // drawn window and no entries. The parent is a made-up address that serves as a mark to
    // compare. A failed ASSERT here leaves this helper, not the test that called it.
    void openWindow() {
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(uintptr_t{0x42})));
        window = platform.window();
        editor->idle();
        effect.takeLog();
    }

    // Returns null for an index without a control, such as 62. The helpers below use the result
    // unchecked, so give them tags that exist.
    CControl* control(int32_t tag) const {
        for (CControl* c : editor->getFrame()->getViews())
            if (c->getTag() == tag) return c;
        return nullptr;
    }
    // The cast is unchecked: text() is for entry fields, menu() and shown() for menus.
    std::string text(int32_t tag) const { return static_cast<CTextEdit*>(control(tag))->text(); }
    COptionMenu* menu(int32_t tag) const { return static_cast<COptionMenu*>(control(tag)); }
    std::string shown(int32_t tag) const {
        COptionMenu* m = menu(tag);
        return m->entry(m->getCurrent());
    }
    // A write as the host makes it: stored, then shown.
    void write(int32_t index, float value) { effect.setParameter(index, value); }

    // Clicks the field, clears it, types text and presses Return.
    void typeInto(int32_t tag, const char* text) {
        const CRect r = control(tag)->getRect();
        window->press(CPoint{r.left + 3, r.top + 3});
        window->release(CPoint{r.left + 3, r.top + 3});
        // The click has selected the number, so the first backspace clears it. The others are
        // spare, more than the eleven characters a field takes, and do nothing in an empty field.
        for (int i = 0; i < 20; ++i) window->key(gui::kKeyBackspace);
        window->type(text);
        window->key(gui::kKeyReturn);
        // The events and the drawing they cause are handled by the idle, so a caller can read the
        // log and the field right after this.
        editor->idle();
    }

    // Pops the menu up and chooses entry index with the keyboard, as a user may.
    void chooseEntry(int32_t tag, int32_t index) {
        const CRect r = control(tag)->getRect();
        window->press(CPoint{r.left + 5, r.top + 5});
        window->release(CPoint{r.left + 5, r.top + 5});
        editor->idle();
        ASSERT_NE(editor->getFrame()->getModalView(), nullptr);
        // Thirty steps up are more than the longest menu here has entries, so the highlight stands
        // on entry 0 whatever was current before.
        for (int i = 0; i < 30; ++i) window->key(gui::kKeyUp);
        // The down key jumps over separators by itself, so they get no press of their own. In a
        // list of sin, squ, - and File..., entry 3 takes two presses, for i = 1 and i = 3.
        for (int i = 1; i <= index; ++i)
            if (!menu(tag)->isSeparator(i)) window->key(gui::kKeyDown);
        window->key(gui::kKeyReturn);
        editor->idle();
    }

    // The host's own dialog answers with path, or gives up without one.
    void offerHostDialog(std::optional<std::string> path) {
        effect.hostHasFileSelector = true;
        // The path is captured by value because the dialog runs later, when the argument is gone.
        // snprintf stops at the buffer's size and writes the zero, so 254 characters pass whole
        // and a longer path would arrive cut.
        effect.hostDialog = [path](vst2::VstFileSelect* request) -> intptr_t {
            if (!path) return 0;
            std::snprintf(request->returnPath, static_cast<size_t>(request->sizeReturnPath), "%s",
                          path->c_str());
            return 1;
        };
    }

    // Oscillator B's table alone at full volume: operator "B" on every step, no pulse.
    void hearOscillatorB() {
        // 0.09 is entry 9 of the operator menus, the one after 0.08, which reads "A". Steps 20 to
        // 29 all get it, so the sound does not change from step to step.
        for (int32_t step = 0; step < 10; ++step) write(20 + step, 0.09f);
        write(41, 0.0f);
        write(44, 1.0f);
        write(42, 1.0f);
    }
    std::vector<float> render(int32_t frames) {
        // One output pointer and no inputs are passed, which suits a plug-in with a single output
        // channel. The buffer starts at zero, so a render that wrote nothing would look like
        // silence.
        std::vector<float> out(static_cast<size_t>(frames), 0.0f);
        float* outs[] = {out.data()};
        effect.processReplacing(nullptr, outs, frames);
        return out;
    }
    // Every sample is the file's constant level.
    void expectHeard(int16_t level) {
        const auto out = render(3000);
        // The bits are compared, so even a difference in the last place fails. The level is a
        // 16-bit sample: 8192 / 32768 is expected as exactly 0.25. The assertion stops at the
        // first sample that differs, not after 3000 messages.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(out[i]),
                      std::bit_cast<uint32_t>(static_cast<float>(level) / 32768.0f))
                << "sample " << i;
    }

    Tooltip::Clock::time_point clockNow{};
    gui::HeadlessPlatform platform;  // declared first: outlives the plug-in and its editor
    FakeSynth effect{&platform};
    // Borrowed from the plug-in, which takes its editor with it when it is destroyed.
    SeqSynthEditor* editor = nullptr;
    // Set by openWindow() and not cleared by close(). After a close it must not be used until
    // openWindow() has run again.
    gui::HeadlessWindow* window = nullptr;
};

TEST_F(EditorTest, RectangleIsTheBackgroundsSizeBeforeAnyWindowExists) {
    vst2::ERect* rect = nullptr;
    ASSERT_TRUE(effect.getEditor()->getRect(&rect));
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 244);
    EXPECT_EQ(rect->right, 525);
    // Asking for the size must not create a window, since a host may need the size before it makes
    // the parent.
    EXPECT_EQ(platform.windowsCreated(), 0);
}

TEST_F(EditorTest, OpenCreatesEveryControlInOrderWithoutOverlaps) {
    openWindow();
    const auto& views = editor->getFrame()->getViews();
    const int32_t kOrder[] = {0,  10, 1,  11, 2,  12, 3,  13, 4,  14, 5,  15, 6,  16, 7,  17,
                              8,  18, 9,  19, 49, 50, 51, 52, 53, 54, 55, 57, 48, 33, 34, 35,
                              20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 61, 32, 56, 60,
                              58, 59, 36, 38, 40, 45, 42, 43, 44, 37, 39, 41, 46, 47, 650};
    // Stops the test on a wrong count, because the loop below indexes kOrder by the position in
    // views.
    ASSERT_EQ(views.size(), std::size(kOrder));
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(views[i]->getTag(), kOrder[i]);
        const CRect& r = views[i]->getRect();
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 525 && r.bottom <= 244);
        // Comparing with the earlier views alone covers each pair once.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(r.intersects(views[j]->getRect())) << "overlaps tag " << views[j]->getTag();
    }
    EXPECT_EQ(menu(61)->getNbEntries(), 13);
    EXPECT_EQ(menu(20)->getNbEntries(), 18);
    // The space at the end belongs to the entry's text; the display rules below expect it as well.
    EXPECT_EQ(menu(60)->entry(2), "3 ");
}

TEST_F(EditorTest, FirstDisplayShowsThePluginsValues) {
    openWindow();
    EXPECT_EQ(text(0), "5");
    EXPECT_EQ(text(13), "35");
    EXPECT_EQ(text(48), "120.00");
    EXPECT_EQ(text(49), "2.00");
    EXPECT_EQ(text(57), "1.00");
    EXPECT_EQ(text(55), "40");
    EXPECT_EQ(text(33), "5");
    EXPECT_EQ(shown(61), "sin");
    EXPECT_EQ(shown(30), "4 beats");
    EXPECT_EQ(shown(20), "A");  // 0.08: entry 8, operator 9
    EXPECT_EQ(shown(56), "6 steps");
    EXPECT_EQ(control(59)->getValue(), 1.0f);
    auto* slider = static_cast<CHorizontalSlider*>(control(42));
    EXPECT_EQ(slider->getValue(), 0.2f);
    // Right-anchored: 0.2 lies a fifth of the travel from the right end.
    EXPECT_EQ(slider->handleLeft(), 420 + 74);
    // The travel is 92 pixels, from 420 to 512. The slider above therefore stands at 420 + 0.8 ×
    // 92 = 493.6, rounded to 494, while this one stands at the right end.
    EXPECT_EQ(static_cast<CHorizontalSlider*>(control(38))->handleLeft(), 512);
}

TEST_F(EditorTest, DisplayRules) {
    openWindow();
    struct Case {
        int32_t index;
        float value;
        const char* shows;
    };
    const Case kCases[] = {
        {3, 0.05f, "5"},        {3, 0.5f, "50"},        {3, 0.004f, "0"},
        {3, 0.126f, "13"},      {3, 0.99f, "99"},       {12, 0.07f, "7"},
        {34, 0.31f, "31"},      {55, 0.0f, "0"},        {48, 0.12f, "120.00"},
        {48, 0.2f, "200.00"},   {48, 0.99f, "990.00"},  {48, 0.001f, "1.00"},
        {50, 0.1f, "2.00"},     {50, 0.125f, "2.50"},   {57, 0.1f, "0.50"},
        {30, 0.0f, "1 beat"},   {30, 0.3f, "4 beats"},  {30, 0.295f, "4 beats"},
        {30, 0.285f, "3 beats"}, {31, 1.0f, "10 beats"}, {32, 0.9f, "10 beats"},
        {56, 0.5f, "6 steps"},  {56, 0.9f, "6 steps"},  {60, 0.2f, "3 "},
        {61, 0.03f, "inv"},     {61, 0.11f, "File..."}, {61, 0.13f, "File..."},
        {61, 0.5f, "File..."},  {61, 0.1f, "File..."},  {61, 0.0f, "sin"},      {20, 0.17f, "A^B"},
        {20, 0.19f, "A^B"},     {20, 0.07f, "Cond"},    {20, 0.0f, "A+B"},
        {29, 0.3f, "A<<B"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.value);
        write(c.index, c.value);
        CControl* target = control(c.index);
        if (auto* field = dynamic_cast<CTextEdit*>(target))
            EXPECT_EQ(field->text(), c.shows);
        else
            EXPECT_EQ(shown(c.index), c.shows);
    }
}

TEST_F(EditorTest, MenuKeepsItsEntryWhenNoIndexQualifies) {
    openWindow();
    write(30, 0.3f);
    // -0.5 lies below even entry 0, so no entry qualifies and the menu keeps the one it had
    // instead of falling back to the first.
    write(30, -0.5f);
    EXPECT_EQ(shown(30), "4 beats");
}

TEST_F(EditorTest, WaveMenuShowsALoadedFilesEntry) {
    openWindow();
    // The menu holds entries 0 to 12 after opening, so this path becomes entry 13, which is the
    // value 0.13.
    menu(61)->addEntry("/tmp/loop.wav");
    write(61, 0.13f);
    EXPECT_EQ(shown(61), "/tmp/loop.wav");
    write(61, 0.14f);  // past the last entry: still the last one
    EXPECT_EQ(shown(61), "/tmp/loop.wav");
}

TEST_F(EditorTest, SlidersAndSwitchesShowTheStoredValue) {
    openWindow();
    write(36, 0.0f);
    // The scale runs from right to left: 0 puts the handle at 512 and 1 at 420. Slider 43 below
    // has its own place in the window, so its left end is 343.
    EXPECT_EQ(static_cast<CHorizontalSlider*>(control(36))->handleLeft(), 512);
    write(36, 1.0f);
    EXPECT_EQ(static_cast<CHorizontalSlider*>(control(36))->handleLeft(), 420);
    write(43, 1.0f);
    EXPECT_EQ(static_cast<CHorizontalSlider*>(control(43))->handleLeft(), 343);
    write(58, 1.0f);
    EXPECT_EQ(control(58)->getValue(), 1.0f);
}

TEST_F(EditorTest, WritesFromAnotherThreadWaitForIdleOnTheUIThread) {
    openWindow();
    // Forgets the reads made while opening; from here on, the list tells which threads read
    // parameters because of the writes below.
    effect.readers.clear();
    std::thread automation([&] {
        write(0, 0.42f);
        write(61, 0.05f);
        write(62, 0.5f);  // no control; still harmless
    });
    automation.join();
    // The join above makes it possible to walk this list without a race. A parameter read from
    // within the automation thread would stand here under that thread's id and fail.
    for (std::thread::id reader : effect.readers) EXPECT_EQ(reader, std::this_thread::get_id());
    // The value is stored already, but the window still shows the old one: touching the controls
    // is left to the idle.
    EXPECT_EQ(text(0), "5");
    EXPECT_EQ(shown(61), "sin");
    window->clearInvalidations();
    editor->idle();
    EXPECT_EQ(text(0), "42");
    EXPECT_EQ(shown(61), "ball");
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{}));  // a host's write is no edit
    // One pass, one region: both changed controls in it.
    ASSERT_EQ(window->invalidations().size(), 1u);
    const CRect shownArea = window->invalidations()[0];
    // The region is the smallest rectangle around both controls, so it also covers what lies
    // between them.
    EXPECT_EQ(shownArea, control(0)->getRect().united(control(61)->getRect()));
}

TEST_F(EditorTest, AutomationDuringOpeningsClosingsAndIdles) {
    std::atomic<bool> stop{false};
    std::thread automation([&] {
        // The writes run through indexes 0 to 63, with and without a control, and values from 0 to
        // 0.99, while the other thread creates and destroys the controls they concern.
        for (uint32_t n = 0; !stop.load(); ++n)
            write(static_cast<int32_t>(n % 64), static_cast<float>(n % 100) / 100.0f);
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(uintptr_t{0x42})));
        for (int j = 0; j < 5; ++j) editor->idle();
        editor->close();
    }
    // Opens once more while the thread is still writing, and stops it afterwards, so this opening
    // meets concurrent writes too.
    ASSERT_TRUE(editor->open(reinterpret_cast<void*>(uintptr_t{0x42})));
    stop.store(true);
    automation.join();
    // The automation has left an unknown value in 61. This write, made after the join, settles
    // what the menu must show.
    write(61, 0.03f);
    for (std::thread::id reader : effect.readers) EXPECT_EQ(reader, std::this_thread::get_id());
    editor->idle();
    EXPECT_EQ(shown(61), "inv");
}

TEST_F(EditorTest, AWriteWithoutAControlStillRequestsAnUpdate) {
    openWindow();
    // Marks the switch dirty without asking for an update, so the idle below has something to draw
    // but no reason to.
    control(58)->setDirty();
    window->clearInvalidations();
    editor->idle();
    EXPECT_TRUE(window->invalidations().empty());
    write(62, 0.3f);
    editor->idle();
    // The region is that of switch 58, the one dirty control. Index 62 has none of its own, yet
    // its write set off the pass that drew the switch.
    EXPECT_EQ(window->invalidations(), (std::vector<CRect>{CRect{133, 202, 154, 214}}));
}

TEST_F(EditorTest, WithTheWindowClosedAWriteTouchesNothing) {
    write(0, 0.3f);  // never opened
    openWindow();
    editor->close();
    // Counts the plug-in's parameter reads up to here. With the window closed, neither the write
    // nor the idle may add one, as there is nothing to show.
    const int readsBefore = effect.reads.load();
    write(0, 0.3f);
    editor->idle();
    EXPECT_EQ(effect.reads.load(), readsBefore);
    // The next opening shows the then current value.
    openWindow();
    EXPECT_EQ(text(0), "30");
}

TEST_F(EditorTest, ReopeningDropsLoadedWaveEntries) {
    openWindow();
    menu(61)->addEntry("/tmp/loop.wav");
    editor->close();
    openWindow();
    // An added entry lasts as long as its window; the next opening fills the menu anew with its 13
    // entries.
    EXPECT_EQ(menu(61)->getNbEntries(), 13);
}

TEST_F(EditorTest, OpenAndClose100TimesWithOrWithoutIdle) {
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(uintptr_t{0x42})));
        // Every other window is closed without having been idle, so closing must also work before
        // the first paint.
        if (i % 2) editor->idle();
        editor->close();
    }
    // One window for each opening: none is kept for reuse and none is created twice.
    EXPECT_EQ(platform.windowsCreated(), 100);
    EXPECT_EQ(platform.window(), nullptr);
}

TEST_F(EditorTest, WithoutAWindowSystemOpenFailsAndALaterOpenWorks) {
    platform.refuseWindows(true);
    EXPECT_FALSE(editor->open(nullptr));
    EXPECT_EQ(editor->getFrame(), nullptr);
    // The failed opening left no frame, so the write, the idle and the close here have nothing to
    // work on and must do nothing. The plug-in still stores the value, and the later opening shows
    // it as 30.
    write(0, 0.3f);
    editor->idle();
    editor->close();
    platform.refuseWindows(false);
    openWindow();
    EXPECT_EQ(text(0), "30");
}

TEST_F(EditorTest, ClosingWithTheWindowOpenHappensWithThePlugin) {
    // A second plug-in on the same platform. The fixture's own editor stays closed, so the
    // platform's window belongs to this one, as its parent 0x43 confirms.
    auto other = std::make_unique<FakeSynth>(&platform);
    ASSERT_TRUE(other->editor()->open(reinterpret_cast<void*>(uintptr_t{0x43})));
    ASSERT_NE(platform.window(), nullptr);
    EXPECT_EQ(platform.window()->parent(), reinterpret_cast<void*>(uintptr_t{0x43}));
    other->editor()->idle();
    // The plug-in's destruction takes the editor and its window with it.
    other.reset();
    EXPECT_EQ(platform.window(), nullptr);
    EXPECT_EQ(platform.windowsCreated(), 1);
}

// Running out of memory while the window is built answers 0 through the record; nothing
// unwinds into the host, and a later opening works.
TEST_F(EditorTest, OutOfMemoryWhileOpeningAnswersZero) {
    // A platform that fails to create a window until told otherwise, then passes the request on to
    // the real one. It keeps a reference, so the real platform must outlive it.
    class Exhausted : public gui::Platform {
    public:
        explicit Exhausted(gui::Platform& real) : real_(real) {}
        std::unique_ptr<gui::PlatformWindow> createChildWindow(void* parent, int32_t width,
                                                               int32_t height) override {
            // Thrown in the middle of open(), when the editor may already have built other things.
            // The null frame expected below shows that these were given up again.
            if (exhausted) throw std::bad_alloc();
            return real_.createChildWindow(parent, width, height);
        }
        bool exhausted = true;

    private:
        gui::Platform& real_;
    };
    Exhausted exhausted(platform);
    editor->setPlatform(&exhausted);
    // The calls go through the record's dispatcher, as a host makes them, because that is where an
    // exception has to become the answer 0.
    vst2::AEffect* record = effect.getAeffect();
    void* parent = reinterpret_cast<void*>(uintptr_t{0x42});
    EXPECT_EQ(record->dispatcher(record, vst2::effEditOpen, 0, 0, parent, 0.0f), 0);
    EXPECT_EQ(editor->getFrame(), nullptr);
    record->dispatcher(record, vst2::effEditIdle, 0, 0, nullptr, 0.0f);
    exhausted.exhausted = false;
    EXPECT_EQ(record->dispatcher(record, vst2::effEditOpen, 0, 0, parent, 0.0f), 1);
    ASSERT_NE(editor->getFrame(), nullptr);
    window = platform.window();
    editor->idle();
    EXPECT_EQ(text(0), "5");
    // The editor outlives the local platform, which is destroyed at the end of this test; without
    // this it would keep a dangling pointer.
    editor->setPlatform(&platform);
}

// What the controls send, driven by pointer events on the headless window.
TEST_F(EditorTest, ControlsSendTheirValues) {
    openWindow();
    // Unlike chooseEntry(), this presses the down key once for each index, so it suits entries
    // with no separator before them, as in the table below. It returns early on a failed ASSERT,
    // and the test goes on.
    auto clickMenuEntry = [&](int32_t tag, int32_t index) {
        const CRect r = control(tag)->getRect();
        window->press(CPoint{r.left + 5, r.top + 5});
        window->release(CPoint{r.left + 5, r.top + 5});
        editor->idle();
        CModalView* list = editor->getFrame()->getModalView();
        ASSERT_NE(list, nullptr);
        // Bring the entry into view from the top, then press Return on it.
        for (int i = 0; i < 30; ++i) window->key(gui::kKeyUp);
        for (int i = 0; i < index; ++i) window->key(gui::kKeyDown);
        window->key(gui::kKeyReturn);
        editor->idle();
    };
    struct Case {
        int32_t tag;
        int32_t entry;
        const char* sent;
    };
    // The log prints nine significant digits, which shows the float actually sent: entry 3 of menu
    // 30 is 3 / 10, whose nearest float prints as 0.300000012. Menus 20 and 61 count in
    // hundredths, so entry 7 gives 0.07.
    const Case kCases[] = {{30, 3, "automate 30 0.300000012"}, {56, 5, "automate 56 0.5"},
                           {60, 2, "automate 60 0.200000003"}, {20, 7, "automate 20 0.0700000003"},
                           {61, 3, "automate 61 0.0299999993"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tag);
        clickMenuEntry(c.tag, c.entry);
        EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{c.sent}));
        EXPECT_EQ(menu(c.tag)->getCurrent(), c.entry);
    }

    const CRect sw = control(58)->getRect();
    window->press(CPoint{sw.left + 2, sw.top + 2});
    window->release(CPoint{sw.left + 2, sw.top + 2});
    const CRect reset = control(650)->getRect();
    window->press(CPoint{reset.left + 2, reset.top + 2});
    window->release(CPoint{reset.left + 2, reset.top + 2});
    editor->idle();
    // Both clicks are read together. The switch sends one value for its click, with no begin or
    // end around it. The reset button sends 1 and then 0 within one begin and end, with a reset
    // logged ahead of each.
    EXPECT_EQ(effect.takeLog(),
              (std::vector<std::string>{"automate 58 1", "begin 650", "reset", "automate 650 1",
                                        "reset", "automate 650 0", "end 650"}));

    // Slider 42 sits at 0.2 (left edge 494): drag it 46 pixels left, to 0.7.
    window->press(CPoint{497, 112});
    // The press holds the handle 3 pixels right of its left edge. At 451 that edge is at 448, 28
    // pixels from the left end at 420, so the value is 1 - 28 / 92, about 0.696.
    window->move(CPoint{451, 112});
    window->release(CPoint{451, 112});
    editor->idle();
    const auto log = effect.takeLog();
    // The whole drag sends a single value between begin and end. Its text is not compared; the
    // stored parameter is checked bit by bit instead.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "begin 42");
    EXPECT_EQ(log[2], "end 42");
    EXPECT_EQ(std::bit_cast<uint32_t>(effect.getParameter(42)),
              std::bit_cast<uint32_t>(1.0f - 28.0f / 92.0f));
}

// Builds the log line expected for a value. Nine significant digits are enough to tell any two
// floats apart, so comparing these texts compares the values exactly.
std::string sent(int32_t tag, float value) {
    char line[64];
    std::snprintf(line, sizeof line, "automate %d %.9g", tag, static_cast<double>(value));
    return line;
}

// Divides as double and rounds to float once, at the end. An argument such as 133.3f is widened
// from float, so the calculation starts from the float nearest to 133.3 and not from the closer
// double.
float quotient(double n, double d) {
    return static_cast<float>(n / d);
}

TEST_F(EditorTest, EntryFieldsSendTheirNumberScaledAndBounded) {
    openWindow();
    struct Case {
        int32_t tag;
        const char* typed;
        float sends;
        const char* shows;
    };
    const Case kCases[] = {
        {3, "7", quotient(7, 100), "7"},
        {3, "150", 0.99f, "99"},
        {3, "-5", 0.0f, "0"},
        {3, "12abc", quotient(12, 100), "12"},
        {3, "  +3", quotient(3, 100), "3"},
        {3, "1e1", quotient(10, 100), "10"},
        {3, "1e", quotient(1, 100), "1"},      // an exponent without digits is no exponent
        {3, "1e999", 0.99f, "99"},              // beyond float: infinitely large
        {3, "-1e999", 0.0f, "0"},
        {3, "1e-999", 0.0f, "0"},
        {3, "000000000075", quotient(7, 100), "7"},  // 12 characters: the first 11 count
        {3, "          75", quotient(7, 100), "7"},
        {13, "99.5", quotient(99.5f, 100), "100"},  // 0.995 and up: the hundredths as they are
        {33, "24", quotient(24, 100), "24"},
        {35, "1", quotient(1, 100), "1"},
        {55, "45", quotient(45, 100), "45"},
        {48, "120", quotient(120, 1000), "120.00"},
        {48, "2000", 0.99f, "990.00"},
        {48, "0", 0.0f, "0.00"},
        {48, "-5", 0.001f, "1.00"},
        {48, "133.3", quotient(133.3f, 1000), "133.30"},
        {50, "2", quotient(2, 20), "2.00"},
        {50, "2.5", quotient(2.5, 20), "2.50"},
        {50, "20", 0.99f, "19.80"},
        {54, ".5", quotient(0.5, 20), "0.50"},
        {57, "0.5", quotient(0.5, 5), "0.50"},
        {57, "5", 0.99f, "4.95"},
        {57, "-1", 0.0f, "0.00"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.tag << " typed \"" << c.typed << "\"");
        typeInto(c.tag, c.typed);
        EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(c.tag, c.sends)}));
        EXPECT_EQ(std::bit_cast<uint32_t>(effect.getParameter(c.tag)),
                  std::bit_cast<uint32_t>(c.sends));
        EXPECT_EQ(text(c.tag), c.shows);
    }
}

// A text that holds no number is taken back: the field shows its value again, nothing is sent.
TEST_F(EditorTest, AFieldGivenNoNumberKeepsItsValue) {
    openWindow();
    for (int32_t tag : {3, 48, 50, 57}) {
        const float before = effect.getParameter(tag);
        const std::string shows = text(tag);
        for (const char* typed : {"abc", "", "nan", "inf", "-", ".", " e5"}) {
            SCOPED_TRACE(testing::Message() << tag << " typed \"" << typed << "\"");
            typeInto(tag, typed);
            EXPECT_TRUE(effect.takeLog().empty());
            EXPECT_EQ(std::bit_cast<uint32_t>(effect.getParameter(tag)), std::bit_cast<uint32_t>(before));
            EXPECT_EQ(text(tag), shows);
        }
    }
}

// A click selects the field's number, so what is typed replaces it: 60 over 5 is 60.
TEST_F(EditorTest, TypingIntoAFieldReplacesItsNumber) {
    openWindow();
    ASSERT_EQ(text(3), "35");
    const CRect r = control(3)->getRect();
    window->press(CPoint{r.left + 3, r.top + 3});
    window->release(CPoint{r.left + 3, r.top + 3});
    // typeInto() is avoided because its backspaces would hide the selection. If 35 were not
    // selected, it would remain in the text, as in 3560, and the field would send 0.99.
    window->type("60");
    window->key(gui::kKeyReturn);
    editor->idle();
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(3, quotient(60, 100))}));
    EXPECT_EQ(text(3), "60");
}

// Whatever the editor's fields and menus send is what the parameter descriptions compute, for
// every index with a control.
TEST_F(EditorTest, EveryControlSendsWhatTheDescriptionsCompute) {
    openWindow();
    for (const seqsynth::layout::ControlRow& row : seqsynth::layout::kControls) {
        SCOPED_TRACE(row.tag);
        if (row.kind == seqsynth::layout::Kind::kField) {
            for (const char* typed : {"7", "2.5", "150", "-3", "x"}) {
                SCOPED_TRACE(typed);
                typeInto(row.tag, typed);
                const float before = effect.getParameter(row.tag);
                const std::optional<float> described = seqsynth::storedFromText(row.tag, typed);
                const float expected = described ? *described : before;
                const auto log = effect.takeLog();
                // An unchanged text sends nothing.
                if (!log.empty()) {
                    EXPECT_EQ(log, (std::vector<std::string>{sent(row.tag, expected)}));
                }
                EXPECT_EQ(std::bit_cast<uint32_t>(effect.getParameter(row.tag)),
                          std::bit_cast<uint32_t>(expected));
                EXPECT_EQ(text(row.tag), seqsynth::displayText(row.tag, expected));
            }
        } else if (row.kind == seqsynth::layout::Kind::kMenu && row.tag != 61) {
            const int32_t entries = menu(row.tag)->getNbEntries();
            for (int32_t entry : {0, entries / 2, entries - 1}) {
                SCOPED_TRACE(entry);
                chooseEntry(row.tag, entry);
                const float expected = seqsynth::toStored(row.tag, entry);
                EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(row.tag, expected)}));
                EXPECT_EQ(shown(row.tag), seqsynth::displayText(row.tag, expected));
            }
        }
    }
    for (int32_t entry : {0, 4, 9}) {
        chooseEntry(61, entry);
        const float expected = seqsynth::toStored(61, entry);
        EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(61, expected)}));
        EXPECT_EQ(shown(61), seqsynth::displayText(61, expected));
    }
}

TEST_F(EditorTest, FileChosenThroughTheHostsDialogIsLoadedAddedAndSentTwice) {
    TempFiles files;
    // The two files hold different constant levels, so the sound alone tells which of them is
    // loaded.
    const std::string first = files.write("first.wav", constantWaveBytes(1000, 8192));
    const std::string second = files.write("second.wav", constantWaveBytes(700, -3000));
    openWindow();
    hearOscillatorB();
    // Drops the traces of the writes above, so the log below begins with the choice of the file.
    effect.takeLog();

    vst2::VstFileSelect asked{};
    vst2::VstFileType askedType{};
    // Stays "(null)" if the request carries no initial path at all, which tells that apart from
    // the empty path expected below.
    std::string initialPath = "(null)";
    effect.hostHasFileSelector = true;
    effect.hostDialog = [&](vst2::VstFileSelect* request) -> intptr_t {
        // The record, its type and its path may be gone once the dialog returns, so they are
        // copied here. The pointers left in the copy are afterwards compared with null and not
        // followed.
        asked = *request;
        if (request->fileTypes) askedType = request->fileTypes[0];
        if (request->initialPath) initialPath = request->initialPath;
        std::strcpy(request->returnPath, first.c_str());
        return 1;
    };
    // Entry 11 is "File...". The chosen path becomes entry 13, so 13 / 100 is sent, after the
    // plug-in has loaded the file; the next file becomes entry 14 and sends 0.14.
    chooseEntry(61, 11);
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{"load " + first, "reset",
                                                           sent(61, 0.13f), sent(61, 0.13f)}));
    EXPECT_EQ(effect.closeFileSelectorCalls, 1);
    ASSERT_EQ(menu(61)->getNbEntries(), 14);
    EXPECT_EQ(menu(61)->entry(13), first);
    EXPECT_EQ(shown(61), first);
    EXPECT_EQ(editor->getFrame()->getNotice(), nullptr);
    expectHeard(8192);

    // The request, field by field.
    EXPECT_EQ(asked.command, vst2::kVstFileLoad);
    EXPECT_EQ(asked.type, vst2::kVstFileType);
    EXPECT_EQ(asked.macCreator, 0);
    EXPECT_EQ(asked.nbFileTypes, 1);
    EXPECT_STREQ(askedType.name, "PCM Files");
    EXPECT_STREQ(askedType.macType, "aiff");
    EXPECT_STREQ(askedType.dosType, "wav");
    EXPECT_STREQ(askedType.unixType, "wav");
    EXPECT_STREQ(askedType.mimeType1, "audio/x-wav");
    EXPECT_STREQ(askedType.mimeType2, "wav");
    EXPECT_STREQ(asked.title, "Choose a sound file...");
    EXPECT_EQ(initialPath, "");
    EXPECT_NE(asked.returnPath, nullptr);
    EXPECT_EQ(asked.sizeReturnPath, 255);
    EXPECT_EQ(asked.returnMultiplePaths, nullptr);
    EXPECT_EQ(asked.nbReturnPath, 0);
    EXPECT_EQ(asked.reserved, 0);
    for (char c : asked.future) ASSERT_EQ(c, 0);
    // The rest of the title must be zero to the end of its array, so no stray bytes reach the
    // host.
    for (size_t i = std::strlen(asked.title); i < sizeof asked.title; ++i)
        ASSERT_EQ(asked.title[i], 0);

    offerHostDialog(second);
    chooseEntry(61, 11);
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{"load " + second, "reset",
                                                           sent(61, 0.14f), sent(61, 0.14f)}));
    EXPECT_EQ(menu(61)->entry(14), second);
    expectHeard(-3000);

    // An earlier file's entry loads it again from its path.
    chooseEntry(61, 13);
    // Sent once, not twice: the entry exists already, so choosing it loads the file without adding
    // anything.
    EXPECT_EQ(effect.takeLog(),
              (std::vector<std::string>{"load " + first, "reset", sent(61, 0.13f)}));
    EXPECT_EQ(shown(61), first);
    expectHeard(8192);

    // A built-in shape after a file: the plug-in builds it in place of the file's table.
    chooseEntry(61, 1);
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(61, 0.01f)}));
    const auto out = render(200);
    // One sample is enough: if the file's table still played, this one would be exactly 0.25, like
    // the rest.
    EXPECT_NE(std::bit_cast<uint32_t>(out[100]), std::bit_cast<uint32_t>(8192.0f / 32768.0f));

    // Giving up now brings back "squ", the wave last chosen.
    offerHostDialog(std::nullopt);
    chooseEntry(61, 11);
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(61, 0.01f)}));
    EXPECT_EQ(shown(61), "squ");
    // The 13 entries of the opening and the two files; giving up adds none and takes none away.
    EXPECT_EQ(menu(61)->getNbEntries(), 15);
}

TEST_F(EditorTest, GivingUpSendsTheWaveLastChosenInThisOpening) {
    write(61, 0.03f);  // "inv" plays, but nothing was chosen in the window yet
    openWindow();
    offerHostDialog(std::nullopt);
    chooseEntry(61, 11);
    // The value is 0.0 and not the 0.03 that was playing: in a new window the remembered wave is
    // entry 0 until one is chosen. Giving up therefore changes the wave here from "inv" to "sin".
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(61, 0.0f)}));
    EXPECT_EQ(shown(61), "sin");
    chooseEntry(61, 5);
    effect.takeLog();
    chooseEntry(61, 11);
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(61, 0.05f)}));
    EXPECT_EQ(shown(61), "ball");
    EXPECT_EQ(menu(61)->getNbEntries(), 13);
    // The host's dialog is closed after both refusals, as it is after a choice.
    EXPECT_EQ(effect.closeFileSelectorCalls, 2);
}

TEST_F(EditorTest, ReturnedPathsThatNameNoFileOfOursAreAsIfNothingWasChosen) {
    // Static, so the lambdas need no capture and the buffer is still there when the dialog has
    // returned.
    static char hostBuffer[400];
    struct Case {
        const char* name;
        std::function<intptr_t(vst2::VstFileSelect*)> dialog;
    };
    const Case kCases[] = {
        {"fills the whole buffer without a zero",
         [](vst2::VstFileSelect* r) {
             std::memset(r->returnPath, 'q', static_cast<size_t>(r->sizeReturnPath));
             return intptr_t{1};
         }},
        {"its own buffer, a path longer than ours",
         [](vst2::VstFileSelect* r) {
             std::memset(hostBuffer, 'p', 300);
             hostBuffer[0] = '/';
             hostBuffer[300] = 0;
             r->returnPath = hostBuffer;
             return intptr_t{1};
         }},
        {"one character",
         [](vst2::VstFileSelect* r) {
             // A path of one character is too short to name a file and counts as no choice.
             std::strcpy(r->returnPath, "/");
             return intptr_t{1};
         }},
        {"yes without a path", [](vst2::VstFileSelect*) { return intptr_t{1}; }},
    };
    openWindow();
    chooseEntry(61, 2);  // "beat"
    effect.takeLog();
    effect.hostHasFileSelector = true;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        effect.hostDialog = c.dialog;
        chooseEntry(61, 11);
        // "beat" was the last wave chosen, so a refused answer sends its 0.02 again. There is no
        // "load" in the log: the path did not reach the plug-in.
        EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(61, 0.02f)}));
        EXPECT_EQ(menu(61)->getNbEntries(), 13);
        EXPECT_EQ(shown(61), "beat");
    }
    // 254 characters and the zero fill the buffer exactly: that path is taken.
    const std::string longest = "/" + std::string(253, 'n');
    offerHostDialog(longest);
    chooseEntry(61, 11);
    const auto log = effect.takeLog();
    // Guards the index below. The path names no existing file, and the load is logged all the
    // same: the length decides here, not whether the file exists.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "load " + longest);
    EXPECT_EQ(menu(61)->entry(13), longest);
}

// The pixels of area on surface, row by row.
std::vector<uint32_t> pixelsOf(cairo_surface_t* surface, const CRect& area) {
    cairo_surface_flush(surface);
    std::vector<uint32_t> out;
    for (int y = area.top; y < area.bottom; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                            y * cairo_image_surface_get_stride(surface));
        for (int x = area.left; x < area.right; ++x) out.push_back(row[x] & 0xffffff);
    }
    return out;
}

// Whether area of the screen shows the picture's pixels.
bool shows(cairo_surface_t* screen, const CRect& area, CBitmap* picture) {
    cairo_surface_flush(screen);
    cairo_surface_flush(picture->surface());
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(screen) +
                                                                y * cairo_image_surface_get_stride(screen));
            const auto* pic = reinterpret_cast<const uint32_t*>(
                cairo_image_surface_get_data(picture->surface()) +
                (y - area.top) * cairo_image_surface_get_stride(picture->surface()));
            if ((row[x] & 0xffffff) != (pic[x - area.left] & 0xffffff)) return false;
        }
    return true;
}

// An A-law file: the reader knows the encoding and cannot decode it.
std::string aLawBytes() {
    std::string bytes = constantWaveBytes(100, 100);
    bytes[20] = 6;  // format tag
    bytes[34] = 8;  // bits per sample
    return bytes;
}

TEST_F(EditorTest, AFileThatCannotBeUsedShowsFileBadAndWhyOverTheWindowForAWhile) {
    TempFiles files;
    const std::string noData = files.write("nodata.wav", std::string("RIFF\0\0\0\0WAVEjunk\4\0\0\0abcd", 24));
    const std::string badHeader = files.write("bad.wav", std::string("RIFX\0\0\0\0WAVE", 12));
    const std::string aLaw = files.write("alaw.wav", aLawBytes());
    const std::string missing = testing::TempDir() + "seqsynth_editor_no_such_file.wav";
    const std::string good = files.write("good.wav", constantWaveBytes(100, 100));
    openWindow();
    CFrame* frame = editor->getFrame();
    std::unique_ptr<CBitmap, void (*)(CBitmap*)> picture(
        new CBitmap(seqsynth::layout::kBadFilePicture), [](CBitmap* b) { b->forget(); });
    ASSERT_TRUE(picture->isLoaded());
    const CRect centre{181, 97, 343, 146};  // 162 × 49, centred in 525 × 244

    struct Case {
        std::string path;
        const char* says;
    };
    const Case kCases[] = {{badHeader, "not a RIFF/WAVE file"},
                           {missing, "cannot open: No such file or directory"},
                           {noData, "no sample data in the file"},
                           {aLaw, "unsupported sample format: 8-bit A-law"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(seqsynth::readWaveFile(c.path.c_str()).reason, c.says);
        offerHostDialog(c.path);
        chooseEntry(61, 11);
        // Still loaded, added and sent: the plug-in's fall-back plays.
        EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{"load " + c.path, "reset",
                                                               sent(61, 0.13f), sent(61, 0.13f)}));
        CNoticeView* notice = frame->getNotice();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->message(), c.says);
        // The picture whole, the reason on a line under it, the two centred in the window.
        const CRect r = notice->getRect();
        const CRect shown = notice->pictureRect();
        EXPECT_EQ(shown.width(), centre.width());
        EXPECT_EQ(shown.height(), centre.height());
        EXPECT_EQ(shown.top, r.top);
        EXPECT_LE(std::abs(shown.left + shown.right - 525), 1);
        EXPECT_LE(std::abs(r.left + r.right - 525), 1);
        EXPECT_LE(std::abs(r.top + r.bottom - 244), 1);
        EXPECT_GT(r.bottom, shown.bottom + 10);
        editor->idle();
        EXPECT_TRUE(shows(window->screen(), shown, picture.get()));
        const std::vector<uint32_t> line = pixelsOf(window->screen(), CRect{r.left, shown.bottom, r.right, r.bottom});
        EXPECT_GT(std::count_if(line.begin(), line.end(), [](uint32_t p) { return ((p >> 8) & 0xff) > 160; }), 20)
            << "the reason's white letters";
        // A click on it takes it away, and the controls under it come back.
        window->press(CPoint{r.left + 10, r.top + 10});
        window->release(CPoint{r.left + 10, r.top + 10});
        editor->idle();
        EXPECT_EQ(frame->getNotice(), nullptr);
        EXPECT_TRUE(effect.takeLog().empty());
        editor->close();
        openWindow();
        frame = editor->getFrame();
    }

    // A usable file shows nothing.
    offerHostDialog(good);
    chooseEntry(61, 11);
    EXPECT_EQ(frame->getNotice(), nullptr);

    // A host that tells the outcome alone gets the picture alone, where it always stood.
    editor->waveLoaded(seqsynth::WavOutcome::kBadHeader);
    ASSERT_NE(frame->getNotice(), nullptr);
    EXPECT_EQ(frame->getNotice()->getRect(), centre);
    editor->idle();
    EXPECT_TRUE(shows(window->screen(), centre, picture.get()));
    frame->removeNotice();

    // Left alone, the notice goes after about two seconds.
    offerHostDialog(badHeader);
    chooseEntry(61, 11);
    ASSERT_NE(frame->getNotice(), nullptr);
    const CRect covered = frame->getNotice()->getRect();
    const auto shownAt = std::chrono::steady_clock::now();
    while (frame->getNotice() && std::chrono::steady_clock::now() - shownAt < std::chrono::seconds(4)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        editor->idle();
    }
    EXPECT_EQ(frame->getNotice(), nullptr);
    const auto after = std::chrono::steady_clock::now() - shownAt;
    EXPECT_GE(after, std::chrono::milliseconds(1900));
    EXPECT_LE(after, std::chrono::milliseconds(2600));
    // The window under it is as it was before.
    EXPECT_EQ(window->invalidations().back(), covered);
}

TEST_F(EditorTest, WithoutAnyFileDialogTheWindowSaysSo) {
    const char* saved = std::getenv("PATH");
    // Copied before setenv() runs, since the pointer from getenv() may not survive the change.
    const std::string restore = saved ? saved : "";
    setenv("PATH", testing::TempDir().c_str(), 1);  // neither zenity nor kdialog there
    openWindow();
    // The fake host offers no dialog unless told to, so the editor turns to the desktop's and
    // finds no program to run. The outcome is that of giving up: the remembered wave is sent, here
    // entry 0.
    chooseEntry(61, 11);
    // Put back before the first check, so that a failure below does not leave the other tests with
    // the changed search path.
    setenv("PATH", restore.c_str(), 1);
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(61, 0.0f)}));
    CNoticeView* notice = editor->getFrame()->getNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->message(), SeqSynthEditor::kNoDialogMessage);
    EXPECT_EQ(menu(61)->getNbEntries(), 13);
}

// The entries of files loaded go with the window, and the remembered wave with them; the file
// that plays stays shown and marked.
TEST_F(EditorTest, ReopeningKeepsOnlyThePlayingFileAndForgetsTheRememberedWave) {
    TempFiles files;
    const std::string loop = files.write("loop.wav", constantWaveBytes(100, 1000));
    const std::string other = files.write("other.wav", constantWaveBytes(100, 2000));
    openWindow();
    for (const std::string& path : {loop, other}) {
        offerHostDialog(path);
        chooseEntry(61, 11);
    }
    ASSERT_EQ(menu(61)->getNbEntries(), 15);
    effect.takeLog();
    editor->close();
    openWindow();
    ASSERT_EQ(menu(61)->getNbEntries(), 14);
    EXPECT_EQ(menu(61)->entry(13), other);
    EXPECT_EQ(shown(61), other);
    offerHostDialog(std::nullopt);
    chooseEntry(61, 11);
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{sent(61, 0.0f)}));
    // A built-in shape plays: a new window lists no file.
    editor->close();
    openWindow();
    EXPECT_EQ(menu(61)->getNbEntries(), 13);
    EXPECT_EQ(shown(61), "sin");
    offerHostDialog(loop);
    chooseEntry(61, 11);
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{"load " + loop, "reset",
                                                           sent(61, 0.13f), sent(61, 0.13f)}));
    EXPECT_EQ(shown(61), loop);
}

TEST_F(EditorTest, ProgramChangesAreShownWithTheWindowOpenOrClosed) {
    effect.setProgram(1);
    // These writes go into program 1, the current one. Program 0 keeps its own values, which the
    // window shows first.
    write(0, 0.77f);
    write(30, 0.5f);
    effect.setProgram(0);
    openWindow();
    const std::string programZero = text(0);
    // If both programs showed 77, the checks below would prove nothing.
    ASSERT_NE(programZero, "77");
    effect.setProgram(1);
    // No idle comes between: a program change on the window's thread reaches the controls at once.
    EXPECT_EQ(text(0), "77");
    EXPECT_EQ(shown(30), "6 beats");
    editor->close();
    effect.setProgram(0);
    openWindow();
    EXPECT_EQ(text(0), programZero);
}

TEST_F(EditorTest, OperatorMenusFoldAsTheEngineDoes) {
    openWindow();
    // The display folds through the engine's own fold: bounded for any value it is given.
    for (float v : {0.17f, 0.37f, 0.97f, 3.0e38f, std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(v);
        write(25, v);
        const float folded = seqsynth::foldCombValue(v);
        int32_t expected = 0;
        for (int32_t i = 0; i < 18; ++i)
            if (static_cast<double>(i) / 100.0 - static_cast<double>(0.001f) <= folded) expected = i;
        EXPECT_EQ(menu(25)->getCurrent(), expected);
    }
}

// "-?A&&B" is a pixel wider than the room a cut leaves: cut from the front it read as "A&&B".
TEST_F(EditorTest, OperatorCellsShowTheirWholeName) {
    openWindow();
    const CRect cell = control(24)->getRect();
    cairo_surface_t* reference = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 525, 244);
    for (int32_t entry = 0; entry < menu(24)->getNbEntries(); ++entry) {
        const std::string name = menu(24)->entry(entry);
        SCOPED_TRACE(name);
        write(24, seqsynth::toStored(24, entry));
        editor->idle();
        {
            CDrawContext context(reference);
            context.fillRect(cell, kBlackCColor);
            context.drawString(name, cell, kWhiteCColor, TextAlign::kCentre);
        }
        EXPECT_EQ(pixelsOf(window->screen(), cell), pixelsOf(reference, cell));
    }
    cairo_surface_destroy(reference);
}

class TooltipTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor->setClock([this] { return now; });
        openWindow();
    }
    CPoint middleOf(int32_t tag) const {
        const CRect r = control(tag)->getRect();
        return CPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The pointer comes to rest at where and stays for a while.
    void rest(CPoint where, std::chrono::milliseconds forTime) {
        window->move(where);
        editor->idle();
        wait(forTime);
    }
    void wait(std::chrono::milliseconds forTime) {
        now += forTime;
        editor->idle();
    }
    Tooltip* tip() const { return editor->tooltip(); }

    Tooltip::Clock::time_point now{};
};

TEST_F(TooltipTest, NamesTheControlAndItsValueOnceThePointerRests) {
    struct Case {
        int32_t tag;
        const char* says;
    };
    const Case kCases[] = {
        {3, "NoteA #3: 35"},         {48, "BPM: 120.00"},       {20, "Comby #0: A"},
        {61, "SeqBType: sin"},       {58, "ArpOnOff: On"},      {59, "OSCA Src: Squ-Saw"},
        {42, "Volume: 0.20"},        {650, "Reset"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.says);
        window->leave();
        rest(middleOf(c.tag), std::chrono::milliseconds(500));
        EXPECT_FALSE(tip()->shown());
        wait(std::chrono::milliseconds(100));
        ASSERT_TRUE(tip()->shown());
        EXPECT_EQ(tip()->text(), c.says);
        // By its control, inside the window, the control itself left clear.
        const CRect r = tip()->getRect();
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 525 && r.bottom <= 244);
        EXPECT_FALSE(r.intersects(control(c.tag)->getRect()));
        const CRect& under = control(c.tag)->getRect();
        EXPECT_TRUE(r.top == under.bottom + 2 || r.bottom == under.top - 2);
    }
}

TEST_F(TooltipTest, GoesWhenThePointerMovesOffLeavesOrPressesAndLeavesTheWindowAsItWas) {
    const CRect shownAt{0, 40, 525, 80};  // under note field 3, where its tip lies
    const std::vector<uint32_t> before = pixelsOf(window->screen(), shownAt);
    const CPoint field = middleOf(3);

    rest(field, std::chrono::milliseconds(700));
    ASSERT_TRUE(tip()->shown());
    EXPECT_NE(pixelsOf(window->screen(), shownAt), before);
    // Along the same control it stays; onto the next it goes, and that one's comes in its time.
    rest(CPoint{field.x + 5, field.y}, std::chrono::milliseconds(10));
    EXPECT_TRUE(tip()->shown());
    rest(middleOf(4), std::chrono::milliseconds(10));
    EXPECT_FALSE(tip()->shown());
    EXPECT_EQ(pixelsOf(window->screen(), shownAt), before);
    wait(std::chrono::milliseconds(600));
    EXPECT_EQ(tip()->text(), "NoteA #4: 45");

    window->leave();
    editor->idle();
    EXPECT_FALSE(tip()->shown());
    EXPECT_EQ(pixelsOf(window->screen(), shownAt), before);

    // A drag takes it away, and it stays away until the pointer moves again.
    const CPoint handle{497, 112};
    rest(handle, std::chrono::milliseconds(700));
    ASSERT_TRUE(tip()->shown());
    window->press(handle);
    editor->idle();
    EXPECT_FALSE(tip()->shown());
    window->move(CPoint{480, 112});
    wait(std::chrono::milliseconds(700));
    EXPECT_FALSE(tip()->shown());
    window->release(CPoint{480, 112});
    wait(std::chrono::milliseconds(700));
    EXPECT_FALSE(tip()->shown());
    rest(CPoint{481, 112}, std::chrono::milliseconds(700));
    EXPECT_TRUE(tip()->shown());
}

TEST_F(TooltipTest, FollowsAValueThatChangesUnderIt) {
    rest(middleOf(48), std::chrono::milliseconds(700));
    ASSERT_EQ(tip()->text(), "BPM: 120.00");
    write(48, 0.2f);
    editor->idle();
    EXPECT_EQ(tip()->text(), "BPM: 200.00");
    EXPECT_EQ(tip()->getRect().top, control(48)->getRect().bottom + 2);
    // At the window's foot it stands above its control.
    rest(middleOf(57), std::chrono::milliseconds(700));
    EXPECT_EQ(tip()->text(), "Arp Rate: 1.00");
    EXPECT_EQ(tip()->getRect().bottom, control(57)->getRect().top - 2);
}

// Each slider whose picture carries a label: its row, where the label's copies lie, and a column
// of its picture's 1 × pixels (rows as tall as the slider shows).
void forEachLabelledSlider(
    const std::function<void(const seqsynth::layout::ControlRow&, const seqsynth::layout::LabelCopies&,
                             const std::function<std::vector<uint32_t>(int32_t)>&)>& check) {
    for (const seqsynth::layout::ControlRow& row : seqsynth::layout::kControls) {
        const std::optional<seqsynth::layout::LabelCopies> copies = seqsynth::layout::labelCopies(row.picture);
        if (row.kind != seqsynth::layout::Kind::kSlider || !copies) continue;
        SCOPED_TRACE(row.tag);
        std::unique_ptr<CBitmap, void (*)(CBitmap*)> picture(new CBitmap(row.picture),
                                                             [](CBitmap* b) { b->forget(); });
        cairo_surface_t* pixels = picture->surface();
        ASSERT_NE(pixels, nullptr);
        check(row, *copies, [&](int32_t x) { return pixelsOf(pixels, CRect{x, 0, x + 1, row.rect.height()}); });
    }
}

// The label table holds to the pictures: outside each copy's letters the body is its blank
// column, and the letters reach the table's edges.
TEST(LabelCopies, MatchThePictures) {
    forEachLabelledSlider([](const auto& row, const auto& copies, const auto& column) {
        const std::vector<uint32_t> blank = column(copies.blank);
        const int32_t right = row.rect.width() == 103 ? 102 : 69;  // the body's last column + 1
        for (int32_t x = 1; x < right; ++x) {
            const bool letters = (x >= copies.firstLeft && x < copies.firstRight) ||
                                 (x >= copies.secondLeft && x < copies.secondRight);
            if (!letters) {
                EXPECT_EQ(column(x), blank) << "column " << x;
            }
        }
        for (int32_t x : {copies.firstLeft, copies.firstRight - 1, copies.secondLeft, copies.secondRight - 1})
            EXPECT_NE(column(x), blank) << "column " << x;
    });
}

// At every place of its handle a slider shows each copy of its label whole or not at all, and
// one of them whole.
TEST_F(EditorTest, AKnobNeverLeavesPartOfALabelBesideIt) {
    openWindow();
    forEachLabelledSlider([this](const auto& row, const auto& copies, const auto& pictureColumn) {
        const std::vector<uint32_t> blank = pictureColumn(copies.blank);
        auto* slider = static_cast<CHorizontalSlider*>(control(row.tag));
        const int32_t travel = row.maxX - row.minX;
        for (int32_t k = 0; k <= travel; ++k) {
            SCOPED_TRACE(k);
            write(row.tag, static_cast<float>(k) / static_cast<float>(travel));
            editor->idle();
            const int32_t handleLeft = slider->handleLeft();
            int32_t whole = 0;
            for (const auto& [from, to] : {std::pair{copies.firstLeft, copies.firstRight},
                                           std::pair{copies.secondLeft, copies.secondRight}}) {
                bool shown = true, hidden = true;
                for (int32_t x = from; x < to; ++x) {
                    const int32_t windowX = row.rect.left + x;
                    if (windowX >= handleLeft && windowX < handleLeft + 10) {
                        shown = false;  // under the handle
                        continue;
                    }
                    const auto seen = pixelsOf(window->screen(), CRect{windowX, row.rect.top, windowX + 1, row.rect.bottom});
                    shown &= seen == pictureColumn(x);
                    hidden &= seen == blank;
                }
                EXPECT_TRUE(shown || hidden) << "a part of the copy at " << from;
                whole += shown;
            }
            EXPECT_GE(whole, 1);
        }
    });
}

// A host whose values, wave file and play position the test sets; by default every value the
// default program's.
class ScriptedHost final : public seqsynth::EditorHost {
public:
    float parameter(int32_t index) override {
        if (const auto it = values.find(index); it != values.end()) return it->second;
        return seqsynth::toStored(index, seqsynth::describeParameter(index)->defaultValue);
    }
    void beginEdit(int32_t index) override { edits.push_back("begin " + std::to_string(index)); }
    void performEdit(int32_t index, float value) override {
        char line[64];
        std::snprintf(line, sizeof line, "perform %d %.9g", index, static_cast<double>(value));
        edits.push_back(line);
        values[index] = value;
        if (echo) echo(index);  // as the wrappers tell the editor of the value stored
    }
    void endEdit(int32_t index) override { edits.push_back("end " + std::to_string(index)); }
    std::optional<seqsynth::WaveLoad> loadWaveFile(const std::string&) override { return std::nullopt; }
    std::optional<seqsynth::PlayPosition> playPosition() override { return position; }
    std::string playingWaveFile() override { return file; }
    bool offersPlaySettings() override { return offers; }
    std::vector<std::string> takeEdits() { return std::exchange(edits, {}); }

    // Moves the sequencers to a, b, c, the samples on with them.
    void at(int32_t a, int32_t b, int32_t c) {
        seqsynth::PlayPosition p;
        p.step[0] = a;
        p.step[1] = b;
        p.step[2] = c;
        p.samples = position ? position->samples + 512 : 0;
        position = p;
    }

    std::optional<seqsynth::PlayPosition> position;
    std::map<int32_t, float> values;
    std::string file;
    bool offers = false;
    std::vector<std::string> edits;
    std::function<void(int32_t)> echo;
};

class ScriptedHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor.setPlatform(&platform);
        editor.setClock([this] { return now; });
        ASSERT_TRUE(editor.open(nullptr));
        window = platform.window();
        editor.idle();
    }
    void idleAfter(std::chrono::milliseconds time) {
        now += time;
        editor.idle();
    }
    StepLight* light(int32_t tag) const {
        for (CControl* c : editor.getFrame()->getViews())
            if (c->getTag() == tag) return dynamic_cast<StepLight*>(c);
        return nullptr;
    }
    // The tags lit, in tag order.
    std::vector<int32_t> lit() const {
        std::vector<int32_t> out;
        for (int32_t tag = 0; tag < 30; ++tag)
            if (light(tag)->isLit()) out.push_back(tag);
        return out;
    }

    COptionMenu* menu(int32_t tag) const {
        for (CControl* c : editor.getFrame()->getViews())
            if (c->getTag() == tag) return static_cast<COptionMenu*>(c);
        return nullptr;
    }
    std::string shown(int32_t tag) const { return menu(tag)->entry(menu(tag)->getCurrent()); }

    gui::HeadlessPlatform platform;
    ScriptedHost host;
    SeqSynthEditor editor{host};
    gui::HeadlessWindow* window = nullptr;
    Tooltip::Clock::time_point now{};
};

TEST_F(ScriptedHostTest, TheLitStepsFollowThePositionWhileItMoves) {
    const std::vector<uint32_t> idle = pixelsOf(window->screen(), CRect{0, 0, 525, 244});
    // A position that does not move is no play: nothing lit, the window as it always was.
    host.at(3, 0, 7);
    host.position->samples = 4096;
    for (int i = 0; i < 5; ++i) idleAfter(std::chrono::milliseconds(100));
    EXPECT_TRUE(lit().empty());
    EXPECT_EQ(pixelsOf(window->screen(), CRect{0, 0, 525, 244}), idle);

    struct Case {
        int32_t a, b, c;
        std::vector<int32_t> lit;
    };
    const Case kCases[] = {{3, 0, 7, {3, 10, 27}}, {4, 0, 7, {4, 10, 27}}, {4, 9, 0, {4, 19, 20}},
                           {0, 9, 9, {0, 19, 29}}, {-1, 10, 2, {22}}};  // out of range: none
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        host.at(c.a, c.b, c.c);
        idleAfter(std::chrono::milliseconds(30));
        EXPECT_EQ(lit(), c.lit);
    }
    // The frame shows on the screen, in the lit field's edge only.
    host.at(5, 5, 5);
    idleAfter(std::chrono::milliseconds(30));
    const CRect field = light(5) ? dynamic_cast<CControl*>(light(5))->getRect() : CRect{};
    const uint32_t edge = pixelsOf(window->screen(), CRect{field.left, field.top, field.left + 1, field.top + 1})[0];
    EXPECT_EQ(edge, 0xffc800u);
    EXPECT_NE(pixelsOf(window->screen(), CRect{field.left + 40, field.top, field.left + 41, field.top + 1})[0], edge);

    // Audio stops: still for a while, then dark, and the window is as it was.
    idleAfter(std::chrono::milliseconds(400));
    EXPECT_EQ(lit(), (std::vector<int32_t>{5, 15, 25}));
    idleAfter(std::chrono::milliseconds(200));
    EXPECT_TRUE(lit().empty());
    EXPECT_EQ(pixelsOf(window->screen(), CRect{0, 0, 525, 244}), idle);
}

TEST_F(ScriptedHostTest, OnlyTheFieldsWhoseLightChangedAreDrawnAgain) {
    host.at(3, 0, 0);
    idleAfter(std::chrono::milliseconds(30));
    host.at(3, 0, 0);
    idleAfter(std::chrono::milliseconds(30));
    ASSERT_EQ(lit(), (std::vector<int32_t>{3, 10, 20}));
    window->clearInvalidations();
    // The sequencers play on at the same steps: nothing to draw.
    host.at(3, 0, 0);
    idleAfter(std::chrono::milliseconds(30));
    EXPECT_TRUE(window->invalidations().empty());
    // A moves on: its old and new fields, no more.
    host.at(4, 0, 0);
    idleAfter(std::chrono::milliseconds(30));
    ASSERT_EQ(window->invalidations().size(), 1u);
    EXPECT_EQ(window->invalidations()[0], (CRect{131, 30, 211, 44}));
}

// A wrapper whose plug-in plays a file it loaded itself (a state, the host's dialog): the menu
// names and marks that file, not the File... entry its value falls on.
TEST_F(ScriptedHostTest, TheWaveMenuMarksTheFileThePluginPlays) {
    using seqsynth::kParamSeqBType;
    editor.close();
    host.values[kParamSeqBType] = seqsynth::kLoadedWaveValue;
    host.file = "/music/loop.wav";
    ASSERT_TRUE(editor.open(nullptr));
    EXPECT_EQ(shown(kParamSeqBType), "/music/loop.wav");
    EXPECT_EQ(menu(kParamSeqBType)->getCurrent(), 13);
    // Told of another file: listed after it, and marked.
    host.file = "/music/other.wav";
    editor.parameterChanged(kParamSeqBType);
    EXPECT_EQ(menu(kParamSeqBType)->getNbEntries(), 15);
    EXPECT_EQ(shown(kParamSeqBType), "/music/other.wav");
    // Back to the first: its entry again, none added.
    host.file = "/music/loop.wav";
    editor.parameterChanged(kParamSeqBType);
    EXPECT_EQ(menu(kParamSeqBType)->getCurrent(), 13);
    EXPECT_EQ(menu(kParamSeqBType)->getNbEntries(), 15);
    // A built-in shape plays, whatever file the wrapper still names.
    host.values[kParamSeqBType] = seqsynth::toStored(kParamSeqBType, 3);
    editor.parameterChanged(kParamSeqBType);
    EXPECT_EQ(shown(kParamSeqBType), "inv");
    // A file plays but the wrapper cannot say which: as before, the File... entry.
    host.values[kParamSeqBType] = seqsynth::kLoadedWaveValue;
    host.file.clear();
    editor.parameterChanged(kParamSeqBType);
    EXPECT_EQ(shown(kParamSeqBType), "File...");
}

class PlaySettingsTest : public ScriptedHostTest {
protected:
    void SetUp() override {
        ScriptedHostTest::SetUp();
        idlePicture = pixelsOf(window->screen(), CRect{0, 0, 525, 244});
        editor.close();
        host.offers = true;
        host.echo = [this](int32_t index) { editor.parameterChanged(index); };
        ASSERT_TRUE(editor.open(nullptr));
        window = platform.window();
        editor.idle();
    }
    CControl* control(int32_t tag) const {
        for (CControl* c : editor.getFrame()->getViews())
            if (c->getTag() == tag) return c;
        return nullptr;
    }
    void click(int32_t tag) {
        const CRect r = control(tag)->getRect();
        window->press(CPoint{r.left + 5, r.top + 5});
        window->release(CPoint{r.left + 5, r.top + 5});
        editor.idle();
    }
    void choose(int32_t tag, int32_t entry) {
        click(tag);
        ASSERT_NE(editor.getFrame()->getModalView(), nullptr);
        for (int i = 0; i < 5; ++i) window->key(gui::kKeyUp);
        for (int i = 0; i < entry; ++i) window->key(gui::kKeyDown);
        window->key(gui::kKeyReturn);
        editor.idle();
    }
    void type(int32_t tag, const char* text) {
        click(tag);
        window->key(gui::kKeySelectAll);
        window->key(gui::kKeyBackspace);
        window->type(text);
        window->key(gui::kKeyReturn);
        editor.idle();
    }
    std::string fieldText(int32_t tag) const { return static_cast<CTextEdit*>(control(tag))->text(); }

    std::vector<uint32_t> idlePicture;  // the window of a host that offers no play settings
};

TEST_F(PlaySettingsTest, AHostThatOffersThemGetsAControlForEachInTheEmptyHeaderBands) {
    using seqsynth::kParamClock, seqsynth::kParamKeys, seqsynth::kParamRoot;
    EXPECT_EQ(shown(kParamClock), "Own");
    EXPECT_EQ(shown(kParamKeys), "Off");
    EXPECT_EQ(fieldText(kParamRoot), "60");
    const auto& views = editor.getFrame()->getViews();
    ASSERT_EQ(views.size(), 66u);
    for (int32_t tag : {kParamClock, kParamKeys, kParamRoot}) {
        SCOPED_TRACE(tag);
        const CRect r = control(tag)->getRect();
        for (CControl* other : views) {
            if (other == control(tag)) continue;
            EXPECT_FALSE(r.intersects(other->getRect())) << other->getTag();
        }
    }
    // Only their places changed in the picture, and they say what they set.
    const std::vector<uint32_t> now = pixelsOf(window->screen(), CRect{0, 0, 525, 244});
    for (int32_t y = 0; y < 244; ++y)
        for (int32_t x = 0; x < 525; ++x) {
            bool inStrip = false;
            for (const auto& row : seqsynth::layout::kPlaySettingControls) inStrip |= row.rect.contains(CPoint{x, y});
            if (!inStrip) {
                ASSERT_EQ(now[static_cast<size_t>(y * 525 + x)], idlePicture[static_cast<size_t>(y * 525 + x)])
                    << x << "," << y;
            }
        }
    cairo_surface_t* reference = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 525, 244);
    struct Case {
        int32_t tag;
        const char* says;
    };
    for (const Case& c : {Case{kParamClock, "Clock: Own"}, Case{kParamKeys, "Keys: Off"}, Case{kParamRoot, "Root: 60"}}) {
        SCOPED_TRACE(c.says);
        const CRect r = control(c.tag)->getRect();
        {
            CDrawContext context(reference);
            context.fillRect(r, kBlackCColor);
            context.drawString(c.says, r, kWhiteCColor, TextAlign::kCentre);
        }
        EXPECT_EQ(pixelsOf(window->screen(), r), pixelsOf(reference, r));
    }
    cairo_surface_destroy(reference);
}

TEST_F(PlaySettingsTest, EditsGoToTheHostAndTheHostsChangesAreShown) {
    using seqsynth::kParamClock, seqsynth::kParamKeys, seqsynth::kParamRoot;
    choose(kParamClock, 2);
    EXPECT_EQ(host.takeEdits(), (std::vector<std::string>{"perform 63 2"}));
    EXPECT_EQ(shown(kParamClock), "Host transport");
    choose(kParamKeys, 1);
    EXPECT_EQ(host.takeEdits(), (std::vector<std::string>{"perform 64 1"}));
    struct Case {
        const char* typed;
        std::vector<std::string> sent;
        const char* shows;
    };
    const Case kCases[] = {{"48", {"perform 65 48"}, "48"},
                           {"300", {"perform 65 127"}, "127"},
                           {"abc", {}, "127"},
                           {"0", {"perform 65 0"}, "0"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.typed);
        type(kParamRoot, c.typed);
        EXPECT_EQ(host.takeEdits(), c.sent);
        EXPECT_EQ(fieldText(kParamRoot), c.shows);
    }
    // The host's own changes, from its UI thread and from another.
    host.values[kParamKeys] = 2.0f;
    editor.parameterChanged(kParamKeys);
    EXPECT_EQ(shown(kParamKeys), "Play while held");
    host.values[kParamRoot] = 72.0f;
    std::thread([&] { editor.parameterChanged(kParamRoot); }).join();
    EXPECT_EQ(fieldText(kParamRoot), "0");
    editor.idle();
    EXPECT_EQ(fieldText(kParamRoot), "72");
    EXPECT_TRUE(host.takeEdits().empty());
}

TEST_F(EditorTest, VST2OffersNoPlaySettings) {
    openWindow();
    for (int32_t tag : {seqsynth::kParamClock, seqsynth::kParamKeys, seqsynth::kParamRoot})
        EXPECT_EQ(control(tag), nullptr);
    EXPECT_EQ(editor->getFrame()->getViews().size(), 63u);
}

// With the real plug-in: what it renders moves the lights, to the steps its engine plays.
TEST_F(EditorTest, RenderingLightsTheStepsThePluginPlays) {
    editor->setClock([this] { return clockNow; });
    openWindow();
    const auto lit = [this] {
        std::vector<int32_t> out;
        for (int32_t tag = 0; tag < 30; ++tag)
            if (dynamic_cast<StepLight*>(control(tag))->isLit()) out.push_back(tag);
        return out;
    };
    EXPECT_TRUE(lit().empty()) << "nothing rendered yet";
    std::vector<std::vector<int32_t>> seen;
    for (int block = 0; block < 40; ++block) {
        render(2205);
        clockNow += std::chrono::milliseconds(50);
        editor->idle();
        const seqsynth::PlayPosition p = effect.playPosition();
        EXPECT_EQ(lit(), (std::vector<int32_t>{p.step[0], 10 + p.step[1], 20 + p.step[2]}));
        if (seen.empty() || seen.back() != lit()) seen.push_back(lit());
    }
    EXPECT_GT(seen.size(), 3u) << "the steps move in 2 s of sound";
}

TEST_F(EditorTest, TheDesktopsDialogKeepsTheWindowDrawnAndHandsOverAnyPath) {
    FakeDialog dialog;  // the host offers no dialog of its own
    // Spaces, both kinds of quotes, a command in $( ) and letters beyond ASCII: the log matches
    // only if the path arrives byte for byte, with nothing split or expanded.
    const std::string path = dialog.dir() + "/my \"loop\" $(touch pwned) 'n\xc3\xa4me'.wav";
    std::ofstream(path, std::ios::binary) << constantWaveBytes(500, 5000);
    // The answer ends in a line break, as the dialog programs print it. The path expected in the
    // log has none, so the editor must remove it.
    dialog.answer(path + "\n");
    // Must come before the menu choice: the dialog then stays up until release(), long enough to
    // watch the window meanwhile.
    dialog.hold();
    openWindow();
    hearOscillatorB();
    effect.takeLog();

    // While the dialog is up, automation from another thread reaches the screen.
    std::atomic<bool> drawnWhileUp{false};
    // chooseEntry() below does not return while the dialog is up, so the watching, the write and
    // the release have to happen on another thread.
    std::thread automation([&] {
        // Both waits share this limit of five seconds. When it runs out, release() is still
        // reached, so a failure ends the test instead of hanging it.
        const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!dialog.started() && std::chrono::steady_clock::now() < give)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the first passes
        // Counted just before the write, after the first passes have settled, so that a higher
        // count afterwards points to the new value being drawn.
        const int32_t before = window->shownCount();
        write(0, 0.42f);
        while (window->shownCount() == before && std::chrono::steady_clock::now() < give)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Recorded before release(), so it speaks of the time when the dialog was still up.
        drawnWhileUp = window->shownCount() != before && dialog.started();
        dialog.release();
    });
    chooseEntry(61, 11);
    // Joined before the result and the log are read, and also because the thread uses locals of
    // this test.
    automation.join();
    EXPECT_TRUE(drawnWhileUp);
    EXPECT_EQ(text(0), "42");
    EXPECT_EQ(effect.takeLog(), (std::vector<std::string>{"load " + path, "reset",
                                                           sent(61, 0.13f), sent(61, 0.13f)}));
    EXPECT_EQ(menu(61)->entry(13), path);
    expectHeard(5000);
}

}  // namespace
