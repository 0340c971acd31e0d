// A picture from the module's resources: an embedded PNG, on Windows a bitmap resource of the DLL.
// Nothing is decoded until the picture is first asked for its size or pixels; on Linux the decoded
// pixels are then kept for the rest of the process and shared by every CBitmap of that id.
#pragma once

#include "editor/gui/backend.h"

#include <cstdint>

class CBitmap {
public:
    // Starts with one reference and holds only the id. A missing or undecodable resource gives an
    // empty picture (no surface, 0 × 0) that draws nothing.
    explicit CBitmap(int32_t resourceId) : resourceId_(resourceId) {}
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // These load the picture on their first call. A CBitmap belongs to the thread of the window
    // that uses it; different CBitmaps may load on different threads at once.
    int32_t getWidth() const { return load().width_; }
    int32_t getHeight() const { return load().height_; }
    gui::NativeImage* surface() const { return load().surface_; }
    bool isLoaded() const { return surface() != nullptr; }
    int32_t getResourceId() const { return resourceId_; }

    // Counted references: one per holder; the last forget deletes the picture.
    void remember() { ++references_; }
    void forget();
    int32_t references() const { return references_; }

private:
    ~CBitmap();
    const CBitmap& load() const {
        if (!tried_) resolve();
        return *this;
    }
    void resolve() const;  // sets tried_, and surface_ and the size when the resource reads

    int32_t resourceId_;
    int32_t references_ = 1;
    mutable bool tried_ = false;
    mutable gui::NativeImage* surface_ = nullptr;  // this CBitmap's own, over shared pixels on Linux
    mutable int32_t width_ = 0;
    mutable int32_t height_ = 0;
};

namespace gui {
// How often this process has decoded (Windows: loaded) picture resourceId so far.
int32_t pictureDecodes(int32_t resourceId);
}  // namespace gui
