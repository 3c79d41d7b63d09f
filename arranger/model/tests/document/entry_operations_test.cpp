/*
 * Places objects on a small arrangement's tracks, runs the list operations on them and compares
 * what the entry lists then hold. Many checks use a text form of a track, so a wrong position,
 * mark or group shows up as a readable difference and the list order counts too. Some operations
 * also read globals, such as the crossfade project, its length and the group counter, so the tests
 * set these before the call.
 */
#include "arranger/model/project/arrangement/entry_operations.h"

#include <gtest/gtest.h>

#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/entry_ids.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

class EntryOpsTest : public SongAndTakeTest {
protected:
    void SetUp() override {
        SongAndTakeTest::SetUp();
        song->pi_Size = 10000;
    }
    SampleInfo* Track(int i) { return TrackAt(song, i); }
    PlayListEntry* Place(int track, int32_t start, int32_t end, uint32_t flags = 0,
                         int32_t group = 0) {
        PlayListEntry* e = PlaceObject(Track(track), take, start, end, flags);
        e->ple_GroupId = group;
        return e;
    }
    static PlayListEntry* At(SampleInfo* t, int i) { return RecordAt(Entries(t), i); }
    // "start-end", * selected, L lock mark, o snap offset, g group, s saved
    // group, for every entry in list order.
    static std::string Summary(SampleInfo* t) {
        std::string s;
        for (PlayListEntry* e : Entries(t)) {
            if (!s.empty()) {
                s += ' ';
            }
            s += std::to_string(e->ple_Start) + "-" + std::to_string(e->ple_End);
            s += (e->ple_Flags & PLE_SELECTED) ? "*" : "";
            s += (e->ple_Flags & PLE_LOCK_MARK) ? "L" : "";
            if (e->ple_SnapOffset != 0) {
                s += "o" + std::to_string(e->ple_SnapOffset);
            }
            if (e->ple_GroupId != 0) {
                s += "g" + std::to_string(e->ple_GroupId);
            }
            if (e->ple_SavedGroupId != 0) {
                s += "s" + std::to_string(e->ple_SavedGroupId);
            }
        }
        return s;
    }
};

