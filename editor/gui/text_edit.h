// An entry field: shows a text, and edits it in place after a click. The click selects the
// whole text, so typing replaces the value.
#pragma once

#include <cstddef>
#include <string>

#include "editor/gui/control.h"

class CTextEdit : public CControl {
public:
    static constexpr size_t kMaxTextBytes = 255;

    // A style of 0 is the default look: white text centred on black.
    CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, const char* text = "",
              CBitmap* background = nullptr, int32_t style = 0);

    // Marks the field for redraw only when the text differs. Longer texts are cut to
    // kMaxTextBytes. Ignored while the user is editing, so his typing is not overwritten.
    void setText(const char* text);
    // Copies the text (zero-terminated) into a buffer of at least kMaxTextBytes + 1 bytes.
    void getText(char* text) const;
    const std::string& text() const { return text_; }
    bool isEditing() const { return editing_; }
    int32_t getStyle() const { return style_; }

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, CPoint where, int32_t button) override;
    bool onKeyDown(CDrawContext* context, const gui::Event& event) override;
    // Focus loss ends the editing like Enter.
    void looseFocus(CDrawContext* context) override;

private:
    void endEditing(CDrawContext* context, bool keep);
    bool hasSelection() const { return anchor_ != caret_; }
    // Removes the selected text; the caret stays where it began.
    void eraseSelection();

    std::string text_;
    std::string before_;  // the text when editing began, for Escape and the change test
    size_t caret_ = 0;    // byte offset into text_
    size_t anchor_ = 0;   // the selection's other end: the text between it and the caret
    bool editing_ = false;
    int32_t style_;
};
