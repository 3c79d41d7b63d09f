/*
 * Checks that the mixer's 16-bit kernels give the same bits on each SIMD path as in their scalar
 * form, and that the results match sums written out value by value. Inputs come from seeded
 * generators, so two buffers built with the same arguments start equal and a difference after the
 * run comes from the path. The path is chosen by ForceSimdPath, whose setting outlasts the call.
 * Each comparison therefore forces the scalar form, runs, forces the path under test and runs
 * again, and the fixtures put the best path back afterwards.
 */
#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/mix_kernels.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/equaliser/simd_path.h"
#include "libs/lists/lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kTracks = 31;
// The balances MixTracksToBlock treats apart: both ends, either side, centre,
// and those whose gains lie about 16384, where a gain's double no longer
// fits 16 bits. With one track in three stereo, each meets both kinds.
constexpr int32_t kPans[] = {-32768, -20000, -16385, -16384, -1, 0, 1, 16383, 20000, 32767};

// A unit with kTracks mono and stereo tracks of loud, partly full-scale
// values, so that the sums saturate.
struct Mix {
    // The tracks, buffers and out below own the memory that the unit and the project point into,
    // so a Mix has to outlive the calls that mix it.
    std::unique_ptr<PlayUnit> unit = std::make_unique<PlayUnit>();
    std::unique_ptr<ProjektInfo> projekt = std::make_unique<ProjektInfo>();
    std::vector<std::unique_ptr<SampleInfo>> tracks;
    std::vector<std::vector<int16_t>> buffers;
    std::vector<int16_t> out;

    // Equal arguments give equal inputs, since the values depend on the track number and the
    // position alone. The tests rely on this when they build one Mix per path and compare the
    // outputs.
    Mix(int frames, bool stereoOut, int32_t kind) {
        *unit = PlayUnit{};
        *projekt = ProjektInfo{};
        // The list has to be set up before AddTail links the first track into it.
        NewList(&projekt->pi_Tracks);
        projekt->pi_Kind = kind;
        for (int t = 0; t < kTracks; ++t) {
            auto track = std::make_unique<SampleInfo>();
            // Tracks 2, 5, 8 and so on are stereo, so their buffers hold two interleaved values
            // per frame.
            track->si_Channels = t % 3 == 2 ? 2 : 1;
            track->si_Pan = kPans[t % std::size(kPans)];
            AddTail(&projekt->pi_Tracks, &track->si_Node);
            std::vector<int16_t> b(static_cast<size_t>(frames * track->si_Channels));
            // Each track starts from its own seed, so no two tracks begin alike.
            uint32_t x = 7u + static_cast<uint32_t>(t);
            for (size_t i = 0; i < b.size(); ++i) {
                x = x * 1664525u + 1013904223u;
                // Runs of 37 values in every 185 are at full scale, the rest are the generator's
                // upper 16 bits. Multiplier and increment are both odd, so the lowest bit flips at
                // each step and the signs alternate within a run. Track 1 starts from 8, its first
                // step is odd, and its value 0 is 32767; track 2 begins with -32768.
                b[i] = (i / 37) % 5 == 0 ? (x & 1 ? 32767 : -32768) : static_cast<int16_t>(x >> 16);
            }
            buffers.push_back(std::move(b));
            tracks.push_back(std::move(track));
            // The pointer stays good while buffers grows: a moved vector keeps its storage, so
            // only the vector objects change place.
            unit->pu_TrackBuffers[t] = buffers.back().data();
            // Track 4 is switched off in the middle of the range, so a mix that ignores
            // pu_TrackActive gives other sums.
            unit->pu_TrackActive[t] = t != 4;
        }
        // The size sets the output's channel count as well: 64 frames give 128 values in stereo
        // and 64 in mono.
        out.assign(static_cast<size_t>(frames * (stereoOut ? 2 : 1)), 0);
        unit->pu_OutBlocks[0] = reinterpret_cast<uint8_t*>(out.data());
        unit->pu_BufferBytes = static_cast<int32_t>(out.size() * 2);
        unit->pu_FramesPerBuffer = frames;
        unit->pu_Channels = stereoOut ? 2 : 1;
        // The range is half open and begins at 1, so track 0 has a buffer and is active but stays
        // out of the mix. The written-out sums in SaturatesAfterEachTrack count on it.
        unit->pu_FirstTrack = 1;
        unit->pu_EndTrack = kTracks;
        unit->pu_CurrentBuffer = 0;
    }
};

