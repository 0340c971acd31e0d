// How much of the editor's background picture a window shows where no control lies: the check
// that an embedded editor drew itself, for any host. Link seqsynth_editor.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "editor/gui/bitmap.h"
#include "editor/layout.h"

namespace testsupport {

struct BackgroundMatch {
    bool loaded = false;  // the picture could be read; the counts are 0 if not
    int outside = 0;      // pixels of the window outside every control
    int same = 0;         // of those, the ones equal to the picture's
};

// pixelAt(x, y) gives the window's pixel as 0xRRGGBB, for x and y within the window's size.
template <typename PixelAt>
BackgroundMatch matchBackground(PixelAt pixelAt) {
    namespace layout = seqsynth::layout;
    BackgroundMatch match;
    CBitmap* background = new CBitmap(layout::kBackgroundPicture);
    match.loaded = background->isLoaded();
    if (match.loaded) {
        cairo_surface_flush(background->surface());
        const unsigned char* data = cairo_image_surface_get_data(background->surface());
        const int stride = cairo_image_surface_get_stride(background->surface());
        for (int y = 0; y < layout::kWindowHeight; ++y)
            for (int x = 0; x < layout::kWindowWidth; ++x) {
                bool onControl = false;
                for (const layout::ControlRow& row : layout::kControls) onControl |= row.rect.contains(CPoint{x, y});
                // Where a host offers the play settings, their controls lie on the background.
                for (const layout::ControlRow& row : layout::kPlaySettingControls)
                    onControl |= row.rect.contains(CPoint{x, y});
                if (onControl) continue;
                ++match.outside;
                match.same += (reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffffu) == pixelAt(x, y);
            }
    }
    background->forget();
    return match;
}

}  // namespace testsupport
