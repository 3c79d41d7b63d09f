/*
 * Treats one 24-bit frame in place and works out which source sample belongs to an arrangement
 * position. ApplyVideoEffects runs geometry, filters, colours and level in that fixed order; with
 * an echo bit set, the chain works on the entry's trail buffer instead of the fresh frame, and the
 * two meet in the final Blend. The filters borrow the work image and the maps of the shared
 * VideoContext, which also receives the mix level and the time spent. Colours and level have a
 * plain loop and an SSE2 path that must agree byte for byte. VideoSourcePosition and
 * EntryHasVideoEffects only read the entry.
 */
#include "arranger/video/video_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/video/video_context.h"
#include "platform/image/ipl.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define BRIVIO_VIDEO_SSE2 1
#endif

namespace vm = video_mask;
namespace vf = video_filter;

namespace {

void SwapRows(uint8_t* a, uint8_t* b, int bytes) {
    std::swap_ranges(a, a + bytes, b);
}

// Each effect works on what the one before it left, so the order of the tests matters when several
// bits are set. Rows are bottom-up: row 0 is the lowest line of the picture.
void Geometry(uint32_t mask, uint8_t* px, int w, int h, int stride) {
    const auto row = [&](int i) { return px + std::size_t(i) * stride; };
    // Copies the left half reversed over the right half. With w = 5, columns 0 and 1 go to 4 and
    // 3, and column 2 stays.
    const auto mirrorRight = [&](int r) {
        uint8_t* p = row(r);
        for (int j = 0; j < w / 2; ++j)
            std::memcpy(p + (w - 1 - j) * 3, p + j * 3, 3);
    };
    // The picture's top half, in the high rows, replaces the bottom half. A flip after this
    // changes nothing, as rows i and h - 1 - i are then equal.
    if (mask & vm::kMirrorVertical)
        for (int i = 0; i < h / 2; ++i)
            std::memcpy(row(i), row(h - 1 - i), std::size_t(w) * 3);
    if (mask & vm::kFlip)
        for (int i = 0; i < h / 2; ++i)
            SwapRows(row(i), row(h - 1 - i), w * 3);
    if (mask & vm::kMirrorHorizontal)
        for (int i = 0; i < h; ++i)
            mirrorRight(i);
    if (mask & vm::kFlop)
        for (int i = 0; i < h; ++i) {
            uint8_t* p = row(i);
            for (int j = 0; j < w / 2; ++j)
                std::swap_ranges(p + j * 3, p + j * 3 + 3, p + (w - 1 - j) * 3);
        }
    // The upper half is mirrored first, then copied down; with an even height the picture's top
    // left quarter thus fills all four.
    if (mask & vm::kKaleidoscope) {
        for (int i = h / 2; i < h / 2 + h / 2; ++i)
            mirrorRight(i);
        for (int i = 0; i < h / 2; ++i)
            std::memcpy(row(i), row(h - 1 - i), std::size_t(w) * 3);
    }
    if (mask & vm::kGrey)
        for (int i = 0; i < h; ++i) {
            uint8_t* p = row(i);
            for (int j = 0; j < w; ++j, p += 3)
                p[0] = p[1] = p[2] = uint8_t((p[0] + p[1] + p[2]) / 3);
        }
}

// The plain pixel formulas of the three false-colour effects.
inline void FalseColour1(uint8_t* p) {
    // Rotates the three bytes: 1, 2, 3 becomes 2, 3, 1. The first byte is saved because the next
    // line overwrites it.
    const uint8_t b = p[0];
    p[0] = p[1];
    p[1] = p[2];
    p[2] = b;
}
inline void FalseColour2(uint8_t* p) {
    // The opposite rotation: 1, 2, 3 becomes 3, 1, 2. With both bits set it undoes FalseColour1.
    const uint8_t b = p[0];
    p[0] = p[2];
    p[2] = p[1];
    p[1] = b;
}
inline void FalseColour3(uint8_t* p) {
    // Keeps bits 4 to 6 of the first two bytes and the top three bits of the third: 200 (0xC8)
    // becomes 64 in the former, 192 in the latter.
    p[0] &= 0x70;
    p[1] &= 0x70;
    p[2] &= 0xE0;
}

template <typename Op> void EachByte(uint8_t* px, std::size_t n, Op op) {
    for (std::size_t i = 0; i < n; ++i)
        px[i] = op(px[i]);
}

// Walks by rows and columns and so leaves the row padding alone, unlike EachByte over a whole
// image.
template <typename Op> void EachPixel(uint8_t* px, int w, int h, int stride, int from, Op op) {
    for (int r = 0; r < h; ++r)
        for (int j = from; j < w; ++j)
            op(px + std::size_t(r) * stride + j * 3);
}

#ifdef BRIVIO_VIDEO_SSE2
// Puts the eight bytes into the low half of the register, the first one lowest, and zeroes the
// high half.
__m128i Bytes8(const uint8_t (&b)[8]) {
    uint64_t v;
    std::memcpy(&v, b, 8);
    return _mm_cvtsi64_si128(int64_t(v));
}

// Whole image in 32-byte blocks, the rest one by one.
template <typename Vec, typename Op> void Blocks32(uint8_t* px, std::size_t n, Vec vec, Op op) {
    // vec and op must compute the same function, since the size decides which bytes get which: of
    // 70 bytes, 64 go through vec and the last 6 through op.
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        auto* a = reinterpret_cast<__m128i*>(px + i);
        _mm_storeu_si128(a, vec(_mm_loadu_si128(a)));
        _mm_storeu_si128(a + 1, vec(_mm_loadu_si128(a + 1)));
    }
    EachByte(px + i, n - i, op);
}

