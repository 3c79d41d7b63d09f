// Arrangements of generated signals played through the file device, against
// a mix the test computes from the objects' spans, fades, volumes and pans.

#include <algorithm>
#include <cmath>
#include <ostream>

#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/mixer/track_equaliser.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/project/arrangement/records.h"
#include "platform/audio/null_backend.h"
#include "platform/timer/clock.h"
#include "platform/timer/periodic_timer.h"

namespace {

struct Signal {
    int32_t frames;
    int32_t channels;
    SignalFn fn;
};

struct Object {
    int track;
    int source;
    int32_t start;
    int32_t sourceStart;
    int32_t frames;
    int32_t fadeIn = 0;
    int32_t fadeOut = 0;
    int32_t volume = 65535;
    uint32_t flags = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
};

struct Case {
    const char* name;
    int32_t row;
    int32_t tracks;
    std::vector<Signal> signals;
    std::vector<Object> objects;
    std::vector<int32_t> pans;
    uint32_t playFlags;
    int32_t rangeStart;
    int32_t rangeEnd;
    int32_t frames;             // output frames compared
    uint32_t trackFlagsOff = 0; // cleared on every track
    int32_t bufferFrames = 8192;
};

// Failures name the case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

SignalFn Sine(double hz, double amplitude, int32_t phase = 0) {
    return [=](int32_t f, int32_t) {
        return static_cast<int16_t>(amplitude * std::sin(2.0 * M_PI * hz * (f + phase) / 44100.0));
    };
}

SignalFn Clicks(int32_t every, int16_t height) {
    return [=](int32_t f, int32_t) { return static_cast<int16_t>(f % every == 0 ? height : 0); };
}

SignalFn Constant(int16_t v) {
    return [=](int32_t, int32_t) { return v; };
}

SignalFn SineLeftClicksRight() {
    return [](int32_t f, int32_t c) {
        return c == 0 ? static_cast<int16_t>(15000.0 * std::sin(2.0 * M_PI * 300.0 * f / 44100.0))
                      : static_cast<int16_t>(f % 700 == 0 ? -20000 : 0);
    };
}

constexpr int32_t kLength = 60000;
// A track's gain si_Volume + 32768 at its default volume.
constexpr int32_t kTrackGain = 0x7FFF + 32768;

// The stereo mix at every arrangement position, computed from the case.
std::vector<double> ReferenceMix(const Case& c, const std::vector<int32_t>& trackChannels) {
    std::vector<double> out(static_cast<size_t>(kLength) * 2, 0.0);
    // With the fades switched off an object plays at its volume throughout.
    const bool fades = (c.trackFlagsOff & TF_FADES) == 0;
    for (int t = 0; t < c.tracks; ++t) {
        const int32_t ch = trackChannels[static_cast<size_t>(t)];
        std::vector<double> track(static_cast<size_t>(kLength) * ch, 0.0);
        std::vector<const Object*> objects;
        for (const Object& o : c.objects) {
            if (o.track == t) {
                objects.push_back(&o);
            }
        }
        for (size_t i = 0; i < objects.size(); ++i) {
            const Object& o = *objects[i];
            const Object* next = i + 1 < objects.size() ? objects[i + 1] : nullptr;
            const int32_t end = o.start + o.frames;
            // A crossfading successor fades this object out under its fade-in.
            // A fade-out longer than the object fades the whole object.
            const int32_t fadeOut =
                next != nullptr && (next->flags & PLE_CROSSFADE) && next->start < end
                    ? next->fadeIn
                    : std::min(o.fadeOut, o.frames);
            const Signal& s = c.signals[static_cast<size_t>(o.source)];
            // The gains of the fixed-point scales: the body factor
            // ((v / 2) x V) >> 15 halved to Q15, and the fade gains reaching
            // floor(2 x 16383 x volume / 65535) at full level, with the fade
            // volume scaled by the object's volume (the tracks' default).
            const int32_t factor = ((o.volume / 2) * kTrackGain) >> 15;
            const double body = (factor / 2) / 32768.0;
            const double fadePeak = std::floor(2.0 * 16383.0 * factor / 65535.0) / 32768.0;
            for (int32_t x = std::max(o.start, 0); x < end && x < kLength; ++x) {
                int32_t sp = o.sourceStart + x - o.start;
                if ((o.flags & PLE_LOOPED) && sp >= o.loopStart) {
                    sp = o.loopStart + (sp - o.loopStart) % (o.loopEnd - o.loopStart);
                }
                for (int32_t k = 0; k < ch; ++k) {
                    // A ramp steps once per value: the second value of a
                    // stereo frame lies half a frame further on.
                    const double at = x + static_cast<double>(k) / ch;
                    double g = body;
                    const bool inFadeIn = fades && o.fadeIn > 0 && x < o.start + o.fadeIn;
                    const bool inFadeOut = fades && fadeOut > 0 && x >= end - fadeOut;
                    if (inFadeIn || inFadeOut) {
                        g = fadePeak;
                        if (inFadeIn) {
                            g *= (at - o.start) / o.fadeIn;
                        }
                        if (inFadeOut) {
                            g *= (end - at) / fadeOut;
                        }
                    }
                    // Every product is shifted down, so it rounds towards
                    // minus infinity.
                    track[static_cast<size_t>(x) * ch + k] += std::floor(g * s.fn(sp, k));
                }
            }
        }
        const int32_t p = c.pans[static_cast<size_t>(t)];
        for (int32_t x = 0; x < kLength; ++x) {
            double l = std::clamp(track[static_cast<size_t>(x) * ch], -32768.0, 32767.0);
            double r = std::clamp(track[static_cast<size_t>(x) * ch + (ch - 1)], -32768.0, 32767.0);
            if (ch == 2) {
                // A stereo track's balance scales the far channel once.
                if (p < 0) {
                    r = std::floor(r * (32768.0 + p) / 32768.0);
                } else if (p > 0) {
                    l = std::floor(l * (32768.0 - p) / 32768.0);
                }
            } else if (p > 0) {
                l = std::floor(l * (32767.0 - p) / 32768.0);
            } else if (p < 0) {
                r = std::floor(r * (p + 32768.0) / 32768.0);
            }
            out[static_cast<size_t>(x) * 2] += l;
            out[static_cast<size_t>(x) * 2 + 1] += r;
        }
    }
    return out;
}

using FileRenderTest = PlaybackTest;

class OfflineRenderTest : public FileRenderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(OfflineRenderTest, FileDeviceMatchesTheComputedMixInTheLowestTwoBits) {
    const Case& c = GetParam();
    std::vector<ProjektInfo*> sources;
    for (size_t i = 0; i < c.signals.size(); ++i) {
        const std::string name = "src" + std::to_string(i);
        sources.push_back(
            Source(name.c_str(), c.signals[i].frames, c.signals[i].channels, c.signals[i].fn));
    }
    ProjektInfo* song = Arrangement(c.row, c.tracks, kLength);
    std::vector<int32_t> channels;
    for (int t = 0; t < c.tracks; ++t) {
        TrackAt(song, t)->si_Pan = c.pans[static_cast<size_t>(t)];
        TrackAt(song, t)->si_TrackFlags &= ~c.trackFlagsOff;
        channels.push_back(TrackAt(song, t)->si_Channels);
    }
    for (const Object& o : c.objects) {
        PlayListEntry* e = Place(song, o.track, sources[static_cast<size_t>(o.source)], o.start,
                                 o.sourceStart, o.frames);
        e->ple_FadeIn = o.fadeIn;
        e->ple_FadeOut = o.fadeOut;
        e->ple_Volume = o.volume;
        e->ple_Flags = o.flags;
        e->ple_LoopStart = o.loopStart;
        e->ple_LoopEnd = o.loopEnd;
    }
    song->pi_PlayFlags = c.playFlags;
    song->pi_MarkedRange.mr_Start = c.rangeStart;
    song->pi_MarkedRange.mr_End = c.rangeEnd;

