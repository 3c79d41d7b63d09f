/*
 * Cuts a span of samples into equal steps and plays each with the gain of its fader or through a
 * resonator tuned by it, both offline and as a live preview. For 16-bit values, GaterRun lays out
 * the steps in playing order, SourceOf says where their input lies, and Render writes at most one
 * step per call, so callers loop until the span or block is full. RunGaterEffect sends whole
 * tracks through this, while 8-bit tracks take a simpler path in place. The preview uses the same
 * GaterRun, rebuilt when a new pattern arrives through a locked hand-over. In filter mode the
 * resonator states pass from call to call, so a run has to be rendered in ascending order.
 */
#include "arranger/effects/tempo/gater.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <vector>

#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/edit_support.h"
#include "arranger/model/edit/resonator.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"

namespace {

// Both lengths count interleaved values, not frames: 100 values are 50 frames in stereo.
constexpr int32_t kFade16 = 100;
constexpr int32_t kRamp8 = 20;

// The level moves the centre on a logarithmic scale: 0 gives 398, 100 gives about 3229 and 200
// about 26190. The logarithm is cut to a whole number before it is multiplied, so the gains for
// these three are 20, 30 and 40.
void DeriveFilterValues(GaterPattern& p, int f) {
    const int32_t centre = static_cast<int32_t>(std::pow(10.0, p.level[f] / 110.0 + 2.6));
    p.centre[f] = static_cast<uint16_t>(std::min(centre, 65535));
    p.bandwidth[f] = static_cast<uint16_t>(p.centre[f] / 2);
    p.gain[f] = static_cast<uint16_t>(static_cast<int32_t>(std::log10(double(p.centre[f]))) * 10);
}

// gain means something different in each mode, so it has to be derived again whenever the level or
// the mode changes, and filterMode must be set before the call.
void DeriveGain(GaterPattern& p, int f) {
    if (p.filterMode)
        DeriveFilterValues(p, f);
    else
        p.gain[f] = p.level[f];
}

// Limits to the range of T before the cast, since a gain of 200 can double a value past it; the
// cast then drops the fraction towards zero.
template <typename T> T Clamped(double v) {
    constexpr double lo = -(1 << (8 * sizeof(T) - 1)), hi = (1 << (8 * sizeof(T) - 1)) - 1;
    return static_cast<T>(std::clamp(v, lo, hi));
}

// The source step that output step i plays. The order repeats in each group of 16: with order[2] =
// 5, step 18 plays 5 + 16 = 21. If only 20 steps exist, 21 is out of range and step 18 plays
// itself.
int32_t SourceStep(const GaterPattern& p, int32_t i, int32_t n) {
    const int32_t m = p.order[i % kGaterFaders] + i / kGaterFaders * kGaterFaders;
    return m < n ? m : i;
}

// The level of value n of a step's last f values: the fader's gain moving
// towards the next fader's over the last fifth.
double TailLevel(double g, double next, int32_t n, int32_t f) {
    // With f = 100 the level stays at g up to n = 79; at n = 90 it is halfway to next, and at n =
    // 99 it has gone 95 percent of the way.
    const double rampFrom = 0.8 * f;
    if (n < rampFrom)
        return g;
    return g + (next - g) * (n - rampFrom) / (0.2 * f);
}

} // namespace

void GaterResonators::Tune(double rate, double centre, double bandwidth, int32_t channels) {
    for (int32_t c = 0; c < channels; ++c)
        InitResonatorCoeffs(&state[c], rate, centre, bandwidth);
}

double GaterResonators::Step(int32_t channel, double x) {
    FilterState& s = state[channel];
    double y = s.fs_A0 * x - s.fs_B1 * s.fs_Y1 - s.fs_B2 * s.fs_Y2;
    // A tail dying away in silence would shrink into denormal numbers, which can be slow to
    // compute; it is set to zero well before that.
    if (std::fabs(y) < 1e-200)
        y = 0.0;
    s.fs_Y2 = s.fs_Y1;
    s.fs_Y1 = y;
    return y;
}

GaterPattern& CurrentGaterPattern() {
    static GaterPattern pattern;
    return pattern;
}

