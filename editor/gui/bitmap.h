// A picture from the module's resources: an embedded PNG, on Windows a bitmap resource of the DLL.
// Its size is in layout pixels; it is drawn from a set made for the window's scale. Nothing is
// decoded until pixels are first asked for; on Linux the pixels of each scale are then kept for
// the rest of the process and shared by every CBitmap of that id.
#pragma once

#include "editor/gui/backend.h"

#include <cstdint>

class CBitmap {
public:
    // Starts with one reference and holds only the id. A missing or unreadable resource gives an
    // empty picture (no surface, 0 × 0) that draws nothing.
    explicit CBitmap(int32_t resourceId) : resourceId_(resourceId) {}
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // A CBitmap belongs to the thread of the window that uses it; different CBitmaps may load
    // on different threads at once.
    // The size in layout pixels, the same at every scale.
    int32_t getWidth() const { return size().width_; }
    int32_t getHeight() const { return size().height_; }
    bool isLoaded() const { return getWidth() > 0; }
    // The pixels at 1 ×, decoded on the first call.
    gui::NativeImage* surface() const { return surface(1.0); }
    // The pixels for drawing at factor (1..3): round(size × factor) device pixels, made on the
    // first call for that factor in this process. Null when there is no picture.
    gui::NativeImage* surface(double factor) const;
    int32_t getResourceId() const { return resourceId_; }

    // Counted references: one per holder; the last forget deletes the picture.
    void remember() { ++references_; }
    void forget();
    int32_t references() const { return references_; }

private:
    ~CBitmap();
    const CBitmap& size() const {
        if (!sized_) readSize();
        return *this;
    }
    void readSize() const;  // sets sized_, and the size when the resource reads

    int32_t resourceId_;
    int32_t references_ = 1;
    mutable bool sized_ = false;
    mutable int32_t width_ = 0;
    mutable int32_t height_ = 0;
    // This CBitmap's own surfaces over shared pixels (Linux), at 1 × and at the last other
    // factor asked for.
    mutable gui::NativeImage* unscaled_ = nullptr;
    mutable gui::NativeImage* scaled_ = nullptr;
    mutable double scaledFactor_ = 0.0;
};

namespace gui {
// How often this process has made picture resourceId for factor so far: decoded a PNG
// (Windows: loaded the bitmap) or, between the drawn sets, downscaled one.
int32_t pictureDecodes(int32_t resourceId, double factor = 1.0);
}  // namespace gui
