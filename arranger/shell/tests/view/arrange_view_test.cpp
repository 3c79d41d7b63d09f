/*
 * Drives an arrangement view through window messages and command numbers, then checks the
 * project's fields, the drawn pixels, the shown cursor or the chosen menu. The fixture opens a
 * file-backed sound device and a three-track arrangement, and sizes the view so that the
 * rectangles the tests aim at have been laid out. Answers to popup menus, message boxes and
 * dialogs are queued in the driver before the action that opens them, so the order of the
 * expectations matters. Some tests change program-wide state such as the mouse mode, the display
 * options or the colours; the fixture's teardown resets the record dialog and the mouse mode, and
 * other saved values go back inside the tests.
 */
#include "arranger/shell/tests/arrange_fixture.h"

#include <cstring>
#include <memory>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/shell/controls/owner_draw_menu.h"
#include "arranger/shell/frame/media/sound_output.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "arranger/shell/view/view_cursor.h"
#include "arranger/shell/view/view_probes.h"
#include "libs/lists/lists.h"
#include "platform/audio/null_backend.h"
#include "platform/ui/core/documents/file_drop.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/drawing/cursor.h"
#include "platform/ui/windows/resources.h"

namespace {

using namespace platform;

// The views of a project with the engine's own playback on a file device
// that moves only with the test's clock.
class ViewTest : public ArrangeWindowTest {
protected:
    // The sound device has to be open before the wave output is enabled, and the song before its
    // view can be looked up and sized. The marked range of 0 to 4410 is a tenth of a second at
    // 44100 Hz.
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        InstallNeighbours(nullptr);
        // The process id in the name keeps test processes running side by side from writing to one
        // file.
        wave = ::testing::TempDir() + "view_play_" + std::to_string(getpid()) + ".wav";
        auto device = std::make_unique<FileAudioBackend>(wave, clock, false);
        OpenSoundOutput(g_pMainFrame, std::move(device));
        Neighbours().EnableWaveOutOutput();
        song = OpenArrangement(3);
        ASSERT_NE(song, nullptr);
        view = ViewOf(song);
        SizeView(song, 600, 400);
        song->pi_MarkedRange.mr_Start = 0;
        song->pi_MarkedRange.mr_End = 4410;
    }
    // Playback stops before its device is closed, and the wave file is removed only once the
    // output no longer uses it. RecordDialog and MouseMode are globals that tests assign, so a
    // failed test would otherwise leave its values to the next one.
    void TearDown() override {
        StopPlayback();
        CloseSoundOutput();
        RecordDialog = nullptr;
        MouseMode = kMouseModeStart;
        std::remove(wave.c_str());
        ArrangeWindowTest::TearDown();
    }
    // Reads the engine's atomic flag, not the project's play flags, so the tests can tell a
    // changed mode from a started engine.
    bool Playing() const { return Playback().PlayingFlag.load() != 0; }
    // A popup menu is expected; it ends with the command (0 none).
    void ExpectMenu(int command) {
        // The answer is only queued here. A test that must know whether the menu really opened
        // checks afterwards that driver.pending() is back to 0.
        ScriptedModalDriver::Answer a;
        a.kind = ModalKind::PopupMenu;
        a.endCode = command;
        driver.expect(a);
    }
    void Command(int id) { EXPECT_TRUE(view->onCommand(id)) << id; }
    // An object over the whole first view (0 to 1 s) of a track; null when
    // the pool has none.
    PlayListEntry* PlaceObject(int trackIndex, SampleInfo* source) {
        // The view's range is set to the object's own 44100 frames, so the object starts at the
        // view's left edge and fills its width. Points worked out from the view's rectangle
        // therefore hit the object.
        SampleInfo* track = TrackAt(song, trackIndex);
        track->si_Views[0].vr_Start = 0;
        track->si_Views[0].vr_End = 44100;
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        if (e == nullptr)
            return nullptr;
        e->ple_Start = 0;
        e->ple_End = 44100;
        e->ple_SourceEnd = 44100;
        e->ple_Sample = source;
        // The entry is linked into the track's list by hand, with no redraw and no ownership by
        // the test. The test takes it out again with RemoveObject.
        AddTail(&track->si_Entries, &e->ple_Node);
        return e;
    }
    static void RemoveObject(PlayListEntry* e) {
        // Unlinking comes first: the node lies inside the entry, and freeing it while linked would
        // leave the track's list pointing at released memory.
        RemoveNode(&e->ple_Node);
        FreePlayListEntry(e);
    }