TEST_F(EntryOpsTest, EveryWalkOperationOnOneSmallTrack) {
    struct Case {
        int op;
        int32_t from, to;
        int result;
        const char* after;
    };
    // The track: A 0-100 selected with the lock mark, B 100-200 and C
    // 150-300 selected, both in group 7.
    const char* before = "0-100*L 100-200g7 150-300*g7";
    // clang-format off
    const Case cases[] = {
        {1,  0,   0,   0, "100-200g7"},
        {2,  120, 160, 0, "0-100*L 100-200*g7 150-300*g7"},
        {3,  50,  120, 1, "0-100L 100-200g7 150-300*g7"},
        {3,  100, 140, 0, "0-100*L 100-200g7 150-300*g7"},
        {4,  0,   0,   0, "0-100L 100-200*g7 150-300g7"},
        {5,  0,   0,   0, "0-100*L 100-200g7 150-300*Lg7"},
        {6,  0,   0,   0, "0-100* 100-200g7 150-300*g7"},
        {7,  50,  0,   0, "0-50L 50-100*L 100-200g7 150-300*g7"},
        {8,  60,  0,   0, "0-100*Lo60 100-200g7 150-300*o-90g7"},
        {9,  0,   0,   0, "0-100*L 150-300*g7"},
        {10, 0,   0,   0, "0-100L 0-100* 100-200g7 150-300g7 150-300*g7"},
        {11, 70001, 0, 0, "0-100*Lg70001 100-200g7 150-300*g70001s7"},
        {12, 0,   0,   0, "0-100L 100-200g7 150-300"},
        {13, 7,   0,   0, "0-100*L 100-200*g7 150-300*g7"},
        {14, 0x123, 0, 0, before},
        {15, 0,   0,   0, before},
        {16, 0,   0,   0, before},
        {17, 0,   0,   0, before},
        {18, 0x456, 0, 0, before},
    };
    // clang-format on
    for (const Case& c : cases) {
        Place(0, 0, 100, PLE_SELECTED | PLE_LOCK_MARK);
        Place(0, 100, 200, 0, 7);
        Place(0, 150, 300, PLE_SELECTED, 7);
        ASSERT_EQ(Summary(Track(0)), before);
        std::memset(TrackRedrawMarks, 0, sizeof TrackRedrawMarks);
        EXPECT_EQ(WalkTrackEntries(Track(0), c.from, c.to, c.op, 2, "Bass"), c.result) << c.op;
        EXPECT_EQ(Summary(Track(0)), c.after) << "operation " << c.op;
        // The walk's fifth argument, 2, is the index of the redraw mark. Operations 1 and 9, which
        // take entries out of the list, set it.
        EXPECT_EQ(TrackRedrawMarks[2], c.op == 1 || c.op == 9 ? 1 : 0) << c.op;
        // The colour travels in the range start argument, as the walk has no separate one for it.
        if (c.op == 14 || c.op == 18) {
            const uint32_t want = static_cast<uint32_t>(c.from);
            PlayListEntry* a = At(Track(0), 0);
            PlayListEntry* b = At(Track(0), 1);
            EXPECT_EQ(c.op == 18 ? a->ple_Colour : a->ple_Colour2, want);
            EXPECT_NE(c.op == 18 ? b->ple_Colour : b->ple_Colour2, want) << "only selected";
            EXPECT_EQ(b->ple_Flags & 0x1800u, 0x1800u) << "every entry is redrawn";
        }
        if (c.op == 15) {
            EXPECT_STREQ(At(Track(0), 0)->ple_Name, "Bass");
            EXPECT_STRNE(At(Track(0), 1)->ple_Name, "Bass");
        }
        // The call gets the list alone, so the entry count is set back by hand to match.
        FreePlayListEntries(&Track(0)->si_Entries);
        Track(0)->si_EntryCount = 0;
    }
    EXPECT_EQ(WalkTrackEntries(Track(0), 0, 100, 3, 0), 0) << "an empty track";
}

