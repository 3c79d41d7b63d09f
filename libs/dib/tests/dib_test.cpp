/*
 * Tests CDIB on bitmap files that are built byte by byte in memory, so each header field and pixel
 * is known. The builders return whole files, Open turns them into a stream for CDIB::Load, and the
 * fixture supplies a 10 x 10 canvas to draw on and a capture of the reported messages. The tests
 * cover drawing and its coordinates, palettes, and loads that must fail with one message while the
 * previous picture stays.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libs/dib/dib.h"
#include "libs/report/report_sink.h"
#include "platform/ui/windows/application.h"

namespace {

// Bitmap fields are stored low byte first: 0x0102 is appended as 02, 01.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back((v >> (8 * i)) & 0xFF);
}

// A 24-bit 3 x 2 bitmap; rows bottom-up: the bottom row first.
std::vector<uint8_t> Bmp24(const std::vector<uint32_t>& bottomRow,
                           const std::vector<uint32_t>& topRow) {
    std::vector<uint8_t> px;
    for (const auto* row : {&bottomRow, &topRow}) {
        for (uint32_t c : *row) { // 0xRRGGBB
            // Pixels are stored blue, green, red, the reverse of how the 0xRRGGBB value reads.
            px.push_back(c & 0xFF);
            px.push_back((c >> 8) & 0xFF);
            px.push_back((c >> 16) & 0xFF);
        }
        // Rows are padded to a multiple of four bytes. The test on the total size works because
        // the row before is padded already: 9 bytes become 12, and both rows together 24.
        while (px.size() % 4)
            px.push_back(0);
    }
    std::vector<uint8_t> b = {'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte info header, so the file has 54 + 24 = 78
    // bytes.
    Put32(b, 54 + static_cast<uint32_t>(px.size()));
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, 3);
    Put32(b, 2);
    Put16(b, 1);
    Put16(b, 24);
    // The six remaining fields of the info header, compression first; 0 there means plain rows.
    for (int i = 0; i < 6; ++i)
        Put32(b, 0);
    b.insert(b.end(), px.begin(), px.end());
    return b;
}

// An 8-bit 4 x 1 bitmap with a 12-byte core header and 256 RGB triples.
std::vector<uint8_t> CoreBmp8() {
    std::vector<uint8_t> b = {'B', 'M'};
    // Offset of the pixels: 14 + 12 + 768 = 794. The one row of four 8-bit pixels needs no
    // padding.
    const uint32_t off = 14 + 12 + 256 * 3;
    Put32(b, off + 4);
    Put32(b, 0);
    Put32(b, off);
    Put32(b, 12);
    // A core header keeps width and height in 16 bits, where the 40-byte header has 32.
    Put16(b, 4);
    Put16(b, 1);
    Put16(b, 1);
    Put16(b, 8);
    for (int i = 0; i < 256; ++i) { // blue, green, red
        // Blue rises while red falls, so swapped channels or a shifted entry show up: entry 1 is
        // red 254, blue 1, and entry 255 pure blue.
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(0);
        b.push_back(static_cast<uint8_t>(255 - i));
    }
    for (uint8_t v : {0, 1, 2, 255})
        b.push_back(v);
    return b;
}

std::FILE* Open(const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

class DibTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::EnsureUiApplication();
        canvasImage = platform::MakeImage(10, 10);
        dc = platform::Canvas(&canvasImage);
        // A colour of its own for the background, by which a test recognises a pixel that drawing
        // left alone.
        dc.fillRect({0, 0, 10, 10}, platform::Rgb(1, 2, 3));
    }
    ReportCapture reports;
    platform::Image canvasImage;
    platform::Canvas dc;
};

TEST_F(DibTest, ANewPictureIsSixteenSquare) {
    CDIB dib;
    EXPECT_EQ(dib.Width(), 16);
    EXPECT_EQ(dib.Height(), 16);
    EXPECT_EQ(dib.ColorCount(), 256);
}

TEST_F(DibTest, DrawsBottomUpRowsAndSourceRectanglesFromTheLowerLeft) {
    CDIB dib;
    std::FILE* f = Open(Bmp24({0xFF0000, 0x00FF00, 0x0000FF}, {0x111111, 0x222222, 0x333333}));
    ASSERT_EQ(dib.Load(f), 1);
    std::fclose(f);
    dib.Draw(dc, 0, 0);
    // The canvas counts rows downwards, so of the two rows the file's first one lands at y = 1.
    EXPECT_EQ(dc.getPixel(0, 1), platform::Rgb(255, 0, 0)); // bottom row below
    EXPECT_EQ(dc.getPixel(2, 0), platform::Rgb(0x33, 0x33, 0x33));
    // The source rectangle (1, 0, 2 x 1) is the bottom row's right part.
    dib.Draw(dc, 5, 5, 2, 1, 1, 0);
    EXPECT_EQ(dc.getPixel(5, 5), platform::Rgb(0, 255, 0));
    EXPECT_EQ(dc.getPixel(6, 5), platform::Rgb(0, 0, 255));
    // Stretching the bottom row's first pixel over 3 x 3.
    dib.Draw(dc, 0, 5, 3, 3, 0, 0, 1, 1);
    // The far corner of the 3 x 3 target at (0, 5), so the one source pixel has to fill all of it.
    EXPECT_EQ(dc.getPixel(2, 7), platform::Rgb(255, 0, 0));
}

TEST_F(DibTest, TransparentDrawLeavesOutMagentaOneRowLower) {
    CDIB dib;
    std::FILE* f = Open(Bmp24({0xFF00FF, 0x00FF00, 0xFF00FF}, {0xFF00FF, 0x0000FF, 0xFF00FF}));
    ASSERT_EQ(dib.Load(f), 1);
    std::fclose(f);
    dib.DrawTransparent(dc, 0, 0);
    // The picture is drawn at y = 0, but its top row lands at y = 1 and its bottom row at y = 2.
    // Here the top row's magenta has left the background standing.
    EXPECT_EQ(dc.getPixel(0, 1), platform::Rgb(1, 2, 3));
    EXPECT_EQ(dc.getPixel(1, 1), platform::Rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(1, 2), platform::Rgb(0, 255, 0));
    dib.DrawGrey(dc, 5, 0);
    // The grey drawing sits one row lower too. The blue pixel of the top row becomes the mean of
    // its channels, (0 + 0 + 255) / 3 = 85.
    EXPECT_EQ(dc.getPixel(6, 1), platform::Rgb(85, 85, 85));
}

TEST_F(DibTest, ACoreHeaderWidensItsTriples) {
    CDIB dib;
    std::FILE* f = Open(CoreBmp8());
    ASSERT_EQ(dib.Load(f), 1);
    std::fclose(f);
    EXPECT_EQ(dib.Width(), 4);
    EXPECT_EQ(dib.ColorCount(), 256);
    platform::Palette pal;
    ASSERT_EQ(CreateDibPalette(pal, dib), 1);
    ASSERT_EQ(pal.entries.size(), 256u);
    // Palette entries are red, green, blue, flags, whereas the file holds blue first.
    EXPECT_EQ(pal.entries[1], (platform::PaletteEntry{254, 0, 1, 0}));
    dib.Draw(dc, 0, 0);
    EXPECT_EQ(dc.getPixel(3, 0), platform::Rgb(0, 0, 255));
}

TEST_F(DibTest, ADamagedFileKeepsThePreviousPicture) {
    CDIB dib;
    std::FILE* f = Open(Bmp24({1, 2, 3}, {4, 5, 6}));
    ASSERT_EQ(dib.Load(f), 1);
    std::fclose(f);
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> shortPixels = Bmp24({1, 2, 3}, {4, 5, 6});
    // Leaves the 54 header bytes and 6 of the 24 pixel bytes, so the headers read well and the
    // pixels run out.
    shortPixels.resize(60);
    std::vector<uint8_t> badHeader = Bmp24({1, 2, 3}, {4, 5, 6});
    // Byte 14 is the low byte of the info header's size, which turns from 40 to 64.
    badHeader[14] = 64;
    // Each case fails at a different stage. The first has the full 14 bytes of a file header but
    // the wrong signature, while the second has the signature and ends after three bytes.
    for (const Case& c : std::vector<Case>{
             {{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0}, "Keine Bitmap-Datei"},
             {{'B', 'M', 1}, "Fehler beim Lesen des Dateivorspannes der Hintergrund-Bitmap-Datei!"},
             {badHeader, "Datei hat kein Windows oder PM DIB-Format"},
             {shortPixels, "Fehler beim Lesen der Bildbit's"}}) {
        reports.Clear();
        std::FILE* g = Open(c.bytes);
        EXPECT_EQ(dib.Load(g), 0);
        std::fclose(g);
        EXPECT_EQ(dib.Width(), 3);
        std::vector<std::string> boxes = reports.Reports();
        ASSERT_EQ(boxes.size(), 1u) << c.message;
        EXPECT_EQ(boxes[0], c.message);
    }
}

// A small RLE8 file that declares a huge picture: its rows would fit the
// buffer limit, the 32-bit image drawn from them would not.
std::vector<uint8_t> HugeRle8(int32_t side) {
    std::vector<uint8_t> b = {'B', 'M'};
    // 14 + 40 + 1024 = 1078, and with the four stream bytes 1082 for any side length.
    const uint32_t off = 14 + 40 + 256 * 4;
    const std::vector<uint8_t> rle = {0, 0, 0, 1}; // end of line, end of bitmap
    Put32(b, off + static_cast<uint32_t>(rle.size()));
    Put32(b, 0);
    Put32(b, off);
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(side));
    Put32(b, static_cast<uint32_t>(side));
    Put16(b, 1);
    Put16(b, 8);
    Put32(b, 1); // RLE8
    for (int i = 0; i < 5; ++i)
        Put32(b, 0);
    // A grey ramp: entry i has the value i in all three channels, and the fourth byte stays 0.
    for (int i = 0; i < 256; ++i)
        Put32(b, static_cast<uint32_t>(i * 0x010101));
    b.insert(b.end(), rle.begin(), rle.end());
    return b;
}

TEST_F(DibTest, APictureTooLargeForMemoryIsRefusedWhateverItsFileSize) {
    CDIB dib;
    std::FILE* f = Open(Bmp24({1, 2, 3}, {4, 5, 6}));
    ASSERT_EQ(dib.Load(f), 1);
    std::fclose(f);
    // 22000 x 22000 is 484,000,000 bytes at one byte a pixel, but 1,936,000,000 at four.
    const std::vector<uint8_t> huge = HugeRle8(22000);
    ASSERT_LT(huge.size(), 1200u);
    std::FILE* g = Open(huge);
    EXPECT_EQ(dib.Load(g), 0);
    std::fclose(g);
    EXPECT_EQ(dib.Width(), 3) << "the previous picture stays";
    EXPECT_EQ(reports.Reports(),
              std::vector<std::string>{"Nicht gen\xFCgend Speicher f\xFCr die DIB-Bits"});

    reports.Clear();
    CDIB made;
    // Create has to refuse the same size by itself, and with a message other than that of Load.
    EXPECT_EQ(made.Create(22000, 22000), 0);
    EXPECT_EQ(reports.Reports(), std::vector<std::string>{"Kein Speicher f\xFCr DIB-Bits!"});

    // A picture of the same kind within the limit still loads.
    reports.Clear();
    // The stream ends without setting a pixel, so this also shows that missing rows are no reason
    // to refuse a picture.
    std::FILE* h = Open(HugeRle8(64));
    EXPECT_EQ(dib.Load(h), 1);
    std::fclose(h);
    EXPECT_EQ(dib.Width(), 64);
    EXPECT_TRUE(reports.Reports().empty());
}

} // namespace
