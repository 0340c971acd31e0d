// The seqsynth editor on the headless platform: its controls, their first display, the
// display rules, the threads, and what the controls send back.
#include "editor/seq_synth_editor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "editor/gui/headless/headless_platform.h"
#include "editor/layout.h"
#include "tests/editor/fake_effect.h"

namespace {

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        effect.loadDefaultProgram();
        editor = new SeqSynthEditor(&effect);  // the effect owns it
        editor->setPlatform(&platform);
    }

    void openWindow() {
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(uintptr_t{0x42})));
        window = platform.window();
        editor->idle();
        effect.takeLog();
    }

    CControl* control(int32_t tag) const {
        for (CControl* c : editor->getFrame()->getViews())
            if (c->getTag() == tag) return c;
        return nullptr;
    }
    std::string text(int32_t tag) const { return static_cast<CTextEdit*>(control(tag))->text(); }
    COptionMenu* menu(int32_t tag) const { return static_cast<COptionMenu*>(control(tag)); }
    std::string shown(int32_t tag) const {
        COptionMenu* m = menu(tag);
        return m->entry(m->getCurrent());
    }
    // A write as the host makes it: stored, then shown.
    void write(int32_t index, float value) { effect.setParameter(index, value); }

    gui::HeadlessPlatform platform;
    FakeEffect effect;
    SeqSynthEditor* editor = nullptr;
    gui::HeadlessWindow* window = nullptr;
};

TEST_F(EditorTest, RectangleIsTheBackgroundsSizeBeforeAnyWindowExists) {
    vst2::ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 244);
    EXPECT_EQ(rect->right, 525);
    EXPECT_EQ(platform.windowsCreated(), 0);
}

TEST_F(EditorTest, OpenCreatesEveryControlInOrderWithoutOverlaps) {
    openWindow();
    const auto& views = editor->getFrame()->getViews();
    const int32_t kOrder[] = {0,  10, 1,  11, 2,  12, 3,  13, 4,  14, 5,  15, 6,  16, 7,  17,
                              8,  18, 9,  19, 49, 50, 51, 52, 53, 54, 55, 57, 48, 33, 34, 35,
                              20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 61, 32, 56, 60,
                              58, 59, 36, 38, 40, 45, 42, 43, 44, 37, 39, 41, 46, 47, 650};
    ASSERT_EQ(views.size(), std::size(kOrder));
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(views[i]->getTag(), kOrder[i]);
        const CRect& r = views[i]->getRect();
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 525 && r.bottom <= 244);
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(r.intersects(views[j]->getRect())) << "overlaps tag " << views[j]->getTag();
    }
    EXPECT_EQ(menu(61)->getNbEntries(), 13);
    EXPECT_EQ(menu(20)->getNbEntries(), 18);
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
        {61, 0.5f, "File..."},  {61, 0.0f, "sin"},      {20, 0.17f, "A^B"},
        {20, 0.19f, "A^B"},     {20, 0.07f, "Cond"},    {20, 0.0f, "A+B"},
        {29, 0.3f, "A<<B"},  // stored unfolded by this stand-in; the display folds it to 0.1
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
    write(30, -0.5f);
    EXPECT_EQ(shown(30), "4 beats");
}

TEST_F(EditorTest, WaveMenuShowsALoadedFilesEntry) {
    openWindow();
    menu(61)->addEntry("/tmp/loop.wav");
    write(61, 0.13f);
    EXPECT_EQ(shown(61), "/tmp/loop.wav");
}

