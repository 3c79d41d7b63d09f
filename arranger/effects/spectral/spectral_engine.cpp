/*
 * Computes average magnitude spectra and filters sample ranges through overlapping Fourier frames.
 * RunSpectralFilter checks the resolution, prepares the FFT and sends a run to Analyse, the filter
 * bank, or the offline or real-time loop of the simple frame path. Both loops call ProcessFrame,
 * which reads a frame, fades its ends, lets RunFilterKernel change the spectrum and adds the
 * overlap kept in gPath. The moving kernels take their progress from SpectralFrameCounter over
 * SpectralTotalFrames, which the loops set up before the first frame. Clearing
 * SpectralContinueFlag ends the frame loops early, and that still counts as a finished run.
 */
#include "arranger/effects/spectral/spectral_engine.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/spectral/spectral_samples.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "platform/dsp/fft.h"

// Tested before each frame, so a stop takes effect at the next frame boundary and not inside one.
int32_t SpectralContinueFlag = 1;
int32_t SpectralRealtime = 0;
// Both start at 1, so a kernel that divides by the total has a usable value before a loop sets it.
float SpectralFrameCounter = 1.0f;
float SpectralTotalFrames = 1.0f;
float SpectralDisplayMax = 0.0f;
float SpectralDisplayMin = 0.0f;

// count values of one channel from frame at (zeros outside [0, bound)).
bool ReadSpectralChannel(SampleInfo* s, int32_t at, int32_t count, int32_t offset, int32_t step,
                         int32_t bound, float* out) {
    // Clearing first lets the ends of a range be read without special cases: at -4 with count 10,
    // out[0] to out[3] stay zero and frames 0 to 5 land in out[4] to out[9].
    std::fill(out, out + count, 0.0f);
    const int32_t from = std::max(at, 0);
    const int32_t to = std::min(at + count, bound);
    if (to <= from)
        return true;
    const int32_t value = offset + step * from;
    // The length counts single values, not frames. Starting behind it is no error: the zeros
    // already written are the result, and false is kept for a pointer that could not be made.
    if (value >= s->si_Length)
        return true;
    VPointer* w = CreateSamplePointer(s, value, VP_READ, "Dsp6", __LINE__);
    if (w == nullptr)
        return false;
    for (int32_t i = from; i < to; ++i) {
        if (offset + step * i >= s->si_Length)
            break;
        out[i - at] = ReadSampleValue(w);
        // Steps over the other channel's values; with step 1 the loop does nothing.
        for (int32_t k = 1; k < step; ++k)
            SkipSample(w);
    }
    // The break above leads here as well, so the pointer is released on every way out once it
    // exists.
    DeleteVPointer(w, "Dsp6", __LINE__);
    return true;
}

// Unlike reading, this does not clip a negative start, so at must be 0 or more. FilterOffline
// keeps to that by writing only from run.start on. Writing stops at the sample's end and does not
// lengthen it.
bool WriteSpectralChannel(SampleInfo* s, int32_t at, int32_t count, int32_t offset, int32_t step,
                          const float* in) {
    if (count <= 0)
        return true;
    VPointer* w = CreateSamplePointer(s, offset + step * at, VP_WRITE, "Dsp6", __LINE__);
    if (w == nullptr)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (offset + step * (at + i) >= s->si_Length)
            break;
        WriteSampleValue(w, in[i]);
        for (int32_t k = 1; k < step; ++k)
            SkipSample(w);
    }
    DeleteVPointer(w, "Dsp6", __LINE__);
    return true;
}

