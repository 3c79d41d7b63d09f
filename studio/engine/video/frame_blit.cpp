/*
 * Turns a stored frame into an upright surface one row at a time, with a scalar and, on x86-64, an
 * AVX2 routine for the 16- and 32-bit layouts; 24-bit rows are plain copies. Each vector routine
 * returns how many pixels it wrote, either none or the whole row. The scalar routine then runs
 * from that count, so it completes a row the vector one declined and does nothing after one it
 * handled. Both kinds must therefore give identical pixels.
 */
#include "studio/engine/video/frame_blit.h"

#include "libs/processor/processor_info.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace studio {
namespace {

// Keeps the top five bits of each channel: red in bits 14 to 10, green in 9 to 5, blue in 4 to 0.
// Blue 255, green 128, red 8 gives 0x001F + 0x0200 + 0x0400 = 0x061F.
void RowTo555(uint16_t* out, const uint8_t* src, uint32_t n) {
    for (uint32_t x = 0; x < n; ++x, src += 3)
        out[x] =
            static_cast<uint16_t>(((src[2] & 0xF8) << 7) | ((src[1] & 0xF8) << 2) | (src[0] >> 3));
}

// Green keeps six bits here, so red moves up one place: blue 255, green 128, red 8 gives 0x001F +
// 0x0400 + 0x0800 = 0x0C1F.
void RowTo565(uint16_t* out, const uint8_t* src, uint32_t n) {
    for (uint32_t x = 0; x < n; ++x, src += 3)
        out[x] =
            static_cast<uint16_t>(((src[2] & 0xF8) << 8) | ((src[1] & 0xFC) << 3) | (src[0] >> 3));
}

// The top byte of each pixel is written as 0.
void RowTo32(uint32_t* out, const uint8_t* src, uint32_t n) {
    for (uint32_t x = 0; x < n; ++x, src += 3)
        out[x] = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
                 (static_cast<uint32_t>(src[2]) << 16);
}

#if defined(__x86_64__)
// Sixteen pixels a step from four 16-byte loads that stay inside their 48
// bytes: the fourth load starts 4 bytes early and its shuffle skips them.
// A row's last pixels take one more step that ends with the row, over
// pixels already written with the same values.
constexpr uint32_t kStep = 16;

// Puts low in the lower 16-byte lane and high in the upper one. The byte shuffles used on the
// result cannot move data between lanes, so each lane must already hold all the bytes its own
// pixels need.
__attribute__((target("avx2"))) __m256i LoadPair(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The steps' first pixels along a row of n >= kStep pixels: every kStep-th,
// then n - kStep when the row is not a whole number of steps.
inline uint32_t NextStep(uint32_t x, uint32_t n) {
    // For n = 40 the steps start at 0, 16 and 24, and the next value, 40, ends the loop. With n
    // below kStep the subtraction would wrap, so the callers return first.
    return x + 2 * kStep <= n || x + kStep == n ? x + kStep : n - kStep;
}

__attribute__((target("avx2"))) uint32_t RowTo32Fast(uint32_t* out, const uint8_t* src,
                                                     uint32_t n) {
    // Each lane spreads 12 source bytes over four pixels; an index of -1 writes the zero fourth
    // byte.
    const __m256i first = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                           1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // Pixel 12 starts at byte 36, which is 4 bytes into the load from p + 32, so the upper lane's
    // indices begin at 4.
    const __m256i second = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4,
                                            5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    if (n < kStep)
        return 0;
    for (uint32_t x = 0; x < n; x = NextStep(x, n)) {
        const uint8_t* p = src + 3 * x;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_shuffle_epi8(LoadPair(p, p + 12), first));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8),
                            _mm256_shuffle_epi8(LoadPair(p + 24, p + 32), second));
    }
    return n;
}

// Per 16-bit lane a pixel's blue in the high byte and, apart, its green
// and red (green low): lane 0 holds pixels 0-7, lane 1 pixels 8-15.
struct Channels {
    __m256i blue, greenRed;
};

// Each shuffle fills one half of a lane and zeroes the other, so the ORs join pixels 0-3 with 4-7
// and 8-11 with 12-15 without mixing bits.
__attribute__((target("avx2"))) Channels Split(const uint8_t* p) {
    const __m256i low = LoadPair(p, p + 24);       // pixels 0-3 and 8-11
    const __m256i high = LoadPair(p + 12, p + 32); // pixels 4-7 and, 4 bytes on, 12-15
    const __m256i bLow =
        _mm256_setr_epi8(-1, 0, -1, 3, -1, 6, -1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 3,
                         -1, 6, -1, 9, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i bHigh =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 3, -1, 6, -1, 9, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, 4, -1, 7, -1, 10, -1, 13);
    const __m256i grLow =
        _mm256_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 5, 7, 8,
                         10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i grHigh =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1,
                         -1, -1, -1, -1, 5, 6, 8, 9, 11, 12, 14, 15);
    return {_mm256_or_si256(_mm256_shuffle_epi8(low, bLow), _mm256_shuffle_epi8(high, bHigh)),
            _mm256_or_si256(_mm256_shuffle_epi8(low, grLow), _mm256_shuffle_epi8(high, grHigh))};
}

