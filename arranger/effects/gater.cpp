/*
 * Cuts a span of sample values into steps and plays each at a fader's level or through a resonator
 * tuned by that fader. One program-wide pattern holds the fader levels and the values derived from
 * them. RunGaterEffect walks the target's tracks, reads the span into a buffer, has the 16-bit or
 * 8-bit renderer process it and writes it back. Only the 16-bit path reads the entry's own object
 * and reorders steps, with fades where the order breaks.
 */
#include "arranger/effects/gater.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "arranger/model/core/services.h"
#include "arranger/model/edit/edit_support.h"
#include "arranger/model/edit/resonator.h"
#include "arranger/model/project/clip_projects.h"
#include "arranger/model/project/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/samples/track_data.h"

namespace {

constexpr int kMaxChannels = 8;
constexpr int32_t kFade16 = 100;
constexpr int32_t kRamp8 = 20;

// Maps a level to a frequency on a logarithmic scale: level 0 gives 10^2.6 = 398, level 100 gives
// 3229. The logarithm is cut to a whole number before the multiplication, so the gain moves in
// tens: 398 gives 20, 3229 gives 30.
void DeriveFilterValues(GaterPattern& p, int f) {
    const int32_t centre = static_cast<int32_t>(std::pow(10.0, p.level[f] / 110.0 + 2.6));
    p.centre[f] = static_cast<uint16_t>(std::min(centre, 65535));
    p.bandwidth[f] = static_cast<uint16_t>(p.centre[f] / 2);
    p.gain[f] = static_cast<uint16_t>(static_cast<int32_t>(std::log10(double(p.centre[f]))) * 10);
}

// In filter mode the gain follows from the centre, otherwise it is the level itself as a
// percentage, so it must be derived again when the mode or a level changes.
void DeriveGain(GaterPattern& p, int f) {
    if (p.filterMode)
        DeriveFilterValues(p, f);
    else
        p.gain[f] = p.level[f];
}

// Limits to the range of T before the cast, for 16 bits -32768 to 32767, since converting an
// out-of-range double to an integer is undefined.
template <typename T> T Clamped(double v) {
    constexpr double lo = -(1 << (8 * sizeof(T) - 1)), hi = (1 << (8 * sizeof(T) - 1)) - 1;
    return static_cast<T>(std::clamp(v, lo, hi));
}

// One resonator per channel of the interleaved values; the states run on
// across steps, only the coefficients change.
struct Resonators {
    FilterState state[kMaxChannels] = {};

    void Tune(double rate, double centre, double bandwidth, int32_t channels) {
        for (int32_t c = 0; c < channels; ++c)
            InitResonatorCoeffs(&state[c], rate, centre, bandwidth);
    }
    // A two-pole recursion on the channel's last two outputs. Outputs below 1e-200 become zero so
    // that a tail dying away does not sink into denormal numbers, which are slow to compute.
    double Step(int32_t channel, double x) {
        FilterState& s = state[channel];
        double y = s.fs_A0 * x - s.fs_B1 * s.fs_Y1 - s.fs_B2 * s.fs_Y2;
        if (std::fabs(y) < 1e-200)
            y = 0.0;
        s.fs_Y2 = s.fs_Y1;
        s.fs_Y1 = y;
        return y;
    }
};

// The order table covers one group of 16 and is shifted to the group of step i: with order[1] = 3,
// step 17 plays source step 19. If there are only 18 steps, 19 does not exist and step 17 plays
// itself.
int32_t SourceStep(const GaterPattern& p, int32_t i, int32_t n) {
    const int32_t m = p.order[i % kGaterFaders] + i / kGaterFaders * kGaterFaders;
    return m < n ? m : i;
}

// The level of value n of a step's last f values: the fader's gain moving
// towards the next fader's over the last fifth.
double TailLevel(double g, double next, int32_t n, int32_t f) {
    // With f = 100 the ramp starts at value 80: going from gain 100 to 50, value 90 has level 75.
    const double rampFrom = 0.8 * f;
    if (n < rampFrom)
        return g;
    return g + (next - g) * (n - rampFrom) / (0.2 * f);
}

} // namespace

GaterPattern& CurrentGaterPattern() {
    static GaterPattern pattern;
    return pattern;
}