namespace {

constexpr const char* kSource = "Dsp6";
constexpr uint32_t kTextAnalysis = 110;
constexpr uint32_t kTextFiltering = 1893;

const char* const kTextIncrease = "Sample or Range not long enough! Please increase the lenght! ";
const char* const kTextIncreaseP2 =
    "Sample or Range not long enough!  Please increase the lenght! ";
const char* const kTextLower =
    "Sample or Range not long enough! Please choose lower resolution or increase the lenght! ";

// The simple frame path's buffers, kept between runs of one precision and
// size.
struct FramePath {
    int32_t n = 0;
    int32_t precision = -1;
    std::vector<float> frame, tail, out, work1, work2;
    // Real time: the output not yet handed out and where the next frame
    // reads.
    std::deque<float> pending;
    int32_t nextFrame = 0;
    int32_t lastPosition = -1;
    bool started = false;
};

FramePath gPath;

// The gain of matching: a bin without analysis stays unchanged.
float Ratio(float target, float analysis) {
    return analysis != 0.0f ? target / analysis : 1.0f;
}

// Modes count from 1 and slots from 0. k is not checked against the range; null means only that
// there is no curve store.
SpectralSlot* Slot(int k) {
    SpectralCurveStore* s = SpectralCurves();
    return s != nullptr ? &s->slots[k - 1] : nullptr;
}

void Multiply(float* frame, int32_t k, float g) {
    // The real and imaginary parts sit next to each other. One factor for both changes the
    // magnitude and, when it is positive, keeps the phase.
    frame[2 * k] *= g;
    frame[2 * k + 1] *= g;
}

void StepFrameCounter() {
    SpectralFrameCounter += 1.0f;
}

// Averages the magnitudes of successive frames into the Mode's curve. For Channels 3 it runs
// twice: the left run leaves its plain sum in the curve, and the right run adds its own and
// divides by the frames of both. The left run therefore has to come first.
int Analyse(const SpectralRun& run) {
    const int32_t n = gSpectralParams.Resolution;
    const int32_t half = n / 2;
    SpectralSlot* slot = Slot(gSpectralParams.Mode);
    if (slot == nullptr || static_cast<int32_t>(slot->AnalysisCurve.size()) < half)
        return 0;
    float* curve = slot->AnalysisCurve.data();
    const bool leftOfTwo = gSpectralParams.Channels == 3 && run.channelOffset == 0;
    const bool rightOfTwo = gSpectralParams.Channels == 3 && run.channelOffset == 1;
    if (!rightOfTwo)
        std::fill(curve, curve + half, 0.0f);
    const int32_t precision = gSpectralParams.Analyse_Precision;
    const int32_t len = run.available;
    // The run's precision is one above the analysis precision: the normal
    // hop needs three quarters of a frame, the high one half a frame.
    const int32_t p = precision + 1;
    // At n 2048 this asks for 1536 frames when p is 1 and 1024 when p is 2. Smaller resolutions
    // are not refused; what lies beyond the sample is read as zeros.
    const bool tooShort = (p == 1 && len < n / 4 + n / 2) || (p == 2 && len < n / 2);
    if (tooShort && n >= 2048) {
        MessageBoxStr(n > 2048 ? kTextLower : p == 2 ? kTextIncreaseP2 : kTextIncrease);
        return 1;
    }
    int32_t hop = n, f = 0, r = 0;
    switch (precision) {
    case 1:
        hop = n / 2;
        f = 2 * len / n;
        // A remainder gives one more frame, but only for short ranges. With n 2048, a length of
        // 2500 makes f 2 and r 452, so 3 frames are read; a length of 5000 makes f 4 and no extra
        // one.
        r = f < 3 ? len - f * (n / 2) : 0;
        break;
    case 2:
        hop = n / 8;
        f = 8 * len / n;
        r = run.endBound - f * (n / 8);
        break;
    default:
        hop = n;
        f = len / n;
        r = f < 6 ? len - f * n : 0;
        break;
    }
    const int32_t frames = f + (r != 0 ? 1 : 0);
    // Two values more than n, since a real transform of n values gives n/2 + 1 complex bins in
    // place.
    std::vector<float> frame(static_cast<size_t>(n) + 2);
    std::vector<double> sum(static_cast<size_t>(half) + 1, 0.0);
    StartProgress(0, std::max(f, 1), kTextAnalysis);
    for (int32_t k = 0; k < frames && SpectralContinueFlag; ++k) {
        if (!ReadSpectralChannel(run.source, run.start + k * hop, n, run.channelOffset, run.layout,
                                 run.endBound, frame.data())) {
            StopProgress();
            return 0;
        }
        if (gSpectralParams.Analyse_Accuracy == 2) {
            // A Hann window: 0 at both ends and 1 in the middle, which reduces the leakage of
            // strong bins into their neighbours.
            for (int32_t l = 0; l < n; ++l)
                frame[static_cast<size_t>(l)] *= 0.5f * (1.0f - std::cos(6.283185f * l / (n - 1)));
        }
        frame[static_cast<size_t>(n)] = frame[static_cast<size_t>(n) + 1] = 0.0f;
        platform::RealFft(frame.data(), n);
        for (int32_t b = 0; b <= half; ++b) {
            const float re = frame[2 * static_cast<size_t>(b)];
            const float im = frame[2 * static_cast<size_t>(b) + 1];
            sum[static_cast<size_t>(b)] += std::sqrt(re * re + im * im);
        }
        SetProgress(k);
    }
    // Reached after a stop as well, so the curve is then made from the frames summed so far. The
    // sum for bin half is not stored, as the curve ends at half - 1.
    for (int32_t b = 0; b < half; ++b) {
        double c = sum[static_cast<size_t>(b)] + (rightOfTwo ? curve[b] : 0.0);
        // The floor keeps the finished curve above zero, so matching against it can always divide.
        if (c <= 1.0)
            c = 1.0;
        if (!leftOfTwo) {
            const int32_t divisor = (rightOfTwo ? 2 * f : f) + r / n;
            // The divisor is 0 when the range is shorter than one hop and the remainder is below
            // n; the sum then stays undivided.
            if (divisor != 0)
                c /= divisor;
            c = c / n * 100.0;
        }
        curve[b] = static_cast<float>(c);
    }
    float maxValue = 0.0f, minValue = 0.0f;
    // Bin 0 and the top bins are left out of the display range, so a constant offset in the sample
    // does not set the scale.
    for (int32_t b = 1; b < half - 3; ++b)
        maxValue = std::max(maxValue, curve[b]);
    SpectralDisplayMax = std::max(SpectralDisplayMax, maxValue);
    // The maximum only grows from one analysis to the next. In Mode 1 the minimum starts again
    // from it, so the loop below finds this curve's lowest bin; the other Modes can only lower the
    // minimum they find.
    if (gSpectralParams.Mode == 1)
        SpectralDisplayMin = SpectralDisplayMax;
    minValue = SpectralDisplayMin;
    for (int32_t b = 1; b < half - 3; ++b)
        minValue = std::min(minValue, curve[b]);
    SpectralDisplayMin = minValue;
    if (SpectralDisplayMax < SpectralDisplayMin)
        SpectralDisplayMax = 2.0f * SpectralDisplayMin;
    StopProgress();
    return 1;
}

// In each shape ramp + hop is n, so the fade-out of a frame lies exactly over the fade-in of the
// next. The two linear ramps add up to 1, and a filter with gain 1 gives the input back.
struct FrameShape {
    int32_t ramp, hop;
};

FrameShape ShapeOf(int32_t p, int32_t n) {
    switch (p) {
    case 1:
        return {n / 4, 3 * n / 4};
    case 2:
        return {n / 2, n / 2};
    default:
        return {n / 8, 7 * n / 8};
    }
}

bool Allocate(int32_t p, int32_t n) {
    if (gPath.n == n && gPath.precision == p && !gPath.frame.empty())
        return true;
    // Replaces everything, including the queue and started, so a preview whose precision or
    // resolution changes begins anew.
    gPath = FramePath{};
    gPath.n = n;
    gPath.precision = p;
    gPath.frame.assign(static_cast<size_t>(n) + 2, 0.0f);
    gPath.tail.assign(static_cast<size_t>(n), 0.0f);
    gPath.out.assign(static_cast<size_t>(n), 0.0f);
    gPath.work1.assign(static_cast<size_t>(n) / 2 + 1, 0.0f);
    gPath.work2.assign(static_cast<size_t>(n) / 2 + 1, 0.0f);
    return true;
}

// One frame at pos: read, window, kernel, overlap-add into gPath.out[0, hop).
bool ProcessFrame(const SpectralRun& run, int32_t pos, FrameShape shape) {
    const int32_t n = gPath.n;
    float* frame = gPath.frame.data();
    if (!ReadSpectralChannel(run.source, pos, n, run.channelOffset, run.layout, run.endBound,
                             frame))
        return false;
    const int32_t r = shape.ramp;
    for (int32_t i = 0; i < r; ++i) {
        // With n 2048 and p 1 the ramp is 512 long: value 128 of the frame is scaled by 0.25 and
        // value 1664 by 0.75, which is where they meet in the overlap.
        frame[i] *= static_cast<float>(i) / r;
        frame[n - r + i] *= static_cast<float>(r - i) / r;
    }
    frame[n] = frame[n + 1] = 0.0f;
    RunFilterKernel(frame, n, nullptr);
    // With n 2048 and hop 1536, values 0 to 511 are joined with the former tail, 512 to 1535 go
    // out as they are, and 1536 to 2047 become the new tail. The output must be built before the
    // tail is overwritten.
    for (int32_t i = 0; i < shape.hop; ++i)
        gPath.out[static_cast<size_t>(i)] =
            (i < n - shape.hop ? gPath.tail[static_cast<size_t>(i)] : 0.0f) + frame[i];
    for (int32_t i = shape.hop; i < n; ++i)
        gPath.tail[static_cast<size_t>(i - shape.hop)] = frame[i];
    return true;
}

// Filters in place with no copy of the range. That works because a frame's write ends at pos +
// hop, just where the next frame starts to read, so each frame sees unfiltered input.
int FilterOffline(const SpectralRun& run, int32_t p) {
    const int32_t n = gSpectralParams.Resolution;
    const FrameShape shape = ShapeOf(p, n);
    int32_t start = run.start, length = run.length;
    // The loop starts one hop early, or two for p 2, so a frame begins exactly at run.start and
    // finds its tail already filled. Without this the range would begin with a fade-in.
    if (p == 0) {
        start -= 7 * n / 8;
        length += 3 * n / 2;
    } else if (p == 1) {
        start -= 3 * n / 4;
        length += 3 * n / 2;
    } else {
        start -= n;
        length += 2 * n;
    }
    // For n 2048, p 1 and a range of 48000, length is 51072 and 37 frames are run. Frames 1 to 32
    // write; frame 0 is lead-in and the last ones fall behind the range.
    const int32_t frames = p == 0   ? static_cast<int32_t>(length * 1.25 / n)
                           : p == 1 ? static_cast<int32_t>(length * 1.5 / n)
                                    : length * 2 / n;
    Allocate(p, n);
    std::fill(gPath.tail.begin(), gPath.tail.end(), 0.0f);
    SpectralFrameCounter = 1.0f;
    SpectralTotalFrames = static_cast<float>(std::max(frames, 1));
    const int32_t rangeEnd = run.start + run.length;
    StartProgress(0, std::max(frames, 1), kTextFiltering);
    for (int32_t k = 0; k < frames && SpectralContinueFlag; ++k) {
        const int32_t pos = start + k * shape.hop;
        if (!ProcessFrame(run, pos, shape)) {
            StopProgress();
            return 0;
        }
        if (pos >= run.start && pos <= rangeEnd) {
            // Trims the last hop to the range. In the example frame 32 begins 47616 into it and
            // writes only 384 values. At pos equal to rangeEnd the count is 0 and nothing is
            // written.
            const int32_t count = std::min(shape.hop, rangeEnd - pos);
            if (!WriteSpectralChannel(run.source, pos, count, run.channelOffset, run.layout,
                                      gPath.out.data())) {
                StopProgress();
                return 0;
            }
        }
        SetProgress(k);
    }
    StopProgress();
    return 1;
}

int FilterRealtime(const SpectralRun& run, int32_t p) {
    SpectralPreview* preview = run.preview;
    const int32_t n = gSpectralParams.Resolution;
    const FrameShape shape = ShapeOf(p, n);
    Allocate(p, n);
    // Only a position lower than the last one counts as a jump, as when playback returns to the
    // start. The queue and tail then belong to the old place and are dropped.
    const bool jumped = preview->position < gPath.lastPosition;
    if (!gPath.started || jumped) {
        gPath.started = true;
        gPath.pending.clear();
        std::fill(gPath.tail.begin(), gPath.tail.end(), 0.0f);
        // Only p 0 steps back by a hop to fill the tail. The other precisions start at the
        // position with an empty tail and so fade in over one ramp.
        gPath.nextFrame = preview->position - (p == 0 ? 7 * n / 8 : 0);
        if (p == 0) {
            // The pre-roll frame only fills the tail.
            if (!ProcessFrame(run, gPath.nextFrame, shape))
                return 0;
            gPath.nextFrame += shape.hop;
        }
        SpectralTotalFrames =
            static_cast<float>(std::max<int32_t>(1, run.available * 2 / std::max(shape.hop, 1)));
        if (jumped && (gSpectralParams.Filter_Precision_Realtime == 0 ||
                       gSpectralParams.Filter_Precision_Realtime == 2))
            SpectralFrameCounter = 1.0f;
    }
    gPath.lastPosition = preview->position;
    // With hop 1536 and blocks of 1024, the first call runs one frame and keeps 512 values, the
    // second runs one more and keeps 1024, and the third needs none.
    while (static_cast<int32_t>(gPath.pending.size()) < preview->blockLength &&
           SpectralContinueFlag) {
        if (!ProcessFrame(run, gPath.nextFrame, shape))
            return 0;
        gPath.nextFrame += shape.hop;
        for (int32_t i = 0; i < shape.hop; ++i)
            gPath.pending.push_back(gPath.out[static_cast<size_t>(i)]);
    }
    for (int32_t i = 0; i < preview->blockLength; ++i) {
        float v = 0.0f;
        // The queue can run dry only after a stop; the rest of the block is then silence.
        if (!gPath.pending.empty()) {
            v = gPath.pending.front();
            gPath.pending.pop_front();
        }
        preview->block[i] = std::clamp(v, -32767.0f, 32767.0f);
    }
    return 1;
}

} // namespace

