// Points and rectangles in window pixels, as the toolkit and its platform layer use them.
#pragma once

#include <algorithm>
#include <cstdint>

// Half-open pixel rectangles and the set operations with which the frame clips, hit-tests and
// gathers changed areas.
struct CPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// (left, top) is inside, (right, bottom) just outside.
struct CRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr int32_t width() const { return right - left; }
    constexpr int32_t height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool contains(CPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr bool intersects(const CRect& r) const {
        // Rectangles that only share an edge do not intersect.
        return left < r.right && r.left < right && top < r.bottom && r.top < bottom;
    }
    CRect intersection(const CRect& r) const {
        // Disjoint rectangles give an inverted result that isEmpty reports: x 0 to 10 with 20 to
        // 30 gives left 20, right 10.
        return {std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                std::min(bottom, r.bottom)};
    }
    CRect united(const CRect& r) const {
        // Empty operands are skipped, so gathering from CRect{} does not stretch the result to the
        // origin.
        if (isEmpty()) return r;
        if (r.isEmpty()) return *this;
        return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                std::max(bottom, r.bottom)};
    }
    constexpr bool operator==(const CRect&) const = default;
};
