// Drawing primitives over GDI for the controls: the Windows counterpart of draw_context.cpp.
#include <string>

#include "editor/gui/bitmap.h"
#include "editor/gui/draw_context.h"
#include "editor/gui/win32/gdi.h"

namespace gui {

// Carries out the toolkit's drawing with GDI. A GdiSurface owns a memory DC with a 32-bit bitmap
// selected into it; a CDrawContext borrows that DC for one pass, saves its state, selects the font
// and puts everything back when destroyed, so the surface must outlive the context. The primitives
// fetch the DC through dcOf and do nothing, or measure zero, when there is none. Text arrives as
// UTF-8 and passes through widen before it is measured or drawn.
GdiSurface::GdiSurface(int32_t w, int32_t h) : width(w), height(h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down, as the toolkit counts rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc && bitmap) previous = SelectObject(dc, bitmap);
}

GdiSurface::~GdiSurface() {
    // GDI does not delete a bitmap properly while it is selected into a DC, so the DC's first
    // bitmap goes back in before the deletions.
    if (dc && previous) SelectObject(dc, previous);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
}

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    // The first call, without an output buffer, only returns the length needed; the second fills
    // the string. The byte count is passed explicitly, so no terminating zero is counted: "é", two
    // bytes, gives n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    // Measures first and converts second, like widen. The last two arguments must be null for
    // CP_UTF8.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

}  // namespace gui

namespace {

COLORREF colorOf(CColor color) {
    return RGB(color.red, color.green, color.blue);
}

// Null stands for a pass without a usable surface; callers test for it before they draw.
HDC dcOf(gui::GdiContext* context) {
    return context && context->surface ? context->surface->dc : nullptr;
}

}  // namespace

// The Windows build draws at 1 ×: its frames are never given another scale.
CDrawContext::CDrawContext(gui::NativeSurface* surface, gui::Scale scale)
    : cr_(new gui::GdiContext), scale_(scale) {
    cr_->surface = surface && surface->valid() ? surface : nullptr;
    HDC dc = dcOf(cr_);
    if (!dc) return;
    cr_->savedState = SaveDC(dc);
    // Pixel height of the em, as the cairo backend's font size.
    cr_->font = CreateFontW(-static_cast<int>(kFontSize), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                            DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    if (cr_->font) cr_->previousFont = SelectObject(dc, cr_->font);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_BASELINE | TA_NOUPDATECP);
}

CDrawContext::~CDrawContext() {
    if (HDC dc = dcOf(cr_)) {
        // The font has to leave the DC before it is deleted below.
        if (cr_->previousFont) SelectObject(dc, cr_->previousFont);
        RestoreDC(dc, cr_->savedState);
        // GDI may batch calls; flushing completes them before the bitmap's pixels are used
        // elsewhere.
        GdiFlush();
    }
    if (cr_->font) DeleteObject(cr_->font);
    delete cr_;
}

void CDrawContext::pushClip(const CRect& rect) {
    HDC dc = dcOf(cr_);
    if (!dc) return;
    SaveDC(dc);
    // The new clip is intersected with the current one, so nesting can only narrow it: 0..100 and
    // then 50..150 leaves 50..100.
    IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    ++cr_->clipDepth;
}

void CDrawContext::popClip() {
    HDC dc = dcOf(cr_);
    // The depth test ignores a surplus pop, which would otherwise undo the state saved by the
    // constructor.
    if (!dc || cr_->clipDepth == 0) return;
    // -1 restores the most recent save, and with it the text colour as well as the clip.
    RestoreDC(dc, -1);
    --cr_->clipDepth;
}

void CDrawContext::setColor(CColor color) {
    if (HDC dc = dcOf(cr_)) SetTextColor(dc, colorOf(color));
}

void CDrawContext::fillRect(const CRect& rect, CColor color) {
    HDC dc = dcOf(cr_);
    if (!dc || rect.isEmpty()) return;
    // FillRect leaves out the right and bottom edges, so a rect from 10 to 20 fills 10 columns.
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    HBRUSH brush = CreateSolidBrush(colorOf(color));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void CDrawContext::strokeRect(const CRect& rect, CColor color) {
    HDC dc = dcOf(cr_);
    if (!dc || rect.isEmpty()) return;
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    HBRUSH brush = CreateSolidBrush(colorOf(color));
    FrameRect(dc, &r, brush);  // one pixel inside rect
    DeleteObject(brush);
}

void CDrawContext::drawLine(CPoint from, CPoint to, CColor color) {
    HDC dc = dcOf(cr_);
    if (!dc) return;
    HPEN pen = CreatePen(PS_SOLID, 1, colorOf(color));
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, from.x, from.y, nullptr);
    LineTo(dc, to.x, to.y);
    SetPixel(dc, to.x, to.y, colorOf(color));  // GDI leaves the last pixel out, cairo does not
    SelectObject(dc, previous);
    DeleteObject(pen);
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& rect, CPoint offset) {
    HDC dc = dcOf(cr_);
    if (!dc || !bitmap || !bitmap->surface() || rect.isEmpty()) return;
    // Parts of rect the picture does not cover keep what was there.
    const CRect picture{rect.left - offset.x, rect.top - offset.y, rect.left - offset.x + bitmap->getWidth(),
                        rect.top - offset.y + bitmap->getHeight()};
    // For a rect spanning x 10..60, offset 20 and a picture 60 wide, the picture spans -10..50.
    // The area copied is 10..50, read from source x 10 - (-10) = 20, which is the offset.
    const CRect area = rect.intersection(picture);
    if (area.isEmpty()) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(source, bitmap->surface()->bitmap);
    BitBlt(dc, area.left, area.top, area.width(), area.height(), source, area.left - picture.left,
           area.top - picture.top, SRCCOPY);
    // A bitmap can be selected into only one DC at a time, so it is released here for the next
    // draw.
    SelectObject(source, previous);
    DeleteDC(source);
}

double CDrawContext::textWidth(std::string_view text) {
    HDC dc = dcOf(cr_);
    if (!dc || text.empty()) return 0.0;
    const std::wstring wide = gui::widen(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return size.cx;
}

double CDrawContext::centredTextLeft(std::string_view text, const CRect& rect) {
    // A 40-pixel text in a rect 100 wide starting at 10 begins at 40; a text wider than the rect
    // begins left of it.
    return rect.left + (rect.width() - textWidth(text)) / 2.0;
}

void CDrawContext::drawString(std::string_view text, const CRect& rect, CColor color, TextAlign align) {
    HDC dc = dcOf(cr_);
    if (!dc || rect.isEmpty()) return;
    const std::string s = fittedText(text, rect, align);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const bool left = align == TextAlign::kLeft || align == TextAlign::kLeftKeepEnd;
    const double x = left ? rect.left + 2.0 : centredTextLeft(s, rect);
    // Centres the box from ascent to descent, not the baseline itself. With top 0, height 20,
    // ascent 12 and descent 3 the baseline is 14.5, and the box spans 2.5 to 17.5.
    const double baseline = rect.top + (rect.height() + metrics.tmAscent - metrics.tmDescent) / 2.0;
    const std::wstring wide = gui::widen(s);
    // The clip is pushed before the colour is set, so popClip takes back both.
    pushClip(rect);
    setColor(color);
    TextOutW(dc, static_cast<int>(x + 0.5), static_cast<int>(baseline + 0.5), wide.c_str(),
             static_cast<int>(wide.size()));
    popClip();
}
