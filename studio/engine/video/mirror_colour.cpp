/*
 * Runs the requested mirror and colour operations on one layer, each on the result of the one
 * before, so their order is part of the outcome. The geometric ones move whole rows or pixels
 * through the Layer view. The colour ones go through PerPixel when channels depend on each other
 * and through PerByte when each byte stands alone. PerByte takes a scalar and a vector form of the
 * same operation, and the two must agree for every byte value.
 */
#include "studio/engine/video/mirror_colour.h"

#include "libs/processor/processor_info.h"
#include "studio/engine/video/frame_pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace studio {
namespace {

// A view of the caller's buffer, which it does not own. Row 0 is the first stored row, the bottom
// of the picture.
struct Layer {
    uint8_t* pixels;
    uint32_t byteCount;
    int32_t w, h;
    uint32_t stride;
    uint8_t* Row(int32_t i) const { return pixels + size_t(i) * stride; }
    uint8_t* Px(int32_t i, int32_t k) const { return Row(i) + size_t(k) * 3; }
};

void SwapPixels(uint8_t* a, uint8_t* b) {
    for (int c = 0; c < 3; ++c)
        std::swap(a[c], b[c]);
}

// Row i = row H - 1 - i for the lower half.
void MirrorLowerHalf(const Layer& l) {
    // With an odd height the middle row stays: of 5 rows, 0 and 1 take rows 4 and 3.
    for (int32_t i = 0; i < l.h / 2; ++i)
        std::memmove(l.Row(i), l.Row(l.h - 1 - i), size_t(l.w) * 3);
}

// Copies the left half reversed over the right. In a row of 5 pixels, 4 takes 0, 3 takes 1, and
// the middle one stays.
void MirrorRightHalf(const Layer& l, int32_t firstRow, int32_t rows) {
    for (int32_t i = firstRow; i < firstRow + rows; ++i)
        for (int32_t k = 0; k < l.w / 2; ++k)
            std::memcpy(l.Px(i, l.w - 1 - k), l.Px(i, k), 3);
}

// A per-byte operation: row by row on the plain path, over the whole byte
// count on the fast one (the padding between rows changes there too).
template <typename Scalar, typename Vector>
void PerByte(const Layer& l, bool fast, Scalar scalar, Vector vector) {
#if defined(__SSE2__)
    // The vector loop covers whole blocks of 32 bytes and the scalar form the tail: of 100 bytes,
    // 96 and 4.
    if (fast && l.byteCount >= 32) {
        uint32_t i = 0;
        for (; i + 32 <= l.byteCount; i += 32)
            for (uint32_t half = 0; half < 32; half += 16) {
                auto* p = reinterpret_cast<__m128i*>(l.pixels + i + half);
                _mm_storeu_si128(p, vector(_mm_loadu_si128(p)));
            }
        for (; i < l.byteCount; ++i)
            l.pixels[i] = scalar(l.pixels[i]);
        return;
    }
#else
    (void)vector;
    (void)fast;
#endif
    for (int32_t r = 0; r < l.h; ++r) {
        uint8_t* row = l.Row(r);
        for (int32_t i = 0; i < l.w * 3; ++i)
            row[i] = scalar(row[i]);
    }
}

// A per-pixel operation: on the fast path whole groups of pixels at a time,
// then the rest of the row pixel by pixel; the pixels are the same.
template <typename Op> void PerPixel(const Layer& l, bool fast, int32_t group, Op op) {
    // The group size only shapes the loop: a row of 20 pixels in groups of 6 does 18 in groups and
    // 2 singly.
    for (int32_t r = 0; r < l.h; ++r) {
        uint8_t* row = l.Row(r);
        int32_t k = 0;
        if (fast)
            for (; k + group <= l.w; k += group)
                for (int32_t g = 0; g < group; ++g)
                    op(row + size_t(k + g) * 3);
        for (; k < l.w; ++k)
            op(row + size_t(k) * 3);
    }
}

#if defined(__SSE2__)
using V = __m128i;
#else
using V = int;
#endif

} // namespace

