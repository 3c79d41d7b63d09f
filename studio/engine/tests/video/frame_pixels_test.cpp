/*
 * Tests the pixel work on 24-bit frames: stretching one frame into another, running a slot's
 * effects and fade over its layer, and mixing that layer into the picture. These are the stages a
 * layer passes through, and the last test chains stretch and mix. Most expectations are small
 * hand-computed pixels, several of them repeated with the vector path off and on through
 * gProcessorInfo. Rows are stored bottom-up, whereas the rectangles handed to the stretch and mix
 * calls count y from the top, so many expectations turn the row round.
 */
#include "libs/processor/processor_info.h"
#include "studio/engine/effects/video_effect.h"
#include "studio/engine/video/frame_pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace studio {
namespace {

// A 24-bit frame with its header; pixel (col, row) counted from the bottom left.
struct Frame {
    int32_t w, h;
    std::vector<uint8_t> bytes;
    // The fill value first covers header, pixels and row padding alike; the header is then written
    // over its part.
    Frame(int32_t width, int32_t height, uint8_t fill = 0)
        : w(width), h(height), bytes(kFrameHeaderBytes + LayerBytes(width, height), fill) {
        WriteFrameHeader(bytes.data(), w, h);
    }
    uint8_t* Pixels() { return bytes.data() + kFrameHeaderBytes; }
    uint8_t* At(int32_t col, int32_t row) { return Pixels() + row * FrameStride(w) + col * 3; }
    // Blue carries the column and green the row, so a misplaced pixel tells where it came from.
    // The casts keep the low 8 bits: column 300 of row 2 gives 44, 2 and 78, and columns 256 apart
    // look the same.
    void Pattern() {
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                uint8_t* p = At(c, r);
                p[0] = uint8_t(c);
                p[1] = uint8_t(r);
                p[2] = uint8_t(c * 7 + r * 13);
            }
    }
};

class FramePixelsTest : public ::testing::Test {
protected:
    void TearDown() override { gProcessorInfo = saved_; }
    // Both flags are set together, so a test gets a definite path whatever the machine reported at
    // start.
    static void SetFast(bool fast) {
        gProcessorInfo.useSse = fast;
        gProcessorInfo.sseUsable = fast;
    }
    // Copied when the fixture object is built, before the test body can change the global;
    // TearDown puts it back even after a failed ASSERT.
    CProcessorInfo saved_ = gProcessorInfo;
};

