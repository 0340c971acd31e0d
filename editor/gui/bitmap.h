// A picture from the module's resources: an embedded PNG decoded once into a cairo image surface,
// on Windows a bitmap resource of the DLL.
#pragma once

#include "editor/gui/backend.h"

#include <cstdint>

class CBitmap {
public:
    // Starts with one reference. A missing or undecodable resource gives an empty picture
    // (no surface, 0 × 0) that draws nothing.
    explicit CBitmap(int32_t resourceId);
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    int32_t getWidth() const { return width_; }
    int32_t getHeight() const { return height_; }
    int32_t getResourceId() const { return resourceId_; }
    gui::NativeImage* surface() const { return surface_; }
    bool isLoaded() const { return surface_ != nullptr; }

    // Counted references: one per holder; the last forget deletes the picture.
    void remember() { ++references_; }
    void forget();
    int32_t references() const { return references_; }

private:
    ~CBitmap();

    int32_t resourceId_;
    int32_t references_ = 1;
    gui::NativeImage* surface_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
};
