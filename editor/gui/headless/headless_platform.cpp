// The test platform's windows.
#include "editor/gui/headless/headless_platform.h"

#include <cstring>

#include "editor/gui/back_buffers.h"

namespace gui {

// Stands in for a window system with two cairo image surfaces and an event queue. The frame draws
// on the back surface, and invalidate copies the given area to the screen surface and records it.
// Injected events wait in order until pollEvent hands them out. The platform keeps a bare pointer
// to the newest window, which the window's constructor sets and its destructor clears.
std::unique_ptr<PlatformWindow> HeadlessPlatform::createChildWindow(void* parent, int32_t width,
                                                                    int32_t height) {
    if (refuse_ || width <= 0 || height <= 0) return nullptr;
    ++created_;
    return std::make_unique<HeadlessWindow>(*this, parent, width, height);
}

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, void* parent, int32_t width,
                               int32_t height)
    : platform_(platform), parent_(parent), width_(width), height_(height) {
    makeSurfaces();
    platform_.window_ = this;
}

HeadlessWindow::~HeadlessWindow() {
    if (platform_.window_ == this) platform_.window_ = nullptr;
    giveBackBuffer(back_);
    giveBackBuffer(screen_);
}

void HeadlessWindow::makeSurfaces() {
    back_ = takeBackBuffer(width_, height_);
    screen_ = takeBackBuffer(width_, height_);
    // A new window's screen shows nothing until something is invalidated.
    cairo_t* cr = cairo_create(screen_);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
}

void HeadlessWindow::invalidate(const CRect& area) {
    const CRect clipped = area.intersection(CRect{0, 0, width_, height_});
    // An area wholly outside the window is neither recorded nor counted.
    if (clipped.isEmpty()) return;
    invalidations_.push_back(clipped);
    shown_.fetch_add(1, std::memory_order_release);
    cairo_surface_flush(back_);
    cairo_t* cr = cairo_create(screen_);
    // SOURCE replaces the screen's pixels instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, back_, 0, 0);
    cairo_rectangle(cr, clipped.left, clipped.top, clipped.width(), clipped.height());
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(screen_);
}

bool HeadlessWindow::resize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    giveBackBuffer(back_);
    giveBackBuffer(screen_);
    width_ = width;
    height_ = height;
    makeSurfaces();
    return true;
}

bool HeadlessWindow::pollEvent(Event& event) {
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
}

void HeadlessWindow::press(CPoint where, int32_t button) {
    Event e;
    e.type = EventType::kButtonPress;
    e.where = where;
    e.button = button;
    inject(e);
}

void HeadlessWindow::release(CPoint where, int32_t button) {
    Event e;
    e.type = EventType::kButtonRelease;
    e.where = where;
    e.button = button;
    inject(e);
}

void HeadlessWindow::move(CPoint where) {
    Event e;
    e.type = EventType::kMotion;
    e.where = where;
    inject(e);
}

void HeadlessWindow::leave() {
    Event e;
    e.type = EventType::kPointerLeft;
    inject(e);
}

void HeadlessWindow::key(uint32_t key) {
    Event e;
    e.type = EventType::kKeyPress;
    e.key = key;
    inject(e);
}

void HeadlessWindow::type(const char* text) {
    for (const char* p = text; *p; ++p) {
        Event e;
        e.type = EventType::kKeyPress;
        // Only the text is filled in, not the key, and a character of several bytes arrives as
        // several events.
        e.text[0] = *p;
        inject(e);
    }
}

}  // namespace gui
