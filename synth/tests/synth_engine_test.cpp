/*
 * Checks the synth engine's timing, pitch and sound without a host or window. The timing and pitch
 * tests call the engine's functions and compare fields or return values with worked numbers. The
 * sound tests build settings, render them through a fresh engine in RenderSettings and judge the
 * samples by their peak or spectrum. Each render writes the settings first and then, for every
 * block, sets tempo and position before asking for samples. The final test leaves the engine aside
 * and looks at the notice a host callback receives.
 */
#include "synth/synth_engine.h"
#include "synth/synth_library.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using ravlin::TSynthEngine;
using ravlin::TSynthSettings;

// A pattern of one note on every step, every step slid into the next, so
// the note is held without release.
TSynthSettings HeldNote(const char* note) {
    TSynthSettings s = ravlin::DefaultSettings();
    for (int i = 0; i < ravlin::kPatternLength; ++i) {
        std::memcpy(s.pattern.notes[i], note, 3);
        s.pattern.gate[i] = 1;
        s.pattern.slide[i] = 1;
        // Without accents every step sounds alike, which keeps the tone steady for the spectrum.
        s.pattern.accent[i] = 0;
    }
    return s;
}

// Renders n samples in blocks, the last one shorter if needed: 40000 samples are nine blocks of
// 4096 and one of 3136. Position and output share the same sample count, so each block continues
// where the one before it ended.
std::vector<int16_t> RenderSettings(const TSynthSettings& settings, int32_t n,
                                    int32_t block = 4096) {
    TSynthEngine engine;
    ravlin::Initialise(engine);
    ravlin::WriteSettings(engine, settings);
    std::vector<int16_t> out(n);
    for (int32_t at = 0; at < n; at += block) {
        const int32_t count = std::min(block, n - at);
        ravlin::SetTempo(engine, 120.0);
        ravlin::SetPosition(engine, at);
        ravlin::Render(engine, out.data() + at, count);
    }
    return out;
}

// Magnitude spectrum of n samples from `from` on, Hann windowed.
std::vector<double> Spectrum(const std::vector<int16_t>& samples, size_t from, int n) {
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    // A real transform of n samples fills n / 2 + 1 bins. The input is written after planning,
    // since planning may overwrite the arrays with other planner flags.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) {
        // The window is 0 at the first sample and 1 at the middle, which keeps the cut edges of a
        // held tone from smearing over the spectrum.
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / n);
        in[i] = static_cast<float>(samples[from + i] * w);
    }
    fftwf_execute(plan);
    std::vector<double> mag(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
        mag[k] = std::hypot(out[k][0], out[k][1]);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    return mag;
}

// The frequency below which 95 % of the spectrum's energy lies.
double RollOff(const std::vector<double>& mag, double binHz) {
    double total = 0.0;
    for (double m : mag) {
        total += m * m;
    }
    double sum = 0.0;
    for (size_t k = 0; k < mag.size(); ++k) {
        sum += mag[k] * mag[k];
        if (sum >= 0.95 * total) {
            return k * binHz;
        }
    }
    return mag.size() * binHz;
}

int PeakAbs(const std::vector<int16_t>& v, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < to; ++i) {
        // Widened to int because the magnitude of -32768 does not fit in 16 bits.
        peak = std::max(peak, std::abs(static_cast<int>(v[i])));
    }
    return peak;
}

TEST(SynthEngine, StepLengthFollowsRateAndTempo) {
    struct Case {
        uint32_t rate;
        double bpm;
        int32_t samplesPerStep;
    };
    // 5512.5 and 3307.5 are ties and go to the even neighbour; a tempo so
    // high that a step would be empty still gives one sample.
    const Case cases[] = {
        {44100, 120.0, 5512}, {44100, 200.0, 3308}, {48000, 120.0, 6000},
        {22050, 120.0, 2756}, {0, 120.0, 5512},     {44100, 1e9, 1},
    };
    for (const Case& c : cases) {
        TSynthEngine engine;
        ravlin::Initialise(engine);
        ravlin::SetOutputRate(engine, c.rate);
        ravlin::SetTempo(engine, c.bpm);
        EXPECT_EQ(engine.voice.samplesPerStep, c.samplesPerStep) << c.rate << " Hz, " << c.bpm;
    }
}

