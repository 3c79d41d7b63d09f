/*
 * Places a source frame in a layer, applies the slot's effects and fade to that layer, then mixes
 * it into the picture. The fade is split between two steps: ApplyLayerEffects darkens the layer
 * and stores the factor in the slot's part, and MixLayer uses that factor to weaken the picture
 * underneath or to scale key limits. A layer must therefore pass through the first before the
 * second. Picture and layer share one size and row layout, so a single byte offset addresses the
 * same pixel in both.
 */
#include "studio/engine/video/frame_pixels.h"

#include "studio/engine/effects/video_effect.h"
#include "studio/engine/output/perf_counter.h"
#include "studio/engine/program/fast_memory.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace studio {
namespace {

// Builds the value byte by byte, low byte first, so the frame pointer needs no alignment and the
// host's byte order does not matter.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(ReadU32(p));
}
uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct FrameInfo {
    uint32_t headerSize;
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t coloursUsed;
};

// The offsets are those of the standard bitmap info header; the frame must have at least its first
// 36 bytes readable.
FrameInfo ReadFrameInfo(const uint8_t* frame) {
    return {ReadU32(frame),      ReadI32(frame + 4),  ReadI32(frame + 8),
            ReadU16(frame + 14), ReadU32(frame + 16), ReadU32(frame + 32)};
}

bool FastPath() {
    return gProcessorInfo.UsesSse();
}

// This is only a hint to the cache: it changes no data, and other compilers skip it.
void Prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The counter is built on first use and shared by all later calls.
CPerfCounter& MixCounter() {
    static CPerfCounter counter("MixFX", 25, "VideoEngine");
    return counter;
}

uint8_t Sat(uint32_t v) {
    return static_cast<uint8_t>(std::min<uint32_t>(v, 255));
}

// Per byte P = min(255, P + L): the same on both paths.
void AddSaturated(uint8_t* p, const uint8_t* l, uint32_t n, bool fast) {
    uint32_t i = 0;
#if defined(__SSE2__)
    // Takes 16 bytes at a time and leaves the rest to the plain loop, which continues from the
    // same i: of 100 bytes, 96 go here and 4 below. In both, 250 + 10 gives 255 instead of
    // wrapping to 4.
    if (fast) {
        for (; i + 16 <= n; i += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_adds_epu8(a, b));
        }
    }
#else
    (void)fast;
#endif
    for (; i < n; ++i)
        p[i] = Sat(uint32_t{p[i]} + l[i]);
}

} // namespace

void WriteFrameHeader(uint8_t* frame, int32_t width, int32_t height) {
    // Clearing first leaves the compression and the colour count at 0, so StretchCopyFrame finds
    // the pixels directly after the header. It also lets the two 16-bit fields below be set by
    // their low bytes alone.
    std::memset(frame, 0, kFrameHeaderBytes);
    WriteU32(frame, kFrameHeaderBytes);
    WriteU32(frame + 4, static_cast<uint32_t>(width));
    WriteU32(frame + 8, static_cast<uint32_t>(height));
    frame[12] = 1;
    frame[14] = 24;
}

