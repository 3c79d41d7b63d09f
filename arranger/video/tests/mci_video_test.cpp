/*
 * Checks how a video linked to a project, or to the recording as a whole, is opened, positioned,
 * played and closed by MCI commands. A test sets file name, flags, rate and offset, calls the
 * functions and compares the exact command list that NullMciPlayer has logged. The log and the
 * recording settings outlive a test, so the fixture clears the first before each test and the
 * second after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/record/record_takes.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/video/mci_video.h"

namespace {

using Log = std::vector<std::string>;

class LinkedVideo : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        SetMciPlayerFactory({});
        NullMciPlayer::Log().clear();
    }
    // Devices are closed while their open flags still stand. Clearing GlobalVideoFlags first would
    // lose kLinkDeviceOpen for the program's video, which is addressed by a null project.
    void TearDown() override {
        for (ProjektInfo* p : linked)
            CloseMciVideoIfOpen(p);
        CloseMciVideoIfOpen(nullptr);
        Recording().GlobalVideoFlags = 0;
        Recording().GlobalVideoFile[0] = 0;
        PlaybackTest::TearDown();
    }
    ProjektInfo* Linked(const char* file, double factor, int32_t start) {
        ProjektInfo* a = Arrangement(2, 1, 4 * 44100);
        std::snprintf(a->pi_AviFile, sizeof a->pi_AviFile, "%s", file);
        a->pi_VideoFlags = kLinkPlayAlong;
        a->pi_VideoRate = factor;
        a->pi_VideoOffset = 0;
        a->pi_MarkedRange.mr_Start = start;
        a->pi_MarkedRange.mr_End = start;
        linked.push_back(a);
        return a;
    }
    std::vector<ProjektInfo*> linked;
};

TEST_F(LinkedVideo, StartAndSyncPutTheVideoAtTheSamePlaceWithTheFactor) {
    ProjektInfo* a = Linked("/v/clip.avi", 2.0, 44100);
    ASSERT_EQ(a->pi_Rate, 44100);
    StartMciVideo(a);
    // 44100 samples are 1000 ms; times the factor 2.0, plus one, this is 2001.
    EXPECT_EQ(NullMciPlayer::Log(), (Log{"open /v/clip.avi", "seek 2001", "cue"}));
    EXPECT_TRUE(a->pi_VideoFlags & kLinkDeviceOpen);
    NullMciPlayer::Log().clear();
    EXPECT_EQ(SyncMciVideoPosition(a), 0);
    EXPECT_EQ(NullMciPlayer::Log(), (Log{"seek 2001"})) << "no jump at the sync";
    PlayMciVideo(a);
    StopMciVideo(a);
    CloseMciVideoIfOpen(a);
    // The log was not cleared after the sync, so its seek still leads the list.
    EXPECT_EQ(NullMciPlayer::Log(), (Log{"seek 2001", "play", "stop", "close"}));
    EXPECT_FALSE(a->pi_VideoFlags & kLinkDeviceOpen);

    // Beyond the end the video starts at the offset; without play-along
    // nothing happens.
    NullMciPlayer::Log().clear();
    a->pi_MarkedRange.mr_Start = a->pi_MarkedRange.mr_End = a->pi_Size;
    a->pi_VideoOffset = 22050;
    a->pi_VideoFlags |= kLinkInMainFrame | kLinkNoSound;
    StartMciVideo(a);
    // The factor does not scale the offset: 22050 samples are 500 ms, plus one 501. The two extra
    // flags show up only as words of the open command.
    EXPECT_EQ(NullMciPlayer::Log(), (Log{"open /v/clip.avi frame mute", "seek 501", "cue"}));
    NullMciPlayer::Log().clear();
    a->pi_VideoFlags &= ~kLinkPlayAlong;
    StartMciVideo(a);
    EXPECT_EQ(SyncMciVideoPosition(a), 0);
    EXPECT_TRUE(NullMciPlayer::Log().empty());
}

TEST_F(LinkedVideo, ASecondProjectTakesTheFileFromTheFirst) {
    ProjektInfo* first = Linked("/v/same.avi", 1.0, 0);
    ProjektInfo* second = Linked("/v/same.avi", 1.0, 0);
    StartMciVideo(first);
    StartMciVideo(second);
    // The second project tries to open first; only after that is the first project's device closed
    // and the open repeated.
    EXPECT_EQ(NullMciPlayer::Log(), (Log{"open /v/same.avi", "seek 1", "cue", "open /v/same.avi",
                                         "close", "open /v/same.avi", "seek 1", "cue"}));
    EXPECT_FALSE(first->pi_VideoFlags & kLinkDeviceOpen);
    EXPECT_TRUE(second->pi_VideoFlags & kLinkDeviceOpen);
}

TEST_F(LinkedVideo, TheProgramsVideoAndTheErrorsOfItsCommands) {
    std::snprintf(Recording().GlobalVideoFile, sizeof Recording().GlobalVideoFile, "%s",
                  "/v/take.mov");
    Recording().GlobalVideoFlags = kLinkPlayAlong | kLinkInMainFrame;
    Recording().GlobalVideoOffset = 44100;
    StartGlobalMciVideo(44100, 22050);
    // Position 22050 plus offset 44100 is 66150 samples, or 1500 ms, plus one.
    EXPECT_EQ(NullMciPlayer::Log(), (Log{"open /v/take.mov", "seek 1501", "cue"}))
        << "in its own window: not an AVI file";
    EXPECT_TRUE(Recording().GlobalVideoFlags & kLinkDeviceOpen);

    NullMciPlayer::FailNext("play", kMciErrNotOpen);
    PlayMciVideo(nullptr);
    NullMciPlayer::FailNext("stop", 12345);
    StopMciVideo(nullptr);
    const std::vector<std::string> boxes = services.Texts("MessageBox");
    ASSERT_EQ(boxes.size(), 1u) << "a code without a text says nothing";
    EXPECT_NE(boxes[0].find("Erreur-MCI lors de l'ordre MCI_PLAY"), std::string::npos) << boxes[0];

    struct Case {
        const char* name;
        bool avi;
    };
    // Only the last extension counts, in either case, and the dot is required: a bare "avi" is no
    // match.
    for (const Case& c : {Case{"clip.AVI", true}, Case{"clip.avi", true}, Case{"/a/b.Avi", true},
                          Case{"clip.avi.bak", false}, Case{"clip", false}, Case{"avi", false}})
        EXPECT_EQ(IsAviFileName(c.name), c.avi) << c.name;
}

} // namespace
