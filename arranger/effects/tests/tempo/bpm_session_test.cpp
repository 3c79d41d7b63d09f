/*
 * Checks the tempo session, which works on the first selected audio object of an arrangement. The
 * session keeps its S and E markers and its view in sample positions of the object's source, not
 * of the arrangement. A test makes a source, lays it into a new arrangement with Place, opens the
 * session on that arrangement and then drives it by taps, marker moves or edits of the object.
 * Opening comes first because it resets markers, view and tempo, so a test that needs other values
 * sets them afterwards. The later tests run on a click track of known tempo, where marker steps
 * and cuts can be measured against the clicks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "arranger/effects/tempo/bpm_session.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/selected_audio.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"

namespace {

// An arrangement with one selected object of a source on its first track.
class BpmSessionTest : public EffectsTest {
protected:
    // Deletes whatever the helpers collected in projekts before the base class is taken down. A
    // project created in a test has to be added to that list, or it is not deleted here.
    void TearDown() override {
        for (ProjektInfo* p : projekts)
            DeleteProjekt(p);
        ModelTest::TearDown();
    }
    ProjektInfo* Song() {
        NewProjektParams r = Arrangement("Song.VIP", 2, 4);
        ProjektInfo* a = CreateProjekt(&r);
        projekts.push_back(a);
        return a;
    }
    // The values are never written after creation, so tests that need an onset use the click track
    // instead. The rate is set before CreateProjekt because sector lengths and tap positions are
    // worked out from it.
    ProjektInfo* Silent(int32_t frames, int32_t rate = 44100) {
        NewProjektParams r = Physical("take", MEM_RAM, frames, 1);
        r.np_Rate = rate;
        ProjektInfo* p = CreateProjekt(&r);
        projekts.push_back(p);
        return p;
    }
    // The object plays [sourceStart, sourceEnd) of the source from start.
    PlayListEntry* Place(ProjektInfo* source, int32_t start, int32_t sourceStart,
                         int32_t sourceEnd) {
        // A new arrangement for each call, so a loop over cases never finds the selected object of
        // the case before. It also replaces song, so the session has to be opened after this call.
        song = Song();
        // The length in the arrangement equals the length of the source span, so the object plays
        // at its original speed. With start 30000 and a span of 0 to 1000 it ends at 31000.
        PlayListEntry* e = PlaceObject(TrackAt(song, 0), source, start,
                                       start + sourceEnd - sourceStart, PLE_SELECTED);
        e->ple_SourceStart = sourceStart;
        e->ple_SourceEnd = sourceEnd;
        return e;
    }
    // Reads the track afresh, because splitting adds entries that the pointer returned by Place
    // does not lead to.
    std::vector<PlayListEntry*> Pieces() const {
        std::vector<PlayListEntry*> out;
        for (PlayListEntry* e : Entries(TrackAt(song, 0)))
            out.push_back(e);
        return out;
    }
    std::vector<ProjektInfo*> projekts;
    ProjektInfo* song = nullptr;
    // Shared by the cases of one test, which open it again for each new arrangement; googletest
    // builds a new fixture for the next test.
    BpmSession s;
};

// With nothing selected the search gives null and the session refuses to open. The unselected
// object on the first track is then passed over in favour of the selected one on the second.
TEST_F(BpmSessionTest, TheFirstSelectedAudioObjectIsTheOneWorkedOn) {
    ProjektInfo* take = Silent(44100);
    ProjektInfo* a = Song();
    EXPECT_EQ(FindFirstSelectedAudioEntry(a), nullptr);
    EXPECT_FALSE(OpenBpmSession(s, a));
    PlaceObject(TrackAt(a, 0), take, 0, 1000);
    PlayListEntry* selected = PlaceObject(TrackAt(a, 1), take, 0, 1000, PLE_SELECTED);
    EXPECT_EQ(FindFirstSelectedAudioEntry(a), selected);
}

// Six seconds at 44100 are 264600 values. In the first case 1000 + 264600 = 265600 still lies
// inside the source of 441000, and E takes the object's source end. In the second the same sum
// passes the source's 200000, so the view stops there, and E goes to 200000 too, not to the
// object's own end at 150000.
TEST_F(BpmSessionTest, OpeningPlacesTheMarkersAndTheView) {
    const struct {
        const char* what;
        int32_t length, sourceStart, sourceEnd;
        int32_t viewEnd, end;
    } cases[] = {
        {"a long object shows six seconds from S", 441000, 1000, 400000, 1000 + 264600, 400000},
        {"a short one shows its whole source, E at its end", 200000, 1000, 150000, 200000, 200000},
    };
    for (const auto& c : cases) {
        ProjektInfo* take = Silent(c.length);
        Place(take, 0, c.sourceStart, c.sourceEnd);
        ASSERT_TRUE(OpenBpmSession(s, song)) << c.what;
        EXPECT_EQ(BpmStart(s), c.sourceStart) << c.what;
        EXPECT_EQ(BpmEnd(s), c.end) << c.what;
        EXPECT_EQ(BpmViewStart(s), c.sourceStart) << c.what;
        EXPECT_EQ(BpmViewEnd(s), c.viewEnd) << c.what;
        // The markers are held in the source's marked range, so a change through the session is a
        // change to the source project.
        EXPECT_EQ(take->pi_MarkedRange.mr_End, c.end) << c.what;
        EXPECT_EQ(s.beats, 4);
        // The tempo starts from the arrangement, which is why the tests below assign s.tempo after
        // opening.
        EXPECT_DOUBLE_EQ(s.tempo, song->pi_Tempo);
    }
}

// A tempo is held between 20 and 300, and a beat count is at least 1. Text that is empty or no
// number counts as too low and gives the lower limit.
TEST_F(BpmSessionTest, TypedValuesAreKeptInTheirLimits) {
    const struct {
        bool tempo;
        const char* text;
        double value;
        const char* shown;
    } cases[] = {
        {true, "10", 20.0, "20.0"},    {true, "", 20.0, "20.0"},   {true, "x", 20.0, "20.0"},
        {true, "500", 300.0, "300.0"}, {true, "128.5", 128.5, ""}, {false, "0", 1.0, "1.0"},
        {false, "8", 8.0, ""},
    };
    for (const auto& c : cases) {
        // Starts as a value no case expects, so the cases with an empty result prove that the
        // reader clears the text when the input needs no correction.
        std::string shown = "?";
        const double v =
            c.tempo ? ReadBpmTempoText(c.text, shown) : ReadBpmBeatsText(c.text, shown);
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        EXPECT_EQ(shown, c.shown) << c.text;
    }
}

// The clock is passed in as milliseconds, so the test sets the tap times exactly. The first call,
// with false, starts playback and is not a tap itself; the calls with true are the taps.
TEST_F(BpmSessionTest, TappingSetsTheTempoAndTheSector) {
    ProjektInfo* take = Silent(44100 * 20);
    Place(take, 0, 0, 44100 * 20);
    ASSERT_TRUE(OpenBpmSession(s, song));
    int64_t now = 10000;
    BpmTapStep step = BpmTap(s, now, false);
    EXPECT_EQ(step.prompt, BpmPrompt::kNeedTaps);
    EXPECT_EQ(step.number, 5); // four beats take five taps
    EXPECT_TRUE(step.startPlay);
    // The end timer covers the whole object: 44100 * 20 values at 44100 are 20000 ms.
    EXPECT_EQ(step.endTimerMs, 20000);

    const int64_t firstTap = now += 1000;
    step = BpmTap(s, now, true);
    EXPECT_TRUE(step.killEndTimer);
    EXPECT_TRUE(step.setPauseTimer);
    // The tap comes 1000 ms after playback started, which is 44100 values into the object. This
    // becomes S once the tapping is complete.
    EXPECT_EQ(s.firstTapPosition, 44100);
    step = BpmTap(s, now += 500, true);
    EXPECT_EQ(step.number, 2);
    // Two taps are enough for a first tempo: 60000 / 500 ms = 120.
    EXPECT_NEAR(s.tempo, 120.0, 1e-9);
    BpmTap(s, now += 500, true);
    BpmTap(s, now += 500, true);
    step = BpmTap(s, now += 500, true);
    EXPECT_TRUE(step.finished);
    EXPECT_TRUE(step.stopPlay);
    // Silence has no onset to snap to.
    EXPECT_EQ(BpmStart(s), 44100);
    // Five taps 500 ms apart span four beats, or 2 s, so E lies 88200 values after S.
    EXPECT_EQ(BpmEnd(s), 44100 + 2 * 44100);
    EXPECT_NEAR(s.tempo, 120.0, 1e-9);
    EXPECT_EQ(take->pi_MarkedRange.mr_Start, 44100);
    EXPECT_EQ(BpmViewStart(s), 0);
    EXPECT_EQ(BpmViewEnd(s), 2 * 44100 + 3 * 44100);

    // A sixth tap changes nothing; the pause timer then ends the tapping.
    step = BpmTap(s, now += 300, true);
    EXPECT_FALSE(step.tempoChanged || step.finished || step.stopPlay);
    EXPECT_NEAR(s.tempo, 120.0, 1e-9);
    EXPECT_EQ(BpmEnd(s), 3 * 44100);
    step = EndBpmTapping(s);
    EXPECT_TRUE(step.stopPlay);
    EXPECT_EQ(step.prompt, BpmPrompt::kStart);
    // A tap count of -1 means that no tapping is under way, which differs from 0.
    EXPECT_EQ(s.tapCount, -1);
    EXPECT_GT(now, firstTap);
}

TEST_F(BpmSessionTest, TapPositionsOfLongObjectsNeedNoMoreThanTheirLength) {
    // 50 s at 48 kHz: the time in ms times the rate passes 32 bits.
    ProjektInfo* take = Silent(48000 * 80, 48000);
    Place(take, 0, 0, 48000 * 80);
    ASSERT_TRUE(OpenBpmSession(s, song));
    BpmTap(s, 0, false);
    // 50000 * 48000 is 2400000000, above the 32-bit limit of 2147483647, although the resulting
    // position of 2400000 fits easily. The product therefore needs a wider type before it is
    // divided by 1000.
    BpmTap(s, 50000, true);
    EXPECT_EQ(s.firstTapPosition, 50 * 48000);
    // 75 s after the start is still inside the 80 s object, so playback goes on; the next tap, at
    // 90 s, is beyond it.
    const BpmTapStep step = BpmTap(s, 50000 + 25000, true);
    EXPECT_EQ(step.number, 2);
    EXPECT_FALSE(step.stopPlay);
    // Tapping past the object's end ends the tapping.
    const BpmTapStep past = BpmTap(s, 50000 + 40000, true);
    EXPECT_TRUE(past.stopPlay);
    EXPECT_EQ(s.tapCount, -1);
}

// The object moves up to the next multiple of the sector length. Four beats at 120 BPM last 2 s,
// or 88200 values, so a start of 100000 goes to 176400, while 88200 is already a multiple and
// stays. At rate 1 and 300 BPM the sector is 0.8 values, which would truncate to 0 and leave no
// multiple to move to.
TEST_F(BpmSessionTest, OkTakesTheTempoAndPlacesTheObjectOnAWholeSector) {
    const struct {
        int32_t rate;
        double tempo;
        int32_t start, expected;
    } cases[] = {
        {44100, 120.0, 100000, 176400},
        {44100, 120.0, 88200, 88200},
        // A sector below one value counts as one.
        {1, 300.0, 7, 7},
    };
    for (const auto& c : cases) {
        ProjektInfo* take = Silent(c.rate * 10 + 10, c.rate);
        PlayListEntry* e = Place(take, c.start, 0, 1000);
        ASSERT_TRUE(OpenBpmSession(s, song));
        s.tempo = c.tempo;
        // Moves the object by the session's tempo; the arrangement and the source receive that
        // tempo in the next call.
        MoveBpmEntryToBeat(s);
        TakeBpmTempo(s);
        EXPECT_EQ(e->ple_Start, c.expected) << c.start;
        EXPECT_EQ(e->ple_End, c.expected + 1000) << c.start;
        EXPECT_DOUBLE_EQ(song->pi_Tempo, c.tempo);
        EXPECT_DOUBLE_EQ(take->pi_Tempo, c.tempo);
        EXPECT_EQ(SourceTempoOf(take), static_cast<int32_t>(c.tempo));
        // The beat length has to follow the new tempo. With a rate of 44100, 4 grid divisions and
        // 120 BPM it is 44100 * 240 / 480 = 22050 values.
        EXPECT_DOUBLE_EQ(song->pi_SamplesPerBeat,
                         song->pi_Rate * 240.0 / (song->pi_GridDivisions * c.tempo));
    }
}

TEST_F(BpmSessionTest, ResamplingOffersTheRatioOfTheTempi) {
    ProjektInfo* take = Silent(44100);
    Place(take, 0, 0, 44100);
    ASSERT_TRUE(OpenBpmSession(s, song));
    // Changed after opening, so the ratio must come from the arrangement's present tempo: 120 /
    // 100 gives 120 %, while the inverse would give about 83.3 %.
    song->pi_Tempo = 120.0;
    s.tempo = 100.0;
    EXPECT_DOUBLE_EQ(BpmResamplePercent(s), 120.0);
}

// The view shows 10000 values in 1000 columns, 10 to a column, from x 10. S at 12000 is therefore
// at 10 + 2000 / 10 = 210 and E at 15000 at 510. With one marker out of view, a single column
// stands at the other.
TEST_F(BpmSessionTest, TheSectorShowsWhereTheMarkersLieInTheView) {
    ProjektInfo* take = Silent(100000);
    Place(take, 0, 0, 100000);
    ASSERT_TRUE(OpenBpmSession(s, song));
    ViewRect v;
    v.vr_Left = 10;
    v.vr_Width = 1000;
    v.vr_Start = 10000;
    v.vr_End = 20000;
    const struct {
        const char* what;
        int32_t start, end;
        bool drawn;
        int32_t left, right;
    } cases[] = {
        {"both inside", 12000, 15000, true, 210, 510},
        {"E beyond the view: the column at S", 12000, 30000, true, 210, 211},
        {"S before the view: the column at E", 5000, 15000, true, 510, 511},
        {"the view inside the sector", 5000, 30000, false, 0, 0},
    };
    for (const auto& c : cases) {
        SetBpmMarkers(s, c.start, c.end);
        int32_t left = 0, right = 0;
        EXPECT_EQ(BpmSectorColumns(s, v, left, right), c.drawn) << c.what;
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(right, c.right) << c.what;
    }
}

// With both markers in view nothing moves. Otherwise the view is centred on the play position and
// kept inside the source: 50000 - 132300 is negative, so it starts at 0, and 400000 + 132300
// passes 441000, so it ends there. The second case reports a move even though the bounds come out
// as they were.
TEST_F(BpmSessionTest, TheViewFollowsThePlayPositionOnlyWhenAMarkerIsOutOfIt) {
    ProjektInfo* take = Silent(441000);
    Place(take, 0, 0, 441000);
    ASSERT_TRUE(OpenBpmSession(s, song));
    const struct {
        int32_t start, end, position;
        bool moved;
        int32_t first, last;
    } cases[] = {
        {1000, 2000, 200000, false, 0, 264600},
        {1000, 300000, 50000, true, 0, 264600},
        {1000, 300000, 200000, true, 200000 - 132300, 200000 + 132300},
        {1000, 300000, 400000, true, 441000 - 264600, 441000},
    };
    for (const auto& c : cases) {
        // Put back for each case, since following the position changes the view that the next case
        // starts from.
        SetBpmView(s, 0, 264600);
        SetBpmMarkers(s, c.start, c.end);
        EXPECT_EQ(FollowBpmPosition(s, c.position, 264600), c.moved) << c.position;
        EXPECT_EQ(BpmViewStart(s), c.first) << c.position;
        EXPECT_EQ(BpmViewEnd(s), c.last) << c.position;
    }
}

TEST_F(BpmSessionTest, TheSizeArrowShowsOnTheEdgesOfTheScrollThumb) {
    ProjektInfo* take = Silent(44100 * 60);
    Place(take, 0, 0, 44100 * 60);
    ASSERT_TRUE(OpenBpmSession(s, song));
    // Six seconds of sixty over 500 pixels from the sixth second: the thumb
    // spans x 150 to 200.
    take->pi_HScrollBars[0] = {100, 200, 500, 10};
    SetBpmView(s, 44100 * 6, 44100 * 12);
    // The arrow's zone reaches from one pixel outside an edge to two inside: 149 to 152 at the
    // left edge, 198 to 201 at the right. The last case has an x in the zone but a y above the
    // bar, which starts at 200.
    const struct {
        int32_t x, y;
        bool size;
    } cases[] = {
        {148, 205, false}, {149, 205, true},  {152, 205, true},
        {153, 205, false}, {197, 205, false}, {198, 205, true},
        {201, 205, true},  {202, 205, false}, {150, 150, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BpmSizeCursorAt(s, c.x, c.y), c.size) << c.x << "," << c.y;
    // A view of 0.4 s has a share of 3 pixels, shown as a thumb of 10 from
    // x 149, whose ends a press does not resize: no arrow there.
    SetBpmView(s, 44100 * 6, 44100 * 6 + 17640);
    for (const int32_t x : {148, 149, 150, 157, 158, 159, 160})
        EXPECT_FALSE(BpmSizeCursorAt(s, x, 205)) << x;
    SetBpmView(s, 44100 * 6, 44100 * 12);
    // During a drag the arrow goes with an edge drag of the thumb wherever
    // the pointer is, and not with a drag of the thumb or of a marker.
    const struct {
        int32_t bar, kind, rangeDrag;
        bool size;
    } drags[] = {{3, 1, 0, true}, {3, 2, 0, true}, {3, 0, 0, false}, {-1, 0, 1, false}};
    for (const auto& d : drags) {
        ScrollDragBar = d.bar;
        ScrollDragKind = d.kind;
        RangeDragActive = d.rangeDrag;
        EXPECT_EQ(BpmSizeCursorAt(s, 300, 150), d.size) << d.kind;
        // Without a drag this point shows the arrow, so the drags that expect none prove that the
        // drag decides and not the place of the pointer.
        EXPECT_EQ(BpmSizeCursorAt(s, 149, 205), d.size) << d.kind;
    }
    // These are globals, so a drag left set here would reach the tests that run after this one.
    ScrollDragBar = -1;
    ScrollDragKind = 0;
    RangeDragActive = 0;
}

// A 60 s click track at 128 BPM, its first click after 0.25 s.
class BpmClickTrack : public BpmSessionTest {
protected:
    static constexpr double kBpm = 128.0;
    // 20671.875 values, not a whole number, so clicks and markers can agree only within a
    // tolerance.
    static constexpr double kPeriod = 44100 * 60.0 / kBpm;
    static constexpr int32_t kLead = 44100 / 4;
    void SetUp() override {
        BpmSessionTest::SetUp();
        clicks = MakeClickTrack("clicks", kBpm, 44100, 60);
        // Stops the setup before a null pointer gets into the list that TearDown deletes.
        ASSERT_NE(clicks, nullptr);
        projekts.push_back(clicks);
    }
    // Distance in ms from the nearest click.
    static double FromClick(int32_t position) {
        // Adding half a period before the remainder and taking it off after gives a signed
        // distance to the nearest click. A position 10 values before a click gives -10, about 0.23
        // ms, rather than almost a full period. Positions below about 689 would make the dividend
        // negative, and fmod keeps that sign.
        const double k = std::fmod(position - kLead + kPeriod / 2, kPeriod) - kPeriod / 2;
        return std::fabs(k) * 1000.0 / 44100;
    }
    ProjektInfo* clicks = nullptr;
};

TEST_F(BpmClickTrack, MarkersStepToClicksAndThePrecisionFindsTheTempo) {
    Place(clicks, 0, 1000, 44100 * 20);
    ASSERT_TRUE(OpenBpmSession(s, song));
    StepMarkerToBeat(s, 1, 1, 0);
    EXPECT_LT(FromClick(BpmStart(s)), 5.0) << BpmStart(s);
    // Puts E 3000 values short of four beats, 4 * 20671 - 3000 = 79684 after S, so the step has to
    // find the fourth click after S by itself.
    SetBpmMarkers(s, BpmStart(s), BpmStart(s) + 4 * static_cast<int32_t>(kPeriod) - 3000);
    StepMarkerToBeat(s, 0, 1, 0);
    EXPECT_LT(FromClick(BpmEnd(s)), 5.0) << BpmEnd(s);
    EXPECT_NEAR(BpmEnd(s) - BpmStart(s), 4 * kPeriod, 50);
    // The tempo comes from the new sector length: four beats in about 82688 values are 128 BPM.
    EXPECT_NEAR(s.tempo, kBpm, 0.5);
    // ">R" keeps the sector's length.
    const int32_t length = BpmEnd(s) - BpmStart(s);
    StepMarkerToBeat(s, 1, 1, 1);
    EXPECT_LT(FromClick(BpmStart(s)), 5.0);
    EXPECT_EQ(BpmEnd(s) - BpmStart(s), length);
    EXPECT_NEAR(RefineBeatTempo(BpmBeatSource(s), BpmStart(s), BpmEnd(s), 4), kBpm, 0.05);
}

// The cut takes its length from tempo and beats, not from E, which is still at the end of the
// object. Four beats at 128 BPM are 1.875 s, or 82687.5 values. The object then starts on a
// multiple of its new length, and with loopPieces set its loop covers the whole piece.
TEST_F(BpmClickTrack, CutLeavesFourBeats) {
    PlayListEntry* e = Place(clicks, 30000, 0, 44100 * 60);
    ASSERT_TRUE(OpenBpmSession(s, song));
    SetBpmMarkers(s, kLead, BpmEnd(s));
    s.tempo = kBpm;
    s.loopPieces = 1;
    CutBpmEntryToSector(s);
    EXPECT_NEAR(e->ple_SourceEnd - e->ple_SourceStart, 82688, 50);
    EXPECT_EQ(e->ple_SourceStart, kLead);
    EXPECT_EQ(e->ple_End - e->ple_Start, e->ple_SourceEnd - e->ple_SourceStart);
    EXPECT_EQ(e->ple_Start % (e->ple_End - e->ple_Start), 0);
    EXPECT_EQ(e->ple_FadeIn, 100);
    EXPECT_EQ(e->ple_FadeOut, 100);
    EXPECT_EQ(e->ple_LoopStart, kLead);
    EXPECT_EQ(e->ple_LoopEnd, e->ple_SourceEnd);
}

TEST_F(BpmClickTrack, SplitMakesPiecesOfTheSector) {
    s.tempo = kBpm;
    // The length follows from s.tempo, so the tempo is set before this call, and again further
    // down because opening overwrites it.
    const int32_t d = BpmSectorLength(s, 4);
    Place(clicks, 0, kLead, kLead + 4 * d);
    ASSERT_TRUE(OpenBpmSession(s, song));
    // A sector of d in an object of 4 * d gives four pieces without a remainder. Piece i starts at
    // i * d in the arrangement and kLead + i * d in the source, so they join without gap or
    // overlap.
    SetBpmMarkers(s, kLead, kLead + d);
    s.tempo = kBpm;
    SplitBpmEntryIntoPieces(s);
    const std::vector<PlayListEntry*> pieces = Pieces();
    ASSERT_EQ(pieces.size(), 4u);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const PlayListEntry* p = pieces[i];
        EXPECT_EQ(p->ple_SourceStart, kLead + static_cast<int32_t>(i) * d) << i;
        EXPECT_EQ(p->ple_SourceEnd - p->ple_SourceStart, d) << i;
        EXPECT_EQ(p->ple_Start, static_cast<int32_t>(i) * d) << i;
        EXPECT_EQ(p->ple_FadeIn, 100) << i;
        EXPECT_EQ(p->ple_FadeOut, 100) << i;
    }
}

} // namespace
