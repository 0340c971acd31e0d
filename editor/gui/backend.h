// The drawing backend's types: cairo's on Linux, GDI's on Windows. The toolkit above passes
// them around without looking inside; draw_context.cpp and bitmap.cpp (cairo) or their
// counterparts in win32/ (GDI) are the only code that does.
#pragma once

#ifdef _WIN32
namespace gui {
struct GdiSurface;  // a window-sized DIB section selected into a memory DC
struct GdiContext;  // one drawing pass on such a surface
struct GdiImage;    // a bitmap resource of the module
}  // namespace gui
namespace gui {
using NativeSurface = GdiSurface;
using NativeContext = GdiContext;
using NativeImage = GdiImage;
}  // namespace gui
#else
#include <cairo.h>
namespace gui {
using NativeSurface = cairo_surface_t;  // the back buffer, an image surface
using NativeContext = cairo_t;
using NativeImage = cairo_surface_t;    // a decoded picture, an image surface
}  // namespace gui
#endif