TEST(SynthEngine, TemposOfZeroOrLessKeepTheStepLength) {
    TSynthEngine engine;
    ravlin::Initialise(engine);
    ravlin::SetTempo(engine, 200.0);
    // NaN is neither above nor below zero, so a plain test for bpm <= 0 would let it through. The
    // 3308 set by 200 bpm differs from the 5512 of 120 bpm, so a fall back to that would show.
    for (double bpm : {0.0, -120.0, std::nan("")}) {
        ravlin::SetTempo(engine, bpm);
        EXPECT_EQ(engine.voice.samplesPerStep, 3308) << bpm;
    }
}

TEST(SynthEngine, PositionGivesStepAndSampleWithinIt) {
    TSynthEngine engine;
    ravlin::Initialise(engine);
    // With 5512 samples a step this is 17 steps and 3 samples in; the 16-step pattern wraps,
    // leaving step 1. A negative position counts as the start.
    ravlin::SetPosition(engine, 5512 * 17 + 3);
    EXPECT_EQ(engine.voice.step, 1);
    EXPECT_EQ(engine.voice.sampleInStep, 3);
    ravlin::SetPosition(engine, -100);
    EXPECT_EQ(engine.voice.step, 0);
    EXPECT_EQ(engine.voice.sampleInStep, 0);
}

TEST(SynthEngine, NoteFrequencies) {
    struct Case {
        const char* note;
        double tune;
        double hz;
    };
    // The exponents count semitones from 44 Hz, with c-2 at -5. Tune adds semitones: c-3 is at 7,
    // and 12 more make 19, while c#2 tuned down by 1 lands on c-2. Rests, unknown letters and
    // octaves that are not digits give 0 Hz.
    const Case cases[] = {
        {"c-2", 0.0, 44.0 * std::pow(2.0, -5.0 / 12.0)},
        {"a-4", 0.0, 44.0 * std::pow(2.0, 28.0 / 12.0)}, // about 221.7 Hz
        {"c-3", 12.0, 44.0 * std::pow(2.0, 19.0 / 12.0)},
        {"c#2", -1.0, 44.0 * std::pow(2.0, -5.0 / 12.0)},
        {"---", 0.0, 0.0},
        {"h-2", 0.0, 0.0},
        {"c-x", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ravlin::NoteFrequency(c.note[0], c.note[1], c.note[2], c.tune), c.hz, 0.01)
            << c.note;
    }
}

TEST(SynthEngine, NearestGoesToEvenOnTies) {
    // These halves are exact in a double, so they are true ties: 3307.5 goes up to 3308 but 5512.5
    // goes down to 5512.
    const double cases[][2] = {{0.5, 0.0},   {1.5, 2.0}, {5512.5, 5512.0}, {3307.5, 3308.0},
                               {-2.5, -2.0}, {2.4, 2.0}, {-2.6, -3.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ravlin::Nearest(c[0]), c[1]) << c[0];
    }
}

TEST(SynthEngine, ShortFilterDecayIsRaisedForGood) {
    TSynthEngine engine;
    ravlin::Initialise(engine);
    TSynthSettings s = ravlin::ReadSettings(engine);
    s.params.decayTime = 0.02;
    ravlin::WriteSettings(engine, s);
    int16_t out[64];
    ravlin::Render(engine, out, 64);
    // Reading 0.05 back shows that the raised value replaces the 0.02 in the settings and is not
    // merely used inside the render.
    EXPECT_EQ(ravlin::ReadSettings(engine).params.decayTime, 0.05);
}

TEST(SynthEngine, RestsDecayToSilence) {
    for (double waveform : {0.0, 0.1}) {
        TSynthSettings s = ravlin::DefaultSettings();
        for (int i = 1; i < ravlin::kPatternLength; ++i) {
            std::memcpy(s.pattern.notes[i], "---", 3);
            s.pattern.slide[i] = 0;
        }
        std::memcpy(s.pattern.notes[0], "a-3", 3);
        s.params.waveform = waveform;
        // Two steps: the note, then the first rest.
        const std::vector<int16_t> out = RenderSettings(s, 2 * 5512);
        // Without this check a voice that never sounded would pass the silence check below.
        EXPECT_GT(PeakAbs(out, 0, 5512), 3000) << waveform;
        // The rest's oscillator stands still and the DC blocker pulls the
        // voice back to silence well before the rest ends.
        EXPECT_LE(PeakAbs(out, 2 * 5512 - 1000, 2 * 5512), 1) << waveform;
    }
}

