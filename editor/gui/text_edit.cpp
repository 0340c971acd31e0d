// In-place editing of an entry field.
#include "editor/gui/text_edit.h"

#include <algorithm>
#include <cstring>

#include "editor/gui/bitmap.h"
#include "editor/gui/draw_context.h"
#include "editor/gui/frame.h"

namespace {

// Holds a UTF-8 text and edits it in place. A left click keeps a copy in before_, selects the
// whole text and asks the frame for the focus; onKeyDown then changes text_, caret_ and anchor_
// until endEditing either keeps the result or puts before_ back. caret_ and anchor_ are byte
// offsets that move by whole characters, and they are equal when nothing is selected. The listener
// hears of the edit at its end, and only if the text differs from before_.
constexpr CColor kEditingBackColor{0, 0, 96};
constexpr CColor kSelectionColor{64, 96, 192};

std::string cut(const char* text) {
    std::string s(text ? text : "");
    if (s.size() > CTextEdit::kMaxTextBytes) {
        // s[end] is the first byte to be dropped; if it is a continuation byte, the cut would fall
        // inside a character. With a two-byte character at bytes 254 and 255, end steps back from
        // 255 to 254 and the whole character goes.
        size_t end = CTextEdit::kMaxTextBytes;
        // Never split a UTF-8 character.
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xc0) == 0x80) --end;
        s.resize(end);
    }
    return s;
}

// Steps back one byte, then over continuation bytes (10xxxxxx) to the character's first byte: in
// "aé", three bytes long, offset 3 goes to 1.
size_t previousCharacter(const std::string& s, size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) --at;
    return at;
}

size_t nextCharacter(const std::string& s, size_t at) {
    if (at >= s.size()) return s.size();
    // Moves off the first byte, then past the continuation bytes, so in "aé" offset 1 goes to 3,
    // the end.
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) ++at;
    return at;
}

}  // namespace

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int32_t tag,
                     const char* text, CBitmap* background, int32_t style)
    : CControl(size, listener, tag, background), text_(cut(text)), style_(style) {}

void CTextEdit::setText(const char* text) {
    if (editing_) return;
    std::string next = cut(text);
    if (next == text_) return;
    text_ = std::move(next);
    dirty_ = true;
}

void CTextEdit::getText(char* text) const {
    if (!text) return;
    // The extra byte is the terminating zero. cut and the length test in onKeyDown keep text_
    // within kMaxTextBytes, which is what bounds this copy.
    std::memcpy(text, text_.c_str(), text_.size() + 1);
}

void CTextEdit::draw(CDrawContext* context) {
    if (background_)
        context->drawBitmap(background_, size_);
    else
        context->fillRect(size_, editing_ ? kEditingBackColor : kBlackCColor);
    // The selection is painted before the string so that the letters stay visible on top of it.
    if (editing_ && hasSelection()) {
        const double left = context->centredTextLeft(text_, size_);
        const size_t from = std::min(anchor_, caret_);
        const size_t to = std::max(anchor_, caret_);
        // Turns a byte offset into window x by measuring the text in front of it; adding 0.5
        // rounds to the nearest pixel.
        const auto at = [&](size_t offset) {
            return static_cast<int32_t>(left + context->textWidth(text_.substr(0, offset)) + 0.5);
        };
        context->fillRect(CRect{at(from), size_.top + 2, at(to), size_.bottom - 2}, kSelectionColor);
    }
    context->drawString(text_, size_, kWhiteCColor);
    if (editing_) {
        const double left = context->centredTextLeft(text_, size_);
        const int32_t x =
            static_cast<int32_t>(left + context->textWidth(text_.substr(0, caret_)) + 0.5);
        // drawLine includes its end point while fillRect leaves out the bottom row, so -3 here and
        // -2 above cover the same rows.
        context->drawLine(CPoint{x, size_.top + 2}, CPoint{x, size_.bottom - 3}, kWhiteCColor);
    }
}

