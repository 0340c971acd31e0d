// Drawing primitives over cairo for the controls.
#include "editor/gui/draw_context.h"

#include <string>

#include "editor/gui/bitmap.h"

// The context holds its own cairo reference to the surface until the destructor drops it.
CDrawContext::CDrawContext(cairo_surface_t* surface) : cr_(cairo_create(surface)) {
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, kFontSize);
}

CDrawContext::~CDrawContext() {
    cairo_destroy(cr_);
}

void CDrawContext::pushClip(const CRect& rect) {
    // The save covers the whole cairo state, so popClip also undoes a colour or line width set in
    // between. Clips intersect: a nested one can only narrow the area, and each push needs its own
    // pop.
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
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
    setColor(color);
    cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr_);
}

void CDrawContext::strokeRect(const CRect& rect, CColor color) {
    if (rect.isEmpty()) return;
    setColor(color);
    // With left 10 and width 20 the path runs from 10.5 to 29.5, so the line covers columns 10 and
    // 29.
    cairo_set_line_width(cr_, 1.0);
    // Half-pixel positions put the one-pixel line exactly on the pixels inside rect.
    cairo_rectangle(cr_, rect.left + 0.5, rect.top + 0.5, rect.width() - 1.0,
                    rect.height() - 1.0);
    cairo_stroke(cr_);
}

void CDrawContext::drawLine(CPoint from, CPoint to, CColor color) {
    setColor(color);
    cairo_set_line_width(cr_, 1.0);
    // The half pixel centres the line on a pixel row: y 5 becomes 5.5 and fills row 5 instead of
    // smearing over rows 4 and 5.
    cairo_move_to(cr_, from.x + 0.5, from.y + 0.5);
    cairo_line_to(cr_, to.x + 0.5, to.y + 0.5);
    cairo_stroke(cr_);
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& rect, CPoint offset) {
    // Asking for the surface is what loads the picture on its first use.
    if (!bitmap || !bitmap->surface() || rect.isEmpty()) return;
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr_);
    // Picture pixels replace those beneath, alpha included, instead of blending with them.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    // The picture's origin is shifted back by offset: for rect.top 50 and offset.y 30 it lies at
    // 20, so row 30 lands on the top edge of rect.
    cairo_set_source_surface(cr_, bitmap->surface(), rect.left - offset.x, rect.top - offset.y);
    // Parts of rect the picture does not cover keep what was there.
    cairo_rectangle(cr_, rect.left - offset.x, rect.top - offset.y, bitmap->getWidth(),
                    bitmap->getHeight());
    // This second clip is needed because the source operator would otherwise write transparent
    // pixels wherever rect reaches beyond the picture.
    cairo_clip(cr_);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

double CDrawContext::textWidth(std::string_view text) {
    // The copy supplies the terminating zero that cairo needs and a string_view doesn't promise.
    std::string s(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, s.c_str(), &extents);
    return extents.x_advance;
}

double CDrawContext::centredTextLeft(std::string_view text, const CRect& rect) {
    // A text of 40 in a rect of width 100 starts 30 from its left; one wider than rect starts
    // before its left edge.
    return rect.left + (rect.width() - textWidth(text)) / 2.0;
}

void CDrawContext::drawString(std::string_view text, const CRect& rect, CColor color,
                              TextAlign align) {
    if (rect.isEmpty()) return;
    // Shortening comes first, so that centring measures the text actually shown.
    const std::string s = fittedText(text, rect, align);
    cairo_font_extents_t font;
    cairo_font_extents(cr_, &font);
    const bool left = align == TextAlign::kLeft || align == TextAlign::kLeftKeepEnd;
    double x = left ? rect.left + 2.0 : centredTextLeft(s, rect);
    // Centres ascent plus descent in rect: height 20, ascent 9 and descent 3 put the baseline 13
    // below the top, with 4 free above and below.
    const double baseline = rect.top + (rect.height() + font.ascent - font.descent) / 2.0;
    // Alignments that don't keep the end leave a long text whole, so the clip is what holds it
    // inside rect.
    pushClip(rect);
    setColor(color);
    cairo_move_to(cr_, static_cast<int>(x + 0.5), static_cast<int>(baseline + 0.5));
    cairo_show_text(cr_, s.c_str());
    popClip();
}