void SetGaterDefaults(GaterPattern& p) {
    p = GaterPattern{};
    p.volumeMode = true;
    for (int f = 0; f < kGaterFaders; ++f) {
        p.level[f] = p.gain[f] = 100;
        p.order[f] = static_cast<uint16_t>(f);
    }
}

void SetGaterVolumeMode(GaterPattern& p) {
    p.volumeMode = true;
    p.filterMode = false;
    for (int f = 0; f < kGaterFaders; ++f)
        DeriveGain(p, f);
}

void SetGaterFilterMode(GaterPattern& p) {
    // Set before the loop because DeriveGain reads it. The levels themselves survive a change of
    // mode.
    p.filterMode = true;
    p.volumeMode = false;
    for (int f = 0; f < kGaterFaders; ++f)
        DeriveGain(p, f);
}

void SetGaterLevel(GaterPattern& p, int fader, int level) {
    if (fader < 0 || fader >= kGaterFaders)
        return;
    p.level[fader] = static_cast<uint16_t>(std::clamp(level, 0, 200));
    DeriveGain(p, fader);
}

int32_t GaterStepCount(const GaterPattern& p) {
    return std::clamp<int32_t>(p.steps, 1, kGaterMaxSteps);
}

// A step's end and the next step's start are rounded from the same product, so no gap opens and
// rounding errors do not add up. 100 frames in 16 steps give 6.25 frames each: the edges fall on
// 0, 6, 13, 19, and in stereo step 1 covers values 12 to 25.
void BuildGaterSteps(const GaterPattern& p, int32_t spanStart, int32_t spanFrames, int32_t channels,
                     GaterSteps& steps) {
    const int32_t n = GaterStepCount(p);
    const double perStep = static_cast<double>(spanFrames) / n;
    steps.valuesPerStep = perStep * channels;
    for (int32_t i = 0; i < n; ++i) {
        const auto from = static_cast<int32_t>(i * perStep + 0.5);
        const auto to = static_cast<int32_t>((i + 1) * perStep + 0.5);
        steps.start[i] = spanStart + from * channels;
        steps.end[i] = spanStart + to * channels - 1;
    }
}

void RenderGaterSteps16(const GaterPattern& p, const int16_t* source, int16_t* target,
                        int32_t frames, int32_t channels, double rate) {
    if (frames <= 0 || channels <= 0 || channels > kMaxChannels)
        return;
    const int32_t total = frames * channels;
    // Steps can differ in length by a frame, so an order that repeats steps may not fill the span:
    // 100 frames with step 0 played sixteen times give 96, and the last 4 keep the source. Too
    // long a result is cut by the limit on length below.
    std::copy(source, source + total, target);
    GaterSteps steps;
    BuildGaterSteps(p, 0, frames, channels, steps);
    const int32_t n = GaterStepCount(p);
    Resonators filter;
    int32_t out = 0;
    for (int32_t i = 0; i < n && out < total; ++i) {
        const int32_t f = i % kGaterFaders;
        const int32_t m = SourceStep(p, i, n);
        const int32_t from = steps.start[m];
        const int32_t length = std::min(steps.end[m] - from + 1, total - out);
        const int16_t* x = source + from;
        int16_t* y = target + out;
        out += length;
        if (p.filterMode) {
            filter.Tune(rate, p.centre[f], p.bandwidth[f], channels);
            const double g = p.gain[f] * 0.01;
            for (int32_t k = 0; k < length; ++k)
                y[k] = Clamped<int16_t>(filter.Step(k % channels, x[k]) * g);
            continue;
        }
        // Fades only where the playing order breaks the source order; the
        // span's own edges are no break.
        const bool prevJoins = i == 0 ? m == 0 : SourceStep(p, i - 1, n) == m - 1;
        const bool nextJoins = i + 1 == n ? m == n - 1 : SourceStep(p, i + 1, n) == m + 1;
        // The next gain belongs to the following fader, whatever source step is played there;
        // fader 15 leads on to fader 0.
        const double g = p.gain[f], gNext = p.gain[(f + 1) % kGaterFaders];
        // A step shorter than the fade is all fade.
        const int32_t fade = std::min(kFade16, length);
        const int32_t body = length - fade;
        for (int32_t k = 0; k < body; ++k) {
            double v = x[k] * g / 100.0;
            // A linear rise from zero, a quarter at value 25. It counts values, so 100 of them are
            // 50 stereo frames.
            if (k < kFade16 && !prevJoins)
                v = k * v * 0.01;
            y[k] = Clamped<int16_t>(v);
        }
        for (int32_t j = 0; j < fade; ++j) {
            double v = x[body + j] * TailLevel(g, gNext, j, fade) / 100.0;
            if (!nextJoins)
                v = v * (fade - j) / fade;
            y[body + j] = Clamped<int16_t>(v);
        }
    }
}

