#pragma once

#include <QImage>

#include "platform/ui/canvas.h"

namespace platform {

// Fills the rectangle with the pattern repeated from the canvas origin, as a
// pattern brush paints.
void FillRectPattern(Canvas& dc, const Rect& r, const QImage& pattern);
// Stretches the source rectangle into the destination with smoothing (the
// half-tone stretch mode), clipped as the canvas clips.
void StretchSmooth(Canvas& dc, const Rect& dest, const QImage& src, const Rect& from);

} // namespace platform
