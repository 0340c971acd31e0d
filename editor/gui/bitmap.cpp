// Decodes embedded PNG resources through cairo's stream reader.
#include "editor/gui/bitmap.h"

#include <cstddef>
#include <cstring>

#include "resources/resources.h"

namespace {

struct PngStream {
    const unsigned char* data;
    size_t size;
    size_t position;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* stream = static_cast<PngStream*>(closure);
    if (length > stream->size - stream->position) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, stream->data + stream->position, length);
    stream->position += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

CBitmap::CBitmap(int32_t resourceId) : resourceId_(resourceId) {
    const auto resource = seqsynth::findResource(resourceId);
    if (!resource.data || resource.size == 0) return;
    PngStream stream{reinterpret_cast<const unsigned char*>(resource.data),
                     static_cast<size_t>(resource.size), 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &stream);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    surface_ = surface;
    width_ = cairo_image_surface_get_width(surface);
    height_ = cairo_image_surface_get_height(surface);
}

CBitmap::~CBitmap() {
    if (surface_) cairo_surface_destroy(surface_);
}

void CBitmap::forget() {
    if (--references_ == 0) delete this;
}
