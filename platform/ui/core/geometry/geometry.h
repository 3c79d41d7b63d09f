#pragma once

#include <algorithm>
#include <cstdint>

namespace platform {

// Points and rectangles in the window system's convention: integer pixels,
// rectangles half-open (right and bottom are outside).
struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static Rect fromSize(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    // Half-open: the right and bottom edges are outside.
    bool contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Closed: both edges count (hit tests that the window code describes
    // with their bounds included).
    bool containsInclusive(Point p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect inflate(int dx, int dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
    Rect intersect(const Rect& o) const {
        Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
               std::min(bottom, o.bottom)};
        return r.empty() ? Rect{} : r;
    }
    bool intersects(const Rect& o) const { return !intersect(o).empty(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Packing of two 16-bit coordinates into one message parameter.
inline intptr_t MakeLParam(int lo, int hi) {
    return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}
inline int LoWordSigned(intptr_t v) {
    return static_cast<int16_t>(v & 0xFFFF);
}
inline int HiWordSigned(intptr_t v) {
    return static_cast<int16_t>((v >> 16) & 0xFFFF);
}
inline unsigned LoWord(uintptr_t v) {
    return static_cast<unsigned>(v & 0xFFFF);
}
inline unsigned HiWord(uintptr_t v) {
    return static_cast<unsigned>((v >> 16) & 0xFFFF);
}
inline Point PointFromLParam(intptr_t lp) {
    return {LoWordSigned(lp), HiWordSigned(lp)};
}
inline intptr_t LParamFromPoint(Point p) {
    return MakeLParam(p.x, p.y);
}

} // namespace platform