    std::string wave;
    ProjektInfo* song = nullptr;
    CQav4View* view = nullptr;
};

// Files of a drop whose names the code page cannot hold are named in one
// message of the program's texts and not opened.
TEST_F(ViewTest, ADropNamesTheFilesItCannotKeepInOneMessage) {
    platform::DroppedFiles drop;
    // The first name is split into two literals because a hex escape takes in every hex digit that
    // follows it, and the b of the file name would become part of the last escape. The three-byte
    // and the four-byte sequence each come out as a single question mark in the message.
    drop.refused = {"/tmp/a\xE2\x86\x92"
                    "b.wav",
                    "/tmp/\xF0\x9F\x8E\xB5.wav"};
    platform::ScriptedModalDriver::Answer refused;
    refused.kind = platform::ModalKind::MessageBox;
    refused.inspect = [](platform::ModalRequest& r) {
        EXPECT_NE(r.text.find("ne peut pas lire"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("/tmp/a?b.wav\n/tmp/?.wav"), std::string::npos) << r.text;
    };
    driver.expect(refused);
    // The count before the drop is compared with the count after it, which shows that the refused
    // files added no object to the first track.
    const int before = song->pi_TrackCount > 0 ? TrackAt(song, 0)->si_EntryCount : 0;
    // The drop travels as a pointer in the first parameter, so the local has to stay alive while
    // the message is handled.
    view->sendMessage(WM_DROPFILES, reinterpret_cast<WParam>(&drop), 0);
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(TrackAt(song, 0)->si_EntryCount, before);
}

TEST_F(ViewTest, APaintDuringTheRecordDialogDrawsNothingAndLeavesTheRedrawPending) {
    platform::Image image = MakeImage(600, 400);
    Canvas dc(&image);
    int dialog = 0;
    // Any non-null pointer marks the dialog as open; the address of a local is enough for this
    // test.
    RecordDialog = &dialog;
    view->sendMessage(WM_PAINT, 0, CanvasLParam(dc));
    // Bit 0x02 is the pending redraw. It must survive the blocked paint, or the view would stay
    // blank once the dialog is gone; the second paint then draws and clears it.
    EXPECT_TRUE(song->pi_Flags2 & 0x02);
    // Comparing with a freshly made image of the same size proves that not one pixel was touched.
    EXPECT_EQ(image, MakeImage(600, 400));
    RecordDialog = nullptr;
    view->sendMessage(WM_PAINT, 0, CanvasLParam(dc));
    EXPECT_FALSE(song->pi_Flags2 & 0x02);
    // Row 0 of the arrangement has its even-row colour.
    const ViewRect& v = TrackAt(song, 0)->si_Views[0];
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
        // The two mode bits start as the opposite of what the command should leave. For 102 they
        // start as 0x40 and must become 0x08; for 32956 they start as 0x48 and must become 0. A
        // command that forgot to set or clear a bit would fail.
        song->pi_PlayFlags = 0x48 ^ c.flags;
        Command(c.id);
        EXPECT_EQ(song->pi_PlayFlags & 0x48, c.flags) << c.id;
        EXPECT_TRUE(Playing()) << c.id;
        // The same command while playing only stops.
        const uint32_t flags = song->pi_PlayFlags;
        // The second command finds the engine running and stops it, and the play flags must keep
        // the mode the first one chose.
        Command(c.id);
        EXPECT_FALSE(Playing()) << c.id;
        EXPECT_EQ(song->pi_PlayFlags, flags);
    }
    Command(102);
    ASSERT_TRUE(Playing());
    Command(32958);
    EXPECT_FALSE(Playing()) << "stop";
    view->sendMessage(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_TRUE(Playing()) << "Space after a stop plays";
    Command(32958);
}

TEST_F(ViewTest, SpaceWithoutRepeatAndTheMiddleButtonToggle) {
    view->sendMessage(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_TRUE(Playing());
    // The previous-state bit in the second parameter marks a key that was already down. Without
    // that check a held space bar would switch playback on and off with every repeat.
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
    ViewRect* views = TrackAt(song, 0)->si_Views;
    views[0].vr_Start = 100;
    views[0].vr_End = 900;
    Command(32788);
    EXPECT_EQ(song->pi_ViewCount, 2);
    EXPECT_EQ(views[1].vr_Start, 100);
    // The value 777 differs from the first section's 100, so it works as a marker. A second copy
    // would overwrite it with 100, and when the third section is made it shows that the copy came
    // from the second section and not from the first.
    views[1].vr_Start = 777;
    Command(32788);
    EXPECT_EQ(views[1].vr_Start, 777) << "two again: nothing copied";
    Command(32789);
    EXPECT_EQ(song->pi_ViewCount, 3);
    EXPECT_EQ(views[2].vr_Start, 777) << "from two to three the second is copied";
    Command(32787);
    EXPECT_EQ(song->pi_ViewCount, 1);
    // With one section left, index 0 is the only one that can be active.
    EXPECT_EQ(song->pi_ActiveView, 0);
}

TEST_F(ViewTest, CommandsForTheWrongKindSayWhichKindTheyNeed) {
    // Two boxes are queued for three checks. The first belongs to RequirePhysicalProject, which
    // refuses an arrangement, and the second to command 32809 on a sample project;
    // RequireArrangement accepts the song and shows nothing.
    driver.expectMessageBox(IDOK);
    driver.expectMessageBox(IDOK);
    EXPECT_EQ(RequirePhysicalProject(song), 0);
    EXPECT_EQ(RequireArrangement(song), 1);
    ProjektInfo* tone = OpenSample(1000);
    ASSERT_NE(tone, nullptr);
    // The command counts as handled although it was refused: the view answers with a message and
    // does not pass it on.
    EXPECT_TRUE(ViewOf(tone)->onCommand(32809));
    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[0].text, LoadResString(1834));
    EXPECT_EQ(driver.seen()[1].text, LoadResString(1835));
}

TEST_F(ViewTest, ARightClickOnAHorizontalScrollBarOpensTheZoomMenu) {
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
    // The span of a one-second zoom is measured here instead of being written as a number, so the
    // menu command is compared with what the direct call gives.
    const int32_t oneSecond =
        TrackAt(song, 0)->si_Views[0].vr_End - TrackAt(song, 0)->si_Views[0].vr_Start;
    // The view goes back to the whole length first; otherwise the span would already be right and
    // the menu command would prove nothing.
    ZoomToWholeLength(song, 0);
    ExpectMenu(33460);
    view->sendMessage(WM_RBUTTONDOWN, MK_RBUTTON,
                      MakeLParam(bar.left + bar.width / 2, bar.top + bar.height / 2));
    Settle();
    EXPECT_EQ(TrackAt(song, 0)->si_Views[0].vr_End - TrackAt(song, 0)->si_Views[0].vr_Start,
              oneSecond);
}

TEST_F(ViewTest, TheCursorFollowsTheMouseModeAndTheHandlesAndShowsTheMadePicture) {
    // An object on the first track under the middle of its first view, with
    // handles as the object drawing records them (object-local: x from the
    // object's left pixel, y up from the view's bottom).
    SampleInfo* track = TrackAt(song, 0);
    ViewRect& v = track->si_Views[0];
    PlayListEntry* e = PlaceObject(0, track);
    ASSERT_NE(e, nullptr);
    const EntryRect none{-1, -1, -1, -1};
    // The rectangles are left, top, right and bottom, with negative y above the view's bottom
    // edge. The fade-in point lies at x 25 and y -16 in these terms, inside 20 to 31 and -20 to
    // -13. The right edge handle spans the last 12 pixels, and its point lies 5 pixels from the
    // end.
    e->ple_FadeInRect = {20, -20, 31, -13};
    e->ple_VolumeRect = {60, -20, 71, -13};
    e->ple_FadeOutRect = {100, -20, 111, -13};
    e->ple_LeftEdgeRect = {0, -11, 11, 0};
    e->ple_RightEdgeRect = {v.vr_Width - 12, -11, v.vr_Width, 0};
    const int bottom = v.vr_Top + v.vr_Height;
    const Point middle{v.vr_Left + v.vr_Width / 2, v.vr_Top + v.vr_Height / 2};
    const Point fadeIn{v.vr_Left + 25, bottom - 16}, level{v.vr_Left + 65, bottom - 16},
        fadeOut{v.vr_Left + 105, bottom - 16}, left{v.vr_Left + 5, bottom - 5},
        right{v.vr_Left + v.vr_Width - 5, bottom - 5};
    // Modes such as 0x1002 keep their own cursor even over a handle: on the fade-in handle 0x1002
    // gives 1012, while 0x0002 gives 1007. Mode 0x4002 gives the same 1010 on the right edge as
    // 0x0002, and entry flag 0x1000000 turns that into 1018. Mode 0 shows no picture over the
    // object.
    const struct {
        uint32_t mode;
        Point at;
        uint32_t flags; // ple_Flags
        int cursor;
    } cases[] = {
        {0x1002, middle, 0, 1012},        {0x0802, middle, 0, 1013}, {0x2002, middle, 0, 1014},
        {0x8002, middle, 0, 1015},        {0x0202, middle, 0, 1016}, {0x0402, middle, 0, 1017},
        {0x1002, fadeIn, 0, 1012},        {0x0002, middle, 0, 1008}, {0x0002, fadeOut, 0, 1009},
        {0x0002, level, 0, 1009},         {0x0002, fadeIn, 0, 1007}, {0x0002, left, 0, 1010},
        {0x0002, right, 0, 1010},         {0x4002, right, 0, 1010}, // an audio source
        {0x0002, right, 0x1000000, 1018}, {0x0000, middle, 0, 0},
    };
    for (const auto& c : cases) {
        MouseMode = c.mode;
        e->ple_Flags = c.flags;
        // The view takes the mouse point from the second parameter here, whereas in Windows this
        // message carries a hit-test code there.
        view->sendMessage(0x0020 /* WM_SETCURSOR */, 0, LParamFromPoint(c.at));
        EXPECT_EQ(LastViewCursor, c.cursor) << std::hex << c.mode << std::dec << " " << c.cursor;
        if (c.cursor == 0) {
            EXPECT_TRUE(WindowCursorPicture(view).isNull()) << "the arrow again";
            continue;
        }
        // The picture tools/make-skin drew for that resource, hot spot and all.
        const CursorPicture made = LoadCursorFile(ResourceCursorPath(c.cursor));
        // A missing cursor file must fail at this point, because two null pictures could compare
        // as equal further down.
        ASSERT_FALSE(made.isNull()) << c.cursor;
        const CursorPicture shown = WindowCursorPicture(view);
        EXPECT_EQ(shown.hotSpot, made.hotSpot) << c.cursor;
        EXPECT_EQ(shown.image, made.image) << c.cursor;
    }
    // A press on the object's body shows the drag cursor until the release.
    MouseMode = 0x0002;
    e->ple_Flags = 0;
    view->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, LParamFromPoint(middle));
    EXPECT_EQ(WindowCursorPicture(view).image, LoadCursorFile(ResourceCursorPath(1011)).image);
    view->sendMessage(WM_LBUTTONUP, 0, LParamFromPoint(middle));
    // Below the object's volume line the object is not under the cursor.
    MouseMode = 0x0002;
    e->ple_Flags = 0;
    // The volume drops to 31768, about half of the 65535 put back below, and the pointer sits one
    // pixel under the view's top. The result is 0 instead of the 1008 this mode gives over the
    // object's body.
    e->ple_Volume = 32768 - 1000;
    view->sendMessage(0x0020, 0, MakeLParam(middle.x, v.vr_Top + 1));
    EXPECT_EQ(LastViewCursor, 0);
    e->ple_Volume = 65535;
    // A handle the drawing left out is none.
    e->ple_LeftEdgeRect = none;
    // The point is still where the left handle was and gave 1010. With the handle's rectangle set
    // to -1 it falls through to the object's body and gives 1008.
    view->sendMessage(0x0020, 0, LParamFromPoint(left));
    EXPECT_EQ(LastViewCursor, 1008);
    MouseMode = kMouseModeStart;
    // The thumb's ends on the horizontal bar show the double arrow.
    v.vr_Start = 0;
    v.vr_End = song->pi_Size / 2;
    const ScrollBarRect& bar = song->pi_HScrollBars[0];
    // The view shows the first half of the project, so the thumb covers the left half of the bar
    // and ends at its middle: a bar 400 pixels wide has the end at 200. Twenty pixels further left
    // the pointer is inside the thumb and gets the plain arrow.
    const int thumbEnd = bar.left + bar.width / 2;
    view->sendMessage(0x0020, 0, MakeLParam(thumbEnd, bar.top + 5));
    EXPECT_EQ(LastViewCursor, kCursorSizeWE);
    // The double arrow is a system shape, so no picture is attached to the window.
    EXPECT_TRUE(WindowCursorPicture(view).isNull());
    view->sendMessage(0x0020, 0, MakeLParam(thumbEnd - 20, bar.top + 5));
    EXPECT_EQ(LastViewCursor, 0);
    RemoveObject(e);
}

