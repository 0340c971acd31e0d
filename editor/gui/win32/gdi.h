// What the GDI backend's opaque types hold; only the files of this folder look inside.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/gui/backend.h"

namespace gui {

// A 32-bit top-down DIB section in a memory DC: the window's back buffer.
struct GdiSurface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    int32_t width = 0;
    int32_t height = 0;

    GdiSurface(int32_t w, int32_t h);
    ~GdiSurface();
    GdiSurface(const GdiSurface&) = delete;
    GdiSurface& operator=(const GdiSurface&) = delete;
    bool valid() const { return dc != nullptr && bitmap != nullptr; }
};

// A bitmap resource as GDI loaded it.
struct GdiImage {
    HBITMAP bitmap = nullptr;
};

// One drawing pass: the surface's DC with the toolkit's font selected.
struct GdiContext {
    GdiSurface* surface = nullptr;
    HFONT font = nullptr;
    HGDIOBJ previousFont = nullptr;
    int savedState = 0;
    int clipDepth = 0;
};

// UTF-8 to the UTF-16 that the W functions take.
std::wstring widen(std::string_view text);
// And back, for what Windows hands over.
std::string narrow(const std::wstring& text);

}  // namespace gui