// The path's value is the index, so the names have to stand in the order of the enum, and a path
// added to the suites needs its name here as well.
std::string PathName(const testing::TestParamInfo<SimdPath>& info) {
    static const char* const names[] = {"Scalar", "Sse2", "Avx2"};
    return names[static_cast<int>(info.param)];
}

class MixTracksPaths : public testing::TestWithParam<SimdPath> {
protected:
    // Runs after a skipped or failed test too, so a forced path does not leak into the tests that
    // follow.
    void TearDown() override { ForceSimdPath(BestSimdPath()); }
};

TEST_P(MixTracksPaths, GiveTheScalarBits) {
    // A false return means that the path cannot run here. The test is then skipped, as a
    // comparison would say nothing about it.
    if (!ForceSimdPath(GetParam())) {
        GTEST_SKIP() << "the processor lacks this path";
    }
    // Lengths on and off the vector widths of 8 values (SSE2) and 16 (AVX2): 64 is four AVX2
    // vectors, 33 leaves one value over, 15 fills none and 1 is leftover alone.
    for (const int frames : {4096, 1001, 127, 64, 40, 33, 17, 16, 15, 1}) {
        for (const bool stereoOut : {true, false}) {
            for (const int32_t kind : {KIND_ARRANGEMENT, KIND_PHYSICAL}) {
                for (int32_t shift = 0; shift <= 2; ++shift) {
                    // Fresh mixes for each combination, so that no round sees the output of the
                    // one before.
                    Mix expected(frames, stereoOut, kind);
                    Mix actual(frames, stereoOut, kind);
                    ASSERT_TRUE(ForceSimdPath(SimdPath::Scalar));
                    MixTracksToBlock(expected.unit.get(), expected.projekt.get(), shift);
                    // The scalar run left its path in force. Without this second call the scalar
                    // form would be compared with itself.
                    ASSERT_TRUE(ForceSimdPath(GetParam()));
                    MixTracksToBlock(actual.unit.get(), actual.projekt.get(), shift);
                    ASSERT_EQ(expected.out, actual.out)
                        << frames << " frames, " << (stereoOut ? "stereo" : "mono") << " out, kind "
                        << kind << ", shift " << shift;
                }
            }
        }
    }
}

// A block mixed in parts, in any order, gives the whole block's bits; the
// frames outside a part are left alone.
TEST_P(MixTracksPaths, PartsOfTheBlockGiveTheWholeBlocksBits) {
    if (!ForceSimdPath(GetParam())) {
        GTEST_SKIP() << "the processor lacks this path";
    }
    // Neighbouring bounds are the edges of one part, so five bounds make four parts.
    struct Case {
        int frames;
        std::vector<int32_t> bounds;
    };
    // The bounds cut at multiples of the vector widths (448 is 28 times 16) and off them (1, 17,
    // 999). The last bound of 5000 lies past the 1001 frames, and the part is expected to end with
    // the block.
    for (const Case& c : {Case{4096, {0, 1024, 2048, 3072, 4096}}, Case{1001, {0, 448, 1001}},
                          Case{1001, {0, 1, 17, 999, 5000}}}) {
        for (const bool stereoOut : {true, false}) {
            Mix whole(c.frames, stereoOut, KIND_ARRANGEMENT);
            Mix parts(c.frames, stereoOut, KIND_ARRANGEMENT);
            MixTracksToBlock(whole.unit.get(), whole.projekt.get(), 1);
            // The whole mix starts from zeros and this one from 77. Equal results show that a part
            // sets its frames, whatever they held, and that no frame was missed.
            std::fill(parts.out.begin(), parts.out.end(), int16_t{77});
            // Goes from the last part to the first and stops at k = 1, so the unsigned index never
            // passes below 0.
            for (size_t k = c.bounds.size() - 1; k > 0; --k) {
                MixTracksToBlockFrames(parts.unit.get(), parts.projekt.get(), 1, c.bounds[k - 1],
                                       c.bounds[k]);
            }
            ASSERT_EQ(whole.out, parts.out) << c.frames << " frames in " << c.bounds.size() - 1
                                            << " parts, " << (stereoOut ? "stereo" : "mono");
            Mix middle(c.frames, stereoOut, KIND_ARRANGEMENT);
            std::fill(middle.out.begin(), middle.out.end(), int16_t{77});
            // Mixes frame 1 alone, the half-open range from 1 to 2.
            MixTracksToBlockFrames(middle.unit.get(), middle.projekt.get(), 1, 1, 2);
            // Values per frame, so indices 0, ch and 2 * ch are the first values of frames 0, 1
            // and 2. In stereo these are 0, 2 and 4.
            const size_t ch = stereoOut ? 2 : 1;
            EXPECT_EQ(middle.out[0], 77);
            EXPECT_EQ(middle.out[ch], whole.out[ch]);
            EXPECT_EQ(middle.out[2 * ch], 77);
        }
    }
}