// The steps share one whole length, so a remainder stays as it was: 100 mono frames in 16 steps
// make 16 × 6 = 96 processed values.
void RenderGaterSteps8(const GaterPattern& p, int8_t* values, int32_t frames, int32_t channels,
                       double rate) {
    if (frames <= 0 || channels <= 0 || channels > kMaxChannels)
        return;
    const int32_t n = GaterStepCount(p);
    const int32_t l = frames / n * channels;
    Resonators filter;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t f = i % kGaterFaders;
        int8_t* v = values + i * l;
        const double g = p.gain[f];
        if (p.filterMode) {
            filter.Tune(rate, p.centre[f], p.bandwidth[f], channels);
            for (int32_t k = 0; k < l; ++k)
                v[k] = Clamped<int8_t>(filter.Step(k % channels, v[k]) * g * 0.01);
            continue;
        }
        const double gNext = p.gain[(f + 1) % kGaterFaders];
        const int32_t ramp = std::min(kRamp8, l);
        for (int32_t k = 0; k < l - ramp; ++k)
            v[k] = Clamped<int8_t>(v[k] * g / 100.0);
        for (int32_t j = 0; j < ramp; ++j)
            v[l - ramp + j] =
                Clamped<int8_t>(v[l - ramp + j] * (g + (gNext - g) * j / ramp) / 100.0);
    }
}

namespace {

template <typename T> bool ReadSpan(SampleInfo* t, int32_t from, std::vector<T>& out) {
    VPointer* w = CreateVPointer(t, from, VP_READ, sizeof(T), __FILE__, __LINE__);
    if (w == nullptr)
        return false;
    for (T& v : out)
        v = static_cast<T>(ReadSampleValue(w));
    DeleteVPointer(w, __FILE__, __LINE__);
    return true;
}

template <typename T> bool WriteSpan(SampleInfo* t, int32_t from, const std::vector<T>& in) {
    VPointer* w = CreateVPointer(t, from, VP_WRITE, sizeof(T), __FILE__, __LINE__);
    if (w == nullptr)
        return false;
    for (T v : in)
        WriteSampleValue(w, v);
    DeleteVPointer(w, __FILE__, __LINE__);
    return true;
}

} // namespace

void RunGaterEffect(ProjektInfo* target, PlayListEntry* entry) {
    if (target == nullptr || entry == nullptr || entry->ple_Projekt == nullptr)
        return;
    const GaterPattern& p = CurrentGaterPattern();
    const int32_t first = entry->ple_SourceStart;
    // The span stops at the end of the entry or of the target, whichever comes first: size 1000,
    // start 200 and end 1200 give 800 frames.
    const int32_t frames = std::min(target->pi_Size, entry->ple_SourceEnd) - first;
    if (first < 0 || frames <= 0)
        return;
    int32_t i = 0;
    for (SampleInfo* t : Tracks(target)) {
        // The index advances for 8-bit tracks too, so that target and source tracks stay paired.
        SampleInfo* s = TrackAt(entry->ple_Projekt, i++);
        const int32_t b = IsStereo(t) ? 2 : 1;
        const auto values = static_cast<size_t>(frames) * b;
        if (t->si_BytesPerValue == 2 && s != nullptr) {
            std::vector<int16_t> in(values), out(values);
            if (!ReadSpan(s, first * b, in))
                continue;
            RenderGaterSteps16(p, in.data(), out.data(), frames, b, target->pi_Rate);
            WriteSpan(t, first * b, out);
        } else if (t->si_BytesPerValue == 1) {
            std::vector<int8_t> v(values);
            if (!ReadSpan(t, first * b, v))
                continue;
            RenderGaterSteps8(p, v.data(), frames, b, target->pi_Rate);
            WriteSpan(t, first * b, v);
        }
    }
    ++target->pi_Changes;
    UpdateProjektOverviews(target, 0, target->pi_Size);
    CurrentServices().RedrawArrangement(target);
    FlushPhysicalProject(target);
    RefreshArrangementsUsing(target, 0);
}
