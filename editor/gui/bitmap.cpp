// Embedded PNG resources, decoded through cairo's stream reader once per process: the first
// CBitmap of an id to be drawn or measured decodes it, later ones wrap the same pixels.
#include "editor/gui/bitmap.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "resources/resources.h"

namespace {

// The module's pictures (resources/resources.h); other ids find no resource.
constexpr int32_t kFirstPicture = 128;
constexpr int32_t kLastPicture = 142;
constexpr int32_t kPictureSlots = kLastPicture - kFirstPicture + 1;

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

// Decoded pictures, one per id, kept until the module is unloaded. Nobody draws with these
// surfaces: each CBitmap draws through its own surface over their pixels, since cairo does not
// promise that one surface can be a source on two threads at once (two hosts' windows may be).
class PictureCache {
public:
    ~PictureCache() {
        for (Slot& slot : slots_)
            if (cairo_surface_t* decoded = slot.decoded.load(std::memory_order_relaxed))
                cairo_surface_destroy(decoded);
    }

    // The decoded picture, or null when there is no such resource or it does not decode.
    cairo_surface_t* find(int32_t id) {
        if (id < kFirstPicture || id > kLastPicture) return nullptr;
        Slot& slot = slots_[id - kFirstPicture];
        if (cairo_surface_t* decoded = slot.decoded.load(std::memory_order_acquire)) return decoded;
        // Two windows opening on two threads: one decodes, the other waits for it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (cairo_surface_t* decoded = slot.decoded.load(std::memory_order_relaxed)) return decoded;
        cairo_surface_t* decoded = decode(id, slot);
        // A failure is not kept: it may have been a passing shortage of memory.
        if (decoded) slot.decoded.store(decoded, std::memory_order_release);
        return decoded;
    }

    int32_t decodes(int32_t id) const {
        if (id < kFirstPicture || id > kLastPicture) return 0;
        return slots_[id - kFirstPicture].decodes.load(std::memory_order_relaxed);
    }

private:
    struct Slot {
        std::atomic<cairo_surface_t*> decoded{nullptr};
        std::atomic<int32_t> decodes{0};
    };

    static cairo_surface_t* decode(int32_t id, Slot& slot) {
        const auto resource = seqsynth::findResource(id);
        if (!resource.data || resource.size == 0) return nullptr;
        PngStream stream{resource.data, resource.size, 0};
        slot.decodes.fetch_add(1, std::memory_order_relaxed);
        cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &stream);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        cairo_surface_flush(surface);
        return surface;
    }

    std::mutex mutex_;
    Slot slots_[kPictureSlots];
};

PictureCache& pictures() {
    static PictureCache cache;
    return cache;
}

}  // namespace

void CBitmap::resolve() const {
    tried_ = true;
    cairo_surface_t* decoded = pictures().find(resourceId_);
    if (!decoded) return;
    cairo_surface_t* own = cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(decoded), cairo_image_surface_get_format(decoded),
        cairo_image_surface_get_width(decoded), cairo_image_surface_get_height(decoded),
        cairo_image_surface_get_stride(decoded));
    if (cairo_surface_status(own) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(own);
        return;
    }
    surface_ = own;
    width_ = cairo_image_surface_get_width(own);
    height_ = cairo_image_surface_get_height(own);
}

CBitmap::~CBitmap() {
    if (surface_) cairo_surface_destroy(surface_);
}

void CBitmap::forget() {
    if (--references_ == 0) delete this;
}

int32_t gui::pictureDecodes(int32_t resourceId) {
    return pictures().decodes(resourceId);
}
