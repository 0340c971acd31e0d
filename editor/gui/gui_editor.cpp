// The editor base's window requests, its scale and zoom, and idle processing.
#include "editor/gui/gui_editor.h"

#include <cmath>
#include <iterator>
#include <memory>
#include <string>

#include "editor/gui/frame.h"
#include "editor/gui/option_menu.h"
#include "editor/gui/platform.h"
#include "editor/gui/zoom_setting.h"

// The zoom menu's choices, to the editor.
class CGuiEditor::ZoomListener : public CControlListener {
public:
    explicit ZoomListener(CGuiEditor& editor) : editor_(editor) {}
    void valueChanged(CDrawContext*, CControl* control) override {
        const int32_t entry = static_cast<COptionMenu*>(control)->getCurrent() - firstZoom;
        if (entry >= 0 && entry < static_cast<int32_t>(std::size(kZoomEntries)))
            editor_.chooseZoom(kZoomEntries[entry]);
    }

    int32_t firstZoom = 0;  // the menu's entry of kZoomEntries[0]

private:
    CGuiEditor& editor_;
};

CGuiEditor::CGuiEditor(int32_t layoutWidth, int32_t layoutHeight)
    : platform_(&gui::nativePlatform()),
      layoutWidth_(layoutWidth),
      layoutHeight_(layoutHeight),
      zoomListener_(std::make_unique<ZoomListener>(*this)) {}

CGuiEditor::~CGuiEditor() {
    CGuiEditor::close();
}

gui::Scale CGuiEditor::chosenScale() const {
    if (!platform_->scales()) return gui::Scale(1.0);
    if (!systemScale_) systemScale_ = platform_->systemScale();
    return gui::chooseScale(hostScale_, zoom(), *systemScale_);
}

double CGuiEditor::scale() const {
    return frame_ ? frame_->scale().factor() : chosenScale().factor();
}

int32_t CGuiEditor::width() const {
    return gui::Scale(scale()).toDevice(layoutWidth_);
}

int32_t CGuiEditor::height() const {
    return gui::Scale(scale()).toDevice(layoutHeight_);
}

CRect CGuiEditor::parentArea() const {
    const gui::PlatformWindow* window = frame_ ? frame_->getWindow() : nullptr;
    return window ? window->parentArea() : CRect{};
}

int32_t CGuiEditor::zoom() const {
    if (!zoom_) zoom_ = gui::loadZoom();
    return *zoom_;
}

void CGuiEditor::setHostScale(double factor) {
    hostScale_ = std::isfinite(factor) && factor > 0.0 ? factor : 0.0;
    if (frame_) frame_->setScale(chosenScale());
}

void CGuiEditor::chooseZoom(int32_t percent) {
    // Kept even where the file cannot be written: this instance still follows it.
    gui::saveZoom(percent);
    zoom_ = percent;
    if (!frame_) return;
    const gui::Scale next = chosenScale();
    if (next == frame_->scale()) return;
    const CRect device = next.toDevice(frame_->getRect());
    if (!requestResize(device.width(), device.height())) return;
    const CRect old = frame_->scale().toDevice(frame_->getRect());
    // The host made room but the window cannot follow: give the room back.
    if (!frame_->setScale(next)) requestResize(old.width(), old.height());
}

void CGuiEditor::backgroundMenu(CDrawContext* context, CPoint where) {
    if (!frame_ || !platform_->scales()) return;
    auto menu = std::make_unique<COptionMenu>(CRect{where.x, where.y, where.x + 1, where.y + 1},
                                              zoomListener_.get(), 0);
    // A host that states the scale decides: the user's choice is kept for other hosts.
    if (hostScale_ > 0.0) {
        const int32_t percent = static_cast<int32_t>(std::lround(frame_->scale().factor() * 100.0));
        menu->addEntry(("The host sets " + std::to_string(percent) + " %").c_str(), false);
    }
    zoomListener_->firstZoom = menu->getNbEntries();
    for (int32_t percent : kZoomEntries)
        menu->addEntry(percent == gui::kZoomAutomatic ? "Automatic"
                                                      : (std::to_string(percent) + " %").c_str());
    for (size_t i = 0; i < std::size(kZoomEntries); ++i)
        if (kZoomEntries[i] == zoom()) menu->setCurrent(zoomListener_->firstZoom + static_cast<int32_t>(i));
    frame_->popUpMenu(std::move(menu), context, where);
}

void CGuiEditor::frameClosed(CFrame* frame) {
    if (frame != frame_) return;
    // The next window reads the zoom and the desktop's factor anew.
    zoom_.reset();
    systemScale_.reset();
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
