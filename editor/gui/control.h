// The base of every control: geometry, a 0..1 value, a tag, a listener, the changed mark and
// the pointer and keyboard entry points the frame calls.
#pragma once

#include <cstdint>

#include "editor/gui/geometry.h"
#include "editor/gui/platform.h"

class CBitmap;
class CControl;
class CDrawContext;
class CFrame;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // The user changed control; context draws into the window.
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    // Around a drag or a press of the control tagged tag: the host hears of the gesture.
    virtual void beginEdit(int32_t tag) { (void)tag; }
    virtual void endEdit(int32_t tag) { (void)tag; }
};

class CControl {
public:
    // Takes a reference on background, if any.
    CControl(const CRect& size, CControlListener* listener, int32_t tag,
             CBitmap* background = nullptr);
    virtual ~CControl();
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    int32_t getTag() const { return tag_; }
    const CRect& getRect() const { return size_; }
    CControlListener* getListener() const { return listener_; }

    float getValue() const { return value_; }
    // A value different from the current one marks the control for redraw.
    virtual void setValue(float value);

    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty = true) { dirty_ = dirty; }

    // Redraws the control at once if it changed.
    void update(CDrawContext* context);
    // Paints the whole control inside its rectangle.
    virtual void draw(CDrawContext* context) = 0;

    virtual bool hitTest(CPoint where) const { return size_.contains(where); }

    // The frame sends a press to the control under the pointer; that control then receives
    // the motion and the release, wherever the pointer goes.
    virtual void onMouseDown(CDrawContext* context, CPoint where, int32_t button);
    virtual void onMouseMoved(CDrawContext* context, CPoint where);
    virtual void onMouseUp(CDrawContext* context, CPoint where);
    // Keys go to the control holding the keyboard focus; true if used.
    virtual bool onKeyDown(CDrawContext* context, const gui::Event& event);
    virtual void looseFocus(CDrawContext* context);

    void attached(CFrame* frame) { frame_ = frame; }
    CFrame* getFrame() const { return frame_; }

protected:
    // Gesture notices around drags, through the listener.
    void beginEdit();
    void endEdit();

    CRect size_;
    CControlListener* listener_;
    int32_t tag_;
    float value_ = 0.0f;
    bool dirty_ = true;
    CBitmap* background_;
    CFrame* frame_ = nullptr;
};