    StudioBuffer = c.bufferFrames;
    const bool once = (c.playFlags & PF_ONCE) != 0;
    const std::vector<int16_t> played = RenderToFile(song, c.frames);
    ASSERT_GE(played.size(), static_cast<size_t>(c.frames) * 2);

    const std::vector<double> mix = ReferenceMix(c, channels);
    const int32_t s = std::min(c.rangeStart, c.rangeEnd);
    const int32_t e = std::max(c.rangeStart, c.rangeEnd);
    const int32_t span = e > s ? e - s : kLength;
    // In a crossfade zone two such fades add up.
    const auto inCrossfade = [&c](int32_t x) {
        return std::any_of(c.objects.begin(), c.objects.end(), [x](const Object& o) {
            return (o.flags & PLE_CROSSFADE) && x >= o.start && x < o.start + o.fadeIn;
        });
    };
    int mismatches = 0;
    for (int32_t k = 0; k < c.frames; ++k) {
        int32_t x = (c.playFlags & PF_REVERSE) ? e - 1 - k : s + k % span;
        const double tolerance = inCrossfade(x) ? 4.0 : 2.0;
        for (int ch = 0; ch < 2; ++ch) {
            const double want =
                std::clamp(std::round(mix[static_cast<size_t>(x) * 2 + ch]), -32768.0, 32767.0);
            const int16_t got = played[static_cast<size_t>(k) * 2 + ch];
            // Within two steps: inside a fade the levels at the block edges
            // and the ramp's running gain are truncated as well.
            if (std::fabs(got - want) > tolerance && ++mismatches <= 5) {
                ADD_FAILURE() << "frame " << k << " (position " << x << ") channel " << ch
                              << ": played " << got << ", mix " << want;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    if (once) {
        const auto tail =
            std::vector<int16_t>(played.begin() + static_cast<long>(c.frames) * 2, played.end());
        EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](int16_t v) { return v == 0; }))
            << "after the range end the output is silent";
    }
}

// Object 0 plays until the end of a crossfade zone that object 1 fades in
// over; both are rendered over the whole zone in every buffer it touches.
Case CrossfadeAcross(const char* name, int32_t zoneStart, int32_t zoneFrames, int32_t buffer) {
    Case c{name,
           1,
           1,
           {{kLength, 1, Sine(440, 15000)}, {kLength, 1, Sine(660, 15000)}},
           {{0, 0, 0, 0, zoneStart + zoneFrames},
            {0, 1, zoneStart, 0, 30000, zoneFrames, 0, 65535, PLE_CROSSFADE}},
           {0},
           PF_ONCE,
           0,
           kLength,
           kLength};
    c.bufferFrames = buffer;
    return c;
}

const std::vector<Case> kCases = {
    {"SinesClicksAndSilenceWithPansAndVolumes",
     1,
     2,
     {{kLength, 1, Sine(440, 12000)}, {kLength, 1, Clicks(997, 20000)}, {kLength, 1, Constant(0)}},
     {{0, 0, 1000, 0, 30000, 0, 0, 40000},
      {0, 2, 31000, 0, 5000},
      {0, 0, 36000, 500, 20000, 0, 0, 65535},
      {1, 1, 0, 0, 50000, 0, 0, 50000}},
     {-12000, 20000},
     PF_ONCE,
     0,
     kLength,
     kLength},
    {"FadesInAndOut",
     1,
     2,
     {{kLength, 1, Sine(1000, 8000)}, {kLength, 1, Sine(233, 7000, 77)}},
     {{0, 0, 2000, 0, 20000, 5000, 7000}, {1, 1, 10000, 100, 30000, 12000, 300, 30000}},
     {0, 0},
     PF_ONCE,
     0,
     45000,
     45000},
    {"ObjectLoopShorterThanABuffer",
     1,
     2,
     {{4000, 1, Sine(700, 15000)}},
     {{0, 0, 3000, 0, 40000, 0, 0, 65535, PLE_LOOPED, 1000, 2500}},
     {0, 32767},
     PF_ONCE,
     0,
     kLength,
     kLength},
    {"RangeLoopShorterThanABuffer",
     1,
     2,
     {{kLength, 1, Sine(510, 14000)}, {kLength, 1, Clicks(101, 9000)}},
     {{0, 0, 0, 0, kLength}, {1, 1, 0, 0, kLength}},
     {0, 0},
     0,
     10000,
     13000,
     50000},
    {"BackwardPlayOnce",
     1,
     2,
     {{kLength, 1, Sine(321, 15000)}},
     {{0, 0, 500, 0, 40000, 3000, 9000}},
     {0, 0},
     PF_ONCE | PF_REVERSE,
     200,
     35000,
     34800},
    {"CrossfadeLetsTheTailFadeUnderTheFadeIn",
     1,
     2,
     {{kLength, 1, Sine(440, 15000)}, {kLength, 1, Sine(660, 15000)}},
     {{0, 0, 0, 0, 24000}, {0, 1, 20000, 0, 30000, 4000, 0, 65535, PLE_CROSSFADE}},
     {0, 0},
     PF_ONCE,
     0,
     kLength,
     kLength},
    // Crossfade zones across the buffer edges of 8192 frames (24576) and of
    // 3000 (21000, 24000, 27000): starting before an edge and ending after
    // it, starting or ending on one, and spanning several.
    CrossfadeAcross("CrossfadeStraddlingAnEdge", 22000, 4000, 8192),
    CrossfadeAcross("CrossfadeStraddlingAnEdgeSmallBuffers", 22000, 4000, 3000),
    CrossfadeAcross("CrossfadeStartingOnAnEdge", 24576, 4000, 8192),
    CrossfadeAcross("CrossfadeStartingOnAnEdgeSmallBuffers", 24000, 4000, 3000),
    CrossfadeAcross("CrossfadeEndingOnAnEdge", 20576, 4000, 8192),
    CrossfadeAcross("CrossfadeEndingOnAnEdgeSmallBuffers", 20000, 4000, 3000),
    CrossfadeAcross("CrossfadeOverSeveralBuffers", 6000, 20000, 8192),
    CrossfadeAcross("CrossfadeOverSeveralBuffersSmallBuffers", 6000, 20000, 3000),
    {"FadeOutLongerThanTheObject",
     1,
     1,
     {{kLength, 1, Sine(500, 16000)}},
     {{0, 0, 2000, 0, 10000, 0, 15000}},
     {0},
     PF_ONCE,
     0,
     kLength,
     kLength},
    {"FadesSwitchedOffKeepTheVolume",
     1,
     1,
     {{kLength, 1, Sine(900, 20000)}},
     {{0, 0, 1000, 0, 30000, 6000, 6000, 20000}},
     {0},
     PF_ONCE,
     0,
     kLength,
     kLength,
     TF_FADES},
    {"SaturationAtFullScale",
     1,
     2,
     {{kLength, 1, Constant(30000)}, {kLength, 1, Constant(-30000)}},
     {{0, 0, 0, 0, 20000}, {1, 0, 0, 0, 20000}, {0, 1, 30000, 0, 20000}, {1, 1, 30000, 0, 20000}},
     {0, 0},
     PF_ONCE,
     0,
     kLength,
     kLength},
    {"StereoTrackKeepsItsChannelsAndBalance",
     4,
     1,
     {{kLength, 2, SineLeftClicksRight()}},
     {{0, 0, 100, 0, 50000, 2000, 2000}},
     {-16384},
     PF_ONCE,
     0,
     kLength,
     kLength},
};

INSTANTIATE_TEST_SUITE_P(Cases, OfflineRenderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

double Rms(const std::vector<int16_t>& values, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t k = from; k < to; ++k) {
        sum += static_cast<double>(values[k]) * values[k];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// A mono arrangement plays into a mono file: the master chain takes the
// block's one value per frame, so a +6 dB master band at 1 kHz doubles a
// 1 kHz sine and leaves a 100 Hz sine as it is.
// A sample project starts playing once: it ends at its end and the output
// falls silent; with its loop on (both play bits clear) it starts over.
TEST_F(FileRenderTest, ASampleProjectPlaysToItsEndAndStopsThereUnlessItsLoopIsOn) {
    constexpr int32_t kFrames = 6000;
    ProjektInfo* tone = Source("tone", kFrames, 1, Sine(440, 15000));
    EXPECT_NE(tone->pi_PlayFlags & PF_ONCE, 0u);
    // RenderToFile stops a looping play itself once it has what it wants;
    // a play-once render has to end by itself.
    const std::vector<int16_t> once = RenderToFile(tone, 8 * kFrames);
    EXPECT_LT(once.size(), static_cast<size_t>(2 * kFrames) * 2) << "it stopped at its end";

    tone->pi_PlayFlags &= ~(PF_ONCE | PF_OUTSIDE);
    const std::vector<int16_t> looped = RenderToFile(tone, 8 * kFrames);
    ASSERT_GE(looped.size(), static_cast<size_t>(6 * kFrames) * 2);
    EXPECT_TRUE(std::any_of(looped.begin() + 5 * kFrames * 2, looped.begin() + 6 * kFrames * 2,
                            [](int16_t x) { return std::abs(x) > 1000; }))
        << "the loop plays on";
}

TEST_F(FileRenderTest, AMasterBandOnAMonoOutputActsAtItsOwnFrequency) {
    for (const double hz : {1000.0, 100.0}) {
        SCOPED_TRACE(hz);
        ProjektInfo* source = Source("sine", kLength, 1, Sine(hz, 8000));
        ProjektInfo* song = Arrangement(0, 1, kLength);
        Place(song, 0, source, 0, 0, kLength);
        PlayWholeOnce(song);
        const std::vector<int16_t> flat = RenderToFile(song, kLength);
        song->pi_Mixer.mb_EqBands[2] = {6.0f, 1000.0f, 1.0f};
        LoadMasterEqualizerStages(&song->pi_Mixer);
        const std::vector<int16_t> raised = RenderToFile(song, kLength);
        ASSERT_GE(flat.size(), static_cast<size_t>(kLength));
        ASSERT_EQ(raised.size(), flat.size()) << "one value per frame";
        // Past the band's settling, over whole periods of both sines.
        const double ratio = Rms(raised, 10000, 54100) / Rms(flat, 10000, 54100);
        if (hz == 1000.0) {
            EXPECT_NEAR(ratio, 2.0, 0.1);
        } else {
            EXPECT_NEAR(ratio, 1.0, 0.05);
        }
    }
}

// The track meters of the mixer window fall again on both sides: each
// buffer starts from silence in the left and in the right peak slot.
TEST_F(FileRenderTest, TrackMetersFallOnBothSidesAfterTheSoundEnds) {
    services.SetMixerWindowOpen(true);
    ProjektInfo* loud = Source("loud", kLength, 2, SineLeftClicksRight());
    ProjektInfo* song = Arrangement(4, 1, kLength);
    Place(song, 0, loud, 0, 0, 10000);
    TrackAt(song, 0)->si_Pan = 0;
    PlayWholeOnce(song);
    RenderToFile(song, kLength);
    services.SetMixerWindowOpen(false);

    std::vector<std::vector<int64_t>> levels;
    for (const auto& call : services.Calls()) {
        if (call.what == "MixerLevel" && call.args[0] == 0) {
            levels.push_back(call.args);
        }
    }
    ASSERT_FALSE(levels.empty());
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](const auto& l) {
        return l[1] > 3000 && l[2] > 3000;
    })) << "both meters rose while the object played";
    // The left side's sine and the right side's clicks end together.
    EXPECT_EQ(std::count_if(levels.begin(), levels.end(),
                            [](const auto& l) { return l[1] == 0 && l[2] != 0; }),
              0)
        << "the right meter fell with the left one";
    EXPECT_EQ(levels.back()[2], 0);
}

} // namespace