bool StretchCopyFrame(const uint8_t* source, uint8_t* destination, int32_t x, int32_t y, int32_t w,
                      int32_t h) {
    if (!source || !destination || w <= 0 || h <= 0)
        return false;
    const FrameInfo src = ReadFrameInfo(source);
    // A negative height marks a top-down bitmap and is refused too, because the row arithmetic
    // below counts from the bottom.
    if (src.headerSize != kFrameHeaderBytes || src.compression == 1 || src.compression == 2 ||
        src.bitCount != 24 || src.width <= 0 || src.height <= 0)
        return false;
    const FrameInfo dst = ReadFrameInfo(destination);
    if (dst.width <= 0 || dst.height <= 0)
        return false;
    // The pixels follow the header and a colour table of 4 bytes an entry.
    const uint8_t* srcPixels = source + src.headerSize + src.coloursUsed * 4;
    uint8_t* dstPixels = destination + dst.headerSize + dst.coloursUsed * 4;
    const uint32_t srcStride = FrameStride(src.width);
    const uint32_t dstStride = FrameStride(dst.width);

    // The rectangle keeps its size and place; what lies outside the
    // destination is cut off.
    const int32_t r0 = dst.height - y - h;
    // Source pixels per destination pixel in 16.16 fixed point: 320 columns into 640 give 32768,
    // one half. The shift is done in 64 bits so that a large width does not overflow.
    const uint32_t sx = static_cast<uint32_t>((uint64_t{uint32_t(src.width)} << 16) / uint32_t(w));
    const uint32_t sy = static_cast<uint32_t>((uint64_t{uint32_t(src.height)} << 16) / uint32_t(h));
    // These are the rectangle's own columns and rows that land inside the destination. With x =
    // -10, w = 100 and a 50-pixel destination, k runs from 10 to 60, which fills destination
    // columns 0 to 49.
    const int32_t k0 = std::max(0, -x), k1 = std::min(w, dst.width - x);
    const int32_t i0 = std::max(0, -r0), i1 = std::min(h, dst.height - r0);
    // A rectangle wholly outside the destination counts as success with nothing drawn.
    if (k0 >= k1 || i0 >= i1)
        return true;
    const size_t cols = size_t(k1 - k0);
    // Row i counts upwards from the rectangle's bottom row, which is stored row r0: height 240, y
    // 20 and h 100 give r0 = 120. The pointer is already moved to the first visible column.
    auto outRow = [&](int32_t i) {
        return dstPixels + size_t(r0 + i) * dstStride + size_t(x + k0) * 3;
    };
    const bool fast = FastPath();

    if (sx == 65536 && sy == 65536) {
        // With full width and equal strides the rows lie end to end in both frames, so one copy
        // moves them all, padding included.
        if (x == 0 && k0 == 0 && int32_t(cols) == dst.width && srcStride == dstStride) {
            FastCopy(outRow(i0), srcPixels + size_t(i0) * srcStride, size_t(i1 - i0) * dstStride);
            return true;
        }
        for (int32_t i = i0; i < i1; ++i)
            FastCopy(outRow(i), srcPixels + size_t(i) * srcStride + size_t(k0) * 3, cols * 3);
        return true;
    }

    // Nearest neighbour: destination row i takes source row
    // ceil((i + 1) * sy / 65536) - 1, and the same for columns.
    int64_t previousRow = -1;
    // Remembers the last row written. When the next row takes the same source row, as in vertical
    // enlargement, it is copied from there instead of being sampled again.
    uint8_t* previousOut = nullptr;
    for (int32_t i = i0; i < i1; ++i) {
        // At half scale (sy = 32768) rows 0, 1, 2, 3 take source rows 0, 0, 1, 1. The minimum
        // keeps the result within the last source row.
        const int64_t srcRow =
            std::min<int64_t>(((int64_t(i) + 1) * sy + 65535) / 65536 - 1, src.height - 1);
        uint8_t* out = outRow(i);
        if (srcRow == previousRow && previousOut) {
            FastCopy(out, previousOut, cols * 3);
            previousOut = out;
            continue;
        }
        const uint8_t* in = srcPixels + size_t(srcRow) * srcStride;
        // Starting at k0 * sx counts the columns cut off at the left, so clipping does not shift
        // the sampling.
        uint64_t acc = uint64_t(k0) * sx;
        for (size_t k = 0; k < cols; ++k) {
            acc += sx;
            const size_t col =
                std::min<uint64_t>((acc + 65535) / 65536 - 1, uint32_t(src.width) - 1);
            const uint8_t* p = in + col * 3;
            // One hint every eight pixels, that is every 24 bytes written, keeps the prefetches
            // few.
            if (fast && (k & 7) == 0) {
                Prefetch(p + 64);
                Prefetch(out + k * 3 + 64);
            }
            out[k * 3] = p[0];
            out[k * 3 + 1] = p[1];
            out[k * 3 + 2] = p[2];
        }
        previousRow = srcRow;
        previousOut = out;
    }
    return true;
}

void ApplyLayerEffects(SlotPlayerPart& part, uint8_t* layer, uint32_t byteCount, int32_t width,
                       int32_t height) {
    RenderVisualEffects(part.visualEffects, layer, byteCount, width, height, part.slotIndex,
                        nullptr, 0, &part);
    if ((part.videoFlags & 0x4) && part.fadeLevel != 65535 && layer) {
        // The factor is the level's high byte: level 32768 gives 128, which turns a byte of 200
        // into 100.
        const uint32_t f = (part.fadeLevel / 256) & 0xff;
        const uint32_t n = byteCount / 3 * 3;
        for (uint32_t i = 0; i < n; ++i)
            layer[i] = static_cast<uint8_t>((layer[i] * f) >> 8);
        part.layerFade = f;
    } else {
        // 255 tells MixLayer that the layer is unfaded, so it can skip the blending.
        part.layerFade = 255;
    }
}

