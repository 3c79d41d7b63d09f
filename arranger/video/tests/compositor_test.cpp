/*
 * Checks how the compositor lays one video layer over the picture below it. Mix passes two pnm
 * frames to MixLayerPixels, which writes the result into the lower one, and the tests compare it
 * with ImageMagick or with numbers worked out by hand. Separate tests cover placement, the rank of
 * the mix modes, field doubling, and the conditions for copying a stored frame without mixing.
 * Pixels are in the order blue, green, red, and rows are stored from the bottom up, while
 * placements count from the top.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "arranger/model/samples/sample_info.h"
#include "arranger/video/compositor.h"
#include "arranger/video/tests/video_fixtures.h"
#include "arranger/video/video_effects.h"
#include "platform/image/tests/pnm.h"

namespace vm = video_mask;
namespace vf = video_filter;

namespace {

using Compositor = VideoTest;

pnm::Frame Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    pnm::Frame f = pnm::Make(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = f.Pixel(x, y);
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    return f;
}

// The lower frame is both input and output, so a test that needs the original has to copy it
// first. Only its size is passed on, and the upper frame has to match it. A v of 255 is an opaque
// layer.
void Mix(const PlayListEntry& e, int v, pnm::Frame& lower, const pnm::Frame& upper) {
    MixLayerPixels(TheVideoContext(), e, v, lower.pixels.data(), upper.pixels.data(), lower.width,
                   lower.height);
}

// Opaque mixes against ImageMagick, the lower picture first, the upper
// second (u and v in its expressions).
TEST_F(Compositor, OpaqueModesAgreeWithImageMagick) {
    struct Case {
        const char* name;
        uint32_t mask;
        int rect[4];
        std::string options;
    };
    const std::string T = "200/255", B = "5/255";
    // The key limits differ by channel. For the white key, upper (200, 200, 200) stays because red
    // may equal 200, while red 201 with the same blue and green lets the lower picture through.
    // For the black key, (5, 5, 5) stays and red 4 lets it through. ImageMagick works with
    // fractions, so the values are scaled back to 0..255 and rounded first.
    const Case cases[] = {
        {"additive", vm::kAdditive, {-1, -1, -1, -1}, "-compose plus -composite"},
        {"punch",
         vm::kPunch,
         {10, 4, 12, 7},
         "\\( -clone 1 -crop 12x7+10+4 +repage \\) -delete 1 -geometry +10+4 -compose copy "
         "-composite"},
        {"white key",
         vm::kWhiteKey,
         {-1, -1, -1, -1},
         "-fx 'round(v.b*255) < 200 || round(v.g*255) < 200 || round(v.r*255) <= 200 ? v : u'"},
        {"black key",
         vm::kBlackKey,
         {-1, -1, -1, -1},
         "-fx 'round(v.b*255) > 5 || round(v.g*255) > 5 || round(v.r*255) >= 5 ? v : u'"},
    };
    // The odd width gives 31 x 3 = 93 bytes of pixels in a row, which brings out a wrong row step
    // that a width divisible by four would hide.
    const pnm::Frame lower = pnm::Pattern(31, 17, 3);
    pnm::Frame upper = pnm::Pattern(31, 17, 8);
    // Some pixels on either side of the keys' thresholds.
    for (int x = 0; x < 31; x += 3) {
        uint8_t* p = upper.Pixel(x, x % 17);
        // Odd columns get 201, just past the white limit in all channels, and even ones 4, just
        // under the black limit, so both keys have pixels to remove whatever the pattern holds.
        const uint8_t v = uint8_t(x % 2 ? 201 : 4);
        p[0] = p[1] = p[2] = v;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayListEntry e = VideoEntry();
        e.ple_VideoEffects = c.mask;
        std::copy(c.rect, c.rect + 4, e.ple_VideoRect);
        // Works on a copy, because the untouched lower picture is still needed as ImageMagick's
        // first input.
        pnm::Frame ours = lower;
        Mix(e, 255, ours, upper);
        pnm::Frame expected;
        ASSERT_TRUE(pnm::Convert(std::vector<const pnm::Frame*>{&lower, &upper}, c.options, dir_,
                                 expected));
        EXPECT_EQ(pnm::MaxDifference(ours, expected), 0);
    }
}

TEST_F(Compositor, PunchChangesOnlyItsRectangleCountedFromTheTop) {
    pnm::Frame lower = Solid(320, 240, 1, 2, 3);
    const pnm::Frame upper = Solid(320, 240, 200, 100, 50);
    PlayListEntry e = VideoEntry();
    e.ple_VideoEffects = vm::kPunch;
    // Picture rows 10 to 109 are memory rows 130 to 229. Counting from the bottom would change
    // memory rows 10 to 109 instead, and the loop would fail at once.
    const int32_t rect[4] = {10, 10, 100, 100};
    std::copy(rect, rect + 4, e.ple_VideoRect);
    Mix(e, 255, lower, upper);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const int top = 239 - y; // memory row y is picture row 239 - y
            const bool inside = x >= 10 && x < 110 && top >= 10 && top < 110;
            ASSERT_EQ(lower.Pixel(x, y)[0], inside ? 200 : 1) << x << "," << top;
        }
}

TEST_F(Compositor, PlacementsPastThePictureAreClipped) {
    struct Case {
        int32_t rect[4];
        int x, y, width, height;
    };
    // Four times -1 means the whole picture. A placement past the right or bottom edge loses what
    // sticks out: x 300 with width 100 leaves 320 - 300 = 20. A start beyond the picture is pulled
    // to the edge with size 0. A negative start moves to 0 but keeps its full size, 100 and not
    // 70.
    const Case cases[] = {
        {{-1, -1, -1, -1}, 0, 0, 320, 240},      {{10, 20, 100, 50}, 10, 20, 100, 50},
        {{300, 230, 100, 50}, 300, 230, 20, 10}, {{320, 0, 100, 50}, 320, 0, 0, 50},
        {{500, 300, 100, 50}, 320, 240, 0, 0},   {{-30, -10, 100, 50}, 0, 0, 100, 50},
    };
    for (const Case& c : cases) {
        PlayListEntry e = VideoEntry();
        std::copy(c.rect, c.rect + 4, e.ple_VideoRect);
        const VideoRect r = LayerPlacement(&e, 320, 240);
        EXPECT_EQ(r.x, c.x) << c.rect[0];
        EXPECT_EQ(r.y, c.y) << c.rect[0];
        EXPECT_EQ(r.width, c.width) << c.rect[0];
        EXPECT_EQ(r.height, c.height) << c.rect[0];
        EXPECT_LE(r.x + r.width, 320);
        EXPECT_LE(r.y + r.height, 240);
    }
    // Mixing a layer placed past the right edge touches nothing outside.
    pnm::Frame lower = Solid(8, 4, 0, 0, 0);
    const pnm::Frame upper = Solid(8, 4, 9, 9, 9);
    PlayListEntry e = VideoEntry();
    e.ple_VideoEffects = vm::kPunch;
    // In an 8 x 4 picture this leaves width 8 - 6 = 2 and height 4 - 1 = 3. With three bytes a
    // pixel that makes the 18 changed bytes counted below.
    const int32_t rect[4] = {6, 1, 50, 50};
    std::copy(rect, rect + 4, e.ple_VideoRect);
    Mix(e, 255, lower, upper);
    int changed = 0;
    for (uint8_t b : lower.pixels)
        changed += b == 9;
    EXPECT_EQ(changed, 2 * 3 * 3); // columns 6 and 7 of the lower three rows
}

// Translucent layers: every mix saturates instead of wrapping to 8 bits.
TEST_F(Compositor, TranslucentMixesSaturate) {
    struct Case {
        const char* name;
        uint32_t mask;
        uint8_t upper, lower;
        int v;
        uint8_t expected;
    };
    // Below 255 each row adds the whole upper value to the lower one times (255 - v) >> 8, with a
    // limit of 255. White key: 100 + ((250 x 127) >> 8) = 100 + 124 = 224. Additive: 100 + 49 =
    // 149. At v = 255 the additive mode adds the lower value in full, 200 + 100 = 300, and so
    // reaches the limit.
    const Case cases[] = {
        // 250 + ((200 x 127) >> 8) = 349: stays 255, never 93.
        {"colour key", vm::kColourKey, 250, 200, 128, 255},
        {"white key", vm::kWhiteKey, 100, 250, 128, 224},
        {"white key bright", vm::kWhiteKey, 90, 255, 20, 255},
        {"black key", vm::kBlackKey, 250, 200, 128, 255},
        {"punch", vm::kPunch, 250, 200, 128, 255},
        {"additive", vm::kAdditive, 100, 100, 128, 149},
        {"additive opaque", vm::kAdditive, 200, 100, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both pictures are plain grey, so one channel of one pixel stands for the whole result.
        pnm::Frame lower = Solid(3, 2, c.lower, c.lower, c.lower);
        const pnm::Frame upper = Solid(3, 2, c.upper, c.upper, c.upper);
        PlayListEntry e = VideoEntry();
        e.ple_VideoEffects = c.mask;
        Mix(e, c.v, lower, upper);
        EXPECT_EQ(lower.Pixel(1, 1)[2], c.expected);
    }
}

TEST_F(Compositor, BlueKeySoftEdge) {
    // High 60 %, low 40 %: lo 204, hi 306, slope 164482. K = 2 x 255 - 0 -
    // 255 = 255 gives a = 127.
    PlayListEntry e = VideoEntry();
    // The bounds are percentages of 510, the largest K: 60 % is 306 and 40 % is 204. The slope is
    // 256 x 65536 / (306 - 204) = 164482, and a = ((255 - 204) x 164482) >> 16 = 127.
    e.ple_VideoEffects = vm::kBlueKey;
    e.ple_VideoParams2[kBlueKeyHigh] = 60;
    e.ple_VideoParams2[kBlueKeyLow] = 40;
    pnm::Frame lower = Solid(1, 1, 100, 100, 100);
    const pnm::Frame upper = Solid(1, 1, 255, 0, 255);
    Mix(e, 255, lower, upper);
    // The weights add up to 256, so the shift by 8 divides exactly by their sum. This gives red
    // 178, blue 113 and green 49; halving the layer's blue takes the key colour out of the soft
    // edge.
    const int a = 127, b = 256 - a;
    EXPECT_EQ(lower.Pixel(0, 0)[2], (b * 255 + a * 100) >> 8);          // red
    EXPECT_EQ(lower.Pixel(0, 0)[0], (a * 100 + ((b * 255) >> 1)) >> 8); // blue, halved
    EXPECT_EQ(lower.Pixel(0, 0)[1], (b * 0 + a * 100) >> 8);            // green
    // Under the low bound the layer replaces the composite; above the high
    // bound the composite stays.
    pnm::Frame l2 = Solid(2, 1, 100, 100, 100);
    // The first pixel has K = 2 x 10 - 200 - 10 = -190, under 204, and shows the layer. The second
    // is set to pure blue, K = 510, above 306, and shows the composite.
    pnm::Frame u2 = Solid(2, 1, 10, 200, 10);
    std::memcpy(u2.Pixel(1, 0), "\xFF\x00\x00", 3);
    Mix(e, 255, l2, u2);
    EXPECT_EQ(l2.Pixel(0, 0)[1], 200);
    EXPECT_EQ(l2.Pixel(1, 0)[0], 100);
    // The green key mirrors it on the green channel.
    PlayListEntry g = VideoEntry();
    g.ple_VideoEffects = vm::kGreenKey;
    g.ple_VideoParams2[kGreenKeyHigh] = 60;
    g.ple_VideoParams2[kGreenKeyLow] = 40;
    pnm::Frame l3 = Solid(1, 1, 100, 100, 100);
    // Green 255, red 255 and blue 0 give the same K of 255 and so the same a of 127. Here green is
    // the halved channel, 113, and blue keeps just the composite's share, 49.
    Mix(g, 255, l3, Solid(1, 1, 0, 255, 255));
    EXPECT_EQ(l3.Pixel(0, 0)[1], (a * 100 + ((b * 255) >> 1)) >> 8);
    EXPECT_EQ(l3.Pixel(0, 0)[0], (a * 100) >> 8);
}

TEST_F(Compositor, RatioKeyAndModeOrder) {
    PlayListEntry e = VideoEntry();
    e.ple_VideoEffects = vm::kRatioKey;
    // U = (200, 10, 10), level 200: k = 156, a = min(255, 156 x 750 x 156 /
    // (21 x 256)) = 255, b = 0: the composite stays. Pure black U is skipped.
    pnm::Frame lower = Solid(2, 1, 50, 60, 70);
    pnm::Frame upper = Solid(2, 1, 200, 10, 10);
    std::memset(upper.Pixel(1, 0), 0, 3);
    Mix(e, 255, lower, upper);
    // The weight goes up to 255 but the shift divides by 256, so even a composite that is kept in
    // full drops from 50 to 49. The black pixel beside it is skipped and stays exactly 50.
    EXPECT_EQ(lower.Pixel(0, 0)[0], (50 * 255) >> 8);
    EXPECT_EQ(lower.Pixel(1, 0)[0], 50);
    // U = (10, 200, 200): k = 7, a = 7 x 750 x 7 / (401 x 256) = 0, b = 255.
    pnm::Frame l2 = Solid(1, 1, 50, 60, 70);
    // The divisor is the sum of the other two channels plus 1, here 401 against 21 above, so a
    // colour with little blue keeps the layer: 200 x 255 >> 8 = 199.
    Mix(e, 255, l2, Solid(1, 1, 10, 200, 200));
    EXPECT_EQ(l2.Pixel(0, 0)[1], (200 * 255) >> 8);

    struct Case {
        uint32_t mask, filters;
        MixMode mode;
    };
    // An entry can have several bits set, but one mode wins. Each row pairs a mode with lower
    // ones, which gives the rank colour, blue, glass relief, cascade, ratio, green, white, black,
    // punch. The two filters thus rank between the blue key and the ratio key. Additive is what
    // remains, also for the alpha key bit and for no bits.
    const Case order[] = {
        {vm::kColourKey | vm::kBlueKey, 0, MixMode::ColourKey},
        {vm::kBlueKey | vm::kRatioKey, vf::kGlassRelief, MixMode::BlueKey},
        {vm::kRatioKey, vf::kGlassRelief | vf::kCascade, MixMode::GlassRelief},
        {vm::kRatioKey, vf::kCascade, MixMode::Cascade},
        {vm::kRatioKey | vm::kGreenKey, 0, MixMode::RatioKey},
        {vm::kGreenKey | vm::kWhiteKey, 0, MixMode::GreenKey},
        {vm::kWhiteKey | vm::kBlackKey, 0, MixMode::WhiteKey},
        {vm::kBlackKey | vm::kPunch, 0, MixMode::BlackKey},
        {vm::kPunch | vm::kAdditive, 0, MixMode::Punch},
        {vm::kAlphaKey, 0, MixMode::Additive},
        {0, 0, MixMode::Additive},
    };
    for (const Case& c : order) {
        PlayListEntry m = VideoEntry();
        m.ple_VideoEffects = c.mask;
        m.ple_VideoFilters = c.filters;
        EXPECT_EQ(MixModeOf(m), c.mode) << c.mask;
    }
}

// Each row is filled with its number plus 1, so a result tells which row it came from. With true
// the even rows are copied over the odd ones after them, with false the odd rows over the even
// ones before them.
TEST_F(Compositor, FieldDoubling) {
    pnm::Frame f = pnm::Make(2, 5);
    for (int r = 0; r < 5; ++r)
        std::memset(f.Pixel(0, r), r + 1, 6);
    pnm::Frame a = f, b = f;
    DoubleField(a.pixels.data(), 2, 5, true);
    DoubleField(b.pixels.data(), 2, 5, false);
    // Five rows leave the last without a partner, so it stays 5 in both directions; a loop that
    // didn't check for the odd row would read past the picture.
    const uint8_t wantA[5] = {1, 1, 3, 3, 5}, wantB[5] = {2, 2, 4, 4, 5};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(a.Pixel(1, r)[2], wantA[r]);
        EXPECT_EQ(b.Pixel(1, r)[2], wantB[r]);
    }
}

// One case's inputs to the two pass-through tests; each case names only what it
// changes from an untreated full-size layer in the middle of its object.
constexpr uint32_t kXvid = 0x44495658;

// The defaults describe a layer that passes both tests. The rows use designated initializers,
// which have to follow the order of these members, so moving a member can break the table.
struct PassThroughInput {
    int32_t rect[4] = {-1, -1, -1, -1};
    const SampleInfo* track = nullptr;
    bool trackEffect = false;
    int W = 320, frameW = 320;
    uint32_t mask = 0, filters = 0;
    int32_t volume = 65535, pos = 500;
    uint32_t code = kXvid;
    double rate = 25;
};

// Two separate questions are tested: whether the layer's size, placement and track allow a copy,
// and whether codec, rate, effects, level and fades do. No row fails both, so each shows that the
// other answer isn't affected.
TEST_F(Compositor, PassThroughDecision) {
    SampleInfo full{}, quiet{};
    full.si_Volume = 32767;
    // One step below full volume is already enough to refuse the copy, as stored sound or pictures
    // can't be scaled. A null track, the default, doesn't stand in the way.
    quiet.si_Volume = 32766;
    // The lower-case code differs from kXvid by 0x20 in each byte, the distance between the cases
    // in ASCII, and has to count as the same codec.
    const uint32_t xvidLower = 0x64697678, other = 0x3247504D;
    struct Case {
        const char* name;
        PassThroughInput in;
        bool layer, stream;
    };
    const Case cases[] = {
        {"untreated, unset placement", {}, true, true},
        {"explicit whole placement", {.rect = {0, 0, 320, 240}, .track = &full}, true, true},
        {"other placement", {.rect = {0, 0, 160, 240}, .track = &full}, false, true},
        {"other size", {.W = 640}, false, true},
        {"quiet track", {.track = &quiet}, false, true},
        {"track effect", {.track = &full, .trackEffect = true}, false, true},
        {"code in other case", {.code = xvidLower}, true, true},
        {"other code", {.code = other}, true, false},
        {"other rate", {.rate = 29.97}, true, false},
        {"effect bit", {.mask = vm::kGrey}, true, false},
        {"filter bit", {.filters = vf::kBlur}, true, false},
        {"lower level", {.volume = 65534}, true, false},
        {"inside the fade in", {.pos = 120}, true, false},
        {"inside the fade out", {.pos = 950}, true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const PassThroughInput& c = row.in;
        PlayListEntry e = VideoEntry();
        std::copy(c.rect, c.rect + 4, e.ple_VideoRect);
        e.ple_VideoEffects = c.mask;
        e.ple_VideoFilters = c.filters;
        e.ple_Volume = c.volume;
        // The object runs from 100 to 1000, fading in until 150 and out from 900. The default
        // position 500 lies between the fades, 120 inside the first and 950 inside the second.
        e.ple_Start = 100;
        e.ple_FadeIn = 50;
        e.ple_End = 1000;
        e.ple_FadeOut = 100;
        // Heights follow from the widths at 4:3, 320 to 240 and 640 to 480, so a row changes both
        // sides of a size by naming one.
        EXPECT_EQ(LayerAllowsPassThrough(&e, c.track, c.trackEffect, c.W, c.W * 3 / 4, c.frameW,
                                         c.frameW * 3 / 4),
                  row.layer);
        EXPECT_EQ(StreamAllowsPassThrough(e, c.pos, c.code, c.rate, kXvid, 25.0), row.stream);
    }
}

} // namespace
