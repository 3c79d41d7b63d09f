/*
 * Exercises two kinds of preview: a sound file dropped as an object into the playing arrangement,
 * and a video object stepped by the file panel's timer. The fixture writes two small waves, and
 * each test sets the playing flag and play unit 0's source kind by hand. Inserting, replacing and
 * deleting are judged by collecting the project's entries again after each call. The video test
 * drives a fake clock and reads the positions handed to a recording service.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/file_panel/preview_objects.h"
#include "arranger/shell/host/video_object_preview.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "arranger/shell/tests/wave_fixture.h"
#include "libs/lists/lists.h"

namespace {

namespace fs = std::filesystem;

// The pointers belong to the project, so a list collected before a preview is replaced or deleted
// must not be used afterwards; the tests collect again instead.
std::vector<PlayListEntry*> Objects(ProjektInfo* a) {
    std::vector<PlayListEntry*> out;
    for (SampleInfo* t : Tracks(a))
        for (PlayListEntry* e : Entries(t))
            out.push_back(e);
    return out;
}

class PreviewObjectsTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        folder = fs::path(::testing::TempDir()) / ("previews_" + std::to_string(getpid()));
        fs::create_directories(folder);
        WaveSpec w;
        // Mono with 2 bytes per frame: 44100 data bytes make 22050 frames.
        w.channels = 1;
        w.blockAlign = 2;
        w.dataBytes = 44100;
        for (const char* name : {"kick.wav", "snare.wav"})
            WriteSpecWave((folder / name).string(), w);
        savedKind = Playback().PlayUnits[0].pu_SourceKind;
    }
    void TearDown() override {
        // The first two tests leave the mix kind and the playing flag set, so both are put back
        // here, even when an ASSERT ends a test early.
        Playback().PlayUnits[0].pu_SourceKind = savedKind;
        neighbours.playing = false;
        ArrangeWindowTest::TearDown();
        fs::remove_all(folder);
    }
    std::string Path(const char* name) const { return (folder / name).string(); }

    fs::path folder;
    uint32_t savedKind = 0;
};

TEST_F(PreviewObjectsTest, AClickWhilePlayingReplacesThePreviewObjectUntilTheFlagsAreCleared) {
    ProjektInfo* song = OpenArrangement(4);
    ASSERT_NE(song, nullptr);
    CurrentProjekt = song;
    song->pi_MarkedRange.mr_Start = 22050;
    // Not playing: nothing goes in.
    PreviewInPlayingArrangement(Path("kick.wav").c_str());
    EXPECT_TRUE(Objects(song).empty());

    neighbours.playing = true;
    Playback().PlayUnits[0].pu_SourceKind = SRC_MIX;
    PreviewInPlayingArrangement(Path("kick.wav").c_str());
    std::vector<PlayListEntry*> objects = Objects(song);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_TRUE(objects[0]->ple_Flags & PLE_PREVIEW);
    EXPECT_STREQ(objects[0]->ple_Name, "Preview");
    EXPECT_EQ(objects[0]->ple_Start, 22050);

    // The next click replaces it.
    PreviewInPlayingArrangement(Path("snare.wav").c_str());
    objects = Objects(song);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_TRUE(objects[0]->ple_Flags & PLE_PREVIEW);
    // The project behind the entry tells the two files apart, where a count of one could also mean
    // that the second click did nothing.
    EXPECT_NE(std::strstr(objects[0]->ple_Projekt->pi_Name, "snare"), nullptr);

    // The play toggle keeps it as an ordinary object.
    ClearPreviewFlags();
    EXPECT_FALSE(Objects(song)[0]->ple_Flags & PLE_PREVIEW);
    // The count of deleted entries is 0 because ClearPreviewFlags() removed the mark that deletion
    // goes by.
    EXPECT_EQ(DeletePreviewEntries(song), 0);
    EXPECT_EQ(Objects(song).size(), 1u);
}

// The hook lambdas capture nothing and reach the test's local vector through this pointer, so it
// must be set for as long as they are installed.
std::vector<std::string>* gSynthCalls = nullptr;

TEST_F(PreviewObjectsTest, ADeletedSynthesizerPreviewHidesItsEditorBeforeItsInstanceGoes) {
    ProjektInfo* song = OpenArrangement(4);
    ASSERT_NE(song, nullptr);
    CurrentProjekt = song;
    neighbours.playing = true;
    Playback().PlayUnits[0].pu_SourceKind = SRC_MIX;
    PreviewInPlayingArrangement(Path("kick.wav").c_str());
    std::vector<PlayListEntry*> objects = Objects(song);
    ASSERT_EQ(objects.size(), 1u);
    // The object stands for a synthesizer instance.
    std::vector<std::string> calls;
    gSynthCalls = &calls;
    // Starting from the current hooks keeps the other members as they were; just these two are
    // replaced.
    SynthInstanceHooks hooks = CurrentSynthInstanceHooks();
    hooks.hideEditor = [](PlayListEntry*) { gSynthCalls->push_back("hide"); };
    hooks.release = [](PlayListEntry* e) {
        gSynthCalls->push_back("release");
        e->ple_Synth = nullptr;
    };
    const SynthInstanceHooks previous = InstallSynthInstanceHooks(hooks);
    TSynthHostRecord record{};
    SampleInfo* sample = objects[0]->ple_Sample;
    ASSERT_NE(sample, nullptr);
    sample->si_Flags |= SI_SYNTH;
    objects[0]->ple_Synth = &record;

    EXPECT_EQ(DeletePreviewEntries(song), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"hide", "release"}));
    EXPECT_TRUE(Objects(song).empty());
    // The track outlives its deleted object, so its flag is taken back. The hooks go before the
    // pointer they dereference is nulled.
    sample->si_Flags &= ~SI_SYNTH;
    InstallSynthInstanceHooks(previous);
    gSynthCalls = nullptr;
}

// Services that keep the positions of the video object frames drawn.
class FrameRecordingServices : public ShellServices {
public:
    std::vector<int32_t> positions;
    void DrawVideoPreviewObject(ProjektInfo*, int32_t position, const PlayListEntry*) override {
        positions.push_back(position);
    }
};

TEST_F(PreviewObjectsTest, TheBrowserTimerStepsAVideoObjectInItsProjectsSamples) {
    // Two seconds of a 48 kHz video's project.
    ProjektInfo* video = OpenSample(96000, "Clip");
    ASSERT_NE(video, nullptr);
    video->pi_Rate = 48000;
    video->pi_Size = 96000;
    platform::Window parent;
    ASSERT_TRUE(parent.create("owner", platform::WS_POPUP, platform::Rect::fromSize(0, 0, 200, 200),
                              nullptr));
    CFilePanelList list;
    ASSERT_TRUE(list.CreateWithOptions(&parent, platform::Rect::fromSize(0, 0, 100, 100), 390, 0));
    FrameRecordingServices frames;
    InstallServices(&frames);
    clock.set(5000);
    CurrentVideoObjectPreview = {video, nullptr, 5000};
    const auto tick = [&](int64_t at) {
        clock.set(at);
        list.sendMessage(platform::WM_TIMER, CFilePanelList::kPreviewTimer, 0);
    };
    for (int64_t at : {5000, 5010, 5500, 6999})
        tick(at);
    // Position is elapsed milliseconds times 48: 10 ms gives 480, 500 ms gives 24000 and 1999 ms
    // gives 95952. At 2000 ms it would be 96000, the project's size.
    EXPECT_EQ(frames.positions, (std::vector<int32_t>{0, 480, 24000, 95952}));
    // At the project's length it ends.
    tick(7000);
    EXPECT_EQ(CurrentVideoObjectPreview.project, nullptr);
    tick(7010);
    EXPECT_EQ(frames.positions.size(), 4u);

    // The arranger's play stops it.
    CurrentVideoObjectPreview = {video, nullptr, 7010};
    neighbours.playing = true;
    tick(7020);
    EXPECT_EQ(CurrentVideoObjectPreview.project, nullptr);
    EXPECT_EQ(frames.positions.size(), 4u);
    neighbours.playing = false;
    // The recording services are a local object, so the fixture's own are installed again before
    // it is destroyed.
    InstallServices(&services);
}

} // namespace
