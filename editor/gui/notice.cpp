// Drawing and placing a notice.
#include "editor/gui/notice.h"

#include <algorithm>

#include "editor/gui/bitmap.h"
#include "editor/gui/draw_context.h"

namespace {

// Places a notice in the middle of the frame and paints it as either a picture or a bordered panel
// with text. The rectangle and the end time are fixed at construction; the picture is held by a
// reference until destruction.
constexpr CColor kPanelColor{72, 24, 96};
constexpr CColor kPanelBorder{255, 255, 255};
constexpr int32_t kMessageHeight = 40;
constexpr int32_t kAverageCharWidth = 6;  // of the 10-pixel font; the text is cut to fit anyway
constexpr int32_t kMessagePadding = 16;

// The size is cut to the frame first. A message of 20 bytes asks for 20 * 6 + 16 = 136 pixels; in
// a frame 400 wide it spans 132 to 268.
CRect centred(int32_t width, int32_t height, const CRect& frame) {
    width = std::min(width, frame.width());
    height = std::min(height, frame.height());
    const int32_t left = frame.left + (frame.width() - width) / 2;
    const int32_t top = frame.top + (frame.height() - height) / 2;
    return CRect{left, top, left + width, top + height};
}

}  // namespace

CNoticeView::CNoticeView(CBitmap* picture, const CRect& frameSize, Clock::duration shownFor)
    : picture_(picture),
      rect_(centred(picture ? picture->getWidth() : 0, picture ? picture->getHeight() : 0,
                    frameSize)),
      until_(Clock::now() + shownFor) {
    if (picture_) picture_->remember();
}

CNoticeView::CNoticeView(std::string message, const CRect& frameSize, Clock::duration shownFor)
    : message_(std::move(message)),
      rect_(centred(static_cast<int32_t>(message_.size()) * kAverageCharWidth + kMessagePadding,
                    kMessageHeight, frameSize)),
      until_(Clock::now() + shownFor) {}

CNoticeView::~CNoticeView() {
    if (picture_) picture_->forget();
}

void CNoticeView::draw(CDrawContext* context) {
    if (picture_) {
        context->drawBitmap(picture_, rect_);
        return;
    }
    context->fillRect(rect_, kPanelColor);
    context->strokeRect(rect_, kPanelBorder);
    context->drawString(message_, rect_, kWhiteCColor);
}
