// Text layout shared by every drawing backend: fitting a text into a rectangle.
#include "editor/gui/draw_context.h"

std::string CDrawContext::fittedText(std::string_view text, const CRect& rect, TextAlign align) {
    std::string s(text);
    const double room = rect.width() - 2.0;
    const bool keepEnd = align == TextAlign::kCentreKeepEnd || align == TextAlign::kLeftKeepEnd;
    if (!keepEnd || textWidth(s) <= room) return s;
    // Drop whole UTF-8 characters from the front until "…" and the rest fit.
    const std::string ellipsis = "\xe2\x80\xa6";
    size_t start = 0;
    while (start < s.size() && textWidth(ellipsis + s.substr(start)) > room) {
        ++start;
        while (start < s.size() && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) ++start;
    }
    return ellipsis + s.substr(start);
}
