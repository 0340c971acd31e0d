// Drawing and placing a notice.
#include "editor/gui/notice.h"

#include <algorithm>

#include "editor/gui/bitmap.h"
#include "editor/gui/draw_context.h"

namespace {

constexpr CColor kPanelColor{72, 24, 96};
constexpr CColor kPanelBorder{255, 255, 255};
constexpr int32_t kMessageHeight = 40;
constexpr int32_t kAverageCharWidth = 6;  // of the 10-pixel font; the text is cut to fit anyway
constexpr int32_t kMessagePadding = 16;
constexpr int32_t kCaptionHeight = 16;

int32_t messageWidth(const std::string& message) {
    return static_cast<int32_t>(message.size()) * kAverageCharWidth + kMessagePadding;
}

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

CNoticeView::CNoticeView(CBitmap* picture, std::string caption, const CRect& frameSize,
                         Clock::duration shownFor)
    : picture_(picture), message_(std::move(caption)), until_(Clock::now() + shownFor) {
    if (picture_) picture_->remember();
    const int32_t pictureWidth = picture_ ? picture_->getWidth() : 0;
    const int32_t pictureHeight = picture_ ? picture_->getHeight() : 0;
    rect_ = centred(std::max(pictureWidth, messageWidth(message_)), pictureHeight + kCaptionHeight,
                    frameSize);
}

CNoticeView::CNoticeView(std::string message, const CRect& frameSize, Clock::duration shownFor)
    : message_(std::move(message)),
      rect_(centred(messageWidth(message_), kMessageHeight, frameSize)),
      until_(Clock::now() + shownFor) {}

CNoticeView::~CNoticeView() {
    if (picture_) picture_->forget();
}

CRect CNoticeView::pictureRect() const {
    if (!picture_) return CRect{};
    const int32_t left = rect_.left + (rect_.width() - picture_->getWidth()) / 2;
    return CRect{left, rect_.top, left + picture_->getWidth(), rect_.top + picture_->getHeight()}
        .intersection(rect_);
}

void CNoticeView::draw(CDrawContext* context) {
    if (picture_ && message_.empty()) {
        context->drawBitmap(picture_, rect_);
        return;
    }
    if (picture_) {
        context->fillRect(rect_, kPanelColor);
        context->drawBitmap(picture_, pictureRect());
        const CRect caption{rect_.left, pictureRect().bottom, rect_.right, rect_.bottom};
        context->drawString(message_, caption, kWhiteCColor, TextAlign::kCentre);
        return;
    }
    context->fillRect(rect_, kPanelColor);
    context->strokeRect(rect_, kPanelBorder);
    context->drawString(message_, rect_, kWhiteCColor);
}
