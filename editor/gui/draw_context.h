// A small drawing context over cairo (GDI on Windows): what the controls need to paint themselves into the
// frame's back buffer, and the record of which parts of it they changed. Callers speak layout pixels;
// the context draws at its scale, each edge on a whole device pixel, pictures from the set for the
// scale and text at the scaled size (the GDI backend draws at 1 × only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/gui/backend.h"
#include "editor/gui/geometry.h"
#include "editor/gui/scale.h"

class CBitmap;

struct CColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

constexpr CColor kBlackCColor{0, 0, 0};
constexpr CColor kWhiteCColor{255, 255, 255};

enum class TextAlign : uint8_t {
    kCentre,
    kCentreKeepEnd,  // too wide: drop the start, so a path still shows its file name
    kLeft,
    kLeftKeepEnd,
};

class CDrawContext {
public:
    // Borrows the surface, which is the layout's size at scale; the context lives for one
    // drawing pass.
    explicit CDrawContext(gui::NativeSurface* surface, gui::Scale scale = gui::Scale());
    ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    gui::NativeContext* native() const { return cr_; }
    const gui::Scale& scale() const { return scale_; }

    // Drawing is confined to the clip until popClip.
    void pushClip(const CRect& rect);
    void popClip();

    void fillRect(const CRect& rect, CColor color);
    void strokeRect(const CRect& rect, CColor color);  // one pixel inside rect
    void drawLine(CPoint from, CPoint to, CColor color);
    // Copies the bitmap's part starting at offset into rect (clipped to rect).
    void drawBitmap(CBitmap* bitmap, const CRect& rect, CPoint offset = {});
    void drawString(std::string_view text, const CRect& rect, CColor color,
                    TextAlign align = TextAlign::kCentre);
    // Advance width of text in the default font, in layout pixels.
    double textWidth(std::string_view text);
    // Left edge where drawString(kCentre) places text inside rect.
    double centredTextLeft(std::string_view text, const CRect& rect);

    // What changed in this pass, in layout pixels; the frame shows it on screen afterwards.
    void markChanged(const CRect& rect) { changed_ = changed_.united(rect); }
    const CRect& changed() const { return changed_; }

    static constexpr double kFontSize = 10.0;  // layout pixels

private:
    void setColor(CColor color);
    // The text as drawString shows it in rect: with a keep-end alignment, too long a text loses
    // whole characters from its front behind an ellipsis. The same on every backend.
    std::string fittedText(std::string_view text, const CRect& rect, TextAlign align);

    gui::NativeContext* cr_;
    gui::Scale scale_;
    CRect changed_;
};