// Takes and returns a time signal, as each kernel does its own transforms. Where no kernel
// applies, such as another run type or Morph_Mode 4 without staticMorph, the frame is left as it
// is.
void RunFilterKernel(float* frame, int32_t n, void (*staticMorph)(float*, int32_t, int32_t)) {
    const int32_t half = n / 2;
    if (SpectralRunType != 1)
        return;
    if (gSpectralParams.Mode == 1) {
        StaticFilterKernel(frame, n, half);
        return;
    }
    if (gSpectralParams.Mode != 2 && gSpectralParams.Mode != 3)
        return;
    switch (gSpectralParams.Morph_Mode) {
    case 1:
        MorphDirectKernel(frame, n, half);
        break;
    case 2:
        MorphCircleDirectKernel(frame, n, half);
        break;
    case 3:
        MorphCircleKernel(frame, n, half);
        break;
    case 4:
        if (staticMorph != nullptr)
            staticMorph(frame, n, half);
        break;
    default:
        break;
    }
}

int32_t SpectralPeakShift(const float* a, const float* b, int32_t half) {
    int32_t ds = 0, de = half;
    // The search covers bins 1 to half - 6, so it needs at least 7. Of equal peaks the lowest bin
    // wins, and a curve without positive values keeps its starting value.
    if (half >= 7) {
        float best = 0.0f;
        for (int32_t k = 1; k <= half - 6; ++k)
            if (a[k] > best) {
                best = a[k];
                ds = k;
            }
        best = 0.0f;
        for (int32_t k = 1; k <= half - 6; ++k)
            if (b[k] > best) {
                best = b[k];
                de = k;
            }
    }
    // Equal peaks would make the divisor below zero, and they need no shift anyway.
    if (ds == de || SpectralTotalFrames == 0.0f)
        return 0;
    // Moves from 0 to ds - de, rounded to whole bins. With peaks at 40 and 100 and t at 50 of 100
    // the shift is -30, so bin 70 reads bin 40 and the peak appears halfway.
    return static_cast<int32_t>(
        std::floor(SpectralFrameCounter / (SpectralTotalFrames / (ds - de)) + 0.5f));
}