// Each row in steps of pixels, two pixels per 8-byte block, blocks
// overlapping by two bytes that are written back unchanged; the rest of the
// row by the plain formula.
template <typename Vec, typename Plain>
void PixelBlocks(uint8_t* px, int w, int h, int stride, int pixelsPerStep, Vec vec, Plain plain) {
    // Two pixels fill bytes 0 to 5 of a block; bytes 6 and 7 already belong to the pixel after
    // them.
    static const uint8_t keepBytes[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    const __m128i keep = Bytes8(keepBytes);
    for (int r = 0; r < h; ++r) {
        uint8_t* row = px + std::size_t(r) * stride;
        int j = 0;
        // The extra pixel gives the last block's two surplus bytes room inside the row. With w = 7
        // and a step of 6, that block covers bytes 12 to 19 of 21; with w = 6 the plain loop does
        // the whole row.
        for (; j + pixelsPerStep + 1 <= w; j += pixelsPerStep) {
            // All blocks of a step are read before any is written, so a
            // block's written overlap never feeds the next block's read.
            __m128i in[5], out[5];
            // pixelsPerStep must be even and at most 10, because the arrays above hold five
            // blocks.
            const int blocks = pixelsPerStep / 2;
            for (int b = 0; b < blocks; ++b)
                in[b] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + (j + 2 * b) * 3));
            for (int b = 0; b < blocks; ++b)
                out[b] =
                    _mm_or_si128(_mm_andnot_si128(keep, vec(in[b])), _mm_and_si128(keep, in[b]));
            // The stores must run upwards. Each one puts untreated bytes back at the start of the
            // next pair, and the following block's store then covers them with treated ones.
            for (int b = 0; b < blocks; ++b)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(row + (j + 2 * b) * 3), out[b]);
        }
        for (; j < w; ++j)
            plain(row + j * 3);
    }
}
#endif

