// The option menu and its pop-up list, drawn over the frame so that it works inside any
// host's window; a long list scrolls.
#include "editor/gui/option_menu.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "editor/gui/bitmap.h"
#include "editor/gui/draw_context.h"
#include "editor/gui/frame.h"

namespace {

constexpr int32_t kRowHeight = 13;
constexpr int32_t kListPadding = 8;  // pixels left and right of the widest entry
constexpr int32_t kScrollBarWidth = 4;
constexpr CColor kListColor{236, 236, 236};
constexpr CColor kListTextColor{0, 0, 0};
constexpr CColor kNoteTextColor{110, 110, 110};
constexpr CColor kHighlightColor{40, 60, 150};
constexpr CColor kSeparatorColor{150, 150, 150};
constexpr CColor kBorderColor{0, 0, 0};
constexpr CColor kCurrentMarkColor{160, 0, 0};
constexpr CColor kScrollBarColor{120, 120, 120};

// The list of a menu, laid over the frame while it is up.
class PopupList : public CModalView {
public:
    PopupList(COptionMenu* menu, const CRect& frameRect, CDrawContext* context)
        : menu_(menu) {
        const int32_t count = menu->getNbEntries();
        // Starting from the menu's own width keeps the list at least as wide as the menu, as far
        // as the frame allows.
        int32_t widest = menu->getRect().width();
        for (int32_t i = 0; i < count; ++i)
            widest = std::max(widest, static_cast<int32_t>(context->textWidth(menu->entry(i)) +
                                                           2 * kListPadding + 0.5));
        const int32_t frameWidth = frameRect.width();
        const int32_t frameHeight = frameRect.height();
        // Two pixels go to the border. A frame 200 high has room for (200 - 2) / 13 = 15 rows,
        // which makes a list 197 high.
        visibleRows_ = std::max(1, std::min(count, (frameHeight - 2) / kRowHeight));
        const int32_t width = std::min(widest + kScrollBarWidth, frameWidth);
        const int32_t height = visibleRows_ * kRowHeight + 2;
        const CRect& anchor = menu->getRect();
        // Below the menu if it fits, else above, else against the frame's bottom. In a frame 200
        // high with the menu at 100 to 120, a list 80 high starts at 120, one 93 high at 7, and
        // one 132 high at 68, over the menu.
        int32_t top = anchor.bottom;
        if (top + height > frameHeight) top = anchor.top - height;  // above, if there is room
        if (top < 0) top = std::max(0, frameHeight - height);
        int32_t left = std::min(anchor.left, frameWidth - width);
        left = std::max(0, left);
        rect_ = CRect{left, top, left + width, top + height};
        // The current entry starts in view, in the middle where the list scrolls.
        highlight_ = menu->getCurrent();
        // Needs visibleRows_ set. With 40 entries and 15 rows, entry 20 gives 20 - 7 = 13, while
        // entry 38 gives 31, held to the last start, 25.
        first_ = std::clamp(highlight_ - visibleRows_ / 2, 0, maxFirst());
    }

    CRect getRect() const override { return rect_; }

    void draw(CDrawContext* context) override {
        context->fillRect(rect_, kListColor);
        context->strokeRect(rect_, kBorderColor);
        const int32_t count = menu_->getNbEntries();
        for (int32_t row = 0; row < visibleRows_ && first_ + row < count; ++row) {
            const int32_t index = first_ + row;
            const CRect r = rowRect(row);
            if (menu_->isSeparator(index)) {
                const int32_t y = r.top + kRowHeight / 2;
                context->drawLine(CPoint{r.left + 2, y}, CPoint{r.right - 3, y}, kSeparatorColor);
                continue;
            }
            const bool lit = index == highlight_ && menu_->isSelectable(index);
            if (lit) context->fillRect(r, kHighlightColor);
            if (index == menu_->getCurrent())
                context->fillRect(CRect{r.left + 2, r.top + 5, r.left + 5, r.top + 8},
                                  lit ? kWhiteCColor : kCurrentMarkColor);
            CRect textRect = r;
            textRect.left += kListPadding;
            const CColor ink = lit ? kWhiteCColor : menu_->isSelectable(index) ? kListTextColor : kNoteTextColor;
            context->drawString(menu_->entry(index), textRect, ink, TextAlign::kLeftKeepEnd);
        }
        if (count > visibleRows_) {
            // Where the visible rows lie in the whole list.
            const int32_t track = rect_.height() - 2;
            const int32_t top = rect_.top + 1 + track * first_ / count;
            const int32_t bottom = rect_.top + 1 + track * (first_ + visibleRows_) / count;
            context->fillRect(CRect{rect_.right - 1 - kScrollBarWidth, top, rect_.right - 1, bottom},
                              kScrollBarColor);
        }
    }

