#pragma once

#include <cstdint>

namespace platform {

class Canvas;

// Draws a packed 24-bit bitmap (40-byte info header, rows bottom first,
// padded to 4 bytes) 1:1 at (x, y), at most w x h of it, clipped as the
// canvas clips. Other depths draw nothing.
void DrawPackedDib(Canvas& dc, int x, int y, int w, int h, const uint8_t* dib);

} // namespace platform
