// Pictures from the DLL's bitmap resources, found through the module instance handle that the
// load notification stored: the Windows counterpart of bitmap.cpp. Each CBitmap loads its own
// copy when first used (a GDI bitmap can be selected into one DC at a time, so windows drawing
// on two threads cannot share one); the resource is already in the module's memory.
#include "editor/gui/bitmap.h"
#include "editor/gui/win32/gdi.h"
#include "editor/gui/platform.h"

#include <atomic>

namespace {

// The module's pictures (resources/CMakeLists.txt); other ids find no resource.
constexpr int32_t kFirstPicture = 128;
constexpr int32_t kLastPicture = 142;

std::atomic<int32_t> loads[kLastPicture - kFirstPicture + 1];

}  // namespace

// The bitmap is loaded to learn its size; the Windows build draws at 1 × only.
void CBitmap::readSize() const {
    sized_ = true;
    auto instance = static_cast<HINSTANCE>(gui::moduleHandle());
    if (!instance) return;
    if (resourceId_ >= kFirstPicture && resourceId_ <= kLastPicture)
        loads[resourceId_ - kFirstPicture].fetch_add(1, std::memory_order_relaxed);
    HANDLE loaded = LoadImageW(instance, MAKEINTRESOURCEW(resourceId_), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (!loaded) return;
    auto* image = new gui::GdiImage{static_cast<HBITMAP>(loaded)};
    BITMAP info{};
    GetObjectW(image->bitmap, sizeof info, &info);
    unscaled_ = image;
    width_ = info.bmWidth;
    height_ = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
}

gui::NativeImage* CBitmap::surface(double) const {
    size();
    return unscaled_;
}

CBitmap::~CBitmap() {
    if (unscaled_) {
        DeleteObject(unscaled_->bitmap);
        delete unscaled_;
    }
}

void CBitmap::forget() {
    if (--references_ == 0) delete this;
}

int32_t gui::pictureDecodes(int32_t resourceId, double factor) {
    if (factor != 1.0 || resourceId < kFirstPicture || resourceId > kLastPicture) return 0;
    return loads[resourceId - kFirstPicture].load(std::memory_order_relaxed);
}
