/*
 * Clips made with ffmpeg are turned into video projects and dropped into a four-track arrangement,
 * and the tests then look at the sound object placed on the track below the picture. The usual
 * path is MakeClip, CreateVideoProject, inserting the object and then FinishVideoDrop, which works
 * on the object already inserted. One test enters through DropFilesOnView and another through
 * LoadMediaFile instead. The tests share global state, namely OptionFlags, the active project and
 * the import hooks, so the fixture sets it up and clears it around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/audio/import/stream_import.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/video/avi_video.h"
#include "platform/profile/folders.h"

namespace fs = std::filesystem;

namespace {

class VideoSoundDrop : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        InstallVideoObjects();
        // The flag lives in a global, so it is cleared here: with it set, a drop would bring no
        // sound and most tests would find an empty track.
        OptionFlags &= ~OPT_NO_VIDEO_SOUND;
        NewProjektParams r = Arrangement("Song.VIP", 2, 4);
        song = CreateProjekt(&r);
        ASSERT_NE(song, nullptr);
    }
    void TearDown() override {
        // The active project and the hooks are globals that would outlast this test. They are
        // emptied first and the base class comes last, the reverse of SetUp.
        gAppState->as_ActivePhysicalProject = nullptr;
        AddVideoSoundTrack = nullptr;
        StreamFileImporter = nullptr;
        InstallVideoImportSeams({});
        ModelTest::TearDown();
    }
    // A two-second clip of a 1 kHz tone at 48 kHz beside test pictures.
    std::string MakeClip(const fs::path& where, const char* sound) {
        // ffmpeg does not create missing output folders, so the folder has to exist before the
        // command runs.
        fs::create_directories(where);
        const fs::path out = where / "clip.avi";
        // The sound text is pasted in behind the picture input, so it can hold a second input and
        // also output options such as "-ac 2". An empty text gives a clip without an audio stream.
        const std::string cmd = "ffmpeg -nostdin -loglevel fatal -y -f lavfi -i "
                                "testsrc=size=64x48:rate=25:duration=2 " +
                                std::string(sound) + " -c:v mjpeg -c:a pcm_s16le '" + out.string() +
                                "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out.string();
    }
    // The video object on track 0 at position, as the drop leaves it.
    PlayListEntry* DropVideo(ProjektInfo* video, int32_t position) {
        // InsertProjektIntoArrangement has no parameter for the source: the video reaches it as
        // the active project. The range is marked from 0 to pi_Size so that the whole clip is
        // placed.
        gAppState->as_ActivePhysicalProject = video;
        video->pi_MarkedRange.mr_Start = 0;
        video->pi_MarkedRange.mr_End = video->pi_Size;
        PlayListEntry* e = InsertProjektIntoArrangement(song, position, 0, 0, kDropLineColour, 0);
        EXPECT_NE(e, nullptr);
        FinishVideoDrop(song, video, e, 0, position);
        return e;
    }
    PlayListEntry* First(int32_t track) { return Entries(TrackAt(song, track)).front(); }
    RecordingServices services;
    ProjektInfo* song = nullptr;
};

TEST_F(VideoSoundDrop, SoundTrackLandsBelowAtTheArrangementsRateInTheVideosGroup) {
    const std::string avi =
        MakeClip(folder / "media", "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=2");
    ProjektInfo* video = CreateVideoProject(avi.c_str(), song);
    ASSERT_NE(video, nullptr);
    // Position 22050 is half a second at 44,100 Hz; a start other than 0 shows that the sound
    // follows the picture's position.
    PlayListEntry* v = DropVideo(video, 22050);
    PlayListEntry* sound = First(1);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->ple_Start, 22050);
    EXPECT_EQ(sound->ple_GroupId, v->ple_GroupId);
    EXPECT_NE(v->ple_GroupId, 0);
    EXPECT_NE(sound->ple_Flags & PLE_LOOPED, 0u);
    ProjektInfo* p = sound->ple_Projekt;
    EXPECT_EQ(p->pi_Rate, 44100);
    // Two seconds at 44,100 Hz are 88,200 samples; the margin of 100 leaves room for the ends of
    // the rate conversion.
    EXPECT_NEAR(p->pi_Size, 88200, 100);
    // Rising zero crossings over the middle second: a 1 kHz tone at
    // 44,100 Hz crosses 1,000 times.
    const std::vector<int16_t> values = TrackValues(TrackAt(p, 0));
    // The loop below reads up to index 66149, so a shorter track has to stop the test here.
    ASSERT_GE(values.size(), 66150u);
    int crossings = 0;
    // Samples 22050 to 66149 run from 0.5 to 1.5 seconds, away from both ends. Had the 48 kHz
    // samples been taken over unconverted, the tone would come out at about 919 Hz (1000 * 44100 /
    // 48000), far outside the margin of 10.
    for (size_t i = 22051; i < 66150; ++i)
        crossings += values[i - 1] < 0 && values[i] >= 0;
    EXPECT_NEAR(crossings, 1000, 10);
    EXPECT_EQ(services.Count("MessageBox"), 0);

    // A second drop of the same video finds the open HD project of its
    // sound: nothing is decoded again and no name is asked for.
    const int decodes = services.Count("BeginStatusProgress");
    // The first sound ends near 22050 + 88200 = 110250, so an object at 300000 lies clear of it
    // and both stay on the track.
    DropVideo(video, 300000);
    EXPECT_EQ(services.Count("RunFileDialog"), 0);
    // The counter runs on over both drops, so the difference is the second drop's share. It has to
    // be smaller than the count up to the end of the first drop, not zero: if that was 2, the
    // second may add 0 or 1.
    EXPECT_LT(services.Count("BeginStatusProgress") - decodes, decodes);
    int objects = 0;
    for (PlayListEntry* o : Entries(TrackAt(song, 1))) {
        EXPECT_EQ(o->ple_Projekt->pi_Rate, 44100);
        ++objects;
    }
    EXPECT_EQ(objects, 2);
}

TEST_F(VideoSoundDrop, AVideoFromTheDesktopBringsItsSoundBelow) {
    // Views of 1,000 samples a pixel from x = 100, rows every 60 pixels.
    int32_t row = 0;
    // The tops come out at 40, 100, 160 and 220, and 800 pixels at 1,000 samples each give the
    // view end of 800000.
    for (SampleInfo* t : Tracks(song)) {
        ViewRect& v = t->si_Views[0];
        v = ViewRect{};
        v.vr_Left = 100;
        v.vr_Width = 800;
        v.vr_Top = 40 + 60 * row++;
        v.vr_Height = 50;
        v.vr_End = 800000;
    }
    const std::string avi =
        MakeClip(folder / "desk", "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=2");
    std::string list = avi;
    // A file list ends with an empty name, that is, two zero bytes in a row: one is appended here
    // and c_str() supplies the other.
    list.push_back('\0');
    // The point is 22 pixels into the view, about sample 22000, and at y = 125, the middle of the
    // second row (100 to 150). The video therefore lands on track 1 and its sound on track 2.
    DropFilesOnView(song, list.c_str(), 100 + 22, 40 + 60 + 25);
    PlayListEntry* v = First(1);
    PlayListEntry* sound = First(2);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->ple_Start, v->ple_Start);
    EXPECT_NE(v->ple_GroupId, 0);
    EXPECT_EQ(sound->ple_GroupId, v->ple_GroupId);
    EXPECT_EQ(sound->ple_Projekt->pi_Rate, 44100);
}

TEST_F(VideoSoundDrop, StereoSoundOnTheLastTrackTellsItCameInPart) {
    const std::string avi = MakeClip(
        folder / "media", "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2 -ac 2");
    ProjektInfo* video = CreateVideoProject(avi.c_str(), song);
    ASSERT_NE(video, nullptr);
    gAppState->as_ActivePhysicalProject = video;
    video->pi_MarkedRange = {0, video->pi_Size};
    // With the picture on track 2, only track 3 is left below it for the two channels.
    PlayListEntry* v = InsertProjektIntoArrangement(song, 0, 2, 0, kDropLineColour, 0);
    ASSERT_NE(v, nullptr);
    FinishVideoDrop(song, video, v, 2, 0);
    PlayListEntry* sound = First(3);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->ple_GroupId, v->ple_GroupId);
    const std::vector<std::string> boxes = services.Texts("MessageBox");
    // One message is expected, no more, although the sound that did fit is still placed and
    // grouped.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("part"), std::string::npos) << boxes[0];
}

TEST_F(VideoSoundDrop, SettingAndSilentClipsAddNoSound) {
    // Each case has a single cause: the first clip has no audio stream while sound is allowed, the
    // second has a tone while the option forbids it. Both use the same song, so track 1 has to
    // stay empty throughout.
    struct Case {
        const char* sound;
        uint32_t options;
    } cases[] = {
        {"", 0},
        {"-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2", OPT_NO_VIDEO_SOUND},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        OptionFlags = (OptionFlags & ~OPT_NO_VIDEO_SOUND) | c.options;
        // Every clip is called clip.avi, so the counter gives each case its own folder, clip0 and
        // clip1.
        const std::string avi = MakeClip(folder / ("clip" + std::to_string(n++)), c.sound);
        ProjektInfo* video = CreateVideoProject(avi.c_str(), song);
        ASSERT_NE(video, nullptr);
        DropVideo(video, 0);
        EXPECT_EQ(First(1), nullptr);
    }
    OptionFlags &= ~OPT_NO_VIDEO_SOUND;
}

TEST_F(VideoSoundDrop, AVideoOfThePluginsFolderBecomesSpecial) {
    OptionFlags |= OPT_NO_VIDEO_SOUND;
    // The first pass uses a folder that is merely called Plugins, outside the program folder, and
    // must leave the object ordinary; the second uses the one in the program folder.
    for (const bool plugins : {false, true}) {
        const fs::path where =
            plugins ? fs::path(platform::ProgramFolder()) / "PLUGINS" : folder / "Plugins";
        // The program folder may not be writable: only the stored folder
        // of the project decides.
        const std::string avi = MakeClip(folder / (plugins ? "p" : "q"), "");
        ProjektInfo* video = CreateVideoProject(avi.c_str(), song);
        ASSERT_NE(video, nullptr);
        std::snprintf(video->pi_Folder, sizeof video->pi_Folder, "%s/", where.c_str());
        gAppState->as_ActivePhysicalProject = video;
        video->pi_MarkedRange = {0, video->pi_Size};
        // The passes use positions 200000 and 0, so the two-second objects do not overlap on track
        // 0.
        PlayListEntry* e =
            InsertProjektIntoArrangement(song, plugins ? 0 : 200000, 0, 0, kDropLineColour, 0);
        ASSERT_NE(e, nullptr);
        // All bits but bit 30 are set at the start. For a special video, bits 10 to 14, 28 and 29
        // must be cleared and bit 30 set, giving 0xCFFF83FF; an ordinary one keeps 0xBFFFFFFF.
        e->ple_VideoEffects = 0xFFFFFFFFu & ~(1u << 30);
        FinishVideoDrop(song, video, e, 0, 0);
        EXPECT_EQ((e->ple_Flags & PLE_SPECIAL_VIDEO) != 0, plugins);
        EXPECT_EQ(e->ple_VideoEffects,
                  plugins ? 0xFFFFFFFFu & ~(0x7C00u | 0x30000000u) : 0xFFFFFFFFu & ~(1u << 30));
    }
    OptionFlags &= ~OPT_NO_VIDEO_SOUND;
}

TEST_F(VideoSoundDrop, ADroppedMpegBecomesAVideoObjectWithOneSoundTrack) {
    InstallStreamImporter();
    fs::create_directories(folder / "media");
    const std::string mpeg = (folder / "media" / "movie.mpg").string();
    const std::string cmd = "ffmpeg -nostdin -loglevel fatal -y -f lavfi -i "
                            "testsrc=size=64x48:rate=25:duration=2 -f lavfi -i "
                            "sine=frequency=1000:sample_rate=44100:duration=2 -c:v mpeg1video "
                            "-c:a mp2 '" +
                            mpeg + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ProjektInfo* video = LoadMediaFile(mpeg.c_str(), 0, song, 120.0f, nullptr);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(FirstTrack(video), nullptr);
    EXPECT_NE(FirstTrack(video)->si_Flags & SI_KIND_VIDEO, 0u);
    EXPECT_STREQ(video->pi_MoviePath, mpeg.c_str());
    PlayListEntry* v = DropVideo(video, 0);
    PlayListEntry* sound = First(1);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->ple_GroupId, v->ple_GroupId);
    // The sound comes once: from the MPEG, the AVI made of it holding none.
    int objects = 0;
    // Every track below the video is counted, so a second sound object would show wherever it was
    // put.
    for (int32_t t = 1; t < 4; ++t)
        for ([[maybe_unused]] PlayListEntry* e : Entries(TrackAt(song, t)))
            ++objects;
    EXPECT_EQ(objects, 1);
}

} // namespace
