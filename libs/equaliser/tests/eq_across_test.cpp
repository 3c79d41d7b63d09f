/*
 * Runs the same tracks through ApplyFilterStage one at a time and through ApplyFilterStagesAcross
 * many at a time, and demands identical samples and identical filter history. Tracks builds the
 * input and owns both samples and stages; RunOneByOne produces the expected result, Tracks::Run
 * the actual one, and ExpectSameBits compares them. Both forms filter in place, so a second run
 * takes the first run's output as its input and continues from its history. The fixture forces one
 * SimdPath per test instance, and a path the processor lacks is skipped.
 */
#include "libs/equaliser/channel_equaliser.h"
#include "libs/equaliser/simd_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

struct Band {
    float gainDb, frequency, q;
};

constexpr Band kBands[] = {{3.0f, 120.0f, 1.0f},
                           {-4.0f, 1500.0f, 2.0f},
                           {12.0f, 9000.0f, 1.0f},
                           {-12.0f, 60.0f, 0.5f},
                           {9.0f, 3000.0f, 4.0f}};

// The design goes through the equaliser's global table and work stages, so entry 0 of each is
// overwritten on every call. Clearing the work stage first gives the returned copy an empty
// history, and the copy is unaffected by later designs.
EqStage Design(const Band& b) {
    EqualizerDesignCount = 1;
    EqualizerDesignTable[0] = {};
    EqualizerDesignTable[0].ep_Frequency = b.frequency;
    EqualizerDesignTable[0].ep_Bandwidth = EqualizerBandwidth(b.frequency, b.q, b.gainDb);
    EqualizerDesignTable[0].ep_GainDb = b.gainDb;
    EqualizerWorkStages[0] = {};
    DesignEqualizerStages(kRate);
    LoadStageCoefficients(0);
    return EqualizerWorkStages[0];
}

using Signal = int16_t (*)(int channel, int i);

// The 20000 amplitude leaves room for a boost to clip: 12 dB is a factor of about 3.98, which asks
// for a peak near 79,600, far beyond 32767.
int16_t SineAtCentres(int channel, int i) {
    const double f = kBands[channel % 5].frequency;
    return static_cast<int16_t>(std::lround(20000.0 * std::sin(2 * M_PI * f * i / kRate)));
}
// Depends on nothing but channel and index, so tracks built separately for the expected and the
// actual run get equal samples. The arithmetic is unsigned because it is meant to wrap.
int16_t Noise(int channel, int i) {
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u + static_cast<uint32_t>(channel) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    return static_cast<int16_t>(x >> 16);
}
// The half period grows with the channel, so lanes do not all flip together. Channel 0 holds
// -32768 for samples 0 to 19 and 32767 for samples 20 to 39; channel 3 flips first at sample 23.
int16_t FullScaleSquare(int channel, int i) {
    return ((i / (20 + channel)) % 2) != 0 ? int16_t{32767} : int16_t{-32768};
}
int16_t Silence(int, int) {
    return 0;
}

// Tracks of one buffer as the mixer hands them over: mono and stereo, with
// 0 to 3 of their bands on, each with stages of its own.
struct Tracks {
    struct Track {
        int channels;
        std::vector<int16_t> samples;
        std::vector<EqStage> stages;
    };
    std::vector<Track> tracks;

    Tracks(int count, int frames, Signal signal, bool monoOnly = false) {
        for (int t = 0; t < count; ++t) {
            // Every seventh track from 5 on varies its stage count: track 5 gets 1, track 12 gets
            // 0, track 19 gets 3 and track 26 gets 2. A run of 32 tracks therefore mixes all the
            // counts from 0 to 3.
            const int stageCount = t % 7 == 5 ? t % 4 : 3;
            Add(t, frames, signal, t % 3 == 1 && !monoOnly ? 2 : 1, stageCount, kBands);
        }
    }
    // Tracks of one kind: `channels` each and `stageCount` stages from `bands`.
    Tracks(int count, int frames, Signal signal, int channels, int stageCount,
           const Band (&bands)[5]) {
        for (int t = 0; t < count; ++t) {
            Add(t, frames, signal, channels, stageCount, bands);
        }
    }

    // Stage s of track t uses band (t + s) % 5, so track 4 with three stages gets bands 4, 0 and
    // 1. Taking the bands as a reference to an array of exactly five keeps that index in range.
    // The signal is asked for channel t * 2 + c, which differs for each channel of each track.
    void Add(int t, int frames, Signal signal, int channels, int stageCount,
             const Band (&bands)[5]) {
        Track track;
        track.channels = channels;
        for (int s = 0; s < stageCount; ++s) {
            track.stages.push_back(Design(bands[(t + s) % 5]));
        }
        track.samples.resize(static_cast<size_t>(frames * track.channels));
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < track.channels; ++c) {
                track.samples[static_cast<size_t>(i * track.channels + c)] = signal(t * 2 + c, i);
            }
        }
        tracks.push_back(std::move(track));
    }

    // Turns each channel into a lane of its own that starts at sample c and steps by the channel
    // count. Both lanes of a stereo track point at the same stages, and the channel number in the
    // lane tells them apart. The lanes hold raw pointers into the track vectors, so these must not
    // be resized before the call returns. A track without stages still hands over its lanes, and
    // its samples must come back unchanged.
    void Run(int frames) {
        std::vector<EqLane> lanes;
        for (Track& t : tracks) {
            for (int c = 0; c < t.channels; ++c) {
                EqLane lane{
                    t.samples.data() + c, t.channels, c, static_cast<int32_t>(t.stages.size()), {}};
                for (size_t s = 0; s < t.stages.size(); ++s) {
                    lane.el_Stages[s] = &t.stages[s];
                }
                lanes.push_back(lane);
            }
        }
        ApplyFilterStagesAcross(lanes.data(), static_cast<int>(lanes.size()), frames);
    }
};

