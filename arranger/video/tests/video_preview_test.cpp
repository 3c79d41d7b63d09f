/*
 * Draws an arrangement's video at given sample positions and checks the composed picture. Each
 * test has ffmpeg write small uncompressed AVI files, turns them into video projects and places
 * them as objects on the tracks of a two-track arrangement. DrawVideoPreview then fills the
 * fixture's surface, which the tests read back as a frame. The surface is registered globally and
 * the export settings sit in the shared video context, so the fixture sets up both anew for each
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/model/tests/project_file_fixture.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/frame_scaler.h"
#include "arranger/video/tests/video_fixtures.h"
#include "arranger/video/video_effects.h"
#include "arranger/video/video_preview.h"
#include "libs/lists/lists.h"
#include "platform/image/tests/pnm.h"

namespace fs = std::filesystem;
namespace vm = video_mask;

namespace {

class VideoPreview : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        ResetVideoContext();
        // The folder belongs to the base fixture, so its SetUp has to run first.
        dir_ = folder;
        surface_.Resize(64, 48);
        SetVideoPreviewSurface(&surface_);
        NewProjektParams r = ArrangementRecord("SONG.VIP", 2);
        arrangement_ = NewDocumentFromRecord(&r);
        ASSERT_NE(arrangement_, nullptr);
        // Tracks a little above full volume leave the level untouched, so
        // the layers compare exactly.
        for (SampleInfo* t : Tracks(arrangement_))
            t->si_Volume = 32768;
    }
    void TearDown() override {
        // The surface is a member of this fixture, so the preview must let go of it before the
        // fixture is destroyed.
        SetVideoPreviewSurface(nullptr);
        ProjectFileTest::TearDown();
    }
    ProjektInfo* Video(const std::string& name, const std::string& source) {
        const fs::path out = dir_ / name;
        // The source goes into the shell command without quotes of its own. One with brackets or
        // backslashes has to bring its quotes along, as the geq filter below does; the shell
        // removes them and leaves "\," for ffmpeg's own parser.
        const std::string cmd = "ffmpeg -nostdin -loglevel fatal -y -f lavfi -i " + source +
                                " -c:v rawvideo -pix_fmt bgr24 '" + out.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return CreateVideoProject(out.c_str(), arrangement_);
    }
    // Puts an object on a track by hand: the list and si_EntryCount have to grow together. Entries
    // are appended without sorting, and the tests may move their times later because each track
    // holds just one.
    PlayListEntry* Place(int track, ProjektInfo* video, int32_t start, int32_t end) {
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        e->ple_Projekt = video;
        e->ple_Sample = FirstTrack(video);
        e->ple_Start = start;
        e->ple_End = end;
        e->ple_SourceEnd = end - start;
        SampleInfo* t = TrackAt(arrangement_, track);
        AddTail(&t->si_Entries, &e->ple_Node);
        ++t->si_EntryCount;
        return e;
    }
    // Copies the pixels behind the 40-byte header. The frame is fixed at 64 x 48, so this must not
    // be used after the surface has been made larger. Rows of 192 bytes need no padding.
    pnm::Frame Composite() {
        pnm::Frame f = pnm::Make(64, 48);
        std::copy(surface_.composite.begin() + 40, surface_.composite.end(), f.pixels.begin());
        return f;
    }
    fs::path dir_;
    VideoPreviewSurface surface_;
    ProjektInfo* arrangement_ = nullptr;
};

TEST_F(VideoPreview, LayersMixTrackByTrack) {
    ProjektInfo* a = Video("a.avi", "testsrc=size=64x48:rate=25:duration=2");
    ProjektInfo* b = Video("b.avi", "color=c=0x204060:size=64x48:rate=25:duration=2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PlayListEntry* lower = Place(0, a, 0, 44100);
    // The objects overlap from 22050 to 44100, so position 1000 shows only the lower one and 30000
    // shows both.
    PlayListEntry* upper = Place(1, b, 22050, 66150);
    // Only the lower object: its frame as it is.
    ASSERT_NE(DrawVideoPreview(arrangement_, 1000), nullptr);
    pnm::Frame alone = Composite();
    // Both under the position, the upper with the additive mix: each byte
    // is min(255, lower + upper).
    upper->ple_VideoEffects = vm::kAdditive;
    ASSERT_NE(DrawVideoPreview(arrangement_, 30000), nullptr);
    pnm::Frame both = Composite();
    // The lower frame alone at the same position, for the sum.
    upper->ple_Start = 100000;
    // One sample long and far away: the object stays in its track but is not under position 30000.
    upper->ple_End = 100001;
    ASSERT_NE(DrawVideoPreview(arrangement_, 30000), nullptr);
    pnm::Frame lowerOnly = Composite();
    // The upper frame alone.
    upper->ple_Start = 22050;
    upper->ple_End = 66150;
    lower->ple_Start = 200000;
    lower->ple_End = 200001;
    ASSERT_NE(DrawVideoPreview(arrangement_, 30000), nullptr);
    pnm::Frame upperOnly = Composite();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(both.Pixel(x, y)[k],
                          std::min(255, lowerOnly.Pixel(x, y)[k] + upperOnly.Pixel(x, y)[k]))
                    << x << "," << y;
    // Needed twice: the punch must have a lower picture to cover, and the last check needs
    // position 200000 to be empty, which the lower object would still occupy.
    lower->ple_Start = 0;
    lower->ple_End = 44100;
    EXPECT_NE(alone.pixels, lowerOnly.pixels); // another frame, 29000 samples later
    // The upper object inverted, opaque punch over the whole picture.
    upper->ple_Start = 22050;
    upper->ple_End = 66150;
    upper->ple_VideoEffects = vm::kPunch | vm::kInvert;
    DrawVideoPreview(arrangement_, 30000);
    pnm::Frame punched = Composite();
    // No part of the lower picture may show through, so the result is the inverted upper frame
    // alone.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(punched.Pixel(5, 5)[k], 255 - upperOnly.Pixel(5, 5)[k]);
    // Nothing under the position: black.
    DrawVideoPreview(arrangement_, 200000);
    for (uint8_t v : Composite().pixels)
        ASSERT_EQ(v, 0);
}

TEST_F(VideoPreview, ATallFrameShowsTheFieldTheArrangementChooses) {
    // Lines alternate black and white; a preview of the frame's own size
    // keeps both fields unless the arrangement picks one.
    ProjektInfo* v = Video("fields.avi", "color=black:size=64x400:rate=25:duration=1,format=rgb24,"
                                         "geq=r='255*mod(Y\\,2)':g='255*mod(Y\\,2)':"
                                         "b='255*mod(Y\\,2)'");
    ASSERT_NE(v, nullptr);
    surface_.Resize(64, 400);
    Place(0, v, 0, 44100);
    const auto rows = [&] {
        std::vector<int> values;
        // Byte 15 of a row is the blue of its sixth pixel. The lines are uniform, so one byte
        // stands for the row.
        for (int row = 0; row < 400; ++row)
            values.push_back(surface_.composite[40 + size_t(row) * 64 * 3 + 15]);
        return values;
    };
    struct Case {
        uint32_t flags;
        bool oneField;
    } cases[] = {{0, false}, {0x10000, true}, {0x20000, true}};
    std::vector<int> fieldValues;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Replaces just the two field bits and keeps the arrangement's other flags.
        arrangement_->pi_Flags = (arrangement_->pi_Flags & ~0x30000u) | c.flags;
        ASSERT_NE(DrawVideoPreview(arrangement_, 1000), nullptr);
        const std::vector<int> r = rows();
        EXPECT_EQ(r[0] == r[1], c.oneField);
        // With one field chosen, all 400 rows must have the same value; otherwise the first two
        // already differ.
        EXPECT_EQ(std::count(r.begin(), r.end(), r[0]) == 400, c.oneField);
        if (c.oneField)
            fieldValues.push_back(r[0]);
    }
    EXPECT_NE(fieldValues[0], fieldValues[1]) << "each choice shows its own field";
}

TEST_F(VideoPreview, ShortVideoRepeatsAndNoSurfaceGivesNull) {
    ProjektInfo* a = Video("a.avi", "testsrc=size=64x48:rate=25:duration=1");
    ASSERT_NE(a, nullptr);
    Place(0, a, 0, 44100 * 5);
    DrawVideoPreview(arrangement_, 4410);
    const pnm::Frame first = Composite();
    // One second later the one-second video shows the same frame again.
    DrawVideoPreview(arrangement_, 4410 + 44100);
    EXPECT_EQ(Composite().pixels, first.pixels);
    DrawVideoPreview(arrangement_, 4410 + 22050);
    EXPECT_NE(Composite().pixels, first.pixels);
    SetVideoPreviewSurface(nullptr);
    EXPECT_EQ(DrawVideoPreview(arrangement_, 4410), nullptr);
}

TEST_F(VideoPreview, ExportCopiesAnUntreatedSingleObject) {
    ProjektInfo* a = Video("a.avi", "testsrc=size=64x48:rate=25:duration=2");
    ASSERT_NE(a, nullptr);
    PlayListEntry* e = Place(0, a, 0, 88200);
    // Copying needs an export that matches the source: the same codec code, the same rate of 25,
    // and a step of 44100 / 25 = 1764 samples. Both changed-only switches are on as well.
    VideoExportState& x = TheVideoContext().exportState;
    x.active = true;
    x.frameStep = 1764;
    x.exportCode = a->pi_Avi->info[0].handler;
    x.exportRate = 25.0;
    x.calculateChangedOnly = x.previewChangedOnly = true;
    // The first frame of the object is rendered; later ones are copied.
    EXPECT_NE(DrawVideoPreview(arrangement_, 0), nullptr);
    // Null here means that nothing was drawn because the source frame can be copied; passThrough
    // tells this apart from a missing surface. Position 17640 / 1764 gives source frame 10.
    EXPECT_EQ(DrawVideoPreview(arrangement_, 17640), nullptr);
    EXPECT_TRUE(x.passThrough);
    EXPECT_EQ(x.sourceFrame, 10);
    // Any treatment makes it render.
    e->ple_VideoFilters = video_filter::kBlur;
    EXPECT_NE(DrawVideoPreview(arrangement_, 17640), nullptr);
    // The flag has to be taken back on each drawn frame, or the export would go on copying the
    // untreated source.
    EXPECT_FALSE(x.passThrough);
}

} // namespace
