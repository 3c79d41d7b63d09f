/*
 * Checks which loop variation an arrangement reports for a position or for a row of bars, and how
 * named ranges are found, renamed and deleted. The fixture lays four loops end to end on the first
 * track, one bar each, so a position divided by kBar picks the loop. Both variation tests read
 * that layout; the range test works on the range and cursor lists of the same song.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

// An arrangement at 120 BPM and 44,100 Hz (one bar 88,200 samples) with
// loops whose sources carry a variation index, one per bar.
class SongPartsTest : public SongAndTakeTest {
protected:
    void SetUp() override {
        SongAndTakeTest::SetUp();
        song->pi_Rate = 44100;
        song->pi_Tempo = 120.0;
        // 2 and 5 are usable indices, 9 lies above the highest one and -1 stands for no index, so
        // each way of choosing a variation gets a bar of its own.
        for (int32_t variation : {2, 5, 9, -1}) {
            NewProjektParams r =
                Physical(("Loop" + std::to_string(variation)).c_str(), MEM_RAM, 100);
            ProjektInfo* loop = CreateProjekt(&r);
            ASSERT_NE(loop, nullptr);
            loop->pi_Variation = variation;
            loops.push_back(loop);
        }
        SampleInfo* track = FirstTrack(song);
        for (int i = 0; i < 4; ++i) {
            PlayListEntry* e = PlaceObject(track, loops[size_t(i)], i * kBar, (i + 1) * kBar - 1);
            e->ple_LoopEnd = e->ple_SourceEnd;
        }
    }
    void TearDown() override {
        // Each pass asks for the first range again, because the entry just deleted can't be used
        // to reach the next one.
        while (song->pi_RangeCount > 0)
            DeleteRangeEntry(song, *Ranges(song).begin());
        SongAndTakeTest::TearDown();
    }
    static constexpr int32_t kBar = 88200;
    std::vector<ProjektInfo*> loops;
};

TEST_F(SongPartsTest, TheVariationOfALoopIsItsObjectsIndexInRangeOrTheCurrentOne) {
    struct Case {
        int32_t position;
        int32_t current;
        int32_t variation;
    } cases[] = {
        {1000, 0, 2},
        {kBar + 1000, 0, 5},
        {2 * kBar + 1000, 0, 6}, // 9 is no variation: the last one
        {3 * kBar + 1000, 4, 4}, // no index: the loop's current one
        {10 * kBar, 3, 3},       // nothing there
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetVariationAt(song, 0, c.position, c.current), c.variation) << c.position;
}

TEST_F(SongPartsTest, LoopVariationsAreReadOnlyAtATempo) {
    struct Case {
        double tempo;
        int32_t bars;
        bool read;
        int32_t first[4];
    } cases[] = {
        {120.0, 1, true, {2, 5, 6, 1}},   {120.0, 9, true, {2, 5, 6, 1}}, // outside 1 to 8: one bar
        {120.0, 2, true, {2, 6, 1, 1}},   {0.0, 1, false, {1, 1, 1, 1}},
        {-120.0, 1, false, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        song->pi_Tempo = c.tempo;
        // The array starts at 1, so a slot that still holds 1 shows that nothing was written
        // there. With two bars a step, slot 0 reads bar 0 (2), slot 1 reads bar 2 (9, given as 6),
        // and slot 2 falls behind the last loop.
        int32_t v[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(ReadLoopVariations(song, 0, c.bars, v), c.read);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v[i], c.first[i]) << i;
        for (int i = 4; i < 8; ++i)
            EXPECT_EQ(v[i], 1) << i;
    }
}

TEST_F(SongPartsTest, RangesAreFoundByNameInAnyCaseAndDeletedAlone) {
    ASSERT_NE(NewRangeEntry(song, {0, kBar, 0, 0, "Intro"}), nullptr);
    ASSERT_NE(NewRangeEntry(song, {kBar, 2 * kBar, 0, 0, "Refrain"}), nullptr);
    // The cursor shares its name with a range, so the name checks below also prove that cursors
    // don't count as ranges.
    PlayListEntry* cursor = NewCursorEntry(song, {100, "Intro"});
    ASSERT_NE(cursor, nullptr);
    for (const char* name : {"Intro", "intro", "REFRAIN"})
        EXPECT_TRUE(RangeNameExists(song, name)) << name;
    for (const char* name : {"Intr", "Intro 2", ""})
        EXPECT_FALSE(RangeNameExists(song, name)) << name;
    char name[32] = "Intro";
    MakeUniqueRangeName(song, name);
    EXPECT_STREQ(name, "Intro 2");
    // A cursor is no range: it stays.
    DeleteRangeEntry(song, cursor);
    EXPECT_EQ(song->pi_CursorCount, 1);
    EXPECT_EQ(song->pi_RangeCount, 2);
    DeleteRangeEntry(song, FindRangeEntry(song, "Intro"));
    EXPECT_EQ(song->pi_RangeCount, 1);
    EXPECT_FALSE(RangeNameExists(song, "Intro"));
    // TearDown empties only the range list, so the test removes its cursor itself.
    DeleteCursorEntry(song, cursor);
}

} // namespace
