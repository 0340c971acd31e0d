// Resting, placing and drawing the tooltip.
#include "editor/tooltip.h"

#include <algorithm>
#include <cmath>

#include "editor/gui/draw_context.h"

namespace {

constexpr CColor kPanelColor{255, 255, 225};
constexpr CColor kBorderColor{64, 64, 64};
constexpr CColor kTextColor{0, 0, 0};
constexpr int32_t kHeight = 14;
constexpr int32_t kPadding = 4;  // each side of the text
constexpr int32_t kGap = 2;      // between the control and the panel

}  // namespace

Tooltip::Tooltip(CFrame& frame, Text text, Now now)
    : frame_(frame), textOf_(std::move(text)), now_(std::move(now)) {
    frame_.setOverlay(this);
}

Tooltip::~Tooltip() {
    if (frame_.getOverlay() == this) frame_.setOverlay(nullptr);
}

CControl* Tooltip::controlAt(CPoint where) const {
    const auto& views = frame_.getViews();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((*it)->hitTest(where)) return *it;
    return nullptr;
}

void Tooltip::pointerMoved(CPoint where) {
    CControl* under = controlAt(where);
    where_ = where;
    if (shown() && under == resting_) return;  // still on the control it tells of
    hide();
    resting_ = under;
    since_ = now_();
}

void Tooltip::pointerGone() {
    hide();
    resting_ = nullptr;
}

bool Tooltip::idle() {
    if (!resting_) return false;
    if (!shown()) {
        if (now_() - since_ < kDelay) return false;
        std::string text = textOf_(*resting_);
        if (text.empty()) {
            resting_ = nullptr;  // nothing to say here until the pointer moves on
            return false;
        }
        show(std::move(text));
        return true;
    }
    // The value may change under the tip (automation, a program change).
    std::string text = textOf_(*resting_);
    if (text == shownText_) return false;
    hide();
    if (!text.empty()) show(std::move(text));
    return true;
}

void Tooltip::hide() {
    if (!shown()) return;
    frame_.invalidRect(rect_);
    rect_ = CRect{};
    shownText_.clear();
}

void Tooltip::show(std::string text) {
    shownText_ = std::move(text);
    rect_ = placeFor(shownText_);
    frame_.invalidRect(rect_);
}

CRect Tooltip::placeFor(const std::string& text) const {
    double textWidth = 0.0;
    if (gui::PlatformWindow* window = frame_.getWindow()) {
        CDrawContext measure(window->surface(), frame_.scale());
        textWidth = measure.textWidth(text);
    }
    const CRect window = frame_.getRect();
    const int32_t width = std::min(static_cast<int32_t>(std::ceil(textWidth)) + 2 * kPadding, window.width());
    const CRect& control = resting_->getRect();
    int32_t top = control.bottom + kGap;
    if (top + kHeight > window.bottom) top = std::max(window.top, control.top - kGap - kHeight);
    const int32_t left = std::clamp(where_.x - width / 2, window.left, window.right - width);
    return CRect{left, top, left + width, top + kHeight};
}

void Tooltip::draw(CDrawContext* context) {
    context->fillRect(rect_, kPanelColor);
    context->strokeRect(rect_, kBorderColor);
    // A path too long for the window keeps its file name.
    context->drawString(shownText_, rect_, kTextColor, TextAlign::kCentreKeepEnd);
}
