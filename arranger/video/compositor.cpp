/*
 * Mixes one video layer into a composite picture; both are bottom-up 24-bit pixel buffers of the
 * same size, without headers, and v from 0 to 255 is the layer's strength. MixLayerPixels takes
 * the rectangle from MixRectangle and one mode from MixModeOf, then runs that mode's rule on the
 * pixels inside, writing into the composite. The two relief modes instead warp the whole composite
 * by maps built from the layer. Separate helpers place a layer, double a field, and test whether a
 * layer and its stream meet the conditions for passing through unmixed.
 */
#include "arranger/video/compositor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/video/video_context.h"
#include "arranger/video/video_effects.h"

namespace vm = video_mask;
namespace vf = video_filter;

namespace {

inline uint8_t Sat(int v) {
    return uint8_t(v > 255 ? 255 : (v < 0 ? 0 : v));
}

// L faded by v, with U over it.
inline uint8_t Over(int l, int u, int v) {
    // The layer is added at full value, so it has to arrive already dimmed by v. With l = 200, u =
    // 50 and v = 128: 200 * 127 >> 8 = 99, plus 50 gives 149.
    return Sat(((l * (255 - v)) >> 8) + u);
}

int Param(const PlayListEntry& e, int i) {
    return int(e.ple_VideoParams[i] & 0xFF);
}

// The rectangle counts y from the top, the rows are stored from the bottom: with H = 240, y = 10
// and a height of 50, the first row is 180. Nothing is clipped here, so the rectangle must already
// lie inside the picture.
template <typename Fn>
void EachPixel(const VideoRect& r, int W, int H, uint8_t* composite, const uint8_t* layer, Fn fn) {
    const int stride = FrameStride(W);
    const int bottom = H - r.y - r.height;
    for (int i = 0; i < r.height; ++i) {
        const std::size_t off = std::size_t(bottom + i) * stride + std::size_t(r.x) * 3;
        uint8_t* L = composite + off;
        const uint8_t* U = layer + off;
        for (int j = 0; j < r.width; ++j, L += 3, U += 3)
            fn(L, U);
    }
}

// Where the layer's pixel passes the key: opaque, the layer's pixel;
// translucent, the layer over the faded composite, saturated.
template <typename Key>
void KeyedCopy(const VideoRect& r, int W, int H, uint8_t* comp, const uint8_t* layer, int v,
               Key passes) {
    EachPixel(r, W, H, comp, layer, [&](uint8_t* L, const uint8_t* U) {
        if (!passes(U))
            return;
        if (v == 255)
            std::memcpy(L, U, 3);
        else
            for (int c = 0; c < 3; ++c)
                L[c] = Over(L[c], U[c], v);
    });
}

// Blue and green keys: the key channel is k (0 blue, 1 green), the third
// channel t; red is channel 2.
void ChromaKey(const PlayListEntry& e, int v, const VideoRect& r, int W, int H, uint8_t* comp,
               const uint8_t* layer, int k, int t, int highParam, int lowParam) {
    if (v == 0)
        return;
    // The bounds are percentages of 510, the highest value 2 * 255 that K can reach: 50 becomes
    // 255.
    const int64_t hi = int64_t(e.ple_VideoParams2[highParam]) * 510 / 100;
    const int64_t lo = int64_t(e.ple_VideoParams2[lowParam]) * 510 / 100;
    // A fixed-point factor that spreads the band from lo to hi over 0 to 256. With lo = 51 and hi
    // = 255 it is 82241, and K = 153, halfway, gives 127. When hi is not above lo the band is
    // empty and the factor goes unused.
    const int64_t s = hi > lo ? (int64_t(1) << 24) / (hi - lo) : 1;
    const int64_t hiV = v == 255 ? hi : (hi * v) / 256;
    const int64_t loV = v == 255 ? lo : (lo * v) / 256;
    EachPixel(r, W, H, comp, layer, [&](uint8_t* L, const uint8_t* U) {
        // Pure key colour gives 510 and any grey gives 0. Up to the low bound the layer is drawn,
        // above the high bound the composite stays, and between them the two are blended.
        const int K = 2 * U[k] - U[2] - U[t];
        if (K <= loV) {
            if (v == 255)
                std::memcpy(L, U, 3);
            else
                for (int c = 0; c < 3; ++c)
                    L[c] = Over(L[c], U[c], v);
            return;
        }
        if (K > hiV)
            return;
        int64_t a = ((K - loV) * s) >> 16;
        if (v != 255) {
            if (a > 255)
                a = 256;
            // a is the composite's weight and rises as the layer fades: a = 100 with v = 128
            // becomes 50 + 127 = 177.
            a = ((a * v) >> 8) + 255 - v;
        }
        const int64_t b = 256 - a;
        L[2] = Sat(int((b * U[2] + a * L[2]) >> 8));
        // The layer's key channel counts only half, which holds down the key colour's tint in the
        // blended edge.
        L[k] = Sat(int((a * L[k] + ((b * U[k]) >> 1)) >> 8));
        L[t] = Sat(int((b * U[t] + a * L[t]) >> 8));
    });
}

void Relief(VideoContext& ctx, int mode, int W, int H, uint8_t* comp, const uint8_t* layer) {
    const int stride = FrameStride(W);
    ctx.relief.SetSource(layer, stride);
    ctx.relief.BuildFromSource(W, H, mode);
    // The remap reads from a copy because it writes into the composite; in place it would fetch
    // pixels already replaced.
    std::vector<uint8_t> copy(comp, comp + std::size_t(stride) * H);
    IplImage src, dst;
    for (IplImage* i : {&src, &dst}) {
        i->width = W;
        i->height = H;
        i->widthStep = stride;
        i->imageSize = stride * H;
    }
    src.imageData = copy.data();
    dst.imageData = comp;
    iplRemap(&src, ctx.relief.XMap(), ctx.relief.YMap(), &dst, IPL_INTER_LINEAR);
}

} // namespace