__attribute__((target("avx2"))) uint32_t RowTo565Fast(uint16_t* out, const uint8_t* src,
                                                      uint32_t n) {
    const __m256i greenBits = _mm256_set1_epi16(0x07E0);
    const __m256i redBits = _mm256_set1_epi16(static_cast<short>(0xF800));
    if (n < kStep)
        return 0;
    for (uint32_t x = 0; x < n; x = NextStep(x, n)) {
        const Channels c = Split(src + 3 * x);
        // A lane holds red * 256 + green. For green 0x80 and red 0x08 that is 0x0880; shifted left
        // by 3 it is 0x4400, and the mask drops the red bits to leave 0x0400.
        const __m256i green = _mm256_and_si256(_mm256_slli_epi16(c.greenRed, 3), greenBits);
        const __m256i red = _mm256_and_si256(c.greenRed, redBits);
        // Blue sits in the high byte, so a right shift by 11 leaves its top five bits at the
        // bottom, the same as blue >> 3.
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + x),
            _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(c.blue, 11), green), red));
    }
    return n;
}

__attribute__((target("avx2"))) uint32_t RowTo555Fast(uint16_t* out, const uint8_t* src,
                                                      uint32_t n) {
    const __m256i greenBits = _mm256_set1_epi16(0x03E0);
    const __m256i redBits = _mm256_set1_epi16(0x7C00);
    if (n < kStep)
        return 0;
    for (uint32_t x = 0; x < n; x = NextStep(x, n)) {
        const Channels c = Split(src + 3 * x);
        const __m256i green = _mm256_and_si256(_mm256_slli_epi16(c.greenRed, 2), greenBits);
        // Red goes one bit lower than in 5-6-5: 0x0880 >> 1 is 0x0440, and the mask leaves 0x0400.
        const __m256i red = _mm256_and_si256(_mm256_srli_epi16(c.greenRed, 1), redBits);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + x),
            _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(c.blue, 11), green), red));
    }
    return n;
}

// The processor is asked once and the answer kept. The AVX2 routines may run only when this is
// true, since a processor without those instructions would fault on them.
bool Avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

} // namespace

void ConvertFrameToSurface(const uint8_t* frameBits, const SurfacePixels& s) {
    if (frameBits == nullptr || s.bits == nullptr || !s.rgb)
        return;
    if (s.bitCount != 16 && s.bitCount != 24 && s.bitCount != 32)
        return;
    const uint32_t w = s.width;
    // Rows are padded to 4 bytes: a width of 5 has 15 pixel bytes and a stride of 16.
    const size_t stride = ((24 * static_cast<size_t>(w) + 31) / 32) * 4;
#if defined(__x86_64__)
    // The SSE setting chooses the vector path, as for the other frame routines.
    const bool fast = gProcessorInfo.UsesSse() && Avx2();
#endif
    // Any other mask, 0 included, selects 5-6-5; the mask matters only at 16 bits.
    const bool fiveFiveFive = s.greenMask == 0x03E0;
    for (uint32_t y = 0; y < s.height; ++y) {
        // Surface row 0 reads stored row height - 1, which flips the picture.
        const uint8_t* src = frameBits + (s.height - 1 - y) * stride;
        // The offset is computed signed, so a negative pitch steps backwards through memory.
        uint8_t* dst = s.bits + static_cast<std::ptrdiff_t>(y) * s.pitch;
        uint32_t done = 0;
        switch (s.bitCount) {
        case 16: {
            auto* out = reinterpret_cast<uint16_t*>(dst);
#if defined(__x86_64__)
            if (fast)
                done = (fiveFiveFive ? RowTo555Fast : RowTo565Fast)(out, src, w);
#endif
            (fiveFiveFive ? RowTo555 : RowTo565)(out + done, src + 3 * done, w - done);
            break;
        }
        case 24:
            // The channel order already matches, so only the pixel bytes are copied and the
            // frame's row padding is left out.
            std::memcpy(dst, src, 3 * static_cast<size_t>(w));
            break;
        default: {
            auto* out = reinterpret_cast<uint32_t*>(dst);
#if defined(__x86_64__)
            if (fast)
                done = RowTo32Fast(out, src, w);
#endif
            RowTo32(out + done, src + 3 * done, w - done);
            break;
        }
        }
    }
}

} // namespace studio
