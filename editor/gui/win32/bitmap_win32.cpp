// Pictures from the DLL's bitmap resources, found through the module instance handle that the
// load notification stored: the Windows counterpart of bitmap.cpp.
#include "editor/gui/bitmap.h"
#include "editor/gui/win32/gdi.h"
#include "editor/gui/platform.h"

CBitmap::CBitmap(int32_t resourceId) : resourceId_(resourceId) {
    auto instance = static_cast<HINSTANCE>(gui::moduleHandle());
    if (!instance) return;
    HANDLE loaded = LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (!loaded) return;
    auto* image = new gui::GdiImage{static_cast<HBITMAP>(loaded)};
    BITMAP info{};
    GetObjectW(image->bitmap, sizeof info, &info);
    surface_ = image;
    width_ = info.bmWidth;
    height_ = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
}

CBitmap::~CBitmap() {
    if (surface_) {
        DeleteObject(surface_->bitmap);
        delete surface_;
    }
}

void CBitmap::forget() {
    if (--references_ == 0) delete this;
}