// A stored width of -1 means the whole picture, as does a missing entry.
VideoRect LayerPlacement(const PlayListEntry* e, int W, int H) {
    VideoRect r;
    if (e == nullptr || e->ple_VideoRect[2] == -1) {
        r.width = W;
        r.height = H;
        r.whole = true;
        return r;
    }
    // Both axes clipped: a stored position past the picture leaves nothing.
    r.x = std::clamp(e->ple_VideoRect[0], 0, W);
    r.y = std::clamp(e->ple_VideoRect[1], 0, H);
    // Computed in 64 bits, since W minus a very negative position could overflow an int. At x =
    // 300 in a picture 320 wide, a width of 100 is cut to 20.
    r.width = std::clamp(std::min<int64_t>(e->ple_VideoRect[2], int64_t(W) - e->ple_VideoRect[0]),
                         int64_t(0), int64_t(W - r.x));
    r.height = std::clamp(std::min<int64_t>(e->ple_VideoRect[3], int64_t(H) - e->ple_VideoRect[1]),
                          int64_t(0), int64_t(H - r.y));
    return r;
}

// Here -1 in the x position, not in the width, stands for the whole picture. A start past the
// right or top-down end goes back to 0, and a negative one crops: x = -20 with a width of 100
// leaves 80 pixels from 0.
VideoRect MixRectangle(const PlayListEntry& e, int W, int H) {
    VideoRect r;
    if (e.ple_VideoRect[0] == -1) {
        r.width = W;
        r.height = H;
        r.whole = true;
        return r;
    }
    r.x = e.ple_VideoRect[0];
    r.y = e.ple_VideoRect[1];
    int width = e.ple_VideoRect[2], height = e.ple_VideoRect[3];
    if (r.x >= W)
        r.x = 0;
    if (r.y >= H)
        r.y = 0;
    if (r.x < 0) {
        width += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        height += r.y;
        r.y = 0;
    }
    r.width = std::clamp(width, 0, W - r.x);
    r.height = std::clamp(height, 0, H - r.y);
    return r;
}

