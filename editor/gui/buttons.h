// Two-state pictures: the on/off switch and the kick (momentary) button.
#pragma once

#include "editor/gui/control.h"

// A click toggles 0 and 1. The picture holds two frames stacked: upper for 0, lower else.
class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                 int32_t style = 0);

    int32_t getStyle() const { return style_; }
    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, CPoint where, int32_t button) override;

private:
    int32_t style_;
};

// Value 1 while pressed with the pointer inside, else 0. Reports every change, and once
// more with 0 at the release, between begin-edit and end-edit notices for its tag.
class CKickButton : public CControl {
public:
    CKickButton(const CRect& size, CControlListener* listener, int32_t tag,
                int32_t heightOfOneImage, CBitmap* background, CPoint offset);

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, CPoint where, int32_t button) override;
    void onMouseMoved(CDrawContext* context, CPoint where) override;
    void onMouseUp(CDrawContext* context, CPoint where) override;

private:
    void report(CDrawContext* context, float value);

    int32_t heightOfOneImage_;
    CPoint offset_;
    bool pressed_ = false;
};
