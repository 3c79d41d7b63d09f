/*
 * Takes picture files in several formats through LoadMediaFile and checks the project that
 * results: its pixel block, its track of one second, its thumbnail, and how it looks drawn in a
 * view or composed into the video preview. The fixture starts the application state, makes a
 * folder and frees both after the test. Tests write bitmaps into that folder, load them and
 * compare bytes read back from the project. Blocks and thumbnails share one layout: a 40-byte
 * header, then rows from the bottom up in blue, green, red order, padded to four bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/model/testing/state_fixture.h"
#include "arranger/video/pictures/picture_project.h"
#include "arranger/video/pictures/picture_thumbnail.h"
#include "arranger/video/video_effects.h"
#include "arranger/video/video_preview.h"
#include "libs/lists/lists.h"
#include "platform/ui/windows/application.h"

namespace {

class PictureProjectTest : public ArrangerStateTest {
protected:
    void SetUp() override {
        ArrangerStateTest::SetUp();
        // A fatal failure here ends SetUp and keeps the test body from running, since the folder
        // and the picture objects prepared below would be absent.
        ASSERT_EQ(InitDefaults(), 1);
        MakeFolder("brivio-pictures");
        InstallPictureObjects();
    }
    void TearDown() override {
        // Undoes SetUp backwards: projects close while the state that counts them still exists,
        // and the base class comes last.
        CloseAllProjects();
        FreeAppState();
        ArrangerStateTest::TearDown();
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (folder / name).string();
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a loader opens it by the returned path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    RecordingServices services;
};

// A 1 x 1 24-bit BMP of the colour 0x112233.
std::vector<uint8_t> TinyBmp() {
    std::vector<uint8_t> b = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                              0,   0,   0,  1, 0, 0, 0, 1, 0, 0, 0,  1, 0, 24, 0};
    // Pixel data begins at offset 54, as the header bytes state. The single pixel takes three
    // bytes and one of padding, so the file is 54 + 4 = 58 bytes long.
    b.resize(54, 0);
    b.insert(b.end(), {0x33, 0x22, 0x11, 0});
    return b;
}

// The wait cursor calls and the message boxes, in order: "W1", "W0" and
// "M" for a box.
std::string CursorsAndBoxes(const RecordingServices& services) {
    // Each entry ends in a space, so the expected strings must end in one too. Other recorded
    // calls are skipped.
    std::string order;
    for (const RecordingServices::Call& c : services.Calls()) {
        if (c.what == "ShowWaitCursor")
            order += c.args[0] ? "W1 " : "W0 ";
        else if (c.what == "MessageBox")
            order += "M ";
    }
    return order;
}

TEST_F(PictureProjectTest, LoadingAPictureFileMakesAOneSecondPictureObject) {
    ProjektInfo* p = LoadMediaFile(Write("tiny.bmp", TinyBmp()).c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    // 40 header bytes and one padded row of 4. Byte 40 is the pixel's blue and byte 42 its red.
    EXPECT_EQ(p->pi_PictureBlockSize, 44);
    ASSERT_NE(p->pi_PictureBlock, nullptr);
    const uint8_t* block = static_cast<const uint8_t*>(p->pi_PictureBlock);
    EXPECT_EQ(block[40], 0x33);
    EXPECT_EQ(block[42], 0x11);
    EXPECT_EQ(p->pi_Rate, 44100);
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 1);
    EXPECT_EQ(CursorsAndBoxes(services), "W1 W0 ");
}

TEST_F(PictureProjectTest, AnUnreadablePictureLeavesNoProject) {
    std::vector<uint8_t> bad = TinyBmp();
    // Byte 18 is the lowest of the four width bytes; the other three are already 0, so the whole
    // field becomes 0.
    bad[18] = 0; // width 0
    EXPECT_EQ(LoadMediaFile(Write("bad.bmp", bad).c_str(), 0, nullptr, 0.0f, nullptr), nullptr);
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 0);
    EXPECT_EQ(services.Texts("MessageBox").back(), "Graphic Error # 15 !");
    // The refusal is shown under the arrow.
    EXPECT_EQ(CursorsAndBoxes(services), "W1 W0 M W0 ");
}

// A 24-bit BMP of the size whose pixel (x, y from the bottom) is
// (x, y, x + y) in blue, green, red.
std::vector<uint8_t> GradientBmp(int w, int h) {
    // Rounds a row up to a multiple of four bytes: 129 pixels need 387 bytes and take 388.
    const int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> b(54 + size_t(stride) * size_t(h), 0);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, uint32_t(b.size()));
    put(10, 54);
    put(14, 40);
    put(18, uint32_t(w));
    put(22, uint32_t(h));
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The casts keep the low eight bits, so in a picture 1024 wide the gradient starts
            // again every 256 pixels.
            uint8_t* p = b.data() + 54 + size_t(y) * size_t(stride) + 3 * size_t(x);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y);
        }
    return b;
}

TEST_F(PictureProjectTest, EveryKindLoadsAsAOneSecondPictureObjectWithItsThumbnail) {
    const std::string src = Write("src.bmp", GradientBmp(40, 30));
    const std::string gen = (folder / "gen").string();
    const std::string in = "cd '" + folder.string() + "' && ";
    // Needs the convert tool and the fixture script. The commands are joined with &&, so a result
    // of 0 means that all of them succeeded; otherwise the test stops before it loads files that
    // were not made.
    ASSERT_EQ(std::system((in + "convert src.bmp PCX:a.pcx && convert src.bmp GIF:a.gif && "
                                "convert src.bmp -compress lzw TIFF:a.tif && "
                                "convert src.bmp JPEG:a.jpg && " BRIVIO_SOURCE_DIR
                                "/tools/picture-fixtures gen >/dev/null")
                              .c_str()),
              0);
    for (const std::string name :
         {"src.bmp", "a.pcx", "a.gif", "a.tif", "gen/eps-rgb.eps", "a.jpg", "gen/pcd-1.pcd"}) {
        SCOPED_TRACE(name);
        // Loaded projects stay open until TearDown, so the count is compared with its value just
        // before this load.
        const int before = gAppState->as_PhysicalProjectCount;
        ProjektInfo* p = LoadMediaFile((folder / name).string().c_str(), 0, nullptr, 0.0f, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(gAppState->as_PhysicalProjectCount, before + 1);
        SampleInfo* track = FirstTrack(p);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(TrackAt(p, 1), nullptr);
        EXPECT_EQ(track->si_Bits, 16);
        EXPECT_EQ(track->si_Flags & SI_PICTURE, SI_PICTURE);
        // 44100 samples at the default rate of 44100 make one second.
        EXPECT_EQ(track->si_Length, 44100);
        EXPECT_NE(p->pi_Thumbnail, nullptr);
        EXPECT_GT(p->pi_ThumbnailWidth, 0);
        EXPECT_EQ(p->pi_PlayUnit, -1);
    }
    // Dropped into an arrangement, the second is counted at its rate.
    NewProjektParams r = ArrangementRecord("SONG.VIP", 2, 1);
    // The rate differs from 44100 on purpose: a picture loaded into this song must take 48000 as
    // its rate and 48000 samples as its length, which is still one second.
    r.np_Rate = 48000;
    ProjektInfo* song = CreateProjekt(&r);
    ASSERT_NE(song, nullptr);
    ProjektInfo* p = LoadMediaFile(src.c_str(), 0, song, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Rate, 48000);
    EXPECT_EQ(FirstTrack(p)->si_Length, 48000);
    EXPECT_EQ(p->pi_PlayUnit, -1);
    EXPECT_EQ(song->pi_PlayUnit, 0);
}

TEST_F(PictureProjectTest, ThumbnailsAreAQuarterOrAHalfOnlyWhenBothSidesAreLarge) {
    // Both sides decide the scale: 1024 x 768 is quartered and 100 x 100 halved, but 640 x 60
    // keeps its size because 60 is too small. 129 / 4 is cut to 32.
    struct Case {
        int w, h, tw, th;
    } cases[] = {{1024, 768, 256, 192}, {100, 100, 50, 50}, {640, 60, 640, 60}, {129, 129, 32, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        ProjektInfo* p =
            LoadMediaFile(Write("g" + std::to_string(c.w) + ".bmp", GradientBmp(c.w, c.h)).c_str(),
                          0, nullptr, 0.0f, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pi_ThumbnailWidth, c.tw);
        EXPECT_EQ(p->pi_ThumbnailHeight, c.th);
        const uint8_t* t = static_cast<const uint8_t*>(p->pi_Thumbnail);
        EXPECT_EQ(t[4] | t[5] << 8, c.tw);
        // Header plus padded rows: a thumbnail 50 wide has rows of 150 bytes padded to 152, so 50
        // rows give 40 + 7600 = 7640.
        EXPECT_EQ(p->pi_ThumbnailSize, 40 + c.th * ((c.tw * 3 + 3) & ~3));
    }
}

TEST_F(PictureProjectTest, AnInvertedObjectDrawsTheNegativeAndQuickModeKeepsTheThumbnail) {
    platform::EnsureUiApplication();
    ProjektInfo* p =
        LoadMediaFile(Write("g.bmp", GradientBmp(120, 90)).c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    const int w = p->pi_ThumbnailWidth, h = p->pi_ThumbnailHeight;
    ASSERT_EQ(w, 60);
    ViewRect view{};
    // The view has exactly the thumbnail's size, 60 x 45, so nothing is scaled and pixels can be
    // compared one by one.
    view.vr_Width = w;
    view.vr_Height = h;
    PlayListEntry plain{};
    plain.ple_Projekt = p;
    plain.ple_Sample = FirstTrack(p);
    PlayListEntry inverted = plain;
    inverted.ple_VideoEffects = video_mask::kInvert;
    platform::Image a = platform::MakeImage(w, h), b = platform::MakeImage(w, h);
    {
        platform::Canvas dc(&a);
        DrawPictureObject(dc, p, FirstTrack(p), view, &plain);
    }
    const void* before = p->pi_Thumbnail;
    // A global switch, so it is put back to 0 after the inverted draw; the last check of this test
    // depends on that.
    ViewDrawingMode = 1;
    {
        platform::Canvas dc(&b);
        DrawPictureObject(dc, p, FirstTrack(p), view, &inverted);
    }
    ViewDrawingMode = 0;
    EXPECT_EQ(p->pi_Thumbnail, before);
    // Drawn one to one, the plain object is the thumbnail the right way up.
    const auto* t = static_cast<const uint8_t*>(p->pi_Thumbnail) + 40;
    const int stride = (w * 3 + 3) & ~3;
    for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {5, h - 1}}) {
        // Thumbnail rows run from the bottom up while image rows run from the top, so image row 0
        // is thumbnail row 44.
        const uint8_t* px = t + (h - 1 - y) * stride + 3 * x;
        EXPECT_EQ(platform::ImageRow(a, y)[x] & 0xFFFFFF,
                  uint32_t(px[2] << 16 | px[1] << 8 | px[0]));
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(platform::ImageRow(b, y)[x] & 0xFFFFFF,
                      ~platform::ImageRow(a, y)[x] & 0xFFFFFF)
                << x << ", " << y;
    // With the mode back at 0, asking for the thumbnail yields another block than the one kept
    // during the draw.
    EXPECT_NE(GetPictureThumbnail(p), before);
}

TEST_F(PictureProjectTest, ThePreviewComposesAPictureObjectLikeAFrame) {
    NewProjektParams r = ArrangementRecord("SONG.VIP", 2, 1);
    ProjektInfo* song = CreateProjekt(&r);
    ASSERT_NE(song, nullptr);
    TrackAt(song, 0)->si_Volume = 32768;
    ProjektInfo* p =
        LoadMediaFile(Write("g.bmp", GradientBmp(64, 48)).c_str(), 0, song, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
    e->ple_Projekt = p;
    e->ple_Sample = FirstTrack(p);
    // The entry covers samples 0 to 44100, so the preview position 1000 used below falls inside
    // it.
    e->ple_End = e->ple_SourceEnd = 44100;
    AddTail(&TrackAt(song, 0)->si_Entries, &e->ple_Node);
    // AddTail only links the node; the track's count is kept by hand beside it.
    ++TrackAt(song, 0)->si_EntryCount;
    VideoPreviewSurface surface;
    surface.Resize(64, 48);
    SetVideoPreviewSurface(&surface);
    const auto* block = static_cast<const uint8_t*>(p->pi_PictureBlock);
    ASSERT_NE(DrawVideoPreview(song, 1000), nullptr);
    // Headers are left out of the comparison. A row of 64 pixels is 192 bytes and needs no
    // padding, so every byte from 40 on is colour, which the inverted check below relies on as
    // well.
    EXPECT_TRUE(
        std::equal(block + 40, block + p->pi_PictureBlockSize, surface.composite.begin() + 40));
    e->ple_VideoEffects = video_mask::kInvert;
    ASSERT_NE(DrawVideoPreview(song, 1000), nullptr);
    for (int32_t i = 40; i < p->pi_PictureBlockSize; ++i)
        ASSERT_EQ(surface.composite[size_t(i)], 255 - block[i]) << i;
    // The surface is a local variable, so it is unregistered before it goes out of scope.
    SetVideoPreviewSurface(nullptr);
}

} // namespace
