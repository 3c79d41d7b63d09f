#pragma once

#include <QImage>

#include "platform/ui/canvas.h"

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

} // namespace platform