// The order of the tests is the priority when several flags are set: a blue key wins over a
// relief, and a relief over a green key. With none of them set the layer is added.
MixMode MixModeOf(const PlayListEntry& e) {
    const uint32_t m = e.ple_VideoEffects, f = e.ple_VideoFilters;
    if (m & vm::kColourKey)
        return MixMode::ColourKey;
    if (m & vm::kBlueKey)
        return MixMode::BlueKey;
    if (f & vf::kGlassRelief)
        return MixMode::GlassRelief;
    if (f & vf::kCascade)
        return MixMode::Cascade;
    if (m & vm::kRatioKey)
        return MixMode::RatioKey;
    if (m & vm::kGreenKey)
        return MixMode::GreenKey;
    if (m & vm::kWhiteKey)
        return MixMode::WhiteKey;
    if (m & vm::kBlackKey)
        return MixMode::BlackKey;
    if (m & vm::kPunch)
        return MixMode::Punch;
    return MixMode::Additive;
}

void MixLayerPixels(VideoContext& ctx, const PlayListEntry& e, int v, uint8_t* comp,
                    const uint8_t* layer, int W, int H) {
    const VideoRect r = MixRectangle(e, W, H);
    if (r.width <= 0 || r.height <= 0)
        return;
    switch (MixModeOf(e)) {
    case MixMode::ColourKey: {
        // Bounds in blue, green, red order.
        int low[3] = {Param(e, kColourKeyBlueLow), Param(e, kColourKeyGreenLow),
                      Param(e, kColourKeyRedLow)};
        int high[3] = {Param(e, kColourKeyBlueHigh), Param(e, kColourKeyGreenHigh),
                       Param(e, kColourKeyRedHigh)};
        for (int c = 0; c < 3; ++c) {
            // At full strength the bounds widen by 5, so 100 to 120 becomes 95 to 125. Otherwise
            // they shrink with the dimmed layer: at v = 128 they are 50 to 60.
            if (v == 255) {
                low[c] -= 5;
                high[c] += 5;
            } else {
                low[c] = (v * low[c]) >> 8;
                high[c] = (v * high[c]) >> 8;
            }
        }
        EachPixel(r, W, H, comp, layer, [&](uint8_t* L, const uint8_t* U) {
            bool outside = false;
            for (int c = 0; c < 3; ++c)
                outside = outside || U[c] < low[c] || U[c] > high[c];
            // A pixel with all three channels within the bounds is the key colour and leaves the
            // composite as it is.
            if (!outside)
                return;
            if (v == 255)
                std::memcpy(L, U, 3);
            else
                for (int c = 0; c < 3; ++c)
                    L[c] = Sat(U[c] + ((L[c] * (255 - v)) >> 8));
        });
        break;
    }
    case MixMode::BlueKey:
        ChromaKey(e, v, r, W, H, comp, layer, 0, 1, kBlueKeyHigh, kBlueKeyLow);
        break;
    case MixMode::GreenKey:
        ChromaKey(e, v, r, W, H, comp, layer, 1, 0, kGreenKeyHigh, kGreenKeyLow);
        break;
    case MixMode::GlassRelief:
        // Neither the rectangle nor v enters the relief modes; the rectangle only has to be
        // non-empty to get here.
        Relief(ctx, 0, W, H, comp, layer);
        break;
    case MixMode::Cascade:
        Relief(ctx, 1, W, H, comp, layer);
        break;
    case MixMode::RatioKey: {
        const uint32_t level = uint32_t(Param(e, kRatioKeyLevel));
        EachPixel(r, W, H, comp, layer, [&](uint8_t* L, const uint8_t* U) {
            if (U[0] == 0 && U[1] == 0 && U[2] == 0)
                return;
            const uint32_t k = std::max<uint32_t>(1, (level * U[0]) >> 8);
            // The composite's weight grows with the square of the layer's blue and falls with its
            // red and green; the added 1 keeps the divisor above zero. Blue 50, green 100 and red
            // 100 at level 255 give k = 49 and a = 34, so the layer's weight b is 221.
            uint32_t a = std::min<uint32_t>(255, k * 750 * k / ((U[2] + 1u + U[1]) * 256));
            const uint32_t b = 255 - a;
            // Only the composite's weight follows v; b was taken before, as the layer is dimmed
            // already.
            if (v != 255)
                a = ((a * uint32_t(v)) >> 8) + 255 - uint32_t(v);
            for (int c = 0; c < 3; ++c)
                L[c] = Sat(int((L[c] * a + U[c] * b) >> 8));
        });
        break;
    }
    case MixMode::WhiteKey: {
        // The level follows v like the layer: 240 at v = 128 becomes 120. Pixels bright in all
        // three channels are left out, but at a level of 255 the test on red lets every pixel
        // through.
        const int T = v == 255 ? Param(e, kWhiteKeyLevel) : (Param(e, kWhiteKeyLevel) * v) >> 8;
        KeyedCopy(r, W, H, comp, layer, v,
                  [T](const uint8_t* U) { return U[0] < T || U[1] < T || U[2] <= T; });
        break;
    }
    case MixMode::BlackKey: {
        // Pixels dark in all three channels are left out; at level 0 the test on red passes
        // everything, black included.
        const int T = Param(e, kBlackKeyLevel);
        KeyedCopy(r, W, H, comp, layer, v,
                  [T](const uint8_t* U) { return U[0] > T || U[1] > T || U[2] >= T; });
        break;
    }
    case MixMode::Punch:
        KeyedCopy(r, W, H, comp, layer, v, [](const uint8_t*) { return true; });
        break;
    case MixMode::Additive:
        EachPixel(r, W, H, comp, layer, [&](uint8_t* L, const uint8_t* U) {
            // At full strength the composite is not faded; Over with v = 255 would drop it and
            // leave only the layer.
            for (int c = 0; c < 3; ++c)
                L[c] = v == 255 ? Sat(L[c] + U[c]) : Over(L[c], U[c], v);
        });
        break;
    }
}