// The scalar form against the sums written out: per track, per channel,
// saturated to 16 bits after each track.
TEST(MixTracksToBlock, SaturatesAfterEachTrack) {
    // The best path of this processor is what runs here, set outright so that the result does not
    // hang on an earlier choice.
    ASSERT_TRUE(ForceSimdPath(BestSimdPath()));
    Mix mix(64, true, KIND_ARRANGEMENT);
    // Held in 32 bits so that a sum can pass the 16-bit range before it is clamped.
    std::vector<int32_t> expected(mix.out.size(), 0);
    // The same choice of tracks as in Mix: from pu_FirstTrack on, without the inactive track 4.
    for (int t = 1; t < kTracks; ++t) {
        if (t == 4) {
            continue;
        }
        const int16_t* s = mix.buffers[static_cast<size_t>(t)].data();
        const bool stereo = mix.tracks[static_cast<size_t>(t)]->si_Channels == 2;
        // The sums leave a stereo track's si_Pan out: both its channels go in at the plain shift.
        const int32_t pan = stereo ? 0 : mix.tracks[static_cast<size_t>(t)]->si_Pan;
        for (int i = 0; i < 64; ++i) {
            const int32_t l = stereo ? s[2 * i] : s[i];
            const int32_t r = stereo ? s[2 * i + 1] : s[i];
            // The shift of 1 passed to the mix below. It rounds towards minus infinity, so -3
            // becomes -2.
            int32_t addL = l >> 1, addR = r >> 1;
            if (pan == 32767) {
                addL = 0;
            } else if (pan == -32768) {
                addR = 0;
            } else if (pan < 0) {
                // The far channel's gain carries the halving in its own shift. For a pan of -20000
                // it is 12768 >> 1 = 6384, and a value of 32767 adds 6383 on the right against
                // 16383 on the left.
                addR = (r * ((pan + 32768) >> 1)) >> 15;
            } else if (pan > 0) {
                addL = (l * ((32767 - pan) >> 1)) >> 15;
            }
            // Clamping after each track makes the order count. Adding 30000, 20000 and -10000
            // gives 32767 and then 22767, while one clamp at the end would give 32767.
            expected[2 * i] = std::clamp(expected[2 * i] + addL, -32768, 32767);
            expected[2 * i + 1] = std::clamp(expected[2 * i + 1] + addR, -32768, 32767);
        }
    }
    MixTracksToBlock(mix.unit.get(), mix.projekt.get(), 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i], mix.out[i]) << "value " << i;
    }
}

// All three paths are listed whatever the processor; the test bodies skip those it lacks.
INSTANTIATE_TEST_SUITE_P(Paths, MixTracksPaths,
                         testing::Values(SimdPath::Scalar, SimdPath::Sse2, SimdPath::Avx2),
                         PathName);

// Loud values with full scale among them, from a seed.
std::vector<int16_t> LoudValues(size_t count, uint32_t seed) {
    // The same count and seed give the same values, which lets a test build its input anew instead
    // of keeping a copy.
    std::vector<int16_t> v(count);
    for (int16_t& x : v) {
        seed = seed * 1664525u + 1013904223u;
        // About one value in seven is at full scale, with bit 3 of the seed choosing the sign.
        x = seed % 7 == 0 ? (seed & 8 ? 32767 : -32768) : static_cast<int16_t>(seed >> 16);
    }
    return v;
}

// The lengths the sample kernels meet: every one about the vector widths,
// and long ones.
std::vector<int32_t> KernelLengths() {
    std::vector<int32_t> n;
    // Begins at 0, so an empty run is tested too: the kernel must then leave the buffer as it was.
    for (int32_t i = 0; i <= 40; ++i) {
        n.push_back(i);
    }
    for (const int32_t i : {255, 1003, 8192}) {
        n.push_back(i);
    }
    return n;
}

