// Drawing and clicking of the switch and the kick button.
#include "editor/gui/buttons.h"

#include "editor/gui/bitmap.h"
#include "editor/gui/draw_context.h"

namespace {
// Flat fills that still tell the two states apart when the picture is absent or didn't load.
constexpr CColor kNoPictureOffColor{90, 90, 90};
constexpr CColor kNoPictureOnColor{200, 40, 40};
}  // namespace

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int32_t tag,
                           CBitmap* background, int32_t style)
    : CControl(size, listener, tag, background), style_(style) {}

void COnOffButton::draw(CDrawContext* context) {
    // The test is for exactly zero, so a value such as 0.3 shows the lower frame, just like 1.
    const bool upper = value_ == 0.0f;
    if (background_ && background_->isLoaded()) {
        // Each frame is half the picture: at a height of 60, state 0 copies from row 0 and the
        // other state from row 30.
        const int32_t frameHeight = background_->getHeight() / 2;
        context->drawBitmap(background_, size_, CPoint{0, upper ? 0 : frameHeight});
    } else {
        context->fillRect(size_, upper ? kNoPictureOffColor : kNoPictureOnColor);
    }
}

void COnOffButton::onMouseDown(CDrawContext* context, CPoint where, int32_t button) {
    (void)where;
    if (button != gui::kButtonLeft) return;
    // The value changes before the listener is called, so getValue inside valueChanged returns the
    // new state. From any nonzero value a click goes to 0.
    setValue(value_ == 0.0f ? 1.0f : 0.0f);
    if (listener_) listener_->valueChanged(context, this);
}

CKickButton::CKickButton(const CRect& size, CControlListener* listener, int32_t tag,
                         int32_t heightOfOneImage, CBitmap* background, CPoint offset)
    : CControl(size, listener, tag, background),
      heightOfOneImage_(heightOfOneImage),
      offset_(offset) {}

void CKickButton::draw(CDrawContext* context) {
    const bool upper = value_ == 0.0f;
    if (background_ && background_->isLoaded()) {
        // Both frames are found relative to offset_: with offset_.y 40 and an image height of 20,
        // the upper starts at row 40 and the lower at row 60.
        context->drawBitmap(background_, size_,
                            CPoint{offset_.x, offset_.y + (upper ? 0 : heightOfOneImage_)});
    } else {
        context->fillRect(size_, upper ? kNoPictureOffColor : kNoPictureOnColor);
    }
}

// The listener hears of the value even when setValue finds it unchanged; callers that want changes
// only must compare first.
void CKickButton::report(CDrawContext* context, float value) {
    setValue(value);
    if (listener_) listener_->valueChanged(context, this);
}

void CKickButton::onMouseDown(CDrawContext* context, CPoint where, int32_t button) {
    // A repeated left press while one is held is ignored, which keeps each beginEdit matched by a
    // single endEdit.
    if (button != gui::kButtonLeft || pressed_) return;
    pressed_ = true;
    beginEdit();
    report(context, size_.contains(where) ? 1.0f : 0.0f);
}

void CKickButton::onMouseMoved(CDrawContext* context, CPoint where) {
    if (!pressed_) return;
    const float next = size_.contains(where) ? 1.0f : 0.0f;
    // Motion reports only when the pointer crosses the edge, not on every move.
    if (next != value_) report(context, next);
}

void CKickButton::onMouseUp(CDrawContext* context, CPoint where) {
    (void)where;
    if (!pressed_) return;
    pressed_ = false;
    // Sent even if the pointer had left and the value was already 0, and before endEdit so that it
    // still belongs to the gesture.
    report(context, 0.0f);
    endEdit();
}