namespace {

enum class Mode { Standard, Stamp, BlueBox1, BlueBox2, ColourRange, BlackBox, WhiteBox };

// The first match in this order wins when several bits are set: a word with both stamp and blue
// box 1 mixes as blue box 1. The standard mix number is not looked up, as it is also the result
// when nothing matches.
Mode MixMode(uint32_t word) {
    const std::pair<int, Mode> order[] = {
        {kEffectColourRangeBox, Mode::ColourRange}, {kEffectBlueBox1, Mode::BlueBox1},
        {kEffectBlueBox2, Mode::BlueBox2},          {kEffectWhiteBox, Mode::WhiteBox},
        {kEffectBlackBox, Mode::BlackBox},          {kEffectStamp, Mode::Stamp}};
    for (const auto& [number, mode] : order)
        if (word & (1u << number))
            return mode;
    return Mode::Standard;
}

// The layer byte was already darkened by f, so only the picture is weighted here. With p = 200, l
// = 50 and f = 128 the result is (200 * 127 >> 8) + 50 = 149.
uint8_t Blend(uint8_t p, uint8_t l, uint32_t f) {
    return Sat(((p * (255 - f)) >> 8) + l);
}

// Over the whole picture, row by row: the bytes that pad a row to four are
// no pixel, and stepping over them would shift every later row's channels.
void MixBlueBox2(const SlotPlayerPart& part, uint8_t* picture, const uint8_t* layer,
                 uint32_t byteCount, int32_t width, int32_t height) {
    const uint32_t k = part.blueBoxLevel & 0xff;
    const uint32_t f = part.layerFade;
    const uint32_t stride = FrameStride(width), rowBytes = uint32_t(std::max(width, 0)) * 3;
    for (int32_t row = 0; row < height; ++row) {
        const uint32_t start = uint32_t(row) * stride;
        if (start + rowBytes > byteCount)
            break;
        for (uint32_t i = start; i < start + rowBytes; i += 3) {
            const uint8_t* l = layer + i;
            // Pure black in the layer leaves the picture as it is.
            if (l[0] == 0 && l[1] == 0 && l[2] == 0)
                continue;
            uint32_t t = (l[0] * k) >> 8;
            if (t == 0)
                t = 1;
            // The picture's share grows with the square of the scaled blue and shrinks as green
            // and red rise. Blue 100 with green and red 200 at level 128 gives t = 50 and a = 18,
            // so the layer dominates; blue 200 with green and red 20 reaches the cap of 255, and
            // the layer vanishes.
            const uint32_t a = std::min<uint32_t>(750 * t * t / ((l[2] + l[1] + 1u) * 256u), 255);
            // Fading moves the picture's share towards 255: a = 18 at f = 128 becomes 9 + 127 =
            // 136, and f = 0 gives 255.
            const uint32_t a2 = f == 255 ? a : ((a * f) >> 8) + 255 - f;
            for (int c = 0; c < 3; ++c)
                picture[i + c] = Sat((picture[i + c] * a2 + l[c] * (255 - a)) >> 8);
        }
    }
}

// Where the layer is mixed: its rectangle (the whole picture for -1), a
// stamp's centred half of it, kept inside the picture.
void LayerRect(const SlotPlayerPart& part, Mode mode, int32_t width, int32_t height, int32_t& x,
               int32_t& y, int32_t& w, int32_t& h) {
    x = part.mixRect[0];
    y = part.mixRect[1];
    w = part.mixRect[2];
    h = part.mixRect[3];
    // Half the size, moved in by a quarter, keeps the centre: 320 x 240 at 0, 0 becomes 160 x 120
    // at 80, 60.
    if (mode == Mode::Stamp) {
        x += w / 4;
        y += h / 4;
        w /= 2;
        h /= 2;
    }
    if (x == -1) {
        x = 0;
        y = 0;
        w = width;
        h = height;
    }
    // The origin is settled before the size is cut at the far edge: x = 600 and w = 100 in a width
    // of 640 leave w = 40.
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x > width)
        x = 0;
    if (x + w > width)
        w = width - x;
    if (y > height)
        y = 0;
    if (y + h > height)
        h = height - y;
}

