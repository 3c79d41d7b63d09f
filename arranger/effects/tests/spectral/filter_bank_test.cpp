/*
 * Checks the spectral filter bank, its preview and the vocoder and morph kernels that run inside
 * it. Most tests set the global parameters with Use, build an object from a repeatable signal, run
 * it and compare the object's values before and after, since an offline run writes its result into
 * the object. What to expect comes from the input itself, a direct formula of the bank, a numpy
 * model or outside audio tools. The parameters, curves and buffers are shared globals, so the
 * fixture resets them, and Use must come before curves are written or a run begins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "arranger/effects/spectral/filter_bank.h"
#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "platform/dsp/fft.h"

namespace {

using Signal = std::function<int16_t(int32_t)>;

// A hash of the index rather than a generator with state: the same index gives the same value,
// from -8000 to 8000, in whatever order it is called. The shifted right channels and the repeated
// comparisons need that.
int16_t Noise(int32_t i) {
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return static_cast<int16_t>(static_cast<int32_t>(x % 16001) - 8000);
}

// At 44100 Hz the two parts lie near 218 and 4913 Hz, and the sum stays within 12000, well inside
// 16 bits.
int16_t Sine(int32_t i) {
    return static_cast<int16_t>(9000.0 * std::sin(i * 0.031) + 3000.0 * std::sin(i * 0.7));
}

// The level of one frequency in a stretch of values (Goertzel), in dB.
double LevelDb(const std::vector<int16_t>& v, size_t from, size_t to, size_t stride, double hz,
               double rate) {
    // The rate is that of the values actually visited; with a stride above 1 it is the rate of one
    // channel, not of the interleaved stream.
    const double w = 2.0 * M_PI * hz / rate;
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < to; i += stride) {
        const double s = v[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The small addend keeps the logarithm finite for silence.
    return 10.0 * std::log10(s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2 + 1e-9);
}

// The bank as a formula: output q sums, over the frames that reach it, the
// synthesis tap at q times the analysis taps N apart in the same frame,
// each times its input value; divided by what a constant input gives.
std::vector<double> ModelBank(const std::vector<int16_t>& x, int32_t n, int32_t precision) {
    const FilterBankShape s = FilterBankShapeOf(precision, n);
    const int32_t length = s.length, hop = s.hop;
    auto taps = [&](double period) {
        std::vector<double> t(static_cast<size_t>(length));
        // The middle of the taps. With an even length it falls between two of them; with an odd
        // one, such as 2047, it hits tap 1023, where the sine quotient would be 0 / 0 and is
        // replaced by 1.
        const double h = (length - 1) / 2.0;
        for (int32_t j = 0; j < length; ++j) {
            const double i = j - h;
            const double z = 3.14159 * i / period;
            t[static_cast<size_t>(j)] =
                (0.54 + 0.46 * std::cos(M_PI * i / h)) * (z == 0.0 ? 1.0 : std::sin(z) / z);
        }
        return t;
    };
    // The analysis taps cross zero every n values and the synthesis taps every hop, so the two
    // differ unless n equals the hop.
    const std::vector<double> a = taps(n), y = taps(hop);
    const int64_t size = static_cast<int64_t>(x.size());
    std::vector<double> out(x.size());
    for (int64_t q = 0; q < size; ++q) {
        double sum = 0.0, norm = 0.0;
        // Frames end at multiples of the hop; frame w holds w - L ... w - 1.
        for (int64_t w = (q / hop + 1) * hop; w <= q + length; w += hop) {
            // The place of q within the frame, from length - 1 in the first frame down to 0 at the
            // least. With length 2047, hop 512 and q 1000 the frames end at 1024, 1536, 2048 and
            // 2560, and j runs from 2023 to 487.
            const int64_t j = q - (w - length);
            // Taps n apart fold onto the same FFT place. For length 8191, n 2048 and j 5000 they
            // are 904, 2952, 5000 and 7048, which read the input at q - 4096, q - 2048, q and q +
            // 2048. A prototype no longer than n leaves just j itself.
            const int64_t lo = j % n;
            for (int64_t k = lo; k < length; k += n) {
                const int64_t p = w - length + k;
                const double c = y[static_cast<size_t>(j)] * a[static_cast<size_t>(k)];
                // The divisor also counts taps that reach beyond the object, so the outside acts
                // as silence and the ends are not scaled up.
                norm += c;
                if (p >= 0 && p < size)
                    sum += c * x[static_cast<size_t>(p)];
            }
        }
        out[static_cast<size_t>(q)] = norm != 0.0 ? sum / norm : 0.0;
    }
    return out;
}

// Gives what the command printed, or an empty string if it could not be started. The exit status
// is not passed on, so callers check how many numbers came back.
std::string CommandOutput(const std::string& command) {
    std::string text;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, got);
        pclose(f);
    }
    return text;
}

void WriteRaw(const std::string& path, const std::vector<int16_t>& v) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when a command reads it next.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 2));
}

const char* const kPython = "/usr/bin/python3";

bool HasNumpy() {
    // Fails alike for a missing interpreter and a missing module; the tests that need them are
    // then skipped.
    return std::system((std::string(kPython) + " -c 'import numpy' 2>/dev/null").c_str()) == 0;
}

class FilterBank : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // The settings are globals and would carry over from an earlier test.
        SetSpectralDefaults(false);
        gSpectralParams.Vol = 0.0f;
        SetSpectralFirstUse(true);
        // The vocoder tests change this to 4 and put it back to 1 when they are done.
        SpectralRunType = 1;
        SpectralContinueFlag = 1;
        gVocoderSettings = VocoderSettings{};
    }
    void TearDown() override {
        FreeFilterBank();
        FreeSpectralBuffers();
        SetSpectralFirstUse(true);
        ModelTest::TearDown();
    }
    // Sets the same precision for offline and preview runs, so that both can be compared with one
    // expectation. It also puts Mode to 1 and Edit_Mode to 2, so a test that wants other modes
    // sets them afterwards.
    void Use(int32_t n, int32_t precision) {
        gSpectralParams.Resolution = n;
        gSpectralParams.Filter_Precision = precision;
        gSpectralParams.Filter_Precision_Realtime = precision;
        gSpectralParams.Mode = 1;
        gSpectralParams.Edit_Mode = 2;
        SetSpectralFirstUse(true);
        // Curves and run buffers depend on the resolution, so they are prepared after it is set. A
        // failed assertion here leaves this helper but does not stop the calling test.
        ASSERT_EQ(PrepareSpectralBuffers(), 1);
    }
    void Curve(int slot, const std::function<float(int32_t)>& gain) {
        // Takes its length from the prepared curve, so the function is called once for each bin
        // held there.
        std::vector<float>& f = SpectralCurves()->slots[slot].FilterCurve;
        for (size_t k = 0; k < f.size(); ++k)
            f[k] = gain(static_cast<int32_t>(k));
    }
    // kind 1 mono, 2 interleaved stereo, 3 two tracks; the right channel
    // carries the signal shifted by 17 values.
    ProjektInfo* Make(int kind, int32_t frames, const Signal& v, int32_t rate = 44100) {
        NewProjektParams r =
            Physical("obj", MEM_RAM | (kind == 2 ? SI_STEREO : 0u), frames, kind == 3 ? 2 : 1);
        ProjektInfo* p = CreateProjekt(&r);
        EXPECT_NE(p, nullptr);
        if (kind == 2) {
            // Even places are the left channel and odd ones the right: place 6 is left value 3,
            // place 7 is right value 3 and holds the signal at 20.
            FillTrack(TrackAt(p, 0), [&](int32_t i) { return v(i % 2 == 0 ? i / 2 : i / 2 + 17); });
        } else {
            FillTrack(TrackAt(p, 0), v);
            if (kind == 3)
                FillTrack(TrackAt(p, 1), [&](int32_t i) { return v(i + 17); });
        }
        // The rate is set on the tracks after the object is made; the pulse carrier takes its
        // period from it.
        for (int t = 0; t < (kind == 3 ? 2 : 1); ++t)
            TrackAt(p, t)->si_Rate = rate;
        return p;
    }
    SpectralRun Run(ProjektInfo* p, int kind) {
        SpectralRun r;
        r.operation = 1;
        r.source = TrackAt(p, 0);
        // An object with a single track names it twice; layout and channels tell an interleaved
        // pair from mono.
        r.second = kind == 3 ? TrackAt(p, 1) : r.source;
        r.channels = kind == 1 ? 1 : 2;
        r.layout = kind == 2 ? 2 : 1;
        // All three bounds are the object's full size, so the run covers it from start to end.
        r.length = p->pi_Size;
        r.available = p->pi_Size;
        r.endBound = p->pi_Size;
        return r;
    }
    // Channel c of an object as values.
    std::vector<int16_t> Channel(ProjektInfo* p, int kind, int c) {
        if (kind == 3)
            return TrackValues(TrackAt(p, c));
        const std::vector<int16_t> all = TrackValues(TrackAt(p, 0));
        if (kind == 1)
            return all;
        // Starting at c and stepping by two picks one side out of the interleaved values.
        std::vector<int16_t> out;
        for (size_t i = static_cast<size_t>(c); i < all.size(); i += 2)
            out.push_back(all[i]);
        return out;
    }
    std::vector<std::vector<int16_t>> Channels(ProjektInfo* p, int kind, int channels) {
        std::vector<std::vector<int16_t>> all;
        for (int c = 0; c < channels; ++c)
            all.push_back(Channel(p, kind, c));
        return all;
    }
    // The preview's blocks from position 0 joined, b floats a block.
    std::vector<float> Preview(const SpectralRun& base, int32_t b, int32_t blocks) {
        std::vector<float> block(static_cast<size_t>(b)), all;
        SpectralPreview preview{0, b, block.data()};
        // The preview is attached to a copy. The caller's run stays an offline one, and no pointer
        // to the local block outlives this function.
        SpectralRun r = base;
        r.preview = &preview;
        EXPECT_EQ(PrepareFilterBankPreview(r), 1);
        for (int32_t k = 0; k < blocks; ++k) {
            // The position advances by b for stereo too, so it counts floats and not frames: with
            // b at 4096, the second stereo block starts at frame 2048.
            preview.position = k * b;
            EXPECT_EQ(RunSpectralFilter(r), 1);
            all.insert(all.end(), block.begin(), block.end());
        }
        // Ends the preview before the block goes out of scope and before an offline run of the
        // same object.
        EndFilterBankPreview();
        return all;
    }
};

TEST_F(FilterBank, ThePrecisionsSetUpTheirPrototypesAndHops) {
    // The hop is the length divided by the decimation, rounded to the nearest: 2048 / 3 gives 683,
    // 8191 / 7 gives 1170 and 3071 / 2 gives 1536. An unknown precision is invalid, with zeros
    // throughout.
    const struct {
        int32_t precision, length, decimation, hop;
        bool valid;
    } cases[] = {{3, 2048, 3, 683, true},  {4, 2047, 4, 512, true},  {5, 8191, 7, 1170, true},
                 {7, 8192, 8, 1024, true}, {8, 4096, 4, 1024, true}, {10, 3071, 2, 1536, true},
                 {6, 0, 0, 0, false},      {9, 0, 0, 0, false},      {2, 0, 0, 0, false}};
    for (const auto& c : cases) {
        const FilterBankShape s = FilterBankShapeOf(c.precision, 2048);
        EXPECT_EQ(s.valid, c.valid) << c.precision;
        EXPECT_EQ(s.length, c.length) << c.precision;
        EXPECT_EQ(s.decimation, c.decimation) << c.precision;
        EXPECT_EQ(s.hop, c.hop) << c.precision;
    }
    // K for a block of 8192 floats, and above 8192 the two with a change.
    EXPECT_EQ(FilterBankPacing(3, 2048, 683, 8192), 8192 / 683 + 3);
    // The pace is the number of whole hops in a block plus 2 or 3. A hop of 12288 fits no time
    // into 8192 and still yields 2, so it never reaches zero.
    EXPECT_EQ(FilterBankPacing(4, 2048, 512, 8192), 16 + 2);
    EXPECT_EQ(FilterBankPacing(10, 16384, 12288, 8192), 0 + 2);
    EXPECT_EQ(FilterBankPacing(10, 8192, 6144, 8192), 1 + 3);
    // In whole numbers 44100 * 4 / 4096 is 43, less one is 42 frames.
    EXPECT_EQ(FilterBankFrames(FilterBankShapeOf(8, 2048), 44100), 44100 * 4 / 4096 - 1);
}

// Flat curves: precisions whose prototype fits the FFT return the input;
// the longer ones equal the formula of the bank, for every layout of the
// object, offline and through preview blocks.
TEST_F(FilterBank, FlatCurvesGiveTheInputOrTheModelOfTheBank) {
    for (int32_t precision : {3, 4, 5, 7, 8, 10}) {
        for (int32_t n : {1024, 2048, 8192}) {
            // Long enough that the preview's blocks end a prototype before
            // its loop.
            const int32_t frames = 8000 + 4 * n + 4096;
            for (int kind : {1, 2, 3}) {
                for (const Signal& signal : {Signal(Noise), Signal(Sine)}) {
                    Use(n, precision);
                    ProjektInfo* o = Make(kind, frames, signal);
                    const SpectralRun run = Run(o, kind);
                    // Copied first, because the offline run below overwrites the object and this
                    // is the reference for it.
                    const std::vector<std::vector<int16_t>> before =
                        Channels(o, kind, run.channels);
                    std::vector<float> live;
                    // The preview runs while the object still holds its input. Two separate tracks
                    // get no preview; live then stays empty and its comparison passes over
                    // nothing.
                    if (kind != 3)
                        live = Preview(run, 4096, 3);
                    ASSERT_EQ(RunSpectralFilter(run), 1);
                    for (int c = 0; c < run.channels; ++c) {
                        const std::vector<int16_t> after = Channel(o, kind, c);
                        std::vector<double> expect(before[c].begin(), before[c].end());
                        // Precisions 3 and 4 have prototypes of at most n values and give back the
                        // input. The others reach over several FFT lengths, so even flat curves
                        // alter the signal and the formula has to supply the expectation.
                        if (precision > 4)
                            expect = ModelBank(before[c], n, precision);
                        double worst = 0.0, worstLive = 0.0;
                        for (size_t i = 0; i < after.size(); ++i)
                            worst = std::max(worst, std::abs(after[i] - expect[i]));
                        // The preview interleaves its channels, so frame i of channel c is at i *
                        // stride + c.
                        const size_t stride = static_cast<size_t>(run.channels);
                        for (size_t i = 0; i * stride < live.size(); ++i)
                            worstLive = std::max(
                                worstLive,
                                std::abs(live[i * stride + static_cast<size_t>(c)] - expect[i]));
                        // The bound is one step of a 16-bit value with a little room for rounding.
                        EXPECT_LE(worst, 1.01) << precision << " " << n << " " << kind << " " << c;
                        EXPECT_LE(worstLive, 1.01)
                            << "live " << precision << " " << n << " " << kind << " " << c;
                    }
                    DeleteProjekt(o);
                }
            }
        }
    }
}

// The same bank built apart in numpy from its set-up: the offline run of
// the longer prototypes matches it within one step.
TEST_F(FilterBank, FlatCurvesEqualTheNumpyModelOfTheBank) {
    if (!HasNumpy())
        GTEST_SKIP() << "python3 with numpy is not installed";
    const std::string python = kPython;
    const std::string in = (folder / "in.raw").string(), out = (folder / "out.raw").string();
    // Just the prototypes longer than the FFT are compared here; for 3 and 4 the expected output
    // is the input itself.
    for (int32_t precision : {5, 7, 8, 10}) {
        for (int32_t n : {1024, 4096}) {
            const int32_t frames = 8000 + 4 * n;
            for (int kind : {1, 2}) {
                for (const Signal& signal : {Signal(Noise), Signal(Sine)}) {
                    Use(n, precision);
                    ProjektInfo* o = Make(kind, frames, signal);
                    const SpectralRun run = Run(o, kind);
                    const std::vector<std::vector<int16_t>> before =
                        Channels(o, kind, run.channels);
                    ASSERT_EQ(RunSpectralFilter(run), 1);
                    for (int c = 0; c < run.channels; ++c) {
                        WriteRaw(in, before[c]);
                        // The model's path is a string literal joined at compile time. Single
                        // quotes around the paths keep a space in them from splitting an argument.
                        const std::string cmd = python + " '" FILTER_BANK_MODEL "' '" + in + "' '" +
                                                out + "' " + std::to_string(n) + " " +
                                                std::to_string(precision);
                        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
                        // The model writes one double for each input value. If its file is short,
                        // the rest of these values stay zero and the comparison shows it.
                        std::vector<double> expect(before[c].size());
                        std::ifstream(out, std::ios::binary)
                            .read(reinterpret_cast<char*>(expect.data()),
                                  static_cast<std::streamsize>(expect.size() * 8));
                        const std::vector<int16_t> after = Channel(o, kind, c);
                        double worst = 0.0;
                        for (size_t i = 0; i < after.size(); ++i)
                            worst = std::max(worst, std::abs(after[i] - expect[i]));
                        EXPECT_LE(worst, 1.01) << precision << " " << n << " " << kind << " " << c;
                    }
                    DeleteProjekt(o);
                }
            }
        }
    }
}

TEST_F(FilterBank, ADrawnCurveKeepsTheLowToneAndRemovesTheHighOne) {
    // The longer prototypes of 5, 7 and 10 fold bins N apart into each
    // other, which dims the low tone by up to a dB; they are not used here.
    for (int32_t precision : {3, 4, 8}) {
        Use(4096, precision);
        const double rate = 44100.0;
        // Bins are 44100 / 4096, about 10.8 Hz, apart, so bins up to 185 pass whole and the rest
        // are cut to 0.01, which is -40 dB. The check below asks for a drop of 30 dB and so leaves
        // room for leakage.
        Curve(0, [&](int32_t k) { return k * rate / 4096 < 2000.0 ? 1.0f : 0.01f; });
        auto tones = [&](int32_t i) {
            // Two tones of 8000 add up to 16000 at most, so nothing clips and the levels compare
            // directly.
            return static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * 500.0 * i / rate) +
                                        8000.0 * std::sin(2 * M_PI * 5000.0 * i / rate));
        };
        ProjektInfo* o = Make(1, 44100, tones);
        const std::vector<int16_t> before = Channel(o, 1, 0);
        ASSERT_EQ(RunSpectralFilter(Run(o, 1)), 1);
        const std::vector<int16_t> after = Channel(o, 1, 0);
        // Leaves out both ends of the object, where frames reach beyond it and the level is not
        // steady.
        const size_t from = 8192, to = 36000;
        EXPECT_NEAR(LevelDb(after, from, to, 1, 500, rate), LevelDb(before, from, to, 1, 500, rate),
                    0.5)
            << precision;
        EXPECT_LT(LevelDb(after, from, to, 1, 5000, rate),
                  LevelDb(before, from, to, 1, 5000, rate) - 30.0)
            << precision;
        DeleteProjekt(o);
    }
}

TEST_F(FilterBank, AnObjectShorterThanABlockLoopsAndRestartsTheDynamicFilters) {
    Use(256, 3);
    const int32_t frames = 300;
    ProjektInfo* o = Make(1, frames, Sine);
    // Four blocks of 2048 frames from an object of 300 make it loop about 27 times, several times
    // within a block.
    std::vector<float> live = Preview(Run(o, 1), 2048, 4);
    // After the bank's first loop the output is the looped object.
    for (size_t i = 1024; i < live.size(); ++i)
        ASSERT_NEAR(live[i], Sine(static_cast<int32_t>(i % frames)), 1.01) << i;

    gSpectralParams.Mode = 2;
    gSpectralParams.Morph_Mode = 1;
    // The hop is 256 / 3, rounded to 85, so the bound is 1 + 24 + 4 = 29. Without restarts the
    // four blocks, 8192 frames, would count some 96 hops.
    live = Preview(Run(o, 1), 2048, 4);
    // t restarts at 1 with every loop: it never counts more frames than a
    // loop and a block of hops hold.
    EXPECT_LE(SpectralFrameCounter, 1.0f + 2048 / 85 + 4);
    DeleteProjekt(o);
}

TEST_F(FilterBank, ThePulseTrainFollowsTheObjectsRate) {
    gVocoderSettings.SampleGain = 0.0f;
    gVocoderSettings.ImpulseGain = 1.0f;
    gVocoderSettings.PitchHz = 441.0f;
    // The period is cut to whole values: 48000 / 441 = 108.8 gives 108. The pulse is on for half
    // the period plus one value, 51 of 100 and 55 of 108.
    const struct { int32_t rate, period, high; } cases[] = {{44100, 100, 51}, {48000, 108, 55}};
    for (const auto& c : cases) {
        EXPECT_EQ(PulsePeriod(c.rate), c.period);
        int32_t high = 0;
        for (int32_t i = 0; i < c.period; ++i)
            high += CarrierValue(0.0f, 3 * c.period + i, c.rate) > 0.0f ? 1 : 0;
        EXPECT_EQ(high, c.high) << c.rate;
        EXPECT_FLOAT_EQ(CarrierValue(0.0f, 3 * c.period, c.rate), 35000.0f);
        // The first value after the high part is already zero, so the pulse stands at the start of
        // its period.
        EXPECT_FLOAT_EQ(CarrierValue(0.0f, 3 * c.period + c.high, c.rate), 0.0f);
    }
    // Noise lies within 0 ... 32767 times its gain, the sample scaled.
    gVocoderSettings.ImpulseGain = 0.0f;
    gVocoderSettings.NoiseGain = 0.5f;
    gVocoderSettings.SampleGain = 2.0f;
    for (int i = 0; i < 100; ++i) {
        // The sample 100 at gain 2 is the floor of 200, and noise at gain 0.5 adds between 0 and
        // 16383.5.
        const float v = CarrierValue(100.0f, i, 44100);
        EXPECT_GE(v, 200.0f);
        EXPECT_LE(v, 200.0f + 32767 * 0.5f);
    }
    EXPECT_FLOAT_EQ(VocoderSmoothing(90.0f), 0.9f);
    // Up to 90 the factor is the setting over 100. Beyond that it climbs more slowly, so 100 gives
    // about 0.977 and stays below 1, where nothing new would enter the average.
    EXPECT_FLOAT_EQ(VocoderSmoothing(100.0f), 0.9f + 10.0f / 130.0f);
    EXPECT_FLOAT_EQ(VocoderSmoothing(30.0f), 0.3f);
}

TEST_F(FilterBank, TheBandSmoothingAveragesWideningBands) {
    const int32_t n = 256, half = 128;
    std::vector<float> v(half + 1);
    for (int32_t k = 0; k <= half; ++k)
        v[static_cast<size_t>(k)] = static_cast<float>(k * k % 37);
    // The smoothing works in place, so the expected means need a copy of the input.
    const std::vector<float> raw = v;
    SmoothSpectrumBands(v.data(), n, 4);
    // Bands of 8, 8, 9, 10, ...: 0-8 stored at 5, 8-16 at 13, 16-25 at 22.
    auto mean = [&](int32_t a, int32_t b) {
        // Both border bins are summed but the divisor is the band's width: 0 to 8 adds nine values
        // and divides by 8. Neighbouring bands share their border bin.
        double s = 0;
        for (int32_t k = a; k <= b; ++k)
            s += raw[static_cast<size_t>(k)];
        return s / (b - a);
    };
    EXPECT_NEAR(v[5], mean(0, 8), 1e-4);
    EXPECT_NEAR(v[13], mean(8, 16), 1e-4);
    EXPECT_NEAR(v[22], mean(16, 25), 1e-4);
    // Between two stored means the values run in a straight line; bin 9 lies halfway from 5 to 13.
    EXPECT_NEAR(v[9], v[5] + (v[13] - v[5]) * 4.0 / 8.0, 1e-4);
    // Below the first stored mean nothing is smoothed, and the last bin also keeps its value.
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(v[static_cast<size_t>(k)], raw[static_cast<size_t>(k)]);
    EXPECT_EQ(v[half], raw[half]);
}

TEST_F(FilterBank, TheVocoderGainStaysWithinTheFilterCurve) {
    const int32_t n = 1024, half = 512;
    Use(n, 3);
    // A slightly uneven curve from 0.5 to 0.506, so that a gain read from a neighbouring bin can
    // differ from the right one.
    Curve(0, [](int32_t k) { return 0.5f + 0.001f * static_cast<float>(k % 7); });
    // Must precede the kernel, which uses what this call sets up, among it the emphasis checked at
    // the end.
    ASSERT_EQ(BeginVocoderRun(n), 1);
    gVocoderSettings.Smoothing = 50.0f;
    // Several frames, because with smoothing a frame's gain also depends on the frames before it.
    for (int frame = 0; frame < 3; ++frame) {
        // A real FFT of n values yields half + 1 complex bins, so the arrays need two floats more
        // than the input.
        std::vector<float> x(n + 2, 0.0f), c(n + 2, 0.0f);
        for (int32_t i = 0; i < n; ++i) {
            x[static_cast<size_t>(i)] = 30000.0f * Noise(i + frame * n) / 8000.0f;
            c[static_cast<size_t>(i)] = Noise(7 * i + 3);
        }
        // The carrier's spectrum is taken from a copy, and the kernel gets the untouched time
        // values.
        std::vector<float> cs = c;
        ASSERT_TRUE(platform::RealFft(cs.data(), n));
        VocoderKernel(x.data(), c.data(), n, half);
        // The kernel leaves its result in x as time values, so it is transformed again to compare
        // bin by bin.
        ASSERT_TRUE(platform::RealFft(x.data(), n));
        const std::vector<float>& f1 = SpectralCurves()->slots[0].FilterCurve;
        for (int32_t k = 0; k < half; ++k) {
            const double in = std::hypot(cs[2 * k], cs[2 * k + 1]);
            const double out = std::hypot(x[2 * k], x[2 * k + 1]);
            // The vocoder's gain is capped at 2.5 and then multiplied by the filter curve, so at
            // 0.5 an output bin reaches at most 1.25 times the carrier's. The small terms allow
            // for rounding.
            ASSERT_LE(out, 2.5 * f1[static_cast<size_t>(k)] * in * (1 + 1e-3) + 1e-2) << k;
        }
    }
    // The emphasis is kept in the start slot's filter curve: 55 dB across.
    const std::vector<float>& w = SpectralCurves()->slots[1].FilterCurve;
    EXPECT_FLOAT_EQ(w[0], 1.0f);
    // The rise is even in dB over the bins: bin 511 of 512 has 55 * 511 / 512, about 54.9 dB.
    EXPECT_NEAR(20.0 * std::log10(w[half - 1]), 55.0 * (half - 1) / half, 1e-3);
}

// A vocoder run of a two-channel object with a mono carrier: Mode 1 gives
// both channels the carrier's sound shaped alike (without smoothing, which
// carries the left envelope into the right); Modes 2 and 3 leave it.
TEST_F(FilterBank, TheVocoderShapesTheCarrierOnlyInItsFirstMode) {
    // A square wave with an odd period of 401 values, 200 high and 201 low, quite unlike the noise
    // it replaces.
    const auto pulses = [](int32_t i) {
        return static_cast<int16_t>(i % 401 < 200 ? 6000 : -6000);
    };
    for (int16_t mode : {1, 2, 3}) {
        Use(1024, 3);
        // Set after Use, which puts the mode back to 1.
        gSpectralParams.Mode = mode;
        SpectralRunType = 4;
        gVocoderSettings.Smoothing = 0.0f;
        ProjektInfo* o = Make(3, 20000, Noise);
        // Make shifts the right channel by 17 values, and with that the two outputs could not be
        // compared for equality.
        FillTrack(TrackAt(o, 1), Noise); // both channels alike
        // The carrier is a quarter of the object's length, so the run has to carry on past the
        // carrier's end.
        ProjektInfo* carrier = Make(1, 5000, pulses);
        SpectralRun run = Run(o, 3);
        run.carrier = TrackAt(carrier, 0);
        const std::vector<int16_t> before = Channel(o, 3, 0);
        ASSERT_EQ(RunSpectralFilter(run), 1);
        const std::vector<int16_t> left = Channel(o, 3, 0), right = Channel(o, 3, 1);
        EXPECT_EQ(left, right) << mode;
        int32_t worst = 0;
        for (size_t i = 0; i < before.size(); ++i)
            worst = std::max(worst, std::abs(before[i] - left[i]));
        // Mode 1 replaces the object's own sound and must differ clearly. In the other modes the
        // carrier has no part and the input returns within one step.
        if (mode == 1)
            EXPECT_GT(worst, 1000);
        else
            EXPECT_LE(worst, 1) << mode;
        DeleteProjekt(o);
        DeleteProjekt(carrier);
    }
    SpectralRunType = 1;
}

// Morph_Mode 4: the markers mode keeps the spectrum and marks the peaks;
// matching without an analysis keeps the gain at 1.
TEST_F(FilterBank, TheStaticMorphKeepsMagnitudesAndPlacesMarkers) {
    const int32_t n = 256, half = 128;
    Use(n, 3);
    // A peak at 40 with shoulders of 0.8 from 36 to 44; at 35 and 45 the curve is back on its
    // floor of 0.1.
    Curve(1, [](int32_t k) { return k == 40 ? 1.0f : k > 35 && k < 45 ? 0.8f : 0.1f; });
    Curve(2, [](int32_t k) { return k == 90 ? 2.0f : 0.2f; });
    gSpectralParams.Mode = 2;
    gSpectralParams.Morph_Mode = 4;
    for (int16_t edit : {2, 3}) {
        gSpectralParams.Edit_Mode = edit;
        for (SpectralSlot& s : SpectralCurves()->slots) {
            std::fill(s.AnalysisCurve.begin(), s.AnalysisCurve.end(), 0.0f);
            // A target far from 1, so that using it where no analysis exists would change the
            // frame visibly.
            std::fill(s.TargetCurve.begin(), s.TargetCurve.end(), 5.0f);
        }
        std::vector<float> frame(n + 2, 0.0f);
        for (int32_t i = 0; i < n; ++i)
            frame[static_cast<size_t>(i)] = Sine(i);
        const std::vector<float> before = frame;
        SpectralTotalFrames = 10.0f;
        SpectralFrameCounter = 2.0f;
        MorphStaticKernel(frame.data(), n, half);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(frame[static_cast<size_t>(i)], before[static_cast<size_t>(i)], 0.05)
                << edit;
        // One call handles one frame and advances the counter by one, from 2 to 3.
        EXPECT_FLOAT_EQ(SpectralFrameCounter, 3.0f);
        const std::vector<float>& a2 = SpectralCurves()->slots[1].AnalysisCurve;
        const std::vector<float>& a3 = SpectralCurves()->slots[2].AnalysisCurve;
        if (edit == 2) {
            // A marker is the peak and the two feet where the curve stops falling, each with the
            // curve's own value. Bin 20 stays 0 although the curve has 0.1 there, so the curve is
            // not simply copied.
            EXPECT_FLOAT_EQ(a2[40], 1.0f);
            EXPECT_FLOAT_EQ(a2[35], 0.1f);
            EXPECT_FLOAT_EQ(a2[45], 0.1f);
            EXPECT_FLOAT_EQ(a2[20], 0.0f);
            EXPECT_FLOAT_EQ(a3[90], 2.0f);
            // This peak has no shoulders, so its feet are the direct neighbours.
            EXPECT_FLOAT_EQ(a3[89], 0.2f);
            EXPECT_FLOAT_EQ(a3[91], 0.2f);
        }
    }
}

} // namespace

namespace {

// The pulse carrier at 110 Hz shaped by a noise modulator: the output
// repeats at the pulse period of the object's rate (its strongest
// autocorrelation lag), at 44.1 and 48 kHz.
TEST_F(FilterBank, AVocodedPulseCarrierKeepsItsPitch) {
    for (int32_t rate : {44100, 48000}) {
        Use(2048, 3);
        SpectralRunType = 4;
        gVocoderSettings.SampleGain = 0.0f;
        gVocoderSettings.ImpulseGain = 0.1f;
        gVocoderSettings.PitchHz = 110.0f;
        gVocoderSettings.Smoothing = 10.0f;
        ProjektInfo* o = Make(1, rate, Noise, rate);
        SpectralRun run = Run(o, 1);
        run.carrier = TrackAt(o, 0); // read at gain 0: the pulses alone
        ASSERT_EQ(RunSpectralFilter(run), 1);
        const std::vector<int16_t> v = Channel(o, 1, 0);
        // Both ends are left out, as frames there reach beyond the object.
        const size_t from = 8192, to = v.size() - 8192;
        // The mean is removed because a constant offset would add to the sum at all lags and
        // flatten the peak.
        double mean = 0.0;
        for (size_t i = from; i < to; ++i)
            mean += v[i];
        mean /= static_cast<double>(to - from);
        int32_t best = 0;
        double bestSum = 0.0;
        // Lags for 200 down to 70 Hz. At 44100 Hz they run from 220 to 628 and hold the period of
        // 400, but neither its half nor its double, which could win by mistake.
        for (int32_t lag = rate / 200; lag < rate / 70; ++lag) {
            double sum = 0.0;
            for (size_t i = from; i + static_cast<size_t>(lag) < to; ++i)
                sum += (v[i] - mean) * (v[i + static_cast<size_t>(lag)] - mean);
            if (sum > bestSum) {
                bestSum = sum;
                best = lag;
            }
        }
        // The period is a whole number of values, 400 or 436, giving 110.25 or 110.09 Hz. The
        // tolerance is 2 percent. If no lag correlates, best stays 0 and the infinite quotient
        // fails.
        EXPECT_NEAR(static_cast<double>(rate) / best, 110.0, 2.2) << rate;
        DeleteProjekt(o);
    }
    SpectralRunType = 1;
}

// The vocoder's output measured by outside tools: a modulator made by sox
// whose band moves each second gives its centroids to the pulse carrier,
// and a white-noise modulator keeps the carrier's pitch for aubio.
TEST_F(FilterBank, TheVocoderMeasuredByOutsideTools) {
    const std::string python = kPython;
    // All three tools are needed, so one missing is enough to skip the test.
    if (!HasNumpy() || std::system("sox --version >/dev/null 2>&1") != 0 ||
        std::system("aubio --help >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with numpy, sox or aubio is not installed";
    const std::string dir = folder.string() + "/";
    const std::string measures = python + " '" VOCODER_MEASURES "' ";
    const auto vocode = [&](const std::vector<int16_t>& modulator, int32_t rate) {
        Use(2048, 3);
        SpectralRunType = 4;
        // The settings start afresh for each call, since the helper runs twice for each rate.
        gVocoderSettings = VocoderSettings{};
        gVocoderSettings.SampleGain = 0.0f;
        gVocoderSettings.ImpulseGain = 0.1f;
        gVocoderSettings.PitchHz = 110.0f;
        gVocoderSettings.Smoothing = 10.0f;
        ProjektInfo* o = Make(
            1, static_cast<int32_t>(modulator.size()),
            [&](int32_t i) { return modulator[static_cast<size_t>(i)]; }, rate);
        SpectralRun run = Run(o, 1);
        run.carrier = TrackAt(o, 0); // read at gain 0: the pulses alone
        EXPECT_EQ(RunSpectralFilter(run), 1);
        const std::vector<int16_t> out = Channel(o, 1, 0);
        DeleteProjekt(o);
        SpectralRunType = 1;
        return out;
    };
    // Reads numbers until the text ends or something else appears. A failed command thus gives too
    // few values, which the size checks below catch before any is used.
    const auto seconds = [](const std::string& text) {
        std::vector<double> v;
        std::istringstream in(text);
        for (double x; in >> x;)
            v.push_back(x);
        return v;
    };
    for (int32_t rate : {44100, 48000}) {
        const std::string r = std::to_string(rate);
        const std::string mod = dir + "mod" + r + ".raw";
        // Narrow transitions, or the 300 Hz band leaks onto the carrier's
        // 110 Hz harmonic; a level well below the gain's 2.5 cap.
        const std::string parts = "sox -n -r " + r + " -b 16 -c 1 " + dir;
        for (const char* band : {"240-360", "960-1440", "2400-3600"})
            ASSERT_EQ(std::system(
                          (parts + band + ".wav synth 1 noise sinc -t 50 " + band + " gain -n -30")
                              .c_str()),
                      0);
        // Joins the three bands, one second each, into a raw file without a header, so it can be
        // read straight into 16-bit values.
        ASSERT_EQ(std::system(("sox " + dir + "240-360.wav " + dir + "960-1440.wav " + dir +
                               "2400-3600.wav -t raw -e signed " + mod)
                                  .c_str()),
                  0);
        std::vector<int16_t> modulator(static_cast<size_t>(3 * rate));
        std::ifstream(mod, std::ios::binary)
            .read(reinterpret_cast<char*>(modulator.data()),
                  static_cast<std::streamsize>(modulator.size() * 2));
        const std::string out = dir + "out" + r + ".raw";
        WriteRaw(out, vocode(modulator, rate));
        // The modulator's own centroids are the reference, measured by the same script, so a bias
        // of the measure affects both sides.
        const std::vector<double> want =
            seconds(CommandOutput(measures + "centroids " + mod + " " + r));
        const std::vector<double> got =
            seconds(CommandOutput(measures + "centroids " + out + " " + r));
        ASSERT_EQ(want.size(), 3u) << rate;
        ASSERT_EQ(got.size(), 3u) << rate;
        // The tolerance is a fifth of each centroid, because the carrier has sound only at
        // multiples of its pitch and cannot fill a band as the noise does.
        for (size_t s = 0; s < 3; ++s)
            EXPECT_NEAR(got[s], want[s], 0.2 * want[s]) << rate << " second " << s;

        std::vector<int16_t> noise(static_cast<size_t>(3 * rate));
        // Noise has no pitch of its own, so a pitch found in the output comes from the carrier.
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = Noise(static_cast<int32_t>(i));
        const std::string pulses = dir + "pulses" + r;
        WriteRaw(pulses + ".raw", vocode(noise, rate));
        // The wav header gives aubio the sample rate, without which it could not report the pitch
        // in Hz.
        ASSERT_EQ(std::system(("sox -r " + r + " -b 16 -c 1 -e signed -t raw " + pulses + ".raw " +
                               pulses + ".wav")
                                  .c_str()),
                  0);
        // The estimates over time are reduced to their median, so a few stray ones do not move the
        // result.
        const std::vector<double> pitch = seconds(
            CommandOutput("aubio pitch '" + pulses + ".wav' 2>/dev/null | " + measures + "median"));
        ASSERT_EQ(pitch.size(), 1u) << rate;
        EXPECT_NEAR(pitch[0], 110.0, 2.2) << rate;
    }
}

} // namespace
