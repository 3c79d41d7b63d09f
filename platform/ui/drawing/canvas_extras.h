#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/drawing/canvas.h"

namespace platform {

// Fills the rectangle with the pattern repeated from the canvas origin, as a
// pattern brush paints.
void FillRectPattern(Canvas& dc, const Rect& r, const QImage& pattern);
// The bitmap resource a pattern brush is made from: a null image for id 0
// or a bitmap the current module lacks (the caller then paints solid).
QImage LoadPatternBitmap(int bitmapId);
// Stretches the source rectangle into the destination with smoothing (the
// half-tone stretch mode), clipped as the canvas clips.
void StretchSmooth(Canvas& dc, const Rect& dest, const QImage& src, const Rect& from);

// Pictures of drawings whose pixels depend only on the pixels under them
// (texts and skin pieces drawn over what is there): a drawing made again over
// the same pixels is copied from its picture, pixel for pixel what it would
// draw. The box must hold every pixel the drawing changes; a box not wholly
// inside the canvas's clip is drawn without a picture. The least recently
// used picture goes when more are kept than the capacity.
class KeptDrawings {
public:
    explicit KeptDrawings(size_t capacity) : capacity_(capacity) {}
    // Gives what draw gives, or gave when its picture was kept.
    int draw(Canvas& dc, std::string_view key, const Rect& box, const std::function<int()>& draw);
    void clear() { kept_.clear(); }
    size_t size() const { return kept_.size(); }

private:
    struct Picture {
        std::string key;
        QImage::Format format;
        std::vector<uint32_t> before, after; // the box's rows
        int width, height, result;
        uint64_t used;
    };
    size_t capacity_;
    uint64_t clock_ = 0;
    std::vector<Picture> kept_;
};

} // namespace platform