// Field A keeps the even rows of the buffer and copies each over the odd row after it; field B
// does the reverse. With an odd height the last row has no partner and stays unchanged.
void DoubleField(uint8_t* pixels, int width, int height, bool fieldA) {
    const int stride = FrameStride(width);
    const auto row = [&](int i) { return pixels + std::size_t(i) * stride; };
    for (int k = 0; 2 * k + 1 < height; ++k) {
        if (fieldA)
            std::memcpy(row(2 * k + 1), row(2 * k), std::size_t(stride));
        else
            std::memcpy(row(2 * k), row(2 * k + 1), std::size_t(stride));
    }
}

// The sizes must match and the layer must fill the picture exactly. A missing entry counts as
// filling it, a missing track as full volume without effects.
bool LayerAllowsPassThrough(const PlayListEntry* e, const SampleInfo* track, bool trackEffectActive,
                            int W, int H, int frameWidth, int frameHeight) {
    if (W != frameWidth || H != frameHeight)
        return false;
    if (e != nullptr && e->ple_VideoRect[2] != -1) {
        const int32_t* p = e->ple_VideoRect;
        if (!(p[0] == 0 && p[1] == 0 && p[2] == W && p[3] == H))
            return false;
    }
    return track == nullptr || (track->si_Volume > 32766 && !trackEffectActive);
}

bool StreamAllowsPassThrough(const PlayListEntry& e, int32_t pos, uint32_t streamCode,
                             double streamRate, uint32_t exportCode, double exportRate) {
    // The codes are compared byte by byte without regard to case, so DIVX matches divx.
    for (int i = 0; i < 4; ++i) {
        const int a = std::tolower(int((streamCode >> (8 * i)) & 0xFF));
        const int b = std::tolower(int((exportCode >> (8 * i)) & 0xFF));
        if (a != b)
            return false;
    }
    if (streamRate != exportRate)
        return false;
    // The position must lie outside both fades: a start of 1000 with a fade-in of 200 and an end
    // of 5000 with a fade-out of 500 allow 1200 to 4499. The 64-bit sums cannot overflow.
    if (!(int64_t(e.ple_Start) + e.ple_FadeIn <= pos && pos < int64_t(e.ple_End) - e.ple_FadeOut))
        return false;
    return !EntryHasVideoEffects(&e, true);
}
