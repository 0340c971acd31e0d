// Entry field: the changed mark, and in-place editing with the keyboard.
#include "editor/gui/text_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/editor/toolkit_fixture.h"

namespace {

class TextEditTest : public ToolkitTest {
protected:
    CTextEdit* makeField(const char* text) {
        auto* field = add(new CTextEdit(CRect{10, 10, 50, 24}, &listener, 3, text));
        field->setDirty(false);
        return field;
    }
    void startEditing() {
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
    const std::string tooLong(300, '7');
    field->setText(tooLong.c_str());
    EXPECT_EQ(field->text().size(), CTextEdit::kMaxTextBytes);
}

TEST_F(TextEditTest, TypingBackspaceAndEnterReportTheNewText) {
    CTextEdit* field = makeField("5");
    startEditing();
    window->type("07");
    window->key(gui::kKeyLeft);
    window->key(gui::kKeyBackspace);  // "507" -> "57" with the caret after "5"
    window->type("1");
    window->key(gui::kKeyReturn);
    idle();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(field->text(), "517");
    EXPECT_EQ(window->focusRequests(), 1);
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
    gui::Event escape = enter;
    escape.key = gui::kKeyEscape;
    gui::Event focusOut;
    focusOut.type = gui::EventType::kFocusOut;
    gui::Event clickElsewhere;
    clickElsewhere.type = gui::EventType::kButtonPress;
    clickElsewhere.where = CPoint{150, 80};
    clickElsewhere.button = gui::kButtonLeft;
    const Case kCases[] = {
        {"enter", "9", enter, "59", true},
        {"escape cancels", "9", escape, "5", false},
        {"focus loss", "9", focusOut, "59", true},
        {"click elsewhere", "9", clickElsewhere, "59", true},
        {"unchanged text", "", enter, "5", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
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
    idle();
    field->setText("77");
    EXPECT_EQ(field->text(), "53");
    window->key(gui::kKeyReturn);
    idle();
    field->setText("77");
    EXPECT_EQ(field->text(), "77");
}

}  // namespace