// A kernel run on one path and on the scalar form, from `offset` values into
// a buffer with guards about it (room for 2n values: n stereo frames), so
// that writes outside the values show.
class SampleKernelPaths : public testing::TestWithParam<SimdPath> {
protected:
    void TearDown() override { ForceSimdPath(BestSimdPath()); }

    // Runs the kernel twice from equal contents, first in scalar form and then on the path.
    // Callers that count calls, as the clip check does, depend on that order and on there being
    // exactly two.
    template <class F>
    void ExpectScalarBits(int32_t n, int32_t offset, F&& kernel, const std::string& what) {
        // The room is `offset` values in front, 2n for the kernel and 32 behind. A mono kernel
        // uses n of the 2n, and the rest then serves as guard.
        const std::vector<int16_t> start = LoudValues(static_cast<size_t>(2 * n + offset + 32),
                                                      static_cast<uint32_t>(n * 7 + offset));
        std::vector<int16_t> expected = start;
        std::vector<int16_t> actual = start;
        ASSERT_TRUE(ForceSimdPath(SimdPath::Scalar));
        kernel(expected.data() + offset);
        ASSERT_TRUE(ForceSimdPath(GetParam()));
        kernel(actual.data() + offset);
        // Walks the guards as well. The reported position counts from the kernel's first value, so
        // a negative one lies in front of it.
        for (size_t i = 0; i < start.size(); ++i) {
            ASSERT_EQ(expected[i], actual[i]) << what << ", " << n << " values from " << offset
                                              << ", value " << static_cast<int32_t>(i) - offset;
        }
    }
};

TEST_P(SampleKernelPaths, ScaleGivesTheScalarBits) {
    if (!ForceSimdPath(GetParam())) {
        GTEST_SKIP() << "the processor lacks this path";
    }
    // Factors whose gains (factor / 2) are 0, 1, both ends and either side of
    // 16384 and -16384, where the gain's double wraps.
    const int32_t factors[] = {0,     1,     2,      32766,  32768,  50000,
                               65534, 65535, -32768, -32770, -65536, -2};
    // The longest read begins at 3 + 5 and takes 8192 values, which the 64 spare ones cover.
    const std::vector<int16_t> source = LoudValues(8192 + 64, 99u);
    for (const int32_t n : KernelLengths()) {
        for (const int32_t offset : {0, 1, 3}) {
            for (const int32_t factor : factors) {
                const std::string what = "factor " + std::to_string(factor);
                ExpectScalarBits(
                    n, offset, [&](int16_t* b) { ScaleSamples16(b, n, factor); },
                    "in place, " + what);
                ExpectScalarBits(
                    n, offset,
                    [&](int16_t* b) {
                        // The source starts five values, or 10 bytes, further into its buffer than
                        // the target does, so the two need not share an alignment.
                        ScaleSamplesInto16(source.data() + offset + 5, b, n, factor);
                    },
                    "apart, " + what);
            }
            // A stereo track's balance: one channel by a gain, the other kept.
            for (const int32_t gain : {0, 1, 16383, 16384, 25000, 32767, -16385, -32768, 40000}) {
                // Both functions have the same signature, so one loop serves the two channels.
                // Here n counts stereo frames and the kernel spans all 2n values.
                for (const auto channel : {&ScaleLeft16, &ScaleRight16}) {
                    ExpectScalarBits(
                        n, offset, [&](int16_t* b) { channel(b, n, gain); },
                        std::string(channel == &ScaleLeft16 ? "left" : "right") + " by " +
                            std::to_string(gain));
                }
            }
        }
    }
}

