// Drawing a playing arrangement while the ring output refills on another
// thread: the drawing brings the audible ranges up to date and marks its
// entries under the engine lock only.

#include <atomic>
#include <thread>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "platform/ui/windows/application.h"

namespace {

class DrawWhilePlayingTest : public PlaybackTest {
protected:
    // Labels need the program's fonts.
    static void SetUpTestSuite() { platform::EnsureUiApplication(); }
};

TEST_F(DrawWhilePlayingTest, AnArrangementDrawnAgainAndAgainWhileRingModePlays) {
    ProjektInfo* ramp = Source("ramp", 200000, 1, [](int32_t f, int32_t) {
        return static_cast<int16_t>(f % 20000 - 10000);
    });
    ProjektInfo* song = Arrangement(1, 2, 200000);
    Place(song, 0, ramp, 0, 0, 120000);
    Place(song, 0, ramp, 100000, 0, 80000)->ple_Flags |= PLE_CROSSFADE;
    Place(song, 1, ramp, 20000, 0, 40000)->ple_FadeOut = 5000;
    song->pi_FirstVisibleTrack = 0;
    song->pi_VisibleTrackEnd = 2;
    song->pi_ViewCount = 1;
    song->pi_CursorStripRaised = 1; // with the ruler
    for (int t = 0; t < 2; ++t) {
        ViewRect& v = TrackAt(song, t)->si_Views[0];
        v = ViewRect{};
        v.vr_Left = 10;
        v.vr_Top = 60 + t * 55;
        v.vr_Width = 800;
        v.vr_Height = 50;
        v.vr_TopValue = 32767;
        v.vr_BottomValue = -32768;
        v.vr_End = 200000;
    }

    Ring ring;
    StartRing(ring, song, 2048);

    std::atomic<bool> done{false};
    std::atomic<int> drawn{0};
    // Whole rows as the paint draws them: background, objects (rendered on
    // even rounds, copied from their pictures on odd ones), ruler, cursors.
    std::thread gui([&] {
        COffscreenDC dc(830, 180);
        for (int round = 0; !done.load(); ++round) {
            if (round % 2 == 0)
                MarkAllEntryBitmapsStale(song);
            for (int t = 0; t < 2; ++t) {
                TrackAt(song, t)->si_PendingRedraw = 1;
                DrawTrackSectionCached(dc, song, t, 0, t == 0);
            }
            drawn.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 2000 && Playback().PlayingFlag.load(); ++i) {
        ring.Tick(88, 2);
        if (i % 8 == 0)
            std::this_thread::yield();
    }
    // On a busy machine the drawing thread may not have run yet.
    while (drawn.load() == 0)
        std::this_thread::yield();
    done.store(true);
    gui.join();
    ForgetTrackSurfaces(nullptr);
    StopPlayback();
    CloseAllPlayUnits();
    Pump();
    InstallPlaybackEnvironment({});

    EXPECT_GT(drawn.load(), 0);
    EXPECT_TRUE(services.InternalErrors().empty());
    EXPECT_FALSE(ring.backend.heard().empty());
}

} // namespace
