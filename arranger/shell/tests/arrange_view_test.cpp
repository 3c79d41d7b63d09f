/*
 * Drives an arrangement's view through window messages and command ids, then reads the outcome
 * from the project record, the playing flag, the cursor, the window title and painted pixels. The
 * fixture opens three tracks in a 600 by 400 view and plays into a temporary wave file through a
 * device given the test's clock. Menus and message boxes are announced to the scripted driver
 * before the message that opens them, and the driver is asked afterwards what it saw. Globals such
 * as MouseMode and RecordDialog outlive a test, so the test or TearDown puts them back.
 */
#include "arrange_fixture.h"

#include <cstring>
#include <memory>

#include "arranger/audio/play_unit.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/lists.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/view_entry_points.h"
#include "arranger/model/project/view_zoom.h"
#include "arranger/shell/frame/sound_output.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "platform/audio/null_backend.h"
#include "platform/ui/core/messages.h"

namespace {

using namespace platform;

// The views of a project with the engine's own playback on a file device
// that moves only with the test's clock.
class ViewTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        InstallNeighbours(nullptr);
        // The process id in the name keeps test processes that run side by side from writing to
        // the same file.
        wave = ::testing::TempDir() + "view_play_" + std::to_string(getpid()) + ".wav";
        auto device = std::make_unique<FileAudioBackend>(wave, clock, false);
        OpenSoundOutput(g_pMainFrame, std::move(device));
        Neighbours().EnableWaveOutOutput();
        song = OpenArrangement(3);
        ASSERT_NE(song, nullptr);
        view = ViewOf(song);
        SizeView(song, 600, 400);
        song->pi_MarkedRange.mr_Start = 0;
        // At 44100 Hz the marked range of 4410 frames is a tenth of a second.
        song->pi_MarkedRange.mr_End = 4410;
    }
    void TearDown() override {
        // Playback ends before the output is closed, and the output is closed before the wave file
        // is removed, so nothing is still writing to the file when it goes.
        StopPlayback();
        CloseSoundOutput();
        // The paint test points RecordDialog at a local variable. Clearing it here keeps that
        // address from reaching the next test.
        RecordDialog = nullptr;
        MouseMode = kMouseModeStart;
        std::remove(wave.c_str());
        ArrangeWindowTest::TearDown();
    }
    bool Playing() const { return PlayingFlag.load() != 0; }
    // A popup menu is expected; it ends with the command (0 none).
    void ExpectMenu(int command) {
        ScriptedModalDriver::Answer a;
        a.kind = ModalKind::PopupMenu;
        a.endCode = command;
        driver.expect(a);
    }
    void Command(int id) { EXPECT_TRUE(view->onCommand(id)) << id; }

    std::string wave;
    ProjektInfo* song = nullptr;
    CQav4View* view = nullptr;
};

TEST_F(ViewTest, APaintDuringTheRecordDialogDrawsNothingAndLeavesTheRedrawPending) {
    platform::Image image = MakeImage(600, 400);
    Canvas dc(&image);
    // The address of any live variable will do, since the test needs RecordDialog to be non-null
    // and nothing more.
    int dialog = 0;
    RecordDialog = &dialog;
    // The canvas travels in the LParam, so the view paints into the test's image and the pixels
    // can be read without a screen.
    view->sendMessage(WM_PAINT, 0, reinterpret_cast<LParam>(&dc));
    // Bit 0x02 is the pending redraw. It has to survive the suppressed paint, or the second paint
    // below would have nothing to tell it that the view is still stale.
    EXPECT_TRUE(song->pi_Flags2 & 0x02);
    EXPECT_EQ(image, MakeImage(600, 400));
    RecordDialog = nullptr;
    view->sendMessage(WM_PAINT, 0, reinterpret_cast<LParam>(&dc));
    EXPECT_FALSE(song->pi_Flags2 & 0x02);
    // Row 0 of the arrangement has its even-row colour.
    const ViewRect& v = TrackAtIndex(song, 0)->si_Views[0];
    EXPECT_EQ(ColorRefFromPixel(image.pixel(v.vr_Left + v.vr_Width / 2, v.vr_Top + 5)), 0xB59A78u);
    EXPECT_STREQ(song->pi_InfoText, "Song 44100 Hz");
    EXPECT_EQ(FrameOf(song)->document().title(), "Song 44100 Hz");
}

