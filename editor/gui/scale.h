// The factor between layout pixels (what every rectangle above the platform counts in: the
// editor is 525 × 244 of them at any scale) and device pixels (what the window system counts
// in), and the order in which the factor's sources are consulted.
#pragma once

#include <cmath>
#include <cstdint>

#include "editor/gui/geometry.h"

namespace gui {

constexpr double kMinScale = 1.0;
constexpr double kMaxScale = 3.0;

// The one conversion between the two kinds of pixel. An edge at layout x lies at device
// round(x × factor), so neighbouring rectangles stay neighbours and every edge falls on a whole
// device pixel; a device pixel belongs to the layout pixel whose device rectangle holds it.
class Scale {
public:
    constexpr Scale() = default;
    // Clamped to 1..3; anything not a number is 1.
    explicit Scale(double factor)
        : factor_(std::isfinite(factor) ? std::fmin(std::fmax(factor, kMinScale), kMaxScale) : 1.0) {}

    double factor() const { return factor_; }
    bool operator==(const Scale&) const = default;

    int32_t toDevice(int32_t layout) const {
        return static_cast<int32_t>(std::floor(layout * factor_ + 0.5));
    }
    CRect toDevice(const CRect& r) const {
        return CRect{toDevice(r.left), toDevice(r.top), toDevice(r.right), toDevice(r.bottom)};
    }
    // Device pixel p covers layout [p / f, (p + 1) / f); its centre decides. Inverse of
    // toDevice's rounding: x with toDevice(x) <= p < toDevice(x + 1).
    int32_t toLayout(int32_t device) const {
        auto x = static_cast<int32_t>(std::ceil((device + 0.5) / factor_)) - 1;
        // Rounding in the division may land one off at an edge: toDevice has the last word.
        while (toDevice(x) > device) --x;
        while (toDevice(x + 1) <= device) ++x;
        return x;
    }
    CPoint toLayout(CPoint device) const { return CPoint{toLayout(device.x), toLayout(device.y)}; }

private:
    double factor_ = 1.0;
};

// The desktop's factor from its Xft.dpi resource: dpi / 96 to the nearest quarter, within 1..3;
// 0 (none) for a dpi that is no positive number.
inline double scaleFromDpi(double dpi) {
    if (!std::isfinite(dpi) || dpi <= 0.0) return 0.0;
    return Scale(std::round(dpi / 96.0 * 4.0) / 4.0).factor();
}

// The user's zoom in percent; 0 is Automatic (the factor comes from elsewhere).
constexpr int32_t kZoomAutomatic = 0;

// The first source that gives a factor: the host's, else the user's zoom, else the desktop's,
// else 1. hostFactor and systemFactor are 0 (or not positive) when that source gives none.
inline Scale chooseScale(double hostFactor, int32_t zoomPercent, double systemFactor) {
    if (std::isfinite(hostFactor) && hostFactor > 0.0) return Scale(hostFactor);
    if (zoomPercent > 0) return Scale(zoomPercent / 100.0);
    if (std::isfinite(systemFactor) && systemFactor > 0.0) return Scale(systemFactor);
    return Scale(1.0);
}

}  // namespace gui
