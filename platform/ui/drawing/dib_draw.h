#pragma once

#include <cstdint>

#include <QImage>

namespace platform {

class Canvas;

// Draws a packed 24-bit bitmap (40-byte info header, rows bottom first,
// padded to 4 bytes) 1:1 at (x, y), at most w x h of it, clipped as the
// canvas clips. Other depths draw nothing.
void DrawPackedDib(Canvas& dc, int x, int y, int w, int h, const uint8_t* dib);

// A picture of width x height whose first row is the top one, to draw into
// through a canvas: 4 and 8 bits take 16 or 256 colours (0x00RRGGBB) from
// the table (black without one), 16, 24 and 32 bits are true colour. A null
// image for other depths or an empty size.
QImage CreateTopDownDibSection(const uint32_t* colours, int bits, int width, int height);

} // namespace platform