TEST_F(ViewTest, TheTransportSetsThePlayFlagsAndStartsOrStopsTheEngine) {
    const struct {
        int id;
        uint32_t flags;
    } cases[] = {{102, 0x08}, {32957, 0x40}, {32956, 0}};
    for (const auto& c : cases) {
        // Each case starts from the opposite state of both bits. For command 102 that is 0x48 ^
        // 0x08 = 0x40, so the command must set 0x08 and also clear 0x40. For 32956 both bits start
        // set and must both go.
        song->pi_PlayFlags = 0x48 ^ c.flags;
        Command(c.id);
        EXPECT_EQ(song->pi_PlayFlags & 0x48, c.flags) << c.id;
        EXPECT_TRUE(Playing()) << c.id;
        // The same command while playing only stops.
        const uint32_t flags = song->pi_PlayFlags;
        Command(c.id);
        EXPECT_FALSE(Playing()) << c.id;
        EXPECT_EQ(song->pi_PlayFlags, flags);
    }
    Command(102);
    ASSERT_TRUE(Playing());
    Command(32958);
    EXPECT_FALSE(Playing()) << "stop";
}

TEST_F(ViewTest, SpaceWithoutRepeatAndTheMiddleButtonToggle) {
    view->sendMessage(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_TRUE(Playing());
    // kKeyPreviousState marks a key that was already down, as auto-repeat sends it. Without that
    // check, holding the space bar would start and stop playback in quick turns.
    view->sendMessage(WM_KEYDOWN, VK_SPACE, 1 | kKeyPreviousState);
    EXPECT_TRUE(Playing()) << "a repeated key does nothing";
    view->sendMessage(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_FALSE(Playing());
    view->sendMessage(WM_MBUTTONDOWN, 0, MakeLParam(50, 50));
    EXPECT_TRUE(Playing());
    view->sendMessage(WM_MBUTTONDOWN, 0, MakeLParam(50, 50));
    EXPECT_FALSE(Playing());
}

TEST_F(ViewTest, SectionCommandsCopyRangesOnceAndARepeatedCountChangesNothing) {
    // The pointer leads to the track's array of views, so the values written and read below are
    // the live ones that the commands work on.
    ViewRect* views = TrackAtIndex(song, 0)->si_Views;
    views[0].vr_Start = 100;
    views[0].vr_End = 900;
    Command(32788);
    EXPECT_EQ(song->pi_ViewCount, 2);
    EXPECT_EQ(views[1].vr_Start, 100);
    // 777 is a mark that differs from the first view's 100. If the repeated command copied again,
    // the mark would turn back into 100, and the later step to three views shows which view was
    // the source.
    views[1].vr_Start = 777;
    Command(32788);
    EXPECT_EQ(views[1].vr_Start, 777) << "two again: nothing copied";
    Command(32789);
    EXPECT_EQ(song->pi_ViewCount, 3);
    EXPECT_EQ(views[2].vr_Start, 777) << "from two to three the second is copied";
    Command(32787);
    EXPECT_EQ(song->pi_ViewCount, 1);
    // With a single view left, the active index has to be 0, because an index of 1 or 2 would name
    // a view that is no longer counted.
    EXPECT_EQ(song->pi_ActiveView, 0);
}

TEST_F(ViewTest, CommandsForTheWrongKindSayWhichKindTheyNeed) {
    // Two boxes are expected for three checks: the arrangement fails the first, passes the second
    // without a box, and the sample project fails the third through its command. Their order fixes
    // which text belongs to which entry of seen().
    driver.expectMessageBox(IDOK);
    driver.expectMessageBox(IDOK);
    EXPECT_EQ(RequirePhysicalProject(song), 0);
    EXPECT_EQ(RequireArrangement(song), 1);
    ProjektInfo* tone = OpenSample(1000);
    ASSERT_NE(tone, nullptr);
    EXPECT_TRUE(ViewOf(tone)->onCommand(32809));
    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[0].text, LoadResString(1834));
    EXPECT_EQ(driver.seen()[1].text, LoadResString(1835));
}

TEST_F(ViewTest, ARightClickOnAHorizontalScrollBarOpensTheZoomMenu) {
    // Command 0 closes the menu without a choice. A pending count of 0 afterwards proves that the
    // click did open a menu and used up the expectation.
    ExpectMenu(0);
    const ScrollBarRect& bar = song->pi_HScrollBars[0];
    view->sendMessage(WM_RBUTTONDOWN, MK_RBUTTON,
                      MakeLParam(bar.left + bar.width / 2, bar.top + bar.height / 2));
    EXPECT_EQ(driver.pending(), 0u);
    // The zoom button beside it too.
    ExpectMenu(0);
    const ViewButton& zoom = song->pi_ViewButtons[0][kButtonZoomIn];
    view->sendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(zoom.vb_Left + 2, zoom.vb_Top + 2));
    EXPECT_EQ(driver.pending(), 0u);
    // A chosen zoom reaches the view through the frame's routing.
    ZoomViewToSeconds(song, 1);
    // The span that the direct call gives is kept as the measure for the menu command, so the test
    // needs no pixel or frame figure of its own.
    const int32_t oneSecond =
        TrackAtIndex(song, 0)->si_Views[0].vr_End - TrackAtIndex(song, 0)->si_Views[0].vr_Start;
    // Going back to the whole length first matters: otherwise the view would still have the
    // one-second span, and the comparison below would hold even if the menu command did nothing.
    ZoomToWholeLength(song, 0);
    ExpectMenu(33460);
    view->sendMessage(WM_RBUTTONDOWN, MK_RBUTTON,
                      MakeLParam(bar.left + bar.width / 2, bar.top + bar.height / 2));
    Settle();
    EXPECT_EQ(TrackAtIndex(song, 0)->si_Views[0].vr_End -
                  TrackAtIndex(song, 0)->si_Views[0].vr_Start,
              oneSecond);
}

