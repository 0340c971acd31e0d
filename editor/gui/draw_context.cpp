// Drawing primitives over cairo for the controls: layout rectangles become device rectangles
// here, through the context's scale, and nowhere else.
#include "editor/gui/draw_context.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/gui/bitmap.h"

namespace {
// A layout pixel's line at any scale: whole device pixels, at least one.
double lineWidth(const gui::Scale& scale) {
    return std::max(1.0, std::round(scale.factor()));
}
}  // namespace

CDrawContext::CDrawContext(cairo_surface_t* surface, gui::Scale scale)
    : cr_(cairo_create(surface)), scale_(scale) {
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, kFontSize * scale_.factor());
}

CDrawContext::~CDrawContext() {
    cairo_destroy(cr_);
}

void CDrawContext::pushClip(const CRect& rect) {
    const CRect d = scale_.toDevice(rect);
    cairo_save(cr_);
    cairo_rectangle(cr_, d.left, d.top, d.width(), d.height());
    cairo_clip(cr_);
}

void CDrawContext::popClip() {
    cairo_restore(cr_);
}

void CDrawContext::setColor(CColor color) {
    cairo_set_source_rgb(cr_, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

void CDrawContext::fillRect(const CRect& rect, CColor color) {
    if (rect.isEmpty()) return;
    const CRect d = scale_.toDevice(rect);
    setColor(color);
    cairo_rectangle(cr_, d.left, d.top, d.width(), d.height());
    cairo_fill(cr_);
}

void CDrawContext::strokeRect(const CRect& rect, CColor color) {
    if (rect.isEmpty()) return;
    const CRect d = scale_.toDevice(rect);
    const double width = lineWidth(scale_);
    setColor(color);
    cairo_set_line_width(cr_, width);
    // The line's middle half its width inside d puts it exactly on the pixels inside rect.
    cairo_rectangle(cr_, d.left + width / 2.0, d.top + width / 2.0, d.width() - width,
                    d.height() - width);
    cairo_stroke(cr_);
}

void CDrawContext::drawLine(CPoint from, CPoint to, CColor color) {
    setColor(color);
    if (scale_.factor() != 1.0 && (from.x == to.x || from.y == to.y)) {
        // Upright and level lines as the layout pixels they cover, so they stay sharp.
        const CRect covered{std::min(from.x, to.x), std::min(from.y, to.y),
                            std::max(from.x, to.x) + 1, std::max(from.y, to.y) + 1};
        const CRect d = scale_.toDevice(covered);
        cairo_rectangle(cr_, d.left, d.top, d.width(), d.height());
        cairo_fill(cr_);
        return;
    }
    // From the middle of one layout pixel to the middle of the other.
    auto middle = [this](int32_t v) { return (scale_.toDevice(v) + scale_.toDevice(v + 1)) / 2.0; };
    cairo_set_line_width(cr_, lineWidth(scale_));
    cairo_move_to(cr_, middle(from.x), middle(from.y));
    cairo_line_to(cr_, middle(to.x), middle(to.y));
    cairo_stroke(cr_);
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& rect, CPoint offset) {
    if (!bitmap || rect.isEmpty()) return;
    cairo_surface_t* picture = bitmap->surface(scale_.factor());
    if (!picture) return;
    const CRect d = scale_.toDevice(rect);
    // The offset counted from rect's own device edge, so a frame of a picture starts exactly at
    // the control's edge whatever the rounding.
    const int32_t left = d.left - scale_.toDevice(offset.x);
    const int32_t top = d.top - scale_.toDevice(offset.y);
    cairo_save(cr_);
    cairo_rectangle(cr_, d.left, d.top, d.width(), d.height());
    cairo_clip(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr_, picture, left, top);
    // Parts of rect the picture does not cover keep what was there.
    cairo_rectangle(cr_, left, top, cairo_image_surface_get_width(picture),
                    cairo_image_surface_get_height(picture));
    cairo_clip(cr_);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

double CDrawContext::textWidth(std::string_view text) {
    std::string s(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, s.c_str(), &extents);
    return extents.x_advance / scale_.factor();
}

double CDrawContext::centredTextLeft(std::string_view text, const CRect& rect) {
    // A text of 40 in a rect of width 100 starts 30 from its left; one wider than rect starts
    // before its left edge.
    return rect.left + (rect.width() - textWidth(text)) / 2.0;
}

void CDrawContext::drawString(std::string_view text, const CRect& rect, CColor color,
                              TextAlign align) {
    if (rect.isEmpty()) return;
    const std::string s = fittedText(text, rect, align);
    const CRect d = scale_.toDevice(rect);
    cairo_font_extents_t font;
    cairo_font_extents(cr_, &font);
    const bool left = align == TextAlign::kLeft || align == TextAlign::kLeftKeepEnd;
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, s.c_str(), &extents);
    double x = left ? d.left + 2.0 * scale_.factor() : d.left + (d.width() - extents.x_advance) / 2.0;
    const double baseline = d.top + (d.height() + font.ascent - font.descent) / 2.0;
    pushClip(rect);
    setColor(color);
    cairo_move_to(cr_, static_cast<int>(x + 0.5), static_cast<int>(baseline + 0.5));
    cairo_show_text(cr_, s.c_str());
    popClip();
}