void StaticFilterKernel(float* frame, int32_t n, int32_t half) {
    SpectralSlot* s1 = Slot(1);
    platform::RealFft(frame, n);
    if (s1 != nullptr) {
        const int16_t edit = gSpectralParams.Edit_Mode;
        for (int32_t k = 0; k < half; ++k) {
            // Edit_Mode 2 uses the curve as the gain. Edit_Mode 3 matches a target: 50 over an
            // analysis of 25 gives 2. Other values change no bin, and the bin at N/2 is never
            // touched.
            if (edit == 2)
                Multiply(frame, k, s1->FilterCurve[static_cast<size_t>(k)]);
            else if (edit == 3)
                Multiply(frame, k,
                         Ratio(s1->TargetCurve[static_cast<size_t>(k)],
                               s1->AnalysisCurve[static_cast<size_t>(k)]));
        }
    }
    platform::CcsFft(frame, n);
}

namespace {

// The frame of a dynamic kernel: the counter stepped, the spectrum, every
// bin below N/2 multiplied by gain(start slot, end slot, bin, peak shift),
// the inverse. The shift is taken only by the circle kernels.
template <typename Gain>
void DynamicKernel(float* frame, int32_t n, int32_t half, bool shifted, Gain gain) {
    // Stepped before the gain is computed, and even when no gain is applied, so the first frame
    // after a reset to 1 works with 2. Real-time and offline progress both depend on one step per
    // frame.
    StepFrameCounter();
    SpectralSlot* s2 = Slot(2);
    SpectralSlot* s3 = Slot(3);
    platform::RealFft(frame, n);
    const int16_t edit = gSpectralParams.Edit_Mode;
    if (s2 != nullptr && s3 != nullptr && (edit == 2 || edit == 3)) {
        int32_t s = 0;
        // Taken once per frame from the curves that the gain uses, so all bins move by the same
        // amount.
        if (shifted)
            s = edit == 2 ? SpectralPeakShift(s2->FilterCurve.data(), s3->FilterCurve.data(), half)
                          : SpectralPeakShift(s2->TargetCurve.data(), s3->TargetCurve.data(), half);
        for (int32_t k = 0; k < half; ++k)
            Multiply(frame, k, gain(*s2, *s3, k, s, edit == 2));
    }
    platform::CcsFft(frame, n);
}

} // namespace

