// Shared control behaviour.
#include "editor/gui/control.h"

#include "editor/gui/bitmap.h"
#include "editor/gui/draw_context.h"
#include "editor/gui/frame.h"

CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag,
                   CBitmap* background)
    : size_(size), listener_(listener), tag_(tag), background_(background) {
    // This reference is given back in the destructor, so the picture outlives the control even if
    // its creator forgets its own reference right after construction.
    if (background_) background_->remember();
}

CControl::~CControl() {
    if (background_) background_->forget();
}

void CControl::setValue(float value) {
    if (value != value_) {
        value_ = value;
        dirty_ = true;
    }
}

void CControl::update(CDrawContext* context) {
    // Without a context the mark stays set, so a later update still paints the change.
    if (!dirty_ || !context) return;
    if (frame_)
        frame_->redrawRect(context, size_);
    else
        draw(context);
    dirty_ = false;
}

void CControl::onMouseDown(CDrawContext*, CPoint, int32_t) {}
void CControl::onMouseMoved(CDrawContext*, CPoint) {}
void CControl::onMouseUp(CDrawContext*, CPoint) {}
// By default a key is reported as unused; a control that handles keys must override this.
bool CControl::onKeyDown(CDrawContext*, const gui::Event&) {
    return false;
}
void CControl::looseFocus(CDrawContext*) {}

void CControl::beginEdit() {
    // A control may have no listener; its gestures then go unreported.
    if (listener_) listener_->beginEdit(tag_);
}

void CControl::endEdit() {
    if (listener_) listener_->endEdit(tag_);
}
