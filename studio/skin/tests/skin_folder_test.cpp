/*
 * Checks how the studio settles on a skin folder, how it reads rectangles from a skin's
 * surface.ini, how faces are cut out of a bitmap, and what format the drawn palette files have.
 * The folder tests build skins in the fixture's temporary data folder, store a folder in the
 * settings and call SelectSkin. They then compare its result, gSkinPath, the stored setting and
 * the message boxes recorded by the shell. The cutting tests need no files: they use small
 * pictures whose pixels tell their own coordinates.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/drives/drives.h"
#include "platform/profile/profile.h"
#include "resources/studio/resource.h"
#include "skin_fixture.h"
#include "studio/skin/cut_skin_bitmap.h"

namespace studio::testing {
namespace {

using platform::Rect;

class SelectSkinTest : public SkinFixture {};

// No folder has been stored before the call, and a successful start on the default must not create
// the settings file.
TEST_F(SelectSkinTest, TheDefaultSkinIsCompleteAndTheSettingsStayUnwritten) {
    CopyDefaultSkin("Skins/Default");
    EXPECT_EQ(SelectSkin(), 1);
    EXPECT_EQ(gSkinPath, kDefaultSkinPath);
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_FALSE(fs::exists(StudioIniPath()));
}

TEST_F(SelectSkinTest, AMissingSkinFolderFallsBackToTheDefaultAndKeepsTheSetting) {
    CopyDefaultSkin("Skins/Default");
    WriteSkinPathSetting("Skins\\Gone\\");
    EXPECT_EQ(SelectSkin(), 1);
    ASSERT_EQ(shell.boxes, std::vector<int>{IDS_SKIN_NO_SURFACE});
    // The message names the folder as it was stored and the settings file to look in. The accented
    // letter is the single byte E9, so the text is not UTF-8.
    EXPECT_EQ(shell.boxTexts[0],
              "\"surface.ini\" introuvable dans le dossier du skin\n\n\" Skins\\Gone\\\"\n\n"
              " Veuillez v\xE9rifier le fichier\n\" " +
                  StudioIniPath() + "\" !");
    EXPECT_EQ(gSkinPath, kDefaultSkinPath);
    // The bad folder stays, so the message comes at every start.
    EXPECT_EQ(ReadSkinPathSetting(), "Skins\\Gone\\");
}

// No skin at all is copied here, so the default fails after the chosen folder: two messages in
// that order and a result of 0. Unlike a fallback that works, this one replaces the stored
// setting.
TEST_F(SelectSkinTest, WithoutADefaultSurfaceTheDefaultFolderIsWrittenBack) {
    WriteSkinPathSetting("Skins\\Gone\\");
    EXPECT_EQ(SelectSkin(), 0);
    EXPECT_EQ(shell.boxes, (std::vector<int>{IDS_SKIN_NO_SURFACE, IDS_SKIN_NO_DEFAULT_SURFACE}));
    EXPECT_EQ(ReadSkinPathSetting(), kDefaultSkinPath);
}

TEST_F(SelectSkinTest, ASkinWithoutABitmapGivesWayToTheDefaultAfterOneMessage) {
    struct Case {
        std::vector<const char*> missing;
        int message;
    };
    // Where two bitmaps are missing, only one is reported, which fixes the order of the checks:
    // videobg1 comes before Minibg1 and backgrnd1 before backgrnd2.
    const Case cases[] = {
        {{"eqbg2.bmp"}, IDS_SKIN_NO_EQBG2},
        {{"videobg1.bmp", "Minibg1.bmp"}, IDS_SKIN_NO_VIDEOBG1},
        {{"backgrnd1.bmp", "backgrnd2.bmp"}, IDS_SKIN_NO_BACKGRND1},
    };
    for (const Case& c : cases) {
        // Starting from fresh copies keeps the bitmaps removed for one case from being missing in
        // the next.
        fs::remove_all(DataFolder() / "Skins");
        CopyDefaultSkin("Skins/Default");
        const fs::path skin = CopyDefaultSkin("Skins/Mine");
        for (const char* name : c.missing)
            fs::remove(skin / name);
        WriteSkinPathSetting("Skins\\Mine\\");
        shell.boxes.clear();
        shell.boxTexts.clear();
        EXPECT_EQ(SelectSkin(), 1) << c.missing[0];
        ASSERT_EQ(shell.boxes, std::vector<int>{c.message}) << c.missing[0];
        EXPECT_NE(shell.boxTexts[0].find("\" Skins\\Mine\\\""), std::string::npos);
        EXPECT_EQ(gSkinPath, kDefaultSkinPath);
        EXPECT_EQ(ReadSkinPathSetting(), "Skins\\Mine\\");
    }
    // The default skin without a bitmap cannot stand in.
    fs::remove(DataFolder() / "Skins" / "Default" / "Minibg2.bmp");
    shell.boxes.clear();
    // The chosen skin still lacks backgrnd1 from the last case, so its message comes first and the
    // default's own follows.
    EXPECT_EQ(SelectSkin(), 0);
    EXPECT_EQ(shell.boxes, (std::vector<int>{IDS_SKIN_NO_BACKGRND1, IDS_SKIN_NO_MINIBG2}));
}

TEST_F(SelectSkinTest, AnAbsoluteSkinFolderIsUsedAsItStands) {
    // Outside both the data and the program folder, named from the root and
    // with a drive letter of the table.
    CopyDefaultSkin("Skins/Default");
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    // The copy is moved out of the data folder, so it can be found only through its absolute name.
    fs::rename(CopyDefaultSkin("Skins/Own"), elsewhere / "Own");
    // With Q standing for this folder, the second name leads to the same skin as the first,
    // despite its capitals.
    platform::Drives().setDrive('Q', elsewhere.string());
    for (const std::string& folder :
         {(elsewhere / "Own").string() + "/", std::string("Q:\\OWN\\")}) {
        WriteSkinPathSetting(folder);
        shell.boxes.clear();
        EXPECT_EQ(SelectSkin(), 1) << folder;
        EXPECT_TRUE(shell.boxes.empty()) << folder;
        EXPECT_EQ(gSkinPath, folder);
        EXPECT_EQ(SkinFilePath("surface.ini"), (elsewhere / "Own" / "Surface.ini").string());
    }
    // The fixture does not reset the drive table, so the test removes its own entry.
    platform::Drives().removeDrive('Q');
    // A relative folder is still looked up under the program's folders.
    WriteSkinPathSetting("Own\\");
    EXPECT_EQ(SelectSkin(), 1);
    EXPECT_EQ(shell.boxes.back(), IDS_SKIN_NO_SURFACE);
}

TEST_F(SelectSkinTest, FoldersAndFilesAreFoundWhateverTheirCase) {
    // No default skin is copied, so a result of 1 without a message can come only from this
    // folder, whose case differs from the stored setting.
    const fs::path skin = CopyDefaultSkin("skins/MINE");
    fs::rename(skin / "Minibg1.bmp", skin / "MINIBG1.BMP");
    WriteSkinPathSetting("Skins\\Mine\\");
    EXPECT_EQ(SelectSkin(), 1);
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_EQ(SkinFilePath("minibg1.bmp"), (skin / "MINIBG1.BMP").string());
}

class ReadSkinRectTest : public SkinFixture {};

TEST_F(ReadSkinRectTest, ValuesAreReadAsTheSkinReaderDoes) {
    // The text goes into the default skin's folder, which the fixture's SetUp has made the current
    // one in gSkinPath.
    WriteSurface("[FADER]\nHidden=0,10,50,30\nPlaced=+0,10,50,30\nShort=5,6\nLong=5,6,7,8,9\n"
                 "Colour=0,255,0\nSpaced= 7, 8 ,x9,-4\nEmpty=\n");
    struct Case {
        const char* key;
        int result;
        Rect rect;
    };
    // A first value written as plain 0 makes the whole rectangle zero, which also hits the colour
    // 0,255,0; writing +0 keeps the other values. Absent values become 0, extra ones are dropped,
    // and x9 reads as 0. A missing or empty key returns 0 and leaves a 10 by 10 rectangle.
    const Case cases[] = {
        {"Hidden", 1, {0, 0, 0, 0}},    {"Placed", 1, {0, 10, 50, 30}},
        {"Short", 1, {5, 6, 0, 0}},     {"Long", 1, {5, 6, 7, 8}},
        {"Colour", 1, {0, 0, 0, 0}},    {"Spaced", 1, {7, 8, 0, -4}},
        {"Missing", 0, {0, 0, 10, 10}}, {"Empty", 0, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        // The 99s make a field that is left unwritten show up in the comparison.
        Rect r{99, 99, 99, 99};
        EXPECT_EQ(ReadSkinRect("FADER", c.key, &r), c.result) << c.key;
        EXPECT_EQ(r, c.rect) << c.key;
    }
    // The missing and the empty key are logged; the others are not.
    const std::string log = StudioLogPath();
    EXPECT_EQ(platform::ProfileReadString(log, "FADER", "Missing", ""), "failed");
    EXPECT_EQ(platform::ProfileReadString(log, "FADER", "Empty", ""), "failed");
    EXPECT_EQ(platform::ProfileReadString(log, "FADER", "Short", "none"), "none");
    // Colour parts keep only their low 8 bits: 300 - 256 = 44.
    EXPECT_EQ(SkinRectColor({255, 300, 10, 0}), platform::Rgb(255, 44, 10));
}

TEST_F(ReadSkinRectTest, FromACdRomDriveAMissingKeyWritesNothing) {
    WriteSurface("[FADER]\nShort=5,6\n");
    // The caller still gets the 0 and the substitute rectangle; only the log entry is left out.
    // The fixture's TearDown sets the flag back to 1.
    gIniWritable = 0;
    Rect r;
    EXPECT_EQ(ReadSkinRect("FADER", "Missing", &r), 0);
    EXPECT_EQ(r, (Rect{0, 0, 10, 10}));
    EXPECT_FALSE(fs::exists(StudioLogPath()));
}

// A picture whose pixel (x, y) tells its coordinates: 8-bit index
// (x + 10 y) and 24-bit blue x, green y, red 7.
CDIB Numbered(int bytes, int w, int h) {
    CDIB d;
    EXPECT_EQ(d.Create(w, h, bytes), 1);
    // Rows are padded to 4 bytes, so a width of 9 gives 12 bytes at 8 bits and 28 at 24 bits. Such
    // padding makes a cut that ignores it come out wrong.
    const size_t stride = ((size_t(w) * bytes + 3) / 4) * 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stored bottom up, so row y of the picture is row h - 1 - y in memory. The
            // 8-bit index tells pixels apart only up to a width of 10.
            uint8_t* p = d.EditBits().data() + size_t(h - 1 - y) * stride + size_t(x) * bytes;
            if (bytes == 1) {
                p[0] = static_cast<uint8_t>(x + 10 * y);
            } else {
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = 7;
            }
        }
    if (bytes == 1)
        d.EditColors()[23] = {1, 2, 3, 0};
    d.EndEdit();
    return d;
}

TEST(CutSkinBitmap, CutsClipsAndKeepsTheDepth) {
    struct Case {
        Rect cut;
        Rect expected; // in the source, empty for a blank face
    };
    // Right and bottom are exclusive, and the source is 9 by 7. A cut to (20, 30) is clipped to
    // (9, 7) and negative starts to 0. A reversed rectangle and one wholly past the right edge
    // give a blank face.
    const Case cases[] = {
        {{2, 1, 6, 4}, {2, 1, 6, 4}},   {{7, 5, 20, 30}, {7, 5, 9, 7}},
        {{-3, -2, 2, 2}, {0, 0, 2, 2}}, {{6, 4, 2, 1}, {}},
        {{12, 1, 20, 3}, {}},
    };
    for (int bytes : {1, 3}) {
        const CDIB source = Numbered(bytes, 9, 7);
        for (const Case& c : cases) {
            CDIB face;
            ASSERT_EQ(
                CutSkinBitmap(&face, &source, c.cut.left, c.cut.top, c.cut.right, c.cut.bottom), 1);
            // A blank face still counts as success, with a return value of 1, so callers have to
            // ask HasPicture.
            if (c.expected.empty()) {
                EXPECT_FALSE(face.HasPicture());
                continue;
            }
            ASSERT_EQ(face.Width(), c.expected.width());
            ASSERT_EQ(face.Height(), c.expected.height());
            EXPECT_EQ(face.Header().biBitCount, bytes * 8);
            for (int y = 0; y < face.Height(); ++y) {
                for (int x = 0; x < face.Width(); ++x) {
                    EXPECT_EQ(face.Image().pixel(x, y),
                              source.Image().pixel(c.expected.left + x, c.expected.top + y))
                        << bytes << " " << x << "," << y;
                }
            }
            if (bytes == 1) {
                EXPECT_EQ(face.Colors()[23].green, 2);
            }
        }
    }
}

TEST(CutSkinBitmap, OtherDepthsAreRefused) {
    CDIB source = Numbered(3, 4, 4);
    // Only the header is changed to claim 32 bits; the cut has to refuse on that number alone.
    source.EditHeader().biBitCount = 32;
    CDIB face;
    EXPECT_EQ(CutSkinBitmap(&face, &source, 0, 0, 2, 2), 0);
}

} // namespace
} // namespace studio::testing

namespace studio::testing {
namespace {

TEST(DrawnPalettesTest, TheBuildDrawsTheTenEffectPalettesAsLoadableTables) {
    for (const char* name : {"Rainbow", "Chrom", "Sonne", "Graun", "Nova", "Quecksilber", "Radar",
                             "Echo5", "Echo2", "Echo4"}) {
        std::ifstream in(std::string(BRIVIO_BINARY_DIR "/bin/Palette/") + name + ".bmp",
                         std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        // 54 bytes of BMP headers and 768 pixels of 3 bytes make the least size. A file that
        // cannot be opened leaves the vector empty and stops here, before at() indexes into it.
        ASSERT_GE(file.size(), 54u + 2304u) << name;
        // Header fields are little endian. Only the low 16 bits are read, which is enough for the
        // values expected here.
        auto at = [&](size_t i) { return uint32_t(file[i]) | uint32_t(file[i + 1]) << 8; };
        // Width 768, height 1, 1 plane, 24 bits, no compression.
        EXPECT_EQ((std::vector<uint32_t>{at(18), at(22), at(26), at(28), at(30)}),
                  (std::vector<uint32_t>{768, 1, 1, 24, 0}))
            << name;
    }
}

} // namespace
} // namespace studio::testing
