// A notice laid over the window for a while: a picture, or a short message on a panel. It
// takes no events; the frame draws it over everything and removes it when its time is up.
#pragma once

#include <chrono>
#include <string>

#include "editor/gui/geometry.h"

class CBitmap;
class CDrawContext;

class CNoticeView {
public:
    using Clock = std::chrono::steady_clock;

    // The picture's own size, centred in the frame of frameSize. Takes a reference on it.
    CNoticeView(CBitmap* picture, const CRect& frameSize, Clock::duration shownFor);
    // The picture over a line of text on a panel (the picture's width, or wider for the text),
    // centred together.
    CNoticeView(CBitmap* picture, std::string caption, const CRect& frameSize, Clock::duration shownFor);
    // A message panel, centred, wide enough for the text.
    CNoticeView(std::string message, const CRect& frameSize, Clock::duration shownFor);
    ~CNoticeView();
    CNoticeView(const CNoticeView&) = delete;
    CNoticeView& operator=(const CNoticeView&) = delete;

    const CRect& getRect() const { return rect_; }
    CBitmap* picture() const { return picture_; }
    const std::string& message() const { return message_; }  // or the caption
    // Where the picture lies; empty without one.
    CRect pictureRect() const;
    bool expired(Clock::time_point now) const { return now >= until_; }

    void draw(CDrawContext* context);

private:
    CBitmap* picture_ = nullptr;
    std::string message_;
    CRect rect_;
    Clock::time_point until_;
};