void ColourPlain(uint32_t mask, uint8_t* px, int w, int h, int stride) {
    // Counts the row padding too, so the byte-wise effects change it as well, and the buffer must
    // hold stride times h bytes.
    const std::size_t n = std::size_t(stride) * h;
    if (mask & vm::kInvert)
        EachByte(px, n, [](uint8_t b) { return uint8_t(255 - b); });
    if (mask & vm::kFalseColours1)
        EachPixel(px, w, h, stride, 0, FalseColour1);
    if (mask & vm::kFalseColours2)
        EachPixel(px, w, h, stride, 0, FalseColour2);
    if (mask & vm::kFalseColours3)
        EachPixel(px, w, h, stride, 0, FalseColour3);
    // Setting the low five bits leaves eight levels, 31 to 255: 0x45 becomes 0x5F, and black is
    // lifted to 31. The medium step leaves four levels, from 63 up.
    if (mask & vm::kQuantiseLow)
        EachByte(px, n, [](uint8_t b) { return uint8_t(b | 0x1F); });
    if (mask & vm::kQuantiseMedium)
        EachByte(px, n, [](uint8_t b) { return uint8_t(b | 0x3F); });
    if (mask & vm::kQuantiseHigh)
        EachByte(px, n, [](uint8_t b) { return uint8_t(b >= 128 ? 255 : 0); });
}

#ifdef BRIVIO_VIDEO_SSE2
// Must keep the order of tests and the results of ColourPlain, as callers may pick either path for
// the same mask.
void ColourSimd(uint32_t mask, uint8_t* px, int w, int h, int stride) {
    const std::size_t n = std::size_t(stride) * h;
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    if (mask & vm::kInvert)
        Blocks32(
            px, n, [&](__m128i v) { return _mm_xor_si128(v, ones); },
            [](uint8_t b) { return uint8_t(255 - b); });
    if (mask & vm::kFalseColours1) {
        // Shifting right by 8 bits moves each byte one place down, shifting left by 16 moves it
        // two places up; the masks pick the wanted places. Bytes 1 2 3 4 5 6 become 2 3 1 5 6 4.
        static const uint8_t next[8] = {0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0, 0};
        static const uint8_t back[8] = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
        const __m128i mn = Bytes8(next), mb = Bytes8(back);
        PixelBlocks(
            px, w, h, stride, 6,
            [&](__m128i v) {
                return _mm_or_si128(_mm_and_si128(_mm_srli_epi64(v, 8), mn),
                                    _mm_and_si128(_mm_slli_epi64(v, 16), mb));
            },
            FalseColour1);
    }
    if (mask & vm::kFalseColours2) {
        // The mirror image of the shifts above: 1 2 3 4 5 6 become 3 1 2 6 4 5.
        static const uint8_t ahead[8] = {0xFF, 0, 0, 0xFF, 0, 0, 0, 0};
        static const uint8_t behind[8] = {0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0};
        const __m128i ma = Bytes8(ahead), mb = Bytes8(behind);
        PixelBlocks(
            px, w, h, stride, 6,
            [&](__m128i v) {
                return _mm_or_si128(_mm_and_si128(_mm_srli_epi64(v, 16), ma),
                                    _mm_and_si128(_mm_slli_epi64(v, 8), mb));
            },
            FalseColour2);
    }
    if (mask & vm::kFalseColours3) {
        static const uint8_t bits[8] = {0x70, 0x70, 0xE0, 0x70, 0x70, 0xE0, 0, 0};
        const __m128i m = Bytes8(bits);
        PixelBlocks(
            px, w, h, stride, 10, [&](__m128i v) { return _mm_and_si128(v, m); }, FalseColour3);
    }
    if (mask & vm::kQuantiseLow) {
        const __m128i q = _mm_set1_epi8(0x1F);
        Blocks32(
            px, n, [&](__m128i v) { return _mm_or_si128(v, q); },
            [](uint8_t b) { return uint8_t(b | 0x1F); });
    }
    if (mask & vm::kQuantiseMedium) {
        const __m128i q = _mm_set1_epi8(0x3F);
        Blocks32(
            px, n, [&](__m128i v) { return _mm_or_si128(v, q); },
            [](uint8_t b) { return uint8_t(b | 0x3F); });
    }
    if (mask & vm::kQuantiseHigh) {
        // The compare is signed, so bytes from 128 up count as negative and turn to 255, while 127
        // and below turn to 0.
        const __m128i zero = _mm_setzero_si128();
        Blocks32(
            px, n, [&](__m128i v) { return _mm_cmplt_epi8(v, zero); },
            [](uint8_t b) { return uint8_t(b >= 128 ? 255 : 0); });
    }
}
#endif

