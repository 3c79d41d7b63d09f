#include "studio/engine/video/frame_blit.h"

#include <cstddef>
#include <cstring>

namespace studio {

void ConvertFrameToSurface(const uint8_t* frameBits, const SurfacePixels& s) {
    if (frameBits == nullptr || s.bits == nullptr || !s.rgb || s.bitCount < 8 || s.bitCount > 32)
        return;
    const uint32_t w = s.width;
    const size_t stride = ((24 * static_cast<size_t>(w) + 31) / 32) * 4;
    for (uint32_t y = 0; y < s.height; ++y) {
        const uint8_t* src = frameBits + (s.height - 1 - y) * stride;
        uint8_t* dst = s.bits + static_cast<std::ptrdiff_t>(y) * s.pitch;
        switch (s.bitCount) {
        case 16: {
            auto* out = reinterpret_cast<uint16_t*>(dst);
            if (s.greenMask == 0x03E0) {
                for (uint32_t x = 0; x < w; ++x, src += 3)
                    out[x] = static_cast<uint16_t>(((src[2] & 0xF8) << 7) | ((src[1] & 0xF8) << 2) |
                                                   (src[0] >> 3));
            } else {
                for (uint32_t x = 0; x < w; ++x, src += 3)
                    out[x] = static_cast<uint16_t>(((src[2] & 0xF8) << 8) | ((src[1] & 0xFC) << 3) |
                                                   (src[0] >> 3));
            }
            break;
        }
        case 24:
            std::memcpy(dst, src, 3 * static_cast<size_t>(w));
            break;
        case 32: {
            auto* out = reinterpret_cast<uint32_t*>(dst);
            for (uint32_t x = 0; x < w; ++x, src += 3)
                out[x] = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
                         (static_cast<uint32_t>(src[2]) << 16);
            break;
        }
        default:
            return;
        }
    }
}

} // namespace studio