TEST_F(EditorTest, SlidersAndSwitchesShowTheStoredValue) {
    openWindow();
    write(36, 0.0f);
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
    effect.readers.clear();
    std::thread automation([&] {
        write(0, 0.42f);
        write(61, 0.05f);
        write(62, 0.5f);  // no control; still harmless
    });
    automation.join();
    for (std::thread::id reader : effect.readers) EXPECT_EQ(reader, std::this_thread::get_id());
    EXPECT_EQ(text(0), "5");
    EXPECT_EQ(shown(61), "sin");
    window->clearInvalidations();
    editor->idle();
    EXPECT_EQ(text(0), "42");
    EXPECT_EQ(shown(61), "ball");
    // One pass, one region: both changed controls in it.
    ASSERT_EQ(window->invalidations().size(), 1u);
    const CRect shownArea = window->invalidations()[0];
    EXPECT_EQ(shownArea, control(0)->getRect().united(control(61)->getRect()));
}

TEST_F(EditorTest, AutomationDuringOpeningsClosingsAndIdles) {
    std::atomic<bool> stop{false};
    std::thread automation([&] {
        for (uint32_t n = 0; !stop.load(); ++n)
            write(static_cast<int32_t>(n % 64), static_cast<float>(n % 100) / 100.0f);
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(uintptr_t{0x42})));
        for (int j = 0; j < 5; ++j) editor->idle();
        editor->close();
    }
    ASSERT_TRUE(editor->open(reinterpret_cast<void*>(uintptr_t{0x42})));
    stop.store(true);
    automation.join();
    write(61, 0.03f);
    for (std::thread::id reader : effect.readers) EXPECT_EQ(reader, std::this_thread::get_id());
    editor->idle();
    EXPECT_EQ(shown(61), "inv");
}

TEST_F(EditorTest, AWriteWithoutAControlStillRequestsAnUpdate) {
    openWindow();
    control(58)->setDirty();
    window->clearInvalidations();
    editor->idle();
    EXPECT_TRUE(window->invalidations().empty());
    write(62, 0.3f);
    editor->idle();
    EXPECT_EQ(window->invalidations(), (std::vector<CRect>{CRect{133, 202, 154, 214}}));
}

TEST_F(EditorTest, WithTheWindowClosedAWriteTouchesNothing) {
    write(0, 0.3f);  // never opened
    openWindow();
    editor->close();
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
    EXPECT_EQ(menu(61)->getNbEntries(), 13);
}

TEST_F(EditorTest, OpenAndClose100TimesWithOrWithoutIdle) {
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(uintptr_t{0x42})));
        if (i % 2) editor->idle();
        editor->close();
    }
    EXPECT_EQ(platform.windowsCreated(), 100);
    EXPECT_EQ(platform.window(), nullptr);
}

TEST_F(EditorTest, WithoutAWindowSystemOpenFailsAndALaterOpenWorks) {
    platform.refuseWindows(true);
    EXPECT_FALSE(editor->open(nullptr));
    EXPECT_EQ(editor->getFrame(), nullptr);
    write(0, 0.3f);
    editor->idle();
    editor->close();
    platform.refuseWindows(false);
    openWindow();
    EXPECT_EQ(text(0), "30");
}

TEST_F(EditorTest, ClosingWithTheWindowOpenHappensWithThePlugin) {
    openWindow();
    // The effect's destruction deletes the editor, which closes its window.
}

// What the controls send, driven by pointer events on the headless window.
TEST_F(EditorTest, ControlsSendTheirValues) {
    openWindow();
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
    EXPECT_EQ(effect.takeLog(),
              (std::vector<std::string>{"automate 58 1", "begin 650", "automate 650 1",
                                        "automate 650 0", "end 650"}));

    // Slider 42 sits at 0.2 (left edge 494): drag it 46 pixels left, to 0.7.
    window->press(CPoint{497, 112});
    window->move(CPoint{451, 112});
    window->release(CPoint{451, 112});
    editor->idle();
    const auto log = effect.takeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "begin 42");
    EXPECT_EQ(log[2], "end 42");
    EXPECT_EQ(std::bit_cast<uint32_t>(effect.values[42].load()),
              std::bit_cast<uint32_t>(1.0f - 28.0f / 92.0f));
}

}  // namespace