// The one-track form, stage after stage, as the mixer ran it before.
void RunOneByOne(Tracks& tracks, int frames) {
    for (Tracks::Track& t : tracks.tracks) {
        for (EqStage& s : t.stages) {
            ApplyFilterStage(&s, t.samples.data(), frames, t.channels, t.channels);
        }
    }
}

void ExpectSameBits(const Tracks& a, const Tracks& b, const std::string& what) {
    for (size_t t = 0; t < a.tracks.size(); ++t) {
        const auto& x = a.tracks[t];
        const auto& y = b.tracks[t];
        ASSERT_EQ(0, std::memcmp(x.samples.data(), y.samples.data(), x.samples.size() * 2))
            << what << ", track " << t;
        ASSERT_EQ(0,
                  std::memcmp(x.stages.data(), y.stages.data(), x.stages.size() * sizeof(EqStage)))
            << what << ", history of track " << t;
    }
}

class EqualiserAcrossTracks : public testing::TestWithParam<SimdPath> {
protected:
    void SetUp() override {
        if (!ForceSimdPath(GetParam())) {
            GTEST_SKIP() << "the processor lacks this path";
        }
    }
    // Runs after a skipped SetUp too. It leaves the best path forced rather than clearing the
    // choice, which gives ActiveSimdPath the same answer.
    void TearDown() override { ForceSimdPath(BestSimdPath()); }
};

TEST_P(EqualiserAcrossTracks, GivesTheBitsOfTheOneTrackForm) {
    struct Case {
        const char* name;
        Signal signal;
    };
    const Case signals[] = {{"sines at the band centres", SineAtCentres},
                            {"noise", Noise},
                            {"full-scale square", FullScaleSquare},
                            {"silence", Silence}};
    // Frame counts off the 8-frame rows, and track counts off the 8 lanes;
    // two buffers in a row carry the history on.
    const int frameCounts[] = {8192, 1003, 5, 1};
    // With stereo tracks mixed in, every third from track 1, these make 43, 15 and 1 lanes; with
    // mono tracks alone they make 32, 11 and 1.
    const int trackCounts[] = {32, 11, 1};
    // Mono tracks alone fill whole batches of lanes whose values follow
    // each other.
    for (const bool monoOnly : {false, true}) {
        for (const Case& c : signals) {
            for (const int frames : frameCounts) {
                for (const int count : trackCounts) {
                    Tracks expected(count, frames, c.signal, monoOnly);
                    Tracks actual(count, frames, c.signal, monoOnly);
                    for (int buffer = 0; buffer < 2; ++buffer) {
                        RunOneByOne(expected, frames);
                        actual.Run(frames);
                        ExpectSameBits(expected, actual,
                                       std::string(c.name) + ", " + std::to_string(frames) +
                                           " frames, " + std::to_string(count) +
                                           (monoOnly ? " mono" : "") + " tracks, buffer " +
                                           std::to_string(buffer));
                    }
                }
            }
        }
    }
}

// Coefficients far outside any design (as from a damaged file) drive the
// stage into infinities and NaNs; the vector forms saturate them as lrintf does.
TEST_P(EqualiserAcrossTracks, SaturatesRunawayValuesAsTheScalarForm) {
    const int frames = 64;
    for (const bool monoOnly : {false, true}) {
        // Nine tracks are one more than the eight lanes of a batch; with stereo tracks mixed in
        // they make 12 lanes. The gains below are indexed by track, so there must be at least as
        // many of them as tracks.
        Tracks expected(9, frames, FullScaleSquare, monoOnly);
        const float gains[] = {1e30f, -1e30f, 3e38f, 1e20f, 1e10f, 1e5f, 2.0f, -7.0f, 1e38f};
        for (size_t t = 0; t < expected.tracks.size(); ++t) {
            for (EqStage& s : expected.tracks[t].stages) {
                s.eq_InputGain = gains[t];
                s.eq_C1 = t % 2 == 0 ? 1.5f : -3.0f;
            }
        }
        // Copied after the coefficients are overwritten and before either form runs, so both start
        // from the same stages. The copy owns its vectors, and Run points its lanes at those.
        Tracks actual = expected;
        RunOneByOne(expected, frames);
        actual.Run(frames);
        ExpectSameBits(expected, actual, monoOnly ? "runaway, mono" : "runaway");
    }
}