    void onMouseDown(CDrawContext* context, CPoint where, int32_t button) override {
        // Handled before the bounds check, so turning the wheel outside the list scrolls it and
        // does not dismiss it.
        if (button == gui::kWheelUp || button == gui::kWheelDown) {
            scroll(context, button == gui::kWheelUp ? -1 : 1);
            return;
        }
        if (!rect_.contains(where)) {
            menu_->getFrame()->closeModalView(context);  // dismissed: nobody hears of it
            return;
        }
        armed_ = true;
        track(context, where);
    }

    void onMouseMoved(CDrawContext* context, CPoint where) override {
        if (rect_.contains(where)) {
            // Moving into the list after the opening press lets its release choose.
            armed_ = true;
            track(context, where);
        }
    }

    void onMouseUp(CDrawContext* context, CPoint where) override {
        if (!armed_ || !rect_.contains(where)) return;
        const int32_t index = indexAt(where);
        if (menu_->isSelectable(index)) choose(context, index);
    }

    void onKeyDown(CDrawContext* context, const gui::Event& event) override {
        switch (event.key) {
        case gui::kKeyEscape:
            menu_->getFrame()->closeModalView(context);
            break;
        case gui::kKeyReturn:
            if (menu_->isSelectable(highlight_)) choose(context, highlight_);
            break;
        case gui::kKeyUp:
            moveHighlight(context, -1);
            break;
        case gui::kKeyDown:
            moveHighlight(context, 1);
            break;
        case gui::kKeyPageUp:
            scroll(context, -visibleRows_);
            break;
        case gui::kKeyPageDown:
            scroll(context, visibleRows_);
            break;
        default:
            break;
        }
    }

private:
    int32_t maxFirst() const { return std::max(0, menu_->getNbEntries() - visibleRows_); }

    CRect rowRect(int32_t row) const {
        const int32_t top = rect_.top + 1 + row * kRowHeight;
        return CRect{rect_.left + 1, top, rect_.right - 1, top + kRowHeight};
    }

    int32_t indexAt(CPoint where) const {
        // Needed because division rounds toward zero: on the top border -1 / 13 is 0 and would
        // pass for the first row.
        if (where.y < rect_.top + 1) return -1;
        const int32_t row = (where.y - rect_.top - 1) / kRowHeight;
        if (row >= visibleRows_) return -1;
        const int32_t index = first_ + row;
        return index < menu_->getNbEntries() ? index : -1;
    }

    // Goes through the frame, which keeps a notice on top and marks the area to be shown.
    void redraw(CDrawContext* context) { menu_->getFrame()->redrawRect(context, rect_); }

    void track(CDrawContext* context, CPoint where) {
        const int32_t index = indexAt(where);
        // Moves within one row end here and cost no redraw.
        if (index == highlight_) return;
        highlight_ = index;
        redraw(context);
    }

    void scroll(CDrawContext* context, int32_t rows) {
        const int32_t next = std::clamp(first_ + rows, 0, maxFirst());
        if (next == first_) return;
        first_ = next;
        redraw(context);
    }