TEST_P(SampleKernelPaths, RampsGiveTheScalarBits) {
    if (!ForceSimdPath(GetParam())) {
        GTEST_SKIP() << "the processor lacks this path";
    }
    // Levels `from` and `to` run up to 16383 and the volume up to 65535, which together reach a
    // gain of 32766.
    struct Ramp {
        bool up;
        int32_t from, to, volume;
    };
    // Up and down over the whole range at full volume (gains past 16384),
    // short and flat ramps, and ramps that run the wrong way, whose
    // accumulators wrap and give negative gains.
    const Ramp ramps[] = {{true, 0, 16383, 65535},   {false, 16383, 0, 65535},
                          {true, 100, 9000, 40000},  {false, 16000, 15999, 123},
                          {true, 8192, 8192, 65535}, {true, 16383, 0, 65535},
                          {false, 0, 16383, 65535},  {false, 16383, 8000, 1}};
    // These lengths include 0, where a step found by dividing by the length does not exist. The
    // value-by-value test below leaves 0 out for that reason.
    for (const int32_t n : KernelLengths()) {
        for (const int32_t offset : {0, 1, 3}) {
            for (const Ramp& r : ramps) {
                ExpectScalarBits(
                    n, offset,
                    [&](int16_t* b) {
                        (r.up ? RampVolumeUp16 : RampVolumeDown16)(b, n, r.from, r.to, r.volume);
                    },
                    std::string(r.up ? "up " : "down ") + std::to_string(r.from) + " to " +
                        std::to_string(r.to) + " at " + std::to_string(r.volume));
            }
        }
    }
}

