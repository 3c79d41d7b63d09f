/*
 * Checks the conversion of a bottom-up 24-bit frame into a top-down surface of several pixel
 * formats. The first test compares hand-computed surface bytes and watches the filler between
 * rows; the second runs random frames through the plain and the vector path and demands identical
 * surfaces. Both prefill the surface with 0xAA, so a byte that was not written can be told from
 * one that was. The path is chosen through the global gProcessorInfo, which the second test
 * changes while it runs.
 */
#include "studio/engine/video/frame_blit.h"

#include "libs/processor/processor_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace studio;

namespace {

// A 3 x 2 frame, rows padded to 12 bytes, bottom-up: the stored first row
// is the picture's bottom.
struct Frame {
    // Three pixels take 9 bytes, and rounding up to a multiple of four gives the stride of 12.
    static constexpr uint32_t kWidth = 3, kHeight = 2, kStride = 12;
    std::vector<uint8_t> bits = std::vector<uint8_t>(kStride * kHeight, 0);
    // Takes the row as seen in the picture and turns it round for storage: row 0 from the top
    // lands at byte 12, the second stored row, and row 1 at byte 0.
    void Set(uint32_t x, uint32_t rowFromTop, uint8_t b, uint8_t g, uint8_t r) {
        uint8_t* p = bits.data() + (kHeight - 1 - rowFromTop) * kStride + 3 * x;
        p[0] = b, p[1] = g, p[2] = r;
    }
};

TEST(FrameBlit, EachSurfaceFormatGetsTheFrameUprightWithinItsPitch) {
    Frame frame;
    frame.Set(0, 0, 0x18, 0x80, 0xF8); // top left
    frame.Set(2, 0, 0xFF, 0xFF, 0xFF);
    frame.Set(1, 1, 0x08, 0x04, 0x10); // bottom middle
    struct Case {
        const char* name;
        uint32_t bitCount, greenMask;
        // The top-left, top-right and bottom-middle pixels as surface bytes.
        std::vector<uint8_t> topLeft, topRight, bottomMiddle;
    };
    // The 16-bit values drop the low bits of each channel and are stored low byte first. For the
    // top-left pixel, red 0xF8 gives 31, blue 0x18 gives 3, and green 0x80 gives 16 with five bits
    // or 32 with six. That makes 0x7E03 in 5-5-5 and 0xFC03 in 5-6-5. Green 0x04 in the bottom
    // pixel vanishes in 5-5-5 but survives as 1 in 5-6-5.
    const Case cases[] = {
        {"5-5-5", 16, 0x03E0, {0x03, 0x7E}, {0xFF, 0x7F}, {0x01, 0x08}},
        {"5-6-5", 16, 0x07E0, {0x03, 0xFC}, {0xFF, 0xFF}, {0x21, 0x10}},
        {"24 bits", 24, 0, {0x18, 0x80, 0xF8}, {0xFF, 0xFF, 0xFF}, {0x08, 0x04, 0x10}},
        {"32 bits", 32, 0, {0x18, 0x80, 0xF8, 0}, {0xFF, 0xFF, 0xFF, 0}, {0x08, 0x04, 0x10, 0}},
    };
    for (const Case& c : cases) {
        const uint32_t bpp = c.bitCount / 8;
        const int32_t pitch = 64; // wider than any row
        std::vector<uint8_t> surface(pitch * Frame::kHeight, 0xAA);
        SurfacePixels s;
        s.bits = surface.data();
        s.pitch = pitch;
        s.width = Frame::kWidth;
        s.height = Frame::kHeight;
        s.bitCount = c.bitCount;
        s.greenMask = c.greenMask;
        ConvertFrameToSurface(frame.bits.data(), s);
        const auto at = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = surface.data() + y * pitch + x * bpp;
            return std::vector<uint8_t>(p, p + bpp);
        };
        EXPECT_EQ(at(0, 0), c.topLeft) << c.name;
        EXPECT_EQ(at(2, 0), c.topRight) << c.name;
        EXPECT_EQ(at(1, 1), c.bottomMiddle) << c.name;
        // The filler from the end of the row to the pitch has to survive, since on a real surface
        // those bytes need not belong to the picture.
        for (uint32_t y = 0; y < Frame::kHeight; ++y)
            for (int32_t i = static_cast<int32_t>(Frame::kWidth * bpp); i < pitch; ++i)
                ASSERT_EQ(surface[y * pitch + i], 0xAA) << c.name << ": beyond the row";
    }
    // 8 bits and surfaces without RGB write nothing.
    std::vector<uint8_t> surface(64, 0xAA);
    // Two rows of 32 bytes cover the 64-byte buffer exactly. The first call is refused for its 8
    // bits; the second has an accepted bit count, so there the missing RGB flag alone has to stop
    // it.
    SurfacePixels s{surface.data(), 32, Frame::kWidth, Frame::kHeight, 8, 0, true};
    ConvertFrameToSurface(frame.bits.data(), s);
    s.bitCount = 32;
    s.rgb = false;
    ConvertFrameToSurface(frame.bits.data(), s);
    EXPECT_EQ(surface, std::vector<uint8_t>(64, 0xAA));
}

// The vector path gives the plain path's surface for every format, at
// widths around its 16-pixel steps (a row's last pixels overlap its last
// whole step) and with the frame's buffer ending right after its last row.
TEST(FrameBlit, TheFastPathGivesThePlainPathsSurfaceAtEveryWidth) {
    const CProcessorInfo saved = gProcessorInfo;
    struct Format {
        const char* name;
        uint32_t bitCount, greenMask;
    };
    const Format formats[] = {{"5-5-5", 16, 0x03E0}, {"5-6-5", 16, 0x07E0}, {"32 bits", 32, 0}};
    const uint32_t widths[] = {1, 5, 15, 16, 17, 18, 31, 32, 33, 47, 50, 320, 333};
    // The fixed seed gives the same frames on every run, so a reported byte position can be
    // reproduced.
    std::mt19937 random(66);
    for (const Format& f : formats)
        for (const uint32_t w : widths) {
            const uint32_t h = 3;
            // Rounds the row up to whole 32-bit words: width 5 has 120 bits, which makes 4 words
            // or 16 bytes.
            const size_t stride = ((24 * size_t(w) + 31) / 32) * 4;
            std::vector<uint8_t> frame(stride * h);
            for (uint8_t& b : frame)
                b = uint8_t(random());
            // Leaves at least 20 filler bytes after a 32-bit row, and more after a 16-bit one.
            const int32_t pitch = int32_t(w * 4 + 20);
            // Both flags move together, and each call starts from a fresh surface over the same
            // frame, so the path taken is the sole difference between two results.
            const auto convert = [&](bool fast) {
                gProcessorInfo.useSse = gProcessorInfo.sseUsable = fast;
                std::vector<uint8_t> surface(size_t(pitch) * h, 0xAA);
                SurfacePixels s;
                s.bits = surface.data();
                s.pitch = pitch;
                s.width = w;
                s.height = h;
                s.bitCount = f.bitCount;
                s.greenMask = f.greenMask;
                ConvertFrameToSurface(frame.data(), s);
                return surface;
            };
            // The comparison runs over the filler too, so a vector store that spills past the row
            // fails even when every pixel is right.
            const std::vector<uint8_t> plain = convert(false), fast = convert(true);
            const std::string what = std::string(f.name) + ", width " + std::to_string(w);
            ASSERT_EQ(fast.size(), plain.size());
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(fast[i], plain[i])
                    << what << ", byte " << i % pitch << " of row " << i / pitch;
        }
    gProcessorInfo = saved;
}

} // namespace