void CTextEdit::onMouseDown(CDrawContext* context, CPoint where, int32_t button) {
    (void)context;
    (void)where;
    // A click during editing changes nothing; otherwise before_ would be overwritten and Escape
    // could no longer bring back the original text.
    if (button != gui::kButtonLeft || editing_) return;
    editing_ = true;
    before_ = text_;
    anchor_ = 0;
    caret_ = text_.size();
    dirty_ = true;
    if (frame_) frame_->setFocusControl(this);
}

// Returns true when the key was used, even if it changed nothing. Cases that break share the tail,
// which drops the selection and asks for a redraw; the others return on their own.
bool CTextEdit::onKeyDown(CDrawContext* context, const gui::Event& event) {
    if (!editing_) return false;
    switch (event.key) {
    case gui::kKeyReturn:
        endEditing(context, true);
        return true;
    case gui::kKeyEscape:
        endEditing(context, false);
        return true;
    case gui::kKeySelectAll:
        // Returns before the shared tail, which would collapse the new selection at once.
        anchor_ = 0;
        caret_ = text_.size();
        dirty_ = true;
        return true;
    case gui::kKeyBackspace:
        if (hasSelection()) {
            eraseSelection();
        } else if (caret_ > 0) {
            const size_t from = previousCharacter(text_, caret_);
            text_.erase(from, caret_ - from);
            caret_ = from;
        }
        break;
    case gui::kKeyDelete:
        if (hasSelection())
            eraseSelection();
        else if (caret_ < text_.size())
            text_.erase(caret_, nextCharacter(text_, caret_) - caret_);
        break;
    // With a selection, the arrows go to its ends.
    case gui::kKeyLeft:
        caret_ = hasSelection() ? std::min(anchor_, caret_) : previousCharacter(text_, caret_);
        break;
    case gui::kKeyRight:
        caret_ = hasSelection() ? std::max(anchor_, caret_) : nextCharacter(text_, caret_);
        break;
    case gui::kKeyHome:
        caret_ = 0;
        break;
    case gui::kKeyEnd:
        caret_ = text_.size();
        break;
    case gui::kKeyNone: {
        const size_t length = std::strlen(event.text);
        // Control characters are no text.
        if (length == 0 || static_cast<unsigned char>(event.text[0]) < 0x20 ||
            event.text[0] == 0x7f)
            return false;
        const size_t selected = std::max(anchor_, caret_) - std::min(anchor_, caret_);
        // Typed text replaces the selection, so the selected bytes do not count. At 255 bytes with
        // 10 selected, one more letter gives 246 and fits; with none selected it gives 256, and
        // the key is swallowed with the text left as it was.
        if (text_.size() - selected + length > kMaxTextBytes) return true;
        // With nothing selected this erases zero bytes and leaves the caret in place, so no test
        // is needed.
        eraseSelection();
        text_.insert(caret_, event.text, length);
        caret_ += length;
        break;
    }
    default:
        return false;
    }
    anchor_ = caret_;
    dirty_ = true;
    return true;
}

void CTextEdit::eraseSelection() {
    const size_t from = std::min(anchor_, caret_);
    text_.erase(from, std::max(anchor_, caret_) - from);
    caret_ = anchor_ = from;
}

void CTextEdit::looseFocus(CDrawContext* context) {
    if (editing_) endEditing(context, true);
}

void CTextEdit::endEditing(CDrawContext* context, bool keep) {
    // Cleared before the focus is given up: should setFocusControl lead to looseFocus on this
    // field, that call finds no editing to end.
    editing_ = false;
    dirty_ = true;
    if (frame_ && frame_->getFocusControl() == this) frame_->setFocusControl(nullptr);
    // Offset 0 is valid for either text; before_ may be shorter than the edited one.
    anchor_ = caret_ = 0;
    if (!keep) {
        text_ = before_;
        return;
    }
    if (text_ != before_ && listener_) listener_->valueChanged(context, this);
}
