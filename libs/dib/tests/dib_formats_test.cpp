/*
 * Checks how CDIB loads pictures in the run-length and bit-field forms of the bitmap format.
 * Sample files are read into byte vectors, in two tests damaged in memory, and handed to
 * CDIB::Load through a temporary file. Good results are judged by drawing the picture and
 * comparing pixels, refused ones by the return value, the one message reported and the picture
 * that remains. The messages gather in the fixture's capture over a whole test, so a loop that
 * counts them has to clear it for each case.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libs/dib/dib.h"
#include "libs/report/report_sink.h"
#include "platform/ui/windows/application.h"

namespace {

std::string Data(const std::string& name) {
    return std::string(BRIVIO_SOURCE_DIR) + "/libs/dib/tests/data/" + name;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The write leaves the position at the end, so without the rewind the load would start reading
// there. A file from tmpfile is removed when it is closed.
std::FILE* Open(const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

int Load(CDIB& dib, const std::vector<uint8_t>& bytes) {
    std::FILE* f = Open(bytes);
    int ok = dib.Load(f);
    std::fclose(f);
    return ok;
}

class DibFormatsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::EnsureUiApplication(); }
    // The picture as drawn, top-down.
    static std::vector<platform::ColorRef> Drawn(const CDIB& dib) {
        auto image = platform::MakeImage(dib.Width(), dib.Height());
        platform::Canvas dc(&image);
        dib.Draw(dc, 0, 0);
        std::vector<platform::ColorRef> out;
        // Row by row, so pixel (x, y) lands at index y * Width() + x. In a picture 13 wide, index
        // 15 is pixel (2, 1), which is how the tolerance test turns an index back into a position.
        for (int y = 0; y < dib.Height(); ++y)
            for (int x = 0; x < dib.Width(); ++x)
                out.push_back(dc.getPixel(x, y));
        return out;
    }
    ReportCapture reports;
};

TEST_F(DibFormatsTest, RunLengthAndBitFieldPicturesDrawAsTheirUncompressedReference) {
    struct Case {
        const char* file;
        const char* reference;
        // Run-length pictures are expected to be unpacked by the load and to end as 0, plain rows;
        // bit-field pictures keep their 3.
        uint32_t compressionAfterLoad;
        int tolerance; // per channel: 16-bit fields keep 5 or 6 bits, one step is 8
    };
    for (const Case& c :
         {Case{"rle8.bmp", "ref24.bmp", 0, 0}, Case{"rle4.bmp", "rle4-ref24.bmp", 0, 0},
          Case{"bf16.bmp", "ref24.bmp", 3, 8}, Case{"bf32.bmp", "ref24.bmp", 3, 0}}) {
        CDIB dib, reference;
        ASSERT_EQ(Load(reference, ReadBytes(Data(c.reference))), 1) << c.reference;
        ASSERT_EQ(Load(dib, ReadBytes(Data(c.file))), 1) << c.file;
        // Nothing clears the capture in this loop, so this also covers the load of the reference
        // and the cases before.
        EXPECT_TRUE(reports.Reports().empty()) << c.file;
        EXPECT_EQ(dib.Width(), 13);
        EXPECT_EQ(dib.Height(), 7);
        EXPECT_EQ(dib.Header().biCompression, c.compressionAfterLoad) << c.file;
        const std::vector<platform::ColorRef> got = Drawn(dib), want = Drawn(reference);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const int dr = std::abs(int(platform::RedOf(got[i])) - int(platform::RedOf(want[i])));
            const int dg =
                std::abs(int(platform::GreenOf(got[i])) - int(platform::GreenOf(want[i])));
            const int db = std::abs(int(platform::BlueOf(got[i])) - int(platform::BlueOf(want[i])));
            EXPECT_LE(std::max({dr, dg, db}), c.tolerance)
                << c.file << " pixel " << i % 13 << "," << i / 13;
        }
    }
}

TEST_F(DibFormatsTest, AnUnreadableCompressionIsRefusedWithAMessageAndKeepsThePicture) {
    CDIB dib;
    const std::vector<uint8_t> reference = ReadBytes(Data("ref24.bmp"));
    ASSERT_EQ(Load(dib, reference), 1);
    const std::vector<platform::ColorRef> before = Drawn(dib);
    struct Case {
        const char* what;
        uint32_t compression;
        uint16_t bits;
    };
    for (const Case& c : {Case{"JPEG inside", 4, 24}, Case{"PNG inside", 5, 24},
                          Case{"RLE8 of 24 bits", 1, 24}, Case{"bit fields of 24 bits", 3, 24}}) {
        // Each case patches a fresh copy. The info header starts at byte 14; its bit count is at
        // 14 + 14 = 28 and its compression at 14 + 16 = 30, both low byte first, so one byte holds
        // each new value.
        std::vector<uint8_t> bytes = reference;
        bytes[28] = static_cast<uint8_t>(c.bits);
        bytes[29] = 0;
        bytes[30] = static_cast<uint8_t>(c.compression);
        reports.Clear();
        EXPECT_EQ(Load(dib, bytes), 0) << c.what;
        ASSERT_EQ(reports.Reports().size(), 1u) << c.what;
        // Messages are compared as Windows-1252 bytes. The escape ends before the t because that
        // is no hexadecimal digit.
        EXPECT_EQ(reports.Reports()[0],
                  "Die Kompressionsart der Bitmap-Datei wird nicht unterst\xFCtzt!");
        EXPECT_EQ(Drawn(dib), before) << c.what;
    }
}

TEST_F(DibFormatsTest, BitFieldsWithoutTheirMasksAreRefused) {
    // ImageMagick 6 writes 16-bit fields after a 40-byte header without the
    // masks (and reads the file back black).
    CDIB dib;
    EXPECT_EQ(Load(dib, ReadBytes(Data("bf16-bmp3.bmp"))), 0);
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0], "Fehler beim Lesen der Farbtabelle!");
    EXPECT_FALSE(dib.HasPicture());
}

TEST_F(DibFormatsTest, ADamagedRunLengthStreamStaysInsideThePicture) {
    std::vector<uint8_t> bytes = ReadBytes(Data("rle8.bmp"));
    // The pixel offset sits at byte 10 of the file header; its two low bytes are enough for
    // offsets below 65536.
    const uint32_t off = bytes[10] | (bytes[11] << 8);
    // Runs longer than a row, a delta far outside and an absolute run cut
    // off by the end of the file.
    bytes.resize(off);
    // Read in order: 200 pixels of colour 1 in a row of 13, a delta of 250 right and 250 up, 3
    // pixels of colour 2, an end of line, then an absolute run of 40 pixels of which one byte
    // exists.
    for (uint8_t b : {200, 1, 0, 2, 250, 250, 3, 2, 0, 0, 0, 40, 5})
        bytes.push_back(b);
    // The size field at bytes 2 to 5 is brought in line with the new length, so the stream is the
    // only damaged part.
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[2 + i] = static_cast<uint8_t>(size >> (8 * i));
    CDIB dib;
    ASSERT_EQ(Load(dib, bytes), 1);
    // A row of 13 one-byte pixels is padded to a multiple of four, 16 bytes.
    EXPECT_EQ(dib.Bits().size(), 16u * 7u);
    EXPECT_EQ(Drawn(dib).size(), 13u * 7u);
}

} // namespace
