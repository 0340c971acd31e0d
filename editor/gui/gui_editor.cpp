// The editor base's window requests, its scale and idle processing.
#include "editor/gui/gui_editor.h"

#include "editor/gui/frame.h"
#include "editor/gui/platform.h"

CGuiEditor::CGuiEditor(int32_t layoutWidth, int32_t layoutHeight)
    : platform_(&gui::nativePlatform()), layoutWidth_(layoutWidth), layoutHeight_(layoutHeight) {}

CGuiEditor::~CGuiEditor() {
    CGuiEditor::close();
}

double CGuiEditor::scale() const {
    return 1.0;
}

int32_t CGuiEditor::width() const {
    return gui::Scale(scale()).toDevice(layoutWidth_);
}

int32_t CGuiEditor::height() const {
    return gui::Scale(scale()).toDevice(layoutHeight_);
}

void CGuiEditor::setHostScale(double factor) {
    hostScale_ = std::isfinite(factor) && factor > 0.0 ? factor : 0.0;
}

bool CGuiEditor::open(void* parentWindow) {
    systemWindow_ = parentWindow;
    return true;
}

void CGuiEditor::close() {
    delete frame_;
    frame_ = nullptr;
}

void CGuiEditor::idle() {
    // Some hosts send idle before open or after close; there is nothing to draw then.
    if (!frame_) return;
    onIdle();
    frame_->pumpEvents();
    if (!frame_) return;  // an event's action may have closed the window
    frame_->draw(updateFlag_.exchange(false, std::memory_order_acq_rel));
}

void CGuiEditor::setPlatform(gui::Platform* platform) {
    platform_ = platform ? platform : &gui::nativePlatform();
}