// Records the commands a window receives.
class CommandSpy : public Hook {
public:
    // The low word of the first parameter is the command number. The message still goes on to the
    // default handling, so recording does not change what the frame does with it.
    LResult windowProc(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == WM_COMMAND)
            commands.push_back(static_cast<int>(wp & 0xFFFF));
        return defaultProc();
    }
    std::vector<int> commands;
};

TEST_F(ViewTest, ARightClickOnAnObjectSelectsItAndOpensItsEffectMenuOwnedByTheFrame) {
    ProjektInfo* tone = OpenSample(44100);
    ASSERT_NE(tone, nullptr);
    const ViewRect& v = TrackAt(song, 1)->si_Views[0];
    PlayListEntry* e = PlaceObject(1, TrackAt(tone, 0));
    ASSERT_NE(e, nullptr);
    e->ple_Projekt = tone;
    const LParam at = MakeLParam(v.vr_Left + v.vr_Width / 2, v.vr_Top + v.vr_Height / 2);
    CommandSpy spy;
    ASSERT_TRUE(spy.hookWindow(FrameOf(song)));
    const uint32_t savedFlags = e->ple_Sample->si_Flags;
    // Either source flag, 0x10 or 0x2000, is enough to replace menu 359 with 360.
    const struct {
        uint32_t sourceFlags;
        int menu;
        int command; // chosen
    } cases[] = {{0, 359, 33104}, {0x10, 360, 33242}, {0x2000, 360, 33249}};
    // The selection bit, the last menu and the recorded commands are cleared for each case, so a
    // result left by the previous case cannot pass for a new one.
    for (const auto& c : cases) {
        e->ple_Sample->si_Flags = c.sourceFlags;
        e->ple_Flags &= ~PLE_SELECTED;
        LastViewMenu = 0;
        spy.commands.clear();
        ExpectMenu(c.command);
        view->sendMessage(WM_RBUTTONDOWN, MK_RBUTTON, at);
        view->sendMessage(WM_RBUTTONUP, 0, at);
        Settle();
        EXPECT_EQ(driver.pending(), 0u) << c.menu;
        EXPECT_TRUE(e->ple_Flags & PLE_SELECTED) << "the left click first";
        EXPECT_EQ(LastViewMenu, c.menu);
        EXPECT_EQ(spy.commands, std::vector<int>{c.command}) << "through the child frame";
    }
    // The flags belong to the opened sample and not to the placed object, so they are put back
    // before the sample is used further.
    e->ple_Sample->si_Flags = savedFlags;
    // What the two menus hold, in the skin's look.
    const struct { int menu, first, submenus; } menus[] = {{359, 33104, 5}, {360, 33242, 5}};
    for (const auto& m : menus) {
        COwnerDrawMenu menu;
        menu.LoadOwnerDrawMenu(m.menu, "bitmaps\\menu.bmp");
        ASSERT_GT(menu.count(), 10) << m.menu;
        EXPECT_EQ(menu.entries()[0].id, m.first) << m.menu;
        EXPECT_EQ(static_cast<int>(menu.Children().size()), m.submenus) << m.menu;
        EXPECT_FALSE(menu.render().isNull()) << m.menu;
    }
    // A click beside every object selects none, and no menu opens.
    LastViewMenu = 0;
    const ViewRect& empty = TrackAt(song, 2)->si_Views[0];
    view->sendMessage(WM_RBUTTONDOWN, MK_RBUTTON,
                      MakeLParam(empty.vr_Left + empty.vr_Width / 2, empty.vr_Top + 2));
    EXPECT_FALSE(e->ple_Flags & PLE_SELECTED);
    EXPECT_EQ(LastViewMenu, 0);
    // The spy is a local, so it lets go of the frame before it goes out of scope.
    spy.hookWindow(nullptr);
    RemoveObject(e);
}

