/*
 * Checks how the views, ranges and cursors of a project follow an edit that changes its length.
 * The fixture holds one arrangement. The table test writes the new length into it, hands the old
 * length and the edited span to AdjustViewsAndMarkers and then reads the same view and entries
 * again, because they are changed in place. A second test covers the order of the cursor list.
 */
#include "arranger/model/project/view/view_geometry.h"

#include <gtest/gtest.h>

#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

struct Span {
    int32_t start;
    int32_t end;
};

class AdjustViewsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        NewProjektParams r = Arrangement("Song.VIP", 1, 2);
        song = CreateProjekt(&r);
        ASSERT_NE(song, nullptr);
    }
    void TearDown() override {
        DeleteProjekt(song);
        ModelTest::TearDown();
    }
    ViewRect& View(int track) { return TrackAt(song, track)->si_Views[0]; }
    PlayListEntry* FirstCursor() { return Cursors(song).front(); }
    ProjektInfo* song = nullptr;
};

// Cutting 200 to 300 pulls a cursor at 700 back to 600, and one inside the cut lands on its start,
// 200. A range that lay wholly inside the cut opens to the full new length. An insertion at 400
// moves a cursor at 400 but not one at 399. Scaling drops the fraction: 333 times 1.5 is 499.5 and
// gives 499.
TEST_F(AdjustViewsTest, ViewsRangesAndCursorsFollowTheEdit) {
    struct Case {
        const char* what;
        int32_t oldLength, a, b, kind;
        double factor;
        int32_t newSize;
        Span view, viewAfter, range, rangeAfter;
        int32_t cursor, cursorAfter;
    };
    // clang-format off
    const Case cases[] = {
        // what                  old    a    b  kind            factor size  view         after        range        after        cursor
        {"removed",              1000, 200, 300, kSpanRemoved,   1,   900,  {0, 1000},   {0, 900},    {250, 600},  {200, 500},  700, 600},
        {"removed over a cursor",1000, 200, 300, kSpanRemoved,   1,   900,  {250, 280},  {150, 180},  {220, 280},  {0, 900},    250, 200},
        {"removed from nothing", 0,     0,   10, kSpanRemoved,   1,   50,   {5, 8},      {0, 50},     {5, 8},      {0, 50},     7,   0},
        {"inserted",             1000, 400, 500, kSpanInserted,  1,   1100, {0, 1000},   {0, 1100},   {500, 600},  {600, 700},  400, 500},
        {"inserted behind",      1000, 400, 500, kSpanInserted,  1,   1100, {100, 300},  {100, 300},  {0, 1000},   {0, 1100},   399, 399},
        {"kept inside",          1000, 200, 600, kSpanKept,      1,   400,  {0, 1000},   {0, 400},    {300, 500},  {100, 300},  300, 100},
        {"kept, reaching out",   1000, 200, 600, kSpanKept,      1,   400,  {10, 20},    {0, 400},    {500, 800},  {300, 400},  700, 0},
        {"kept, reaching in",    1000, 200, 600, kSpanKept,      1,   400,  {10, 20},    {0, 400},    {100, 300},  {0, 100},    600, 400},
        {"halved",               1000, 0,   0,   kLengthHalved,  1,   500,  {0, 1000},   {0, 500},    {301, 601},  {150, 300},  7,   3},
        {"doubled",              1000, 0,   0,   kLengthDoubled, 1,   2000, {10, 1000},  {20, 2000},  {301, 601},  {602, 1202}, 7,   14},
        {"scaled",               1000, 0,   0,   kLengthScaled,  1.5, 1500, {0, 1000},   {0, 1500},   {3, 5},      {4, 7},      333, 499},
    };
    // clang-format on
    services.Clear();
    for (const Case& c : cases) {
        // The project already has its new length when the adjustment runs, so the old one has to
        // be passed separately.
        song->pi_Size = c.newSize;
        View(1) = ViewRect{};
        View(1).vr_Start = c.view.start;
        View(1).vr_End = c.view.end;
        PlayListEntry* range = NewRangeEntry(song, {c.range.start, c.range.end, -100, 100, "R"});
        PlayListEntry* cursor = NewCursorEntry(song, {c.cursor, "C"});
        AdjustViewsAndMarkers(song, c.oldLength, c.a, c.b, c.kind, c.factor);
        EXPECT_EQ(View(1).vr_Start, c.viewAfter.start) << c.what;
        EXPECT_EQ(View(1).vr_End, c.viewAfter.end) << c.what;
        // The drawn end has to move together with the end of the view.
        EXPECT_EQ(View(1).vr_DrawnEnd, c.viewAfter.end) << c.what;
        EXPECT_EQ(range->ple_SourceStart, c.rangeAfter.start) << c.what;
        EXPECT_EQ(range->ple_SourceEnd, c.rangeAfter.end) << c.what;
        EXPECT_EQ(cursor->ple_SourceStart, c.cursorAfter) << c.what;
        // The entries are freed and both counts go back to zero, so the next case starts with
        // empty lists.
        FreePlayListEntries(&song->pi_Ranges);
        song->pi_RangeCount = 0;
        FreePlayListEntries(&song->pi_Cursors);
        song->pi_CursorCount = 0;
    }
    // One call per case; the Clear before the loop dropped what creating the song had recorded.
    EXPECT_EQ(services.Count("UpdateProjectInfoText"), std::size(cases));
}

// Keeping 200 to 600 turns 300 into 100, while 700 lies outside and falls to 0. B stood before A
// and must now stand behind it, with the entries themselves and their count unchanged.
TEST_F(AdjustViewsTest, CursorsStaySortedWhenTheEditReordersThem) {
    song->pi_Size = 400;
    PlayListEntry* b = NewCursorEntry(song, {300, "B"});
    PlayListEntry* a = NewCursorEntry(song, {700, "A"});
    AdjustViewsAndMarkers(song, 1000, 200, 600, kSpanKept);
    EXPECT_EQ(FirstCursor(), a);
    EXPECT_EQ(a->ple_SourceStart, 0);
    EXPECT_EQ(Next(a), b);
    EXPECT_EQ(song->pi_CursorCount, 2);
}

} // namespace