void MorphDirectKernel(float* frame, int32_t n, int32_t half) {
    DynamicKernel(
        frame, n, half, false,
        [](const SpectralSlot& a, const SpectralSlot& b, int32_t k, int32_t, bool filter) {
            const size_t i = static_cast<size_t>(k);
            const float t = SpectralFrameCounter, total = SpectralTotalFrames;
            // A straight line between the curves: from 0.2 to 1.0 with t 25 of 100 the gain is
            // 0.4. For matching, the two ratios are blended, not the targets and analyses
            // themselves.
            if (filter)
                return a.FilterCurve[i] + t * (b.FilterCurve[i] - a.FilterCurve[i]) / total;
            const float r2 = Ratio(a.TargetCurve[i], a.AnalysisCurve[i]);
            const float r3 = Ratio(b.TargetCurve[i], b.AnalysisCurve[i]);
            return r2 + t * (r3 - r2) / total;
        });
}

void MorphCircleDirectKernel(float* frame, int32_t n, int32_t half) {
    DynamicKernel(
        frame, n, half, true,
        [half](const SpectralSlot& a, const SpectralSlot& b, int32_t k, int32_t s, bool filter) {
            const size_t i = static_cast<size_t>(k);
            // Bin 0 and bins from half on are no valid source for a shifted read, so j falls back
            // to k and stays inside the curves.
            const bool inside = k + s > 0 && k + s < half;
            const size_t j = static_cast<size_t>(inside ? k + s : k);
            const float t = SpectralFrameCounter, total = SpectralTotalFrames;
            if (filter) {
                const float f2 = a.FilterCurve[i];
                return inside ? f2 + t * (b.FilterCurve[j] - f2) / total
                              : (1.0f - f2) / total * (t + f2);
            }
            // Where the shift leaves the curve, the start ratio moves toward 1, which is no
            // change.
            const float h = inside ? Ratio(b.TargetCurve[j], b.AnalysisCurve[j]) : 1.0f;
            const float r2 = Ratio(a.TargetCurve[i], a.AnalysisCurve[i]);
            return r2 + (h - r2) / total * t;
        });
}