TEST_F(ViewTest, RotatedPointsAreSwappedBeforeTheHitTests) {
    const uint32_t saved = ObjectDisplayOptions[0];
    ObjectDisplayOptions[0] = saved | 0x80;
    // The view is laid out again after the option bit is set, so the scroll bar read below belongs
    // to the rotated layout.
    SizeView(song, 600, 400);
    ExpectMenu(0);
    // A bar centred at (300, 390) in the project's axes has to be clicked at (390, 300) in the
    // window.
    const ScrollBarRect& bar = song->pi_HScrollBars[0];
    // The bar lies at (x, y) in the project's axes, at (y, x) in the window.
    view->sendMessage(WM_RBUTTONDOWN, MK_RBUTTON,
                      MakeLParam(bar.top + bar.height / 2, bar.left + bar.width / 2));
    EXPECT_EQ(driver.pending(), 0u);
    // The options are global and would turn the views of later tests as well.
    ObjectDisplayOptions[0] = saved;
}

TEST_F(ViewTest, ThePlayLineIsInvertedInTheViewAndErasedAgain) {
    ViewRect& v = TrackAt(song, 0)->si_Views[0];
    v.vr_Start = 0;
    v.vr_End = 44100;
    // Outstanding paints are finished before the first picture is taken; otherwise they would show
    // up as a difference that the play line did not make.
    view->updateWindow();
    Settle();
    const platform::Image before = FrameOf(song)->grab();
    // Frame 22050 is the middle of the visible 0 to 44100, so the line falls inside the view.
    // Inverting the same pixels twice restores them, which is why the second call must have the
    // same arguments to erase the line.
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

TEST_F(ViewTest, UpdateHandlersEnableTheViewsCommands) {
    // The fresh arrangement shows one section, so 32787, which sets one, is checked and 32788,
    // which sets two, is not. A -1 skips the check mark for commands where it is not of interest
    // here.
    const struct {
        int id;
        bool enabled;
        int checked; // -1: not asked
    } cases[] = {{102, true, -1},   {32956, true, -1}, {33460, true, -1}, {32787, true, 1},
                 {32788, true, 0},  {32946, true, 1},  {32947, true, 0},  {32892, true, 1},
                 {32948, true, -1}, {32820, true, -1}};
    for (const auto& c : cases) {
        CmdUI ui(c.id);
        EXPECT_TRUE(FrameOf(song)->routeUpdateCommandUI(ui)) << c.id;
        EXPECT_EQ(ui.enabled(), c.enabled) << c.id;
        if (c.checked >= 0) {
            EXPECT_EQ(ui.checked(), c.checked) << c.id;
        }
    }
}

} // namespace