// The part of the fades that lets the level through, as a factor.
float FadedLevel(const PlayListEntry& e, const SampleInfo* track, int32_t pos) {
    // Full level is 65535. The track scales it by (si_Volume + 32768) / 65536, so a track volume
    // of 0 halves it to 32767.5.
    float f = float(e.ple_Volume);
    if (track != nullptr)
        f = f / 65536.0f * float(track->si_Volume + 32768);
    // With a start of 1000 and a fade-in of 400, position 1100 gets a quarter of the level. Where
    // the fades overlap only the fade-in counts, and the length tests keep a zero length from
    // dividing.
    if (pos < e.ple_Start + e.ple_FadeInLen && e.ple_FadeInLen > 0)
        f = f * float(pos - e.ple_Start) / float(e.ple_FadeInLen);
    else if (pos > e.ple_PlayEnd - e.ple_FadeOutLen && e.ple_FadeOutLen > 0)
        f = f * float(e.ple_PlayEnd - pos) / float(e.ple_FadeOutLen);
    // Before the start or past the end the fade would turn negative.
    return std::clamp(f, 0.0f, 65535.0f);
}

// Filters run in the order of the tests, each on the result of the one before. image must describe
// the same memory as pixels, since the whirlpool clears through pixels and the others go through
// image.
void RunFilters(VideoContext& ctx, uint32_t filters, IplImage& image, uint8_t* pixels, int w,
                int h) {
    // Copies the picture as it stands now, so that a filter can read its source while it
    // overwrites the frame.
    const auto toWork = [&]() -> IplImage* {
        ctx.work.EnsureSize(w, h);
        IplImage* work = ctx.work.Image();
        iplCopy(&image, work);
        return work;
    };
    const auto remap = [&](CWarpMap& map, int amount) {
        IplImage* work = toWork();
        map.Build(w, h, amount);
        iplRemap(work, map.XMap(), map.YMap(), &image, IPL_INTER_LINEAR);
    };
    if (filters & vf::kErode)
        iplErode(&image, &image, 12);
    if (filters & vf::kDilate)
        iplDilate(&image, &image, 12);
    if (filters & vf::kSandLight)
        remap(ctx.noiseMaps[0], 2);
    if (filters & vf::kSandMedium)
        remap(ctx.noiseMaps[1], 7);
    if (filters & vf::kSandStrong)
        remap(ctx.noiseMaps[2], 15);
    if (filters & vf::kContour3)
        iplFixedFilter(toWork(), &image, IPL_LAPLACIAN_3x3);
    if (filters & vf::kContour5)
        iplFixedFilter(toWork(), &image, IPL_LAPLACIAN_5x5);
    if (filters & vf::kBlur)
        iplBlur(&image, &image, 10, 10, 5, 5);
    // The copy must be taken before the frame is cleared. Clearing leaves black, not the old
    // picture, wherever the remap writes nothing.
    if (filters & vf::kLens) {
        IplImage* work = toWork();
        iplSet(&image, 0);
        const int amount = int(double(h) * 0.4);
        ctx.lens.Build(w, h, amount);
        iplRemap(work, ctx.lens.XMap(), ctx.lens.YMap(), &image, IPL_INTER_LINEAR);
    }
    if (filters & vf::kFisheye) {
        IplImage* work = toWork();
        iplSet(&image, 0);
        ctx.bulge.Build(w, h, 5);
        iplRemap(work, ctx.bulge.XMap(), ctx.bulge.YMap(), &image, IPL_INTER_LINEAR);
    }
    if (filters & vf::kWhirlpool) {
        IplImage* work = toWork();
        std::memset(pixels, 0, std::size_t(FrameStride(w)) * h);
        ctx.twirl.Build(w, h, 14000);
        iplRemap(work, ctx.twirl.XMap(), ctx.twirl.YMap(), &image, IPL_INTER_LINEAR);
    }
}

} // namespace