void MorphCircleKernel(float* frame, int32_t n, int32_t half) {
    DynamicKernel(
        frame, n, half, true,
        [half](const SpectralSlot& a, const SpectralSlot&, int32_t k, int32_t s, bool filter) {
            // Slides the start curve alone; the end curve matters only through its peak. At t
            // equal to T with peaks at 40 and 100 the shift is -60, so bin 100 gets the gain of
            // bin 40. Bins whose source falls outside keep their own gain.
            const bool inside = k + s > 0 && k + s < half;
            const size_t j = static_cast<size_t>(inside ? k + s : k);
            return filter ? a.FilterCurve[j] : Ratio(a.TargetCurve[j], a.AnalysisCurve[j]);
        });
}

// The preview pointer alone decides between real time and offline, and it overwrites whatever a
// caller put in SpectralRealtime. Analysis branches off before the filter precision is looked at.
int RunSpectralFilter(const SpectralRun& run) {
    if (run.source == nullptr)
        return 0;
    const int32_t n = gSpectralParams.Resolution;
    if (!IsSpectralResolution(n) || !platform::PrepareFft(n))
        return 0;
    SpectralRealtime = run.preview != nullptr ? 1 : 0;
    if (run.operation == 0)
        return Analyse(run);
    int32_t p = SpectralRealtime ? gSpectralParams.Filter_Precision_Realtime
                                 : gSpectralParams.Filter_Precision;
    // At large resolutions precision 0 is replaced by 2 in real time, which shortens the hop from
    // 7n/8 to n/2: at n 4096 from 3584 to 2048 frames.
    if (SpectralRealtime && n > 2048 && p == 0)
        p = 2;
    if (p >= 3)
        return RunFilterBank(run);
    // A negative precision, like missing curves below, leaves the sample unchanged and counts as
    // finished.
    if (p < 0)
        return 1;
    if (!SpectralCurvesReady())
        return 1;
    return SpectralRealtime ? FilterRealtime(run, p) : FilterOffline(run, p);
}
