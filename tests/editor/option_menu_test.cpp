// Option menu: entries, the current entry's rules, and choosing through the pop-up list.
#include "editor/gui/option_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/editor/toolkit_fixture.h"

namespace {

// Works on a small menu with separators in the middle and at the end, and finds the screen point
// of a row so that tests can click the pop-up list.
class OptionMenuTest : public ToolkitTest {
protected:
    // Entries 0, 1 and 3 can be chosen; 2 and 4 are separators.
    COptionMenu* makeWaveLikeMenu() {
        auto* menu = add(new COptionMenu(CRect{20, 10, 80, 23}, &listener, 61));
        for (const char* e : {"sin", "squ", "-", "File...", "-"}) menu->addEntry(e);
        return menu;
    }
    // Screen point of the list row showing entry index, for a list that starts with entry 0.
    CPoint row(int32_t index) const {
        // The list must be up, or this dereferences null: call row() after the opening click and
        // an idle.
        const CRect list = frame->getModalView()->getRect();
        // One pixel above the first row, 13 pixels a row, and 6 more to reach the row's middle:
        // entry 3 lies at top + 1 + 39 + 6 = top + 46.
        return CPoint{list.left + 10, list.top + 1 + 13 * index + 6};
    }
};

TEST_F(OptionMenuTest, SetCurrentRefusesSeparatorsAndMissingIndexesKeepingTheCurrent) {
    COptionMenu* menu = makeWaveLikeMenu();
    struct Case {
        int32_t index;
        bool taken;
        int32_t current;
    };
    // The rows share one menu, so the current entry carries over: after 3 is taken, the separators
    // 2 and 4, the index 5 past the end and -1 all leave it at 3.
    const Case kCases[] = {{3, true, 3}, {2, false, 3}, {4, false, 3}, {5, false, 3},
                           {-1, false, 3}, {1, true, 1}, {0, true, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(menu->setCurrent(c.index), c.taken);
        EXPECT_EQ(menu->getCurrent(), c.current);
    }
    char text[256];
    EXPECT_TRUE(menu->getEntry(3, text));
    EXPECT_STREQ(text, "File...");
    EXPECT_FALSE(menu->getEntry(5, text));
    EXPECT_EQ(menu->getNbEntries(), 5);
}

TEST_F(OptionMenuTest, HoldsAtMost1024EntriesOfAtMost255Bytes) {
    COptionMenu* menu = makeWaveLikeMenu();
    const std::string longEntry(300, 'x');
    EXPECT_TRUE(menu->addEntry(longEntry.c_str()));
    // The 300 bytes are cut to 255 rather than refused, which leaves room for the zero in a
    // 256-byte buffer such as getEntry() fills. The new entry is number 5, after the five made
    // above.
    EXPECT_EQ(menu->entry(5).size(), 255u);
    while (menu->getNbEntries() < 1024) ASSERT_TRUE(menu->addEntry("more"));
    EXPECT_FALSE(menu->addEntry("one too many"));
    EXPECT_EQ(menu->getNbEntries(), 1024);
}

TEST_F(OptionMenuTest, ChoosingAnEntryEvenTheCurrentOneCallsTheListener) {
    COptionMenu* menu = makeWaveLikeMenu();
    window->press(CPoint{30, 15});
    window->release(CPoint{30, 15});  // the opening click's release chooses nothing
    idle();
    ASSERT_NE(frame->getModalView(), nullptr);
    EXPECT_TRUE(window->pointerGrabbed());
    window->press(row(3));
    window->release(row(3));
    idle();
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_FALSE(window->pointerGrabbed());
    EXPECT_EQ(menu->getCurrent(), 3);

    // Entry 3 is already current this time. The log is read once at the end, so it must hold a
    // call for both choices.
    window->press(CPoint{30, 15});
    idle();
    window->move(row(3));
    window->release(row(3));  // press, drag into the list, release: chooses too
    idle();
    EXPECT_EQ(calls.takeLog(), (std::vector<std::string>{"changed 61 3", "changed 61 3"}));
}

TEST_F(OptionMenuTest, SeparatorsAreNotChosenAndDismissingCallsNothing) {
    COptionMenu* menu = makeWaveLikeMenu();
    window->press(CPoint{30, 15});
    window->release(CPoint{30, 15});
    idle();
    window->press(row(2));
    window->release(row(2));  // a separator: the list stays up
    idle();
    EXPECT_NE(frame->getModalView(), nullptr);
    window->press(CPoint{190, 90});  // outside the list
    idle();
    EXPECT_EQ(frame->getModalView(), nullptr);

    window->press(CPoint{30, 15});
    window->release(CPoint{30, 15});
    // No idle separates the opening click from the key, so the events must take effect in the
    // order they were sent.
    window->key(gui::kKeyEscape);
    idle();
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(menu->getCurrent(), 0);
    EXPECT_TRUE(calls.takeLog().empty());
}

TEST_F(OptionMenuTest, ALongListScrollsToItsLastEntry) {
    // The frame is 100 pixels high: seven rows of 13 fit.
    auto* menu = add(new COptionMenu(CRect{20, 10, 80, 23}, &listener, 20));
    // Eighteen rows of 13 need 234 pixels, more than the frame has.
    for (int i = 0; i < 18; ++i) menu->addEntry(("op " + std::to_string(i)).c_str());
    window->press(CPoint{30, 15});
    window->release(CPoint{30, 15});
    idle();
    const CRect list = frame->getModalView()->getRect();
    EXPECT_LE(list.bottom, 100);
    EXPECT_GE(list.top, 0);
    // Twenty steps are more than the eleven rows that do not fit (18 - 7); the surplus must not
    // scroll past the last entry.
    for (int i = 0; i < 20; ++i) window->press(CPoint{list.left + 5, list.top + 5}, gui::kWheelDown);
    // Seven pixels above the lower edge lies within the last visible row, which holds entry 17
    // once the list is scrolled down.
    const CPoint lastRow{list.left + 10, list.bottom - 7};
    window->move(lastRow);
    window->press(lastRow);
    window->release(lastRow);
    idle();
    EXPECT_EQ(menu->getCurrent(), 17);
    EXPECT_EQ(calls.takeLog(), (std::vector<std::string>{"changed 20 17"}));
}

TEST_F(OptionMenuTest, KeysMoveOverSeparatorsAndEnterChooses) {
    COptionMenu* menu = makeWaveLikeMenu();
    window->press(CPoint{30, 15});
    window->release(CPoint{30, 15});
    window->key(gui::kKeyDown);  // 0 -> 1
    window->key(gui::kKeyDown);  // over the separator to 3
    window->key(gui::kKeyDown);  // 4 is a separator and the last: stays on 3
    // Return takes the highlighted row, and the listener hears one call: moving the highlight
    // sends nothing.
    window->key(gui::kKeyReturn);
    idle();
    EXPECT_EQ(menu->getCurrent(), 3);
    EXPECT_EQ(calls.takeLog(), (std::vector<std::string>{"changed 61 3"}));
}

// A note (an entry that is not selectable) reads like an entry but is passed over like a
// separator: neither a click, nor the keys, nor setCurrent choose it.
TEST_F(OptionMenuTest, NotesAreShownButNeverChosen) {
    auto* menu = add(new COptionMenu(CRect{20, 10, 80, 23}, &listener, 7));
    menu->addEntry("a note", false);
    menu->addEntry("one");
    menu->addEntry("two");
    EXPECT_FALSE(menu->isSelectable(0));
    EXPECT_FALSE(menu->isSeparator(0));
    EXPECT_TRUE(menu->isSelectable(1));
    EXPECT_FALSE(menu->setCurrent(0));
    ASSERT_TRUE(menu->setCurrent(2));
    window->press(CPoint{30, 15});
    window->release(CPoint{30, 15});
    for (int i = 0; i < 3; ++i) window->key(gui::kKeyUp);  // from 2: stops at 1
    window->key(gui::kKeyReturn);
    idle();
    EXPECT_EQ(menu->getCurrent(), 1);
    EXPECT_EQ(calls.takeLog(), (std::vector<std::string>{"changed 7 1"}));

    window->press(CPoint{30, 15});
    window->release(CPoint{30, 15});
    idle();
    window->move(row(0));
    window->press(row(0));
    window->release(row(0));
    window->key(gui::kKeyReturn);
    idle();
    EXPECT_NE(frame->getModalView(), nullptr) << "the note closed the list";
    EXPECT_EQ(menu->getCurrent(), 1);
    EXPECT_TRUE(calls.takeLog().empty());
}

}  // namespace