// Without SSE2 in the build, simd has no effect and the plain path runs.
void ApplyColourEffects(uint32_t mask, uint8_t* pixels, int width, int height, bool simd) {
    const int stride = FrameStride(width);
#ifdef BRIVIO_VIDEO_SSE2
    if (simd) {
        ColourSimd(mask, pixels, width, height, stride);
        return;
    }
#endif
    ColourPlain(mask, pixels, width, height, stride);
}

// Expects a level from 0 to 255. Even 255 is not neutral: 255 x 255 >> 8 gives 254. A negative
// size counts as empty.
void ApplyLevel(uint8_t* pixels, int32_t imageSize, int level, bool simd) {
    std::size_t i = 0;
    const std::size_t n = imageSize > 0 ? std::size_t(imageSize) : 0;
#ifdef BRIVIO_VIDEO_SSE2
    if (simd) {
        const __m128i zero = _mm_setzero_si128();
        // Bytes are widened to 16 bits; the largest product, 255 x 255 = 65025, still fits, so the
        // low half of the multiplication is all of it. 200 at level 128 gives 100.
        const __m128i l = _mm_set1_epi16(int16_t(level));
        for (; i + 16 <= n; i += 16) {
            auto* a = reinterpret_cast<__m128i*>(pixels + i);
            const __m128i v = _mm_loadu_si128(a);
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), l), 8);
            const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), l), 8);
            _mm_storeu_si128(a, _mm_packus_epi16(lo, hi));
        }
    }
#endif
    // Takes the bytes the blocks left over, or all of them when no block ran.
    for (; i < n; ++i)
        pixels[i] = uint8_t((pixels[i] * level) >> 8);
}

int32_t VideoSourcePosition(const PlayListEntry* e, int32_t pos) {
    if (e == nullptr)
        return 0;
    // 64 bits keep the sum from overflowing. Position 5000 in an entry starting at 4000 with
    // source start 300 gives 1300.
    int64_t a = int64_t(pos) + e->ple_SourceStart - e->ple_Start;
    // Folds positions past the loop start back into the loop; the part before it plays once. For a
    // loop from 1000 to 3000, 5500 loses two spans of 2000 and becomes 1500. The last test rules
    // out a zero span.
    if ((e->ple_Flags & PLE_LOOPED) && a > e->ple_LoopStart && e->ple_LoopEnd > e->ple_LoopStart) {
        const int64_t span = int64_t(e->ple_LoopEnd) - e->ple_LoopStart;
        a -= ((a - e->ple_LoopStart) / span) * span;
    }
    if (e->ple_VideoEffects & vm::kReverse)
        a = (e->ple_Projekt != nullptr ? e->ple_Projekt->pi_Size : 0) - a;
    if (e->ple_VideoEffects & vm::kDoubleSpeed)
        a *= 2;
    if (e->ple_VideoEffects & vm::kHalfSpeed)
        a /= 2;
    if (e->ple_VideoFilters & vf::kStrobes) {
        const ProjektInfo* p = CurrentProjekt;
        // Without a tempo there is no bar to hold.
        if (p != nullptr && p->pi_Tempo > 0) {
            // A bar is four beats: rate 44100 at tempo 120 gives 88200 samples. The cap on the
            // next line keeps a tiny tempo from exceeding int64.
            const double barD = std::trunc(double(p->pi_Rate) * 240.0 / p->pi_Tempo);
            const int64_t bar = barD > 4e18 ? int64_t(4e18) : int64_t(barD);
            int64_t step;
            // Several strobe bits at once match no case and get step 1, which holds nothing.
            switch (e->ple_VideoFilters & vf::kStrobes) {
            case vf::kStrobe1:
                step = bar;
                break;
            case vf::kStrobe2:
                step = bar / 2;
                break;
            case vf::kStrobe3:
                step = bar / 4;
                break;
            case vf::kStrobe4:
                step = bar / 8;
                break;
            default:
                step = 1;
            }
            // Rounds to the start of the step: with a quarter bar of 22050, 50000 is held at
            // 44100. The lower bound of 1 avoids a remainder by zero.
            step = std::max<int64_t>(step, 1);
            a -= a % step;
        }
    }
    // Stretch comes last, after the strobe hold. The clamp precedes the cast because converting an
    // out-of-range double is undefined.
    const double r = std::trunc(double(a) * e->ple_Stretch);
    return int32_t(std::clamp(r, -2147483648.0, 2147483647.0));
}