void SetGaterDefaults(GaterPattern& p) {
    p = GaterPattern{};
    p.volumeMode = true;
    for (int f = 0; f < kGaterFaders; ++f) {
        p.level[f] = p.gain[f] = 100;
        // The identity order matters: the zeros of a fresh pattern would make each step of a group
        // play that group's first step.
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
    p.filterMode = true;
    p.volumeMode = false;
    for (int f = 0; f < kGaterFaders; ++f)
        DeriveGain(p, f);
}

void SetGaterLevel(GaterPattern& p, int fader, int level) {
    if (fader < 0 || fader >= kGaterFaders)
        return;
    // A level of 100 leaves the volume as it is, 200 doubles it.
    p.level[fader] = static_cast<uint16_t>(std::clamp(level, 0, 200));
    DeriveGain(p, fader);
}

int32_t GaterStepCount(const GaterPattern& p) {
    return std::clamp<int32_t>(p.steps, 1, kGaterMaxSteps);
}

// spanStart counts values, spanFrames counts frames. A step's end and the next one's start round
// the same product, so steps neither overlap nor leave gaps. 100 stereo frames in 16 steps give
// 6.25 frames each: step 0 holds values 0 to 11, step 1 values 12 to 25. With fewer frames than
// steps some steps are empty, their end one below their start.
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

// total_ is computed from channels_, so channels_ must stay declared before it in the class.
GaterRun::GaterRun(const GaterPattern& p, int32_t frames, int32_t channels, double rate)
    : pattern_(p), steps_(GaterStepCount(p)), channels_(std::clamp(channels, 1, kGaterMaxChannels)),
      total_(std::max(frames, 0) * channels_), rate_(rate) {
    BuildGaterSteps(p, 0, std::max(frames, 0), channels_, table_);
    // Each output step is as long as its source step: with an order that
    // repeats a step the sum may differ from the span, which stays the limit.
    outStart_[0] = 0;
    for (int32_t i = 0; i < steps_; ++i) {
        const int32_t m = SourceStep(pattern_, i, steps_);
        outStart_[i + 1] = std::min(outStart_[i] + table_.end[m] - table_.start[m] + 1, total_);
    }
    for (int32_t i = steps_ + 1; i <= kGaterMaxSteps; ++i)
        outStart_[i] = total_;
}

// Searches for the last step starting at or before the value. Empty steps share their start with
// the next one and are passed over: with starts 0, 12, 12, 26 the value 12 belongs to step 2, not
// to the empty step 1.
int32_t GaterRun::StepAt(int32_t value) const {
    const int32_t* last = outStart_ + steps_ + 1;
    return static_cast<int32_t>(std::upper_bound(outStart_, last, value) - outStart_) - 1;
}

// x and y both begin at the value `from`, not at the step's start, so a step may be rendered in
// several calls; k restores the place inside the step for channel, fades and ramp.
int32_t GaterRun::Render(int32_t from, int32_t count, const int16_t* x, int16_t* y) {
    if (from < 0 || count <= 0 || from >= total_)
        return 0;
    const int32_t i = StepAt(from);
    const int32_t stepEnd = std::min(outStart_[i + 1], from + count);
    int32_t o = from;
    {
        const int32_t f = i % kGaterFaders;
        const int32_t m = SourceStep(pattern_, i, steps_);
        const int32_t length = outStart_[i + 1] - outStart_[i];
        if (pattern_.filterMode) {
            // Coefficients are set once per step, even when a step spans several calls.
            if (tuned_ != i)
                filter_.Tune(rate_, pattern_.centre[f], pattern_.bandwidth[f], channels_);
            tuned_ = i;
            const double g = pattern_.gain[f] * 0.01;
            // Steps start on frame boundaries, so k % channels_ is the channel of the value.
            for (int32_t k = o - outStart_[i]; o < stepEnd; ++o, ++k)
                y[o - from] = Clamped<int16_t>(filter_.Step(k % channels_, x[o - from]) * g);
            return stepEnd - from;
        }
        // Fades only where the playing order breaks the source order; the
        // span's own edges are no break.
        const bool prevJoins = i == 0 ? m == 0 : SourceStep(pattern_, i - 1, steps_) == m - 1;
        // With the order 1, 0, 2 and on, output step 1 plays source step 0: step 0 before it
        // played source 1 and step 2 after it plays source 2, so neither side joins and the step
        // fades at both ends.
        const bool nextJoins =
            i + 1 == steps_ ? m == steps_ - 1 : SourceStep(pattern_, i + 1, steps_) == m + 1;
        const double g = pattern_.gain[f], gNext = pattern_.gain[(f + 1) % kGaterFaders];
        // A step shorter than the fade is all fade.
        const int32_t fade = std::min(kFade16, length);
        const int32_t body = length - fade;
        for (int32_t k = o - outStart_[i]; o < stepEnd; ++o, ++k) {
            double v = x[o - from];
            if (k < body) {
                v = v * g / 100.0;
                // The factor 0.01 is one over kFade16; the two have to change together.
                if (k < kFade16 && !prevJoins)
                    v = k * v * 0.01;
            } else {
                const int32_t j = k - body;
                v = v * TailLevel(g, gNext, j, fade) / 100.0;
                // Falls from full level at j = 0 to 1/fade at the last value, on top of the ramp
                // towards the next gain.
                if (!nextJoins)
                    v = v * (fade - j) / fade;
            }
            y[o - from] = Clamped<int16_t>(v);
        }
    }
    return stepEnd - from;
}

// Source positions are consecutive only inside one output step, so this has to be asked again at
// each step's start.
int32_t GaterRun::SourceOf(int32_t value) const {
    const int32_t i = StepAt(value);
    return table_.start[SourceStep(pattern_, i, steps_)] + value - outStart_[i];
}

void RenderGaterSteps16(const GaterPattern& p, const int16_t* source, int16_t* target,
                        int32_t frames, int32_t channels, double rate) {
    // GaterRun would clamp a channel count outside 1 to 8 and then count its values differently
    // from the buffers, so such counts are turned away first.
    if (frames <= 0 || channels <= 0 || channels > kGaterMaxChannels)
        return;
    const int32_t total = frames * channels;
    std::copy(source, source + total, target);
    GaterRun run(p, frames, channels, rate);
    // Render stops at the end of the step, and the source pointer is then set anew to wherever the
    // order places the next one.
    for (int32_t o = 0; o < run.Values();)
        o += run.Render(o, run.Values() - o, source + run.SourceOf(o), target + o);
}

void RenderGaterSteps8(const GaterPattern& p, int8_t* values, int32_t frames, int32_t channels,
                       double rate) {
    if (frames <= 0 || channels <= 0 || channels > kGaterMaxChannels)
        return;
    const int32_t n = GaterStepCount(p);
    // Whole frames per step, unlike the rounded limits of the 16-bit path: 1000 frames in 16 steps
    // give 62 each, and the last 8 frames stay unchanged. With fewer frames than steps l is 0 and
    // nothing changes.
    const int32_t l = frames / n * channels;
    GaterResonators filter;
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
        // Fader 15 leads back to fader 0, and the last step also ramps towards the following fader
        // although no step comes after it.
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

// `from` counts values, not frames, and the size of out decides how many are read. On failure out
// keeps its contents.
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
    // The end is exclusive, and is cut to the target's size so that no value past its samples is
    // read or written.
    const int32_t frames = std::min(target->pi_Size, entry->ple_SourceEnd) - first;
    if (first < 0 || frames <= 0)
        return;
    int32_t i = 0;
    for (SampleInfo* t : Tracks(target)) {
        // Tracks are paired by index, so i has to advance on each pass, even for a track that is
        // then skipped.
        SampleInfo* s = TrackAt(entry->ple_Projekt, i++);
        const int32_t b = IsStereo(t) ? 2 : 1;
        const auto values = static_cast<size_t>(frames) * b;
        // Reordering needs unaltered input, so 16-bit values are read from the entry's own object
        // and written to the target. The 8-bit path keeps the order and can work on the target's
        // values alone. Tracks of other widths stay as they are.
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

namespace {

// What the preview should play, passed by value from the dialog's side to the renderer.
struct PreviewSource {
    GaterPattern pattern;
    bool own = false; // else the program's pattern over the whole object
    int32_t spanStart = 0, spanEnd = 0;
    uint64_t version = 0;
};

std::mutex gPreviewLock;
PreviewSource gPreviewPending;

// The renderer's side, touched only by the thread that fills the buffers.
struct PreviewRender {
    PreviewSource source;
    ProjektInfo* object = nullptr;
    int32_t spanStart = 0;
    // Differs from the pending version, which starts at 0, so the first preview block builds its
    // run even if no source was ever set.
    uint64_t version = ~uint64_t{0};
    GaterRun run;
    int16_t scratch[4096];
};
PreviewRender gPreview;

void Swap(const PreviewSource& s) {
    std::lock_guard<std::mutex> hold(gPreviewLock);
    // The number continues from the pending source, since s arrives with version 0; the renderer
    // notices a new source by this change alone.
    const uint64_t v = gPreviewPending.version + 1;
    gPreviewPending = s;
    gPreviewPending.version = v;
}

} // namespace

void SetGaterPreviewSource(const GaterPattern& p, int32_t spanStart, int32_t spanEnd) {
    PreviewSource s;
    s.pattern = p;
    s.own = true;
    s.spanStart = spanStart;
    s.spanEnd = spanEnd;
    Swap(s);
}

// Counts as a new source too, so the renderer leaves the dialog's span and returns to the whole
// object.
void ClearGaterPreviewSource() {
    Swap(PreviewSource{});
}

void RenderGaterPreview(ProjektInfo* object, int32_t position, int16_t* out, int32_t frames,
                        int32_t outputShift) {
    SampleInfo* track = object != nullptr ? TrackAt(object, 0) : nullptr;
    if (track == nullptr || frames <= 0)
        return;
    const int32_t b = IsStereo(track) ? 2 : 1;
    PreviewRender& r = gPreview;
    {
        // If the lock is taken, this block plays on with the previous source and the next block
        // tries again.
        std::unique_lock<std::mutex> hold(gPreviewLock, std::try_to_lock);
        if (hold.owns_lock() && (gPreviewPending.version != r.version || r.object != object)) {
            r.source = gPreviewPending;
            // The program's pattern is copied only here, so later changes to it are not heard
            // until another source is set or the object changes.
            if (!r.source.own)
                r.source.pattern = CurrentGaterPattern();
            // r.source is now a private copy, so the lock is released before the step tables are
            // built.
            hold.unlock();
            const PreviewSource& s = r.source;
            const int32_t start = s.own ? std::max(s.spanStart, 0) : 0;
            const int32_t end = s.own ? std::min(s.spanEnd, object->pi_Size) : object->pi_Size;
            // A new run also starts with silent resonators and no tuned step.
            r.run = GaterRun(s.pattern, std::max(end - start, 0), b, object->pi_Rate);
            r.spanStart = start;
            r.version = s.version;
            r.object = object;
        }
    }
    const bool filter = r.source.pattern.filterMode;
    const int32_t shift = std::clamp(outputShift, 0, 15);
    // A shift of 5 divides volume values by 32 but filter values only by 8.
    const double scale = std::pow(0.5, std::min(shift, 3));
    const int32_t total = frames * b;
    // Negative when the position lies before the span: 10 frames early in stereo gives -20, and
    // the loop starts at k = 20, leaving 20 zeros.
    const int32_t first = (position - r.spanStart) * b;
    std::fill(out, out + total, int16_t{0});
    for (int32_t k = std::max(0, -first); k < total && first + k < r.run.Values();) {
        const int32_t o = first + k;
        const int32_t step = r.run.StepAt(o);
        // One pass covers what is left of the block, of the step and of the scratch buffer,
        // whichever is least; past the step's end the source would jump.
        const int32_t n = std::min(
            {total - k, r.run.StepEnd(step) - o, static_cast<int32_t>(std::size(r.scratch))});
        VPointer* w = CreateShortPointer(track, r.spanStart * b + r.run.SourceOf(o), VP_READ,
                                         __FILE__, __LINE__);
        // The rest of the block stays at the zeros filled in above.
        if (w == nullptr)
            return;
        for (int32_t j = 0; j < n; ++j)
            r.scratch[j] = static_cast<int16_t>(ReadSampleValue(w));
        DeleteVPointer(w, __FILE__, __LINE__);
        const int32_t done = r.run.Render(o, n, r.scratch, out + k);
        for (int32_t j = k; j < k + done; ++j)
            out[j] = filter ? static_cast<int16_t>(out[j] * scale)
                            : static_cast<int16_t>(out[j] >> shift);
        k += std::max(done, 1);
    }
}

void FillGaterPreviewBlock(PlayUnit* unit) {
    ProjektInfo* object = unit->pu_Project;
    SampleInfo* first = object != nullptr ? TrackAt(object, 0) : nullptr;
    if (first == nullptr)
        return;
    const bool ring = unit->pu_DsMode != 0;
    // At least 1, so that the clamp and the remainder below work with a count of 0.
    const int32_t count = std::max(unit->pu_BufferCount, 1);
    const int32_t index = ring ? 0 : std::clamp(unit->pu_CurrentBuffer, 0, count - 1);
    auto* block = reinterpret_cast<int16_t*>(unit->pu_OutBlocks[index]);
    // A frame takes 2 bytes per channel: 8192 bytes hold 2048 stereo frames.
    const int32_t frames = unit->pu_BufferBytes / (IsStereo(first) ? 4 : 2);
    if (block == nullptr || frames <= 0)
        return;
    RenderGaterPreview(object, unit->pu_PlayPosition, block, frames, 0);
    // Moves on by the full block even beyond the span, where the preview is silent.
    unit->pu_PlayPosition += frames;
    if (!ring)
        unit->pu_CurrentBuffer = (index + 1) % count;
}
