// Drawing and dragging of the horizontal slider.
#include "editor/gui/slider.h"

#include <algorithm>
#include <cmath>

#include "editor/gui/bitmap.h"
#include "editor/gui/draw_context.h"

namespace {
// Maps a value in 0..1 to the handle's left edge in window x and back, and turns a drag into value
// changes that the listener hears of. handleLeft gives the place for a value and handleRect builds
// the rectangle around it for drawing and hit-testing; valueAt is the inverse, used while
// dragging. A press opens the edit and sets grab_, moves go through valueAt, and the release
// applies the last position before it closes the edit.
constexpr int32_t kNoPictureHandleWidth = 10;
constexpr CColor kNoPictureHandleColor{128, 128, 0};
}  // namespace

CHorizontalSlider::CHorizontalSlider(const CRect& size, CControlListener* listener, int32_t tag,
                                     int32_t minPos, int32_t maxPos, CBitmap* handle,
                                     CBitmap* background, CPoint offset, int32_t style)
    : CControl(size, listener, tag, background),
      minPos_(minPos),
      maxPos_(std::max(minPos, maxPos)),
      handle_(handle),
      offset_(offset),
      style_(style) {
    // The control holds its own reference to the handle picture; the destructor gives it back.
    if (handle_) handle_->remember();
}

CHorizontalSlider::~CHorizontalSlider() {
    if (handle_) handle_->forget();
}

void CHorizontalSlider::setOffsetHandle(CPoint offset) {
    if (offset.x == offsetHandle_.x && offset.y == offsetHandle_.y) return;
    offsetHandle_ = offset;
    dirty_ = true;
}

int32_t CHorizontalSlider::handleLeft() const {
    // Values outside 0..1 (a host may send them) keep the handle on its travel.
    float v = std::clamp(value_, 0.0f, 1.0f);
    // clamp lets NaN through, since comparisons with it are false, and lround of NaN has no
    // defined result; such a value is drawn as 0.
    if (std::isnan(value_)) v = 0.0f;
    const float fraction = (style_ & kRight) ? 1.0f - v : v;
    const int32_t travel = maxPos_ - minPos_;
    // With minPos 10, maxPos 110 and no offset, value 0.25 gives 10 + 25 = 35; with kRight the
    // fraction is 0.75 and the handle stands at 85.
    return minPos_ + offsetHandle_.x + static_cast<int32_t>(std::lround(fraction * travel));
}

CRect CHorizontalSlider::handleRect() const {
    const int32_t width = handle_ && handle_->isLoaded() ? handle_->getWidth() : kNoPictureHandleWidth;
    const int32_t height = handle_ && handle_->isLoaded() ? handle_->getHeight()
                                                          : size_.height() - offsetHandle_.y;
    const int32_t left = handleLeft();
    const int32_t top = size_.top + offsetHandle_.y;
    return CRect{left, top, left + width, top + height};
}

float CHorizontalSlider::valueAt(int32_t left) const {
    const int32_t travel = maxPos_ - minPos_;
    // Without travel there is nothing to divide by; returning the current value makes onMouseMoved
    // see no change.
    if (travel <= 0) return value_;
    // Clamping first makes a pointer beyond either end yield exactly 0 or 1.
    const int32_t place = std::clamp(left - offsetHandle_.x, minPos_, maxPos_);
    const float fraction = static_cast<float>(place - minPos_) / static_cast<float>(travel);
    return (style_ & kRight) ? 1.0f - fraction : fraction;
}

void CHorizontalSlider::drawBackground(CDrawContext* context) {
    if (background_) context->drawBitmap(background_, size_, offset_);
}

void CHorizontalSlider::draw(CDrawContext* context) {
    drawBackground(context);
    const CRect handle = handleRect();
    if (handle_ && handle_->isLoaded())
        context->drawBitmap(handle_, handle);
    else
        context->fillRect(handle, kNoPictureHandleColor);
}

void CHorizontalSlider::onMouseDown(CDrawContext* context, CPoint where, int32_t button) {
    // A second press during a drag must not call beginEdit again, because one release ends the
    // edit once.
    if (button != gui::kButtonLeft || dragging_) return;
    const CRect handle = handleRect();
    dragging_ = true;
    beginEdit();
    if (where.x >= handle.left && where.x < handle.right) {
        grab_ = where.x - handle.left;  // holding the handle: it keeps its place under the pointer
        return;
    }
    // Elsewhere on the strip the handle jumps there, centred under the pointer.
    grab_ = handle.width() / 2;
    onMouseMoved(context, where);
}

void CHorizontalSlider::onMouseMoved(CDrawContext* context, CPoint where) {
    if (!dragging_) return;
    const float next = valueAt(where.x - grab_);
    if (next == value_) return;
    setValue(next);
    if (listener_) listener_->valueChanged(context, this);
}

void CHorizontalSlider::onMouseUp(CDrawContext* context, CPoint where) {
    if (!dragging_) return;
    // The last move has to come while dragging_ is still set, or onMouseMoved would ignore it, and
    // before endEdit, so the final value belongs to the edit.
    onMouseMoved(context, where);
    dragging_ = false;
    endEdit();
}
