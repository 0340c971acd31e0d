// Event routing and the frame's drawing passes.
#include "editor/gui/frame.h"

#include "editor/gui/bitmap.h"
#include "editor/gui/draw_context.h"
#include "editor/gui/gui_editor.h"
#include "editor/gui/option_menu.h"

namespace {
// Routes window events to the notice, the modal view or a control, and repaints what changed. Each
// event or idle draw makes one drawing context; redrawRect paints through it and marks the area as
// changed, and finishPass then has the window show what was marked. drawChanged runs only once
// painted_ tells that the whole frame has been drawn. Showing or removing a notice paints nothing
// itself: it leaves the rectangle in uncovered_ for the next pass.
constexpr CColor kNoPictureColor{192, 192, 192};
}

CFrame::CFrame(const CRect& size, void* parentWindow, gui::Platform& platform) : size_(size) {
    window_ = platform.createChildWindow(parentWindow, size.width(), size.height());
}

CFrame::CFrame(const CRect& size, void* parentWindow, CGuiEditor* editor)
    : size_(size), scale_(editor ? editor->scale() : 1.0), editor_(editor) {
    gui::Platform& platform = editor ? editor->platform() : gui::nativePlatform();
    const CRect device = scale_.toDevice(size);
    window_ = platform.createChildWindow(parentWindow, device.width(), device.height());
}

CFrame::~CFrame() {
    notice_.reset();
    modal_.reset();
    retired_.reset();
    menu_.reset();
    for (CControl* control : views_) delete control;
    views_.clear();
    if (background_) background_->forget();
    // The window goes last: nothing may draw into it from here on.
    window_.reset();
    if (editor_) editor_->frameClosed(this);
}

bool CFrame::setScale(gui::Scale scale) {
    if (scale == scale_) return true;
    const CRect device = scale.toDevice(size_);
    if (!window_ || !window_->resize(device.width(), device.height())) return false;
    scale_ = scale;
    // The back buffer is new: all of it now, so the window never shows it blank.
    CDrawContext context(window_->surface(), scale_);
    redrawRect(&context, CRect{0, 0, size_.width(), size_.height()});
    uncovered_ = CRect{};
    painted_ = true;
    finishPass(&context);
    return true;
}

void CFrame::popUpMenu(std::unique_ptr<COptionMenu> menu, CDrawContext* context, CPoint where) {
    if (!menu || modal_) return;
    menu->attached(this);
    // The list of the menu before holds no pointer to it any more: it closed before its choice.
    menu_ = std::move(menu);
    menu_->onMouseDown(context, where, gui::kButtonLeft);
}

void CFrame::setBackground(CBitmap* background) {
    // The new reference is taken before the old one is given up, so setting the same picture again
    // cannot drop its last reference in between.
    if (background) background->remember();
    if (background_) background_->forget();
    background_ = background;
}

void CFrame::addView(CControl* control) {
    if (!control) return;
    control->attached(this);
    // The order of adding is the drawing order: redrawRect paints from the front of the list,
    // controlAt searches from its back.
    views_.push_back(control);
}

CControl* CFrame::controlAt(CPoint where) const {
    // The last added lies on top.
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        if ((*it)->hitTest(where)) return *it;
    return nullptr;
}

void CFrame::setFocusControl(CControl* control) {
    focus_ = control;
    if (control && window_) window_->takeFocus();
}

void CFrame::openModalView(std::unique_ptr<CModalView> view) {
    if (!view) return;
    modal_ = std::move(view);
    // The view takes the rest of this click too: the control that opened it is done.
    mouseControl_ = nullptr;
    if (window_) {
        window_->grabPointer(true);
        window_->takeFocus();  // Escape and the arrow keys work the list
    }
}

void CFrame::closeModalView(CDrawContext* context) {
    if (!modal_) return;
    const CRect covered = modal_->getRect();
    // Parked, not deleted: the call may come from this view's own handler. With modal_ already
    // null, the redraw below paints the controls without the view.
    retired_ = std::move(modal_);
    if (window_) window_->grabPointer(false);
    if (context) redrawRect(context, covered);
}

void CFrame::redrawRect(CDrawContext* context, const CRect& area) {
    const CRect clipped = area.intersection(CRect{0, 0, size_.width(), size_.height()});
    if (clipped.isEmpty()) return;
    context->pushClip(clipped);
    context->fillRect(clipped, kNoPictureColor);
    if (background_) context->drawBitmap(background_, clipped, CPoint{clipped.left, clipped.top});
    for (CControl* control : views_) {
        const CRect& rect = control->getRect();
        if (!rect.intersects(clipped)) continue;
        context->pushClip(rect);
        control->draw(context);
        context->popClip();
        if (rect.intersection(clipped) == rect) control->setDirty(false);
    }
    if (overlay_ && overlay_->getRect().intersects(clipped)) {
        context->pushClip(overlay_->getRect());
        overlay_->draw(context);
        context->popClip();
    }
    if (modal_ && modal_->getRect().intersects(clipped)) {
        context->pushClip(modal_->getRect());
        modal_->draw(context);
        context->popClip();
    }
    if (notice_ && notice_->getRect().intersects(clipped)) {
        context->pushClip(notice_->getRect());
        notice_->draw(context);
        context->popClip();
    }
    context->popClip();
    context->markChanged(clipped);
}

