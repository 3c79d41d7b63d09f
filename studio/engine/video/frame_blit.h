#pragma once

#include <cstdint>

namespace studio {

// The pixel layout of a locked full-screen surface.
struct SurfacePixels {
    uint8_t* bits = nullptr;
    int32_t pitch = 0; // bytes from one row to the next
    uint32_t width = 0, height = 0;
    uint32_t bitCount = 32;
    uint32_t greenMask = 0; // 0x03E0 for 5-5-5 at 16 bits
    bool rgb = true;
};

// Converts a frame of bottom-up 24-bit rows (blue, green, red; rows padded
// to 4 bytes) at the surface's width and height into the surface, upright:
// the frame's last stored row fills the top surface row. Each surface row
// gets exactly width pixels; what lies beyond them in the pitch is not
// written. Bit counts other than 16, 24 and 32 write nothing.
void ConvertFrameToSurface(const uint8_t* frameBits, const SurfacePixels& surface);

} // namespace studio