TEST_F(ViewTest, TheCursorFollowsTheMouseModeOverAnObjectAndTheScrollBarThumbEnds) {
    // An object on the first track under the middle of its first view.
    SampleInfo* track = TrackAtIndex(song, 0);
    ViewRect& v = track->si_Views[0];
    v.vr_Start = 0;
    v.vr_End = 44100;
    PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
    ASSERT_NE(e, nullptr);
    // The entry covers the same 0 to 44100 as the view, so the middle of the view lies over the
    // object.
    e->ple_Start = 0;
    e->ple_End = 44100;
    AddTail(&track->si_Entries, &e->ple_Node);
    const Point over{v.vr_Left + v.vr_Width / 2, v.vr_Top + v.vr_Height / 2};
    // Each mode but the last carries bit 0x02, and most add one higher bit that selects a cursor.
    // Bit 0x02 alone gives 1008, and a mode of 0 gives 0 even over the object.
    const struct {
        uint32_t mode;
        int cursor;
    } cases[] = {{0x1002, 1012}, {0x0802, 1013}, {0x2002, 1014}, {0x8002, 1015},
                 {0x0202, 1016}, {0x0402, 1017}, {0x0002, 1008}, {0x0000, 0}};
    for (const auto& c : cases) {
        MouseMode = c.mode;
        view->sendMessage(0x0020 /* WM_SETCURSOR */, 0, LParamFromPoint(over));
        EXPECT_EQ(LastViewCursor, c.cursor) << std::hex << c.mode;
    }
    MouseMode = kMouseModeStart;
    // The thumb's ends on the horizontal bar show the double arrow.
    v.vr_Start = 0;
    // Showing the first half of the song makes the thumb fill the left half of the bar, so its
    // right end stands at bar.left + bar.width / 2. A point 20 pixels to the left is then well
    // inside the thumb, away from the edge.
    v.vr_End = song->pi_Size / 2;
    const ScrollBarRect& bar = song->pi_HScrollBars[0];
    const int thumbEnd = bar.left + bar.width / 2;
    view->sendMessage(0x0020, 0, MakeLParam(thumbEnd, bar.top + 5));
    EXPECT_EQ(LastViewCursor, kCursorSizeWE);
    view->sendMessage(0x0020, 0, MakeLParam(thumbEnd - 20, bar.top + 5));
    EXPECT_EQ(LastViewCursor, 0);
    // The entry is unlinked before it is freed, so that the track's list does not keep a node in
    // released memory when the fixture later takes the song apart.
    RemoveNode(&e->ple_Node);
    FreePlayListEntry(e);
}

TEST_F(ViewTest, RotatedPointsAreSwappedBeforeTheHitTests) {
    const uint32_t saved = ObjectDisplayOptions[0];
    ObjectDisplayOptions[0] = saved | 0x80;
    // The view is sized again after bit 0x80 is set, so the bar's rectangle used below belongs to
    // the layout with swapped axes.
    SizeView(song, 600, 400);
    ExpectMenu(0);
    const ScrollBarRect& bar = song->pi_HScrollBars[0];
    // The bar lies at (x, y) in the project's axes, at (y, x) in the window.
    view->sendMessage(WM_RBUTTONDOWN, MK_RBUTTON,
                      MakeLParam(bar.top + bar.height / 2, bar.left + bar.width / 2));
    EXPECT_EQ(driver.pending(), 0u);
    ObjectDisplayOptions[0] = saved;
}

