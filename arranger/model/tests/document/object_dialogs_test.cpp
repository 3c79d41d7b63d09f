/*
 * Exercises the functions behind the object dialogs on a small arrangement: repeating, naming and
 * finding selected objects, and reading or writing the option words. A repeat takes two calls,
 * GetRepeatSpan to measure the selection and RepeatSelectedObjects to place copies at a given
 * step. Results are read back from the track lists, while the change and undo counters tell
 * whether an edit was booked.
 */
#include "arranger/model/project/document/object_dialogs.h"

#include <cstring>
#include <string>
#include <vector>

#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

class ObjectDialogsTest : public SongAndTakeTest {
protected:
    void SetUp() override {
        SongAndTakeTest::SetUp();
        song->pi_Size = 10000;
    }
    SampleInfo* Track(int i) { return TrackAt(song, i); }
    static std::vector<int32_t> Starts(SampleInfo* t) {
        std::vector<int32_t> starts;
        for (PlayListEntry* e : Entries(t)) {
            starts.push_back(e->ple_Start);
        }
        return starts;
    }
};

TEST_F(ObjectDialogsTest, RepeatPlacesCopiesAfterTheSpanAndGrowsTheArrangement) {
    PlayListEntry* e = PlaceObject(Track(1), take, 1000, 3000, PLE_SELECTED);
    PlaceObject(Track(0), take, 0, 500);
    // 70000 does not fit in 16 bits, so a saved id cut to a short would come back as 4464.
    e->ple_GroupId = 70000;
    const RepeatSpan span = GetRepeatSpan(song);
    ASSERT_EQ(span.Step(), 2000);
    ASSERT_EQ(RepeatSelectedObjects(song, span, span.Step(), kDefaultRepeatCount), 1);

    std::vector<int32_t> expected;
    for (int32_t k = 0; k <= 10; ++k) {
        expected.push_back(1000 + 2000 * k);
    }
    EXPECT_EQ(Starts(Track(1)), expected);
    EXPECT_EQ(Starts(Track(0)), std::vector<int32_t>{0}) << "other tracks untouched";
    EXPECT_EQ(e->ple_SavedGroupId, 70000) << "the old group id is kept whole";
    for (PlayListEntry* c : Entries(Track(1))) {
        EXPECT_EQ(c->ple_GroupId, e->ple_GroupId);
        EXPECT_TRUE(IsSelected(c)) << "the new group is selected";
        EXPECT_EQ(c->ple_End - c->ple_Start, 2000);
        EXPECT_EQ(c->ple_Sample, e->ple_Sample);
        if (c != e) {
            EXPECT_EQ(c->ple_SavedGroupId, 0);
        }
    }
    EXPECT_FALSE(IsSelected(Entries(Track(0)).front()));
    // The last of the ten copies ends at 1000 + 2000 * 11 = 23000, and the new length leaves one
    // more step behind it, 25000.
    EXPECT_EQ(song->pi_Size, 1000 + 2000 * 12);
    EXPECT_EQ(song->pi_Changes, 1);
    EXPECT_EQ(song->pi_UndoCount, 1);
}

TEST_F(ObjectDialogsTest, RepeatWithoutSelectionMakesNoCopiesAndKeepsTheLength) {
    PlaceObject(Track(0), take, 0, 500);
    const RepeatSpan span = GetRepeatSpan(song);
    // With nothing selected the step is the negated arrangement length. The repeat still reports
    // success, so a return of 1 does not prove that copies exist.
    EXPECT_EQ(span.Step(), -10000);
    ASSERT_EQ(RepeatSelectedObjects(song, span, span.Step(), kDefaultRepeatCount), 1);
    EXPECT_EQ(Starts(Track(0)), std::vector<int32_t>{0});
    EXPECT_FALSE(IsSelected(Entries(Track(0)).front()));
    EXPECT_EQ(song->pi_Size, 10000);
}

TEST_F(ObjectDialogsTest, RepeatStopsWhenThePoolRunsOut) {
    PlaceObject(Track(0), take, 0, 10, PLE_SELECTED);
    const RepeatSpan span = GetRepeatSpan(song);
    FailAllocationAfter(1);
    EXPECT_EQ(RepeatSelectedObjects(song, span, span.Step(), 500), 0);
    FailAllocationAfter(-1);
    const size_t made = Starts(Track(0)).size();
    // The list counts the original too, so more than one entry means at least one copy, and fewer
    // than 501 means the run broke off early.
    EXPECT_GT(made, 1u) << "the copies made so far stay";
    EXPECT_LT(made, 501u);
    EXPECT_EQ(song->pi_Changes, 0);
    EXPECT_EQ(song->pi_UndoCount, 0);
    EXPECT_EQ(song->pi_Size, 10000);
}