// Whether a layer pixel is keyed out by the mode's colour range or box.
bool KeyedOut(const SlotPlayerPart& part, Mode mode, uint32_t f, uint32_t B, uint32_t G,
              uint32_t R) {
    const auto& range = part.colourRange;
    switch (mode) {
    case Mode::ColourRange:
        // An unfaded layer gets a tolerance of 5 on both sides. The lower limit is compared as
        // signed, since a limit of 3 becomes -2 and would wrap to a huge unsigned value.
        if (f == 255) {
            auto in = [](uint32_t v, uint32_t lo, uint32_t hi) {
                return int32_t(v) >= int32_t(lo & 0xff) - 5 && v <= (hi & 0xff) + 5;
            };
            return in(R, range[0], range[1]) && in(G, range[2], range[3]) &&
                   in(B, range[4], range[5]);
        } else {
            // The layer's bytes were darkened by f, so the limits are scaled alike: a lower limit
            // of 100 at f = 128 becomes 50.
            auto in = [f](uint32_t v, uint32_t lo, uint32_t hi) {
                return v >= (((lo & 0xff) * f) >> 8) && v <= (((hi & 0xff) * f) >> 8);
            };
            return in(R, range[0], range[1]) && in(G, range[2], range[3]) &&
                   in(B, range[4], range[5]);
        }
    case Mode::BlueBox1: {
        // Blue is weakened by the level before it is compared: blue 200 at level 128 gives 100,
        // which keys out the pixel when green is at most 100 and red below 100. The floor of 70
        // protects dark pixels, but only in an unfaded layer.
        const uint32_t t = (B * (part.blueBoxLevel & 0xff)) >> 8;
        return t >= G && t > R && (f != 255 || t >= 70);
    }
    case Mode::WhiteBox: {
        uint32_t k = part.whiteBoxLevel & 0xff;
        if (f != 255)
            k = (k * f) >> 8;
        // Red is compared strictly, so an unfaded level of 255 keys out nothing; likewise a black
        // box level of 0 below.
        return B >= k && G >= k && R > k;
    }
    case Mode::BlackBox: {
        const uint32_t k = part.blackBoxLevel & 0xff;
        return B <= k && G <= k && R < k;
    }
    default:
        return false;
    }
}

} // namespace

void MixLayer(const SlotPlayerPart& part, int32_t slotIndex, int32_t slotCount, uint8_t* picture,
              const uint8_t* layer, uint32_t byteCount, int32_t width, int32_t height) {
    if (slotCount < 2 || slotIndex < 2 || part.mixRect[2] == 0 || part.mixRect[3] == 0 || !layer ||
        !picture)
        return;
    CPerfCounter& counter = MixCounter();
    counter.Start();
    const Mode mode = MixMode(part.effectWords[0]);
    const uint32_t f = part.layerFade;
    // This mode covers the whole picture and does not use the slot's rectangle.
    if (mode == Mode::BlueBox2) {
        MixBlueBox2(part, picture, layer, byteCount, width, height);
        counter.Stop();
        return;
    }

    int32_t x = 0, y = 0, w = 0, h = 0;
    LayerRect(part, mode, width, height, x, y, w, h);
    const uint32_t stride = FrameStride(width);
    if (w <= 0 || h <= 0) {
        counter.Stop();
        return;
    }
    const bool fast = FastPath();
    // Converts the top-down y to the stored row of the rectangle's bottom edge.
    const int32_t bottom = height - y - h;
    const uint32_t rowBytes = uint32_t(w) * 3;
    for (int32_t r = 0; r < h; ++r) {
        const size_t offset = size_t(bottom + r) * stride + size_t(x) * 3;
        // A row past the byte count belongs to neither buffer.
        if (offset + rowBytes > byteCount)
            break;
        uint8_t* p = picture + offset;
        const uint8_t* l = layer + offset;
        if (mode == Mode::Standard) {
            // The fade is already in the layer's bytes, so a plain sum needs no factor.
            AddSaturated(p, l, rowBytes, fast);
            continue;
        }
        if (mode == Mode::Stamp) {
            if (f == 255)
                FastCopy(p, l, rowBytes);
            else
                for (uint32_t i = 0; i < rowBytes; ++i)
                    p[i] = Blend(p[i], l[i], f);
            continue;
        }
        for (uint32_t i = 0; i < rowBytes; i += 3) {
            const uint32_t B = l[i], G = l[i + 1], R = l[i + 2];
            const bool transparent = KeyedOut(part, mode, f, B, G, R);
            if (transparent)
                continue;
            for (int c = 0; c < 3; ++c)
                p[i + c] = f == 255 ? l[i + c] : Blend(p[i + c], l[i + c], f);
        }
    }
    counter.Stop();
}

} // namespace studio