namespace {

TEST_F(ViewTest, TheWheelZoomsOrScrollsAndShiftWithCtrlActsAsShift) {
    ViewRect& v = TrackAt(song, 0)->si_Views[0];
    // The wheel distance goes into the high word and the key flags into the low word. A delta of
    // -120 becomes 0xFF88 there, which reads as -120 again when taken as a signed 16-bit value.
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
        ZoomToWholeLength(song, 0);
        song->pi_FirstVisibleTrack = 0;
        song->pi_VisibleTrackEnd = 3;
        // A view that shows the whole length has nowhere to scroll, so the scrolling case zooms in
        // first.
        if (c.start) {
            ZoomInView(song);
        }
        // This is a copy, while v is a reference to the live view and changes with the wheel.
        const ViewRect before = v;
        wheel(c.delta, c.keys);
        EXPECT_EQ(song->pi_VisibleTrackEnd != 3, c.rows) << c.what;
        EXPECT_EQ(v.vr_End - v.vr_Start != before.vr_End - before.vr_Start, c.span) << c.what;
        // Scrolling means a new start with an unchanged span. A zoom may move the start too, and
        // the second condition keeps it from counting as a scroll.
        EXPECT_EQ(v.vr_Start != before.vr_Start &&
                      v.vr_End - v.vr_Start == before.vr_End - before.vr_Start,
                  c.start)
            << c.what;
    }
}

