// Window-sized image surfaces kept for the next window: a host that closes and opens the
// editor again (or another instance's) gets memory already mapped instead of fresh pages, whose
// first touch costs more than the whole first paint at 2 ×.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace gui {

// An RGB24 surface of width × height: a kept one (its pixels whatever they were) or a new one
// (cleared). Check cairo_surface_status as for any new surface.
cairo_surface_t* takeBackBuffer(int32_t width, int32_t height);
// Keeps surface for a later takeBackBuffer (the oldest kept one goes if there are too many), or
// destroys it. Any thread.
void giveBackBuffer(cairo_surface_t* surface);

}  // namespace gui
