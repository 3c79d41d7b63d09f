/*
 * Paints tiled patterns and smoothly scaled images on a canvas, and loads the pattern images by
 * resource id. Null images and empty rectangles draw nothing.
 */
#include "platform/ui/canvas_extras.h"

#include "platform/ui/resources.h"

namespace platform {

void FillRectPattern(Canvas& dc, const Rect& r, const QImage& pattern) {
    if (pattern.isNull() || r.empty())
        return;
    const int pw = pattern.width(), ph = pattern.height();
    const Point o = dc.origin();
    for (int y = r.top; y < r.bottom; ++y) {
        // The remainder of a negative number is negative in C++, so the height is added and the
        // remainder taken again. With a height of 8, -3 becomes 5.
        const int py = ((y + o.y) % ph + ph) % ph;
        for (int x = r.left; x < r.right; ++x) {
            const int px = ((x + o.x) % pw + pw) % pw;
            dc.setPixel(x, y, ColorRefFromPixel(pattern.pixel(px, py)));
        }
    }
}

QImage LoadPatternBitmap(int bitmapId) {
    if (bitmapId == 0)
        return {};
    const std::string path = ResourceBitmapPath(bitmapId);
    return path.empty() ? QImage() : LoadImageFile(path);
}

void StretchSmooth(Canvas& dc, const Rect& dest, const QImage& src, const Rect& from) {
    if (src.isNull() || dest.empty() || from.empty())
        return;
    // The part is cut out before scaling, so that smoothing at its edges does not blend in
    // neighbouring pixels of the source.
    const QImage part =
        src.copy(from.left, from.top, from.width(), from.height())
            .scaled(dest.width(), dest.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    dc.bitBlt(dest.left, dest.top, dest.width(), dest.height(), part, 0, 0);
}

} // namespace platform