// Every kernel form on its own: one batch of lanes with 1 to 3 stages each,
// whole (eight mono lanes run the plain form) or with empty lanes, values
// that follow each other or every second one (a stereo track's channels);
// frame counts that leave the pipeline fewer rows than stages and tails
// shorter than a row; inputs that saturate at both ends, and coefficients
// that drive the stages into infinities and NaNs.
TEST_P(EqualiserAcrossTracks, EachBatchFormGivesTheBitsOfTheOneTrackForm) {
    struct Layout {
        const char* name;
        int tracks;
        int channels;
    };
    // Tracks times channels gives 8, 8, 5 and 2 lanes, so no layout needs more than one batch.
    const Layout layouts[] = {{"eight mono lanes", 8, 1},
                              {"four stereo tracks", 4, 2},
                              {"five mono lanes", 5, 1},
                              {"one stereo track", 1, 2}};
    // Boosts only, so that the square overshoots both ends.
    constexpr Band kBoosts[] = {{12.0f, 9000.0f, 1.0f},
                                {9.0f, 3000.0f, 4.0f},
                                {12.0f, 5000.0f, 2.0f},
                                {6.0f, 200.0f, 1.0f},
                                {12.0f, 12000.0f, 0.7f}};
    enum class Input { Noise, LoudSquare, Runaway };
    struct InputCase {
        const char* name;
        Input input;
    };
    const InputCase inputs[] = {{"noise", Input::Noise},
                                {"saturating square", Input::LoudSquare},
                                {"runaway coefficients", Input::Runaway}};
    // In rows of eight frames, 7 is a tail alone, 9 is one row and one frame, 24 is three whole
    // rows and 31 is three rows and a tail of seven. With three stages, 8 to 17 frames give only
    // one or two rows, fewer than the stages.
    const int frameCounts[] = {1, 7, 8, 9, 16, 17, 24, 31, 200};
    for (int stages = 1; stages <= 3; ++stages) {
        for (const Layout& layout : layouts) {
            for (const InputCase& in : inputs) {
                // Gathered over all the frame counts, because a short buffer cannot be expected to
                // reach both ends: the square's first 20 samples are all -32768, so the input of
                // the runs up to 17 frames never goes high.
                bool hitTop = false;
                bool hitBottom = false;
                for (const int frames : frameCounts) {
                    const bool loud = in.input != Input::Noise;
                    Tracks expected(layout.tracks, frames, loud ? FullScaleSquare : Noise,
                                    layout.channels, stages, loud ? kBoosts : kBands);
                    if (in.input == Input::Runaway) {
                        // One gain per track, enough for the largest layout of eight tracks; a
                        // larger layout needs more entries.
                        const float gains[] = {1e30f, -1e30f, 3e38f, 1e20f,
                                               1e10f, 2.0f,   -7.0f, 1e38f};
                        for (size_t t = 0; t < expected.tracks.size(); ++t) {
                            for (EqStage& s : expected.tracks[t].stages) {
                                s.eq_InputGain = gains[t];
                                s.eq_C1 = t % 2 == 0 ? 1.5f : -3.0f;
                            }
                        }
                    }
                    Tracks actual = expected;
                    for (int buffer = 0; buffer < 2; ++buffer) {
                        RunOneByOne(expected, frames);
                        actual.Run(frames);
                        ExpectSameBits(expected, actual,
                                       std::to_string(stages) + " stages, " + layout.name + ", " +
                                           in.name + ", " + std::to_string(frames) +
                                           " frames, buffer " + std::to_string(buffer));
                    }
                    // Looking at the expected tracks is enough, since the actual ones have just
                    // been compared with them bit for bit.
                    for (const Tracks::Track& t : expected.tracks) {
                        for (const int16_t v : t.samples) {
                            hitTop = hitTop || v == 32767;
                            hitBottom = hitBottom || v == -32768;
                        }
                    }
                }
                // Keeps the saturating case honest: without clipped samples at both ends, the
                // comparison could pass without the clamps having been exercised.
                if (in.input == Input::LoudSquare) {
                    EXPECT_TRUE(hitTop && hitBottom)
                        << stages << " stages, " << layout.name << ": the square saturates";
                }
            }
        }
    }
}

// The names are indexed by the enum's value, so they must follow the order of SimdPath. GoogleTest
// accepts only letters, digits and underscores here, and each name must be unique.
std::string PathName(const testing::TestParamInfo<SimdPath>& info) {
    static const char* const names[] = {"Scalar", "Sse2", "Avx2"};
    return names[static_cast<int>(info.param)];
}

// Scalar and Sse2 are never refused, since BestSimdPath returns at least Sse2; only the Avx2
// instances can be skipped.
INSTANTIATE_TEST_SUITE_P(Paths, EqualiserAcrossTracks,
                         testing::Values(SimdPath::Scalar, SimdPath::Sse2, SimdPath::Avx2),
                         PathName);

} // namespace