TEST_F(FramePixelsTest, StretchCopiesScalesUpAndSamplesDownOnBothPaths) {
    Frame source(320, 240);
    source.Pattern();
    for (bool fast : {false, true}) {
        SetFast(fast);
        // The filler 9 makes sure the equality below comes from copying and not from bytes that
        // matched already.
        Frame same(320, 240, 9);
        ASSERT_TRUE(StretchCopyFrame(source.bytes.data(), same.bytes.data(), 0, 0, 320, 240));
        EXPECT_EQ(same.bytes, source.bytes);

        // Doubling has to repeat each source pixel in a 2 x 2 block. Halving picks one pixel
        // without averaging, the second of each pair in both directions: small (0, 0) comes from
        // source (1, 1), and small (159, 119) from (319, 239).
        Frame big(640, 480);
        ASSERT_TRUE(StretchCopyFrame(source.bytes.data(), big.bytes.data(), 0, 0, 640, 480));
        Frame small(160, 120);
        ASSERT_TRUE(StretchCopyFrame(source.bytes.data(), small.bytes.data(), 0, 0, 160, 120));
        for (int32_t r = 0; r < 240; ++r)
            for (int32_t c = 0; c < 320; ++c)
                for (auto [dc, dr] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
                    ASSERT_EQ(0, std::memcmp(big.At(2 * c + dc, 2 * r + dr), source.At(c, r), 3))
                        << c << "," << r << " fast " << fast;
        for (int32_t r = 0; r < 120; ++r)
            for (int32_t c = 0; c < 160; ++c)
                ASSERT_EQ(0, std::memcmp(small.At(c, r), source.At(2 * c + 1, 2 * r + 1), 3));
    }
}

// Each refusal has to come before the first write, because the destination is compared whole,
// header included. The first four cases damage one header byte at the given offset; offset -1
// leaves the header alone and tests the target size instead.
TEST_F(FramePixelsTest, StretchRefusesWhatItCannotReadAndKeepsTheDestination) {
    Frame source(8, 8, 50);
    Frame destination(8, 8, 7);
    const std::vector<uint8_t> before = destination.bytes;
    struct Case {
        const char* what;
        int offset;
        uint8_t value;
        int32_t w, h;
    } cases[] = {{"8-bit pixels", 14, 8, 8, 8}, {"RLE8", 16, 1, 8, 8},
                 {"RLE4", 16, 2, 8, 8},         {"header size", 0, 12, 8, 8},
                 {"zero width", -1, 0, 0, 8},   {"zero height", -1, 0, 8, 0}};
    for (const Case& c : cases) {
        // A fresh copy for every case keeps the damage of one from causing the refusal of the
        // next.
        Frame bad = source;
        if (c.offset >= 0)
            bad.bytes[size_t(c.offset)] = c.value;
        EXPECT_FALSE(StretchCopyFrame(bad.bytes.data(), destination.bytes.data(), 0, 0, c.w, c.h))
            << c.what;
        EXPECT_EQ(destination.bytes, before) << c.what;
    }
    EXPECT_FALSE(StretchCopyFrame(nullptr, destination.bytes.data(), 0, 0, 8, 8));
}

TEST_F(FramePixelsTest, StretchClipsARectangleReachingPastTheEdges) {
    Frame source(4, 4);
    source.Pattern();
    for (bool fast : {false, true}) {
        SetFast(fast);
        // The destination sits in a larger block: nothing past it may change.
        std::vector<uint8_t> block(kFrameHeaderBytes + LayerBytes(6, 6) + 64, 0xEE);
        // The header describes just the 6 x 6 picture, so the 64 bytes of 0xEE behind it lie
        // outside anything the call may touch.
        WriteFrameHeader(block.data(), 6, 6);
        std::memset(block.data() + kFrameHeaderBytes, 0, LayerBytes(6, 6));
        // Scaled (8 x 8 from 4 x 4) at the top right, and 1:1 below the bottom.
        ASSERT_TRUE(StretchCopyFrame(source.bytes.data(), block.data(), 4, -4, 8, 8));
        ASSERT_TRUE(StretchCopyFrame(source.bytes.data(), block.data(), 0, 4, 4, 4));
        for (size_t i = kFrameHeaderBytes + LayerBytes(6, 6); i < block.size(); ++i)
            ASSERT_EQ(block[i], 0xEE) << i;
        const uint8_t* pixels = block.data() + kFrameHeaderBytes;
        const uint32_t stride = FrameStride(6);
        // The scaled rectangle starts at row 2: the top row is its row 3.
        const uint8_t* topRight = pixels + 5 * stride + 5 * 3;
        // Column 5 is the rectangle's column 1, since it starts at x = 4. Halving its column 1 and
        // row 3 gives source column 0 and row 1.
        EXPECT_EQ(0, std::memcmp(topRight, source.At(0, 1), 3));
        // The 1:1 copy at y = 4 loses its bottom two rows below the picture.
        EXPECT_EQ(0, std::memcmp(pixels, source.At(0, 2), 3));
        // The copy spans y = 4 to 7, of which 4 and 5 are inside the picture. Stored row 1 is y =
        // 4, the top row of the source, and byte 9 is column 3, hence source (3, 3).
        EXPECT_EQ(0, std::memcmp(pixels + stride + 9, source.At(3, 3), 3));
    }
}

// The factor is the level divided by 256: 32768 gives 128, and 200 * 128 / 256 is 100. A factor of
// 255 counts as full and leaves 200 as it is, where plain scaling would give 199. Without flag 0x4
// the level is ignored and the factor is recorded as 255.
TEST_F(FramePixelsTest, FadeScalesTheLayerOnlyWhenAskedAndRecordsTheFactor) {
    struct Case {
        uint32_t flags, level;
        uint8_t expected;
        uint32_t factor;
    } cases[] = {
        {0x4, 32768, 100, 128}, {0x4, 65535, 200, 255}, {0x0, 32768, 200, 255}, {0x4, 0, 0, 0}};
    for (const Case& c : cases) {
        SlotPlayerPart part;
        part.videoFlags = c.flags;
        part.fadeLevel = c.level;
        std::vector<uint8_t> layer(LayerBytes(5, 2), 200);
        ApplyLayerEffects(part, layer.data(), uint32_t(layer.size()), 5, 2);
        // The first and last byte of the buffer are both checked, so the scaling has to run over
        // the whole given size.
        EXPECT_EQ(layer.front(), c.expected) << c.level;
        EXPECT_EQ(layer.back(), c.expected) << c.level;
        EXPECT_EQ(part.layerFade, c.factor) << c.level;
    }
}

// The probe is never handed to ApplyLayerEffects, so constructing it must be enough for the pass
// to find it. Its set holds 2 and 40, and the slot has 40 active: one shared number suffices. With
// 5 active nothing matches, so a single call is expected.
TEST_F(FramePixelsTest, TheLayerPassRendersTheSlotsActiveEffectsWithItsNumberAndRecord) {
    struct Probe : CVideoEffect {
        explicit Probe(const CEffectSet& id) { Describe(id, "", "", CEffectSet{}); }
        void Render(uint8_t* pixels, uint32_t, int32_t w, int32_t h, uint32_t slot, float**,
                    int32_t) override {
            // Packs the size into one number, so the 2 x 3 layer is recorded as 203 along with
            // slot 5.
            calls.push_back({slot, w * 100 + h});
            pixels[0] = 9;
        }
        std::vector<std::pair<uint32_t, int32_t>> calls;
    } probe(CEffectSet{2, 40});
    SlotPlayerPart part;
    part.slotIndex = 5;
    part.visualEffects = CEffectSet{40};
    std::vector<uint8_t> layer(LayerBytes(2, 3));
    ApplyLayerEffects(part, layer.data(), uint32_t(layer.size()), 2, 3);
    part.visualEffects = CEffectSet{5};
    ApplyLayerEffects(part, layer.data(), uint32_t(layer.size()), 2, 3);
    const std::vector<std::pair<uint32_t, int32_t>> expected = {{5, 203}};
    EXPECT_EQ(probe.calls, expected);
    EXPECT_EQ(layer[0], 9);
}

// One pixel of a 1 x 1 picture mixed as the second playing slot.
struct MixCase {
    const char* what;
    int effect; // -1: standard mix
    uint32_t level;
    uint32_t fade;
    std::array<uint8_t, 3> picture, layer, expected;
};

// The key tests treat red more strictly than the others: with black box level 5, {5, 5, 4} is
// keyed but {5, 5, 5} is copied. A faded layer is taken as already scaled, so blending weakens the
// picture and adds the layer: at fade 128, 40 * 127 / 256 + 10 gives 29. White box level 200
// shrinks to 100 at that fade. Sums stop at 255, as in the stamp case, where 49 + 250 does.
TEST_F(FramePixelsTest, TheMixModesKeyOrBlendEachPixelAlikeOnBothPaths) {
    const std::array<uint8_t, 3> P{40, 50, 60};
    const MixCase cases[] = {
        {"black box keys below the level", kEffectBlackBox, 5, 255, P, {5, 5, 4}, P},
        {"black box copies the level", kEffectBlackBox, 5, 255, P, {5, 5, 5}, {5, 5, 5}},
        {"black box blends when faded", kEffectBlackBox, 5, 128, P, {10, 10, 10}, {29, 34, 39}},
        {"blue box 1 keys blue", kEffectBlueBox1, 255, 255, P, {200, 100, 100}, P},
        {"blue box 1 needs 70", kEffectBlueBox1, 255, 255, P, {60, 10, 10}, {60, 10, 10}},
        {"blue box 1 faded has no floor", kEffectBlueBox1, 255, 128, P, {60, 10, 10}, P},
        {"white box keys white", kEffectWhiteBox, 200, 255, P, {200, 200, 201}, P},
        {"white box copies at red = level",
         kEffectWhiteBox,
         200,
         255,
         P,
         {200, 200, 200},
         {200, 200, 200}},
        {"white box level scales when faded", kEffectWhiteBox, 200, 128, P, {100, 100, 101}, P},
        {"standard mix saturates", -1, 0, 255, {200, 200, 200}, {100, 100, 100}, {255, 255, 255}},
        {"standard mix ignores the fade", -1, 0, 10, {1, 2, 3}, {4, 5, 6}, {5, 7, 9}},
        {"stamp blends when faded",
         kEffectStamp,
         0,
         128,
         {200, 100, 0},
         {100, 250, 7},
         {199, 255, 7}},
        {"blue box 2 leaves black through", kEffectBlueBox2, 255, 255, P, {0, 0, 0}, P},
        {"blue box 2 lets blue show the picture",
         kEffectBlueBox2,
         255,
         255,
         {100, 100, 100},
         {250, 10, 10},
         {99, 99, 99}},
    };
    for (bool fast : {false, true}) {
        // The outer loop sets the path once and runs the whole table on it, so both paths answer
        // to the same expected values.
        SetFast(fast);
        for (const MixCase& c : cases) {
            SlotPlayerPart part;
            part.mixRect[0] = -1;
            part.mixRect[2] = part.mixRect[3] = 1;
            if (c.effect >= 0)
                part.effectWords[0] = 1u << c.effect;
            part.blackBoxLevel = part.whiteBoxLevel = part.blueBoxLevel = c.level;
            part.layerFade = c.fade;
            // Stamp halves a 1 x 1 rectangle to nothing: give it 4 x 4.
            const int32_t side = c.effect == kEffectStamp ? 4 : 1;
            // Replaces the 1 x 1 size set above, which would be too small for the stamp.
            part.mixRect[2] = part.mixRect[3] = side;
            std::vector<uint8_t> picture(LayerBytes(side, side)), layer(picture.size());
            const uint32_t stride = FrameStride(side);
            // For the stamp the tested pixel is column 1 of stored row 1, inside the halved
            // rectangle; otherwise it is the first and only pixel.
            const size_t at = c.effect == kEffectStamp ? size_t(1) * stride + 3 : 0;
            std::memcpy(picture.data() + at, c.picture.data(), 3);
            std::memcpy(layer.data() + at, c.layer.data(), 3);
            MixLayer(part, 2, 2, picture.data(), layer.data(), uint32_t(picture.size()), side,
                     side);
            EXPECT_EQ(0, std::memcmp(picture.data() + at, c.expected.data(), 3))
                << c.what << " fast " << fast << ": " << int(picture[at]) << ","
                << int(picture[at + 1]) << "," << int(picture[at + 2]);
        }
    }
}

// The range holds low and high bounds for red, green and blue in that order, while the layer pixel
// is stored blue first. At fade 255 each bound moves out by 5, so red accepts 95 to 125 and blue 5
// to 25. At fade 128 the bounds are halved and not widened: blue starts at 5, so 4 is no longer
// keyed.
TEST_F(FramePixelsTest, TheColourRangeBoxWidensItsBoundsOnlyAtFullOpacity) {
    SlotPlayerPart part;
    part.mixRect[0] = -1;
    part.mixRect[2] = part.mixRect[3] = 1;
    // The stamp bit is set as well, yet the box has to win: a stamp would halve the 1 x 1
    // rectangle to nothing, and the cases that expect a changed picture would fail.
    part.effectWords[0] = 1u << kEffectColourRangeBox | 1u << kEffectStamp;
    const uint32_t range[6] = {100, 120, 50, 60, 10, 20};
    std::memcpy(part.colourRange, range, sizeof range);
    struct Case {
        uint32_t fade;
        std::array<uint8_t, 3> layer; // B, G, R
        bool keyed;
    } cases[] = {{255, {5, 45, 125}, true},
                 {255, {4, 45, 125}, false},
                 {255, {15, 55, 126}, false},
                 {128, {5, 25, 50}, true},
                 {128, {4, 25, 50}, false}};
    for (const Case& c : cases) {
        part.layerFade = c.fade;
        // One pixel takes 3 bytes, and the fourth pads the row to its stride.
        std::array<uint8_t, 4> picture{1, 2, 3, 0}, layer{c.layer[0], c.layer[1], c.layer[2], 0};
        MixLayer(part, 2, 2, picture.data(), layer.data(), 4, 1, 1);
        // An unchanged picture means the layer pixel was keyed out; the other cases just require
        // that something was mixed in.
        EXPECT_EQ(picture[0] == 1 && picture[1] == 2 && picture[2] == 3, c.keyed)
            << int(c.layer[0]) << " fade " << c.fade;
    }
}

// The stamp halves the rectangle and moves it in by a quarter of its size: from (-1, -1, 16, 12)
// it gets x = -1 + 4 = 3, y = -1 + 3 = 2 and 8 x 6 pixels. Without the stamp, x = -1 selects the
// whole picture and the other three values do not narrow it. Clipping 8 x 8 at (12, 10) leaves 4 x
// 2.
TEST_F(FramePixelsTest, TheMixRectangleFollowsTheStampAndClipRules) {
    const int32_t W = 16, H = 12;
    struct Case {
        const char* what;
        int effect;
        std::array<int32_t, 4> rect;
        std::array<int32_t, 4> covered; // x, y, w, h top-down
    } cases[] = {
        {"stamp over (-1, -1, W, H)", kEffectStamp, {-1, -1, W, H}, {3, 2, 8, 6}},
        {"whole picture", -1, {-1, 5, 3, 3}, {0, 0, W, H}},
        {"clipped at the right and bottom", -1, {12, 10, 8, 8}, {12, 10, 4, 2}},
        {"negative y counts as 0", -1, {2, -3, 2, 2}, {2, 0, 2, 2}},
        {"x past the width restarts at 0", -1, {20, 0, 2, 1}, {0, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        SlotPlayerPart part;
        std::memcpy(part.mixRect, c.rect.data(), sizeof part.mixRect);
        if (c.effect >= 0)
            part.effectWords[0] = 1u << c.effect;
        // With 0 in the picture and 1 in the layer, the result is a map of the covered pixels.
        std::vector<uint8_t> picture(LayerBytes(W, H), 0), layer(picture.size(), 1);
        MixLayer(part, 3, 3, picture.data(), layer.data(), uint32_t(picture.size()), W, H);
        for (int32_t row = 0; row < H; ++row)
            for (int32_t col = 0; col < W; ++col) {
                // The covered rectangles count from the top, so the stored row is turned round
                // before it is compared.
                const int32_t top = H - 1 - row;
                const bool inside = col >= c.covered[0] && col < c.covered[0] + c.covered[2] &&
                                    top >= c.covered[1] && top < c.covered[1] + c.covered[3];
                ASSERT_EQ(picture[size_t(row) * FrameStride(W) + size_t(col) * 3], inside ? 1 : 0)
                    << c.what << " at " << col << "," << top;
            }
    }
    // The base slot, a lone slot and an empty rectangle mix nothing.
    SlotPlayerPart part;
    part.mixRect[0] = -1;
    part.mixRect[2] = part.mixRect[3] = 1;
    std::array<uint8_t, 4> picture{}, layer{9, 9, 9, 0};
    MixLayer(part, 1, 2, picture.data(), layer.data(), 4, 1, 1);
    MixLayer(part, 2, 1, picture.data(), layer.data(), 4, 1, 1);
    // The rectangle is emptied only now, so that the two calls before it are refused for their
    // slot numbers and not for their size.
    part.mixRect[3] = 0;
    MixLayer(part, 2, 2, picture.data(), layer.data(), 4, 1, 1);
    EXPECT_EQ(picture[0], 0);
}

// Scales a 37 x 23 source to each width and mixes the result into a picture, so the second step
// also depends on the first. Running through all widths covers rows shorter than a vector step as
// well as every possible remainder after one.
TEST_F(FramePixelsTest, TheFastPathsGiveThePlainPixelsForEveryWidthUpTo70) {
    Frame source(37, 23);
    source.Pattern();
    for (int32_t w = 1; w <= 70; ++w) {
        const int32_t h = 5;
        std::vector<uint8_t> results[2];
        for (bool fast : {false, true}) {
            SetFast(fast);
            Frame target(w, h);
            ASSERT_TRUE(StretchCopyFrame(source.bytes.data(), target.bytes.data(), 0, 0, w, h));
            std::vector<uint8_t> picture(LayerBytes(w, h));
            // The factor 37 is odd, so the values run through all 256 bytes before repeating, and
            // the additions include sums that pass 255.
            for (size_t i = 0; i < picture.size(); ++i)
                picture[i] = uint8_t(i * 37 + 11);
            SlotPlayerPart part;
            part.mixRect[0] = -1;
            part.mixRect[2] = w;
            part.mixRect[3] = h;
            MixLayer(part, 2, 2, picture.data(), target.Pixels(), uint32_t(picture.size()), w, h);
            // The bool serves as the index: 0 holds the plain result and 1 the fast one. Stretched
            // frame and mixed picture are joined, so one comparison covers both steps, padding
            // included.
            results[fast] = target.bytes;
            results[fast].insert(results[fast].end(), picture.begin(), picture.end());
        }
        EXPECT_EQ(results[0], results[1]) << "width " << w;
    }
}

} // namespace
} // namespace studio