void CFrame::showNotice(std::unique_ptr<CNoticeView> notice) {
    // Runs for a null notice too, which makes showNotice(nullptr) the same as removeNotice.
    removeNotice();
    if (!notice) return;
    uncovered_ = uncovered_.united(notice->getRect());
    notice_ = std::move(notice);
}

void CFrame::removeNotice() {
    if (!notice_) return;
    uncovered_ = uncovered_.united(notice_->getRect());
    notice_.reset();
}

void CFrame::drawChanged(CDrawContext* context) {
    if (!uncovered_.isEmpty()) {
        const CRect area = uncovered_;
        // Cleared before painting, so a rectangle added while controls draw waits for the next
        // pass instead of being lost.
        uncovered_ = CRect{};
        redrawRect(context, area);
    }
    for (CControl* control : views_)
        if (control->isDirty()) redrawRect(context, control->getRect());
}

void CFrame::finishPass(CDrawContext* context) {
    retired_.reset();
    if (!context->changed().isEmpty() && window_)
        window_->invalidate(scale_.toDevice(context->changed()));
}

void CFrame::draw(bool redrawChanged) {
    if (!window_) return;
    if (notice_ && notice_->expired(CNoticeView::Clock::now())) removeNotice();
    CDrawContext context(window_->surface(), scale_);
    if (!painted_) {
        redrawRect(&context, CRect{0, 0, size_.width(), size_.height()});
        uncovered_ = CRect{};
        painted_ = true;
    } else if (redrawChanged || !uncovered_.isEmpty()) {
        drawChanged(&context);
    }
    finishPass(&context);
}

void CFrame::keepDrawn(bool redrawChanged) {
    gui::Event event;
    while (window_ && window_->pollEvent(event)) {
        if (event.type == gui::EventType::kExpose && painted_) window_->invalidate(event.area);
    }
    draw(redrawChanged);
}

void CFrame::pumpEvents() {
    if (!window_) return;
    gui::Event event;
    while (window_ && window_->pollEvent(event)) handleEvent(event);
}

void CFrame::handleEvent(const gui::Event& deviceEvent) {
    if (!window_) return;
    // From here on, layout pixels (an exposure's area stays the device's: it only goes back).
    gui::Event event = deviceEvent;
    event.where = scale_.toLayout(deviceEvent.where);
    gui::NativeSurface* surface = window_->surface();
    CDrawContext context(surface, scale_);
    switch (event.type) {
    case gui::EventType::kExpose:
        // The back buffer still holds the picture; before the first paint idle draws it all.
        if (painted_) window_->invalidate(event.area);
        break;
    case gui::EventType::kButtonPress:
        if (overlay_) overlay_->pointerGone();
        // A click on a notice only takes it away.
        if (notice_ && notice_->getRect().contains(event.where)) {
            removeNotice();
            break;
        }
        if (modal_) {
            modal_->onMouseDown(&context, event.where, event.button);
            break;
        }
        if (focus_ && !focus_->hitTest(event.where)) {
            CControl* leaving = focus_;
            focus_ = nullptr;
            leaving->looseFocus(&context);
        }
        if (event.button == gui::kButtonRight && !mouseControl_ && editor_ &&
            !controlAt(event.where)) {
            editor_->backgroundMenu(&context, event.where);
            break;
        }
        if (event.button != gui::kButtonLeft || mouseControl_) break;
        mouseControl_ = controlAt(event.where);
        if (mouseControl_) mouseControl_->onMouseDown(&context, event.where, event.button);
        break;
    case gui::EventType::kMotion:
        if (modal_)
            modal_->onMouseMoved(&context, event.where);
        else if (mouseControl_)
            mouseControl_->onMouseMoved(&context, event.where);
        else if (overlay_)
            overlay_->pointerMoved(event.where);
        break;
    case gui::EventType::kPointerLeft:
        if (overlay_) overlay_->pointerGone();
        break;
    case gui::EventType::kButtonRelease:
        if (modal_) {
            modal_->onMouseUp(&context, event.where);
        } else if (mouseControl_ && event.button == gui::kButtonLeft) {
            CControl* control = mouseControl_;
            mouseControl_ = nullptr;
            control->onMouseUp(&context, event.where);
        }
        break;
    case gui::EventType::kKeyPress:
        if (modal_)
            modal_->onKeyDown(&context, event);
        else if (focus_)
            focus_->onKeyDown(&context, event);
        break;
    case gui::EventType::kFocusOut:
        if (focus_) {
            CControl* leaving = focus_;
            focus_ = nullptr;
            leaving->looseFocus(&context);
        }
        break;
    case gui::EventType::kDestroyed:
        break;
    }
    // An action that rescaled the window drew it all again, and context draws into the
    // back buffer of before.
    if (window_ && window_->surface() != surface) {
        retired_.reset();
        return;
    }
    // The user sees the result of his own action at once.
    if (painted_) {
        if (notice_ && notice_->expired(CNoticeView::Clock::now())) removeNotice();
        drawChanged(&context);
    }
    finishPass(&context);
}
