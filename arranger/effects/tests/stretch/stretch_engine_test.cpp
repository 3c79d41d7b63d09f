/*
 * Runs stretch and resample requests on synthetic objects and checks the target's length, pitch,
 * clicks and markers, and which planner did the work. Most tests use the fixture's source and go
 * through Stretch, which creates the target and runs the effect in one call. LastStretchReport is
 * read after a run: planner 0 is the beat planner, 1 the segment planner and 2 the kernels. Option
 * flags and a failure switch are globals that steer this choice, so they are set before stretching
 * and the fixture puts them back between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/stretch/stretch_engine.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/view/view_geometry.h"

namespace {

constexpr int32_t kFrames = 88200;

class StretchEngine : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        source = MakeToneObject("loop.wav", MEM_RAM, kFrames);
        ASSERT_NE(source, nullptr);
        // Both marker flags start cleared, so a test reaches the beat planner only after setting
        // kFlags2UseBeatMarkers itself.
        OptionFlags2 &= ~(kFlags2UseBeatMarkers | kFlags2DetectBeatMarkers);
    }
    void TearDown() override {
        // The switch is global; left at 3 it would carry the forced planning failure into the next
        // test.
        StretchFailAfterVoices = -1;
        ModelTest::TearDown();
    }
    // The caller owns the returned target and deletes it. Null means that the target could not be
    // created and no effect ran. The same request must serve both calls, since the target is sized
    // from the factor before the effect fills it.
    ProjektInfo* Stretch(int32_t command, float factor) {
        EffectRequest r;
        r.command = command;
        r.parameter = factor;
        ProjektInfo* t = CreateEffectTargetObject(source, &r);
        if (t != nullptr)
            RunStretchEffect(source, t, &r);
        return t;
    }
    ProjektInfo* source = nullptr;
};

TEST_F(StretchEngine, FactorsNearOneGoToTheKernelsOthersToTheSegmentPlanner) {
    const struct {
        float factor;
        int32_t planner;
    } cases[] = {{1.003f, 2}, {0.998f, 2}, {1.0f, 2}, {0.99f, 1}, {1.01f, 1}, {1.2f, 1}, {0.5f, 1}};
    for (const auto& c : cases) {
        ProjektInfo* t = Stretch(kEffectTimeStretch, c.factor);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(LastStretchReport().planner, c.planner) << c.factor;
        // The size is the product plus one, truncated: 88200 frames at 0.5 give 44101, and even a
        // factor of 1.0 gives 88201.
        EXPECT_EQ(t->pi_Size, static_cast<int32_t>(kFrames * static_cast<double>(c.factor) + 1.0))
            << c.factor;
        DeleteProjekt(t);
    }
    Stretch(kEffectTimeStretch, 1.01f);
    // 90000 equals the segment length of 900 divided by the 0.01 by which the factor exceeds one;
    // the tolerance absorbs the rounding of 1.01f.
    EXPECT_NEAR(LastStretchReport().period, 90000.0, 1.0);
}

TEST_F(StretchEngine, AStretchKeepsThePitchAndAResamplingChangesIt) {
    const int32_t sourceCrossings = UpCrossings(TrackValues(TrackAt(source, 0)), 2, 0, kFrames);
    // Stretching by 1.2 keeps the pitch, so 1.2 times the length holds 1.2 times the crossings.
    // Resampling by 2.0 spreads the same crossings over twice the frames, so the count stays and
    // the pitch halves.
    const struct {
        int32_t command;
        float factor;
        double crossingRatio; // crossings of the result over the source's
    } cases[] = {{kEffectTimeStretch, 1.2f, 1.2},
                 {kEffectTimeStretch, 0.8f, 0.8},
                 {kEffectResample, 2.0f, 1.0},
                 {kEffectResample, 0.5f, 1.0}};
    for (const auto& c : cases) {
        ProjektInfo* t = Stretch(c.command, c.factor);
        ASSERT_NE(t, nullptr);
        const std::vector<int16_t> v = TrackValues(TrackAt(t, 0));
        const int32_t n = UpCrossings(v, 2, 0, t->pi_Size);
        EXPECT_NEAR(static_cast<double>(n) / sourceCrossings, c.crossingRatio, 0.03)
            << c.command << " " << c.factor;
        // No stretch of silence at the end: the last tenth still sounds.
        int32_t loud = 0;
        // Only the first value of each stereo frame is read. For 105841 frames the loop covers
        // 10584 frames from 95256 on, and more than 2646 of them, a quarter, must be loud.
        for (int32_t f = t->pi_Size * 9 / 10; f < t->pi_Size - 1; ++f)
            loud += std::abs(v[static_cast<size_t>(2 * f)]) > 1000;
        EXPECT_GT(loud, t->pi_Size / 40) << c.command << " " << c.factor;
        DeleteProjekt(t);
    }
}

TEST_F(StretchEngine, AStretchMovesTheClicksAndAddsNone) {
    ProjektInfo* t = Stretch(kEffectTimeStretch, 1.2f);
    ASSERT_NE(t, nullptr);
    // The engine is set up for the object before detection runs on it; here the stretched result
    // stands as both source and target.
    InitStretchEngine(t, t);
    DetectBeatMarkers(t);
    std::vector<int32_t> beats;
    // Cursors at exactly 0 or at the end are left out, so the click at the start counts only
    // through a marker lying slightly after 0.
    for (PlayListEntry* c : Cursors(t))
        if (c->ple_SourceStart > 0 && c->ple_SourceStart < t->pi_Size)
            beats.push_back(c->ple_SourceStart);
    // Within a segment the source plays at its own speed, so a click lands
    // up to one segment length (900) before its ideal place.
    ASSERT_EQ(beats.size(), 4u) << ::testing::PrintToString(beats);
    // The ideal places are 22050 * 1.2 = 26460 frames apart: 0, 26460, 52920 and 79380.
    for (size_t k = 0; k < beats.size(); ++k)
        EXPECT_NEAR(beats[k], 26460 * static_cast<int32_t>(k), 1000) << k;
    DeleteProjekt(t);
}

// The frames at which a click starts in interleaved stereo values: the
// frame-to-frame step of the channels' mean exceeds the threshold, and steps
// within 50 ms of a click's start belong to that click.
std::vector<int32_t> ClickStarts(const std::vector<int16_t>& v, double threshold) {
    std::vector<int32_t> starts;
    double before = 0.0;
    for (size_t f = 0; 2 * f + 1 < v.size(); ++f) {
        const double x = (v[2 * f] + v[2 * f + 1]) * 0.5;
        const auto frame = static_cast<int32_t>(f);
        // The first frame has no predecessor and cannot start a click. The 2205 frames (50 ms at
        // 44.1 kHz) are measured from the click's recorded start, not from its latest step, so a
        // long run of steps cannot extend the dead time.
        if (f > 0 && std::fabs(x - before) > threshold &&
            (starts.empty() || frame - starts.back() > 2205))
            starts.push_back(frame);
        before = x;
    }
    return starts;
}

TEST_F(StretchEngine, EveryClickOfAClickTrackSoundsOnceAtItsStretchedPlace) {
    // A chord with a square click of 2 ms every half second, 20 s long.
    constexpr int32_t kSeconds = 20;
    NewProjektParams r = Physical("clicktrack", MEM_RAM | SI_STEREO, 44100 * kSeconds);
    source = CreateProjekt(&r);
    ASSERT_NE(source, nullptr);
    // The index counts interleaved values, so i / 2 gives both channels of a frame the same value.
    // Tone and click together stay within 18000, which fits 16 bits.
    FillTrack(TrackAt(source, 0), [](int32_t i) -> int16_t {
        const int32_t f = i / 2;
        const double tone = 3000.0 * (std::sin(2.0 * M_PI * 261.63 * f / 44100.0) +
                                      std::sin(2.0 * M_PI * 329.63 * f / 44100.0));
        const int32_t k = f % 22050;
        // The click flips sign every 22 frames over its 88 frames. Entering it is a step of about
        // 12000 and each flip one of about 24000, so a start may be recorded at the click's first
        // frame or 22 frames later.
        const double click = k < 88 ? (k % 44 < 22 ? 12000.0 : -12000.0) : 0.0;
        return static_cast<int16_t>(tone + click);
    });
    // A click counts where it keeps at least half its step of 24000.
    constexpr double kHalfStep = 12000.0;
    // Proves that the counting finds all 40 clicks in the unstretched source, so a later miss
    // comes from the stretch.
    ASSERT_EQ(ClickStarts(TrackValues(TrackAt(source, 0)), kHalfStep).size(), 2u * kSeconds);
    for (const float factor : {0.5f, 0.6f, 0.8f, 1.25f, 2.0f}) {
        ProjektInfo* t = Stretch(kEffectTimeStretch, factor);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(LastStretchReport().planner, 1);
        const std::vector<int32_t> found = ClickStarts(TrackValues(TrackAt(t, 0)), kHalfStep);
        // The returned lambda copies the wanted place because it outlives this call. Even at
        // factor 0.5 the places are 11025 frames apart, so the windows of 2205 to either side
        // never overlap and a found click belongs to one place at most.
        auto near = [](double want) {
            return [=](int32_t at) { return std::fabs(at - want) < 2205.0; };
        };
        int32_t missed = 0, kept = 0;
        for (int32_t k = 0; k < 2 * kSeconds; ++k) {
            // A place counts once in kept however many clicks it holds, so a doubled or stray
            // click leaves found larger than kept. With factor 0.8, click 3 is wanted at 3 * 22050
            // * 0.8 = 52920.
            const auto n = std::count_if(found.begin(), found.end(), near(k * 22050.0 * factor));
            missed += n == 0;
            kept += n > 0;
        }
        EXPECT_EQ(missed, 0) << factor << ": " << ::testing::PrintToString(found);
        // No click sounds twice or away from its place.
        EXPECT_EQ(found.size() - static_cast<size_t>(kept), 0u)
            << factor << ": " << ::testing::PrintToString(found);
        DeleteProjekt(t);
    }
}

TEST_F(StretchEngine, AFailedPlanningStepFallsBackToTheKernelsForTheWholeTarget) {
    StretchFailAfterVoices = 3;
    ProjektInfo* t = Stretch(kEffectTimeStretch, 1.2f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(LastStretchReport().planner, 2);
    EXPECT_GT(LastStretchReport().failedSteps, 0);
    const std::vector<int16_t> v = TrackValues(TrackAt(t, 0));
    int32_t loud = 0;
    // The whole second half is examined, because a target left partly filled when planning stopped
    // would be quiet there. More than a quarter of these frames must be loud.
    for (int32_t f = t->pi_Size / 2; f < t->pi_Size - 1; ++f)
        loud += std::abs(v[static_cast<size_t>(2 * f)]) > 1000;
    EXPECT_GT(loud, t->pi_Size / 8);
    DeleteProjekt(t);
}

TEST_F(StretchEngine, EveryMarkerIsABeatScaledByTheFactor) {
    // This marker has another name to show that the target's markers become "Beat" regardless; its
    // position goes from 1000 to 1500.
    NewCursorEntry(source, {1000, "Intro"});
    NewCursorEntry(source, {44100, "Beat"});
    ProjektInfo* t = Stretch(kEffectResample, 1.5f);
    ASSERT_NE(t, nullptr);
    std::vector<int32_t> at;
    for (PlayListEntry* c : Cursors(t)) {
        EXPECT_STREQ(c->ple_Name, "Beat");
        at.push_back(c->ple_SourceStart);
    }
    EXPECT_EQ(at, (std::vector<int32_t>{1500, 66150}));
    DeleteProjekt(t);
}

TEST_F(StretchEngine, BeatMarkersAreFitWhenCloseEnough) {
    // Even spacings of 10000 and 40000 frames are accepted, while 5000 is too close and 50000 too
    // wide. The step of 150000 leaves just three markers in the object.
    const struct {
        int32_t step;
        int accepted;
    } cases[] = {{150000, 0}, {10000, 1}, {40000, 1}, {50000, 0}, {5000, 0}};
    for (const auto& c : cases) {
        NewProjektParams r = Physical("long", MEM_RAM, 600000);
        ProjektInfo* p = CreateProjekt(&r);
        for (int32_t at = c.step; at < 600000; at += c.step)
            NewCursorEntry(p, {at, "Beat"});
        EXPECT_EQ(CheckBeatMarkers(p, p, 0), c.accepted) << c.step;
        DeleteProjekt(p);
    }
}

TEST_F(StretchEngine, DetectedBeatsLieAtTheClicks) {
    NewProjektParams r = Physical("clicks", MEM_RAM, kFrames);
    ProjektInfo* clicks = CreateProjekt(&r);
    FillTrack(TrackAt(clicks, 0), [](int32_t i) -> int16_t {
        const int32_t k = i % 22050;
        return k < 200 ? static_cast<int16_t>(20000 * std::sin(k * 0.3)) : 0;
    });
    InitStretchEngine(clicks, clicks);
    DetectBeatMarkers(clicks);
    std::vector<int32_t> beats;
    for (PlayListEntry* c : Cursors(clicks))
        if (c->ple_SourceStart > 0 && c->ple_SourceStart < kFrames)
            beats.push_back(c->ple_SourceStart);
    // One marker per click, the first one at the start, each within 5 ms.
    ASSERT_EQ(beats.size(), 4u) << ::testing::PrintToString(beats);
    // The tolerance is an integer division: 44100 * 5 / 1000 gives 220 frames.
    for (size_t k = 0; k < beats.size(); ++k)
        EXPECT_NEAR(beats[k], 22050 * static_cast<int32_t>(k), 44100 * 5 / 1000) << k;
    DeleteProjekt(clicks);
}

TEST_F(StretchEngine, TheBeatPlannerMovesTheSlicesApart) {
    // The beat planner gets both the flag and markers here, the latter at 22050, 44100 and 66150.
    OptionFlags2 |= kFlags2UseBeatMarkers;
    for (int32_t at = 22050; at < kFrames; at += 22050)
        NewCursorEntry(source, {at, "Beat"});
    ProjektInfo* t = Stretch(kEffectTimeStretch, 1.2f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(LastStretchReport().planner, 0);
    // The click of the second half second now starts at 0.6 s.
    const std::vector<int16_t> v = TrackValues(TrackAt(t, 0));
    // 26460 is 22050 * 1.2; the value is read 20 frames into the click, doubled to index the
    // interleaved stereo.
    EXPECT_GT(v[static_cast<size_t>(2 * (26460 + 20))], 20000);
    DeleteProjekt(t);
}

TEST_F(StretchEngine, EightBitObjectsNeverUseTheBeatPlanner) {
    OptionFlags2 |= kFlags2UseBeatMarkers;
    NewProjektParams r = Physical("eight", MEM_RAM, kFrames);
    r.np_Bits = 8;
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    for (int32_t at = 22050; at < kFrames; at += 22050)
        NewCursorEntry(p, {at, "Beat"});
    // The request is built here instead of in Stretch because its mode is read after the run.
    EffectRequest q;
    q.command = kEffectTimeStretch;
    q.parameter = 1.2f;
    ProjektInfo* t = CreateEffectTargetObject(p, &q);
    RunStretchEffect(p, t, &q);
    EXPECT_EQ(q.mode, 2);
    EXPECT_NE(LastStretchReport().planner, 0);
    DeleteProjekt(t);
    DeleteProjekt(p);
}

TEST(SpliceLag, FindsTheShiftAtWhichBContinuesA) {
    const int32_t u = 900;
    std::vector<float> a(u), b(2 * u);
    // Two sines of unrelated periods make the shift unique: the stronger one alone repeats about
    // every 126 values and would match nearly as well at 11 as at 137.
    for (int32_t i = 0; i < 2 * u; ++i)
        b[static_cast<size_t>(i)] = 3000.0f * std::sin(i * 0.05f) + 1000.0f * std::sin(i * 0.013f);
    for (int32_t i = 0; i < u; ++i)
        a[static_cast<size_t>(i)] = b[static_cast<size_t>(i + 137)];
    EXPECT_EQ(FindSpliceLag(a.data(), b.data(), u), 137);
    // Silence matches equally at any shift, and the expected answer is then 0.
    std::vector<float> quiet(2 * u, 0.0f);
    EXPECT_EQ(FindSpliceLag(quiet.data(), quiet.data(), u), 0);
}

} // namespace
