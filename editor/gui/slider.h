// A horizontal slider: a handle picture dragged along a background picture.
#pragma once

#include "editor/gui/control.h"

// Slider styles. Without kRight the slider is left-anchored: value 0 at the left end.
enum CSliderStyle : int32_t {
    kLeft = 1 << 3,
    kRight = 1 << 4,  // value 0 at the right end; dragging right lowers the value
};

class CHorizontalSlider : public CControl {
public:
    // minPos and maxPos: the handle's left edge at its leftmost and rightmost places, in
    // window x. offset: where in the background picture the control's top-left lies.
    CHorizontalSlider(const CRect& size, CControlListener* listener, int32_t tag, int32_t minPos,
                      int32_t maxPos, CBitmap* handle, CBitmap* background, CPoint offset,
                      int32_t style = kLeft);
    ~CHorizontalSlider() override;

    // The handle's place relative to the control's top-left at the travel's start (y is used;
    // x is added to the travel).
    void setOffsetHandle(CPoint offset);
    int32_t getStyle() const { return style_; }

    // The handle's left edge in window x for the current value.
    int32_t handleLeft() const;

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, CPoint where, int32_t button) override;
    void onMouseMoved(CDrawContext* context, CPoint where) override;
    void onMouseUp(CDrawContext* context, CPoint where) override;

protected:
    // Where the handle lies, in window pixels.
    CRect handleRect() const;
    // What lies under the handle: the background picture, in a subclass whatever it adds to it.
    virtual void drawBackground(CDrawContext* context);

private:
    float valueAt(int32_t left) const;

    int32_t minPos_;
    int32_t maxPos_;
    CBitmap* handle_;
    CPoint offset_;
    CPoint offsetHandle_;
    int32_t style_;
    int32_t grab_ = 0;  // pointer x minus the handle's left edge during a drag
    bool dragging_ = false;
};