TEST_F(ViewTest, TheUndoHolderIsMinimisedWheneverItPaints) {
    ProjektInfo* undo = OpenArrangement(2, "undo");
    ASSERT_NE(undo, nullptr);
    // Both the frame and its view are marked for repainting and the paint is carried out before
    // the check, since it is painting that minimises the window.
    FrameOf(undo)->invalidate();
    ViewOf(undo)->invalidate();
    ViewOf(undo)->updateWindow();
    Settle();
    EXPECT_TRUE(FrameOf(undo)->isIconic());
    EXPECT_FALSE(FrameOf(song)->isIconic());
}

} // namespace

namespace {

// A 16-bit sample whose sign changes every 100 frames.
void FillSquareWave(ProjektInfo* p) {
    SampleInfo* track = TrackAt(p, 0);
    // Samples are reached through a write pointer that moves one frame at a time, and it has to be
    // given back with FreeVPointer when the loop is done.
    VPointer* w = CreateShortPointer(track, 0, VP_WRITE, __FILE__, __LINE__);
    for (int32_t i = 0; i < track->si_Length; ++i) {
        // Frames 0 to 99 hold 1000, frames 100 to 199 hold -1000, and so on, so the sign changes
        // at every multiple of 100.
        SetCurrentShort(w, (i / 100) % 2 ? -1000 : 1000);
        StepOn(w);
    }
    FreeVPointer(w, __FILE__, __LINE__);
}

TEST_F(ViewTest, TheZeroCrossingCommandsMoveTheMarkedRangeOfASampleProjectOnly) {
    ProjektInfo* tone = OpenSample(1000);
    ASSERT_NE(tone, nullptr);
    FillSquareWave(tone);
    CQav4View* toneView = ViewOf(tone);
    struct Case {
        int command;
        bool start; // which end moves
        // The limits demand that the end moves at least one frame and stops at the nearest sign
        // change, give or take one frame. From 150 to the right the change is at 200, so 151 to
        // 201 is accepted; from 450 to the left it is at 400, so 399 to 449 is.
        int32_t from, lowest, highest;
    };
    // Start right, start left, end right, end left.
    const Case cases[] = {{32877, true, 150, 151, 201},
                          {32879, true, 450, 399, 449},
                          {32878, false, 650, 651, 701},
                          {32880, false, 850, 799, 849}};
    for (const Case& c : cases) {
        // The end that is not under test is parked at 10 or 990, outside every starting value, so
        // the range stays in order.
        tone->pi_MarkedRange = {c.start ? c.from : 10, c.start ? 990 : c.from};
        EXPECT_TRUE(toneView->onCommand(c.command));
        const int32_t moved = c.start ? tone->pi_MarkedRange.mr_Start : tone->pi_MarkedRange.mr_End;
        EXPECT_GE(moved, c.lowest) << c.command;
        EXPECT_LE(moved, c.highest) << c.command;
    }
    CmdUI ui(32877);
    ASSERT_TRUE(view->onUpdateCommandUI(32877, ui));
    EXPECT_FALSE(ui.enabled()) << "an arrangement has no values to snap to";
    driver.expectMessageBox(IDOK);
    Command(32877);
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text, LoadResString(1834));
}

