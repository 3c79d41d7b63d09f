/*
 * Paints repeated patterns and smoothly scaled pictures through a canvas, and keeps pixel copies
 * of drawings so that repeating one over the same background needs no new drawing. The pattern and
 * stretch functions work through the canvas's own calls, so its origin and clip apply.
 * KeptDrawings instead reads and writes image rows directly in device pixels, and therefore first
 * checks that the whole box lies inside the clip.
 */
#include "platform/ui/drawing/canvas_extras.h"

#include "platform/ui/windows/resources.h"

#include <algorithm>
#include <cstring>

namespace platform {

void FillRectPattern(Canvas& dc, const Rect& r, const QImage& pattern) {
    if (pattern.isNull() || r.empty())
        return;
    const int pw = pattern.width(), ph = pattern.height();
    const Point o = dc.origin();
    for (int y = r.top; y < r.bottom; ++y) {
        // The pattern phase follows device coordinates, so adjoining rectangles join without a
        // seam. The second remainder handles negative positions: with ph 8, -3 % 8 is -3, and
        // adding 8 gives row 5.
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
    // Scaling to exactly the destination size first lets the copy below run pixel for pixel.
    const QImage part =
        src.copy(from.left, from.top, from.width(), from.height())
            .scaled(dest.width(), dest.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    dc.bitBlt(dest.left, dest.top, dest.width(), dest.height(), part, 0, 0);
}

namespace {
// The box must be in device pixels, not empty and inside a 32-bit image, since rows are copied
// without bounds checks.
void ReadBox(const QImage& image, const Rect& box, std::vector<uint32_t>& out) {
    const int w = box.width();
    out.resize(static_cast<size_t>(w) * box.height());
    for (int y = box.top; y < box.bottom; ++y)
        std::memcpy(&out[static_cast<size_t>(y - box.top) * w],
                    reinterpret_cast<const uint32_t*>(image.constScanLine(y)) + box.left,
                    static_cast<size_t>(w) * 4);
}

bool SameBox(const QImage& image, const Rect& box, const std::vector<uint32_t>& pixels) {
    const int w = box.width();
    for (int y = box.top; y < box.bottom; ++y)
        if (std::memcmp(&pixels[static_cast<size_t>(y - box.top) * w],
                        reinterpret_cast<const uint32_t*>(image.constScanLine(y)) + box.left,
                        static_cast<size_t>(w) * 4) != 0)
            return false;
    return true;
}
} // namespace

int KeptDrawings::draw(Canvas& dc, std::string_view key, const Rect& box,
                       const std::function<int()>& draw) {
    const Rect device = box.offset(dc.origin().x, dc.origin().y);
    // valid() has to run before clipBox(), because it trims the clip to the image's present size.
    // A capacity of 0 must leave here, as the replacement step below needs at least one kept
    // picture.
    if (!dc.valid() || box.empty() || dc.image()->depth() != 32 || capacity_ == 0 ||
        device.intersect(dc.clipBox().offset(dc.origin().x, dc.origin().y)) != device)
        return draw();
    QImage& image = *dc.image();
    for (Picture& p : kept_) {
        // Width and height are compared before SameBox, which indexes the saved pixels by the
        // box's size. One key may have several pictures, one for each background it was drawn
        // over.
        if (p.key == key && p.format == image.format() && p.width == device.width() &&
            p.height == device.height() && SameBox(image, device, p.before)) {
            p.used = ++clock_;
            for (int y = device.top; y < device.bottom; ++y)
                std::memcpy(reinterpret_cast<uint32_t*>(image.scanLine(y)) + device.left,
                            &p.after[static_cast<size_t>(y - device.top) * p.width],
                            static_cast<size_t>(p.width) * 4);
            return p.result;
        }
    }
    Picture made{std::string(key), image.format(), {}, {}, device.width(), device.height(), 0, 0};
    // The background must be read before the callback paints over it; it is what later calls are
    // matched against.
    ReadBox(image, device, made.before);
    made.result = draw();
    // The drawing may have replaced the canvas's image.
    if (!dc.valid() || dc.image() != &image || image.format() != made.format)
        return made.result;
    ReadBox(image, device, made.after);
    made.used = ++clock_;
    const int result = made.result;
    // When full, the picture with the smallest clock value is overwritten: of uses 5 and 9, the
    // one with 5 goes.
    if (kept_.size() < capacity_) {
        kept_.push_back(std::move(made));
    } else {
        auto oldest =
            std::min_element(kept_.begin(), kept_.end(),
                             [](const auto& a, const auto& b) { return a.used < b.used; });
        *oldest = std::move(made);
    }
    return result;
}

} // namespace platform
