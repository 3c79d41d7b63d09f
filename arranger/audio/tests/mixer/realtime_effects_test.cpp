// The track equaliser measured from rendered samples, designed in code and
// read with a project, the reverb's decay, and the saturating kernels.

#include <algorithm>
#include <cmath>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/mix_kernels.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/mixer/realtime_reverb.h"
#include "arranger/audio/mixer/track_equaliser.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "platform/audio/manual_backend.h"
#include "platform/timer/clock.h"
#include "platform/timer/periodic_timer.h"

namespace {

// Measures effects by their output instead of their coefficients. The equaliser tests play a song
// of two tones through a manually stepped device and compare the level of each tone with its
// input, once with stages designed by a direct call and once with stages that come from loading a
// saved project. The reverb test feeds in an impulse and times the fall of its tail, and the
// kernel test checks exact integers at the limits of 16 bits. Levels are taken from the left
// channel of interleaved stereo over a half-open range of frames, which must not be empty.
double Rms(const std::vector<int16_t>& stereo, int32_t from, int32_t to) {
    double sum = 0.0;
    for (int32_t k = from; k < to; ++k) {
        sum += static_cast<double>(stereo[static_cast<size_t>(k) * 2]) *
               stereo[static_cast<size_t>(k) * 2];
    }
    return std::sqrt(sum / (to - from));
}

class EqualiserTest : public PlaybackTest {
protected:
    static constexpr double kAmplitude = 4000.0;

    // 1 kHz for the first 30000 frames, 15 kHz for the next 30000.
    static int16_t Tone(int32_t f, int32_t) {
        const double hz = f < 30000 ? 1000.0 : 15000.0;
        return static_cast<int16_t>(kAmplitude * std::sin(2.0 * M_PI * hz * f / 44100.0));
    }

    ProjektInfo* ToneSong(ProjektInfo* tone) {
        ProjektInfo* song = Arrangement(1, 2, 60000);
        Place(song, 0, tone, 0, 0, 60000);
        TrackAt(song, 0)->si_Pan = 0;
        // Playing once lets the playing flag drop at the end, which is what ends the loop in
        // PlayToEnd.
        song->pi_PlayFlags = PF_ONCE;
        return song;
    }

    // Plays through the manual device with the environment installed (which
    // the tests install before reading a project, as the shell does).
    std::vector<int16_t> PlayToEnd(ProjektInfo* song) {
        EXPECT_EQ(PlayDocument(song, 0, 0), 1);
        // The limit of 100 rounds keeps a song that never stops from hanging the test.
        for (int i = 0; i < 100 && Playback().PlayingFlag.load(); ++i) {
            backend.step(4096);
            Pump();
        }
        // Units are closed and pumped while the environment still stands; only then are its
        // pointers to the fixture's members taken out.
        CloseAllPlayUnits();
        Pump();
        InstallPlaybackEnvironment({});
        const auto& bytes = backend.playedData();
        // Two pointers select the vector's range constructor, so the device's bytes are copied out
        // as 16-bit values.
        return {reinterpret_cast<const int16_t*>(bytes.data()),
                reinterpret_cast<const int16_t*>(bytes.data() + bytes.size())};
    }

    static void ExpectBoostAtTheCentreOnly(const std::vector<int16_t>& out) {
        ASSERT_GE(out.size(), 60000u * 2);
        // The RMS of a sine is its amplitude over the root of two, here about 2828. Doubled, the
        // amplitude is near 8000, far from clipping, so saturation cannot distort the ratio.
        const double input = kAmplitude / std::sqrt(2.0);
        // Skip the filter's settling after each start; +6 dB is a factor 1.995.
        EXPECT_NEAR(Rms(out, 5000, 29000) / input, 1.995, 0.1);
        EXPECT_NEAR(Rms(out, 35000, 59000) / input, 1.0, 0.1);
    }