TEST_F(ViewTest, AnArmedProjectIsAppendedInTheNextWindowThatTakesTheFocusAndItsClickIsSwallowed) {
    ProjektInfo* tone = OpenSample(1000);
    ASSERT_NE(tone, nullptr);
    // The command only remembers the project; the question comes when another window takes the
    // focus.
    EXPECT_TRUE(ViewOf(tone)->onCommand(33058));
    EXPECT_EQ(PendingInsertProjekt, tone);
    ScriptedModalDriver::Answer ask;
    ask.templateId = 104;
    ask.endCode = 2; // cancel: nothing is appended
    ask.inspect = [](ModalRequest& r) {
        EXPECT_NE(r.value(1).find("Ajouter"), std::string::npos) << "the append button";
    };
    driver.expect(ask);
    // Cancelling the question also clears the pending project, so a later focus change does not
    // ask again.
    view->sendMessage(WM_SETFOCUS, 0, 0);
    EXPECT_EQ(driver.seen().size(), 1u) << "the append question";
    EXPECT_EQ(PendingInsertProjekt, nullptr);
    // The click that brought the window forward selects nothing; the next
    // drag marks a range again (in the mode where a drag marks ranges).
    MouseMode = 0;
    // The range is reset before each drag, so the result tells only whether this drag changed it.
    // The press, the move and the release are sent together because the whole gesture has to be
    // ignored the first time.
    auto click = [&] {
        song->pi_MarkedRange = {0, 4410};
        view->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(300, 100));
        view->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(400, 100));
        view->sendMessage(WM_LBUTTONUP, 0, MakeLParam(400, 100));
        return song->pi_MarkedRange.mr_Start != 0 || song->pi_MarkedRange.mr_End != 4410;
    };
    EXPECT_FALSE(click()) << "swallowed";
    EXPECT_TRUE(click()) << "the flag was cleared";
}

TEST_F(ViewTest, RowsWhoseDialogsAreNotBuiltShowGrey) {
    for (int id : {32971}) {
        CmdUI ui(id);
        view->onUpdateCommandUI(id, ui);
        EXPECT_FALSE(ui.enabled()) << id;
    }
    // The playback settings, the memory overview, the position entry and the
    // tempo and grid dialogs are built.
    for (int id : {32954, 32975, 32937, 32961, 32966}) {
        CmdUI ui(id);
        view->onUpdateCommandUI(id, ui);
        EXPECT_TRUE(ui.enabled()) << id;
    }
}

} // namespace

