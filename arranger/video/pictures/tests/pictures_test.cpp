/*
 * Builds small BMP, PCX, JPEG, GIF, TIFF and EPS files byte by byte and checks what the importer
 * makes of them. The builders return plain byte vectors, which a test may damage at known offsets;
 * the fixture's Import writes them to disk, opens them and passes them to ImportPicture. Accepted
 * files are judged by the pixels of the resulting 24-bit block, refused ones by an empty block and
 * the text of the message box. Those texts pile up in the recording services for the length of a
 * test. A few checks go straight to the converter or to the GIF reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "arranger/model/testing/recording_services.h"
#include "arranger/video/pictures/picture_block.h"
#include "arranger/video/pictures/picture_import.h"
#include "arranger/video/pictures/picture_readers.h"
#include "platform/core/testing/test_name.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first, the order of BMP, GIF and "II" TIFF fields. Bits above the sixteenth are
// dropped.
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
    // Only the low 16 bits of each side are read, which is enough for the small pictures here.
    // Coordinates are not checked, so callers must stay inside the picture.
    const int w = int(block[4] | block[5] << 8);
    const int h = int(block[8] | block[9] << 8);
    // Rows are padded to 32 bits: 3 pixels are 72 bits, (72 + 31) / 32 = 3 words, 12 bytes. The
    // last stored row is the top one, hence h - 1 - y below.
    const int stride = ((w * 24 + 31) / 32) * 4;
    const uint8_t* p = block.data() + 40 + (h - 1 - y) * stride + 3 * x;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The fields are written as they stand and not checked against each other, so a test can declare
// 300 colours or supply too few pixels.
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

// Covers the common case; masks, palette and compression are set on the result afterwards. The
// pixels must already be padded and in file order, bottom row first.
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
        // The 12-byte core header has 16-bit sides and no fields for compression, resolution or
        // colour count, so those members of the spec have no effect here.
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
        // 3780 pixels per metre is about 96 dpi. It differs from the value used for core headers,
        // so a test can tell a copied resolution from a default one.
        Put32(info, 3780);
        Put32(info, 3780);
        Put32(info, s.colorsUsed);
        Put32(info, 0);
    }
    // Pixels follow the 14-byte file header, the info header, the masks and the palette: 14 + 40 =
    // 54 for plain 24 bits, 14 + 12 + 768 = 794 for a core header with 256 triples.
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
    // PCX stores the last coordinate instead of the size, and the first one stays 0: a width of
    // 20000 is written as 19999. The 16 palette entries from byte 16 on also stay 0 unless a test
    // fills them.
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
        // The counter gives every import its own file name, so one test can import many files
        // without overwriting an earlier one.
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
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("pictures_" + std::to_string(::getpid()) + "_" + platform::testing::TestFileName());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    RecordingServices services;
    std::filesystem::path dir;
    int counter = 0;
};

TEST_F(PictureTest, ConvertsEveryDepthToBottomUpBgrRows) {
    // Colours are listed as blue, green, red, while the expected pixels are 0xRRGGBB: {1, 2, 3, 0}
    // becomes 0x030201. Narrow channels are shifted up without filling the low bits, so a full
    // five-bit channel gives 31 << 3 = 0xF8 and a full six-bit one 63 << 2 = 0xFC. A mask of 0
    // yields 0 for its channel.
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
        // Fills the table up to the full size for the depth, so the two colours of the 8-bit case
        // become 256 entries. Depths above 8 get an empty table.
        p.colors.resize(c.bits <= 8 ? size_t(1) << c.bits : 0);
        p.bits = c.row;
        if (c.bits == 4)
            p.colors[0] = {1, 2, 3, 0};
        Bytes block;
        ASSERT_TRUE(ConvertToPictureBlock(p, block));
        // Two pixels take 6 bytes and are padded to 8. Byte 14 holds the bit depth, which is 24
        // whatever the source had.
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
        // The top bit is the leftmost pixel, so pixel 0 has index 1 and pixel 1 has index 0. One
        // must come out white and the other black, which is why the second expectation is the
        // complement of the first.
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
    // Copied before the palettes are filled, so the twins differ just in the header kind and the
    // size of the palette entries.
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
    // The first four file bytes are the bottom row, so its left pixel has index 0, with blue 0x10,
    // green 0x20 and red 0x30. The top row is stored as 2, 1, 0, which puts index 0 at its right
    // end.
    EXPECT_EQ(BlockPixel(a, 0, 1), 0x302010u);
    EXPECT_EQ(BlockPixel(a, 2, 0), 0x302010u);
    EXPECT_EQ(BlockPixel(a, 1, 0), 0x605040u);
    // The headers are left out because their resolutions differ, as the next two checks show.
    EXPECT_EQ(Bytes(a.begin() + 40, a.end()), Bytes(b.begin() + 40, b.end()));
    EXPECT_EQ(a[24], uint8_t(3780 & 0xFF)); // resolution copied
    EXPECT_EQ(b[24], uint8_t(2953 & 0xFF)); // core headers take 75 dpi
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PictureTest, BmpSixteenBitsUseBitFieldsOnlyWithCompressionThree) {
    // The pixel is 0xF800. Read as 5-5-5, red is bits 10 to 14, which hold 30, and 30 << 3 = 0xF0.
    // Read as 5-6-5, red is bits 11 to 15, which hold 31, and 31 << 3 = 0xF8.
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
    // 300 entries of 4 bytes, so the palette is complete and the count is the one thing wrong.
    manySpec.palette = Bytes(1200, 0);
    Bytes many = MakeBmp(manySpec);
    BmpSpec rleSpec = Spec(1, 1, 8, Bytes(4, 0));
    rleSpec.compression = 1;
    rleSpec.palette = Bytes(1024, 0);
    Bytes rle = MakeBmp(rleSpec);
    // A 4 x 4 picture needs four rows of 12 bytes, 48 in all; the file has 10.
    Bytes shortPixels = MakeBmp(Spec(4, 4, 24, Bytes(10, 0)));
    Bytes shortInfo = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0};
    Bytes v4 = MakeBmp(Spec(1, 1, 24, Bytes(4, 0)));
    // Byte 14 is the low byte of the info header's size, changed from 40 to 108 while the rest of
    // the file stays the same.
    v4[14] = 108;

    Bytes pcxPlanes4 = PcxHeader(10, 5, 4, 1, 2, 2, 2);
    Bytes pcxPlanes8 = PcxHeader(10, 5, 4, 2, 2, 2, 2);
    Bytes pcxPlanes24 = PcxHeader(10, 5, 24, 1, 2, 2, 2);
    Bytes pcxWide = PcxHeader(10, 5, 8, 3, 20000, 1, 20000);
    Bytes pcxShortLine = PcxHeader(10, 5, 1, 1, 64, 1, 2); // 64 pixels need 8 bytes
    // Lines far longer than the width and planes make them: 64 MB for 2 pixels.
    Bytes pcxLongLine8 = PcxHeader(10, 5, 8, 1, 2, 1024, 65535);
    // 769 bytes of 12 stand for a palette marker and its 768 colour bytes, so the palette is found
    // and the line length remains the reason for the refusal.
    pcxLongLine8.insert(pcxLongLine8.end(), 769, 12);
    Bytes pcxLongLine24 = PcxHeader(10, 5, 8, 3, 2, 512, 65534);
    Bytes pcxLongLine1 = PcxHeader(10, 5, 1, 1, 64, 1024, 12); // 8 bytes, at most 8 even
    pcxLongLine1.resize(147, 0);
    Bytes pcxNoPalette = PcxHeader(10, 5, 8, 1, 2, 2, 2);
    // The marker belongs 769 bytes before the end of the file. That byte is 0 here instead of 12.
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
        {"PCX 8-bit line far longer than the width", pcxLongLine8, "Graphic Error # 5 !"},
        {"PCX 24-bit lines far longer than the width", pcxLongLine24, "Graphic Error # 7 !"},
        {"PCX 1-bit line longer than its even size", pcxLongLine1, "Graphic Error # 1 !"},
        {"PCX without palette marker", pcxNoPalette, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages add up over the loop, so each case counts from here: one more when a number is
        // expected, none when the file is refused without a report.
        const size_t before = Errors().size();
        // Starts with content, so an empty block afterwards proves that the import cleared it.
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
    // A byte with its top two bits set carries a run length in the other six: 0xC3 repeats the
    // next byte 3 times, 0xC1 once. The lines become 7 7 and 7 5.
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
        // The expected list runs row by row, so i % w is the column and i / w the row. One byte is
        // enough for the width, since these pictures are at most 2 wide.
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(BlockPixel(block, int(i) % w, int(i) / w), c.pixels[i]) << i;
    }
    EXPECT_TRUE(Errors().empty());
}

// A colour JFIF file up to its scan and no scan data: the standard Huffman
// tables stand in for the missing ones.
Bytes JpegHeaders(int width, int height) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    b.insert(b.end(), {0xFF, 0xDB, 0, 67, 0});
    b.insert(b.end(), 64, 1);
    // JPEG fields store the high byte first, so Put16 cannot be used. The frame header declares 8
    // bits a sample and three components, which the loop below adds with 1 x 1 sampling and
    // quantisation table 0.
    b.insert(b.end(), {0xFF, 0xC0, 0, 17, 8, uint8_t(height >> 8), uint8_t(height),
                       uint8_t(width >> 8), uint8_t(width), 3});
    for (uint8_t c = 1; c <= 3; ++c)
        b.insert(b.end(), {c, 0x11, 0});
    b.insert(b.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 63, 0});
    b.insert(b.end(), 17, 0);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// The header's size is refused before the library sets up its two passes of
// colour reduction, which hold the whole image: under an address-space limit
// far below the 8 GB the header claims, the import fails with the memory
// number alone and no message of the library.
TEST_F(PictureTest, JpegLargerThanTheSideLimitIsRefusedFromItsHeader) {
    {
        Bytes block;
        // Shows that these headers import at a small size, so the refusals below come from the
        // size and not from the absent scan data. Each of the 8 rows takes 24 bytes.
        ASSERT_EQ(Import(JpegHeaders(8, 8), block), 1);
        EXPECT_EQ(block.size(), 40u + 8 * 24);
    }
    // In this style the child process starts the test program anew and runs this test up to the
    // death statement. The memory limit set there does not touch the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto importUnderLimit = [this](int width, int height) {
        long pages = 0;
        // The first number in statm is the size of the address space in pages. The limit is that
        // size plus 512 MB, so it allows for whatever the process has already mapped.
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (512u << 20);
        const rlimit r{limit, limit};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &r) != 0)
            std::_Exit(2);
        const size_t before = Errors().size();
        Bytes block = {1};
        const int ok = Import(JpegHeaders(width, height), block);
        const auto errors = Errors();
        for (size_t i = before; i < errors.size(); ++i)
            std::fprintf(stderr, "%s\n", errors[i].c_str());
        // Ends the child at once without destructors or TearDown. 0 needs all four conditions:
        // refused, block cleared, exactly one message, and number 71.
        std::_Exit(ok == 0 && block.empty() && errors.size() == before + 1 &&
                           errors.back() == "Graphic Error # 71 !"
                       ? 0
                       : 1);
    };
    struct Case {
        int width, height;
    } cases[] = {{59153, 46089}, {16385, 8}, {8, 16385}, {65500, 65500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EXIT(importUnderLimit(c.width, c.height), ::testing::ExitedWithCode(0), "");
    }
}

// GIF images of 9-bit codes that never grow: minimum code size 8 and a clear
// code before every 254 pixels.
struct GifImage {
    int left = 0, top = 0, width = 1, height = 1;
    bool interlaced = false;
    int localBits = 0; // a local table of 2^localBits entries
    Bytes pixels;      // in file order
    bool endCode = true;
};

// Codes are packed lowest bit first. Clear code 256 leaves 1 bit after its first byte, and the
// next code is placed above that bit.
Bytes GifCodes(const Bytes& pixels, bool endCode) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    const auto put = [&](uint32_t code) {
        acc |= code << bits;
        for (bits += 9; bits >= 8; bits -= 8, acc >>= 8)
            out.push_back(uint8_t(acc));
    };
    for (size_t i = 0; i < pixels.size(); ++i) {
        // After a clear code the first pixel adds no table entry and each later one adds one,
        // starting at 258. 254 pixels bring the next free code to 511; at 512 a decoder would
        // switch to 10 bits and lose step with this writer.
        if (i % 254 == 0)
            put(256);
        put(pixels[i]);
    }
    if (endCode)
        put(257);
    // Writes out the bits of an unfinished byte, with zeros above them.
    if (bits > 0)
        out.push_back(uint8_t(acc));
    return out;
}

Bytes MakeGif(int width, int height, int globalBits, const std::vector<GifImage>& images) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, uint32_t(width));
    Put16(b, uint32_t(height));
    // The low three bits hold the table size as a power of two less one: 8 gives 0x87 and 256
    // entries, 2 gives 0x81 and 4 entries. 0 clears the flag, and no table follows.
    b.push_back(uint8_t(globalBits ? 0x80 | (globalBits - 1) : 0));
    b.insert(b.end(), {0, 0});
    for (int i = 0; i < (globalBits ? 1 << globalBits : 0); ++i)
        b.insert(b.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(255 - i)});
    b.insert(b.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0}); // an extension to skip
    for (const GifImage& im : images) {
        b.push_back(0x2C);
        for (int v : {im.left, im.top, im.width, im.height})
            Put16(b, uint32_t(v));
        b.push_back(
            uint8_t((im.interlaced ? 0x40 : 0) | (im.localBits ? 0x80 | (im.localBits - 1) : 0)));
        // Local entries run opposite to the global ones, so colours from the wrong table would be
        // noticed.
        for (int i = 0; i < (im.localBits ? 1 << im.localBits : 0); ++i)
            b.insert(b.end(), {uint8_t(255 - i), 0, uint8_t(i)});
        // The minimum code size stays 8 even for smaller tables, because GifCodes writes 9-bit
        // codes with 256 and 257 as clear and end.
        b.push_back(8);
        const Bytes data = GifCodes(im.pixels, im.endCode);
        // Sub-blocks hold at most 255 bytes, each after its length. The zero byte after the loop
        // ends the chain.
        for (size_t i = 0; i < data.size(); i += 255) {
            const size_t n = std::min<size_t>(255, data.size() - i);
            b.push_back(uint8_t(n));
            b.insert(b.end(), data.begin() + ptrdiff_t(i), data.begin() + ptrdiff_t(i + n));
        }
        b.push_back(0);
    }
    b.push_back(0x3B);
    return b;
}

// A TIFF of one 8-bit grey strip per row, in either byte order, with the
// strip tables as SHORT or LONG values.
Bytes MakeTiff(bool bigEndian, bool shortStrips, int width, int height, const Bytes& rows,
               uint32_t compression = 1) {
    Bytes b;
    const auto p16 = [&](uint32_t v) {
        if (bigEndian)
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            Put16(b, v);
    };
    const auto p32 = [&](uint32_t v) {
        if (bigEndian)
            b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        else
            Put32(b, v);
    };
    b.insert(b.end(), {uint8_t(bigEndian ? 'M' : 'I'), uint8_t(bigEndian ? 'M' : 'I')});
    p16(42);
    p32(8);
    const uint32_t entries = 9;
    // The strip tables start after the 8-byte header, the entry count, nine entries of 12 bytes
    // and the link to the next directory: 8 + 2 + 108 + 4 = 122. With 4 rows of SHORT values, two
    // tables of 8 bytes follow and the data begins at 138.
    const uint32_t tables = 8 + 2 + 12 * entries + 4;
    const uint32_t size = shortStrips ? 2 : 4;
    const uint32_t data = tables + 2 * size * uint32_t(height);
    p16(entries);
    const auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        p16(tag);
        p16(type);
        p32(count);
        // A single SHORT sits in the first two bytes of the 4-byte value field. Written as a
        // 32-bit number it would land in the last two in big-endian files.
        if (type == 3 && count == 1) {
            p16(value);
            p16(0);
        } else {
            p32(value);
        }
    };
    entry(256, 3, 1, uint32_t(width));
    entry(257, 3, 1, uint32_t(height));
    entry(258, 3, 1, 8);
    entry(259, 3, 1, compression);
    entry(262, 3, 1, 1);
    // The strip entries hold the offset of a table and not a value, so the height must be above 1.
    // Entries are written in rising tag order, as TIFF requires.
    entry(273, shortStrips ? 3 : 4, uint32_t(height), tables);
    entry(277, 3, 1, 1);
    entry(278, 3, 1, 1);
    entry(279, shortStrips ? 3 : 4, uint32_t(height), tables + size * uint32_t(height));
    p32(0);
    // The data is divided evenly among the strips, so compressed rows must be padded to equal
    // length before they are passed in.
    const size_t rowBytes = rows.size() / size_t(height);
    for (int y = 0; y < height; ++y)
        shortStrips ? p16(data + uint32_t(y * rowBytes)) : p32(data + uint32_t(y * rowBytes));
    for (int y = 0; y < height; ++y)
        shortStrips ? p16(uint32_t(rowBytes)) : p32(uint32_t(rowBytes));
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Rows of the picture block from the top, 0xRRGGBB.
std::vector<uint32_t> Pixels(const Bytes& block) {
    const int w = int(block[4] | block[5] << 8), h = int(block[8] | block[9] << 8);
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(BlockPixel(block, x, y));
    return out;
}

TEST_F(PictureTest, GifAndTiffEdgesNoOutsideDecoderSettles) {
    // 3 x 9, rows 0..8 of values 10 + row; the interlaced file carries them
    // in the order 0, 8, 4, 2, 6, 1, 3, 5, 7.
    Bytes plainRows, interlacedRows;
    for (int y = 0; y < 9; ++y)
        plainRows.insert(plainRows.end(), 3, uint8_t(10 + y));
    // Interlaced rows come in four passes: every 8th from 0 (0, 8), every 8th from 4 (4), every
    // 4th from 2 (2, 6), every 2nd from 1 (1, 3, 5, 7). Nine rows are the fewest that give the
    // first pass two.
    for (int y : {0, 8, 4, 2, 6, 1, 3, 5, 7})
        interlacedRows.insert(interlacedRows.end(), 3, uint8_t(10 + y));
    GifImage plain{0, 0, 3, 9, false, 0, plainRows};
    GifImage interlaced{0, 0, 3, 9, true, 0, interlacedRows};
    // Partly off the 4 x 2 screen at (2, 1): cut to 2 x 1; wholly off: skipped.
    GifImage partly{2, 1, 3, 2, false, 0, {1, 2, 3, 4, 5, 6}};
    GifImage off{4, 0, 1, 1, false, 0, {7}};
    GifImage noEnd = plain;
    noEnd.endCode = false;

    const Bytes tiffRows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Twin {
        const char* what;
        Bytes a, b;
    } twins[] = {
        {"interlaced", MakeGif(3, 9, 8, {plain}), MakeGif(3, 9, 8, {interlaced})},
        {"no end code with every pixel", MakeGif(3, 9, 8, {plain}), MakeGif(3, 9, 8, {noEnd})},
        {"big-endian SHORT strips", MakeTiff(false, false, 3, 4, tiffRows),
         MakeTiff(true, true, 3, 4, tiffRows)},
    };
    for (const Twin& t : twins) {
        SCOPED_TRACE(t.what);
        Bytes a, b;
        ASSERT_EQ(Import(t.a, a), 1);
        ASSERT_EQ(Import(t.b, b), 1);
        EXPECT_EQ(a, b);
    }
    Bytes tiff;
    ASSERT_EQ(Import(MakeTiff(true, true, 3, 4, tiffRows), tiff), 1);
    // The last byte of the last row is 12, shown as equal red, green and blue 0x0C.
    EXPECT_EQ(BlockPixel(tiff, 2, 3), 0x0C0C0Cu);

    Bytes clipped;
    ASSERT_EQ(Import(MakeGif(4, 2, 8, {partly, off}), clipped), 1);
    // Colour i of the global table is (i, 2i, 255 - i).
    const auto c = [](uint32_t i) { return i << 16 | (2 * i) << 8 | (255 - i); };
    // Pixels that no image covers show colour 0. From the clipped image just columns 2 and 3 of
    // the bottom row remain, with its first two values 1 and 2; its third column and second row
    // fall outside.
    EXPECT_EQ(Pixels(clipped),
              (std::vector<uint32_t>{c(0), c(0), c(0), c(0), c(0), c(0), c(1), c(2)}));

    // A 4-colour table gives a 4-bit picture of 4 entries.
    const std::string path = (dir / "four.gif").string();
    {
        const Bytes four = MakeGif(2, 1, 2, {GifImage{0, 0, 2, 1, false, 0, {3, 1}}});
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(four.data(), 1, four.size(), f);
        std::fclose(f);
    }
    // The reader is called directly because the finished block has 24 bits for every source and no
    // longer shows the 4-bit depth.
    platform::MmioFile* file = platform::MmioOpen(path.c_str(), platform::kMmioRead);
    DecodedPicture picture;
    ASSERT_EQ(ReadGifPicture(file, path.c_str(), picture), 1);
    platform::MmioClose(file);
    EXPECT_EQ(picture.header.biBitCount, 4);
    EXPECT_EQ(picture.header.biClrUsed, 4u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PictureTest, HostileGifTiffAndEpsFilesAreRefusedWithTheirNumber) {
    GifImage one{0, 0, 2, 1, false, 0, {1, 2}};
    // Ends after 8 bytes, in the middle of the screen size.
    Bytes gifShort = {'G', 'I', 'F', '8', '9', 'a', 1, 0};
    Bytes gifZero = MakeGif(0, 1, 8, {one});
    Bytes gifHuge = MakeGif(20000, 1, 8, {one});
    Bytes gifNoTable = MakeGif(2, 1, 0, {one});
    GifImage wideLocal = one;
    wideLocal.localBits = 8;
    // The global table has 4 colours and the local one 256, more than the 4-bit depth chosen from
    // the global table can index.
    Bytes gifLocal = MakeGif(2, 1, 2, {wideLocal});
    GifImage big = one;
    big.width = 20000;
    Bytes gifBigImage = MakeGif(2, 1, 8, {big});
    Bytes gifBlock = MakeGif(2, 1, 8, {one});
    // Replaces the closing 0x3B, so the reader meets an unknown block type where a new block may
    // begin.
    gifBlock.back() = 0x99;
    // The code after the first pixel is 300, above the next free code 258.
    Bytes gifCode = MakeGif(2, 1, 8, {one});
    // The codes 256, 1, 2, 257 take 36 bits, so 5 bytes. This index is the length byte before
    // them. The third code starts at bit 18, which is bit 2 of the third data byte: 300 << 2
    // leaves 0xB0 there and 300 >> 6 = 4 goes into the next byte.
    const size_t data = gifCode.size() - 1 - 1 - 5 - 1; // before "0 ; 3B" and the 5 data bytes
    gifCode[data + 1 + 2] = uint8_t((300 << 2) & 0xFF);
    gifCode[data + 1 + 3] = uint8_t(300 >> 6);
    Bytes gifSubBlock = MakeGif(2, 1, 8, {one});
    // Removes the trailer, the end of the chain and two data bytes: the length says 5 but 3
    // remain.
    gifSubBlock.resize(gifSubBlock.size() - 4); // the sub-block ends before its length

    const Bytes rows(12, 7);
    Bytes tiffIfd = MakeTiff(false, false, 3, 4, rows);
    // Byte 4 is the low byte of the directory offset, which was 8.
    tiffIfd[4] = 0;
    Bytes tiffPast = MakeTiff(false, false, 3, 4, rows);
    // The last strip ends the file, so cutting two bytes makes it reach past the end.
    tiffPast.resize(tiffPast.size() - 2);
    Bytes tiffZero = MakeTiff(false, false, 0, 4, rows);
    Bytes tiffHuge = MakeTiff(false, true, 3, 4, rows);
    // The width entry made LONG and 70,000.
    tiffHuge[12] = 4;
    for (int i = 0; i < 4; ++i)
        tiffHuge[size_t(18 + i)] = uint8_t(70000 >> (8 * i));
    const Bytes packRun = {0x81, 9, 0x81, 9, 0x81, 9, 0x81, 9}; // 4 runs of 128: past 2 rows
    Bytes tiffPack = MakeTiff(false, false, 3, 4, Bytes(12, 0), 32773);
    // Each strip has 3 bytes for a row of 3 pixels. The first strip receives 0x81 and 9, a run of
    // 128 bytes of 9, and then the start of another run.
    std::copy(packRun.begin(), packRun.begin() + 3, tiffPack.end() - 12);
    Bytes tiffG3 = MakeTiff(false, false, 3, 4, rows, 3);

    // Builds the text of a 2 x 2 picture; the sides are the numbers in the two definition lines,
    // and rest carries the hexadecimal pixels after the image operator.
    const auto eps = [](const std::string& head, const std::string& rest) {
        const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: DERO_DIV.DLL\n" + head +
                                 "\n/ConvEpsX 2 def\n/ConvEpsY 2 def\n" + rest;
        return Bytes(text.begin(), text.end());
    };
    Bytes epsHuge = eps("", "image\n00 00\n00 00\n");
    const std::string hugeText(epsHuge.begin(), epsHuge.end());
    const std::string bigger =
        std::regex_replace(hugeText, std::regex("ConvEpsX 2"), "ConvEpsX 70000");
    epsHuge.assign(bigger.begin(), bigger.end());
    Bytes epsZero = eps("", "");
    const std::string zeroText = std::regex_replace(std::string(epsZero.begin(), epsZero.end()),
                                                    std::regex("ConvEpsY 2"), "ConvEpsY 0");
    epsZero.assign(zeroText.begin(), zeroText.end());
    Bytes epsLevel2 = eps("%%LanguageLevel: 2", "image\n0000\n0000\n");
    // Four grey bytes are needed for 2 x 2, and the text ends after the third.
    Bytes epsCut = eps("", "image\n0000\n00");

    struct Case {
        const char* what;
        const Bytes& file;
        const char* error;
    } cases[] = {
        {"GIF short header", gifShort, "Graphic Error # 18 !"},
        {"GIF screen side 0", gifZero, "Graphic Error # 17 !"},
        {"GIF screen side 20,000", gifHuge, "Graphic Error # 17 !"},
        {"GIF without a table", gifNoTable, "Graphic Error # 23 !"},
        {"GIF local table above the depth", gifLocal, "Graphic Error # 22 !"},
        {"GIF image side 20,000", gifBigImage, "Graphic Error # 24 !"},
        {"GIF unknown block", gifBlock, "Graphic Error # 19 !"},
        {"GIF code above the next free one", gifCode, "Inwalid LZW-Code 300!"},
        {"GIF sub-block short of its length", gifSubBlock, "Graphic Error # 20 !"},
        {"TIFF directory at 0", tiffIfd, "Graphic Error # 29 !"},
        {"TIFF strip past the end", tiffPast, "Graphic Error # 38 !"},
        {"TIFF side 0", tiffZero, "Graphic Error # 53 !"},
        {"TIFF side 70,000", tiffHuge, "Graphic Error # 53 !"},
        {"TIFF PackBits run past the buffer", tiffPack, "Graphic Error # 54 !"},
        {"TIFF group 3", tiffG3, "Graphic Error # 31 !"},
        {"EPS side 70,000", epsHuge, "Graphic Error # 66 !"},
        {"EPS side 0", epsZero, "Graphic Error # 64 !"},
        {"EPS level 2 without hexadecimal filter", epsLevel2, "Graphic Error # 65 !"},
        {"EPS hexadecimal cut off mid-row", epsCut, "Graphic Error # 62 !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = {1};
        EXPECT_EQ(Import(c.file, block), 0);
        EXPECT_TRUE(block.empty());
        // Stops the test if there is no message, because back() on an empty vector is undefined.
        // Only the last text is compared.
        ASSERT_FALSE(Errors().empty());
        EXPECT_EQ(Errors().back(), c.error);
    }
}

TEST_F(PictureTest, TiffLzwCodeAboveTheNextFreeOneKeepsTheRowsBefore) {
    // 9-bit codes MSB first, one strip per row: the first strip's third code
    // 400 is invalid and ends it after its pixels; the second is whole.
    const auto strip = [](std::initializer_list<uint32_t> codes) {
        Bytes out;
        uint32_t acc = 0;
        int bits = 0;
        for (uint32_t code : codes) {
            // TIFF codes are packed highest bit first: 256 gives 0x80 and leaves one bit, which 5
            // completes to 0x01. Older bits are pushed up and lost from acc, but fewer than 8 are
            // still pending at any time.
            acc = acc << 9 | code;
            for (bits += 9; bits >= 8; bits -= 8)
                out.push_back(uint8_t(acc >> (bits - 8)));
        }
        out.push_back(uint8_t(acc << (8 - bits)));
        // Both strips get the same 12 bytes because MakeTiff gives every row an equal share of the
        // data. Four codes fill just 5 of them.
        out.resize(12, 0);
        return out;
    };
    Bytes rows = strip({256, 5, 6, 400});
    const Bytes second = strip({256, 7, 8, 257});
    rows.insert(rows.end(), second.begin(), second.end());
    Bytes block;
    // The bad code is reported in a message, yet the import counts as a success: both pixels
    // before it are kept and the second strip is decoded from its own clear code.
    ASSERT_EQ(Import(MakeTiff(false, false, 2, 2, rows, 5), block), 1);
    EXPECT_EQ(Errors().back(), "Ungültiger LZW-Code 400!");
    EXPECT_EQ(Pixels(block), (std::vector<uint32_t>{0x050505, 0x060606, 0x070707, 0x080808}));
}

} // namespace