void ApplyMirrorColourEffects(uint32_t operations, uint8_t* pixels, uint32_t byteCount,
                              int32_t width, int32_t height) {
    // The last row need not carry its padding: 5 x 2 pixels need 16 + 15 = 31 bytes.
    if (!pixels || width <= 0 || height <= 0 ||
        byteCount < FrameStride(width) * uint32_t(height - 1) + uint32_t(width) * 3)
        return;
    const Layer l{pixels, byteCount, width, height, FrameStride(width)};
    const bool fast = gProcessorInfo.UsesSse();
    auto has = [operations](int n) { return (operations & (1u << n)) != 0; };

    if (has(1))
        MirrorLowerHalf(l);
    if (has(4))
        for (int32_t i = 0; i < l.h / 2; ++i)
            for (int32_t k = 0; k < l.w; ++k)
                SwapPixels(l.Px(i, k), l.Px(l.h - 1 - i, k));
    if (has(2))
        MirrorRightHalf(l, 0, l.h);
    if (has(5))
        for (int32_t i = 0; i < l.h; ++i)
            for (int32_t k = 0; k < l.w / 2; ++k)
                SwapPixels(l.Px(i, k), l.Px(i, l.w - 1 - k));
    // Both mirrors at once: the picture turned half a turn.
    if (has(6))
        for (int32_t i = 0; i < (l.h + 1) / 2; ++i) {
            const int32_t other = l.h - 1 - i;
            // In an odd height the middle row is its own partner, so only half its pixels are
            // swapped; going over the full width would swap each pair back.
            const int32_t count = i == other ? l.w / 2 : l.w;
            for (int32_t k = 0; k < count; ++k)
                SwapPixels(l.Px(i, k), l.Px(other, l.w - 1 - k));
        }
    // The sideways mirror must come first, because the lower half is then filled from the rows it
    // changed. With 4 rows, 2 and 3 are mirrored and then copied to 1 and 0.
    if (has(3)) {
        MirrorRightHalf(l, l.h / 2, l.h / 2);
        MirrorLowerHalf(l);
    }
    // Grey is the rounded-down mean, summed in 32 bits: 10, 20, 31 gives 20.
    if (has(15))
        PerPixel(l, false, 1, [](uint8_t* p) {
            p[0] = p[1] = p[2] = uint8_t((uint32_t{p[0]} + p[1] + p[2]) / 3);
        });
#if defined(__SSE2__)
    const V ones = _mm_set1_epi8(char(0xFF));
#endif
    if (has(16))
        PerByte(
            l, fast, [](uint8_t b) { return uint8_t(255 - b); },
            [&](V v) {
#if defined(__SSE2__)
                return _mm_xor_si128(v, ones);
#else
                return v;
#endif
            });
    // Rotates the channels, so 1, 2, 3 becomes 2, 3, 1. Operation 21 rotates the other way, and
    // asking for both leaves the picture unchanged.
    if (has(20))
        PerPixel(l, fast, 6, [](uint8_t* p) {
            const uint8_t b = p[0];
            p[0] = p[1];
            p[1] = p[2];
            p[2] = b;
        });
    if (has(21))
        PerPixel(l, fast, 6, [](uint8_t* p) {
            const uint8_t r = p[2];
            p[2] = p[1];
            p[1] = p[0];
            p[0] = r;
        });
    // Only the masked bits remain: 200 becomes 64 in blue and green and 192 in red.
    if (has(22))
        PerPixel(l, fast, 10, [](uint8_t* p) {
            p[0] &= 0x70;
            p[1] &= 0x70;
            p[2] &= 0xE0;
        });
    // Keeps the mask's high bits and sets the rest to ones, so white stays 255 while black rises
    // to the fill. With 0xE0, 100 becomes 0x60 + 0x1F = 127 and 0 becomes 31.
    auto posterise = [&](uint8_t mask) {
        const uint8_t fill = uint8_t(~mask);
        PerByte(
            l, fast, [=](uint8_t b) { return uint8_t((b & mask) + fill); },
            [=](V v) {
#if defined(__SSE2__)
                // The masked bits and the fill never overlap: an OR adds them.
                return _mm_or_si128(_mm_and_si128(v, _mm_set1_epi8(char(mask))),
                                    _mm_set1_epi8(char(fill)));
#else
                return v;
#endif
            });
    };
    if (has(17))
        posterise(0xE0);
    // Two bits remain, which leaves four levels: 63, 127, 191 and 255.
    if (has(18))
        posterise(0xC0);
    if (has(19))
        PerByte(
            l, fast, [](uint8_t b) { return uint8_t(b >= 128 ? 255 : 0); },
            [](V v) {
#if defined(__SSE2__)
                // Bytes with the top bit set compare below zero as signed.
                return _mm_cmplt_epi8(v, _mm_setzero_si128());
#else
                return v;
#endif
            });
}

} // namespace studio
