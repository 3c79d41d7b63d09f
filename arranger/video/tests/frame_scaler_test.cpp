#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "arranger/video/frame_scaler.h"
#include "arranger/video/video_effects.h"

namespace {

// A packed DIB of the given depth; pixel (x, y from the bottom) of a 24- or
// 32-bit picture holds x in blue and y in green.
std::vector<uint8_t> Dib(int w, int h, int bits, uint32_t compression = 0,
                         const std::vector<uint8_t>& extra = {}) {
    FrameHeader hd;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biBitCount = uint16_t(bits);
    hd.biCompression = compression;
    const int stride = ((w * bits + 31) / 32) * 4;
    hd.biSizeImage = uint32_t(stride * h);
    if (bits == 8)
        hd.biClrUsed = uint32_t(extra.size() / 4);
    std::vector<uint8_t> d(40 + extra.size() + std::size_t(stride) * h, 0);
    WriteFrameHeader(d.data(), hd);
    std::copy(extra.begin(), extra.end(), d.begin() + 40);
    uint8_t* px = d.data() + 40 + extra.size();
    if (bits >= 24)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = px + y * stride + x * (bits / 8);
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = 7;
                if (bits == 32)
                    p[3] = 0xEE;
            }
    return d;
}

std::vector<uint8_t> Target(int w, int h, uint8_t fill = 0xAB) {
    FrameHeader hd;
    hd.biWidth = w;
    hd.biHeight = h;
    std::vector<uint8_t> d(40 + std::size_t(FrameStride(w)) * h, fill);
    WriteFrameHeader(d.data(), hd);
    return d;
}

const uint8_t* Px(const std::vector<uint8_t>& t, int w, int x, int y) {
    return t.data() + 40 + y * FrameStride(w) + x * 3;
}

TEST(FrameScaler, QuarterSizeSamplesEveryFourthPixel) {
    const auto src = Dib(320, 240, 32);
    auto dst = Target(80, 60);
    ASSERT_EQ(ScaleDibTo24(src.data(), dst.data(), 0, 0, 80, 60), 1);
    const FrameHeader h = ReadFrameHeader(dst.data());
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biSizeImage, 14400u);
    // 320 -> 80: source pixels 4, 8, ... 316, the last at most 319; with 8-bit
    // blue the column is x mod 256.
    for (int k = 0; k < 79; ++k)
        EXPECT_EQ(Px(dst, 80, k, 0)[0], uint8_t(4 * (k + 1))) << k;
    EXPECT_EQ(Px(dst, 80, 79, 0)[0], uint8_t(319));
    // Rows: the first is source row 0, then every fourth.
    EXPECT_EQ(Px(dst, 80, 0, 0)[1], 0);
    EXPECT_EQ(Px(dst, 80, 0, 1)[1], 4);
    EXPECT_EQ(Px(dst, 80, 0, 59)[1], 236);
}

TEST(FrameScaler, EqualSizesCopyRowsDroppingTheFourthByte) {
    const auto src = Dib(5, 3, 32);
    auto dst = Target(5, 3);
    ASSERT_EQ(ScaleDibTo24(src.data(), dst.data(), 0, 0, 5, 3), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(Px(dst, 5, x, y)[0], x);
            EXPECT_EQ(Px(dst, 5, x, y)[1], y);
            EXPECT_EQ(Px(dst, 5, x, y)[2], 7);
        }
}

// 8- and 16-bit frames are converted, never left as leftover memory.
TEST(FrameScaler, ConvertsPaletteAndSixteenBitFrames) {
    struct Case {
        const char* name;
        int bits;
        uint32_t compression;
        std::vector<uint8_t> extra;
        std::vector<uint8_t> pixels; // one row of two pixels, padded
        uint8_t want[2][3];
    };
    const Case cases[] = {
        {"palette", 8, 0, {1, 2, 3, 0, 200, 100, 50, 0}, {1, 0, 0, 0}, {{200, 100, 50}, {1, 2, 3}}},
        // 5-5-5: white, and pure red 0x7C00.
        {"5-5-5", 16, 0, {}, {0xFF, 0x7F, 0x00, 0x7C}, {{255, 255, 255}, {0, 0, 255}}},
        // 5-6-5 masks: green 0x07E0 and blue 0x0010 (half).
        {"5-6-5 masks",
         16,
         3,
         {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
         {0xE0, 0x07, 0x10, 0x00},
         {{0, 255, 0}, {132, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = Dib(2, 1, c.bits, c.compression, c.extra);
        std::copy(c.pixels.begin(), c.pixels.end(), src.end() - 4);
        for (int size : {2, 4}) {
            auto dst = Target(size, 1);
            ASSERT_EQ(ScaleDibTo24(src.data(), dst.data(), 0, 0, size, 1), 1);
            for (int x = 0; x < 2; ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(Px(dst, size, x * size / 2, 0)[k], c.want[x][k]) << size;
        }
    }
}

TEST(FrameScaler, RefusesWhatItCannotRead) {
    auto dst = Target(4, 4);
    EXPECT_EQ(ScaleDibTo24(nullptr, dst.data(), 0, 0, 4, 4), 0);
    EXPECT_EQ(ScaleDibTo24(Dib(4, 4, 8, 1).data(), dst.data(), 0, 0, 4, 4), 0);
    EXPECT_EQ(ScaleDibTo24(Dib(4, 4, 4, 2).data(), dst.data(), 0, 0, 4, 4), 0);
    EXPECT_EQ(ScaleDibTo24(Dib(4, 4, 4).data(), dst.data(), 0, 0, 4, 4), 0);
    EXPECT_EQ(ScaleDibTo24(Dib(4, 4, 24).data(), dst.data(), 0, 0, 0, 4), 0);
}

TEST(FrameScaler, PlacementStaysInsideTheTarget) {
    const auto src = Dib(8, 8, 24);
    auto dst = Target(10, 6, 0xAB);
    dst.resize(dst.size() + 64, 0xCD); // guard bytes after the picture
    // A rectangle hanging over the right and top edges.
    ASSERT_EQ(ScaleDibTo24(src.data(), dst.data(), 6, -3, 8, 8), 1);
    for (std::size_t i = dst.size() - 64; i < dst.size(); ++i)
        ASSERT_EQ(dst[i], 0xCD);
    // Rows from the bottom: max(6 - (-3) - 8, 0) = 1 is the first one.
    EXPECT_EQ(Px(dst, 10, 6, 0)[0], 0xAB);
    EXPECT_EQ(Px(dst, 10, 6, 1)[1], 0);
    EXPECT_EQ(Px(dst, 10, 9, 5)[0], 3);
}

} // namespace
