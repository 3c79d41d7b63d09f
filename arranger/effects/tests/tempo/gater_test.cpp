/*
 * Checks the gater, which cuts a span into equal steps and gives each step the level, or in filter
 * mode the resonator, of one of its faders. The 16-bit render can also play the steps in another
 * order, fading where neighbours in the output were not neighbours in the source. The first tests
 * render plain buffers; later ones run the effect command on an object and compare the preview,
 * block by block, with the offline render. The command's pattern and the preview source outlive a
 * test, so the tests that set them put them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/tempo/gater.h"
#include "arranger/effects/tests/effects_fixture.h"

namespace {

GaterPattern Defaults() {
    GaterPattern p;
    SetGaterDefaults(p);
    return p;
}

// Distinct non-zero values so that any moved, lost or scaled value shows.
std::vector<int16_t> Ramp(int32_t n) {
    // The values run from 1000 to 20999, which fits 16 bits, and repeat only after 20000 places,
    // so a step moved by less than that cannot pass for the right one.
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<int16_t>(1000 + i % 20000);
    return v;
}

// The buffers hold interleaved values while the render takes frames, hence the division by the
// channel count. The output is a buffer of its own because reordered steps read from places that
// an in-place render could already have overwritten.
std::vector<int16_t> Render(const GaterPattern& p, const std::vector<int16_t>& in,
                            int32_t channels) {
    std::vector<int16_t> out(in.size());
    RenderGaterSteps16(p, in.data(), out.data(), static_cast<int32_t>(in.size()) / channels,
                       channels, 44100.0);
    return out;
}

// Covers the values from up to but not including to, so to must be greater than from or the
// division is by zero.
double Rms(const std::vector<int16_t>& v, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

// In filter mode the bandwidth is half the centre, rounded down (3229 gives 1614), and the gain is
// 20 plus a tenth of the level. The centre grows by about the same factor, 8.1, for each 100
// levels.
TEST(GaterPattern, FilterValuesFollowTheLevel) {
    struct Case {
        int level;
        int centre, bandwidth, gain;
    } cases[] = {{0, 398, 199, 20}, {100, 3229, 1614, 30}, {200, 26192, 13096, 40}};
    for (const Case& c : cases) {
        GaterPattern p = Defaults();
        SetGaterFilterMode(p);
        SetGaterLevel(p, 3, c.level);
        EXPECT_EQ(p.centre[3], c.centre) << c.level;
        EXPECT_EQ(p.bandwidth[3], c.bandwidth) << c.level;
        EXPECT_EQ(p.gain[3], c.gain) << c.level;
        // Both modes use the same gain field, so going back to volume mode has to work it out
        // again from the stored level.
        SetGaterVolumeMode(p);
        EXPECT_EQ(p.gain[3], c.level) << c.level;
    }
}

TEST(GaterSteps, StepsCoverTheSpanInWholeFrames) {
    for (int32_t steps : {0, 16, 32, 64, 128})
        for (int32_t channels : {1, 2}) {
            GaterPattern p = Defaults();
            p.steps = static_cast<uint16_t>(steps);
            GaterSteps t;
            // 1001 frames divide by none of the step counts from 16 up, so step lengths must
            // differ while still covering the span. Starts and ends are positions of values, the
            // end included: from 40 the last one is 1040 in mono and 2041 in stereo.
            BuildGaterSteps(p, 40, 1001, channels, t);
            // Asked for rather than taken from the field, since a pattern with 0 steps still has
            // to give at least one for t.end[n - 1] to exist.
            const int32_t n = GaterStepCount(p);
            EXPECT_EQ(t.start[0], 40);
            for (int32_t i = 1; i < n; ++i) {
                EXPECT_EQ(t.start[i], t.end[i - 1] + 1) << steps;
                // A start inside a frame would swap the left and right channels for that whole
                // step.
                EXPECT_EQ((t.start[i] - 40) % channels, 0) << steps;
            }
            EXPECT_EQ(t.end[n - 1], 40 + 1001 * channels - 1) << steps;
        }
}

// Equality is exact, so with the default pattern no fade, rounding or scaling may touch a value.
TEST(GaterRender, DefaultPatternLeavesValuesUnchanged) {
    for (int32_t channels : {1, 2}) {
        const std::vector<int16_t> in = Ramp(44100 * channels);
        EXPECT_EQ(Render(Defaults(), in, channels), in) << channels;
    }
}

// Steps 0 and 1 swapped in every group: each swapped step is the source
// step, faded where the playing order breaks the source order only.
TEST(GaterRender, ReorderingMovesStepsAndFadesOnlyAtBreaks) {
    GaterPattern p = Defaults();
    // 32 steps over 32000 values are 1000 each, and the order of 16 entries is used twice, which
    // gives the two groups of 16000 checked below.
    p.steps = 32;
    std::iota(p.order, p.order + kGaterFaders, uint16_t{0});
    p.order[0] = 1;
    p.order[1] = 0;
    const std::vector<int16_t> in = Ramp(32 * 1000);
    const std::vector<int16_t> out = Render(p, in, 1);
    for (int32_t group = 0; group < 2; ++group) {
        const int32_t base = group * 16000;
        // Output step 0 plays source step 1: fade in, fade out.
        const auto at = [&](int32_t i) { return out[static_cast<size_t>(base + i)]; };
        const auto src = [&](int32_t i) { return in[static_cast<size_t>(base + i)]; };
        EXPECT_EQ(at(0), 0);
        // The middle of a step is out of reach of both fades, so here the moved value must be
        // exact.
        EXPECT_EQ(at(500), src(1500));
        EXPECT_LT(std::abs(at(999)), std::abs(src(1999)) / 50 + 1);
        // Output step 1 plays source step 0, then step 2 joins on.
        EXPECT_EQ(at(1000), 0);
        EXPECT_EQ(at(1500), src(500));
        // Source step 0 is followed by step 2: a break on both sides.
        EXPECT_LT(std::abs(at(1999)), std::abs(src(999)) / 50 + 1);
        EXPECT_EQ(at(2000), 0);
        // Leaves out the fade-in at 2000 and the last 100 values. Step 15 is a break at its end
        // too: in the first group source step 17 comes next, and in the second the span ends.
        for (int32_t i = 2100; i < 15900; ++i)
            ASSERT_EQ(at(i), src(i)) << group << " " << i;
    }
}

TEST(GaterRender, AlternatingLevelsGate32Slices) {
    GaterPattern p = Defaults();
    p.steps = 32;
    // Level 200 doubles and level 0 mutes, so a steady 4000 becomes 8000 or 0. The 32 steps run
    // through the 16 faders twice, and even steps stay loud in both passes.
    for (int f = 0; f < kGaterFaders; ++f)
        SetGaterLevel(p, f, f % 2 == 0 ? 200 : 0);
    const std::vector<int16_t> in(32 * 2000, 4000);
    const std::vector<int16_t> out = Render(p, in, 1);
    for (size_t s = 0; s < 32; ++s) {
        // Measures 200 values away from either end of the step, where fades between the levels
        // cannot pull the result off.
        const double rms = Rms(out, s * 2000 + 200, s * 2000 + 1800);
        EXPECT_NEAR(rms, s % 2 == 0 ? 8000.0 : 0.0, 1.0) << s;
    }
}

// 128 steps over 10,000 values are 78 values long, shorter than the fade:
// the render keeps to its span and the fades to their steps.
TEST(GaterRender, StepsShorterThanTheFadeStayInTheSpan) {
    GaterPattern p = Defaults();
    p.steps = 128;
    for (int f = 0; f < kGaterFaders; ++f)
        SetGaterLevel(p, f, 150);
    const std::vector<int16_t> in(10000, 1000);
    // The 64 extra values hold a mark that the render never produces at level 150, whose output is
    // at most 1500, so a write past the span shows.
    std::vector<int16_t> out(10000 + 64, 7777);
    RenderGaterSteps16(p, in.data(), out.data(), 10000, 1, 44100.0);
    for (size_t i = 10000; i < out.size(); ++i)
        ASSERT_EQ(out[i], 7777) << i;
    // Mid step: fade-in and fade-out overlap but stay below the level.
    for (size_t i = 0; i < 10000; ++i)
        ASSERT_LE(out[i], 1500) << i;
    // Value 39 is the middle of the first step of 78, where the two fades overlap; even there the
    // step must not be silenced.
    EXPECT_GT(out[39], 0);
}

TEST(GaterRender, FilterModeAtLevelZeroPassesAround398Hz) {
    GaterPattern p = Defaults();
    SetGaterFilterMode(p);
    // Level 0 does not mute in filter mode. It sets the lowest centre, 398 Hz, with a bandwidth of
    // 199 and a gain of 20.
    for (int f = 0; f < kGaterFaders; ++f)
        SetGaterLevel(p, f, 0);
    const auto tone = [](double hz) {
        std::vector<int16_t> v(44100);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int16_t>(1000.0 * std::sin(2.0 * M_PI * hz * double(i) / 44100.0));
        return v;
    };
    // Leaves out the first 4410 values, a tenth of a second, while the resonator builds up.
    const double low = Rms(Render(p, tone(398.0), 1), 4410, 44100);
    const double high = Rms(Render(p, tone(5000.0), 1), 4410, 44100);
    EXPECT_LT(high, low / 10.0);
    // The fader's gain of 20 % scales the resonator's output (kept
    // below clipping at full gain).
    GaterPattern full = p;
    // Written straight into the field because in filter mode SetGaterLevel reaches a gain of 40 at
    // most.
    for (int f = 0; f < kGaterFaders; ++f)
        full.gain[f] = 100;
    EXPECT_NEAR(low / Rms(Render(full, tone(398.0), 1), 4410, 44100), 0.2, 0.001);
    // Stereo channels are filtered apart: silence on the right stays silent.
    std::vector<int16_t> st(2 * 44100, 0);
    const std::vector<int16_t> t = tone(398.0);
    for (size_t i = 0; i < t.size(); ++i)
        st[2 * i] = t[i];
    const std::vector<int16_t> out = Render(p, st, 2);
    for (size_t i = 1; i < out.size(); i += 2)
        ASSERT_EQ(out[i], 0) << i;
}

TEST(GaterRender, EightBitValuesKeepTheirOrder) {
    GaterPattern p = Defaults();
    // The 8-bit render applies levels but no reordering, so a reversed order must leave the values
    // as they were.
    std::reverse(p.order, p.order + kGaterFaders);
    std::vector<int8_t> v(1600);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int8_t>(i % 100);
    const std::vector<int8_t> before = v;
    // Works in place, unlike the 16-bit render, so the input has to be copied beforehand for the
    // comparison.
    RenderGaterSteps8(p, v.data(), 1600, 1, 44100.0);
    EXPECT_EQ(v, before);
    // Steps of 10 values, shorter than the ramp: the ramp stays inside.
    GaterPattern q = Defaults();
    q.steps = 128;
    // Steps of 1280 / 128 = 10 values ramp over their whole length, 10 per value between 100 and
    // 0. At w[9] that leaves 100 - 9 * 10 = 10, and step 1 climbs to 9 * 10 = 90 at w[19].
    SetGaterLevel(q, 1, 0);
    std::vector<int8_t> w(1280 + 8, 100);
    RenderGaterSteps8(q, w.data(), 1280, 1, 44100.0);
    EXPECT_EQ(w[9], 10); // step 0 ramps towards fader 2's 0
    EXPECT_EQ(w[10], 0);
    EXPECT_EQ(w[19], 90); // and step 1 back towards fader 3's 100
    EXPECT_EQ(w[20], 100);
    for (size_t i = 1280; i < w.size(); ++i)
        ASSERT_EQ(w[i], 100) << i;
}

class GaterEffect : public EffectsTest {};

// The command takes the span from the object's source start and end and writes to a copy of the
// source, which the object then plays. Values outside the span have to arrive in the copy
// unchanged.
TEST_F(GaterEffect, TheCommandGatesTheEntrysSpanOfACopy) {
    NewProjektParams r = Arrangement("Song.VIP", 2, 1);
    ProjektInfo* song = CreateProjekt(&r);
    ASSERT_NE(song, nullptr);
    ProjektInfo* loop = MakeToneObject("loop.wav", MEM_RAM, 32000);
    ASSERT_NE(loop, nullptr);
    const std::vector<int16_t> before = TrackValues(TrackAt(loop, 0));
    PlayListEntry* e = PlaceObject(TrackAt(song, 0), loop, 0, 16000, PLE_SELECTED);
    e->ple_SourceStart = 8000;
    e->ple_SourceEnd = 24000;
    // A reference to the pattern the effect command reads, shared by the whole program, so the
    // changes here last until the defaults are set again at the end of the test.
    GaterPattern& p = CurrentGaterPattern();
    SetGaterDefaults(p);
    for (int f = 0; f < kGaterFaders; ++f)
        SetGaterLevel(p, f, 0);
    EffectRequest q;
    q.object = song;
    q.command = kEffectGater;
    ApplyEffectCommand(&q, 1);
    // Pointing at another project shows that a copy was made; it also has to hold before the
    // values below are read from the new project.
    ASSERT_NE(e->ple_Projekt, loop);
    const std::vector<int16_t> after = TrackValues(TrackAt(e->ple_Projekt, 0));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // The span is given in frames and the tone has two channels, so frames 8000 to 24000 are
        // values 16000 to 48000.
        const bool inSpan = i >= 16000 && i < 48000;
        ASSERT_EQ(after[i], inSpan ? 0 : before[i]) << i;
    }
    SetGaterDefaults(p);
    DeleteProjekt(song);
    CloseSampleProjects();
}

} // namespace

namespace {

// Orders against a numpy reordering of the steps: equal wherever no fade
// may reach, and a fade only lowers a value.
TEST_F(GaterEffect, OrdersEqualANumpyReorderingWithFadesOnlyAtBreaks) {
    const std::string python = "/usr/bin/python3";
    // A non-zero status means that python3 or numpy is missing; the test is then skipped rather
    // than failed.
    if (std::system((python + " -c 'import numpy' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3 with numpy is not installed";
    const struct {
        int32_t steps;
        const char* order;
    } cases[] = {{32, "1,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
                 {16, "15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0"},
                 {64, "0,1,2,3,8,9,10,11,4,5,6,7,12,13,14,15"},
                 {128, "2,3,0,1,4,5,6,7,8,9,10,11,12,13,14,15"}};
    const std::string in = (folder / "in.raw").string(), out = (folder / "out.raw").string(),
                      mask = (folder / "mask.raw").string();
    for (const auto& c : cases) {
        GaterPattern p = Defaults();
        p.steps = static_cast<uint16_t>(c.steps);
        std::istringstream order(c.order);
        std::string field;
        for (int f = 0; std::getline(order, field, ','); ++f)
            p.order[f] = static_cast<uint16_t>(std::stoi(field));
        // 1000 values for each step, so the script and the render agree on the step borders
        // without any rounding.
        const std::vector<int16_t> src = Ramp(c.steps * 1000);
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the script opens it.
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(src.data()),
                   static_cast<std::streamsize>(src.size() * 2));
        // GATER_REORDER has to be a string literal, since it is joined to its neighbours at
        // compile time. The paths stand in single quotes so that the shell keeps one with spaces
        // together.
        const std::string cmd = python + " '" GATER_REORDER "' '" + in + "' '" + out + "' '" +
                                mask + "' " + std::to_string(c.steps) + " " + c.order;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<int16_t> expect(src.size());
        // One byte for each value of the output: 0 demands an exact match, anything else marks a
        // place where a fade may reach.
        std::vector<char> faded(src.size());
        std::ifstream(out, std::ios::binary)
            .read(reinterpret_cast<char*>(expect.data()),
                  static_cast<std::streamsize>(expect.size() * 2));
        std::ifstream(mask, std::ios::binary)
            .read(faded.data(), static_cast<std::streamsize>(faded.size()));
        const std::vector<int16_t> got = Render(p, src, 1);
        int32_t fadedValues = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            if (faded[i] == 0) {
                ASSERT_EQ(got[i], expect[i]) << c.steps << " " << i;
            } else {
                ASSERT_LE(std::abs(got[i]), std::abs(expect[i])) << c.steps << " " << i;
                fadedValues += got[i] != expect[i];
            }
        }
        // Without this a render with no fades at all would pass, since an unchanged value also
        // satisfies the comparison for faded places.
        EXPECT_GT(fadedValues, 0) << c.steps;
    }
}

class GaterPreview : public EffectsTest {
protected:
    // The preview source is global and would otherwise last into the next test, so it is cleared
    // before the projects it was used with are closed.
    void TearDown() override {
        ClearGaterPreviewSource();
        CloseSampleProjects();
        EffectsTest::TearDown();
    }
};

// Blocks of any size, across step ends, equal the offline render of the
// same span; outside the span the preview is silent.
TEST_F(GaterPreview, BlocksEqualTheOfflineRender) {
    ProjektInfo* loop = MakeToneObject("loop.wav", MEM_RAM, 40000);
    ASSERT_NE(loop, nullptr);
    const std::vector<int16_t> all = TrackValues(TrackAt(loop, 0));
    for (bool filter : {false, true}) {
        GaterPattern p = Defaults();
        if (filter)
            SetGaterFilterMode(p);
        p.steps = 32;
        std::reverse(p.order, p.order + kGaterFaders);
        // Levels from 30 to 180 in steps of 10, different for each fader, so a block that takes
        // the wrong fader cannot match.
        for (int f = 0; f < kGaterFaders; ++f)
            SetGaterLevel(p, f, 30 + 10 * f);
        const int32_t start = 3000, end = 35000, frames = end - start;
        // Positions are frames and the tone is stereo, so the indexes are doubled.
        std::vector<int16_t> span(all.begin() + 2 * start, all.begin() + 2 * end);
        const std::vector<int16_t> offline = Render(p, span, 2);
        SetGaterPreviewSource(p, start, end);
        std::vector<int16_t> played;
        // Blocks of 777 frames do not divide the steps of 32000 / 32 = 1000 frames, so step ends
        // fall at changing places within a block. They follow each other without a gap, as in
        // playback, and start 700 frames before the span.
        for (int32_t pos = start - 700, block = 777; pos < end + 500; pos += block) {
            // Filled with 1 so that the silence outside the span must really be written and is not
            // just left over from the buffer.
            std::vector<int16_t> out(2 * static_cast<size_t>(block), 1);
            RenderGaterPreview(loop, pos, out.data(), block, 0);
            played.insert(played.end(), out.begin(), out.end());
        }
        // 700 frames of two channels are 1400 values of silence, which is also the offset at which
        // the offline render is compared.
        for (size_t i = 0; i < 1400; ++i)
            ASSERT_EQ(played[i], 0) << i;
        for (size_t i = 0; i < offline.size(); ++i)
            ASSERT_EQ(played[1400 + i], offline[i]) << filter << " " << i;
        for (size_t i = 1400 + offline.size(); i < played.size(); ++i)
            ASSERT_EQ(played[i], 0) << i;
        EXPECT_EQ(static_cast<int32_t>(offline.size()), 2 * frames);
    }
}

TEST_F(GaterPreview, TheOutputShiftLowersTheBlock) {
    ProjektInfo* loop = MakeToneObject("loop.wav", MEM_RAM, 4000);
    ASSERT_NE(loop, nullptr);
    const GaterPattern p = Defaults();
    SetGaterPreviewSource(p, 0, 4000);
    std::vector<int16_t> plain(2000), shifted(2000);
    // Both blocks start at the same frame, so the shift is the only difference between them. It is
    // an arithmetic shift: by 2 it turns 1000 into 250 and rounds negative values down, -5 to -2.
    RenderGaterPreview(loop, 1000, plain.data(), 1000, 0);
    RenderGaterPreview(loop, 1000, shifted.data(), 1000, 2);
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(shifted[i], plain[i] >> 2) << i;
}

} // namespace
