/*
 * Exercises the filter engine directly on mono objects: filtering, analysis, the morph kernel,
 * curve resizing, presets and the saved parameter copies. Parameters, sizes and curves are global,
 * so each test sets the parameters, calls PrepareSpectralBuffers to bring the curve store to the
 * chosen resolution, and only then runs an operation. Analysis fills a slot's analysis curve,
 * while filtering rewrites the track, which is why tests copy the values beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "arranger/model/testing/sox_tools.h"
#include "platform/profile/profile.h"

namespace {

class Spectral : public EffectsTest {
protected:
    // Leaves the buffers unprepared, since each test picks its resolution first. Marking the first
    // use makes the next preparation start afresh instead of carrying over curves from an earlier
    // test.
    void SetUp() override {
        EffectsTest::SetUp();
        SetSpectralDefaults(false);
        gSpectralParams.Vol = 0.0f;
        SetSpectralFirstUse(true);
        SpectralRunType = 1;
        SpectralContinueFlag = 1;
    }
    void TearDown() override {
        FreeSpectralBuffers();
        SetSpectralFirstUse(true);
        ModelTest::TearDown();
    }
    ProjektInfo* Mono(int32_t frames, const std::function<int16_t(int32_t)>& value) {
        NewProjektParams r = Physical("mono", MEM_RAM, frames, 1);
        ProjektInfo* p = CreateProjekt(&r);
        FillTrack(TrackAt(p, 0), value);
        return p;
    }
    // Describes a run over the whole first track, with that track as second source too. Operation
    // 0 analyses and 1 filters in place.
    SpectralRun Run(ProjektInfo* p, int32_t operation) {
        SpectralRun r;
        r.operation = operation;
        r.source = TrackAt(p, 0);
        r.second = r.source;
        r.start = 0;
        r.length = p->pi_Size;
        r.available = p->pi_Size;
        r.endBound = p->pi_Size;
        return r;
    }
};

// No curve is drawn, so the test relies on a fresh store holding 1.0 in every bin. The 20000
// samples are not a multiple of any of the three sizes, so a partly filled last block is covered
// as well, and the comparison includes both ends of the object.
TEST_F(Spectral, AnIdentityFilterLeavesTheSampleWithinOneStep) {
    for (int16_t p : {0, 1, 2}) {
        for (int32_t n : {256, 1024, 8192}) {
            gSpectralParams.Resolution = n;
            gSpectralParams.Filter_Precision = p;
            gSpectralParams.Mode = 1;
            gSpectralParams.Edit_Mode = 2;
            // Without this the next size would get a curve converted from the previous one rather
            // than a fresh one.
            SetSpectralFirstUse(true);
            ASSERT_EQ(PrepareSpectralBuffers(), 1);
            ProjektInfo* o = Mono(20000, [](int32_t i) {
                return static_cast<int16_t>(9000.0 * std::sin(i * 0.031) +
                                            3000.0 * std::sin(i * 0.7));
            });
            const std::vector<int16_t> before = TrackValues(TrackAt(o, 0));
            ASSERT_EQ(RunSpectralFilter(Run(o, 1)), 1);
            const std::vector<int16_t> after = TrackValues(TrackAt(o, 0));
            int32_t worst = 0;
            for (size_t i = 0; i < before.size(); ++i)
                worst = std::max(worst, std::abs(before[i] - after[i]));
            EXPECT_LE(worst, 1) << "precision " << p << " size " << n;
            DeleteProjekt(o);
        }
    }
}

// Being shorter than the resolution does not by itself mean refusal: 500 samples at 1024 are
// padded and analysed, while 1000 at 2048 are refused. The advice to lower the resolution appears
// at 4096 but not at 2048. The texts are compared exactly, down to the double space in the third.
TEST_F(Spectral, TheLengthCheckRefusesShortRanges) {
    const struct {
        int32_t n, length;
        int16_t precision;
        const char* message; // null: analysed with zero padding
    } cases[] = {
        {4096, 3000, 0,
         "Sample or Range not long enough! Please choose lower resolution or increase the "
         "lenght! "},
        {2048, 1000, 0, "Sample or Range not long enough! Please increase the lenght! "},
        {2048, 1000, 1, "Sample or Range not long enough!  Please increase the lenght! "},
        {1024, 500, 0, nullptr},
    };
    for (const auto& c : cases) {
        gSpectralParams.Resolution = c.n;
        gSpectralParams.Analyse_Precision = c.precision;
        gSpectralParams.Channels = 1;
        SetSpectralFirstUse(true);
        ASSERT_EQ(PrepareSpectralBuffers(), 1);
        ProjektInfo* o =
            Mono(c.length, [](int32_t i) { return static_cast<int16_t>(i % 100 * 50); });
        services.Clear();
        // A refusal returns 1 as well; it shows only in the message box and in a curve left at 0.
        EXPECT_EQ(RunSpectralFilter(Run(o, 0)), 1);
        const float* curve = SpectralCurves()->slots[0].AnalysisCurve.data();
        if (c.message != nullptr) {
            const std::vector<std::string> boxes = services.Texts("MessageBox");
            ASSERT_FALSE(boxes.empty()) << c.n;
            EXPECT_EQ(boxes.back(), c.message);
            EXPECT_FLOAT_EQ(curve[5], 0.0f);
        } else {
            EXPECT_GT(curve[5], 0.0f);
        }
        DeleteProjekt(o);
    }
}

TEST_F(Spectral, SilenceAnalysesToTheFloorAndMatchingAfterARefusalWritesNoNaN) {
    gSpectralParams.Resolution = 1024;
    gSpectralParams.Channels = 1;
    ASSERT_EQ(PrepareSpectralBuffers(), 1);
    ProjektInfo* silent = Mono(4096, [](int32_t) { return int16_t{0}; });
    ASSERT_EQ(RunSpectralFilter(Run(silent, 0)), 1);
    // Silence does not analyse to 0 but to a small floor that depends on the size, here 100 / 4096
    // or about 0.024, so a later division by the curve stays finite.
    EXPECT_FLOAT_EQ(SpectralCurves()->slots[0].AnalysisCurve[10], 100.0f / (4 * 1024));

    // A refused analysis leaves the curve at 0: matching keeps the sound.
    gSpectralParams.Resolution = 4096;
    ASSERT_EQ(PrepareSpectralBuffers(), 1);
    ProjektInfo* tone =
        Mono(3000, [](int32_t i) { return static_cast<int16_t>(8000 * std::sin(i * 0.1)); });
    // 3000 samples at 4096 are refused, as in the length check test, yet the call still returns 1.
    ASSERT_EQ(RunSpectralFilter(Run(tone, 0)), 1);
    gSpectralParams.Edit_Mode = 3;
    // Precision 2 is the highest below the filter bank, which takes over from 3.
    gSpectralParams.Filter_Precision = 2;
    const std::vector<int16_t> before = TrackValues(TrackAt(tone, 0));
    ASSERT_EQ(RunSpectralFilter(Run(tone, 1)), 1);
    const std::vector<int16_t> after = TrackValues(TrackAt(tone, 0));
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_LE(std::abs(before[i] - after[i]), 1) << i;
    DeleteProjekt(silent);
    DeleteProjekt(tone);
}

// The gain runs in a straight line from slot 1 (all 1) to slot 2 (all 0) over ten frames. The
// kernel advances the counter before using it: a counter of 0 gives 1 - 1/10 = 0.9, 4 gives 0.5,
// and 9 reaches the end curve with 0.
TEST_F(Spectral, ADynamicFilterMovesFromTheStartToTheEndCurve) {
    gSpectralParams.Resolution = 256;
    ASSERT_EQ(PrepareSpectralBuffers(), 1);
    SpectralCurveStore* s = SpectralCurves();
    std::fill(s->slots[1].FilterCurve.begin(), s->slots[1].FilterCurve.end(), 1.0f);
    std::fill(s->slots[2].FilterCurve.begin(), s->slots[2].FilterCurve.end(), 0.0f);
    gSpectralParams.Mode = 2;
    gSpectralParams.Morph_Mode = 1;
    gSpectralParams.Edit_Mode = 2;
    SpectralTotalFrames = 10.0f;
    const struct {
        float t; // before the kernel's step
        float gain;
    } cases[] = {{0.0f, 0.9f}, {4.0f, 0.5f}, {9.0f, 0.0f}};
    for (const auto& c : cases) {
        SpectralFrameCounter = c.t;
        // 256 samples plus two more values, the room a real transform needs for its bins 0 to N/2.
        std::vector<float> frame(258, 0.0f);
        frame[0] = 1.0f; // an impulse: every bin 1
        // Works in place. The first sample is the mean of all 256 bins, of which 255 carry the
        // gain g and one stays at 1: (255g + 1) / 256. For g = 0.9 that is about 0.9004, and for g
        // = 0 it is 1/256.
        MorphDirectKernel(frame.data(), 256, 128);
        // The bin at N/2 keeps its level: it adds (1 - g) / N at time 0.
        EXPECT_NEAR(frame[0], c.gain + (1.0f - c.gain) / 256.0f, 1e-5f) << c.t;
    }
}

TEST_F(Spectral, PrecisionsFromThreeGoToTheFilterBank) {
    gSpectralParams.Resolution = 1024;
    ASSERT_EQ(PrepareSpectralBuffers(), 1);
    std::fill(SpectralCurves()->slots[0].FilterCurve.begin(),
              SpectralCurves()->slots[0].FilterCurve.end(), 0.0f);
    // A zero curve silences the object but for the bin at N/2, which no
    // curve reaches; a precision without a set-up leaves it.
    const struct {
        int32_t precision;
        bool silenced;
    } cases[] = {{3, true}, {10, true}, {6, false}, {9, false}};
    // Precisions 6 and 9 are not reported as errors: the run returns 1 and the samples come back
    // unchanged.
    for (const auto& c : cases) {
        gSpectralParams.Filter_Precision = c.precision;
        ProjektInfo* o = Mono(8000, [](int32_t i) { return static_cast<int16_t>(i); });
        const std::vector<int16_t> before = TrackValues(TrackAt(o, 0));
        EXPECT_EQ(RunSpectralFilter(Run(o, 1)), 1);
        const std::vector<int16_t> after = TrackValues(TrackAt(o, 0));
        // The ramp climbs to 7999, so a peak of at most 8 leaves only the small remainder from the
        // bin at N/2.
        if (c.silenced)
            EXPECT_LE(*std::max_element(after.begin(), after.end()), 8) << c.precision;
        else
            EXPECT_EQ(after, before) << c.precision;
        DeleteProjekt(o);
    }
}

// Growing from 512 to 2048 bins repeats each old value four times, so new bin k holds old bin k /
// 4: bins 0 to 3 give 0, bin 4 gives 1 and bin 2047 gives 511. Shrinking averages each group of
// four, which brings the old values back.
TEST_F(Spectral, CurvesFollowTheResolution) {
    gSpectralParams.Resolution = 1024;
    ASSERT_EQ(PrepareSpectralBuffers(), 1);
    std::vector<float>& f = SpectralCurves()->slots[0].FilterCurve;
    for (int i = 0; i < 512; ++i)
        f[static_cast<size_t>(i)] = static_cast<float>(i);
    gSpectralParams.Resolution = 4096;
    ASSERT_EQ(PrepareSpectralBuffers(), 1);
    // Fetched anew because changing the resolution replaces the store; the reference f must not be
    // used after that.
    const std::vector<float>& grown = SpectralCurves()->slots[0].FilterCurve;
    EXPECT_FLOAT_EQ(grown[0], 0.0f);
    EXPECT_FLOAT_EQ(grown[3], 0.0f);
    EXPECT_FLOAT_EQ(grown[4], 1.0f);
    EXPECT_FLOAT_EQ(grown[2047], 511.0f);
    gSpectralParams.Resolution = 1024;
    ASSERT_EQ(PrepareSpectralBuffers(), 1);
    EXPECT_FLOAT_EQ(SpectralCurves()->slots[0].FilterCurve[1], 1.0f); // mean of four 1s
    EXPECT_EQ(gSpectralSizes.AllocatedSize, 1024);
}

// A preset is a pair: a .tfi profile with the parameters and a .tfix file with the three curves
// one after another, 3 * 2048 floats of 4 bytes or 24576 bytes at this resolution.
TEST_F(Spectral, ThePresetPairRoundTripsAndRefusesUnlistedValues) {
    gSpectralParams.Resolution = 4096;
    ASSERT_EQ(PrepareSpectralBuffers(), 1);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 2048; ++i)
            SpectralCurves()->slots[k].FilterCurve[static_cast<size_t>(i)] = 0.25f * (k + 1);
    gSpectralParams.Vol = -3.7f;
    gSpectralSizes.Volold = 0.5f;
    SaveSpectralPreset(folder.string());
    const std::string base = SpectralPresetBase(folder.string());
    EXPECT_EQ(std::filesystem::file_size(base + ".tfix"), 3u * 2048 * 4);
    const char* section = "Spektral-Filter-Parameter";
    // Vol is written as a whole number cut towards zero, so -3.7 is saved as -3 and comes back as
    // -3.0, while Volold keeps its fraction.
    EXPECT_EQ(platform::ProfileReadString(base + ".tfi", section, "Vol", ""), "-3");
    EXPECT_EQ(platform::ProfileReadString(base + ".tfi", section, "Volold", ""), "0.500000");
    EXPECT_EQ(platform::ProfileReadString(base + ".tfi", section, "Resolution", ""), "4096");
    // The outside tools read the pair as written: the keys in their order,
    // the curves as little-endian float32.
    const std::string keys = CommandOutput("crudini --get '" + base + ".tfi' " + section);
    EXPECT_EQ(keys.substr(0, keys.find('\n')), "Resolution");
    EXPECT_NE(keys.find("Zoomy_Filter\nAnal_Frames\nVol\nVolold"), std::string::npos);
    // Skips two curves of 2048 floats, 16384 bytes, to read the first value of the third, which
    // was filled with 0.75.
    const std::string floats = CommandOutput("od -A n -t f4 -j " + std::to_string(2 * 2048 * 4) +
                                             " -N 4 '" + base + ".tfix'");
    EXPECT_NEAR(std::strtod(floats.c_str(), nullptr), 0.75, 1e-6);

    // Wipes parameters and curves so that what is found after loading can only come from the
    // files. Loading must also bring the store back to 4096, or bin 2047 would not exist.
    SetSpectralDefaults(false);
    SetSpectralFirstUse(true);
    PrepareSpectralBuffers();
    LoadSpectralPreset(folder.string());
    EXPECT_EQ(gSpectralParams.Resolution, 4096);
    EXPECT_EQ(gSpectralSizes.ResolutionIndex, 4);
    EXPECT_FLOAT_EQ(gSpectralParams.Vol, -3.0f);
    EXPECT_FLOAT_EQ(SpectralCurves()->slots[2].FilterCurve[2047], 0.75f);

    // Values without a set-up keep the current ones; a missing Vol is 0.
    const struct {
        const char* key;
        // Being a power of two is not enough: 262144 is one and is still refused.
        const char* value;
    } bad[] = {{"Resolution", "1000"},
               {"Resolution", "262144"},
               {"Filter_Precision", "6"},
               {"Filter_Precision_Realtime", "11"},
               {"Mode", "7"}};
    for (const auto& b : bad)
        ASSERT_TRUE(platform::ProfileWriteString(base + ".tfi", section, b.key, b.value));
    ASSERT_TRUE(platform::ProfileDeleteKey(base + ".tfi", section, "Vol"));
    gSpectralParams.Vol = 5.0f;
    // Set by hand to a value that is neither in the file nor refused, so that finding 4 afterwards
    // proves the current value was kept. Vol gets 5 for the opposite reason: a missing key must
    // replace it with 0.
    gSpectralParams.Filter_Precision = 4;
    LoadSpectralPreset(folder.string());
    EXPECT_EQ(gSpectralParams.Resolution, 4096);
    EXPECT_EQ(gSpectralParams.Filter_Precision, 4);
    EXPECT_EQ(gSpectralParams.Filter_Precision_Realtime, 3);
    EXPECT_EQ(gSpectralParams.Mode, 1);
    EXPECT_FLOAT_EQ(gSpectralParams.Vol, 0.0f);
}

// Restoring brings back the threshold of -50 but not the mode: 2 was current when saving, 3 when
// restoring, and 3 stays.
TEST_F(Spectral, TheSavedCopyLeavesTheModeAndTheSnapshotSeesChanges) {
    gSpectralParams.Threshold = -50;
    gSpectralParams.Mode = 2;
    SaveSpectralParams();
    gSpectralParams.Threshold = 0;
    gSpectralParams.Mode = 3;
    RestoreSpectralParams();
    EXPECT_EQ(gSpectralParams.Threshold, -50);
    EXPECT_EQ(gSpectralParams.Mode, 3);
    TakeSpectralSnapshot();
    // Must come out 0 straight after the snapshot, otherwise the 1 below would prove nothing.
    EXPECT_EQ(SpectralParamsChanged(), 0);
    gSpectralParams.Scrollx = 1.5f; // compared against its whole number
    EXPECT_EQ(SpectralParamsChanged(), 1);
}

} // namespace