bool EntryHasVideoEffects(const PlayListEntry* e, bool levelSwitch) {
    if (e == nullptr)
        return false;
    // kTreatment includes the speed and reverse bits, which change which frame is shown; the key
    // bits, such as kBlueKey, lie outside it.
    return (levelSwitch && e->ple_Volume != 65535) || (e->ple_VideoEffects & vm::kTreatment) != 0 ||
           e->ple_VideoSpecial != 0 || e->ple_VideoFilters != 0;
}

void ApplyVideoEffects(PlayListEntry* e, const SampleInfo* track, int32_t, int32_t pos,
                       uint8_t* header, uint8_t* pixels, int32_t imageSize, bool levelSwitch, int w,
                       int h) {
    VideoContext& ctx = TheVideoContext();
    const double started = VideoClockMs();
    // Reset before the checks, so a call that treats nothing still leaves full level, and its time
    // is still counted.
    ctx.mixLevel = 255;
    if (e != nullptr && pixels != nullptr && w > 0 && h > 0) {
        const int stride = FrameStride(w);
        const std::size_t frameBytes = std::size_t(stride) * h;
        // Limits only the echo copies and the level pass. Geometry, filters and colours go by w
        // and h, so pixels must hold frameBytes whatever imageSize says.
        const std::size_t bytes =
            std::min<std::size_t>(frameBytes, std::size_t(std::max(imageSize, 0)));
        const uint32_t filters = e->ple_VideoFilters;
        IplImage image;
        std::vector<uint8_t> kept;
        const bool echo = (filters & vf::kEchoes) != 0;
        // The header only points at pixels, so filters write straight into the frame.
        if (filters != 0) {
            image.nChannels = 3;
            image.width = w;
            image.height = h;
            image.widthStep = stride;
            image.imageSize = int(frameBytes);
            image.imageData = pixels;
        }
        // Sets the fresh frame aside and loads the entry's trail in its place, so the steps below
        // treat the trail.
        if (echo) {
            kept.assign(pixels, pixels + frameBytes);
            std::memcpy(pixels, ctx.trails.GetBuffer(e, w, h), bytes);
        }
        Geometry(e->ple_VideoEffects, pixels, w, h, stride);
        if (filters != 0)
            RunFilters(ctx, filters, image, pixels, w, h);
        ApplyColourEffects(e->ple_VideoEffects, pixels, w, h, ctx.simd);
        if (levelSwitch) {
            const float f = FadedLevel(*e, track, pos);
            // Only exactly full level skips the pass; 65534 already becomes level 255 and darkens
            // slightly.
            if (f != 65535.0f) {
                const int level = int(f / 256.0f);
                ctx.mixLevel = level;
                ApplyLevel(pixels, int32_t(bytes), level, ctx.simd);
            }
        }
        // Stores the treated trail and restores the fresh frame, which therefore reaches Blend
        // untreated. The factors belong to the shared cache, so they are set for each blend; kEcho
        // wins when both echo bits are set.
        if (echo) {
            std::memcpy(ctx.trails.GetBuffer(e, w, h), pixels, bytes);
            std::memcpy(pixels, kept.data(), frameBytes);
            if (filters & vf::kEcho)
                ctx.trails.SetFactors(0.85f, 0.85f, 0.85f);
            else
                ctx.trails.SetFactors(0.9f, 0.7f, 0.2f);
            ctx.trails.Blend(e, 32000, w, h, pixels);
        }
    }
    (void)header;
    AddEffectTime(ctx, VideoClockMs() - started);
}