    platform::ManualAudioBackend backend;
    platform::ManualClock clock;
    platform::ManualTimer timer;
};

TEST_F(EqualiserTest, SixDecibelBandDoublesASineAtItsCentreAndLeavesAFarOneAlone) {
    ProjektInfo* song = ToneSong(Source("tone", 60000, 1, Tone));
    CurrentProjekt = song;
    ChannelStrip& strip = TrackAt(song, 0)->si_Strip;
    strip.cs_EqBand2 = {6.0f, 1000.0f, 1.0f};
    // The stages are derived from the band, so the band has to be filled in first.
    LoadEqualizerStages(&strip);
    InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
    ExpectBoostAtTheCentreOnly(PlayToEnd(song));
}

TEST_F(EqualiserTest, ALoadedTracksBandIsDesignedAtItsProjectsRateAndPlays) {
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate documents{1, &frames};
    SetDocumentTemplate(&documents);
    InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
    std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
    ProjektInfo* song = ToneSong(DiskSource("tone.HDP", 60000, Tone));
    // Only the gain is set. The centre keeps its default, and the stages are not designed here, so
    // the boost heard later has to come from loading.
    TrackAt(song, 0)->si_Strip.cs_EqBand2.gainDb = 6.0f;
    ASSERT_EQ(SaveProject(0, song), 1) << ::testing::PrintToString(services.Texts("MessageBox"));
    // The arrangement was made last, after its source, so it is the back entry. It leaves the
    // fixture's list before it is deleted, or the list would keep a dangling pointer.
    projects.pop_back();
    DeleteProjekt(song);

    // No project is current while the file is read.
    CurrentProjekt = nullptr;
    ProjektInfo* loaded = LoadProject((std::string(VipDirectory) + "/Song").c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(TrackAt(loaded, 0)->si_EntryCount, 1);
    // A gain other than zero shows that the stage was designed during the load, before playback
    // starts.
    EXPECT_NE(TrackAt(loaded, 0)->si_Strip.cs_EqStage2.eq_InputGain, 0.0f);
    ExpectBoostAtTheCentreOnly(PlayToEnd(loaded));
    // The loaded arrangement goes with its document, and the source with it.
    documents.closeAllDocuments();
    SetDocumentTemplate(nullptr);
    // The projects still listed are gone by now, so the fixture must not touch them again.
    projects.clear();
}

TEST(RealtimeReverbTest, ImpulseDecaysFirstThirtyDecibelsAtTheSixtyDecibelRate) {
    ReverbState reverb;
    reverb.rv_RoomSize = 50.0f;
    reverb.rv_DecayMs = 1000.0f;
    reverb.rv_Damping = 0.75f;
    SetRealtimeEchoParams(&reverb);
    ASSERT_NE(reverb.rv_Buffer, nullptr);
    // At 44100 frames a second 2205 frames are 50 ms.
    EXPECT_EQ(reverb.rv_CombDelays[0], 2205);
    EXPECT_EQ(reverb.rv_CombDelays[5], 3933);
    EXPECT_EQ(reverb.rv_AllpassDelays[1], 1543);

    constexpr int32_t kFrames = 44100 * 2;
    constexpr int32_t kWindow = 2205; // 50 ms
    std::vector<int16_t> block(static_cast<size_t>(kFrames) * 2, 0);
    // One loud frame on both channels; all that follows in the block is the reverb's own tail.
    block[0] = block[1] = 30000;
    for (int32_t at = 0; at < kFrames; at += 4096) {
        const int32_t n = std::min(4096, kFrames - at);
        // The length counts values, not frames, hence n * 2. The state carries the tail from one
        // block to the next, and the last block has only 2184 frames.
        ProcessRealtimeEcho(&reverb, block.data() + static_cast<size_t>(at) * 2, n * 2, 2);
    }
    FreeRealtimeEcho(&reverb);

    std::vector<double> db;
    for (int32_t w = 0; (w + 1) * kWindow <= kFrames; ++w) {
        double e = 0.0;
        for (int32_t k = w * kWindow; k < (w + 1) * kWindow; ++k) {
            e += static_cast<double>(block[static_cast<size_t>(k) * 2]) *
                 block[static_cast<size_t>(k) * 2];
        }
        // The small addend keeps the logarithm finite for a silent window, which then reads -90
        // dB.
        db.push_back(10.0 * std::log10(e / kWindow + 1e-9));
    }
    const auto peak = std::max_element(db.begin(), db.end());
    // Gives the index of the first window, from the peak on, that lies more than the given
    // distance below it, or the number of windows if there is none.
    auto reach = [&](double below) {
        return std::find_if(peak, db.end(), [&](double v) { return v < *peak - below; }) -
               db.begin();
    };
    // Timing starts 5 dB down, past the peak itself. Ten windows between the two marks would be
    // 22050 frames, or 0.5 seconds.
    const auto from = reach(5.0);
    const auto to = reach(35.0);
    ASSERT_LT(to, static_cast<long>(db.size())) << "the tail falls 35 dB within two seconds";
    const double seconds = (to - from) * kWindow / 44100.0;
    // 30 dB at the rate of 60 dB per decay time take half of it; the windows
    // are 50 ms wide and the damped combs decay a little faster.
    EXPECT_NEAR(seconds, 0.5, 0.1);
}

TEST(MixKernelsTest, SumsSaturateAndRampsFollowTheirLevels) {
    int16_t d[2] = {32767, -32768};
    const int16_t one[2] = {1, -1};
    // The counter is shared engine state, so the test checks its growth and not its value.
    const int32_t clipsL = Mixer().ClipCountLeft.load();
    MixStereoSaturate(one, d, 1, 0);
    EXPECT_EQ(d[0], 32767);
    EXPECT_EQ(d[1], -32768);
    EXPECT_EQ(Mixer().ClipCountLeft.load(), clipsL + 1);

    int16_t w[2] = {0, 32767};
    const int16_t s[2] = {0, 1};
    MixStereoAttenLeft(s, w, 1, 16384, 0);
    EXPECT_EQ(w[1], 32767) << "the plain channel saturates instead of wrapping";

    int16_t scaled[2] = {32767, -32768};
    // Level 65535 falls just short of unity, so both extremes lose one step.
    ScaleSamples16(scaled, 2, 65535);
    EXPECT_EQ(scaled[0], 32766);
    EXPECT_EQ(scaled[1], -32767);

    int16_t ramp[4] = {32767, 32767, 32767, 32767};
    // The level grows by 16383 with each value: 0, 16383, 32766, 49149. Halved to fit the shift by
    // 15, these are the factors 0, 8191, 16383 and 24574 expected below.
    RampVolumeUp16(ramp, 4, 0, 16383, 65535);
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[1], (32767 * 8191) >> 15);
    EXPECT_EQ(ramp[2], (32767 * 16383) >> 15);
    EXPECT_EQ(ramp[3], (32767 * 24574) >> 15);

    int16_t mono[4] = {32767, 32767, -1, -1};
    // Each side is halved before the sum, so 32767 gives 16383 + 16383 and -1 gives -1 + -1. The
    // result goes to both channels, as the last value shows.
    StereoToMono16(mono, 4);
    EXPECT_EQ(mono[0], 32766);
    EXPECT_EQ(mono[3], -2);

    int16_t gain[2] = {-1, 1000};
    ApplyGainSaturating(gain, 2, 32768, 1);
    EXPECT_EQ(gain[0], -1) << "halving rounds toward minus infinity";
    EXPECT_EQ(gain[1], 500);
}

} // namespace