    void moveHighlight(CDrawContext* context, int32_t step) {
        const int32_t count = menu_->getNbEntries();
        int32_t next = highlight_;
        do {
            next += step;
        } while (next >= 0 && next < count && !menu_->isSelectable(next));
        if (next < 0 || next >= count) return;
        highlight_ = next;
        if (highlight_ < first_) first_ = highlight_;
        if (highlight_ >= first_ + visibleRows_) first_ = highlight_ - visibleRows_ + 1;
        redraw(context);
    }

    void choose(CDrawContext* context, int32_t index) {
        // Copied to the stack because menu_ lies in the list, which a pass run from the listener
        // may free.
        COptionMenu* menu = menu_;
        // Close first: this list is gone once the listener runs (it may even open a dialog).
        menu->getFrame()->closeModalView(context);
        menu->choose(context, index);
    }

    // Not owned; the frame destroys its modal views before its controls.
    COptionMenu* menu_;
    CRect rect_;
    int32_t visibleRows_ = 1;
    int32_t first_ = 0;
    int32_t highlight_ = -1;
    bool armed_ = false;
};

}  // namespace

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, int32_t tag,
                         CBitmap* background, CBitmap* hover, int32_t style)
    : CControl(size, listener, tag, background), hover_(hover), style_(style) {
    if (hover_) hover_->remember();
}

COptionMenu::~COptionMenu() {
    if (hover_) hover_->forget();
}

bool COptionMenu::addEntry(const char* text, bool selectable) {
    if (getNbEntries() >= kMaxEntries) return false;
    std::string s(text ? text : "");
    if (s.size() > kMaxEntryBytes) s.resize(kMaxEntryBytes);
    entries_.push_back(std::move(s));
    notes_.push_back(!selectable);
    // The first entry is the current one until told otherwise.
    if (entries_.size() == 1) dirty_ = true;
    return true;
}

bool COptionMenu::getEntry(int32_t index, char* text) const {
    if (!text) return false;
    if (index < 0 || index >= getNbEntries()) {
        *text = 0;
        return false;
    }
    const std::string& s = entries_[static_cast<size_t>(index)];
    // The buffer needs room for kMaxEntryBytes and the closing zero; no length is passed to check
    // against.
    std::memcpy(text, s.c_str(), s.size() + 1);
    return true;
}

bool COptionMenu::isSeparator(int32_t index) const {
    // Only the exact text "-" counts; an entry such as "-6 dB" can be chosen.
    return index >= 0 && index < getNbEntries() && entries_[static_cast<size_t>(index)] == "-";
}

bool COptionMenu::isSelectable(int32_t index) const {
    return index >= 0 && index < getNbEntries() && !isSeparator(index) &&
           !notes_[static_cast<size_t>(index)];
}

bool COptionMenu::setCurrent(int32_t index) {
    if (!isSelectable(index)) return false;
    if (index != current_) {
        current_ = index;
        dirty_ = true;
    }
    value_ = static_cast<float>(index);
    return true;
}

void COptionMenu::choose(CDrawContext* context, int32_t index) {
    if (!setCurrent(index)) return;
    // Told even when the current entry is chosen again, whereas setCurrent by itself tells nobody.
    if (listener_) listener_->valueChanged(context, this);
}

void COptionMenu::setTextAlign(TextAlign align) {
    if (align == align_) return;
    align_ = align;
    dirty_ = true;
}

void COptionMenu::draw(CDrawContext* context) {
    if (background_)
        context->drawBitmap(background_, size_);
    else
        context->fillRect(size_, kBlackCColor);
    if (current_ >= 0 && current_ < getNbEntries())
        context->drawString(entries_[static_cast<size_t>(current_)], size_, kWhiteCColor, align_);
}

void COptionMenu::onMouseDown(CDrawContext* context, CPoint where, int32_t button) {
    (void)where;
    if (button != gui::kButtonLeft || !frame_ || getNbEntries() == 0) return;
    frame_->openModalView(std::make_unique<PopupList>(this, frame_->getRect(), context));
    // Opening paints nothing, so the list is drawn here, within the same event. openModalView has
    // also dropped the frame's hold on this menu, so the coming release goes to the list.
    frame_->redrawRect(context, frame_->getModalView()->getRect());
}
