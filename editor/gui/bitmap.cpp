// Embedded PNG resources, decoded through cairo's stream reader once per process, and the
// pictures for scales between the drawn sets, downscaled from the next larger set once per
// process: the first CBitmap of an id to be drawn at a scale makes that picture, later ones wrap
// the same pixels.
#include "editor/gui/bitmap.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "editor/gui/scale.h"
#include "resources/resources.h"

namespace {

// The module's pictures (resources/resources.h); other ids find no resource.
constexpr int32_t kFirstPicture = 128;
constexpr int32_t kLastPicture = 142;
// The sets drawn by scripts/draw_resources.py, by their factor.
constexpr int32_t kLargestSet = 3;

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

uint32_t bigEndian(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The size a PNG's header gives, without decoding it; false for anything not a PNG.
bool pngSize(const seqsynth::ResourceData& png, int32_t& width, int32_t& height) {
    constexpr size_t kHeaderEnd = 24;  // signature, IHDR length and type, width, height
    if (!png.data || png.size < kHeaderEnd || std::memcmp(png.data, "\x89PNG\r\n\x1a\n", 8) != 0 ||
        std::memcmp(png.data + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t w = bigEndian(png.data + 16), h = bigEndian(png.data + 20);
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

cairo_surface_t* decodePng(const seqsynth::ResourceData& png) {
    if (!png.data || png.size == 0) return nullptr;
    PngStream stream{png.data, png.size, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &stream);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    return surface;
}

// The larger picture brought down to width × height with cairo's good filter (a box filter
// when shrinking), its edges padded so that they do not fade.
cairo_surface_t* downscale(cairo_surface_t* source, int32_t width, int32_t height) {
    cairo_surface_t* out = cairo_image_surface_create(cairo_image_surface_get_format(source), width, height);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, static_cast<double>(width) / cairo_image_surface_get_width(source),
                static_cast<double>(height) / cairo_image_surface_get_height(source));
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(out);
    if (!ok) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    return out;
}

// Pictures by id and factor, kept until the module is unloaded (a window may draw from them at
// any time; a process sees few factors). Nobody draws with these surfaces: each CBitmap draws
// through its own surface over their pixels, since cairo does not promise that one surface can
// be a source on two threads at once (two hosts' windows may be).
class PictureCache {
public:
    ~PictureCache() {
        for (auto& [key, entry] : entries_)
            if (entry.made) cairo_surface_destroy(entry.made);
    }

    // The picture of id for factor, or null when there is no such resource or it does not make.
    cairo_surface_t* find(int32_t id, double factor) {
        if (id < kFirstPicture || id > kLastPicture) return nullptr;
        // Two windows opening on two threads: one makes it, the other waits for it.
        std::lock_guard<std::mutex> lock(mutex_);
        return findLocked(id, factor);
    }

    int32_t makes(int32_t id, double factor) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find({id, factor});
        return it == entries_.end() ? 0 : it->second.makes;
    }

private:
    struct Entry {
        cairo_surface_t* made = nullptr;
        int32_t makes = 0;
    };

    cairo_surface_t* findLocked(int32_t id, double factor) {
        Entry& entry = entries_[{id, factor}];
        if (entry.made) return entry.made;
        // A failure is not kept: it may have been a passing shortage of memory.
        entry.made = make(id, factor, entry);
        return entry.made;
    }

    cairo_surface_t* make(int32_t id, double factor, Entry& entry) {
        const double whole = std::ceil(factor);
        if (whole == factor && whole <= kLargestSet) {
            const seqsynth::ResourceData png = seqsynth::findResource(id, static_cast<int>(whole));
            if (!png.data) return nullptr;
            ++entry.makes;
            return decodePng(png);
        }
        int32_t width = 0, height = 0;
        if (!pngSize(seqsynth::findResource(id), width, height)) return nullptr;
        const gui::Scale scale(factor);
        cairo_surface_t* larger = findLocked(id, std::fmin(whole, kLargestSet));
        if (!larger) return nullptr;
        ++entry.makes;
        return downscale(larger, scale.toDevice(width), scale.toDevice(height));
    }

    std::mutex mutex_;
    std::map<std::pair<int32_t, double>, Entry> entries_;
};

PictureCache& pictures() {
    static PictureCache cache;
    return cache;
}

// A surface of this CBitmap's own over the shared pixels.
cairo_surface_t* ownSurface(cairo_surface_t* shared) {
    if (!shared) return nullptr;
    cairo_surface_t* own = cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(shared), cairo_image_surface_get_format(shared),
        cairo_image_surface_get_width(shared), cairo_image_surface_get_height(shared),
        cairo_image_surface_get_stride(shared));
    if (cairo_surface_status(own) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(own);
        return nullptr;
    }
    return own;
}

}  // namespace

void CBitmap::readSize() const {
    sized_ = true;
    int32_t width = 0, height = 0;
    if (resourceId_ < kFirstPicture || resourceId_ > kLastPicture ||
        !pngSize(seqsynth::findResource(resourceId_), width, height))
        return;
    width_ = width;
    height_ = height;
}

gui::NativeImage* CBitmap::surface(double factor) const {
    if (!isLoaded()) return nullptr;
    factor = gui::Scale(factor).factor();
    if (factor == 1.0) {
        if (!unscaled_) unscaled_ = ownSurface(pictures().find(resourceId_, 1.0));
        return unscaled_;
    }
    if (scaled_ && scaledFactor_ == factor) return scaled_;
    if (scaled_) cairo_surface_destroy(scaled_);
    scaled_ = ownSurface(pictures().find(resourceId_, factor));
    scaledFactor_ = scaled_ ? factor : 0.0;
    return scaled_;
}

CBitmap::~CBitmap() {
    if (unscaled_) cairo_surface_destroy(unscaled_);
    if (scaled_) cairo_surface_destroy(scaled_);
}

void CBitmap::forget() {
    if (--references_ == 0) delete this;
}

int32_t gui::pictureDecodes(int32_t resourceId, double factor) {
    return pictures().makes(resourceId, gui::Scale(factor).factor());
}
