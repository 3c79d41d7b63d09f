#pragma once

// Packed DIBs (a 40-byte header, a colour table for 8-bit pictures, then
// bottom-up rows padded to 4 bytes) scaled into 24-bit pictures.

#include <cstdint>

// The header fields of a packed DIB, read and written field by field.
struct FrameHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

FrameHeader ReadFrameHeader(const uint8_t* dib);
void WriteFrameHeader(uint8_t* dib, const FrameHeader& header);
// Where the pixels of a packed DIB start: the header, the colour table or
// the three masks of a bit-field picture.
uint32_t FramePixelOffset(const FrameHeader& header);

// Scales the source into the rectangle (x, y from the top, width, height)
// of the target, whose width and height the caller has set; the rest of the
// target header is completed here. 8-bit (colour table), 16-bit (5-5-5 or
// masks), 24- and 32-bit sources are converted; run-length pictures, other
// depths, a null source or an empty rectangle give 0. Nothing is written
// outside the target.
int ScaleDibTo24(const uint8_t* source, uint8_t* target, int x, int y, int width, int height);