namespace {
// The pixels of the object's box in a grab of the frame: `v` in view
// coordinates, the frame's client starting where the view does.
int DifferingPixels(const platform::Image& a, const platform::Image& b, Rect r) {
    int n = 0;
    // The right and bottom edges are left out, so a box from 0 to 10 in both directions has 100
    // pixels. The box has to lie inside both images.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}
} // namespace

// A clicked object shows the selection pieces in its frame: its handles and
// side strips change, and a click beside it brings its own look back.
TEST_F(ViewTest, AClickedObjectShowsTheSelectedLookUntilAnotherClick) {
    ProjektInfo* tone = OpenSample(44100);
    ASSERT_NE(tone, nullptr);
    PlayListEntry* e = PlaceObject(1, TrackAt(tone, 0));
    ASSERT_NE(e, nullptr);
    e->ple_Projekt = tone;
    const ViewRect& v = TrackAt(song, 1)->si_Views[0];
    // The object was linked in without drawing, so its track is redrawn before the unselected
    // picture is taken.
    RedrawTrack(song, 1);
    Settle();
    const platform::Image plain = view->grab();
    const LParam at = MakeLParam(v.vr_Left + v.vr_Width / 2, v.vr_Top + v.vr_Height / 2);
    view->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    view->sendMessage(WM_LBUTTONUP, 0, at);
    Settle();
    ASSERT_TRUE(e->ple_Flags & PLE_SELECTED);
    const platform::Image selected = view->grab();
    // Only the object's own view is compared, so a change elsewhere in the window does not count.
    const Rect box{v.vr_Left, v.vr_Top, v.vr_Left + v.vr_Width, v.vr_Top + v.vr_Height};
    EXPECT_GT(DifferingPixels(plain, selected, box), 100);
    const ViewRect& empty = TrackAt(song, 2)->si_Views[0];
    const LParam beside = MakeLParam(empty.vr_Left + empty.vr_Width / 2, empty.vr_Top + 2);
    view->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, beside);
    view->sendMessage(WM_LBUTTONUP, 0, beside);
    Settle();
    ASSERT_FALSE(e->ple_Flags & PLE_SELECTED);
    EXPECT_EQ(DifferingPixels(plain, view->grab(), box), 0);
    RemoveObject(e);
}

// The look of the arrangements is the frame's: the colours and the font
// reach it through the active window's route and are grey without one.
TEST_F(ViewTest, TheColourAndFontDialogsChangeTheProgramsLookWhileAProjectWindowIsOpen) {
    const struct {
        int id;
        // The functions return references to the program's colours, which lets one table serve for
        // reading the new value and for putting the old one back.
        uint32_t& (*colour)();
    } colours[] = {{ID_WAVEFORM_COLOUR, WaveformColour},
                   {ID_SECTION_COLOUR, SectionBackgroundColour},
                   {ID_RULER_TICK_COLOUR, RulerTickColour}};
    for (const auto& c : colours) {
        const uint32_t saved = c.colour();
        ScriptedModalDriver::Answer a;
        a.kind = ModalKind::ColorDialog;
        a.result = "0x00123456";
        driver.expect(a);
        CmdUI ui(c.id);
        // Both calls start at the main frame and not at the view, so they also test that the route
        // leads through the active project window.
        EXPECT_TRUE(g_pMainFrame->routeUpdateCommandUI(ui) && ui.enabled()) << c.id;
        EXPECT_TRUE(g_pMainFrame->routeCommand(c.id)) << c.id;
        EXPECT_EQ(c.colour(), 0x123456u) << c.id;
        c.colour() = saved;
    }
    ScriptedModalDriver::Answer font;
    font.kind = ModalKind::FontDialog;
    font.result = "Courier,-13";
    driver.expect(font);
    EXPECT_TRUE(g_pMainFrame->routeCommand(ID_PROGRAM_FONT));
    EXPECT_EQ(theApp.ProgramFont().description().faceName, "Courier");
    EXPECT_EQ(driver.pending(), 0u);

    neighbours.closeAll = 1;
    // This closes the song as well, so the code below works only with the main frame and no longer
    // touches song or view.
    theApp.DocTemplate()->closeAllDocuments();
    Settle();
    for (int id : {ID_WAVEFORM_COLOUR, ID_SECTION_COLOUR, ID_RULER_TICK_COLOUR, ID_PROGRAM_FONT}) {
        CmdUI ui(id);
        g_pMainFrame->routeUpdateCommandUI(ui);
        EXPECT_FALSE(ui.enabled()) << id;
    }
}
