#pragma once

#include "platform/ui/core/geometry/geometry.h"

class CDIB;

namespace studio {

// Cuts the rectangle (left, top, right, bottom; top-down picture
// coordinates) out of an 8- or 24-bit skin bitmap into dest, with the
// source's header and colour table. The rectangle is clipped to the source;
// one that is empty after clipping (inverted, or outside) gives a blank face
// that draws nothing. 0 for other depths (dest is then created unfilled).
int CutSkinBitmap(CDIB* dest, const CDIB* source, int left, int top, int right, int bottom);
// The same for a rectangle.
inline int CutSkinBitmap(CDIB* dest, const CDIB* source, const platform::Rect& r) {
    return CutSkinBitmap(dest, source, r.left, r.top, r.right, r.bottom);
}

} // namespace studio
