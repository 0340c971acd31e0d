// The editor's tooltip: once the pointer has rested on a control for a moment, a small panel
// by the control names it and tells its value. The editor draws it itself, over the controls.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "editor/gui/frame.h"

class Tooltip final : public COverlay {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // What the tip says for a control; empty for none.
    using Text = std::function<std::string(const CControl&)>;

    static constexpr Clock::duration kDelay = std::chrono::milliseconds(600);

    // UI thread. Lays itself over frame until destroyed.
    Tooltip(CFrame& frame, Text text, Now now);
    ~Tooltip() override;
    Tooltip(const Tooltip&) = delete;
    Tooltip& operator=(const Tooltip&) = delete;

    // UI thread, at every idle: shows the tip once the pointer has rested long enough, and keeps
    // its text current while it is up. True when the window must be drawn again.
    bool idle();

    bool shown() const { return !rect_.isEmpty(); }
    const std::string& text() const { return shownText_; }

    // COverlay. Moving off the control, leaving the window or pressing a button takes the tip
    // away; it comes back only after the pointer moves and rests again.
    void pointerMoved(CPoint where) override;
    void pointerGone() override;
    CRect getRect() const override { return rect_; }
    void draw(CDrawContext* context) override;

private:
    CControl* controlAt(CPoint where) const;
    // Places the panel for text under (or, without room there, over) the control.
    CRect placeFor(const std::string& text) const;
    void hide();
    void show(std::string text);

    CFrame& frame_;
    Text textOf_;
    Now now_;
    CControl* resting_ = nullptr;  // the control under the resting pointer
    CPoint where_;
    Clock::time_point since_;      // when the pointer came to rest there
    std::string shownText_;
    CRect rect_;                   // empty while hidden
};