// The adds into a bus or a block: saturating at both ends, and the clips each
// channel counts the same on every path.
TEST_P(SampleKernelPaths, AddsGiveTheScalarBits) {
    if (!ForceSimdPath(GetParam())) {
        GTEST_SKIP() << "the processor lacks this path";
    }
    // Sized for the stereo add, which reads 2n values: at most 3 + 3 + 16384.
    const std::vector<int16_t> source = LoudValues(2 * 8192 + 64, 41u);
    for (const int32_t n : KernelLengths()) {
        for (const int32_t offset : {0, 1, 3}) {
            for (const auto& [gainL, gainR] :
                 {std::pair{0, 0}, std::pair{32767, 0}, std::pair{16384, 16383},
                  std::pair{1, 32767}, std::pair{20000, 9000}}) {
                ExpectScalarBits(
                    n, offset,
                    [&](int16_t* b) {
                        AddMonoToStereo16(source.data() + offset + 7, b, n, gainL, gainR);
                    },
                    "mono into stereo at " + std::to_string(gainL) + "/" + std::to_string(gainR));
            }
            for (const int32_t shift : {0, 1, 2}) {
                // The scalar form's clips first, the path's after.
                int32_t clips[2][2] = {};
                // ExpectScalarBits calls the kernel twice, so run is 0 for the scalar form and 1
                // for the path.
                int run = 0;
                ExpectScalarBits(
                    n, offset,
                    [&](int16_t* b) {
                        // The counters are running totals shared by the whole mixer, so the clips
                        // of one call are the difference between after and before.
                        const int32_t l = Mixer().ClipCountLeft.load();
                        const int32_t r = Mixer().ClipCountRight.load();
                        MixStereoSaturate(source.data() + offset + 3, b, n, shift);
                        clips[run][0] = Mixer().ClipCountLeft.load() - l;
                        clips[run][1] = Mixer().ClipCountRight.load() - r;
                        ++run;
                    },
                    "stereo add, shift " + std::to_string(shift));
                EXPECT_EQ(clips[0][0], clips[1][0]) << n << " frames, shift " << shift;
                EXPECT_EQ(clips[0][1], clips[1][1]) << n << " frames, shift " << shift;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SampleKernelPaths,
                         testing::Values(SimdPath::Scalar, SimdPath::Sse2, SimdPath::Avx2),
                         PathName);

// The sample kernels over lengths on and off their vector width, on loud
// values with full scale among them, against the value-by-value forms they
// have always had: the ramps' accumulator, the product's low 16 bits, the
// sum's saturation and the clips it counts per channel.
TEST(SampleKernels, GiveTheValueByValueBits) {
    // Gives the same values as LoudValues for the same count and seed. No path is forced in this
    // test, so the kernels run on whichever is in force.
    const auto loud = [](int32_t count, uint32_t seed) {
        std::vector<int16_t> v(static_cast<size_t>(count));
        for (int16_t& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = seed % 7 == 0 ? (seed & 8 ? 32767 : -32768) : static_cast<int16_t>(seed >> 16);
        }
        return v;
    };
    for (const int32_t n : {1, 7, 8, 9, 64, 1003}) {
        SCOPED_TRACE(testing::Message() << n << " values");
        const std::vector<int16_t> in = loud(n, 3u + static_cast<uint32_t>(n));
        for (const int32_t factor : {65535, 50000, 1, -65536}) {
            std::vector<int16_t> got = in;
            ScaleSamples16(got.data(), n, factor);
            // A factor of 50000 gives a gain of 25000, and 1 gives 0, which is silence.
            const int32_t g = static_cast<int16_t>(factor / 2);
            for (int32_t i = 0; i < n; ++i) {
                // The product keeps its low 16 bits and does not saturate: -32768 at a gain of
                // -32768 gives 32768, which wraps to -32768.
                ASSERT_EQ(got[i], static_cast<int16_t>((in[i] * g) >> 15)) << factor << " at " << i;
            }
        }
        struct Ramp {
            bool up;
            int32_t from, to, volume;
        };
        for (const Ramp r : {Ramp{true, 0, 16383, 65535}, Ramp{false, 16383, 0, 65535},
                             Ramp{true, 100, 9000, 40000}, Ramp{false, 16000, 15999, 123}}) {
            std::vector<int16_t> got = in;
            (r.up ? RampVolumeUp16 : RampVolumeDown16)(got.data(), n, r.from, r.to, r.volume);
            // Turns a level into a 15-bit gain, rounded down: 9000 at volume 40000 gives 10986.
            const auto gain = [&](int32_t level) {
                return static_cast<uint32_t>(2ull * static_cast<uint32_t>(level) *
                                             static_cast<uint32_t>(r.volume) / 65535u);
            };
            const uint32_t g0 = gain(r.from);
            const uint32_t g1 = gain(r.to);
            // The step is in 1/65536 of a gain and is subtracted when going down. From 0 to 32766
            // over 64 values it is 33552384, just under 512 gains.
            const uint32_t step = ((r.up ? g1 - g0 : g0 - g1) * 65536u) / static_cast<uint32_t>(n);
            // Value 0 plays at the starting gain and the last value one step short of the target:
            // in that 64-value ramp it gets 32254, not 32766.
            uint32_t acc = g0 << 16;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t g = static_cast<int16_t>(acc >> 16);
                ASSERT_EQ(got[i], static_cast<int16_t>((in[i] * g) >> 15))
                    << (r.up ? "up" : "down") << " at " << i;
                acc = r.up ? acc + step : acc - step;
            }
        }
        for (const auto& [gainL, gainR] :
             {std::pair{32767, 0}, std::pair{16384, 32767}, std::pair{1, 20000}}) {
            std::vector<int16_t> got = loud(2 * n, 9u + static_cast<uint32_t>(n));
            const std::vector<int16_t> before = got;
            AddMonoToStereo16(in.data(), got.data(), n, gainL, gainR);
            for (int32_t i = 0; i < 2 * n; ++i) {
                // Each mono value goes to both channels: outputs 6 and 7 both take in[3], the
                // first by gainL and the second by gainR.
                const int32_t sum = before[i] + ((in[i / 2] * (i % 2 == 0 ? gainL : gainR)) >> 15);
                ASSERT_EQ(got[i], std::clamp(sum, -32768, 32767))
                    << gainL << "/" << gainR << " at " << i;
            }
        }
        for (const int32_t shift : {0, 1, 2}) {
            const std::vector<int16_t> source = loud(2 * n, 11u + static_cast<uint32_t>(n));
            std::vector<int16_t> got = loud(2 * n, 5u + static_cast<uint32_t>(n));
            const std::vector<int16_t> before = got;
            const int32_t clipsL = Mixer().ClipCountLeft.load();
            const int32_t clipsR = Mixer().ClipCountRight.load();
            MixStereoSaturate(source.data(), got.data(), n, shift);
            int32_t expected[2] = {0, 0};
            for (int32_t i = 0; i < 2 * n; ++i) {
                const int32_t sum = before[i] + (source[i] >> shift);
                // Counts sums beyond the range, not those that just reach it. 30000 plus 32767 >>
                // 1 is 46383, so it is stored as 32767 and counted once for its channel.
                expected[i % 2] += sum > 32767 || sum < -32768 ? 1 : 0;
                ASSERT_EQ(got[i], std::clamp(sum, -32768, 32767))
                    << "shift " << shift << " at " << i;
            }
            EXPECT_EQ(Mixer().ClipCountLeft.load() - clipsL, expected[0]) << "shift " << shift;
            EXPECT_EQ(Mixer().ClipCountRight.load() - clipsR, expected[1]) << "shift " << shift;
        }
    }
}

} // namespace