TEST_F(EntryOpsTest, SplitsLeaveTheSelectedRightPartInANewGroupAndCanCrossfade) {
    PlayListEntry* e = Place(0, 1000, 5000, PLE_SELECTED, 9);
    e->ple_SourceStart = 200;
    e->ple_SourceEnd = 4200;
    e->ple_FadeIn = 3000;
    e->ple_FadeOut = 500;
    EXPECT_EQ(SplitEntriesAt(Track(0), 1000), 1);
    EXPECT_EQ(SplitEntriesAt(Track(0), 5000), 1);
    EXPECT_EQ(Track(0)->si_EntryCount, 1) << "a split at a border does nothing";

    // A marked range of no length serves as the marker. The split lies 1000 into the object, so
    // the source border is 200 + 1000 = 1200 on both sides. The fade-in of 3000 is cut to the left
    // part's length of 1000, the fade-out of 500 goes with the right part, and the new inner ends
    // have no fade.
    song->pi_MarkedRange.mr_Start = song->pi_MarkedRange.mr_End = 2000;
    SplitSelectedAtMarker(song);
    ASSERT_EQ(Track(0)->si_EntryCount, 2);
    PlayListEntry* right = At(Track(0), 1);
    EXPECT_EQ(e->ple_End, 2000);
    EXPECT_EQ(e->ple_SourceEnd, 1200);
    EXPECT_EQ(e->ple_FadeIn, 1000);
    EXPECT_EQ(e->ple_FadeOut, 0);
    EXPECT_EQ(e->ple_Flags & PLE_SELECTED, 0u);
    EXPECT_EQ(right->ple_Start, 2000);
    EXPECT_EQ(right->ple_SourceStart, 1200);
    EXPECT_EQ(right->ple_SourceEnd, 4200);
    EXPECT_EQ(right->ple_FadeIn, 0);
    EXPECT_EQ(right->ple_FadeOut, 500);
    EXPECT_EQ(right->ple_Flags & (PLE_SELECTED | PLE_FRESH_COPY), PLE_SELECTED);
    EXPECT_EQ(e->ple_GroupId, 9);
    EXPECT_NE(right->ple_GroupId, 9) << "a group of its own";
    EXPECT_NE(right->ple_GroupId, 0);
    EXPECT_EQ(song->pi_Changes, 1);

    // Crossfade mode: the right part fades in over the split.
    song->pi_CrossfadeMode = 1;
    // 10 ms come out as 441 samples, as at 44100 samples a second. That length becomes the new
    // part's fade-in and snap offset and the fade-out of the part before it.
    CrossfadeMs = 10;
    SplitCrossfadeProjekt = song;
    ASSERT_EQ(SplitPlayListEntry(Track(0), right, 3000), 1);
    SplitCrossfadeProjekt = nullptr;
    CrossfadeMs = 0;
    PlayListEntry* third = At(Track(0), 2);
    EXPECT_NE(third->ple_Flags & PLE_CROSSFADE, 0u);
    EXPECT_EQ(third->ple_FadeIn, 441);
    EXPECT_EQ(third->ple_SnapOffset, 441);
    EXPECT_EQ(right->ple_FadeOut, 441);
    SplitCrossfadeProjekt = song;
    ASSERT_EQ(SplitPlayListEntry(Track(0), third, 4000), 1);
    SplitCrossfadeProjekt = nullptr;
    EXPECT_EQ(At(Track(0), 3)->ple_FadeIn, 0) << "CrossfadeMs stays 0";
    EXPECT_NE(At(Track(0), 3)->ple_Flags & PLE_CROSSFADE, 0u);
}

TEST_F(EntryOpsTest, GroupIdsKeepThirtyTwoBitsAndHaveTheirLimits) {
    gAppState->as_PlayerNumber = -1;
    EXPECT_EQ(NewUniqueEntryId(), 1);
    // 70000 does not fit into 16 bits. It also shows that a high id does not push the next one up:
    // with 1 and 70000 in use, the new id is 2.
    PlayListEntry* a = Place(0, 0, 100, PLE_SELECTED, 70000);
    Place(0, 0, 100, 0, 1);
    EXPECT_EQ(NewUniqueEntryId(), 2);
    // Each grouping overwrites the saved id, first with 70000 and then with 70001. One earlier
    // group is remembered, so the ungroup below returns to 70001 and 70000 is gone.
    WalkTrackEntries(Track(0), 70001, 0, kWalkGroup, 0);
    WalkTrackEntries(Track(0), 70002, 0, kWalkGroup, 0);
    EXPECT_EQ(a->ple_SavedGroupId, 70001);
    a->ple_Flags |= PLE_SELECTED;
    WalkTrackEntries(Track(0), 0, 0, kWalkUngroup, 0);
    EXPECT_EQ(a->ple_GroupId, 70001) << "the whole id of the first grouping";

    GroupIdCounter = 59999;
    EXPECT_EQ(NextFreeGroupId(), 59999);
    EXPECT_EQ(NextFreeGroupId(), 0) << "new ids stay below 60000";
    GroupIdCounter = 1;
    EXPECT_EQ(NextFreeGroupId(), 2) << "1 is used";
}

