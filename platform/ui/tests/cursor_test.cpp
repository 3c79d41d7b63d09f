#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/ui/cursor.h"
#include "platform/ui/window.h"
#include "test_app.h"

using namespace platform;

namespace {

void Put16(std::string& b, uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A cursor file of one w x h picture: colour rows then mask rows, both
// bottom up, 4-byte aligned.
std::string CursorFile(int w, int h, int bits, int hotX, int hotY, const std::string& colours,
                       const std::string& mask, const std::string& palette = {}) {
    std::string dib;
    Put32(dib, 40);
    Put32(dib, w);
    Put32(dib, 2 * h);
    Put16(dib, 1);
    Put16(dib, bits);
    for (int i = 0; i < 6; ++i)
        Put32(dib, 0);
    dib += palette + colours + mask;
    std::string b;
    Put16(b, 0);
    Put16(b, 2);
    Put16(b, 1);
    b += static_cast<char>(w);
    b += static_cast<char>(h);
    b += std::string(2, '\0');
    Put16(b, hotX);
    Put16(b, hotY);
    Put32(b, static_cast<uint32_t>(dib.size()));
    Put32(b, 22);
    return b + dib;
}

// 2 x 2, 24 bits: bottom row blue then clear, top row red then green.
std::string Small24() {
    const std::string colours = std::string("\xFF\x00\x00\x00\x00\x00\x00\x00", 8) +
                                std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
    const std::string mask = std::string("\x40\0\0\0", 4) + std::string("\0\0\0\0", 4);
    return CursorFile(2, 2, 24, 1, 0, colours, mask);
}

TEST(CursorFile, PicturesOf24And1BitsWithTheirMaskAndHotSpot) {
    const CursorPicture p = ReadCursorFile(Small24());
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.hotSpot, (Point{1, 0}));
    EXPECT_EQ(p.image.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(p.image.pixel(1, 0), qRgba(0, 255, 0, 255));
    EXPECT_EQ(p.image.pixel(0, 1), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(p.image.pixel(1, 1)), 0);

    // 1 bit: black and white from the palette, the mask clears the rest.
    const std::string palette = std::string("\0\0\0\0\xFF\xFF\xFF\0", 8);
    const std::string colours = std::string("\x80\0\0\0", 4) + std::string("\x40\0\0\0", 4);
    const std::string mask = std::string("\0\0\0\0", 4) + std::string("\x80\0\0\0", 4);
    const CursorPicture one = ReadCursorFile(CursorFile(2, 2, 1, 0, 1, colours, mask, palette));
    ASSERT_TRUE(one.valid());
    EXPECT_EQ(qAlpha(one.image.pixel(0, 0)), 0);
    EXPECT_EQ(one.image.pixel(1, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(one.image.pixel(0, 1), qRgba(255, 255, 255, 255));
    EXPECT_EQ(one.image.pixel(1, 1), qRgba(0, 0, 0, 255));
}

TEST(CursorFile, DamagedFilesGiveNoPicture) {
    const std::string good = Small24();
    std::string icon = good;
    icon[2] = 1; // an icon, not a cursor
    std::string hotOutside = good;
    hotOutside[10] = 5;
    std::string offsetPast = good;
    offsetPast[18] = static_cast<char>(0xF0);
    std::string eightBits = good;
    eightBits[22 + 14] = 8;
    std::string hugeWidth = good;
    hugeWidth[22 + 7] = 0x7F;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"directory only", good.substr(0, 22)},
        {"rows cut short", good.substr(0, good.size() - 3)},
        {"an icon", icon},
        {"hot spot outside", hotOutside},
        {"offset past the end", offsetPast},
        {"8 bits", eightBits},
        {"huge width", hugeWidth},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ReadCursorFile(c.bytes).valid()) << c.what;
    EXPECT_FALSE(LoadCursorFile("/nonexistent/cursor.cur").valid());
}

TEST(CursorFile, AWindowShowsThePictureUntilAShapeReplacesIt) {
    EnsureTestApp();
    Window w;
    ASSERT_TRUE(w.create("cursor", WS_OVERLAPPED, Rect::fromSize(0, 0, 50, 40), nullptr));
    const CursorPicture p = ReadCursorFile(Small24());
    SetWindowCursor(&w, p);
    const CursorPicture shown = WindowCursorPicture(&w);
    EXPECT_EQ(shown.hotSpot, p.hotSpot);
    EXPECT_EQ(shown.image, p.image);
    SetWindowCursor(&w, CursorShape::SizeWE);
    EXPECT_FALSE(WindowCursorPicture(&w).valid());
}

} // namespace
