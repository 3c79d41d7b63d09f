/*
 * Checks onset search, tempo refinement and marker snapping on generated tracks whose onsets are
 * known in advance. A BeatSource bundles a track, its length and its rate, and the searches take
 * positions within it. The tempo test chains them: forward searches find a start and an end four
 * beats apart, and the refinement turns that rough span into a precise tempo.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "arranger/effects/tempo/bpm_detection.h"
#include "arranger/effects/tests/effects_fixture.h"

namespace {

class BpmDetection : public EffectsTest {
protected:
    // The returned source points into the project's track, so the project is kept in projekts and
    // deleted only in TearDown.
    BeatSource ClickTrack(double bpm, int32_t rate, int32_t seconds) {
        ProjektInfo* p = MakeClickTrack("clicks", bpm, rate, seconds);
        const int32_t frames = rate * seconds;
        projekts.push_back(p);
        return {TrackAt(p, 0), frames, rate};
    }
    void TearDown() override {
        for (ProjektInfo* p : projekts)
            DeleteProjekt(p);
        ModelTest::TearDown();
    }
    std::vector<ProjektInfo*> projekts;
};

TEST_F(BpmDetection, TheRefinementFindsTheTempoOfClickTracks) {
    for (int32_t rate : {44100, 48000}) {
        for (double bpm : {60.0, 87.5, 100.0, 120.0, 128.0, 140.0, 174.0, 200.0}) {
            const BeatSource s = ClickTrack(bpm, rate, 40);
            // S stepped from 0 to the first onset, E four onsets on.
            const int32_t start = FindNextBeat(s, 0).block;
            int32_t end = start;
            // Starting 100 frames past the onset just found keeps the search from reporting it
            // again; even at 200 BPM the next one is over 13000 frames away.
            for (int i = 0; i < 4; ++i)
                end = FindNextBeat(s, end + 100).block;
            const double period = rate * 60.0 / bpm;
            EXPECT_NEAR(start, rate / 4, 50) << bpm << " " << rate;
            EXPECT_NEAR(end - start, 4 * period, 100) << bpm << " " << rate;
            // The span may be off by 100 frames, which at 120 BPM and 44.1 kHz is 100 of 88200, or
            // about 0.14 BPM. The refinement must therefore improve on the plain quotient to come
            // within 0.05.
            EXPECT_NEAR(RefineBeatTempo(s, start, end, 4), bpm, 0.05) << bpm << " " << rate;
        }
    }
}

TEST_F(BpmDetection, EdgeCases) {
    const BeatSource clicks = ClickTrack(120.0, 44100, 3);
    NewProjektParams r = Physical("negative", MEM_RAM, 44100, 1);
    ProjektInfo* negative = CreateProjekt(&r);
    projekts.push_back(negative);
    FillTrack(TrackAt(negative, 0),
              [](int32_t i) { return static_cast<int16_t>(i % 11025 < 500 ? -20000 : -10); });
    const BeatSource silentLike{TrackAt(negative, 0), 44100, 44100};
    // The track has 44100 values, but the length of 0 given here makes the source empty.
    const BeatSource empty{TrackAt(negative, 0), 0, 44100};
    NewProjektParams e = Physical("early", MEM_RAM, 44100, 1);
    ProjektInfo* early = CreateProjekt(&e);
    projekts.push_back(early);
    FillTrack(TrackAt(early, 0),
              [](int32_t i) { return static_cast<int16_t>(i >= 1500 && i < 1800 ? 20000 : 0); });
    const BeatSource nearStart{TrackAt(early, 0), 44100, 44100};
    const int32_t l = clicks.length;

    // A search without a hit answers with a position: the starting point for negative values, the
    // length when going forward near the end, and 0 when going backward.
    const struct {
        const char* what;
        BeatHit hit;
        BeatHit expected;
    } cases[] = {
        {"negative values are silence", FindNextBeat(silentLike, 1000), {1000, 1000}},
        {"forward within 100 of the end", FindNextBeat(clicks, l - 99), {l, l}},
        {"backward below 50", FindPrevBeat(clicks, 49), {0, 0}},
        {"empty object", FindNextBeat(empty, 0), {0, 0}},
        {"backward rise at 2050 or below", FindPrevBeat(nearStart, 1700), {0, 0}},
        {"forward onset before 2001 needs no steadiness", FindNextBeat(nearStart, 0), {1501, 1500}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.hit.peak, c.expected.peak) << c.what;
        EXPECT_EQ(c.hit.block, c.expected.block) << c.what;
    }
    EXPECT_EQ(BeatThreshold(silentLike, 0), 0);
    // From the object's length the backward search starts one value earlier
    // and finds the block before the last onset.
    const BeatHit last = FindPrevBeat(clicks, l);
    // The last onset lies at 11025 + 5 * 22050 = 121275, and the block found must begin less than
    // 200 frames before it.
    EXPECT_GT(last.block, 44100 / 4 + 5 * 22050 - 200);
    EXPECT_LT(last.block, 44100 / 4 + 5 * 22050);

    // One beat in 500 ms is 60000 / 500 = 120 BPM. A length of 100 would give 600 but is held at
    // 300, and a length of zero also yields 300.
    EXPECT_DOUBLE_EQ(SetBpmFromSector(1, 500.0), 120.0);
    EXPECT_DOUBLE_EQ(SetBpmFromSector(1, 100.0), 300.0);
    EXPECT_DOUBLE_EQ(SetBpmFromSector(1, 0.0), 300.0);
}

TEST_F(BpmDetection, MarkersSnapToTheOnsets) {
    const BeatSource s = ClickTrack(120.0, 44100, 4);
    const int32_t onset = 44100 / 4 + 22050; // the second click
    EXPECT_NEAR(SnapMarkerForward(s, onset - 3000), onset, 50);
    const int32_t back = SnapMarkerBackward(s, onset + 3000);
    // Searching backward ends at a block before the onset, hence the centre 50 frames ahead of it.
    EXPECT_NEAR(back, onset - 50, 60);
    // After tapping, a marker moves back only when the onset lies less than
    // 25 ms before it.
    EXPECT_EQ(SnapMarkerAfterTap(s, back + 500), back);
    EXPECT_EQ(SnapMarkerAfterTap(s, back + 5000), back + 5000);
}

} // namespace
