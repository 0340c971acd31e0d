// The kept back buffers: as many as fit in a few megabytes (two windows at 3 ×, or several of
// the smaller sizes), guarded by a lock since windows open and close on several threads.
#include "editor/gui/back_buffers.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace gui {
namespace {

constexpr size_t kKeptBytes = 10u << 20;

size_t bytesOf(cairo_surface_t* surface) {
    return static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
           static_cast<size_t>(cairo_image_surface_get_height(surface));
}

class Kept {
public:
    ~Kept() {
        for (cairo_surface_t* surface : surfaces_) cairo_surface_destroy(surface);
    }

    cairo_surface_t* take(int32_t width, int32_t height) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find_if(surfaces_.begin(), surfaces_.end(), [&](cairo_surface_t* s) {
            return cairo_image_surface_get_width(s) == width && cairo_image_surface_get_height(s) == height;
        });
        if (it == surfaces_.end()) return nullptr;
        cairo_surface_t* surface = *it;
        surfaces_.erase(it);
        bytes_ -= bytesOf(surface);
        return surface;
    }

    void give(cairo_surface_t* surface) {
        std::vector<cairo_surface_t*> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            surfaces_.push_back(surface);
            bytes_ += bytesOf(surface);
            // The oldest go first.
            while (bytes_ > kKeptBytes) {
                dropped.push_back(surfaces_.front());
                bytes_ -= bytesOf(surfaces_.front());
                surfaces_.pop_front();
            }
        }
        for (cairo_surface_t* old : dropped) cairo_surface_destroy(old);
    }

private:
    std::mutex mutex_;
    std::deque<cairo_surface_t*> surfaces_;
    size_t bytes_ = 0;
};

Kept& kept() {
    static Kept instance;
    return instance;
}

}  // namespace

cairo_surface_t* takeBackBuffer(int32_t width, int32_t height) {
    if (cairo_surface_t* surface = kept().take(width, height)) return surface;
    return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
}

void giveBackBuffer(cairo_surface_t* surface) {
    if (!surface) return;
    // Only plain surfaces of our own making come back: one a context still holds is not plain.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_reference_count(surface) != 1) {
        cairo_surface_destroy(surface);
        return;
    }
    kept().give(surface);
}

}  // namespace gui
