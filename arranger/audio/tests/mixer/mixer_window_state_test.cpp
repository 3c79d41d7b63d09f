// The mixer window's laws on the records and what an offline render makes
// of them.

#include <cmath>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/mixer_window_state.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/core/flag_words.h"

namespace {

class MixerStateTest : public PlaybackTest {
protected:
    // An arrangement of mono tracks (row 12: 32 tracks) and the window's
    // state on it.
    ProjektInfo* Song(int32_t tracks, int32_t row = 12) {
        ProjektInfo* song = Arrangement(row, tracks, 44100);
        PlayWholeOnce(song);
        // Fader moves act on the attached project, so a new song takes over from the one before.
        state.Attach(song);
        return song;
    }

    // Takes one channel of interleaved stereo from frame `from` on: channel 1 from frame 4000
    // starts at value 8001. With nothing left to measure it gives 0 and does not divide.
    double Rms(const std::vector<int16_t>& v, int channel, size_t from) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = from * 2 + static_cast<size_t>(channel); i < v.size(); i += 2, ++n) {
            sum += static_cast<double>(v[i]) * v[i];
        }
        return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n));
    }

    MixerWindowState state;
};

TEST_F(MixerStateTest, ControlLawsWriteTheRecords) {
    ProjektInfo* song = Song(24);
    SampleInfo* t0 = TrackAt(song, 0);
    // A reference into the song, so the checks see what each fader move has just written.
    const MixerBlock& mb = song->pi_Mixer;
    struct Case {
        int32_t id;
        int32_t value;
        std::function<void()> check;
    };
    const Case cases[] = {
        {424, 30,
         [&] {
             // A position of 30 means -10 dB, and as an amplitude that is 10 to the power -0.5,
             // about 0.316.
             EXPECT_NEAR(t0->si_Strip.cs_Gain, std::pow(10.0, -0.5), 1e-6);
             EXPECT_EQ(state.Label(0), "-10");
         }},
        {424, 31, [&] { EXPECT_EQ(state.Label(0), "-8"); }},
        {424, 60,
         [&] {
             EXPECT_EQ(state.Label(0), "0");
             EXPECT_FLOAT_EQ(t0->si_Strip.cs_Gain, 1.0f);
         }},
        {424, 0,
         [&] {
             // The bottom position is no small gain but silence: a volume of -32768 makes the
             // track's gain, si_Volume + 32768, zero.
             EXPECT_EQ(state.Label(0), "off");
             EXPECT_EQ(t0->si_Volume, -32768);
         }},
        {kMixerMasterLeft, 50,
         [&] {
             // The master's 0 dB lies at 50, not at 60 as on a track. Ten steps more give 5 dB, so
             // a step there is half a decibel.
             EXPECT_FLOAT_EQ(mb.mb_GainL, 1.0f);
             EXPECT_EQ(state.Label(8), "0");
         }},
        {kMixerMasterRight, 60, [&] { EXPECT_NEAR(20 * std::log10(mb.mb_GainR), 5.0, 1e-5); }},
        {1011, 25, [&] { EXPECT_FLOAT_EQ(mb.mb_EqBands[0].gainDb, 0.0f); }},
        {1011, 50, [&] { EXPECT_FLOAT_EQ(mb.mb_EqBands[0].gainDb, 12.5f); }},
        {1029, 50,
         [&] {
             // The pan is kept twice, as si_Pan with 0 for the centre and as cs_Pan with 1.0, and
             // one move has to write both.
             EXPECT_EQ(t0->si_Pan, 0);
             EXPECT_FLOAT_EQ(t0->si_Strip.cs_Pan, 1.0f);
         }},
        {1029, 100, [&] { EXPECT_EQ(t0->si_Pan, 32767); }},
        {1008, 100, [&] { EXPECT_EQ(t0->si_Send0, 32768); }},
        {kMixerReturnKnob, 0, [&] { EXPECT_FLOAT_EQ(mb.mb_Return0Db, -100.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " at " << c.value);
        // A previous value of -1 means no linked move, so the list of partner moves is empty.
        EXPECT_TRUE(state.OnFaderChange(c.id, c.value, -1).empty());
        c.check();
    }
}

TEST_F(MixerStateTest, ShiftLinksMoveThePartnerBanksNeedTheTracks) {
    Song(24);
    struct Case {
        int32_t id;
        int32_t value;
        int32_t previous;
        std::vector<LinkedMove> moves;
    };
    // Gives the partners known positions: 424 at 40, 432 at 50 and 1030 at 60. The expected moves
    // below start from these.
    state.OnFaderChange(424, 40, -1);
    state.OnFaderChange(432, 50, -1);
    state.OnFaderChange(1030, 60, -1);
    // Track faders move together: 432 goes down by 5, so 424 goes from 40 to 35. Pans move against
    // each other: 1029 goes up by 10 and 1030 from 60 to 50. A previous value of -2 mirrors the
    // position itself, so 30 gives 70.
    const Case cases[] = {
        {432, 45, 50, {{424, 35}}},   {kMixerMasterLeft, 40, 50, {{kMixerMasterRight, 40}}},
        {1029, 30, 20, {{1030, 50}}}, {1029, 30, -2, {{1030, 70}}},
        {1038, 30, 20, {}},           {433, 20, -1, {}},
    };
    for (const Case& c : cases) {
        const std::vector<LinkedMove> moves = state.OnFaderChange(c.id, c.value, c.previous);
        ASSERT_EQ(moves.size(), c.moves.size()) << c.id;
        for (size_t i = 0; i < moves.size(); ++i) {
            EXPECT_EQ(moves[i].id, c.moves[i].id);
            EXPECT_EQ(moves[i].value, c.moves[i].value) << c.id;
        }
    }
    EXPECT_FALSE(state.SelectBank(3)) << "\" 25-32\" on 24 tracks";
    EXPECT_TRUE(state.SelectBank(2));
    // A bank is eight strips, so bank 2 begins at track 16, and with 24 tracks bank 3 would have
    // none.
    EXPECT_EQ(state.Project()->pi_FirstMixerTrack, 16);
    EXPECT_EQ(ShownStrips[0], &TrackAt(state.Project(), 16)->si_Strip);
    EXPECT_FALSE(state.SelectBank(2)) << "the bank shown";
}

TEST_F(MixerStateTest, MetersLightTheirSegmentsAndDecay) {
    struct Case {
        int32_t level;
        int32_t segments;
        int32_t height;
    };
    // Level 0 still lights one segment, and full scale lights 16 and the whole height.
    for (const Case& c : {Case{16422, 12, 104}, Case{0, 1, 8}, Case{32767, 16, 130}}) {
        EXPECT_EQ(MeterLitSegments(c.level), c.segments) << c.level;
        EXPECT_EQ(MeterLitHeight(c.level, 130), c.height) << c.level;
    }
    ProjektInfo* song = Song(6, 11);
    // Strip j is track pi_FirstMixerTrack + j; a stereo track takes its
    // larger peak.
    ASSERT_EQ(TrackAt(song, 4)->si_Channels, 2);
    // Track 4 is stereo and keeps the larger value, 3000. Track 0 keeps its first value of 2000,
    // and the 9000 is not used.
    state.SetMeterLevel(4, 1000, 3000);
    state.SetMeterLevel(0, 2000, 9000);
    // Index -1 is the master, whose two values go to meters 8 and 9.
    state.SetMeterLevel(-1, 500, 700);
    // There is no track 40 in this song, and the call must leave the other meters as they are.
    state.SetMeterLevel(40, 30000, 30000);
    EXPECT_EQ(state.Meter(4).level, 3000);
    EXPECT_EQ(state.Meter(0).level, 2000);
    EXPECT_EQ(state.Meter(8).level, 500);
    EXPECT_EQ(state.Meter(9).level, 700);
    state.DecayMeters();
    // Each decay leaves seven tenths: 3000 becomes 2100 and 700 becomes 490. Meter 0 goes through
    // two, from 2000 to 1400 to 980.
    EXPECT_EQ(state.Meter(4).level, 2100);
    EXPECT_EQ(state.Meter(9).level, 490);
    // The meter is held when recording is active and the track is a target, so both are set here.
    Recording().RecordActive = 1;
    SetFlagBits(TrackAt(song, 4)->si_TrackFlags, kRecordTargetTrack);
    state.DecayMeters();
    // The recording state is shared beyond this test, so it is cleared before the checks.
    Recording().RecordActive = 0;
    EXPECT_EQ(state.Meter(4).level, 2100) << "a record target keeps its meter";
    EXPECT_EQ(state.Meter(0).level, 980);
}

TEST_F(MixerStateTest, FaderPanAndBandChangeTheRenderedSine) {
    const auto sine = [](double hz) {
        return [hz](int32_t f, int32_t) {
            return static_cast<int16_t>(32767.0 * std::sin(2.0 * M_PI * hz * f / 44100.0));
        };
    };
    // The sources first: the fixture deletes the arrangements before them.
    const float centre = MixerBlockTemplate.mb_EqBands[0].centreHz;
    ASSERT_GT(centre, 0.0f);
    ProjektInfo* tone = Source("tone", 44100, 1, sine(1000));
    // The amplitude leaves headroom: raised by 12.5 dB, about 4.2 times, 3000 stays near 12650 and
    // does not clip.
    ProjektInfo* band = Source("band", 44100, 1, [&](int32_t f, int32_t) {
        return static_cast<int16_t>(3000.0 * std::sin(2.0 * M_PI * centre * f / 44100.0));
    });
    ProjektInfo* song = Song(1, 0);
    song->pi_FormatCode = 0;
    Place(song, 0, tone, 0, 0, 44100);
    const std::vector<int16_t> full = RenderToFile(song, 44100);
    state.Attach(song);
    state.OnFaderChange(424, 30, -1);
    const std::vector<int16_t> down = RenderToFile(song, 44100);
    // The first 4000 frames are left out so that the start does not weigh on the ratio.
    EXPECT_NEAR(20 * std::log10(Rms(down, 0, 4000) / Rms(full, 0, 4000)), -10.0, 0.1);
    state.OnFaderChange(424, 60, -1);

    ProjektInfo* pair = Song(2, 1);
    Place(pair, 0, tone, 0, 0, 44100);
    state.OnFaderChange(1029, 0, -1);
    const std::vector<int16_t> left = RenderToFile(pair, 44100);
    EXPECT_GT(Rms(left, 0, 4000), 1000.0);
    // Measured from frame 0 and compared exactly: at the left end the right channel gets nothing,
    // not just little.
    EXPECT_EQ(Rms(left, 1, 0), 0.0);

    // The band's sine was made at the template's centre frequency, so the arrangement has to have
    // the same one for the rise to show in full.
    ASSERT_EQ(pair->pi_Mixer.mb_EqBands[0].centreHz, centre);
    ProjektInfo* banded = Song(2, 1);
    Place(banded, 0, band, 0, 0, 44100);
    state.OnFaderChange(1029, 0, -1);
    // Rendered with the pan already at the left, so that the band is the one thing that differs
    // between the two renders.
    const std::vector<int16_t> flat = RenderToFile(banded, 44100);
    state.OnFaderChange(1011, 50, -1);
    const std::vector<int16_t> raised = RenderToFile(banded, 44100);
    EXPECT_NEAR(20 * std::log10(Rms(raised, 0, 8000) / Rms(flat, 0, 8000)), 12.5, 0.5);
}

} // namespace
