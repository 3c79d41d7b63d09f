// Mouse drags of a playing arrangement's objects while the ring output
// refills from another thread: every list and field a drag changes changes
// under the engine lock, so the renderer sees each step whole.

#include <atomic>
#include <thread>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/edit/mouse_editing.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"

namespace {

// Drives the mouse handlers from a second thread while the test's own thread ticks the ring output
// of the same arrangement. Each round moves an object, drags at its left edge, drags a copy and
// erases that copy, so the play list keeps changing under the renderer. The GUI thread is joined
// before the playback is stopped. The drag state is global and is cleared in TearDown, so that no
// later test starts inside a drag.
class ObjectDragThreadTest : public PlaybackTest {
protected:
    void TearDown() override {
        MouseMode = kMouseModeStart;
        ObjectDrag = ObjectDragState{};
        PlaybackTest::TearDown();
    }
};

TEST_F(ObjectDragThreadTest, DragsOfAPlayingArrangementRaceWithNoRefill) {
    ProjektInfo* ramp = Source("ramp", 200000, 1, [](int32_t f, int32_t) {
        return static_cast<int16_t>(f % 20000 - 10000);
    });
    ProjektInfo* quiet = Source("quiet", 200000, 1, [](int32_t, int32_t) { return int16_t{0}; });
    ProjektInfo* song = Arrangement(1, 2, 200000);
    Place(song, 0, ramp, 0, 0, 200000);
    PlayListEntry* dragged = Place(song, 1, quiet, 20000, 0, 40000);
    Place(song, 1, quiet, 100000, 0, 20000);
    song->pi_SnapOn = 0;
    // Rows of 50 pixels, 250 samples a pixel.
    for (int t = 0; t < 2; ++t) {
        ViewRect& v = TrackAt(song, t)->si_Views[0];
        v = ViewRect{};
        v.vr_Left = 100;
        v.vr_Width = 800;
        v.vr_Top = 40 + 60 * t;
        v.vr_Height = 50;
        v.vr_TopValue = 32767;
        v.vr_BottomValue = -32768;
        v.vr_End = 200000;
    }
    // No view is painted here, so the fade handle's rectangle is set by hand for the press two
    // pixels from the object's left edge.
    dragged->ple_FadeInRect = {0, -50, 4, 0};
    PlayWholeOnce(song);
    const uint32_t undoSwitches = UndoSwitches;
    UndoSwitches |= UNDO_ARRANGEMENTS;

    Ring ring;
    StartRing(ring, song, 2048);

    std::atomic<bool> done{false};
    std::atomic<int> steps{0};
    std::thread gui([&] {
        // The middle of track 1's row, which starts at 100 and is 50 high.
        const int32_t y = 40 + 60 + 25;
        for (int i = 0; !done.load(); ++i) {
            // The position is read again each round because the drags move the object: a start of
            // 20000 lies at pixel 100 + 80 = 180.
            const int32_t x = 100 + dragged->ple_Start / 250;
            // The previous round ended in erase mode, in which this press would not begin a move.
            MouseMode = kMouseModeStart;
            RangeViewOnLButtonDown(nullptr, song, x + 40, y, 0, nullptr);
            for (int k = 1; k <= 8; ++k) {
                // Even rounds go 32 pixels right and odd rounds 32 left, 8000 samples each way, so
                // the object stays clear of the one at 100000.
                RangeViewOnMouseMove(nullptr, song, x + 40 + (i % 2 == 0 ? k : -k) * 4, y, 0,
                                     nullptr);
            }
            RangeViewOnLButtonUp(nullptr, song, 0, nullptr);
            const int32_t left = 100 + dragged->ple_Start / 250;
            RangeViewOnLButtonDown(nullptr, song, left + 2, y, 0, nullptr);
            RangeViewOnMouseMove(nullptr, song, left + 2 + (i % 3), y, 0, nullptr);
            RangeViewOnLButtonUp(nullptr, song, 0, nullptr);
            // The press with 0x8 starts a copying drag. At 60 pixels it lies well inside the
            // object, which is 160 wide.
            RangeViewOnLButtonDown(nullptr, song, 100 + dragged->ple_Start / 250 + 60, y, 0x8,
                                   nullptr);
            RangeViewOnMouseMove(nullptr, song, 100 + dragged->ple_Start / 250 + 60, y + 60, 0,
                                 nullptr);
            RangeViewOnLButtonUp(nullptr, song, 0x8, nullptr);
            // One click in erase mode takes the copy away again, so the entries do not pile up
            // over the rounds.
            MouseMode = kMouseModeStart | kMouseErase;
            RangeViewOnLButtonDown(nullptr, song, 100 + dragged->ple_Start / 250 + 60, y, 0,
                                   nullptr);
            RangeViewOnLButtonUp(nullptr, song, 0, nullptr);
            steps.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 3000 && Playback().PlayingFlag.load(); ++i) {
        ring.Tick(88, 2);
        if (i % 8 == 0) {
            std::this_thread::yield();
        }
    }
    // A loaded machine may start the other thread late: one whole step first.
    while (steps.load() == 0)
        std::this_thread::yield();
    done.store(true);
    gui.join();
    StopPlayback();
    CloseAllPlayUnits();
    Pump();
    // The ring is local to this test, so the environment lets go of its devices before they are
    // destroyed.
    InstallPlaybackEnvironment({});
    UndoSwitches = undoSwitches;

    EXPECT_GT(steps.load(), 0);
    EXPECT_EQ(TrackAt(song, 1)->si_EntryCount, 2) << "every copy was erased again";
    EXPECT_TRUE(services.InternalErrors().empty());
    EXPECT_FALSE(ring.backend.heard().empty());
}

} // namespace