TEST_F(EntryOpsTest, BordersBoundsAndDistances) {
    PlayListEntry* a = Place(0, 1000, 2000);
    a->ple_SnapOffset = 300;
    Place(0, 5000, 6000, PLE_SELECTED);
    Place(1, 3000, 3500);
    NewCursorEntry(song, {4200, "1"});
    NewCursorEntry(song, {7000, "2"});
    struct Case {
        int32_t pos;
        uint32_t skip;
        int32_t offset;
    };
    // Starts, ends and snap points count: 1250 goes to 1000 + 300 = 1300, offset 50. With selected
    // objects skipped, 5400 goes back to the end at 3500, past the cursor at 4200, so cursors do
    // not count. From 200 the nearest border is the start of the arrangement, not the object at
    // 1000.
    for (const Case& c : {Case{2900, 0, 100}, Case{1250, 0, 50}, Case{5400, 0, -400},
                          Case{5400, PLE_SELECTED, -1900}, Case{200, 0, -200}}) {
        EXPECT_EQ(NearestBorderOffset(song, c.pos, c.skip), c.offset) << c.pos;
    }
    EXPECT_EQ(DistanceToNextObjectBorder(song, 2100), 900);
    EXPECT_EQ(DistanceToNextObjectBorder(song, 1100), 200) << "the snap point";
    EXPECT_EQ(DistanceToNextObjectBorder(song, 9000), 0);
    EXPECT_EQ(DistanceToPreviousObjectBorder(song, 4000), 500);
    // 0 means nothing was found: unlike in the nearest-border search, position 0 is no border
    // here.
    EXPECT_EQ(DistanceToPreviousObjectBorder(song, 500), 0);
    EXPECT_EQ(DistanceToPreviousCursor(song, 5000), 800);
    EXPECT_EQ(DistanceToNextCursor(song, 5000), 2000);
    EXPECT_EQ(DistanceToNextCursor(song, 7000), 0);
    EXPECT_EQ(GetArrangementStart(song), 1000);
    int32_t lo = 9999;
    int32_t hi = 0;
    EXPECT_EQ(GetSelectionBounds(Track(0), lo, hi), 1);
    EXPECT_EQ(lo, 5000);
    EXPECT_EQ(hi, 6000);
}

TEST_F(EntryOpsTest, SpanEditsSplitDeleteAndMoveTheEntries) {
    Place(0, 0, 1000);
    Place(0, 2000, 3000);
    // The hole is closed: the first object keeps 0-500, and the rest of the second, 2500-3000,
    // moves left by 2000.
    RemoveTrackSpan(Track(0), 500, 2500);
    EXPECT_EQ(Summary(Track(0)), "0-500 500-1000");
    OpenTrackGap(Track(0), 250, 350);
    EXPECT_EQ(Summary(Track(0)), "0-250 350-600 600-1100");
    // Target positions count from the span's start, 350 - 300 = 50. The entry 600-1100 is split at
    // 700, and the hole on the source track stays open.
    MoveTrackSpanTo(Track(0), Track(1), 300, 700);
    EXPECT_EQ(Summary(Track(0)), "0-250 700-1100");
    EXPECT_EQ(Summary(Track(1)), "50-300 300-400");
    // What lies outside the span goes and the rest moves left by 100, so 100-250 becomes 0-150 and
    // 700-800 becomes 600-700.
    KeepTrackSpan(Track(0), 100, 800);
    EXPECT_EQ(Summary(Track(0)), "0-150 600-700");
    EXPECT_EQ(Track(0)->si_EntryCount, 2);
    EXPECT_EQ(Track(1)->si_EntryCount, 2);
    ASSERT_EQ(CopyTrackEntriesClipped(Track(1), Track(2), 100, 350, 0), 1);
    EXPECT_EQ(Summary(Track(2)), "0-200 200-250");
    // The limit 100 picks the place in the list: start 0 is below it and 200 is not, so the copies
    // go in between and the list is no longer ordered by start.
    ASSERT_EQ(CopyTrackEntriesShifted(Track(1), Track(2), 1000, 100), 1);
    EXPECT_EQ(Summary(Track(2)), "0-200 1050-1300 1300-1400 200-250")
        << "behind the last entry that starts below the limit";
}

} // namespace