TEST(RepeatValuesTest, EachEditKeepsTheOthersConsistent) {
    struct Case {
        const char* what;
        int field;
        int32_t value;
        RepeatValues expected;
    } cases[] = {
        {"total sets the step", 1, 25000, {2500, 25000, 10}},
        {"step sets the total", 0, 300, {300, 3000, 10}},
        {"count sets the total", 2, 4, {2000, 8000, 4}},
        {"count 0 gives total 0", 2, 0, {2000, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new total divides, 25000 / 10 = 2500, while a new step or count multiplies, 300 * 10 =
        // 3000 and 2000 * 4 = 8000.
        RepeatValues v{2000, 20000, 10};
        if (c.field == 0) {
            v.SetStep(c.value);
        } else if (c.field == 1) {
            v.SetTotal(c.value);
        } else {
            v.SetCount(c.value);
        }
        EXPECT_EQ(v.step, c.expected.step) << c.what;
        EXPECT_EQ(v.total, c.expected.total) << c.what;
        EXPECT_EQ(v.count, c.expected.count) << c.what;
    }
    RepeatValues none{2000, 0, 0};
    none.SetTotal(5000);
    EXPECT_EQ(none.step, 2000) << "no division by a count of 0";
}

TEST_F(ObjectDialogsTest, NamingReachesSelectedObjectsOfUnlockedTracks) {
    PlayListEntry* a = PlaceObject(Track(0), take, 0, 10, PLE_SELECTED);
    PlayListEntry* b = PlaceObject(Track(1), take, 0, 10);
    PlayListEntry* c = PlaceObject(Track(2), take, 0, 10, PLE_SELECTED);
    Track(2)->si_TrackFlags |= TF_LOCKED;
    std::strcpy(b->ple_Name, "keep");
    std::strcpy(c->ple_Name, "locked");
    NameSelectedObjects(song, "0123456789012345678901234567890123456789");
    // The 40-character name is cut to kEntryNameMax characters. The expected string takes that
    // many from its literal, so the literal's 30 characters must cover the limit.
    EXPECT_EQ(std::string(a->ple_Name),
              std::string("012345678901234567890123456789", kEntryNameMax));
    EXPECT_STREQ(b->ple_Name, "keep");
    EXPECT_STREQ(c->ple_Name, "locked");
    EXPECT_EQ(song->pi_Changes, 1);
}

TEST_F(ObjectDialogsTest, FirstSelectedObjectOfAnyArrangement) {
    EXPECT_EQ(FindSelectedEntryInArrangements(), nullptr);
    PlaceObject(Track(0), take, 0, 10);
    // Tracks are searched in order, so this object wins over the equally selected one on track 3.
    PlayListEntry* second = PlaceObject(Track(2), take, 0, 10, PLE_SELECTED);
    PlaceObject(Track(3), take, 0, 10, PLE_SELECTED);
    ProjektInfo* found = nullptr;
    EXPECT_EQ(FindSelectedEntryInArrangements(&found), second);
    EXPECT_EQ(found, song);
    RenameInfoObject(song, second, "Lead");
    EXPECT_STREQ(second->ple_Name, "Lead");
    EXPECT_NE(second->ple_Flags & PLE_REDRAW_SECTION, 0u);
}

TEST_F(ObjectDialogsTest, OptionWordsChangeOnlyTheDialogsBits) {
    OptionFlags = 0xFFFF0000u | (1u << 15);
    int flags[4];
    ReadOptionFlagChecks(flags);
    EXPECT_TRUE(flags[0] && flags[1] && flags[2] && flags[3]);
    const int cleared[4] = {0, 1, 0, 0};
    WriteOptionFlagChecks(cleared);
    // The three zeros clear bits 16 to 18 and the single one leaves its bit set, so 0xFFFF8000
    // becomes 0xFFF88000 and the other bits survive.
    EXPECT_EQ(OptionFlags, 0xFFF88000u);

    ObjectDisplayOptions[0] = 0x153;
    ObjectDisplayOptions[1] = 0x2055;
    int checks[16];
    ReadDisplayOptionChecks(checks);
    // Checks 0 to 7 come from the low byte of the first word, 8 to 15 from that of the second:
    // 0x55 has bits 0 and 2 set but not 1, hence 8 and 10 without 9.
    EXPECT_TRUE(checks[0] && checks[1] && !checks[2] && checks[4] && checks[6]);
    EXPECT_TRUE(checks[8] && !checks[9] && checks[10]);
    int all[16];
    std::fill(std::begin(all), std::end(all), 1);
    WriteDisplayOptionChecks(all);
    // 0x100 and 0x2000 lie outside the two low bytes the dialog owns, so they stay when all its
    // bits are set.
    EXPECT_EQ(ObjectDisplayOptions[0], 0x1FFu);
    EXPECT_EQ(ObjectDisplayOptions[1], 0x20FFu);
    EXPECT_GE(services.Count("RedrawProjectWindow"), 2);
}

} // namespace
