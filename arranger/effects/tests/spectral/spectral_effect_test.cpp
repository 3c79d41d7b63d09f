/*
 * Runs the spectral effect on whole objects and checks what comes out of the shared curve store
 * and the tracks. The fixture puts the global parameters into a known state before each test, and
 * the helpers build a two-tone object, draw a high cut and measure the level of one tone.
 * Analysis, block preview and offline filtering all work from the same globals, so a test sets
 * these first, then prepares buffers, then runs. The vocoder fader test at the end stands apart
 * and needs none of this.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "arranger/effects/spectral/spectral_effect.h"
#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "arranger/model/project/arrangement/play_list_entry.h"

namespace {

class SpectralEffect : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        SetSpectralDefaults(false);
        gSpectralParams.Vol = 0.0f;
        gSpectralParams.Resolution = 2048;
        gSpectralParams.Channels = 3;
        SetSpectralFirstUse(true);
        SpectralRunType = 1;
        SpectralContinueFlag = 1;
    }
    // Also runs when an ASSERT has left a test between starting and stopping a preview, so the
    // preview is ended here, before the buffers it filters with are freed.
    void TearDown() override {
        StopSpectralPreview();
        FreeSpectralBuffers();
        SetSpectralFirstUse(true);
        ModelTest::TearDown();
    }
    // A stereo object of two tones, 500 Hz and 5 kHz.
    ProjektInfo* Tones(int32_t frames) {
        NewProjektParams r = Physical("tones", MEM_RAM | SI_STEREO, frames);
        ProjektInfo* p = CreateProjekt(&r);
        // The track is interleaved, so i / 2 in whole numbers gives both channels of a frame the
        // same time and value. The two tones peak at 14000 together, which fits int16.
        FillTrack(TrackAt(p, 0), [](int32_t i) {
            const double t = (i / 2) / 44100.0;
            return static_cast<int16_t>(7000.0 * std::sin(2 * M_PI * 500 * t) +
                                        7000.0 * std::sin(2 * M_PI * 5000 * t));
        });
        return p;
    }
    void HighCut() {
        ASSERT_EQ(PrepareSpectralBuffers(), 1);
        std::vector<float>& f = SpectralCurves()->slots[0].FilterCurve;
        // Bin k lies at k * 44100 / 2048 Hz, about 21.5 Hz apart: bin 92 (1981 Hz) keeps 1.0 and
        // bin 93 (2003 Hz) is the first to get 0.01, a cut of 40 dB.
        for (size_t k = 0; k < f.size(); ++k)
            f[k] = k * 44100.0 / 2048 < 2000.0 ? 1.0f : 0.01f;
    }
    // Goertzel recurrence: gives the power at hz in dB without a full transform. The step of 2
    // reads one channel, the left when from is even. The result grows with the span, so compare
    // only levels taken over the same range; the 1e-9 keeps log10 away from zero.
    static double Level(const std::vector<int16_t>& v, size_t from, size_t to, double hz) {
        const double w = 2 * M_PI * hz / 44100.0;
        double s1 = 0, s2 = 0;
        for (size_t i = from; i < to; i += 2) {
            const double s = v[i] + 2 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return 10 * std::log10(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2 + 1e-9);
    }
};

TEST_F(SpectralEffect, TheAnalysedSpanFollowsTheMode) {
    NewProjektParams a = Arrangement("Song.VIP", 2, 1);
    ProjektInfo* song = CreateProjekt(&a);
    ProjektInfo* source = Tones(441000);
    PlayListEntry* e = PlaceObject(TrackAt(song, 0), source, 0, 441000, PLE_SELECTED);
    e->ple_SourceStart = 0;
    e->ple_SourceEnd = 441000;
    const struct {
        int16_t mode;
        float seconds;
        bool refused;
    } cases[] = {{1, 1.0f, false}, {3, 0.5f, false}, {1, -1.0f, true}, {2, -0.5f, true}};
    for (const auto& c : cases) {
        gSpectralParams.Mode = c.mode;
        services.Clear();
        // The return value is 1 for a refused span too, so only the message box and the curve tell
        // the cases apart. The third case reuses slot 0, which the first one filled, so its zeros
        // mean that a refusal clears the curve.
        EXPECT_EQ(AnalyseSpectrum(song, c.seconds, 44100), 1);
        const std::vector<float>& curve = SpectralCurves()->slots[c.mode - 1].AnalysisCurve;
        // 5000 * 2048 / 44100 is 232.2, so bin 232; the bin 40 higher, near 5857 Hz, holds neither
        // tone and serves as the background.
        const size_t tone = static_cast<size_t>(std::lround(5000.0 * 2048 / 44100));
        if (c.refused) {
            EXPECT_FALSE(services.Texts("MessageBox").empty()) << c.mode << " " << c.seconds;
            for (float v : curve)
                ASSERT_EQ(v, 0.0f);
        } else {
            EXPECT_TRUE(services.Texts("MessageBox").empty());
            EXPECT_GT(curve[tone], 100.0f * curve[tone + 40]) << c.mode;
        }
    }
    DeleteProjekt(song);
    DeleteProjekt(source);
}

// The drawn curve through the effect: the high tone goes, the low one
// stays; preview blocks give the same values as the offline pass.
TEST_F(SpectralEffect, TheEffectAndItsPreviewFilterTheObjectAlike) {
    ProjektInfo* o = Tones(44100);
    HighCut();
    const std::vector<int16_t> before = TrackValues(TrackAt(o, 0));
    ASSERT_EQ(StartSpectralPreview(o, 0, 8192), 1);
    std::vector<int16_t> live;
    std::vector<int16_t> block(8192);
    // The preview keeps its own position from block to block. Six blocks make 49152 values out of
    // 88200, so the comparison stays clear of the object's end.
    for (int k = 0; k < 6; ++k) {
        RenderSpectralPreview(o, block.data(), 8192);
        live.insert(live.end(), block.begin(), block.end());
    }
    StopSpectralPreview();
    // Rewrites the object in place, so the preview blocks have to be collected before this.
    ASSERT_EQ(ApplySpectralEffect(o, 0, o->pi_Size), 1);
    const std::vector<int16_t> after = TrackValues(TrackAt(o, 0));
    const size_t from = 8192, to = 80000;
    EXPECT_NEAR(Level(after, from, to, 500), Level(before, from, to, 500), 0.5);
    EXPECT_LT(Level(after, from, to, 5000), Level(before, from, to, 5000) - 30);
    for (size_t i = 0; i < live.size(); ++i)
        ASSERT_LE(std::abs(live[i] - after[i]), 1) << i;
    DeleteProjekt(o);
}

} // namespace

namespace {

// Level faders count in dB around position 40: 34 gives -6 dB and 40 a gain of 1, while position 0
// of the noise fader drops to -100 dB, a gain of 1e-5. Pitch starts at 27.5 Hz and doubles every
// 1200 steps; 4899 gives the 440 Hz of 4800, not about 466, so the remainder is dropped.
TEST(VocoderFaders, PositionsBecomeLevelsAndPitch) {
    const struct {
        int32_t id, position;
        float VocoderSettings::*field;
        float value;
    } cases[] = {
        {700, 90, &VocoderSettings::Smoothing, 90.0f},
        {701, 0, &VocoderSettings::NoiseLevelDb, -100.0f},
        {701, 0, &VocoderSettings::NoiseGain, 1e-5f},
        {702, 34, &VocoderSettings::ImpulseLevelDb, -6.0f},
        {702, 40, &VocoderSettings::ImpulseGain, 1.0f},
        {704, 50, &VocoderSettings::SampleLevelDb, 10.0f},
        {703, 1200, &VocoderSettings::PitchHz, 55.0f},
        {703, 4899, &VocoderSettings::PitchHz, 27.5f * 16.0f},
        {703, 0, &VocoderSettings::PitchHz, 27.5f},
    };
    for (const auto& c : cases) {
        gVocoderSettings = VocoderSettings{};
        SetVocoderFader(c.id, c.position);
        // The tolerance is relative for values above 1 and a flat 0.001 below.
        EXPECT_NEAR(gVocoderSettings.*c.field, c.value, 1e-3f * std::max(1.0f, c.value))
            << c.id << " " << c.position;
    }
    gVocoderSettings = VocoderSettings{};
}

} // namespace