TEST(SynthEngine, OutputStaysInsideItsRangeForEveryWaveform) {
    TSynthSettings s = ravlin::DefaultSettings();
    for (int i = 0; i < ravlin::kPatternLength; ++i) {
        // Leaping four octaves at every step, with every parameter below pushed high, drives the
        // output hard.
        std::memcpy(s.pattern.notes[i], i % 2 ? "c-5" : "c-1", 3);
        s.pattern.accent[i] = 1;
    }
    s.params.cutoff = 1.0;
    s.params.envelopeDepth = 1.0;
    s.params.resonance = 1.0;
    s.params.accentAmount = 1.0;
    s.params.distortionDrive = 50.0;
    int clipped = 0;
    for (double mix : {0.0, 1.0}) {
        for (double waveform : {0.0, 0.1, 0.2, 0.3, 0.4, 0.6, 0.7, -1.0}) {
            s.params.distortionMix = mix;
            s.params.waveform = waveform;
            const std::vector<int16_t> out = RenderSettings(s, 40000);
            EXPECT_LE(PeakAbs(out, 0, out.size()), 32000) << waveform << " mix " << mix;
            // Counts only the positive limit, which is enough to show that the clamp was reached.
            clipped += std::count(out.begin(), out.end(), int16_t{32000});
        }
    }
    EXPECT_GT(clipped, 0); // the drive reaches the clamp, so the limit was tested
}

TEST(SynthEngine, HeldNoteHasItsFundamentalAtTheNoteFrequency) {
    constexpr int kN = 16384;
    // About 2.69 Hz a bin. For a-3, about 110.9 Hz, the peak is expected at bin 41, or 110.4 Hz.
    constexpr double kBinHz = 44100.0 / kN;
    for (const char* note : {"a-3", "e-2", "c-4"}) {
        for (double waveform : {0.0, 0.1}) {
            TSynthSettings s = HeldNote(note);
            s.params.waveform = waveform;
            const std::vector<int16_t> out = RenderSettings(s, 20000 + kN);
            const std::vector<double> mag = Spectrum(out, 20000, kN);
            // The search skips bin 0, so a constant offset cannot win. Subtracting begin() rather
            // than begin() + 1 keeps the result a true bin number.
            const size_t peak = std::max_element(mag.begin() + 1, mag.end()) - mag.begin();
            const double hz = ravlin::NoteFrequency(note[0], note[1], note[2], 0.0);
            // Within one bin of the fundamental: the window spreads a tone
            // over neighbouring bins.
            EXPECT_NEAR(peak * kBinHz, hz, kBinHz) << note << " waveform " << waveform;
        }
    }
}

TEST(SynthEngine, FilterCutOffMovesWithTheCutoffParameter) {
    constexpr int kN = 16384;
    constexpr double kBinHz = 44100.0 / kN;
    double previous = 0.0;
    for (double cutoff : {0.02, 0.1, 0.3, 0.6}) {
        TSynthSettings s = HeldNote("a-2");
        s.params.cutoff = cutoff;
        const std::vector<int16_t> out = RenderSettings(s, 20000 + kN);
        const double rollOff = RollOff(Spectrum(out, 20000, kN), kBinHz);
        // The state-variable filter's corner lies near rate / (2 pi) x f;
        // most of a saw's energy stays below a few times that.
        const double corner = 44100.0 / (2.0 * M_PI) * cutoff;
        // Each cutoff must raise the roll-off by more than a fifth over the one before; the first
        // only has to be above 0.
        EXPECT_GT(rollOff, previous * 1.2) << cutoff;
        EXPECT_LT(rollOff, 4.0 * corner + 200.0) << cutoff;
        previous = rollOff;
    }
}

TEST(SynthNotice, CarriesOwnerAndShownRecord) {
    // Static, so that the lambda can use them without a capture; with a capture it would not
    // convert to a plain callback pointer.
    static int32_t gotCode;
    static TSynthNotice got;
    const TSynthHostCallback callback = [](int32_t code, TSynthNotice* notice) -> int16_t {
        gotCode = code;
        // Copies the notice itself, since the pointer need not stay valid after the callback
        // returns.
        got = *notice;
        return 1;
    };
    TSynthHostRecord record{};
    int owner = 0;
    record.sh_Owner = &owner;
    // Starts at -1 so that the 0 found later must have come from the notice.
    got.sn_Zero = -1;
    ravlin::NotifyPatternChanged(callback, &record);
    EXPECT_EQ(gotCode, kSynthNoticePatternChanged);
    EXPECT_EQ(got.sn_Zero, 0);
    EXPECT_EQ(got.sn_Owner, &owner);
    EXPECT_EQ(got.sn_Record, &record);
}

} // namespace
