// The editor base's host requests and idle processing.
#include "editor/gui/gui_editor.h"

#include "editor/gui/frame.h"
#include "editor/gui/platform.h"

AEffGUIEditor::AEffGUIEditor(AudioEffectX* effect)
    : AEffEditor(effect), effectX_(effect), platform_(&gui::nativePlatform()) {
    if (effect) effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
    AEffGUIEditor::close();
}

bool AEffGUIEditor::getRect(vst2::ERect** rect) {
    if (!rect) return false;
    *rect = &rect_;
    return true;
}

bool AEffGUIEditor::open(void* parentWindow) {
    systemWindow_ = parentWindow;
    return true;
}

void AEffGUIEditor::close() {
    delete frame_;
    frame_ = nullptr;
}

void AEffGUIEditor::idle() {
    // Some hosts send idle before open or after close; there is nothing to draw then.
    if (!frame_) return;
    onIdle();
    frame_->pumpEvents();
    if (!frame_) return;  // an event's action may have closed the window
    frame_->draw(updateFlag_.exchange(false, std::memory_order_acq_rel));
}

void AEffGUIEditor::beginEdit(int32_t index) {
    if (effectX_) effectX_->beginEdit(index);
}

void AEffGUIEditor::endEdit(int32_t index) {
    if (effectX_) effectX_->endEdit(index);
}

void AEffGUIEditor::setPlatform(gui::Platform* platform) {
    platform_ = platform ? platform : &gui::nativePlatform();
}
