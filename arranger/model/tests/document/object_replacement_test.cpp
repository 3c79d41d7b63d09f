/*
 * Compares the stereo layout of two physical objects and moves arrangement entries from one object
 * to another. Both depend on track position: the layout check pairs tracks by index, and a moved
 * entry needs a track of the same index in its new object. User counts on the tracks show which
 * object an entry holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/model/edit/edit_support.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

class ChannelLayoutTest : public ModelTest {};

TEST_F(ChannelLayoutTest, EachTrackOfTheFirstObjectMeetsTheSecondsAgainFromItsStart) {
    const struct {
        std::vector<bool> a, b; // stereo per track
        int same;
    } cases[] = {
        {{false}, {false, true}, 1}, // only the first object's tracks count
        {{false, true}, {false}, 0}, // the second's first track again
        {{true, true, true}, {true}, 1},
        {{false, false}, {false, true}, 0},
    };
    // The second object's track list starts over when it runs out. In the second case the stereo
    // second track of a meets b's mono first track and gives 0; in the third, all three stereo
    // tracks meet the same stereo track and give 1.
    for (const auto& c : cases) {
        NewProjektParams ra = Physical("a", MEM_RAM, 100, static_cast<int32_t>(c.a.size()));
        NewProjektParams rb = Physical("b", MEM_RAM, 100, static_cast<int32_t>(c.b.size()));
        ProjektInfo* a = CreateProjekt(&ra);
        ProjektInfo* b = CreateProjekt(&rb);
        for (int pass = 0; pass < 2; ++pass) {
            ProjektInfo* p = pass == 0 ? a : b;
            const std::vector<bool>& stereo = pass == 0 ? c.a : c.b;
            int32_t i = 0;
            for (SampleInfo* t : Tracks(p))
                if (stereo[static_cast<size_t>(i++)])
                    t->si_Flags |= SI_STEREO;
        }
        EXPECT_EQ(CheckSameChannelLayout(a, b), c.same) << c.a.size() << " " << c.b.size();
        DeleteProjekt(a);
        DeleteProjekt(b);
    }
}

} // namespace

namespace {

using ObjectReplacementTest = SongAndTakeTest;

TEST_F(ObjectReplacementTest, EveryEntryMovesWithItsSpansAndTheArrangementCountsAChange) {
    NewProjektParams r = Physical("Other", MEM_RAM, 44100);
    ProjektInfo* other = CreateProjekt(&r);
    // Without users nothing moves.
    EXPECT_EQ(ReplaceObjectEverywhere(take, other, 10), 1);
    PlayListEntry* e = PlaceObject(TrackAt(song, 0), take, 0, 1000);
    e->ple_LoopStart = 5;
    e->ple_LoopEnd = 50;
    const int32_t changes = song->pi_Changes;
    EXPECT_EQ(ReplaceObjectEverywhere(take, other, 10), 1);
    EXPECT_EQ(e->ple_Projekt, other);
    EXPECT_EQ(e->ple_Sample, TrackAt(other, 0));
    // The offset of 10 is added to the source and loop bounds alike: 0..1000 becomes 10..1010 and
    // 5..50 becomes 15..60.
    EXPECT_EQ(e->ple_SourceStart, 10);
    EXPECT_EQ(e->ple_SourceEnd, 1010);
    EXPECT_EQ(e->ple_LoopStart, 15);
    EXPECT_EQ(e->ple_LoopEnd, 60);
    EXPECT_EQ(song->pi_Changes, changes + 1);
    EXPECT_EQ(TrackAt(take, 0)->si_Users, 0);
    EXPECT_EQ(TrackAt(other, 0)->si_Users, 1);
    // An entry whose track has no counterpart is reported.
    NewProjektParams w = Physical("Wide", MEM_RAM, 100, 2);
    ProjektInfo* wide = CreateProjekt(&w);
    PlayListEntry* f = PlaceObject(TrackAt(song, 1), wide, 0, 100);
    // Releasing the old track and locking the new one keeps the user counts in step with the
    // entry. Track 1 has no partner in other, so the replacement returns 0 and leaves the entry
    // where it was.
    UnLockSample(f->ple_Sample);
    f->ple_Sample = LockSample(TrackAt(wide, 1));
    services.Clear();
    EXPECT_EQ(ReplaceObjectEverywhere(wide, other, 0), 0);
    EXPECT_EQ(f->ple_Projekt, wide);
    EXPECT_EQ(services.Texts("MessageBox"),
              std::vector<std::string>{"Trouble while Changing Objects"});
}

} // namespace
