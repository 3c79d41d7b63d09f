/*
 * Draws packed 24-bit bitmaps onto a canvas and creates blank images to draw into. For 32-bit RGB
 * targets the visible part of each row is converted straight into the image's memory, while other
 * targets get an upright copy through bitBlt. The row converter picks a byte-shuffle or a plain
 * version by processor, and both give the same pixels.
 */
#include "platform/ui/drawing/dib_draw.h"

#include "platform/ui/drawing/canvas.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {

namespace {
// Copied bytewise because the header may lie at an unaligned address.
int32_t I32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

// Blue, green, red bytes into opaque 0xAARRGGBB pixels, four at a time from
// three 32-bit words.
void BgrToRgb32Plain(uint32_t* d, const uint8_t* s, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4, s += 12) {
        uint32_t a, b, c;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + 4, 4);
        std::memcpy(&c, s + 8, 4);
        d[i] = 0xFF000000u | (a & 0xFFFFFFu);
        // The second pixel straddles two words: its blue is the top byte of a, its green and red
        // the low half of b.
        d[i + 1] = 0xFF000000u | (a >> 24) | ((b & 0xFFFFu) << 8);
        d[i + 2] = 0xFF000000u | (b >> 16) | ((c & 0xFFu) << 16);
        d[i + 3] = 0xFF000000u | (c >> 8);
    }
    for (; i < n; ++i, s += 3)
        d[i] = 0xFF000000u | uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16;
}

#if defined(__x86_64__)
// The same with one byte shuffle per four pixels. A load takes 16 bytes
// for the 12 it uses, so the last pixels of a row (whose bytes may end the
// buffer) go the plain way.
__attribute__((target("ssse3"))) inline void ShuffleFour(uint32_t* d, const uint8_t* s,
                                                         __m128i order, __m128i alpha) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_or_si128(_mm_shuffle_epi8(bytes, order), alpha));
}

__attribute__((target("ssse3"))) void BgrToRgb32Shuffle(uint32_t* d, const uint8_t* s, int n) {
    // An index of -1 gives a zero byte, leaving room for the alpha that is ORed in.
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
    // The fourth load ends at byte 52, so 17 pixels (51 bytes) are too few and 18 (54 bytes)
    // suffice. In the next loop one load of 16 bytes likewise needs 6 pixels, not 5.
    for (; i + 18 <= n; i += 16, s += 48) {
        ShuffleFour(d + i, s, order, alpha);
        ShuffleFour(d + i + 4, s + 12, order, alpha);
        ShuffleFour(d + i + 8, s + 24, order, alpha);
        ShuffleFour(d + i + 12, s + 36, order, alpha);
    }
    for (; i + 6 <= n; i += 4, s += 12)
        ShuffleFour(d + i, s, order, alpha);
    BgrToRgb32Plain(d + i, s, n - i);
}
#endif

void BgrToRgb32(uint32_t* d, const uint8_t* s, int n) {
#if defined(__x86_64__)
    // Asked once and remembered. The shuffle version must not run on a processor without SSSE3,
    // which would stop at an illegal instruction.
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        BgrToRgb32Shuffle(d, s, n);
        return;
    }
#endif
    BgrToRgb32Plain(d, s, n);
}

} // namespace

void DrawPackedDib(Canvas& dc, int x, int y, int w, int h, const uint8_t* dib) {
    // No length comes with the pointer, so the caller must supply the header and all rows the
    // header announces.
    if (!dib || I32(dib) != 40 || (dib[14] | dib[15] << 8) != 24)
        return;
    const int width = I32(dib + 4), height = std::abs(I32(dib + 8));
    if (width <= 0 || height <= 0)
        return;
    // Rounds a row up to whole 32-bit words: 5 pixels are 120 bits, which makes 16 bytes.
    const int stride = ((24 * width + 31) / 32) * 4;
    QImage* target = dc.image();
    if (!dc.valid())
        return;
    // Into a true-colour image the rows are converted in place, upright.
    if (target->format() == QImage::Format_RGB32 || target->format() == QImage::Format_ARGB32) {
        const Rect clip = dc.clipBox();
        const Point o = dc.origin();
        // Clipping is done in logical coordinates. With x = -3 and a clip from 0, x0 is 0 and the
        // source starts 3 pixels, 9 bytes, into its row.
        const int x0 = std::max(x, clip.left), x1 = std::min(x + std::min(w, width), clip.right);
        const int y0 = std::max(y, clip.top), y1 = std::min(y + std::min(h, height), clip.bottom);
        const bool bottomUp = I32(dib + 8) > 0;
        for (int ty = y0; ty < y1 && x0 < x1; ++ty) {
            // Counted from y rather than y0, so rows clipped off at the top are skipped in the
            // source too. For a bottom-up bitmap 10 high, row 0 is stored row 9.
            const int row = ty - y;
            const uint8_t* src = dib + 40 +
                                 std::size_t(bottomUp ? height - 1 - row : row) * stride +
                                 std::size_t(x0 - x) * 3;
            auto* dst = reinterpret_cast<uint32_t*>(target->scanLine(ty + o.y)) + (x0 + o.x);
            BgrToRgb32(dst, src, x1 - x0);
        }
        return;
    }
    // The rows as they lie, then turned upright.
    const QImage rows(dib + 40, width, height, stride, QImage::Format_BGR888);
    const QImage upright = I32(dib + 8) > 0 ? rows.mirrored(false, true) : rows.copy();
    dc.bitBlt(x, y, std::min(w, width), std::min(h, height), upright, 0, 0);
}

QImage CreateTopDownDibSection(const uint32_t* colours, int bits, int width, int height) {
    if (width <= 0 || height <= 0)
        return {};
    if (bits == 4 || bits == 8) {
        QImage image(width, height, QImage::Format_Indexed8);
        // A given table must hold 16 or 256 entries to match the depth. Their top byte is replaced
        // by full alpha.
        QList<QRgb> table(bits == 4 ? 16 : 256, qRgb(0, 0, 0));
        if (colours != nullptr)
            for (qsizetype i = 0; i < table.size(); ++i)
                table[i] = 0xFF000000u | (colours[i] & 0xFFFFFFu);
        image.setColorTable(table);
        // Every pixel starts as index 0, so the image shows the table's first colour.
        image.fill(0);
        return image;
    }
    if (bits != 16 && bits != 24 && bits != 32)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

} // namespace platform
