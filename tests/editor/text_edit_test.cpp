// Entry field: the changed mark, and in-place editing with the keyboard.
#include "editor/gui/text_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/editor/toolkit_fixture.h"

namespace {

// Drives an entry field through the headless window: a click starts the editing, keys change the
// text, and Enter, Escape, a loss of focus or a click elsewhere ends it. Clicks and keys queue up
// in order and take effect when idle() runs them, so a test calls idle() before it looks at the
// field or the log. What counts is the text left in the field and whether the listener heard of a
// change.
class TextEditTest : public ToolkitTest {
protected:
    CTextEdit* makeField(const char* text) {
        auto* field = add(new CTextEdit(CRect{10, 10, 50, 24}, &listener, 3, text));
        // The mark is cleared afterwards, so a test starts from a field that counts as unchanged.
        field->setDirty(false);
        return field;
    }
    void startEditing() {
        // Lies inside the field's rectangle, 10..50 by 10..24.
        window->press(CPoint{20, 15});
        window->release(CPoint{20, 15});
    }
};

TEST_F(TextEditTest, SetTextMarksOnlyADifferentText) {
    CTextEdit* field = makeField("5");
    field->setText("5");
    EXPECT_FALSE(field->isDirty());
    field->setText("50");
    EXPECT_TRUE(field->isDirty());
    char text[256];
    field->getText(text);
    EXPECT_STREQ(text, "50");
    // Longer than the field takes: the text has to be cut at kMaxTextBytes.
    const std::string tooLong(300, '7');
    field->setText(tooLong.c_str());
    EXPECT_EQ(field->text().size(), CTextEdit::kMaxTextBytes);
}

TEST_F(TextEditTest, TypingBackspaceAndEnterReportTheNewText) {
    CTextEdit* field = makeField("5");
    startEditing();
    window->key(gui::kKeyEnd);  // past the selected text: typing adds to it
    window->type("07");
    // Puts the caret between 0 and 7, so Backspace takes the 0 and the 1 lands after the 5.
    window->key(gui::kKeyLeft);
    window->key(gui::kKeyBackspace);  // "507" -> "57" with the caret after "5"
    window->type("1");
    window->key(gui::kKeyReturn);
    idle();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(field->text(), "517");
    EXPECT_EQ(window->focusRequests(), 1);
    // One notice for the whole editing, not one per key. The 0 is the control's value, which does
    // not follow the typed text.
    EXPECT_EQ(calls.takeLog(), (std::vector<std::string>{"changed 3 0"}));
}

TEST_F(TextEditTest, HowEditingEnds) {
    struct Case {
        const char* name;
        const char* typed;
        gui::Event end;
        const char* text;
        bool reported;
    };
    gui::Event enter;
    enter.type = gui::EventType::kKeyPress;
    enter.key = gui::kKeyReturn;
    // A copy of enter, so it stays a key press and differs in the key alone.
    gui::Event escape = enter;
    escape.key = gui::kKeyEscape;
    gui::Event focusOut;
    focusOut.type = gui::EventType::kFocusOut;
    gui::Event clickElsewhere;
    clickElsewhere.type = gui::EventType::kButtonPress;
    // Within the 200 by 100 frame but outside the field.
    clickElsewhere.where = CPoint{150, 80};
    clickElsewhere.button = gui::kButtonLeft;
    // A notice is due when the editing ends with a text other than the one it began with. Escape
    // puts the old text back, so it reports nothing.
    const Case kCases[] = {
        {"enter", "9", enter, "9", true},
        {"escape cancels", "9", escape, "5", false},
        {"focus loss", "9", focusOut, "9", true},
        {"click elsewhere", "9", clickElsewhere, "9", true},
        {"unchanged text", "", enter, "5", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each round lays a new field over the earlier ones in the same rectangle; the click has
        // to reach the newest.
        CTextEdit* field = makeField("5");
        startEditing();
        window->type(c.typed);
        window->inject(c.end);
        idle();
        EXPECT_FALSE(field->isEditing());
        EXPECT_EQ(frame->getFocusControl(), nullptr);
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(calls.takeLog().size(), c.reported ? 1u : 0u);
    }
}

TEST_F(TextEditTest, WhileEditingTheDisplayDoesNotOverwriteTheTyping) {
    CTextEdit* field = makeField("5");
    startEditing();
    window->type("3");
    // Runs the click and the key now, so the field is already being edited when setText() arrives.
    idle();
    field->setText("77");
    EXPECT_EQ(field->text(), "3");
    window->key(gui::kKeyReturn);
    idle();
    field->setText("77");
    EXPECT_EQ(field->text(), "77");
}

// The click selects the whole text: typing replaces it, and the keys work on the selection.
TEST_F(TextEditTest, AClickSelectsTheTextSoTypingReplacesIt) {
    struct Case {
        const char* name;
        std::vector<uint32_t> keys;  // after the click, before the typing
        const char* typed;
        const char* text;
    };
    // An arrow key drops the selection and moves the caret to that side of it: from 25, Right and
    // then 0 give 250, Left and then 1 give 125.
    const Case kCases[] = {
        {"typing replaces", {}, "60", "60"},
        {"backspace empties", {gui::kKeyBackspace}, "", ""},
        {"delete empties", {gui::kKeyDelete}, "", ""},
        {"backspace, then typing", {gui::kKeyBackspace}, "7", "7"},
        {"right goes to the end", {gui::kKeyRight}, "0", "250"},
        {"left goes to the start", {gui::kKeyLeft}, "1", "125"},
        {"home, then select all again", {gui::kKeyHome, gui::kKeySelectAll}, "9", "9"},
        {"end, then select all again", {gui::kKeyEnd, gui::kKeySelectAll}, "8", "8"},
        {"a collapsed caret deletes one character", {gui::kKeyEnd, gui::kKeyBackspace}, "", "2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CTextEdit* field = makeField("25");
        startEditing();
        for (uint32_t key : c.keys) window->key(key);
        window->type(c.typed);
        window->key(gui::kKeyReturn);
        idle();
        EXPECT_EQ(field->text(), c.text);
    }
}

TEST_F(TextEditTest, EscapeRestoresAReplacedTextAndSelectAllNeedsEditing) {
    CTextEdit* field = makeField("25");
    window->key(gui::kKeySelectAll);  // not editing: nobody takes it
    idle();
    EXPECT_FALSE(field->isEditing());
    startEditing();
    window->type("99");
    window->key(gui::kKeyEscape);
    idle();
    EXPECT_EQ(field->text(), "25");
    EXPECT_TRUE(calls.takeLog().empty());
    // The next click selects everything again, whatever the last editing left.
    startEditing();
    // Leaves the caret at the end with nothing selected. If the next click kept that state, typing
    // 4 would give 254 instead of 4.
    window->key(gui::kKeyEnd);
    window->key(gui::kKeyReturn);
    startEditing();
    window->type("4");
    window->key(gui::kKeyReturn);
    idle();
    EXPECT_EQ(field->text(), "4");
}

// The selection is drawn behind the text; once the caret moves off it, it is gone.
TEST_F(TextEditTest, TheSelectionIsDrawn) {
    makeField("2525");
    auto colourAt = [&](int32_t x, int32_t y) {
        cairo_surface_t* screen = window->screen();
        // Finishes pending drawing before the pixels are read straight from memory.
        cairo_surface_flush(screen);
        const auto* row = reinterpret_cast<const uint32_t*>(
            cairo_image_surface_get_data(screen) + y * cairo_image_surface_get_stride(screen));
        // Drops the top byte, which carries no colour.
        return row[x] & 0xffffffu;
    };
    startEditing();
    idle();
    // The left edge of the centred text, just inside the field's top: no glyph there.
    EXPECT_EQ(colourAt(30 - 6, 13), 0x4060c0u);
    window->key(gui::kKeyEnd);
    // The dropped selection shows on the surface only after this redraw.
    idle();
    EXPECT_EQ(colourAt(30 - 6, 13), 0x000060u);
}

}  // namespace
