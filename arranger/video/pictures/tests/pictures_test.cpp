#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "arranger/model/testing/recording_services.h"
#include "arranger/video/pictures/picture_block.h"
#include "arranger/video/pictures/picture_import.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// The pixel at (x, y) of a picture block, y counted from the top, 0xRRGGBB.
uint32_t BlockPixel(const Bytes& block, int x, int y) {
    const int w = int(block[4] | block[5] << 8);
    const int h = int(block[8] | block[9] << 8);
    const int stride = ((w * 24 + 31) / 32) * 4;
    const uint8_t* p = block.data() + 40 + (h - 1 - y) * stride + 3 * x;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

struct BmpSpec {
    int32_t width = 2, height = 2;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    Bytes masks;   // after the header when compression is 3
    Bytes palette; // 4-byte entries (3-byte for a core header)
    Bytes pixels;
    bool core = false;
};

BmpSpec Spec(int32_t width, int32_t height, uint16_t bits, Bytes pixels = {}) {
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bits = bits;
    s.pixels = std::move(pixels);
    return s;
}

Bytes MakeBmp(const BmpSpec& s) {
    Bytes info;
    if (s.core) {
        Put32(info, 12);
        Put16(info, uint32_t(s.width));
        Put16(info, uint32_t(s.height));
        Put16(info, 1);
        Put16(info, s.bits);
    } else {
        Put32(info, 40);
        Put32(info, uint32_t(s.width));
        Put32(info, uint32_t(s.height));
        Put16(info, 1);
        Put16(info, s.bits);
        Put32(info, s.compression);
        Put32(info, 0);
        Put32(info, 3780);
        Put32(info, 3780);
        Put32(info, s.colorsUsed);
        Put32(info, 0);
    }
    const uint32_t offset = uint32_t(14 + info.size() + s.masks.size() + s.palette.size());
    Bytes b = {'B', 'M'};
    Put32(b, offset + uint32_t(s.pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    b.insert(b.end(), info.begin(), info.end());
    b.insert(b.end(), s.masks.begin(), s.masks.end());
    b.insert(b.end(), s.palette.begin(), s.palette.end());
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

// PCX header: depth = bpp x planes, RLE when encoded.
Bytes PcxHeader(uint8_t marker, uint8_t version, int bpp, int planes, int width, int height,
                int bytesPerLine, bool encoded = true) {
    Bytes h(128, 0);
    h[0] = marker;
    h[1] = version;
    h[2] = encoded ? 1 : 0;
    h[3] = uint8_t(bpp);
    h[8] = uint8_t(width - 1);
    h[9] = uint8_t((width - 1) >> 8);
    h[10] = uint8_t(height - 1);
    h[11] = uint8_t((height - 1) >> 8);
    h[65] = uint8_t(planes);
    h[66] = uint8_t(bytesPerLine);
    h[67] = uint8_t(bytesPerLine >> 8);
    return h;
}

class PictureTest : public ::testing::Test {
protected:
    // Imports the bytes as a file; the block is empty on failure.
    int Import(const Bytes& bytes, Bytes& block) {
        const std::string path = (dir / ("p" + std::to_string(counter++))).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        platform::MmioFile* file = platform::MmioOpen(path.c_str(), platform::kMmioRead);
        EXPECT_NE(file, nullptr);
        const int ok = ImportPicture(file, path.c_str(), block);
        platform::MmioClose(file);
        return ok;
    }
    std::vector<std::string> Errors() const { return services.Texts("MessageBox"); }

    void SetUp() override {
        dir = std::filesystem::path(::testing::TempDir()) /
              ("pictures_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    RecordingServices services;
    std::filesystem::path dir;
    int counter = 0;
};

TEST_F(PictureTest, ConvertsEveryDepthToBottomUpBgrRows) {
    struct Case {
        const char* what;
        uint16_t bits;
        uint32_t compression;
        uint32_t masks[3];
        std::vector<DibColor> colors;
        Bytes row; // one pixel row of width 2
        uint32_t left, right;
    };
    const std::vector<Case> cases = {
        {"4-bit lookup",
         4,
         0,
         {},
         std::vector<DibColor>(16, {1, 2, 3, 0}),
         {0x00, 0, 0, 0},
         0x030201,
         0x030201},
        {"8-bit lookup",
         8,
         0,
         {},
         {{0, 0, 255, 0}, {255, 0, 0, 0}},
         {1, 0, 0, 0},
         0x0000FF,
         0xFF0000},
        {"16-bit 5-5-5", 16, 0, {}, {}, {0x00, 0x7C, 0x1F, 0x00, 0, 0, 0, 0}, 0xF80000, 0x0000F8},
        {"16-bit 5-6-5 fields",
         16,
         3,
         {0xF800, 0x07E0, 0x001F},
         {},
         {0xE0, 0x07, 0x00, 0xF8},
         0x00FC00,
         0xF80000},
        {"32-bit", 32, 0, {}, {}, {1, 2, 3, 0, 4, 5, 6, 0}, 0x030201, 0x060504},
        {"zero mask", 32, 3, {0, 0xFF00, 0xFF}, {}, {1, 2, 3, 0, 4, 5, 6, 0}, 0x000201, 0x000504},
        {"24-bit", 24, 0, {}, {}, {1, 2, 3, 4, 5, 6, 0, 0}, 0x030201, 0x060504},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedPicture p;
        p.header.biWidth = 2;
        p.header.biHeight = 1;
        p.header.biBitCount = c.bits;
        p.header.biCompression = c.compression;
        std::copy(std::begin(c.masks), std::end(c.masks), p.masks);
        p.colors = c.colors;
        p.colors.resize(c.bits <= 8 ? size_t(1) << c.bits : 0);
        p.bits = c.row;
        if (c.bits == 4)
            p.colors[0] = {1, 2, 3, 0};
        Bytes block;
        ASSERT_TRUE(ConvertToPictureBlock(p, block));
        EXPECT_EQ(block.size(), 40u + 8u);
        EXPECT_EQ(block[14], 24);
        EXPECT_EQ(BlockPixel(block, 0, 0), c.left);
        EXPECT_EQ(BlockPixel(block, 1, 0), c.right);
    }
}

TEST_F(PictureTest, OneBitPicturesStayBlackAndWhiteWithTheBrighterIndexWhite) {
    struct Case {
        DibColor zero, one;
        uint32_t setBit;
    } cases[] = {
        {{0, 0, 0, 0}, {255, 255, 255, 0}, 0xFFFFFF},
        {{255, 255, 255, 0}, {0, 0, 0, 0}, 0x000000}, // palette white, black
        {{0, 0, 200, 0}, {0, 0, 200, 0}, 0xFFFFFF},   // equal: a set bit is white
        {{0, 0, 255, 0}, {0, 80, 0, 0}, 0x000000},    // red brighter than dark green
    };
    for (const auto& c : cases) {
        DecodedPicture p;
        p.header.biWidth = 2;
        p.header.biHeight = 1;
        p.header.biBitCount = 1;
        p.colors = {c.zero, c.one};
        p.bits = {0x80, 0, 0, 0};
        Bytes block;
        ASSERT_TRUE(ConvertToPictureBlock(p, block));
        EXPECT_EQ(BlockPixel(block, 0, 0), c.setBit);
        EXPECT_EQ(BlockPixel(block, 1, 0), c.setBit ^ 0xFFFFFF);
    }
}

TEST_F(PictureTest, BmpCoreHeaderWithTriplesImportsLikeItsInfoHeaderTwin) {
    // 3 x 2 at 8 bits: rows padded to 4; bottom row first in the file.
    const Bytes pixels = {0, 1, 2, 0, 2, 1, 0, 0};
    BmpSpec info = Spec(3, 2, 8);
    info.colorsUsed = 3;
    BmpSpec core = info;
    core.core = true;
    const uint8_t colors[3][3] = {{0x10, 0x20, 0x30}, {0x40, 0x50, 0x60}, {0x70, 0x80, 0x90}};
    for (const auto& c : colors) {
        info.palette.insert(info.palette.end(), {c[0], c[1], c[2], 0});
        core.palette.insert(core.palette.end(), {c[0], c[1], c[2]});
    }
    // A core header has 256 entries when colour-used is absent.
    core.palette.resize(256 * 3, 0);
    info.pixels = core.pixels = pixels;
    Bytes a, b;
    ASSERT_EQ(Import(MakeBmp(info), a), 1);
    ASSERT_EQ(Import(MakeBmp(core), b), 1);
    EXPECT_EQ(BlockPixel(a, 0, 1), 0x302010u);
    EXPECT_EQ(BlockPixel(a, 2, 0), 0x302010u);
    EXPECT_EQ(BlockPixel(a, 1, 0), 0x605040u);
    EXPECT_EQ(Bytes(a.begin() + 40, a.end()), Bytes(b.begin() + 40, b.end()));
    EXPECT_EQ(a[24], uint8_t(3780 & 0xFF)); // resolution copied
    EXPECT_EQ(b[24], uint8_t(2953 & 0xFF)); // core headers take 75 dpi
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PictureTest, BmpSixteenBitsUseBitFieldsOnlyWithCompressionThree) {
    BmpSpec s = Spec(1, 1, 16, {0x00, 0xF8, 0, 0});
    Bytes plain, fields;
    ASSERT_EQ(Import(MakeBmp(s), plain), 1);
    s.compression = 3;
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu})
        Put32(s.masks, m);
    ASSERT_EQ(Import(MakeBmp(s), fields), 1);
    EXPECT_EQ(BlockPixel(plain, 0, 0), 0xF00000u); // 5-5-5: the top bit is not red
    EXPECT_EQ(BlockPixel(fields, 0, 0), 0xF80000u);
}

TEST_F(PictureTest, HostileFilesAreRefusedWithTheirNumberAndLeaveNoBlock) {
    Bytes huge = MakeBmp(Spec(70000, 1, 24, Bytes(16, 0)));
    Bytes zero = MakeBmp(Spec(0, 1, 24));
    BmpSpec manySpec = Spec(1, 1, 8, Bytes(4, 0));
    manySpec.colorsUsed = 300;
    manySpec.palette = Bytes(1200, 0);
    Bytes many = MakeBmp(manySpec);
    BmpSpec rleSpec = Spec(1, 1, 8, Bytes(4, 0));
    rleSpec.compression = 1;
    rleSpec.palette = Bytes(1024, 0);
    Bytes rle = MakeBmp(rleSpec);
    Bytes shortPixels = MakeBmp(Spec(4, 4, 24, Bytes(10, 0)));
    Bytes shortInfo = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0};
    Bytes v4 = MakeBmp(Spec(1, 1, 24, Bytes(4, 0)));
    v4[14] = 108;

    Bytes pcxPlanes4 = PcxHeader(10, 5, 4, 1, 2, 2, 2);
    Bytes pcxPlanes8 = PcxHeader(10, 5, 4, 2, 2, 2, 2);
    Bytes pcxPlanes24 = PcxHeader(10, 5, 24, 1, 2, 2, 2);
    Bytes pcxWide = PcxHeader(10, 5, 8, 3, 20000, 1, 20000);
    Bytes pcxShortLine = PcxHeader(10, 5, 1, 1, 64, 1, 2); // 64 pixels need 8 bytes
    Bytes pcxNoPalette = PcxHeader(10, 5, 8, 1, 2, 2, 2);
    pcxNoPalette.resize(128 + 800, 0);

    struct Case {
        const char* what;
        const Bytes& file;
        const char* error; // nullptr: refused without a report
    } cases[] = {
        {"side of 70,000", huge, "Graphic Error # 15 !"},
        {"side of 0", zero, "Graphic Error # 15 !"},
        {"300 colours", many, "Graphic Error # 15 !"},
        {"run-length BMP", rle, "Graphic Error # 9 !"},
        {"108-byte header is no picture", v4, nullptr},
        {"short pixel data", shortPixels, nullptr},
        {"core header cut off", shortInfo, nullptr},
        {"PCX 4 bits in one plane", pcxPlanes4, "Graphic Error # 2 !"},
        {"PCX 8 bits in two planes", pcxPlanes8, "Graphic Error # 4 !"},
        {"PCX 24 bits in one plane", pcxPlanes24, "Graphic Error # 6 !"},
        {"PCX side of 20,000", pcxWide, "Graphic Error # 7 !"},
        {"PCX line shorter than the width", pcxShortLine, "Graphic Error # 1 !"},
        {"PCX without palette marker", pcxNoPalette, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = Errors().size();
        Bytes block = {1, 2, 3};
        EXPECT_EQ(Import(c.file, block), 0);
        EXPECT_TRUE(block.empty());
        const auto errors = Errors();
        if (c.error) {
            ASSERT_EQ(errors.size(), before + 1);
            EXPECT_EQ(errors.back(), c.error);
        } else {
            EXPECT_EQ(errors.size(), before);
        }
    }
}

TEST_F(PictureTest, PcxDepthsDecodeTopLineFirst) {
    // 8 bits, RLE with a run crossing the line end: "3 x 7" then "5".
    Bytes p8 = PcxHeader(10, 5, 8, 1, 2, 2, 2);
    p8.insert(p8.end(), {0xC3, 7, 0xC1, 5});
    p8.push_back(12);
    for (int i = 0; i < 256; ++i)
        p8.insert(p8.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)});
    // 24 bits, raw planes red, green, blue, one padding byte each.
    Bytes p24 = PcxHeader(10, 5, 8, 3, 1, 1, 2, false);
    p24.insert(p24.end(), {0x11, 0, 0x22, 0, 0x33, 0});
    // 205: no padding although bytes per line says 2.
    Bytes p205 = PcxHeader(205, 5, 8, 3, 1, 1, 2, false);
    p205.insert(p205.end(), {0x11, 0x22, 0x33});
    // Four planes: pixel 0 has bits from planes 0 and 3, pixel 1 from plane 1.
    Bytes p4 = PcxHeader(10, 5, 1, 4, 2, 1, 1, false);
    for (int i = 0; i < 16; ++i)
        p4[size_t(16 + 3 * i)] = uint8_t(i * 16);
    p4.insert(p4.end(), {0x80, 0x40, 0x00, 0x80});
    // One bit, version 3 takes the default palette: index 1 is navy, brighter.
    Bytes p1 = PcxHeader(10, 3, 1, 1, 2, 1, 2, false);
    p1.insert(p1.end(), {0x40, 0});

    struct Case {
        const char* what;
        const Bytes& file;
        std::vector<uint32_t> pixels; // row by row from the top
    } cases[] = {
        {"8 bits", p8, {0x070809, 0x070809, 0x070809, 0x050607}},
        {"24 bits", p24, {0x112233}},
        {"205", p205, {0x112233}},
        {"four planes", p4, {0x900000, 0x200000}},
        {"one bit", p1, {0x000000, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block;
        ASSERT_EQ(Import(c.file, block), 1);
        const int w = int(block[4]);
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(BlockPixel(block, int(i) % w, int(i) / w), c.pixels[i]) << i;
    }
    EXPECT_TRUE(Errors().empty());
}

} // namespace
