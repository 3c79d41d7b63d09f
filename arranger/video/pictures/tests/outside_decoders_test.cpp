/*
 * Tests picture import end to end by running a separate tool in a scratch directory and judging
 * the files it leaves there. Suite setup makes the directory, one source picture and the generated
 * fixtures; the tests add further inputs by shell command. An import writes out.bmp and err.txt,
 * which are then compared with a reference picture or an expected message. The tests share the
 * directory, so a result file lasts until it is overwritten or removed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// Each picture the readers take, made by ImageMagick, libtiff's tools, the
// JPEG library's own decoder or the fixture generator, imported through the
// test tool and compared pixel for pixel with the outside decoder.

namespace {

namespace fs = std::filesystem;

class OutsideDecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process number keeps runs that take place at the same time out of each other's
        // files.
        dir = fs::path(::testing::TempDir()) / ("outside_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The odd width makes the row padding count: 257 pixels take 33 bytes padded to 36 at 1
        // bit, and 771 padded to 772 at 24 bits. The fixed seed gives the same picture on each
        // run.
        ASSERT_EQ(Run("convert -size 257x129 -seed 3 plasma:fractal -depth 8 src.png"), 0);
        ASSERT_EQ(Run(std::string(BRIVIO_SOURCE_DIR) + "/tools/picture-fixtures gen"), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    static int Run(const std::string& command) {
        const std::string line = "cd '" + dir.string() + "' && " + command + " >>log.txt 2>&1";
        // This is the raw status of std::system, so callers test it for zero or non-zero and
        // nothing finer.
        return std::system(line.c_str());
    }
    // Imports the file; its messages land in err.txt.
    static int Import(const std::string& in, const std::string& out = "out.bmp") {
        // The parentheses keep the tool's error stream in err.txt; without them the 2>&1 that Run
        // appends would send it to the log. The file is started afresh by each import, so it holds
        // the messages of the latest one.
        return Run("(" + std::string(BRIVIO_BINARY_DIR) + "/tests/pic_import '" + in + "' " + out +
                   " 2>err.txt)");
    }
    // Returns what the command prints on its standard output, final newline included, which is why
    // expected strings elsewhere end in one.
    static std::string Output(const std::string& command) {
        const std::string cmd = "cd '" + dir.string() + "' && " + command;
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[256];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
        return out;
    }
    // Pixels that differ between the two files, -1 when they cannot be compared.
    static long Differing(const std::string& a, const std::string& b) {
        // The tool prints the count on its error stream, so that stream is joined to the one being
        // read.
        const std::string text = Output("compare -metric AE " + a + " " + b + " null: 2>&1");
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        // Text without a number also parses as 0, which would pass for equal pictures; an end
        // pointer that has not moved tells the two apart.
        return end == text.c_str() ? -1 : v;
    }
    static std::string Errors() {
        std::ifstream f(dir / "err.txt");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    static fs::path dir;
};

fs::path OutsideDecoderTest::dir;

TEST_F(OutsideDecoderTest, ImportsEqualTheOutsideDecoders) {
    struct Case {
        const char* name;
        const char* make;     // a command writing the file, empty for fixtures
        const char* expected; // a command writing exp.bmp, empty: convert IN BMP3:exp.bmp
    } cases[] = {
        {"b24.bmp", "convert src.png -type TrueColor BMP3:b24.bmp", ""},
        {"b8.bmp", "convert src.png -colors 256 -compress none BMP3:b8.bmp", ""},
        {"b4.bmp", "convert src.png -colors 16 -compress none BMP3:b4.bmp", ""},
        {"b1.bmp", "convert src.png -monochrome BMP3:b1.bmp", ""},
        {"b1w.bmp", "convert src.png -monochrome -negate BMP3:b1w.bmp", ""},
        {"core.bmp", "convert src.png -type TrueColor BMP2:core.bmp", ""},
        {"s555.bmp", "convert src.png -define bmp:subtype=RGB555 BMP3:s555.bmp", ""},
        {"s565.bmp", "convert src.png -define bmp:subtype=RGB565 BMP3:s565.bmp", ""},
        {"s32.bmp", "convert src.png -alpha on -define bmp3:alpha=true BMP3:s32.bmp",
         "convert s32.bmp -alpha off BMP3:exp.bmp"},
        {"p8.pcx", "convert src.png -colors 256 PCX:p8.pcx", ""},
        {"p24.pcx", "convert src.png -type TrueColor PCX:p24.pcx", ""},
        {"gen/pcx-1bit.pcx", "", "cp gen/pcx-1bit.bmp exp.bmp"},
        {"gen/pcx-planes4.pcx", "", "cp gen/pcx-planes4.bmp exp.bmp"},
        {"gen/pcx-205.pcx", "", "cp gen/pcx-205.bmp exp.bmp"},
        {"g87.gif", "convert src.png -colors 256 GIF87:g87.gif", ""},
        {"g89.gif", "convert src.png -colors 256 GIF:g89.gif", ""},
        {"g89i.gif", "convert src.png -colors 256 -interlace GIF GIF:g89i.gif", ""},
        {"g87i.gif", "convert src.png -colors 64 -interlace GIF GIF87:g87i.gif", ""},
        {"g4.gif", "convert src.png -colors 4 GIF:g4.gif", ""},
        {"local.gif", "convert src.png -colors 128 +map GIF:local.gif", ""},
        {"gen/gif-noend.gif", "", "cp gen/gif-noend.bmp exp.bmp"},
        {"t.tif", "convert src.png -type TrueColor -compress none TIFF:t.tif", ""},
        {"tlzw.tif", "tiffcp -c lzw t.tif tlzw.tif", ""},
        {"tpb.tif", "tiffcp -c packbits t.tif tpb.tif", ""},
        {"tpred.tif", "tiffcp -c lzw:2 t.tif tpred.tif", ""},
        {"tmm.tif", "tiffcp -B -c lzw t.tif tmm.tif", ""},
        {"tii.tif", "tiffcp -L tmm.tif tii.tif", ""},
        {"tg1.tif", "convert src.png -colorspace Gray -compress none TIFF:tg1.tif", ""},
        {"tg0.tif",
         "convert src.png -colorspace Gray -define quantum:polarity=min-is-white -compress none "
         "TIFF:tg0.tif",
         ""},
        {"tgpred.tif", "tiffcp -c lzw:2 tg1.tif tgpred.tif", ""},
        {"tmono.tif", "convert src.png -monochrome -compress none TIFF:tmono.tif", ""},
        // Colour maps of 8-bit entries, so that the high byte is the value.
        {"tmap.tif",
         "convert src.png -colors 256 -compress none BMP3:m.bmp && convert m.bmp -compress none "
         "TIFF:tmap.tif",
         ""},
        {"tmap4.tif",
         "convert src.png -colors 16 -type Palette -depth 4 -compress none TIFF:tmap4.tif", ""},
        {"c.jpg", "convert src.png -density 72 -units PixelsPerInch -quality 85 c.jpg",
         "djpeg -bmp c.jpg >dj.bmp && convert dj.bmp BMP3:exp.bmp"},
        {"p.jpg", "convert src.png -interlace JPEG -sampling-factor 2x2 p.jpg",
         "djpeg -bmp p.jpg >dj.bmp && convert dj.bmp BMP3:exp.bmp"},
        {"g.jpg", "convert src.png -colorspace Gray g.jpg",
         "djpeg -bmp g.jpg >dj.bmp && convert dj.bmp BMP3:exp.bmp"},
        {"gen/eps-grey.eps", "", "cp gen/eps-grey.bmp exp.bmp"},
        {"gen/eps-ind8.eps", "", "cp gen/eps-ind8.bmp exp.bmp"},
        {"gen/eps-ind4.eps", "", "cp gen/eps-ind4.bmp exp.bmp"},
        {"gen/eps-ind1.eps", "", "cp gen/eps-ind1.bmp exp.bmp"},
        {"gen/eps-rgb.eps", "", "cp gen/eps-rgb.bmp exp.bmp"},
        {"gen/eps-cmyk.eps", "", "cp gen/eps-cmyk.bmp exp.bmp"},
        {"gen/eps-binary.eps", "", "cp gen/eps-binary.bmp exp.bmp"},
        {"gen/pcd-0.pcd", "", "cp gen/pcd-0.bmp exp.bmp"},
        {"gen/pcd-1.pcd", "", "cp gen/pcd-1.bmp exp.bmp"},
        {"gen/pcd-2.pcd", "", "cp gen/pcd-2.bmp exp.bmp"},
        {"gen/pcd-3.pcd", "", "cp gen/pcd-3.bmp exp.bmp"},
    };
    // The rows depend on their order: tlzw.tif is made from t.tif, and tii.tif from tmm.tif.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fixtures have an empty command because suite setup has already generated them.
        if (*c.make) {
            ASSERT_EQ(Run(c.make), 0);
        }
        // By default the reference is ImageMagick's own reading of the same file, so a loss made
        // while writing it does not count as a difference.
        const std::string expected =
            *c.expected ? c.expected : "convert " + std::string(c.name) + " BMP3:exp.bmp";
        ASSERT_EQ(Run(expected), 0);
        // A failed import ends the test, since out.bmp could then be left over from the row
        // before.
        ASSERT_EQ(Import(c.name), 0) << Errors();
        EXPECT_EQ(Differing("exp.bmp", "out.bmp"), 0);
        // A successful import must also be silent.
        EXPECT_EQ(Errors(), "");
    }
}

TEST_F(OutsideDecoderTest, JpegsKeepTheirDensityAndFullColour) {
    ASSERT_EQ(Run("convert src.png -density 72 -units PixelsPerInch c72.jpg"), 0);
    // The dumps below show bytes in file order, low byte first: 1800 is 0x0018, or 24, and
    // 120b0000 is 0x0B12, or 2834, the whole part of 2834.6.
    ASSERT_EQ(Import("c72.jpg"), 0);
    // 24 bits per pixel, no colour table.
    EXPECT_EQ(Output("xxd -s 28 -l 2 -p out.bmp"), "1800\n");
    // 72 dpi: 72 x 10,000 / 254 pixels per metre in both fields.
    EXPECT_EQ(Output("xxd -s 38 -l 8 -p out.bmp"), "120b0000120b0000\n");
    ASSERT_EQ(Run("convert src.png -colorspace Gray gg.jpg"), 0);
    ASSERT_EQ(Import("gg.jpg"), 0);
    // Grey stays grey: the three channels are one.
    ASSERT_EQ(Run("convert out.bmp -separate ch-%d.png"), 0);
    // Two comparisons are enough: if the first channel equals the second and the second the third,
    // the three are equal.
    EXPECT_EQ(Differing("ch-0.png", "ch-1.png"), 0);
    EXPECT_EQ(Differing("ch-1.png", "ch-2.png"), 0);
}

TEST_F(OutsideDecoderTest, RefusedFilesGiveTheirNumberAndNoPicture) {
    struct Case {
        const char* name;
        const char* make;
        const char* message; // the last message shown
    } cases[] = {
        {"gen/eps-nocreator.eps", "", "Graphic Error # 63 !"},
        {"gen/eps-cut.eps", "", "Graphic Error # 62 !"},
        {"gen/pcd-short.pcd", "", "Graphic Error # 79 !"},
        {"gen/gif-noend-short.gif", "", "Graphic Error # 21 !"},
        // A start of frame cut to a length of 2.
        {"broken.jpg",
         "convert src.png c2.jpg && python3 -c \"import sys; d=bytearray(open('c2.jpg','rb')"
         ".read()); i=d.index(b'\\xff\\xc0'); d[i+2:i+4]=b'\\x00\\x02'; "
         "open('broken.jpg','wb').write(d)\"",
         "Graphic Error # 69 !"},
        // A start of frame claiming 20,000 pixels across.
        {"wide.jpg",
         "python3 -c \"d=bytearray(open('c2.jpg','rb').read()); i=d.index(b'\\xff\\xc0'); "
         "d[i+7:i+9]=b'\\x4e\\x20'; open('wide.jpg','wb').write(d)\"",
         "Graphic Error # 71 !"},
    };
    // The order matters here too: wide.jpg is patched from the c2.jpg that the row for broken.jpg
    // writes. Its width of 20,000 is above kMaxPictureSide, which is 16384.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.make) {
            ASSERT_EQ(Run(c.make), 0);
        }
        // An out.bmp from an earlier import would make the check for a missing file fail.
        Run("rm -f out.bmp");
        EXPECT_NE(Import(c.name), 0);
        EXPECT_FALSE(fs::exists(dir / "out.bmp"));
        std::string errors = Errors();
        // Checked first because removing the last character of an empty string is undefined.
        ASSERT_FALSE(errors.empty());
        // Without the final newline, the search below finds the break before the last line. If
        // there is no other break, the search result plus 1 wraps to 0 and the whole text is
        // compared.
        errors.pop_back();
        EXPECT_EQ(errors.substr(errors.rfind('\n') + 1), c.message) << errors;
        // The library's own message comes before the number of a broken frame.
        if (std::string(c.name) == "broken.jpg") {
            // With the final newline gone, one remaining break means exactly two lines: the
            // library's message and the number.
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        }
    }
}

TEST_F(OutsideDecoderTest, JpegWithoutTheJfifMarkerIsNoPicture) {
    // Changes just the fourth byte, from the 0xE0 that IsJpeg asks for to 0xE1, and leaves the
    // rest of the file as it was.
    ASSERT_EQ(Run("convert src.png c3.jpg && python3 -c \"d=open('c3.jpg','rb').read(); "
                  "open('exif.jpg','wb').write(d[:3]+b'\\xe1'+d[4:])\""),
              0);
    EXPECT_NE(Import("exif.jpg"), 0);
    // Unlike a file refused by its reader, one that no signature matches fails without a message.
    EXPECT_EQ(Errors(), "");
}

} // namespace
