// A synthesizer object playing in ring mode, refilled from the output timer,
// while a second thread (the GUI's part) copies its entries with shared and
// with own instances, deletes the last entry of an instance and draws the
// object.

#include <atomic>
#include <thread>

#include "arranger/audio/realtime_effects.h"
#include "arranger/audio/ring_playback.h"
#include "arranger/audio/tests/synth_fixture.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/project/records.h"

namespace {

TEST_F(SynthHostTest, ThePlayingObjectIsCopiedDeletedAndDrawnWhileTheTimerRenders) {
    ProjektInfo* song = Song(4, 44100);
    song->pi_Size = 200000;
    ProjektInfo* object = Object("Ravlin.syn", song);
    ASSERT_NE(object, nullptr);
    PlayListEntry* left = PlaceSynth(song, 0, object, 0, 0, 180000);
    ASSERT_EQ(LoadState(left, QuarterNotes()), 1);
    left->ple_Flags |= PLE_SELECTED;
    CurrentProjekt = song;
    AttachMixerToProject(song);
    song->pi_PlayFlags = PF_ONCE;

    Ring ring;
    StartRing(ring, song, 4096);

    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread gui([&] {
        SampleInfo* first = TrackAt(song, 0);
        SampleInfo* third = TrackAt(song, 2);
        ViewRect area;
        area.vr_Width = 200;
        area.vr_Height = 40;
        area.vr_End = 180000;
        while (!done.load()) {
            // An own instance, then its only entry deleted: 4, 2 and freed.
            PlayListEntry* own = DuplicateEntry(first, left);
            ASSERT_NE(own, nullptr);
            ASSERT_NE(own->ple_Synth, left->ple_Synth);
            {
                // As the view selects: the renderer reads the flags under the lock.
                EngineEditLock lock;
                left->ple_Flags |= PLE_SELECTED;
            }
            DrawSynthObject(nullptr, song, first, &area, own);
            DeletePlayListEntry(first, own);
            // A shared copy on another track, drawn and deleted.
            ASSERT_EQ(CopySelectedEntriesClipped(first, third, 0, song->pi_Size), 1);
            PlayListEntry* shared = Entries(third).back();
            EXPECT_EQ(shared->ple_Synth, left->ple_Synth);
            DrawSynthObject(nullptr, song, third, &area, left);
            DeletePlayListEntry(third, shared);
            rounds.fetch_add(1);
        }
    });
    // Ticks until the other thread went round often enough; the object
    // plays for longer than that.
    for (int i = 0; i < 2000 && PlayingFlag.load() && rounds.load() < 40; ++i) {
        ring.Tick(88, 2);
        const int seen = rounds.load();
        for (int k = 0; k < 1000 && rounds.load() == seen && i % 4 == 0; ++k) {
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(PlayingFlag.load(), 1) << "still playing when the other thread was done";
    done.store(true);
    gui.join();
    StopPlayback();
    Pump();
    CloseAllPlayUnits();
    InstallPlaybackEnvironment({});
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(left->ple_Synth->sh_RefCount, 1);
    EXPECT_TRUE(services.InternalErrors().empty());
    const auto& heard = ring.backend.heard();
    const auto* values = reinterpret_cast<const int16_t*>(heard.data());
    size_t loud = 0;
    for (size_t k = 0; k < heard.size() / 2; ++k) {
        loud += values[k] > 2000 || values[k] < -2000 ? 1 : 0;
    }
    EXPECT_GT(loud, 0u) << "the object was heard";
}

} // namespace
