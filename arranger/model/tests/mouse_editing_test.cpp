/*
 * Drives the arranger's mouse handlers with made-up pixel positions and checks what they do to
 * marked ranges, cursors, clips dragged between projects, and objects. A gesture test places
 * objects, turns sample positions into pixels with X and Y, sends a press, moves and a release,
 * then reads the entries, the marked range and the recorded service calls. Between press and
 * release the state lives in program-wide variables such as ObjectDrag, RangeDragActive,
 * PendingDropProjekt and ClipDragTarget, so the order of the three steps matters. The fixture
 * resets drag variables and restores the settings, because they would otherwise carry over into
 * the next test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/edit/mouse_editing.h"
#include "arranger/model/edit/object_drag.h"
#include "arranger/model/files/media_kind.h"
#include "arranger/model/project/document_core.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/projekt.h"
#include "arranger/model/project/ranges_cursors.h"
#include "arranger/model/project/records.h"
#include "arranger/model/project/undo.h"
#include "arranger/model/project/view_entry_points.h"
#include "arranger/model/project/view_geometry.h"
#include "arranger/model/samples/sample.h"
#include "model_fixture.h"

namespace {

// Every view of the fake window: 800 pixels from x = 100, rows of 50 pixels
// every 60 from y = 40; a pixel is 100 samples unless a test zooms out.
constexpr int32_t kLeft = 100;
constexpr int32_t kWidth = 800;
constexpr int32_t kRowTop = 40;
constexpr int32_t kRowPitch = 60;
constexpr int32_t kRowHeight = 50;

class MouseTest : public SongAndTakeTest {
protected:
    void SetUp() override {
        SongAndTakeTest::SetUp();
        savedMode = MouseMode;
        savedOptions = OptionFlags;
        MouseMode = kMouseModeStart;
        ShowRange(song, 0, 80000);
        ShowRange(take, 0, 80000);
        ObjectDrag = ObjectDragState{};
        PendingDropProjekt = nullptr;
        ClipDragTarget = nullptr;
        RangeMode = 1;
        RangeDragActive = 0;
        song->pi_SnapOn = 0;
    }
    void TearDown() override {
        MouseMode = savedMode;
        OptionFlags = savedOptions;
        ObjectDrag = ObjectDragState{};
        PendingDropProjekt = nullptr;
        ClipDragTarget = nullptr;
        // The song's objects and undo copies lock the extra sources; undo
        // copies close the sample projects other than the current one.
        for (int t = 0; t < song->pi_TrackCount; ++t) {
            // The entries go before their projects, because an object holds a lock on the sample
            // of its source. FreePlayListEntries receives the list and not the track, so the count
            // is reset here.
            FreePlayListEntries(&Track(t)->si_Entries);
            Track(t)->si_EntryCount = 0;
        }
        FreeUndoCopies(song);
        for (ProjektInfo* p : extra) {
            // FreeUndoCopies may already have closed an extra project, which leaves a stale
            // pointer in the list. It is only compared with the open projects, and deleted if it
            // is still among them.
            if (IndexOf(PhysicalProjects(), p) >= 0)
                DeleteProjekt(p);
        }
        // This comes last because the base deletes the song, which the steps above still use.
        SongAndTakeTest::TearDown();
    }

    // Fills in the views by hand, one row per track. Track 2 starts at 40 + 60 * 2 = 160 and ends
    // at 210, which leaves ten pixels before the next row. Showing 0 to 80000 on 800 pixels gives
    // 100 samples a pixel, and a later call changes what X returns from then on.
    static void ShowRange(ProjektInfo* p, int32_t start, int32_t end) {
        for (auto [track, i] : Indexed(Tracks(p))) {
            ViewRect& v = track->si_Views[0];
            v.vr_Left = kLeft;
            v.vr_Width = kWidth;
            v.vr_Top = kRowTop + kRowPitch * i;
            v.vr_Height = kRowHeight;
            v.vr_TopValue = 32767;
            v.vr_BottomValue = -32768;
            v.vr_Start = start;
            v.vr_End = end;
        }
    }

    SampleInfo* Track(int i, ProjektInfo* p = nullptr) { return TrackAt(p ? p : song, i); }
    const ViewRect& V(ProjektInfo* p) { return Track(0, p)->si_Views[0]; }
    // The pixel of a position, and the middle of a track row.
    int32_t X(int32_t pos, ProjektInfo* p = nullptr) {
        const ViewRect& v = V(p ? p : song);
        // The product is taken in 64 bits, as a 32-bit one would overflow beyond position 2684354.
        // The division drops the remainder: at 100 samples a pixel 1490 becomes pixel 114, which
        // stands for 1400.
        return kLeft + static_cast<int32_t>((int64_t{pos} - v.vr_Start) * kWidth /
                                            (int64_t{v.vr_End} - v.vr_Start));
    }
    static int32_t Y(int track) { return kRowTop + kRowPitch * track + kRowHeight / 2; }

    PlayListEntry* Place(int track, int32_t start, int32_t end, ProjektInfo* source = nullptr) {
        return PlaceObject(Track(track), source ? source : take, start, end);
    }

    // Hides the base method of the same name, and takes the frames ahead of the flags. The project
    // is listed in extra so that TearDown deletes it. EXPECT is used because ASSERT cannot leave a
    // function that returns a value.
    ProjektInfo* Physical(const char* name, int32_t frames, uint32_t flags = MEM_RAM,
                          int32_t tracks = 1) {
        NewProjektParams r = ModelTest::Physical(name, flags, frames, tracks);
        ProjektInfo* p = CreateProjekt(&r);
        EXPECT_NE(p, nullptr);
        extra.push_back(p);
        return p;
    }

    // A press, moves and a release of the left button at positions of the
    // song's rows.
    void Press(int32_t pos, int track, uint32_t keys = 0) {
        RangeViewOnLButtonDown(nullptr, song, X(pos), Y(track), keys, nullptr);
    }
    void Move(int32_t pos, int track, uint32_t shift = 0) {
        RangeViewOnMouseMove(nullptr, song, X(pos), Y(track), shift, nullptr);
    }
    void Release(uint32_t keys = 0) { RangeViewOnLButtonUp(nullptr, song, keys, nullptr); }
    // The keys reach the press and the release, but the move gets 0. A test that needs a key
    // during the move sends the steps itself.
    void Drag(int32_t from, int fromTrack, int32_t to, int toTrack, uint32_t keys = 0) {
        Press(from, fromTrack, keys);
        Move(to, toTrack);
        Release(keys);
    }

    static PlayListEntry* NewCursor(ProjektInfo* p, int32_t pos, const char* name) {
        return NewCursorEntry(p, {pos, name});
    }

    static bool IsSelected(const PlayListEntry* e) { return (e->ple_Flags & PLE_SELECTED) != 0; }

    uint32_t savedMode = 0;
    uint32_t savedOptions = 0;
    std::vector<ProjektInfo*> extra;
};

// The inside test leaves out both borders. A press at 3000 within 1000 to 5000 keeps the range as
// it was, while one at exactly 1000 or 5000 collapses the range to that position.
TEST_F(MouseTest, APressOnTheMarkedBordersIsOutsideAndStartsANewRange) {
    MouseMode = 1;
    take->pi_MarkedRange = {1000, 5000, 30000, -30000, {}};
    RangeViewOnLButtonDown(nullptr, take, X(3000, take), Y(0), 0, nullptr);
    EXPECT_EQ(PressInsideMarked, 1);
    EXPECT_EQ(take->pi_MarkedRange.mr_Start, 1000) << "nothing changes yet";
    EXPECT_EQ(take->pi_MarkedRange.mr_End, 5000);
    RangeViewOnLButtonUp(nullptr, take, 0, nullptr);

    for (int32_t border : {1000, 5000}) {
        take->pi_MarkedRange = {1000, 5000, 30000, -30000, {}};
        RangeViewOnLButtonDown(nullptr, take, X(border, take), Y(0), 0, nullptr);
        EXPECT_EQ(PressInsideMarked, 0) << border;
        EXPECT_EQ(take->pi_MarkedRange.mr_Start, border);
        EXPECT_EQ(take->pi_MarkedRange.mr_End, border);
        RangeViewOnLButtonUp(nullptr, take, 0, nullptr);
        // A click without a drag has no height of its own, so the release gives it half of full
        // scale, 16383 and -16384.
        EXPECT_EQ(take->pi_MarkedRange.mr_TopValue, 32767 / 2) << "a single position";
        EXPECT_EQ(take->pi_MarkedRange.mr_BottomValue, -32768 / 2);
    }
    EXPECT_EQ(PendingDropProjekt, nullptr) << "the release forgets the pressed project";
}

// Snapping a press has no distance limit, unlike the move of an object further down. With a step
// of 1000, 1490 goes to 1000, 1510 to 2000 and the tie at 1500 to the lower point. With a step of
// 100000, 1500 goes to 0, which is 150 pixels away.
TEST_F(MouseTest, AGridPressLandsOnTheNearestGridPointHoweverFar) {
    take->pi_SnapOn = 1;
    take->pi_SnapMode = 2;
    // At 10 samples a pixel 1490, 1500 and 1510 fall on pixels of their own; at 100 they would
    // become 1400 or 1500.
    ShowRange(take, 0, 8000);
    struct Case {
        double step;
        int32_t pos, expected;
    };
    for (const Case& c : {Case{1000, 1490, 1000}, Case{1000, 1510, 2000}, Case{1000, 1500, 1000},
                          Case{100000, 1500, 0}}) {
        take->pi_SamplesPerBeat = c.step;
        RangeViewOnLButtonDown(nullptr, take, X(c.pos, take), Y(0), 0, nullptr);
        EXPECT_EQ(take->pi_MarkedRange.mr_Start, c.expected) << c.pos << " step " << c.step;
        EXPECT_EQ(take->pi_MarkedRange.mr_End, c.expected);
        RangeViewOnLButtonUp(nullptr, take, 0, nullptr);
    }
}

TEST_F(MouseTest, ADragDrawsARangeThatTheReleasePutsInOrder) {
    // The press is 10 pixels above the middle of the row and the move ends 10 below it, so the
    // range also has a height to compare at the end.
    RangeViewOnLButtonDown(nullptr, take, X(5000, take), Y(0) - 10, 0, nullptr);
    EXPECT_EQ(RangeDragActive, 1);
    RangeViewOnMouseMove(nullptr, take, X(2000, take), Y(0) + 10, 0, nullptr);
    EXPECT_EQ(take->pi_MarkedRange.mr_Start, 5000);
    EXPECT_EQ(take->pi_MarkedRange.mr_End, 2000) << "either order while the mouse drags";
    EXPECT_TRUE(MouseDragInProgress());
    RangeViewOnLButtonUp(nullptr, take, 0, nullptr);
    EXPECT_EQ(take->pi_MarkedRange.mr_Start, 2000);
    EXPECT_EQ(take->pi_MarkedRange.mr_End, 5000);
    EXPECT_LT(take->pi_MarkedRange.mr_BottomValue, take->pi_MarkedRange.mr_TopValue);
    EXPECT_EQ(RangeDragActive, 0);
    EXPECT_FALSE(MouseDragInProgress());
}

// The pointer goes from 4000 to 1000, which would put the range at -1000 to 3000, so it stops at 0
// to 4000. At the other end the take's 44100 frames stop it at 40100 to 44100.
TEST_F(MouseTest, MovingTheMarkedRangeWithShiftStopsAtTheEndsKeepingItsLength) {
    take->pi_MarkedRange = {2000, 6000, 30000, -30000, {}};
    RangeViewOnLButtonDown(nullptr, take, X(4000, take), Y(0), 0, nullptr);
    ASSERT_EQ(PressInsideMarked, 1);
    RangeViewOnMouseMove(nullptr, take, X(1000, take), Y(0), kKeyShift, nullptr);
    EXPECT_EQ(take->pi_MarkedRange.mr_Start, 0);
    EXPECT_EQ(take->pi_MarkedRange.mr_End, 4000);
    RangeViewOnMouseMove(nullptr, take, X(60000, take), Y(0), kKeyShift, nullptr);
    EXPECT_EQ(take->pi_MarkedRange.mr_End, take->pi_Size);
    EXPECT_EQ(take->pi_MarkedRange.mr_Start, take->pi_Size - 4000);
    RangeViewOnLButtonUp(nullptr, take, 0, nullptr);
}

// The names follow the positions and not the entries. S goes from 2000 to 9000, past E at 6000,
// and the release swaps the names, so the dragged entry is now E and the marked range is 6000 to
// 9000.
TEST_F(MouseTest, DraggingSBehindEMakesItTheEarlierMarkerAgain) {
    PlayListEntry* s = NewCursor(take, 2000, "S");
    PlayListEntry* e = NewCursor(take, 6000, "E");
    MarkedRangeFromCursors(take);
    // Five pixels above the first row, where a press picks up a cursor instead of starting a
    // range.
    const int32_t strip = kRowTop - 5;
    RangeViewOnLButtonDown(nullptr, take, X(2000, take), strip, 0, nullptr);
    ASSERT_NE(HitCursorView, nullptr);
    EXPECT_EQ(take->pi_CurrentCursor, s);
    RangeViewOnMouseMove(nullptr, take, X(9000, take), strip, 0, nullptr);
    EXPECT_EQ(s->ple_SourceStart, 9000);
    RangeViewOnLButtonUp(nullptr, take, 0, nullptr);
    EXPECT_EQ(HitCursorView, nullptr);
    EXPECT_STREQ(s->ple_Name, "E") << "the names swap";
    EXPECT_STREQ(e->ple_Name, "S");
    EXPECT_EQ(take->pi_MarkedRange.mr_Start, 6000);
    EXPECT_EQ(take->pi_MarkedRange.mr_End, 9000);
    EXPECT_EQ(FindCursorEntry(take, "S")->ple_SourceStart, 6000);
}

// A press inside the marked range of a physical project turns that range into a clip, which the
// moves then carry into the song's view. Over a mono track the stereo clip gets no target and its
// release places nothing.
TEST_F(MouseTest, AStereoClipOverAMonoTrackFindsNoTargetAMatchingOneIsDropped) {
    MouseMode = 1;
    ProjektInfo* stereo = Physical("Stereo", 20000, MEM_RAM | SI_STEREO);
    ShowRange(stereo, 0, 80000);
    stereo->pi_MarkedRange = {0, 8000, 30000, -30000, {}};
    RangeViewOnLButtonDown(nullptr, stereo, X(4000, stereo), Y(0), 0, nullptr);
    EXPECT_EQ(PendingDropProjekt, stereo);
    EXPECT_TRUE(ClipDragPending());
    RangeViewOnMouseMove(nullptr, song, X(3000), Y(1), 0, nullptr);
    EXPECT_EQ(ClipDragTarget, nullptr);
    EXPECT_EQ(NoDropShown, 1);
    EXPECT_EQ(services.Count("BeginBusy"), 1);
    RangeViewOnLButtonUp(nullptr, song, 0, nullptr);
    EXPECT_EQ(Track(1)->si_EntryCount, 0);

    take->pi_MarkedRange = {1000, 5000, 30000, -30000, {}};
    RangeViewOnLButtonDown(nullptr, take, X(3000, take), Y(0), 0, nullptr);
    RangeViewOnMouseMove(nullptr, song, X(3000), Y(2), 0, nullptr);
    ASSERT_EQ(ClipDragTarget, song);
    EXPECT_EQ(ClipDragTrack, 2);
    // The clip starts at the pointer, wherever it was grabbed: pressed at 3000 within 1000 to 5000
    // and brought to 3000, it spans 3000 to 7000.
    EXPECT_EQ(ClipDragOutline.targetStart, 3000);
    EXPECT_EQ(ClipDragOutline.targetEnd, 7000);
    // The outline is drawn by XOR, so a second drawing erases it, and an even count means that
    // none is left.
    EXPECT_EQ(services.Count("XorEntrySpan"), 1);
    const int undo = song->pi_UndoCount;
    RangeViewOnLButtonUp(nullptr, song, 0, nullptr);
    EXPECT_EQ(services.Count("XorEntrySpan"), 2) << "the outline is erased";
    ASSERT_EQ(Track(2)->si_EntryCount, 1);
    PlayListEntry* placed = Entries(Track(2)).front();
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->ple_Start, 3000);
    EXPECT_EQ(placed->ple_End, 7000);
    EXPECT_GT(song->pi_UndoCount, undo);
    EXPECT_EQ(ClipDragTarget, nullptr);
    EXPECT_EQ(PendingDropProjekt, nullptr);
}

// With 0x80000 a file of 44100 frames at 44100 gets an outline of 22050, while one already at
// 22050 keeps its length. With 0x100000 the two channels show as one track.
TEST_F(MouseTest, AFileOutlineIsHalvedOnlyUnderTheHalfRateOption) {
    CurrentFileFormat = {};
    CurrentFileFormat.length = 44100;
    CurrentFileFormat.rate = 44100;
    CurrentFileFormat.channels = 2;
    struct Case {
        uint32_t options;
        int32_t rate, length, tracks;
    };
    song->pi_SnapMode = 0;
    for (const Case& c : {Case{0, 44100, 44100, 2}, Case{0x80000, 44100, 22050, 2},
                          Case{0x80000, 22050, 44100, 2}, Case{0x100000, 44100, 44100, 1}}) {
        OptionFlags = c.options;
        CurrentFileFormat.rate = c.rate;
        DropPendingClip(song, X(20000), Y(1));
        ASSERT_EQ(ClipDragTarget, song);
        EXPECT_EQ(ClipDragOutline.targetEnd - ClipDragOutline.targetStart, c.length) << c.options;
        EXPECT_EQ(ClipDragOutline.targetStart, 20000) << "at the point, the grid being off";
        EXPECT_EQ(song->pi_DropPosition, ClipDragOutline.targetStart);
        EXPECT_EQ(ClipDragOutline.tracks, c.tracks);
        FinishPendingDrag(song);
        EXPECT_EQ(ClipDragTarget, nullptr);
    }
}

// Objects.

TEST_F(MouseTest, DraggingLeftPastTheStartStopsAtZeroAndLeavesTheNeighbour) {
    PlayListEntry* a = Place(0, 3000, 8000);
    PlayListEntry* b = Place(0, 10000, 12000);
    const int32_t changes = song->pi_Changes;
    // The pointer goes 4500 to the left, which would put the start at -1500. It stops at 0 and the
    // object keeps its length of 5000.
    Drag(5000, 0, 500, 0);
    EXPECT_EQ(a->ple_Start, 0);
    EXPECT_EQ(a->ple_End, 5000);
    EXPECT_EQ(b->ple_Start, 10000);
    EXPECT_TRUE(IsSelected(a));
    EXPECT_FALSE(IsSelected(b));
    EXPECT_GT(song->pi_Changes, changes);
    EXPECT_EQ(ObjectDrag.dragging, 0);
}

// An object snaps only within ten pixels, here 1000 samples. A start at 1490 is 490 from the grid
// point 1000 and goes there. With a step of 100000 the nearest point is 0, almost 15 pixels off,
// so 1490 stays.
TEST_F(MouseTest, AMoveSnapsToTheGridWithinTenPixels) {
    song->pi_SnapOn = 1;
    song->pi_SnapMode = 2;
    // A pixel is 100 samples: the pointer moves by whole pixels, the start
    // it drags lands on 1490 and 1510.
    struct Case {
        double step;
        int32_t start, to, expected;
    };
    for (const Case& c : {Case{1000, 5090, 2400, 1000}, Case{1000, 5010, 2500, 2000},
                          Case{100000, 5090, 2400, 1490}}) {
        song->pi_SamplesPerBeat = c.step;
        PlayListEntry* e = Place(1, c.start, c.start + 2000);
        Drag(6000, 1, c.to, 1);
        EXPECT_EQ(e->ple_Start, c.expected) << c.start << " step " << c.step;
        DeletePlayListEntry(Track(1), e);
    }
}

// The objects a and b both end at 9000 and follow the drag to 7000, while c ends at 8000 and stays
// although it is selected. The source end moves along with the end: a shrinks from 8000 to 6000.
TEST_F(MouseTest, TheRightEdgeHandleDragsEveryEndEqualToTheDraggedOne) {
    PlayListEntry* a = Place(0, 1000, 9000);
    PlayListEntry* b = Place(1, 3000, 9000);
    PlayListEntry* c = Place(2, 2000, 8000);
    for (PlayListEntry* e : {a, b, c}) {
        e->ple_Flags |= PLE_SELECTED;
        // The handle is an offset from the object's left edge. For a it covers pixels 76 to 80,
        // and the press at 8800 falls on 78.
        e->ple_RightEdgeRect = {X(e->ple_End) - X(e->ple_Start) - 4, -kRowHeight,
                                X(e->ple_End) - X(e->ple_Start), 0};
    }
    Drag(8800, 0, 6800, 0, kKeyShift);
    EXPECT_EQ(a->ple_End, 7000);
    EXPECT_EQ(a->ple_Start, 1000) << "the end only";
    EXPECT_EQ(a->ple_SourceEnd, 6000);
    EXPECT_EQ(b->ple_End, 7000);
    EXPECT_EQ(c->ple_End, 8000) << "another end stays";
}

// The stretch is the source length over the new length. At x = 139 just 44100 of 441000 samples
// remain, a stretch of 10, and the object stays as it was. At x = 199 there are 110250, a stretch
// of 4, which is accepted.
TEST_F(MouseTest, AVideoStretchBeyondFiveIsRefusedAndTwoAndAHalfSecondsGiveFour) {
    ProjektInfo* video = Physical("Video", 441000);
    Track(0, video)->si_Flags |= 0x10;
    // 1102.5 samples a pixel: x = 499 lies a pixel before the end, and
    // x = 139 and 199 move the end to 1 and to 2.5 seconds.
    ShowRange(song, 0, 882000);
    MouseMode = kMouseModeStart | kMouseVideoStretch;
    struct Case {
        int32_t x, end;
        float stretch;
    };
    for (const Case& c : {Case{139, 441000, 1.0f}, Case{199, 110250, 4.0f}}) {
        PlayListEntry* e = Place(0, 0, 441000, video);
        e->ple_RightEdgeRect = {396, -kRowHeight, 400, 0};
        RangeViewOnLButtonDown(nullptr, song, 499, Y(0), 0, nullptr);
        ASSERT_EQ(ObjectDrag.mode, ObjectDragMode::RightEdge);
        RangeViewOnMouseMove(nullptr, song, c.x, Y(0), 0, nullptr);
        Release();
        EXPECT_EQ(e->ple_End, c.end) << c.x;
        EXPECT_FLOAT_EQ(e->ple_Stretch, c.stretch);
        DeletePlayListEntry(Track(0), e);
    }
}

// The ripple takes the objects that start at or after the clicked one, 220500, on the four tracks,
// and moves them by the same 44000. Shift keeps the object chosen earlier selected, while those
// the ripple picked up end the drag unselected.
TEST_F(MouseTest, ARippleDragMovesEverythingFromTheObjectOnAndKeepsTheOldSelection) {
    MouseMode = kMouseModeStart | kMouseRippleAll;
    const int32_t s5 = 5 * 44100;
    ShowRange(song, 0, 800000);
    PlayListEntry* clicked = Place(0, s5, s5 + 20000);
    PlayListEntry* later = Place(1, s5 + 1000, s5 + 9000);
    PlayListEntry* same = Place(2, s5, s5 + 4000);
    PlayListEntry* before = Place(2, 1000, 9000);
    PlayListEntry* chosen = Place(3, 300000, 310000);
    chosen->ple_Flags |= PLE_SELECTED;
    // A pixel is 1000 samples: the pointer moves by 44000.
    Drag(230000, 0, 274000, 3, kKeyShift);
    EXPECT_EQ(clicked->ple_Start, s5 + 44000);
    EXPECT_EQ(later->ple_Start, s5 + 1000 + 44000);
    EXPECT_EQ(same->ple_Start, s5 + 44000);
    EXPECT_EQ(chosen->ple_Start, 300000 + 44000);
    EXPECT_EQ(before->ple_Start, 1000);
    EXPECT_EQ(Track(0)->si_EntryCount, 1) << "a ripple keeps its tracks";
    EXPECT_TRUE(IsSelected(clicked));
    EXPECT_TRUE(IsSelected(chosen));
    EXPECT_FALSE(IsSelected(later));
    EXPECT_FALSE(IsSelected(same));
    EXPECT_EQ(later->ple_Flags & PLE_RIPPLE_KEPT, 0u);
}

// The whole selection limits the step across tracks. With objects on tracks 2 and 3, a pointer on
// track 3 asks for one track down, where the lower object cannot go, so neither moves. A pointer
// on track 0 takes both up by two.
TEST_F(MouseTest, ADragAcrossTracksNeverLeavesTheProjectsTracks) {
    PlayListEntry* a = Place(2, 1000, 4000);
    PlayListEntry* b = Place(3, 1000, 4000);
    b->ple_Flags |= PLE_SELECTED;
    Press(2000, 2, kKeyShift);
    Move(2000, 3);
    EXPECT_EQ(Track(2)->si_EntryCount, 1) << "the selection reaches the last track already";
    Move(2000, 0);
    Release();
    EXPECT_EQ(Track(0)->si_EntryCount, 1);
    EXPECT_EQ(Track(1)->si_EntryCount, 1);
    EXPECT_EQ(Entries(Track(0)).front(), a);
    EXPECT_EQ(Entries(Track(1)).front(), b);
}

// The first lasso runs from 20000 on row 0 to 2000 on row 2. An overlap is enough: a starts at
// 1000, left of the rectangle, and is still selected. The object c has the same span but lies on
// row 3.
TEST_F(MouseTest, ALassoSelectsWhatItSpansAndWithCtrlShowsJustItsTracks) {
    PlayListEntry* a = Place(1, 1000, 3000);
    PlayListEntry* b = Place(2, 6000, 9000);
    PlayListEntry* c = Place(3, 1000, 3000);
    Press(20000, 0);
    EXPECT_EQ(ObjectDrag.lasso, 2);
    EXPECT_EQ(services.Count("XorLassoRect"), 1);
    Move(2000, 2);
    EXPECT_EQ(services.Count("XorLassoRect"), 3) << "erased and drawn again";
    Release();
    EXPECT_EQ(ObjectDrag.lasso, 0);
    EXPECT_TRUE(IsSelected(a));
    EXPECT_TRUE(IsSelected(b));
    EXPECT_FALSE(IsSelected(c));

    // Ctrl is given at the release only. Rows 1 and 2, which the lasso touched, become the visible
    // ones, and pi_VisibleTrackEnd is one past the last.
    Press(20000, 1);
    Move(2000, 2);
    Release(kKeyCtrl);
    EXPECT_EQ(song->pi_FirstVisibleTrack, 1);
    EXPECT_EQ(song->pi_VisibleTrackEnd, 3);
}

// The move sets stereoMismatch and leaves the object on its track. After the release there is
// exactly one message box and the flag is 0 again.
TEST_F(MouseTest, AMonoObjectRefusedOnAStereoTrackReportsMessage2003) {
    Track(1)->si_Flags |= SI_STEREO;
    PlayListEntry* e = Place(0, 1000, 5000);
    Press(2000, 0);
    Move(2000, 1);
    EXPECT_EQ(ObjectDrag.stereoMismatch, 1);
    EXPECT_EQ(services.Count("BeginBusy"), 1);
    EXPECT_EQ(Track(0)->si_EntryCount, 1);
    Release();
    EXPECT_EQ(e->ple_Start, 1000);
    const std::vector<std::string> boxes = services.Texts("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], LoadResString(kStereoMismatchMessage));
    EXPECT_FALSE(boxes[0].empty());
    EXPECT_EQ(ObjectDrag.stereoMismatch, 0);
}

TEST_F(MouseTest, CtrlDragsACopyAndLeavesTheOriginal) {
    PlayListEntry* e = Place(0, 1000, 5000);
    Drag(2000, 0, 12000, 0, kKeyCtrl);
    ASSERT_EQ(Track(0)->si_EntryCount, 2);
    EXPECT_EQ(e->ple_Start, 1000);
    PlayListEntry* copy = Entries(Track(0)).back();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ple_Start, 11000);
    EXPECT_TRUE(IsSelected(copy));
}

// A press on a handle must not become a move, so the start and the end are checked too. The fade
// handle covers 7 to 13 pixels from the left edge, around the fade's end at 10, and the volume
// handle 35 to 45.
TEST_F(MouseTest, FadeAndVolumeHandlesChangeOnlyTheirValues) {
    PlayListEntry* e = Place(0, 1000, 9000);
    e->ple_FadeIn = 1000;
    const int32_t w = X(9000) - X(1000);
    e->ple_FadeInRect = {X(2000) - X(1000) - 3, -kRowHeight, X(2000) - X(1000) + 3, 0};
    e->ple_VolumeRect = {w / 2 - 5, -kRowHeight, w / 2 + 5, 0};
    Drag(2000, 0, 3500, 0);
    EXPECT_EQ(e->ple_FadeIn, 2500);
    EXPECT_EQ(e->ple_Start, 1000);
    // The test owns these rectangles, so it shifts the handle by 15 pixels to the new fade end,
    // where the press at 3500 can hit it. A move of -3500 would then give a fade of -1000, which
    // stops at 0.
    e->ple_FadeInRect.left += X(3500) - X(2000);
    e->ple_FadeInRect.right += X(3500) - X(2000);
    Drag(3500, 0, 0, 0);
    EXPECT_EQ(e->ple_FadeIn, 0) << "a fade never goes below 0";

    Press(5000, 0);
    ASSERT_EQ(ObjectDrag.mode, ObjectDragMode::Volume);
    RangeViewOnMouseMove(nullptr, song, X(5000), kRowTop + kRowHeight / 2, 0, nullptr);
    EXPECT_NEAR(e->ple_Volume, 32768, 1400);
    RangeViewOnMouseMove(nullptr, song, X(5000), kRowTop + kRowHeight, 0, nullptr);
    EXPECT_EQ(e->ple_Volume, 10000) << "the lowest volume";
    Release();
    EXPECT_EQ(e->ple_Start, 1000);
    EXPECT_EQ(e->ple_End, 9000);
}

// One object goes through the modes in turn, so the order matters: the split at 4000 makes two
// objects, the click at 2000 plays the first, and the erase leaves one.
TEST_F(MouseTest, SplitEraseListenAndScrubClicks) {
    PlayListEntry* e = Place(0, 1000, 9000);
    MouseMode = kMouseModeStart | kMouseSplit;
    const int undo = song->pi_UndoCount;
    Press(4000, 0);
    Release();
    ASSERT_EQ(Track(0)->si_EntryCount, 2);
    EXPECT_EQ(e->ple_End, 4000);
    EXPECT_GT(song->pi_UndoCount, undo);

    MouseMode = kMouseModeStart | kMouseListen;
    Press(2000, 0);
    EXPECT_EQ(song->pi_PlayFlags, 0x88u);
    EXPECT_EQ(song->pi_SynthEntry, e);
    EXPECT_TRUE(services.IsPlaying());
    Release();
    EXPECT_FALSE(services.IsPlaying()) << "the release stops what the click played";

    MouseMode = kMouseModeStart | kMouseErase;
    MarkEntriesForRedraw(song, INT32_MIN, INT32_MAX);
    Press(2000, 0);
    Release();
    EXPECT_EQ(Track(0)->si_EntryCount, 1);

    MouseMode = kMouseScrub;
    PlayListEntry* s = NewCursor(song, 0, "S");
    NewCursor(song, 300000, "E");
    Press(30000, 1);
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 30000);
    EXPECT_EQ(song->pi_MarkedRange.mr_End, 40000);
    EXPECT_EQ(ObjectDrag.scrubbing, 1);
    ASSERT_TRUE(services.IsPlaying());
    Move(50000, 1);
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 50000);
    Release();
    EXPECT_EQ(ObjectDrag.scrubbing, 0);
    EXPECT_FALSE(services.IsPlaying());
    EXPECT_EQ(s->ple_SourceStart, 50000) << "S moves to the marked start";
}

// The drop moves the later object by -12000 to 8000, which is 2000 before the earlier one ends.
// The later object alone carries the crossfade flag. The snap offset of 2000 equals the overlap
// and also the fade-in.
TEST_F(MouseTest, ADropIntoAnObjectsEndMakesACrossfadeUnderTheCrossfadeMode) {
    song->pi_CrossfadeMode = 1;
    PlayListEntry* early = Place(0, 0, 10000);
    PlayListEntry* late = Place(0, 20000, 30000);
    late->ple_FadeIn = 2000;
    Drag(25000, 0, 13000, 0);
    EXPECT_EQ(late->ple_Start, 8000);
    EXPECT_NE(late->ple_Flags & PLE_CROSSFADE, 0u);
    EXPECT_EQ(late->ple_SnapOffset, 2000);
    EXPECT_EQ(early->ple_Flags & PLE_CROSSFADE, 0u);
}

// The end of the visible tracks is exclusive, so 3 shows rows 0 to 2. Track 1 is drawn at once,
// while the mark of track 3 is kept in si_PendingRedraw.
TEST_F(MouseTest, MarkedTracksOutsideTheVisibleRowsWaitForTheirRedraw) {
    song->pi_VisibleTrackEnd = 3;
    Place(1, 1000, 2000)->ple_Flags |= PLE_SELECTED;
    Place(3, 1000, 2000)->ple_Flags |= PLE_SELECTED;
    ClearTrackRedrawMarks();
    MarkSelectedTracks(song);
    RedrawMarkedTracks(song, 0x20);
    const std::vector<RecordingServices::Call> calls = services.Calls();
    ASSERT_EQ(services.Count("DrawTrackSection"), 1);
    for (const RecordingServices::Call& c : calls) {
        if (c.what == "DrawTrackSection") {
            EXPECT_EQ(c.args[1], 1);
        }
    }
    EXPECT_EQ(Track(3)->si_PendingRedraw & 0x1, 0x1u);
    EXPECT_EQ(Track(1)->si_PendingRedraw & 0x1, 0u);
    EXPECT_EQ(services.Count("DrawVideoPreviewEntry"), 0) << "0x20 leaves the preview";
}

} // namespace