TEST_F(ViewTest, ThePlayLineIsInvertedInTheViewAndErasedAgain) {
    ViewRect& v = TrackAtIndex(song, 0)->si_Views[0];
    v.vr_Start = 0;
    v.vr_End = 44100;
    view->updateWindow();
    Settle();
    const platform::Image before = FrameOf(song)->grab();
    // Inverting is its own reverse: the first call draws the line and a second one at the same
    // position restores the pixels. Frame 22050 is halfway through the shown range of 0 to 44100,
    // so the line falls inside the view.
    CurrentServices().XorPlayCursor(song, 0, 0, 22050);
    Settle();
    const platform::Image during = FrameOf(song)->grab();
    EXPECT_NE(before, during) << "the frame as the screen shows it";
    CurrentServices().XorPlayCursor(song, 0, 0, 22050);
    Settle();
    EXPECT_EQ(before, FrameOf(song)->grab());
}

} // namespace

namespace {

// Each command must have a handler, which is what the routing's return value shows, even where
// that handler then disables the command, as for 32948. The check mark is compared just for rows
// with 0 or 1 in the last column.
TEST_F(ViewTest, UpdateHandlersEnableTheViewsCommandsAndDisableThoseStillEmpty) {
    const struct {
        int id;
        bool enabled;
        int checked; // -1: not asked
    } cases[] = {{102, true, -1},    {32956, true, -1}, {33460, true, -1}, {32787, true, 1},
                 {32788, true, 0},   {32946, true, 1},  {32947, true, 0},  {32892, true, 1},
                 {32948, false, -1}, {32820, true, -1}};
    for (const auto& c : cases) {
        CmdUI ui(c.id);
        EXPECT_TRUE(FrameOf(song)->routeUpdateCommandUI(ui)) << c.id;
        EXPECT_EQ(ui.enabled(), c.enabled) << c.id;
        if (c.checked >= 0)
            EXPECT_EQ(ui.checked(), c.checked) << c.id;
    }
}

} // namespace

namespace {

TEST_F(ViewTest, TheWheelZoomsOrScrollsAndShiftWithCtrlActsAsShift) {
    ViewRect& v = TrackAtIndex(song, 0)->si_Views[0];
    // Packs a wheel message: the delta goes in the high word and the keys in the low one. A delta
    // of -120 becomes 0xFF88 as 16 bits and so 0xFF880000. The cast to an unsigned 16-bit value
    // keeps the sign bits from spreading further up.
    auto wheel = [&](int delta, uint32_t keys) {
        view->sendMessage(WM_MOUSEWHEEL,
                          (static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16) | keys,
                          MakeLParam(300, 300));
    };
    const struct {
        const char* what;
        int delta;
        uint32_t keys;
        bool rows, span, start; // vertical zoom: the rows of an arrangement
    } cases[] = {
        {"none for 0", 0, MK_CONTROL, false, false, false},
        {"Shift zooms the rows", 120, MK_SHIFT, true, false, false},
        {"Shift+Ctrl as Shift", 120, MK_SHIFT | MK_CONTROL, true, false, false},
        {"Ctrl zooms the time", 120, MK_CONTROL, false, true, false},
        {"plain scrolls", -120, 0, false, false, true},
    };
    for (const auto& c : cases) {
        // Each case starts from the whole length and rows 0 to 3, so a zoom left by the case
        // before cannot pass for this one's change.
        ZoomToWholeLength(song, 0);
        song->pi_FirstVisibleTrack = 0;
        song->pi_VisibleTrackEnd = 3;
        if (c.start) {
            // At the whole length there is no room to scroll in time, so the scrolling case first
            // zooms in.
            ZoomInView(song);
        }
        // This is a copy, because v refers to the live view that the wheel is about to change.
        const ViewRect before = v;
        wheel(c.delta, c.keys);
        EXPECT_EQ(song->pi_VisibleTrackEnd != 3, c.rows) << c.what;
        EXPECT_EQ(v.vr_End - v.vr_Start != before.vr_End - before.vr_Start, c.span) << c.what;
        // Scrolling means that the start moved while the span stayed the same. A zoom can also
        // move the start, so the span has to be compared along with it.
        EXPECT_EQ(v.vr_Start != before.vr_Start &&
                      v.vr_End - v.vr_Start == before.vr_End - before.vr_Start,
                  c.start)
            << c.what;
    }
}

TEST_F(ViewTest, TheUndoHolderIsMinimisedWheneverItPaints) {
    ProjektInfo* undo = OpenArrangement(2, "undo");
    ASSERT_NE(undo, nullptr);
    // Both the frame and its view are invalidated so that updateWindow has something to paint,
    // since the painting is what triggers the minimising. The song's own window serves as the
    // counterexample and must stay open.
    FrameOf(undo)->invalidate();
    ViewOf(undo)->invalidate();
    ViewOf(undo)->updateWindow();
    Settle();
    EXPECT_TRUE(FrameOf(undo)->isIconic());
    EXPECT_FALSE(FrameOf(song)->isIconic());
}

} // namespace
