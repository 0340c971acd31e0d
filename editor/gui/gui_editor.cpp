// The editor base's window requests and idle processing.
#include "editor/gui/gui_editor.h"

#include "editor/gui/frame.h"
#include "editor/gui/platform.h"

CGuiEditor::CGuiEditor(int32_t width, int32_t height)
    : platform_(&gui::nativePlatform()), width_(width), height_(height) {}

CGuiEditor::~CGuiEditor() {
    CGuiEditor::close();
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
