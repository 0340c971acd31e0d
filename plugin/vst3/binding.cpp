// UTF-8 to and from the host's UTF-16 fields.
#include "plugin/vst3/binding.h"

namespace seqsynth::vst3 {

void toUtf16(std::string_view text, int16_t* out, size_t size) {
    if (!out || size == 0) return;
    size_t n = 0;
    for (size_t i = 0; i < text.size() && n + 1 < size;) {
        const auto c = static_cast<uint8_t>(text[i]);
        uint32_t code = c;
        size_t length = 1;
        if (c >= 0xE0 && i + 2 < text.size()) {
            code = (c & 0x0Fu) << 12 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6 |
                   (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            code = (c & 0x1Fu) << 6 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu);
            length = 2;
        } else if (c >= 0x80) {
            code = '?';  // outside what we write
        }
        out[n++] = static_cast<int16_t>(code);
        i += length;
    }
    out[n] = 0;
}

std::string fromUtf16(const int16_t* text, size_t size) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; i < size && text[i] != 0; ++i) {
        const auto code = static_cast<uint16_t>(text[i]);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace seqsynth::vst3
