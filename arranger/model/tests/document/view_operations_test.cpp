/*
 * Exercises the view side of a project: converting between frames and pixels, hit tests, marking,
 * zooming, paging, scroll bars and the track header switches. The conversion test works on bare
 * ViewRects. The others use an arrangement and a take with fixed pixel positions, call an
 * operation as a mouse press or key would, and read the result from the project or from the calls
 * the services recorded. Scroll bar drags keep their state in globals between press, drag and end,
 * so these calls have to come in that order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/header_buttons.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/tests/model_fixture.h"
#include "resources/arranger/resource.h"

namespace {

// Large enough that a position times a pixel width leaves 32 bits: half of it times 1000 is about
// 5.4e11, so the conversions need wider arithmetic in between. It is also the length limit the
// zoom test runs into.
constexpr int32_t kHours = 1 << 30; // six hours at 44.1 kHz

ViewRect View(int32_t left, int32_t width, int32_t start, int32_t end, int32_t top = 0,
              int32_t height = 0, int32_t topValue = 0, int32_t bottomValue = 0) {
    ViewRect v;
    v.vr_Left = left;
    v.vr_Width = width;
    v.vr_Start = start;
    v.vr_End = end;
    v.vr_Top = top;
    v.vr_Height = height;
    v.vr_TopValue = topValue;
    v.vr_BottomValue = bottomValue;
    return v;
}

// Frames to pixels clamps to the view and rounds to the nearest pixel. With 100 pixels for 1000
// frames, frame 5 is half a pixel and goes up to 11, while frame 4 stays at 10.
TEST(ViewConversionTest, PositionsAndValuesMapOntoPixelsAtTheEdgesAndHoursLong) {
    struct Case {
        const char* what;
        ViewRect view;
        int32_t pos, x;
    };
    // clang-format off
    const Case toPixel[] = {
        {"start",            View(10, 100, 0, 1000),      0,         10},
        {"before start",     View(10, 100, 500, 1000),    -7,        10},
        {"end",              View(10, 100, 0, 1000),      1000,      110},
        {"beyond end",       View(10, 100, 0, 1000),      1001,      110},
        {"half way rounds up", View(10, 100, 0, 1000),    5,         11},
        {"below half",       View(10, 100, 0, 1000),      4,         10},
        {"hours long",       View(10, 1000, 0, kHours),   kHours / 2, 510},
        {"hours long, late", View(0, 1920, kHours - 2000, kHours), kHours - 1000, 960},
    };
    // clang-format on
    for (const Case& c : toPixel) {
        EXPECT_EQ(SampleToPixelX(&c.view, c.pos), c.x) << c.what;
    }
    const ViewRect hours = View(10, 1000, 0, kHours);
    EXPECT_EQ(PixelXToSample(&hours, 510), kHours / 2);
    EXPECT_EQ(PixelXToSample(&hours, 10), 0);
    // Pixel 0 is 10 pixels left of the view, and 10 of 1000 pixels are a hundredth of its length,
    // hence the negative result.
    EXPECT_EQ(PixelXToSample(&hours, 0), -kHours / 100) << "not clamped left of the view";
    EXPECT_EQ(LengthToPixels(&hours, kHours / 4), 250);
    // No width, no height, no frames and no value span: the conversions would divide by zero here
    // and must return 0 instead, even though the view starts at frame 300 and value 5.
    const ViewRect empty = View(10, 0, 300, 300, 0, 0, 5, 5);
    EXPECT_EQ(PixelXToSample(&empty, 40), 0);
    EXPECT_EQ(LengthToPixels(&empty, 1000), 0);
    EXPECT_EQ(PixelYToValue(&empty, 40), 0);
    EXPECT_EQ(ValueToPixelY(&empty, 5), 0);

    // The top value is the larger one, so values fall as y grows. Going to pixels clamps to the
    // rows 100 to 150, but going back to values does not.
    const ViewRect values = View(0, 100, 0, 100, 100, 50, 32767, -32768);
    EXPECT_EQ(ValueToPixelY(&values, 32767), 100);
    EXPECT_EQ(ValueToPixelY(&values, -32768), 150);
    EXPECT_EQ(ValueToPixelY(&values, 40000), 100);
    EXPECT_EQ(ValueToPixelY(&values, -40000), 150);
    // 32767 of 65535 steps on 50 pixels is 24.9996, cut to 24: the vertical conversion truncates
    // where the horizontal one rounds.
    EXPECT_EQ(ValueToPixelY(&values, 0), 124);
    EXPECT_EQ(PixelYToValue(&values, 100), 32767);
    EXPECT_EQ(PixelYToValue(&values, 150), -32768);
    EXPECT_EQ(PixelYToValue(&values, 200), -32768 - 65535) << "not clamped";
}

// Four rows of 50 pixels start at 40, 100, 160 and 220, with 10 pixels between them. They span x
// 100 to 900, and the bars lie to the right and below; the tests' coordinates are worked out from
// these numbers.
class ViewOpsTest : public SongAndTakeTest {
protected:
    void SetUp() override {
        SongAndTakeTest::SetUp();
        for (int t = 0; t < 4; ++t) {
            Track(t)->si_Views[0] = View(100, 800, 0, 352800, 40 + 60 * t, 50, 32767, -32768);
        }
        // Given as left, top, width, height, unlike the buttons further down, which put the width
        // before the top.
        song->pi_HScrollBars[0] = {100, 300, 800, 12};
        song->pi_VScrollBars[0] = {910, 40, 12, 240};
    }
    SampleInfo* Track(int i, ProjektInfo* p = nullptr) { return TrackAt(p ? p : song, i); }
    ViewRect& V(ProjektInfo* p = nullptr) { return Track(0, p)->si_Views[0]; }
    PlayListEntry* Place(int track, int32_t start, int32_t end) {
        return PlaceObject(Track(track), take, start, end);
    }
    // Writes the span directly, so that a test can set a starting point without the drawing
    // SetMarkedRangeBounds may cause.
    void Mark(ProjektInfo* p, int32_t s, int32_t e) {
        p->pi_MarkedRange.mr_Start = s;
        p->pi_MarkedRange.mr_End = e;
    }
};

// The far edges count as inside: x 900 is 100 plus 800 and y 90 is 40 plus 50, and the point still
// hits the first row. The vertical bar answers as 0 and the horizontal one as 3.
TEST_F(ViewOpsTest, HitTestsFindViewsTracksAndBarsWithTheirEdgesInside) {
    song->pi_VisibleTrackEnd = 3;
    EXPECT_EQ(FindViewRectAtPoint(song, 100, 40), &V());
    EXPECT_EQ(FindTrackAtPoint(song, 900, 90), 0);
    EXPECT_EQ(FindTrackAtPoint(song, 500, 100), 1);
    EXPECT_EQ(FindTrackAtPoint(song, 500, 95), -1) << "between the rows";
    EXPECT_EQ(FindTrackAtPoint(song, 500, 230), -1) << "the fourth row is not visible";
    EXPECT_EQ(FindTrackAtPoint(song, 99, 50), -1);
    EXPECT_EQ(FindScrollBarAtPoint(song, 910, 280), 0);
    EXPECT_EQ(FindScrollBarAtPoint(song, 900, 312), 3);
    EXPECT_EQ(FindScrollBarAtPoint(song, 901, 312), -1);
    // A bar is found only through a counted view, so with no views its rectangle no longer
    // matters.
    song->pi_ViewCount = 0;
    EXPECT_EQ(FindScrollBarAtPoint(song, 910, 280), -1);
}

// A cursor key stores the start of the marked span under its digit. The cursor must not end up as
// the current range, because inserting the take would then use its single position as the source
// span.
TEST_F(ViewOpsTest, CursorKeysNeverBecomeTheCurrentRange) {
    Mark(take, 1000, 5000);
    PlayListEntry* range = NewRangeEntry(take, {1000, 5000, -30000, 30000, "R"});
    // Cleared so that a range set by the key would show up below.
    take->pi_CurrentRange = nullptr;
    PlayListEntry* cursor = StoreCursorKey(take, 2, 0);
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(cursor->ple_Name, "2");
    EXPECT_EQ(take->pi_CurrentCursor, cursor);
    EXPECT_EQ(take->pi_CurrentRange, nullptr);
    Mark(take, 3000, 5000);
    EXPECT_EQ(StoreCursorKey(take, 2, 0), cursor) << "moved, not made again";
    EXPECT_EQ(cursor->ple_SourceStart, 3000);
    EXPECT_EQ(take->pi_CurrentRange, nullptr);

    gAppState->as_ActivePhysicalProject = take;
    // With no current range, the insertion takes its source from the marked span of the active
    // physical project, 3000 to 5000.
    PlayListEntry* placed = InsertProjektIntoArrangement(song, 0, 0, 0, 0, 0);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->ple_SourceStart, 3000);
    EXPECT_EQ(placed->ple_SourceEnd, 5000) << "the marked span, not an empty object";

    take->pi_CurrentRange = range;
    // Both pointers name the entry on purpose: deleting it must clear each of them, or one would
    // point to freed memory.
    take->pi_CurrentCursor = range;
    DeleteRangeOrCursor(take, range);
    EXPECT_EQ(take->pi_CurrentRange, nullptr);
    EXPECT_EQ(take->pi_CurrentCursor, nullptr);
    EXPECT_EQ(take->pi_RangeCount, 0);
    DeleteRangeOrCursor(take, cursor);
    EXPECT_EQ(take->pi_CursorCount, 0);
}

// Storing under a key that already has a range changes that entry in place, so pointers to it stay
// valid and the count remains 1. The return value is the name of the range, or null when nothing
// was stored.
TEST_F(ViewOpsTest, RangeKeysStoreTheMarkedSpanUnderTheirName) {
    Mark(song, 10, 10);
    EXPECT_EQ(StoreRangeKey(song, 3), nullptr) << "a single position stores nothing";
    Mark(song, 100, 900);
    ASSERT_STREQ(StoreRangeKey(song, 3), "F3");
    PlayListEntry* f3 = FindRangeEntry(song, "F3");
    Mark(song, 200, 300);
    StoreRangeKey(song, 3);
    EXPECT_EQ(FindRangeEntry(song, "F3"), f3);
    EXPECT_EQ(f3->ple_SourceStart, 200);
    EXPECT_EQ(song->pi_RangeCount, 1);
    // Key 11 has no fixed name and asks for one. Without a prepared answer the dialog cancels and
    // no range may be made.
    EXPECT_EQ(StoreRangeKey(song, 11), nullptr) << "the name dialog cancels";
    services.AcceptNameDialog("Chorus");
    EXPECT_STREQ(StoreRangeKey(song, 11), "Chorus");
    EXPECT_EQ(song->pi_CurrentRange, FindRangeEntry(song, "Chorus"));
}

// When S lies behind E the two entries trade names and keep their positions. The pointers s and e
// therefore no longer match the names afterwards, which is why the later steps look the cursors up
// by name.
TEST_F(ViewOpsTest, MarkersSwapNamesAndBarsMoveThemWhenPresent) {
    PlayListEntry* s = NewCursorEntry(song, {5000, "S"});
    PlayListEntry* e = NewCursorEntry(song, {1000, "E"});
    MarkedRangeFromCursors(song);
    EXPECT_STREQ(s->ple_Name, "E");
    EXPECT_STREQ(e->ple_Name, "S");
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 1000);
    EXPECT_EQ(song->pi_MarkedRange.mr_End, 5000);

    song->pi_SnapOn = 1;
    // Four beats of 22050 frames make a bar of 88200. Bars count from 1, so bar 2 runs from 88200
    // to 176400 and bar 1 starts at 0.
    song->pi_SamplesPerBeat = 22050.0;
    song->pi_GridDivisions = 4;
    MarkBar(song, 2);
    EXPECT_EQ(FindCursorEntry(song, "S")->ple_SourceStart, 88200);
    EXPECT_EQ(FindCursorEntry(song, "E")->ple_SourceStart, 176400);
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 88200);
    EXPECT_EQ(song->pi_MarkedRange.mr_End, 176400);
    DeleteRangeOrCursor(song, FindCursorEntry(song, "E"));
    MarkFromBar(song, 1);
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 0);
    EXPECT_EQ(song->pi_MarkedRange.mr_End, 176400) << "no E: the end stays";
}

// Left moves take negative steps. Moving both edges clamps each one separately, so 900 to 980
// moved by 50 shrinks to 950 to 1000. An edge pushed past the other takes it along: start 30 plus
// 50 passes the end at 60 and both become 80. Moving by length does nothing when the result would
// not fit, as with 900 to 960 in 1000 frames.
TEST_F(ViewOpsTest, MarkedRangeMovesByKind) {
    song->pi_Size = 1000;
    struct Case {
        int kind;
        bool right;
        int32_t step, s, e, s2, e2;
    };
    // clang-format off
    const Case cases[] = {
        {kMoveBoth,      false, -1,   0,   10,  0,    9},
        {kMoveBoth,      true,  50,   900, 980, 950,  1000},
        {kMoveStart,     false, -50,  30,  80,  0,    80},
        {kMoveStart,     true,  50,   30,  60,  80,   80},
        {kMoveEnd,       false, -50,  30,  60,  10,   10},
        {kMoveEnd,       true,  50,   30,  980, 30,   1000},
        {kMoveCollapse,  false, 0,    30,  60,  30,   30},
        {kMoveCollapse,  true,  0,    30,  60,  60,   60},
        {kMoveToLimit,   false, 0,    30,  60,  0,    60},
        {kMoveToLimit,   true,  0,    30,  60,  30,   1000},
        {kMoveByLength,  false, 0,    30,  90,  30,   90},
        {kMoveByLength,  false, 0,    60,  90,  30,   60},
        {kMoveByLength,  true,  0,    900, 960, 900,  960},
        {kMoveByLength,  true,  0,    100, 200, 200,  300},
        {kMoveToPoint,   false, 0,    30,  60,  0,    0},
        {kMoveToPoint,   true,  0,    30,  60,  1000, 1000},
        {kMoveWhole,     false, 0,    30,  60,  30,   60},
        {kMoveWhole,     true,  0,    30,  60,  0,    1000},
    };
    // clang-format on
    for (const Case& c : cases) {
        Mark(song, c.s, c.e);
        (c.right ? MoveMarkedRangeRight : MoveMarkedRangeLeft)(song, c.kind, c.step);
        EXPECT_EQ(song->pi_MarkedRange.mr_Start, c.s2) << c.kind << (c.right ? " right" : " left");
        EXPECT_EQ(song->pi_MarkedRange.mr_End, c.e2) << c.kind << (c.right ? " right" : " left");
        // The previous range already holds the new end after a move, not the one before it.
        EXPECT_EQ(song->pi_PreviousMarkedRange.mr_End, c.e2);
    }
    // A global flag, so it is set back to 0; left on, it would make later moves do nothing.
    RangeDragActive = 1;
    Mark(song, 30, 60);
    MoveMarkedRangeRight(song, kMoveBoth, 10);
    RangeDragActive = 0;
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 30) << "ignored while the mouse drags";
}

// A marked position without length is drawn by inverting, so it has to be inverted again to
// vanish. Two visible rows times old and new span makes 4 calls. Once the old span has a length,
// as 200 to 300 has, this path is not taken.
TEST_F(ViewOpsTest, SingleMarkedPositionsAreInvertedInEveryVisibleView) {
    song->pi_VisibleTrackEnd = 2;
    Mark(song, 100, 100);
    SetMarkedRangeBounds(song, 200, 300);
    EXPECT_EQ(services.Count("XorSelectionSpan"), 4) << "old and new in two rows";
    services.Clear();
    SetMarkedRangeBounds(song, 400, 500);
    EXPECT_EQ(services.Count("XorSelectionSpan"), 0);
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 400);
}

// The view shows 100 frames per pixel, so x 500 is frame 40000 and meets cursor 1. The strip lies
// above the first row, which starts at y 40.
TEST_F(ViewOpsTest, CursorStripFindsCursorsOrMovesTheEndMarker) {
    V() = View(100, 800, 0, 80000, 40, 50, 32767, -32768);
    PlayListEntry* one = NewCursorEntry(song, {40000, "1"});
    NewCursorEntry(song, {0, "S"});
    PlayListEntry* e = NewCursorEntry(song, {80000, "E"});
    // Without snapping, the positions come straight from the pixels.
    song->pi_SnapOn = 0;
    EXPECT_EQ(FindCursorAtPoint(song, 500, 30, 0, 0, nullptr), &V());
    EXPECT_EQ(song->pi_CurrentCursor, one);
    EXPECT_EQ(song->pi_MarkedRange.mr_Start, 40000);
    EXPECT_EQ(FindCursorAtPoint(song, 500, 200, 0, 0, nullptr), nullptr) << "below the strip";
    // A null-terminated list of objects whose end follows the marker. No cursor lies at x 700,
    // frame 60000, so E moves there from 80000 and takes the marked end and the object's end with
    // it.
    PlayListEntry* linked[2] = {Place(0, 100, 200), nullptr};
    EXPECT_EQ(FindCursorAtPoint(song, 700, 30, 0, 0, linked), &V());
    EXPECT_EQ(e->ple_SourceStart, 60000);
    EXPECT_EQ(song->pi_MarkedRange.mr_End, 60000);
    EXPECT_EQ(linked[0]->ple_SourceEnd, 60000);
}

// Zooming in halves the span and zooming out doubles it, as long as at least 8 frames are shown
// and the result fits the project or the project can grow.
TEST_F(ViewOpsTest, ZoomKeepsWidthsAndLengthensArrangements) {
    song->pi_Size = 1000;
    V() = View(100, 800, 100, 107);
    ZoomInView(song);
    EXPECT_EQ(V().vr_End - V().vr_Start, 7) << "7 frames do not zoom";
    // 8 frames become 4 around the marked position 104, so the view is 102 to 106.
    V() = View(100, 800, 100, 108);
    Mark(song, 104, 104);
    ZoomInView(song);
    EXPECT_EQ(V().vr_Start, 102);
    EXPECT_EQ(V().vr_End, 106);
    EXPECT_EQ(Track(3)->si_Views[0].vr_End, 106) << "every track follows";

    // 400 frames become 800 around the middle, 800, because the mark at 104 is outside the view.
    // The end, 1200, exceeds the arrangement's 1000 frames, so its length grows to match.
    V() = View(100, 800, 600, 1000);
    ZoomOutView(song);
    EXPECT_EQ(V().vr_Start, 400);
    EXPECT_EQ(V().vr_End, 1200);
    EXPECT_EQ(song->pi_Size, 1200) << "the arrangement is lengthened";

    // Doubling 200 frames around kHours - 150 would end at kHours + 50, beyond the longest length.
    // The zoom reports this and leaves view and size as they were.
    song->pi_Size = kHours - 50;
    V() = View(100, 800, kHours - 250, kHours - 50);
    services.Clear();
    ZoomOutView(song);
    EXPECT_EQ(services.Texts("MessageBox"),
              std::vector<std::string>{LoadResString(IDS_PROJECT_TOO_LONG)});
    EXPECT_EQ(V().vr_End, kHours - 50);
    EXPECT_EQ(song->pi_Size, kHours - 50);
    EXPECT_EQ(SetArrangementLength(song, int64_t{kHours} + 1), 0);

    // A physical project cannot be lengthened by looking past its end, so scrolling and zooming
    // stop at its last frame.
    take->pi_Size = 1000;
    V(take) = View(100, 800, 800, 1000);
    ScrollViewRight(take);
    EXPECT_EQ(V(take).vr_Start, 800);
    EXPECT_EQ(V(take).vr_End, 1000) << "a physical project shows its last frames";
    V(take) = View(100, 800, 600, 1000);
    ZoomOutView(take);
    EXPECT_EQ(V(take).vr_End, 1000);
    EXPECT_EQ(take->pi_Size, 1000);
}

// A press runs the button's operation and draws it twice, pressed and released. The right edge, 10
// plus 10, still hits, and 21 misses.
TEST_F(ViewOpsTest, ViewButtonsRunTheirKindsAndArrangementRowsPage) {
    song->pi_Size = 1000;
    V() = View(100, 800, 0, 400);
    song->pi_ViewButtons[0][kButtonPageRight] = {10, 10, 10, 10, 0}; // left, width, top, height
    ASSERT_EQ(HandleViewButtons(song, 20, 20), 1);
    EXPECT_EQ(V().vr_Start, 400);
    EXPECT_EQ(song->pi_ViewButtons[0][kButtonPageRight].vb_State, 0u) << "released again";
    EXPECT_EQ(services.Count("RedrawViewButton"), 2);
    EXPECT_EQ(HandleViewButtons(song, 21, 20), 0);

    // Visible rows are a half-open span, here 0 and 1 of four. Paging moves it by its own size and
    // stops when it reaches the last row.
    song->pi_FirstVisibleTrack = 0;
    song->pi_VisibleTrackEnd = 2;
    PageDown(song);
    EXPECT_EQ(song->pi_FirstVisibleTrack, 2);
    EXPECT_EQ(song->pi_VisibleTrackEnd, 4);
    PageDown(song);
    EXPECT_EQ(song->pi_FirstVisibleTrack, 2) << "stops at the last rows";
    ZoomOutVertical(song);
    EXPECT_EQ(song->pi_FirstVisibleTrack, 0);
    EXPECT_EQ(song->pi_VisibleTrackEnd, 4);
}

// Within a few pixels of a thumb edge the press grabs that edge, kind 1 or 2; elsewhere on the
// thumb it moves the whole, kind 0. Outside, it pages by one view width and starts no drag, which
// is why kind 0 alone does not tell the two apart.
TEST_F(ViewOpsTest, HorizontalThumbPagesMovesAndDragsItsEdges) {
    song->pi_Size = 8000;
    // The bar is 800 pixels for 8000 frames: the view [2000, 4000) is the
    // thumb [300, 500).
    V() = View(100, 800, 2000, 4000);
    struct Case {
        int32_t x;
        int kind;
        int dragging;
        int32_t start;
    };
    // clang-format off
    const Case presses[] = {
        {297, 0, 0, 0},    // pages left
        {299, 1, 1, 2000}, // left edge
        {302, 1, 1, 2000},
        {400, 0, 1, 2000}, // the thumb moves
        {498, 2, 1, 2000}, // right edge
        {501, 2, 1, 2000},
        {503, 0, 0, 4000}, // pages right
    };
    // clang-format on
    for (const Case& c : presses) {
        // Set again for each press, because paging moves the thumb the next x is measured against.
        V() = View(100, 800, 2000, 4000);
        ASSERT_EQ(PressScrollBar(song, c.x, 305), 1);
        EXPECT_EQ(ScrollDragBar, 3) << c.x;
        EXPECT_EQ(ScrollDragKind, c.kind) << c.x;
        EXPECT_EQ(ScrollDragging, c.dragging) << c.x;
        EXPECT_EQ(V().vr_Start, c.start) << c.x;
        EndScrollBarDrag(song);
    }
    V() = View(100, 800, 2000, 4000);
    PressScrollBar(song, 400, 305);
    // 50 pixels at 10 frames each move the view by 500. The drag to 900 asks for more than is
    // left, so the view stops at 8000 and keeps its 2000 frames.
    DragScrollBar(song, 450, 305);
    EXPECT_EQ(V().vr_Start, 2500);
    EXPECT_EQ(V().vr_End, 4500);
    DragScrollBar(song, 900, 305);
    EXPECT_EQ(V().vr_End, 8000) << "stops at the end with its width";
    EXPECT_EQ(V().vr_Start, 6000);
    EndScrollBarDrag(song);

    V() = View(100, 800, 2000, 4000);
    PressScrollBar(song, 500, 305);
    ASSERT_EQ(ScrollDragKind, 2);
    // The dragged edge moves to 4500 and the other goes the same distance the opposite way, to
    // 1500, around the middle at 3000. Dragged to x 300 it lies at 2000, left of that middle, and
    // so becomes the start.
    DragScrollBar(song, 550, 305);
    EXPECT_EQ(V().vr_End, 4500);
    EXPECT_EQ(V().vr_Start, 1500) << "mirrored around the middle";
    DragScrollBar(song, 300, 305);
    EXPECT_EQ(V().vr_Start, 2000) << "right edge left of the middle moves the start";
    EndScrollBarDrag(song);

    // 70 frames are a thumb of 7 pixels, too narrow to tell its edges from its body.
    V() = View(100, 800, 2000, 2070);
    PressScrollBar(song, 300, 305);
    EXPECT_EQ(ScrollDragKind, 0) << "a thumb under 8 pixels only moves";
    EndScrollBarDrag(song);
}

// Each row takes 60 pixels of the bar. Paging down puts the thumb at 160 to 280, so the same y 100
// first lies above it and pages back, and on the next press lies on it and starts a drag.
TEST_F(ViewOpsTest, TheVerticalBarOfAnArrangementPagesAndDragsItsRows) {
    // Four rows on 240 pixels: the two visible rows are the thumb [40, 160].
    song->pi_VisibleTrackEnd = 2;
    ASSERT_EQ(PressScrollBar(song, 915, 200), 1);
    EXPECT_EQ(song->pi_FirstVisibleTrack, 2) << "below the thumb pages down";
    EXPECT_EQ(song->pi_VisibleTrackEnd, 4);
    ASSERT_EQ(PressScrollBar(song, 915, 100), 1);
    EXPECT_EQ(song->pi_FirstVisibleTrack, 0);
    EXPECT_EQ(ScrollDragging, 0);
    ASSERT_EQ(PressScrollBar(song, 915, 100), 1);
    EXPECT_EQ(ScrollDragging, 1) << "on the thumb";
    // 120 pixels down are two rows. The following drag to 280 would be three, but rows 2 and 3 are
    // the last that fill the span.
    DragScrollBar(song, 915, 220);
    EXPECT_EQ(song->pi_FirstVisibleTrack, 2);
    EXPECT_EQ(song->pi_VisibleTrackEnd, 4);
    DragScrollBar(song, 915, 280);
    EXPECT_EQ(song->pi_VisibleTrackEnd, 4) << "stops at the last row with its count";
    EndScrollBarDrag(song);
    EXPECT_EQ(ScrollDragBar, -1);
    EXPECT_GT(services.Count("RedrawProjectWindow"), 0);
}

// Switching a track off is possible even above the limit, but switching one on is refused when as
// many already play as the limit allows. Here that is 3 of 4 tracks, and the refusal is reported.
TEST_F(ViewOpsTest, PlaySwitchesKeepTheChannelLimitAndSoloIsExclusive) {
    services.SetViewModeFlags(0x40);
    for (int t = 0; t < 4; ++t) {
        Track(t)->si_TrackFlags = TF_INITIAL;
        Track(t)->si_PlayButton = {10, 10, 40 + 60 * t, 10, 0}; // left, width, top, height
        Track(t)->si_SoloButton = {30, 10, 40 + 60 * t, 10, 0};
    }
    song->pi_MaxPlayChannels = 3;
    ASSERT_EQ(HandleHeaderPress(song, 15, 45), 1);
    EXPECT_EQ(Track(0)->si_TrackFlags & TF_MUTED, TF_MUTED) << "a playing track goes off";
    EXPECT_EQ(HandleHeaderPress(song, 15, 45), 0) << "three play: a muted one stays off";
    EXPECT_EQ(Track(0)->si_TrackFlags & TF_MUTED, TF_MUTED);
    ASSERT_EQ(services.Texts("MessageBox").size(), 1u);
    // The text is compared byte by byte: \xE4 is an a umlaut in Latin-1, a single byte rather than
    // the two of UTF-8.
    EXPECT_EQ(services.Texts("MessageBox")[0], "Zuviele PlayKan\xE4le");
    ASSERT_EQ(HandleHeaderPress(song, 15, 105), 1);
    ASSERT_EQ(HandleHeaderPress(song, 15, 45), 1) << "two play: it may come on";
    EXPECT_EQ(Track(0)->si_TrackFlags & TF_MUTED, 0u);
    EXPECT_EQ(Track(1)->si_TrackFlags & TF_MUTED, TF_MUTED);

    // Tracks 2 and 3 are a linked pair: their switches act together.
    Track(2)->si_Flags |= SI_LEFT;
    Track(3)->si_Flags |= SI_RIGHT;
    Track(2)->si_TrackFlags |= TF_LINKED;
    Track(3)->si_TrackFlags |= TF_LINKED;
    // Solo on track 2 takes it away from track 0. The tracks silenced by it get TF_MUTED_BY_SOLO,
    // a flag apart from the TF_MUTED the play switch sets, so ending solo can clear the one
    // without touching the other.
    ToggleTrackSolo(song, 0);
    ToggleTrackSolo(song, 2);
    EXPECT_EQ(Track(0)->si_TrackFlags & TF_SOLO, 0u) << "exclusive";
    EXPECT_EQ(Track(3)->si_TrackFlags & TF_SOLO, TF_SOLO);
    EXPECT_EQ(Track(0)->si_TrackFlags & TF_MUTED_BY_SOLO, TF_MUTED_BY_SOLO);
    EXPECT_EQ(Track(3)->si_TrackFlags & TF_MUTED_BY_SOLO, 0u);
    ToggleTrackSolo(song, 2);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(Track(t)->si_TrackFlags & (TF_SOLO | TF_MUTED_BY_SOLO), 0u) << t;
    }
    ASSERT_EQ(HandleHeaderPress(song, 15, 165), 1);
    EXPECT_EQ(Track(2)->si_TrackFlags & TF_MUTED, TF_MUTED);
    EXPECT_EQ(Track(3)->si_TrackFlags & TF_MUTED, TF_MUTED) << "the right half follows";
    // Track 3 has a button rectangle too, but as the right half of a linked pair it takes no press
    // of its own.
    EXPECT_EQ(HandleHeaderPress(song, 15, 225), 0) << "the right half shows no buttons";
}

} // namespace
