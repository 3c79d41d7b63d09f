/*
 * Filters or vocodes a stretch of a sample by weighted overlap-add. RunFilterBank sends a run with
 * a preview to RunRealtime and other runs to RunOffline; both repeat Hop, which reads one hop per
 * channel, folds the last L values into an N-point frame, runs the kernels and overlap-adds the
 * result. Offline output goes back into the sample, preview output into an interleaved ring that
 * serves the blocks. Filters, rings and counters live in the single gBank, so offline runs and
 * previews exclude each other. SetUp must precede the first Hop; for previews
 * PrepareFilterBankPreview calls it, then raises previewReady.
 */
#include "arranger/effects/spectral/filter_bank.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/spectral/spectral_samples.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "platform/dsp/fft.h"

namespace {

constexpr uint32_t kTextFiltering = 1893;
constexpr int32_t kOutputRing = 131072;
// The level cancels out: PrimeFilterBank measures the bank's response to this constant and
// TakeOutput multiplies by it again.
constexpr float kPrimeValue = 100000.0f;

// The built-in % takes the sign of the dividend, and frame starts are negative until L values have
// been entered. Wrap(-1536, 8192) gives 6656, a valid index.
int64_t Wrap(int64_t v, int64_t m) {
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

// Both vectors are indexed by the same absolute position modulo gBank.ring: in keeps raw input,
// acc the overlapping synthesis sums.
struct Rings {
    std::vector<float> in, acc;
};

// Everything the bank keeps: sized for one N, rebuilt when N changes.
struct Bank {
    int32_t n = 0;
    int32_t precision = -1;
    FilterBankShape shape;
    int32_t ring = 0; // 4 L
    std::vector<float> analysis, synthesis, carrierAnalysis, norm;
    Rings channel[2], carrier[2];
    std::vector<float> frame[2], carrierFrame[2], hopIn[2], hopOut[2];
    std::vector<float> output; // the real-time ring
    int64_t written = 0;       // values entered into the input rings (w)
    int32_t readBase = 0;      // the frame of read count 0
    int64_t readCount = 0;
    // Wraps at the carrier's length, while carrierCount does not, so the pulse train keeps its
    // period across the carrier's loop.
    int32_t carrierPos = 0;
    int64_t carrierCount = 0;
    // Running totals of floats, not indices: their difference is the fill, and each is taken
    // modulo kOutputRing on access.
    int64_t outWritten = 0, outRead = 0;
    int32_t surplus = 0;
    // Stored with release after the set-up and loaded with acquire by RunRealtime, so a thread
    // that sees true also sees the finished buffers.
    std::atomic<bool> previewReady{false};
};

Bank gBank;

// The vocoder's envelope state, sized at the set-up of a run.
struct VocoderState {
    std::vector<float> q, e, w;
    // Makes the next VocoderKernel call seed q with its own envelope and compute w.
    bool first = true;
};
VocoderState gVocoder;

uint32_t gNoise = 1;

// 0 ... 32767 like the classic library generator.
int32_t NextNoise() {
    gNoise = gNoise * 214013u + 2531011u;
    return static_cast<int32_t>((gNoise >> 16) & 0x7fff);
}

// Sizes the buffers for the longest shape at this N, L = 4 N, so a change of precision alone
// allocates nothing. n stays 0 until all buffers exist; after a failure midway the next call
// starts over instead of taking a half-built bank for ready.
bool Allocate(int32_t n) {
    if (gBank.n == n && !gBank.output.empty())
        return true;
    try {
        gBank.n = 0;
        const size_t ring = 16 * static_cast<size_t>(n) + 4; // 4 L for L up to 4 N
        const size_t taps = 4 * static_cast<size_t>(n) + 1;
        for (std::vector<float>* v :
             {&gBank.analysis, &gBank.synthesis, &gBank.carrierAnalysis, &gBank.norm,
              &gBank.hopIn[0], &gBank.hopIn[1], &gBank.hopOut[0], &gBank.hopOut[1]})
            v->assign(taps, 0.0f);
        for (int c = 0; c < 2; ++c) {
            for (Rings* r : {&gBank.channel[c], &gBank.carrier[c]}) {
                r->in.assign(ring, 0.0f);
                r->acc.assign(ring, 0.0f);
            }
            gBank.frame[c].assign(static_cast<size_t>(n) + 2, 0.0f);
            gBank.carrierFrame[c].assign(static_cast<size_t>(n) + 2, 0.0f);
        }
        gBank.output.assign(kOutputRing, 0.0f);
        if (!BeginVocoderRun(n))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    gBank.n = n;
    // The new buffers hold zeros, so SetUp has to design and prime again even for the same
    // precision.
    gBank.precision = -1;
    return true;
}

// A symmetric Hamming window of half-length (L - 1) / 2 times a sinc whose
// zeros lie every `period` taps.
void HammingWindow(float* taps, int32_t length, double period) {
    const double piWindow = 4.0 * std::atan(1.0);
    const double piSinc = 3.14159;
    const double h = (length - 1) / 2.0;
    for (int32_t j = 0; j < length; ++j) {
        // i runs from -h to h. An odd length has a tap at i = 0, where sin(x) / x would divide
        // zero by zero; an even length such as 4 has taps at -1.5, -0.5, 0.5 and 1.5 and misses
        // it.
        const double i = j - h;
        const double w = h > 0.0 ? 0.54 + 0.46 * std::cos(piWindow * i / h) : 1.0;
        const double x = piSinc * i / period;
        taps[j] = static_cast<float>(x == 0.0 ? w : w * std::sin(x) / x);
    }
}

// The analysis sinc has its zeros N taps apart, the synthesis sinc one hop apart. The analysis
// taps are scaled to sum to 2 and the synthesis taps divided by the same factor, so it drops out
// of the product; the gain that remains is measured by PrimeFilterBank.
void DesignPrototypeFilters() {
    const FilterBankShape& s = gBank.shape;
    float* a = gBank.analysis.data();
    HammingWindow(a, s.length, gBank.n);
    double sum = 0.0;
    for (int32_t j = 0; j < s.length; ++j)
        sum += a[j];
    const double scale = sum != 0.0 ? 2.0 / sum : 1.0;
    for (int32_t j = 0; j < s.length; ++j)
        a[j] = static_cast<float>(a[j] * scale);
    float* y = gBank.synthesis.data();
    HammingWindow(y, s.length, s.hop);
    for (int32_t j = 0; j < s.length; ++j)
        y[j] = static_cast<float>(y[j] / scale);
    std::copy(a, a + s.length, gBank.carrierAnalysis.begin());
}

void ClearRings() {
    const size_t ring = static_cast<size_t>(gBank.ring);
    for (int c = 0; c < 2; ++c)
        for (Rings* r : {&gBank.channel[c], &gBank.carrier[c]}) {
            std::fill(r->in.begin(), r->in.begin() + static_cast<std::ptrdiff_t>(ring), 0.0f);
            std::fill(r->acc.begin(), r->acc.begin() + static_cast<std::ptrdiff_t>(ring), 0.0f);
        }
    gBank.written = 0;
}

// Leaves written where it is, because the other channels and the carrier of the same hop must go
// to the same positions.
void Enter(Rings& r, const float* values, int32_t count) {
    int64_t at = Wrap(gBank.written, gBank.ring);
    for (int32_t i = 0; i < count; ++i) {
        r.in[static_cast<size_t>(at)] = values[i];
        if (++at == gBank.ring)
            at = 0;
    }
}

// The L values before the current position times the taps, added into the
// frame at their position modulo N.
void FoldAnalysisFrame(const Rings& r, const float* taps, float* frame) {
    const int32_t n = gBank.n, length = gBank.shape.length;
    // The two floats beyond n hold the last bin once the frame is transformed, so they are cleared
    // too.
    std::fill(frame, frame + n + 2, 0.0f);
    // With N = 1024, L = 2048 and a hop of 512, the first frame has written = 512 and from =
    // -1536: reading starts at ring index 6656 of 8192 and adding at frame index 512. As L = 2 N,
    // two taps add into each frame slot.
    const int64_t from = gBank.written - length;
    int64_t ri = Wrap(from, gBank.ring), fi = Wrap(from, n);
    for (int32_t j = 0; j < length; ++j) {
        frame[fi] += r.in[static_cast<size_t>(ri)] * taps[j];
        if (++ri == gBank.ring)
            ri = 0;
        if (++fi == n)
            fi = 0;
    }
}

// Repeats the N-point frame periodically over L positions, weighted by the synthesis taps. It must
// see the same written as the fold did, or the values would land at shifted positions.
void UnfoldSynthesisFrame(Rings& r, const float* frame) {
    const int32_t n = gBank.n, length = gBank.shape.length;
    const float* taps = gBank.synthesis.data();
    const int64_t from = gBank.written - length;
    int64_t ri = Wrap(from, gBank.ring), fi = Wrap(from, n);
    for (int32_t j = 0; j < length; ++j) {
        r.acc[static_cast<size_t>(ri)] += frame[fi] * taps[j];
        if (++ri == gBank.ring)
            ri = 0;
        if (++fi == n)
            fi = 0;
    }
}

// The R positions that no later frame reaches, taken out of the
// accumulation ring: raw sums, or normalised when norm is set.
void TakeOutput(Rings& r, float* out, bool normalise) {
    const int32_t hop = gBank.shape.hop;
    // The next frame starts at from + hop, so the sums below that are final.
    const int64_t from = gBank.written - gBank.shape.length;
    for (int32_t i = 0; i < hop; ++i) {
        const int64_t q = from + i;
        float& a = r.acc[static_cast<size_t>(Wrap(q, gBank.ring))];
        if (normalise) {
            const float g = gBank.norm[static_cast<size_t>(Wrap(q, hop))];
            // A sum of 30 where the constant gave 50000 comes out as 100000 * 30 / 50000 = 60.
            out[i] = g != 0.0f ? kPrimeValue * a / g : 0.0f;
        } else {
            out[i] = a;
        }
        // The ring comes round to this slot again, and UnfoldSynthesisFrame adds rather than
        // stores.
        a = 0.0f;
    }
}

// A constant input run through fold and unfold until every position is
// reached by all its frames; the sums of one hop are the normalisation.
void PrimeFilterBank() {
    const FilterBankShape& s = gBank.shape;
    ClearRings();
    std::fill(gBank.hopIn[0].begin(), gBank.hopIn[0].end(), kPrimeValue);
    Rings& r = gBank.channel[0];
    float* frame = gBank.frame[0].data();
    // No transform or kernel runs here, so norm covers just the gain of the two prototypes.
    while (true) {
        Enter(r, gBank.hopIn[0].data(), s.hop);
        gBank.written += s.hop;
        FoldAnalysisFrame(r, gBank.analysis.data(), frame);
        UnfoldSynthesisFrame(r, frame);
        const int64_t from = gBank.written - s.length;
        float* out = gBank.hopOut[0].data();
        TakeOutput(r, out, false);
        // From position L on, the frames that reach an output lie wholly in the constant, without
        // zeros from the cleared ring. For L = 2048 and a hop of 512 this is the eighth frame:
        // written = 4096, from = 2048.
        if (from >= s.length) {
            // The gain at a position depends on its distance from the frame starts, which lie one
            // hop apart, so it repeats every hop and one hop of values is enough.
            for (int32_t i = 0; i < s.hop; ++i)
                gBank.norm[static_cast<size_t>(Wrap(from + i, s.hop))] = out[i];
            break;
        }
    }
    ClearRings();
}

// Where channel c of the processed object lies.
struct Lane {
    SampleInfo* sample;
    int32_t offset, step;
};

int32_t ChannelsOf(const SpectralRun& run) {
    return run.channels == 2 ? 2 : 1;
}

// A mono run takes one channel, possibly out of interleaved data, by channelOffset and layout. A
// stereo run reads one interleaved sample for layout 2, otherwise two separate samples.
Lane LaneOf(const SpectralRun& run, int c) {
    if (ChannelsOf(run) == 1)
        return {run.source, run.channelOffset, std::max(run.layout, 1)};
    if (run.layout == 2)
        return {run.source, c, 2};
    return {c == 0 ? run.source : run.second, 0, 1};
}

int32_t CarrierChannels(const SpectralRun& run) {
    return run.carrierChannels == 2 ? 2 : 1;
}

// A second carrier sample means split stereo; without one, a two-channel carrier is taken as
// interleaved.
Lane CarrierLane(const SpectralRun& run, int c) {
    if (CarrierChannels(run) == 2) {
        if (run.carrierSecond != nullptr)
            return {c == 0 ? run.carrier : run.carrierSecond, 0, 1};
        return {run.carrier, c, 2};
    }
    return {run.carrier, run.carrierOffset, std::max(run.carrierStep, 1)};
}

int32_t CarrierLength(const SpectralRun& run) {
    const Lane l = CarrierLane(run, 0);
    if (l.sample == nullptr || l.sample->si_Length <= l.offset)
        return 0;
    // Rounds up so that a last partial group counts: 7 values from offset 1 in steps of 2 hold
    // positions 1, 3 and 5, and (7 - 1 + 2 - 1) / 2 = 3.
    return (l.sample->si_Length - l.offset + l.step - 1) / l.step;
}

bool Vocoding() {
    return SpectralRunType == 4;
}

int32_t RateOf(const SpectralRun& run) {
    return run.source != nullptr && run.source->si_Rate > 0 ? run.source->si_Rate : 44100;
}

// R new values per channel. Offline the range's pre-roll and what lies
// past the end bound read as zeros; in real time the range loops and each
// loop restarts the dynamic filters.
void ReadFilterBankInput(const SpectralRun& run, bool realtime) {
    const int32_t hop = gBank.shape.hop;
    for (int c = 0; c < ChannelsOf(run); ++c) {
        const Lane l = LaneOf(run, c);
        float* in = gBank.hopIn[c].data();
        bool ok = true;
        if (!realtime) {
            ok = l.sample != nullptr &&
                 ReadSpectralChannel(l.sample,
                                     gBank.readBase + static_cast<int32_t>(gBank.readCount), hop,
                                     l.offset, l.step, run.endBound, in);
        } else {
            // A local copy, so both channels start at the same position. With length 1000, count
            // 900 and a hop of 512 the pieces are 100 and 412 values, and readCount ends at 1412 %
            // 1000 = 412. A length of 0 could not fill the hop; RunRealtime returns before that.
            int64_t count = gBank.readCount;
            for (int32_t done = 0; done < hop && ok;) {
                if (count >= run.length)
                    count = 0;
                const int32_t piece =
                    static_cast<int32_t>(std::min<int64_t>(hop - done, run.length - count));
                ok = l.sample != nullptr &&
                     ReadSpectralChannel(l.sample, run.start + static_cast<int32_t>(count), piece,
                                         l.offset, l.step, run.endBound, in + done);
                done += piece;
                count += piece;
            }
        }
        // A failed read still enters a full hop, as zeros, so the rings keep step with written.
        if (!ok) {
            StopProgress();
            std::fill(in, in + hop, 0.0f);
        }
        Enter(gBank.channel[c], in, hop);
    }
    gBank.readCount += hop;
    if (realtime && run.length > 0 && gBank.readCount >= run.length) {
        gBank.readCount %= run.length;
        SpectralFrameCounter = 1.0f;
    }
}

void ReadCarrierInput(const SpectralRun& run) {
    // Must follow ReadFilterBankInput: hopIn is reused as scratch here, and by then the object's
    // values are in their rings. An empty carrier reads as zeros, to which CarrierValue can still
    // add noise and pulses.
    const int32_t hop = gBank.shape.hop;
    const int32_t length = CarrierLength(run);
    const int32_t channels = CarrierChannels(run);
    const int32_t rate = RateOf(run);
    for (int c = 0; c < channels; ++c) {
        const Lane l = CarrierLane(run, c);
        float* in = gBank.hopIn[c].data();
        std::fill(in, in + hop, 0.0f);
        int32_t pos = gBank.carrierPos;
        bool ok = true;
        for (int32_t done = 0; done < hop && length > 0 && ok;) {
            if (pos >= length)
                pos = 0;
            const int32_t piece = std::min(hop - done, length - pos);
            ok = ReadSpectralChannel(l.sample, pos, piece, l.offset, l.step, length, in + done);
            done += piece;
            pos += piece;
        }
        if (!ok)
            std::fill(in, in + hop, 0.0f);
        for (int32_t i = 0; i < hop; ++i)
            in[i] = CarrierValue(in[i], gBank.carrierCount + i, rate);
    }
    if (length > 0)
        gBank.carrierPos = static_cast<int32_t>((gBank.carrierPos + hop) % length);
    gBank.carrierCount += hop;
    // A one-channel carrier feeds both object channels from hopIn[0].
    for (int c = 0; c < ChannelsOf(run); ++c)
        Enter(gBank.carrier[c], gBank.hopIn[channels == 2 ? c : 0].data(), hop);
}

void RunKernels(int32_t channels) {
    const int32_t n = gBank.n, half = n / 2;
    for (int c = 0; c < channels; ++c) {
        float* f = gBank.frame[c].data();
        // Outside Mode 1 a vocoder frame goes on to the synthesis just as it was folded.
        if (Vocoding()) {
            if (gSpectralParams.Mode == 1)
                VocoderKernel(f, gBank.carrierFrame[c].data(), n, half);
            continue;
        }
        // Both channels of a frame see the same t.
        if (c == 1 && (gSpectralParams.Mode == 2 || gSpectralParams.Mode == 3))
            SpectralFrameCounter -= 1.0f;
        RunFilterKernel(f, n, MorphStaticKernel);
    }
}

// One frame: R values in, fold, kernels, unfold, R values out into hopOut.
void Hop(const SpectralRun& run, bool realtime) {
    const int32_t channels = ChannelsOf(run);
    ReadFilterBankInput(run, realtime);
    if (Vocoding())
        ReadCarrierInput(run);
    // May move only after the object's and the carrier's values are in: Enter writes at written,
    // while fold, unfold and output count back from it.
    gBank.written += gBank.shape.hop;
    for (int c = 0; c < channels; ++c) {
        FoldAnalysisFrame(gBank.channel[c], gBank.analysis.data(), gBank.frame[c].data());
        if (Vocoding())
            FoldAnalysisFrame(gBank.carrier[c], gBank.carrierAnalysis.data(),
                              gBank.carrierFrame[c].data());
    }
    RunKernels(channels);
    for (int c = 0; c < channels; ++c) {
        UnfoldSynthesisFrame(gBank.channel[c], gBank.frame[c].data());
        TakeOutput(gBank.channel[c], gBank.hopOut[c].data(), true);
    }
}

int32_t PrecisionOf(bool realtime) {
    return realtime ? gSpectralParams.Filter_Precision_Realtime : gSpectralParams.Filter_Precision;
}

// -1 for a precision without a set-up, 0 without memory, 1 ready.
int SetUp(const SpectralRun& run, bool realtime) {
    const int32_t n = gSpectralParams.Resolution;
    const int32_t p = PrecisionOf(realtime);
    const FilterBankShape shape = FilterBankShapeOf(p, n);
    if (!shape.valid)
        return -1;
    if (!platform::PrepareFft(n) || !Allocate(n))
        return 0;
    gBank.shape = shape;
    gBank.ring = 4 * shape.length;
    // Runs for a new precision or, since Allocate resets precision, for a new N. Both calls depend
    // on the shape and ring set just above.
    if (gBank.precision != p) {
        DesignPrototypeFilters();
        PrimeFilterBank();
        gBank.precision = p;
    }
    ClearRings();
    gBank.readCount = 0;
    gBank.carrierPos = 0;
    gBank.carrierCount = 0;
    gBank.outWritten = gBank.outRead = 0;
    gBank.surplus = 0;
    gVocoder.first = true;
    // Makes each run begin with the same noise sequence.
    gNoise = 1;
    SpectralFrameCounter = 1.0f;
    SpectralTotalFrames =
        static_cast<float>(FilterBankFrames(shape, Vocoding() ? CarrierLength(run) : run.length));
    return 1;
}

int RunOffline(const SpectralRun& run) {
    const int r = SetUp(run, false);
    // A precision without a set-up leaves the sample untouched and still returns 1; 0 reports
    // failed memory.
    if (r <= 0)
        return r < 0 ? 1 : 0;
    const FilterBankShape& s = gBank.shape;
    // Starting ahead of the range lets its first output come from complete overlaps. With L =
    // 2048, a start of 20000 lies below 16 L and gives a pre-roll of 20000, back to the sample's
    // beginning; a start of 100000 gives 4 L = 8192.
    const int32_t preRoll = run.start < 16 * s.length ? run.start : 4 * s.length;
    gBank.readBase = run.start - preRoll;
    const int64_t end = static_cast<int64_t>(preRoll) + run.length;
    const int32_t channels = ChannelsOf(run);
    StartProgress(0, std::max(1, static_cast<int32_t>(SpectralTotalFrames)), kTextFiltering);
    int32_t frame = 0;
    while (SpectralContinueFlag) {
        SetProgress(frame++);
        Hop(run, false);
        // Output trails input by L minus one hop, so writing in place touches positions that have
        // already been read. With preRoll = 1000, L = 2048 and a hop of 512, the fifth frame
        // covers 512 to 1023: a = 1000 and b = 1024, so 24 values are written, from hopOut index
        // 488 on.
        const int64_t from = gBank.written - s.length;
        const int64_t a = std::max<int64_t>(from, preRoll);
        const int64_t b = std::min<int64_t>(from + s.hop, end);
        for (int c = 0; c < channels && a < b; ++c) {
            const Lane l = LaneOf(run, c);
            if (!WriteSpectralChannel(l.sample, gBank.readBase + static_cast<int32_t>(a),
                                      static_cast<int32_t>(b - a), l.offset, l.step,
                                      gBank.hopOut[c].data() + (a - from)))
                StopProgress();
        }
        if (from + s.hop >= end)
            break;
    }
    StopProgress();
    return 1;
}

void AppendOutput(const SpectralRun& run) {
    const int32_t channels = ChannelsOf(run);
    const int64_t from = gBank.written - gBank.shape.length;
    for (int32_t i = 0; i < gBank.shape.hop; ++i) {
        // With L = 2048 and a hop of 512 the first three hops lie wholly before position 0 and
        // append nothing.
        if (from + i < 0)
            continue; // before the preview's start: the bank's delay
        for (int c = 0; c < channels; ++c) {
            // Limited to the 16-bit range but kept as float; two channels are interleaved in the
            // ring.
            const float v =
                std::clamp(gBank.hopOut[c][static_cast<size_t>(i)], -32768.0f, 32767.0f);
            gBank.output[static_cast<size_t>(gBank.outWritten % kOutputRing)] = v;
            ++gBank.outWritten;
        }
    }
}

int RunRealtime(const SpectralRun& run) {
    SpectralPreview* preview = run.preview;
    const int32_t blockLength = std::clamp(preview->blockLength, 0, kOutputRing / 2);
    // The block is silent unless the bank was built for the settings now in force. A changed
    // Resolution or precision needs a new set-up, which may allocate and so is not done here.
    if (!gBank.previewReady.load(std::memory_order_acquire) ||
        gBank.n != gSpectralParams.Resolution ||
        gBank.precision != gSpectralParams.Filter_Precision_Realtime || run.length <= 0) {
        std::fill(preview->block, preview->block + blockLength, 0.0f);
        return 0;
    }
    const FilterBankShape& s = gBank.shape;
    const int32_t channels = ChannelsOf(run);
    const int32_t k = FilterBankPacing(gBank.precision, gBank.n, s.hop, blockLength);
    // A block of 1024 floats with a hop of 512 at precision 8 gives k = 4: 3 hops in mono, or 2 in
    // stereo, where a hop yields twice the floats. A surplus of 1 lowers the mono count to 2.
    const int32_t hops = std::max(1, (channels == 2 ? k / 2 : k - 1) - gBank.surplus);
    const int64_t perHop = static_cast<int64_t>(s.hop) * channels;
    auto fill = [] { return gBank.outWritten - gBank.outRead; };
    // The fill test keeps a hop from overwriting floats that have not been read.
    for (int32_t i = 0; i < hops && SpectralContinueFlag && fill() + perHop <= kOutputRing; ++i) {
        Hop(run, true);
        AppendOutput(run);
    }
    // The pacing leaves a surplus; should a block still come up short, the
    // bank runs on rather than hand out silence.
    while (fill() < blockLength && SpectralContinueFlag && fill() + perHop <= kOutputRing) {
        Hop(run, true);
        AppendOutput(run);
    }
    for (int32_t i = 0; i < blockLength; ++i) {
        if (gBank.outRead < gBank.outWritten) {
            preview->block[i] = gBank.output[static_cast<size_t>(gBank.outRead % kOutputRing)];
            ++gBank.outRead;
        } else {
            preview->block[i] = 0.0f;
        }
    }
    const int64_t left = fill();
    // Keeps one hop in reserve: 2000 floats left at a hop of 512 hold 3 whole hops, so the surplus
    // is 2.
    gBank.surplus = left > s.hop ? static_cast<int32_t>(left / s.hop) - 1 : 0;
    return 1;
}

} // namespace

// For n = 1024 the hops are 341, 256, 585, 512, 512 and 768 in the order of the cases. Other
// precisions keep valid false, which SetUp turns into -1.
FilterBankShape FilterBankShapeOf(int32_t precision, int32_t n) {
    FilterBankShape s;
    switch (precision) {
    case 3:
        s = {true, n, 3, 0};
        break;
    case 4:
        s = {true, n - 1, 4, 0};
        break;
    case 5:
        s = {true, 4 * n - 1, 7, 0};
        break;
    case 7:
        s = {true, 4 * n, 8, 0};
        break;
    case 8:
        s = {true, 2 * n, 4, 0};
        break;
    case 10:
        s = {true, 3 * n / 2 - 1, 2, 0};
        break;
    default:
        return s;
    }
    s.hop = (s.length + 1) / s.decimation;
    return s;
}

int32_t FilterBankPacing(int32_t precision, int32_t n, int32_t hop, int32_t blockLength) {
    // Rounds down, to 0 for a block shorter than a hop; the two or three hops added below cover
    // the remainder.
    const int32_t base = blockLength / std::max(hop, 1);
    switch (precision) {
    case 4:
    case 8:
        return base + 2;
    case 5:
    case 10:
        return base + (n > 8192 ? 2 : 3);
    default:
        return base + 3;
    }
}

int32_t FilterBankFrames(const FilterBankShape& shape, int32_t objectLength) {
    if (!shape.valid || shape.length <= 0)
        return 1;
    // The product is taken in 64 bits because a long object times the decimation can exceed 32.
    // With 100000 values, D = 4 and L = 2048 the result is 195 - 1 = 194.
    const int64_t t = static_cast<int64_t>(objectLength) * shape.decimation / shape.length - 1;
    return static_cast<int32_t>(std::max<int64_t>(t, 1));
}

int RunFilterBank(const SpectralRun& run) {
    if (run.source == nullptr)
        return 0;
    if (run.preview != nullptr)
        return RunRealtime(run);
    // The offline run clears and may rebuild the shared bank, so a prepared preview does not
    // survive it.
    gBank.previewReady.store(false, std::memory_order_release);
    return RunOffline(run);
}

int PrepareFilterBankPreview(const SpectralRun& run) {
    // Lowered before SetUp touches the bank and raised again once the read position is in place.
    gBank.previewReady.store(false, std::memory_order_release);
    if (run.preview == nullptr || run.length <= 0)
        return 0;
    if (SetUp(run, true) <= 0)
        return 0;
    gBank.readBase = run.start;
    // SetUp zeroes readCount, so the start position has to be set after it. A position outside the
    // range is held to its first or last value.
    gBank.readCount = std::clamp<int64_t>(run.preview->position - run.start, 0, run.length - 1);
    gBank.previewReady.store(true, std::memory_order_release);
    return 1;
}

bool FilterBankPreviewReady() {
    return gBank.previewReady.load(std::memory_order_acquire);
}

void EndFilterBankPreview() {
    gBank.previewReady.store(false, std::memory_order_release);
}

void FreeFilterBank() {
    gBank.previewReady.store(false, std::memory_order_release);
    // Swapping with an empty vector releases the memory, which clear() would not do.
    for (std::vector<float>* v :
         {&gBank.analysis, &gBank.synthesis, &gBank.carrierAnalysis, &gBank.norm, &gBank.output})
        std::vector<float>().swap(*v);
    for (int c = 0; c < 2; ++c) {
        for (Rings* r : {&gBank.channel[c], &gBank.carrier[c]}) {
            std::vector<float>().swap(r->in);
            std::vector<float>().swap(r->acc);
        }
        for (std::vector<float>* v :
             {&gBank.frame[c], &gBank.carrierFrame[c], &gBank.hopIn[c], &gBank.hopOut[c]})
            std::vector<float>().swap(*v);
    }
    gBank.n = 0;
    gBank.precision = -1;
}

int32_t PulsePeriod(int32_t rate) {
    const float pitch = gVocoderSettings.PitchHz;
    // Written as a negation so that NaN is caught along with zero and negative pitches.
    if (!(pitch > 0.0f))
        return 1;
    // 44100 / 440 = 100.2 truncates to 100. The minimum of 1 keeps CarrierValue's modulo from
    // dividing by zero.
    return std::max(1, static_cast<int32_t>(static_cast<float>(rate) / pitch));
}

float CarrierValue(float x, int64_t count, int32_t rate) {
    const VocoderSettings& v = gVocoderSettings;
    float value = x * v.SampleGain;
    if (v.NoiseGain > 0.0f)
        value += static_cast<float>(NextNoise()) * v.NoiseGain;
    if (v.ImpulseGain > 0.0f) {
        const int32_t period = PulsePeriod(rate);
        // A square wave, high in the first half: with a period of 441, counts 0 to 220 are high
        // and 221 to 440 add nothing.
        if (static_cast<float>(count % period) <= static_cast<float>(period) * 0.5f)
            value += v.ImpulseGain * 35000.0f;
    }
    return value;
}

float VocoderSmoothing(float s) {
    // The two pieces meet at 0.9 for s = 90. Above that the slope is flatter: 100 gives about
    // 0.977, short of the 1 at which the envelope would stop following its input.
    return s <= 90.0f ? s * 0.01f : 0.9f + (s - 90.0f) / 130.0f;
}

int BeginVocoderRun(int32_t n) {
    const size_t size = static_cast<size_t>(n) / 2 + 1;
    try {
        // Buffers of the right size are left alone, and their old contents do not matter, since
        // first makes the kernel refill q and w.
        for (std::vector<float>* v : {&gVocoder.q, &gVocoder.e, &gVocoder.w})
            if (v->size() != size)
                v->assign(size, 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    gVocoder.first = true;
    return 1;
}

// Works through bands that share an edge bin, puts one mean per band at a mark and draws straight
// lines between marks. For b = 4 the first band ends at bin 8 and marks bin 5, the second ends at
// 16 and marks bin 13, and bins 6 to 12 are interpolated. Bins before the first mark and after the
// last keep their values.
void SmoothSpectrumBands(float* v, int32_t n, int32_t b) {
    const int32_t half = n / 2;
    float width = 2.0f * static_cast<float>(b);
    int32_t start = 0;
    int32_t prevPos = 10;
    float prevValue = 0.0f;
    while (true) {
        const int32_t w = std::max(1, static_cast<int32_t>(width));
        const int32_t last = start + w;
        if (last > half)
            break;
        double sum = 0.0;
        for (int32_t k = start; k <= last; ++k)
            sum += v[k];
        const float mean = static_cast<float>(sum / w);
        const int32_t pos = std::max(0, last - b / 2 - 1);
        for (int32_t k = prevPos + 1; k < pos; ++k)
            v[k] = prevValue + (mean - prevValue) * static_cast<float>(k - prevPos) /
                                   static_cast<float>(pos - prevPos);
        // For b of 0 or more, pos stays below last, where the next band begins, so the next mean
        // is still taken from unsmoothed values.
        v[pos] = mean;
        prevPos = pos;
        prevValue = mean;
        start = last;
        width *= 1.09f;
    }
}

namespace {

// A bin with no analysis value gets the ratio 1, which leaves its magnitude unchanged.
float MatchRatio(const std::vector<float>& target, const std::vector<float>& analysis, int32_t k) {
    const float a = analysis[static_cast<size_t>(k)];
    return a != 0.0f ? target[static_cast<size_t>(k)] / a : 1.0f;
}

// The peak of a curve over 1 ... half - 1 and its nearest bins below 0.707
// of it, below (down to 2) and above; 0 where there is none.
struct Peak {
    int32_t at = 0, below = 0, above = 0;
};

Peak FindPeak(const std::vector<float>& f, int32_t half) {
    Peak p;
    p.at = 1;
    // The comparison is strict, so the lowest of several equal maxima wins.
    for (int32_t k = 1; k < half; ++k)
        if (f[static_cast<size_t>(k)] > f[static_cast<size_t>(p.at)])
            p.at = k;
    const float edge = 0.707f * f[static_cast<size_t>(p.at)];
    for (int32_t k = p.at - 1; k >= 2; --k)
        if (f[static_cast<size_t>(k)] < edge) {
            p.below = k;
            break;
        }
    for (int32_t k = p.at + 1; k < half; ++k)
        if (f[static_cast<size_t>(k)] < edge) {
            p.above = k;
            break;
        }
    return p;
}

// Reduces a curve to its peak and edge bins, with zeros elsewhere. An edge of 0 means FindPeak
// found none, so it is skipped rather than marked at bin 0.
void PlaceMarkers(std::vector<float>& a, const std::vector<float>& f, const Peak& p, int32_t half) {
    std::fill(a.begin(), a.begin() + std::min<int32_t>(half + 1, static_cast<int32_t>(a.size())),
              0.0f);
    for (int32_t k : {p.below, p.above})
        if (k != 0)
            a[static_cast<size_t>(k)] = f[static_cast<size_t>(k)];
    a[static_cast<size_t>(p.at)] = f[static_cast<size_t>(p.at)];
}

} // namespace

void MorphStaticKernel(float* frame, int32_t n, int32_t half) {
    // Counted before the early return, so time moves on in frames without curves too. SetUp leaves
    // the counter at 1, so a run's first call sees 2.
    SpectralFrameCounter += 1.0f;
    SpectralCurveStore* store = SpectralCurves();
    // Returning ahead of RealFft leaves the frame a time signal that can be unfolded as it is.
    if (store == nullptr || store->size < half + 1)
        return;
    SpectralSlot& s2 = store->slots[1];
    SpectralSlot& s3 = store->slots[2];
    const int16_t edit = gSpectralParams.Edit_Mode;
    platform::RealFft(frame, n);
    if (edit == 2) {
        const Peak a = FindPeak(s2.FilterCurve, half);
        const Peak b = FindPeak(s3.FilterCurve, half);
        PlaceMarkers(s2.AnalysisCurve, s2.FilterCurve, a, half);
        PlaceMarkers(s3.AnalysisCurve, s3.FilterCurve, b, half);
    }
    const float t = SpectralFrameCounter, total = SpectralTotalFrames;
    for (int32_t k = 0; k <= half; ++k) {
        const float re = frame[2 * k], im = frame[2 * k + 1];
        const float phase = re == 0.0f && im == 0.0f ? 0.0f : std::atan2(im, re);
        float m = std::sqrt(re * re + im * im);
        if (edit == 3 && k < half && total != 0.0f) {
            const float r2 = MatchRatio(s2.TargetCurve, s2.AnalysisCurve, k);
            const float r3 = MatchRatio(s3.TargetCurve, s3.AnalysisCurve, k);
            // The gain moves linearly from r2 to r3 over the run: with r2 = 1, r3 = 3, total = 100
            // and t = 50 it is 1 + 2 / 100 * 50 = 2.
            m *= r2 + (r3 - r2) / total * t;
        }
        frame[2 * k] = std::cos(phase) * m;
        frame[2 * k + 1] = std::sin(phase) * m;
    }
    platform::CcsFft(frame, n);
}

// Imposes the spectral envelope of x on c: the gains come from x, the phases from c, and the
// result replaces x. c is left transformed, which is harmless to the bank because the next fold
// clears the frame first.
void VocoderKernel(float* x, float* c, int32_t n, int32_t half) {
    VocoderState& v = gVocoder;
    if (static_cast<int32_t>(v.q.size()) < half + 1)
        return;
    platform::RealFft(c, n);
    platform::RealFft(x, n);
    float* e = v.e.data();
    for (int32_t k = 0; k < half; ++k) {
        const float re = std::trunc(x[2 * k]), im = std::trunc(x[2 * k + 1]);
        e[k] = std::sqrt(re * re + im * im) * 0.005f;
    }
    e[half] = 0.0f;
    // Gives the three lowest bins almost no gain. The smoothing with b = 4 sets its first mark at
    // bin 5, so these values stay, though they enter the first band's mean.
    for (int32_t k = 0; k < 3 && k < half; ++k)
        e[k] = 0.000001f;
    SmoothSpectrumBands(e, n, 4);
    SpectralCurveStore* store = SpectralCurves();
    const bool curves = store != nullptr && store->size >= half;
    if (v.first) {
        v.first = false;
        // With q equal to e, the smoothing below returns the first envelope unchanged instead of
        // blending in a former run's.
        std::copy(e, e + half + 1, v.q.begin());
        for (int32_t k = 0; k < half; ++k) {
            // A tilt rising from 0 towards 55 dB: the factor 0.05 turns dB into a power of ten, so
            // the middle bin gets 27.5 dB, about 23.7.
            v.w[static_cast<size_t>(k)] =
                std::pow(10.0f, static_cast<float>(k) / static_cast<float>(half) * 55.0f * 0.05f);
            if (curves)
                store->slots[1].FilterCurve[static_cast<size_t>(k)] = v.w[static_cast<size_t>(k)];
        }
    }
    const float smooth = VocoderSmoothing(gVocoderSettings.Smoothing);
    for (int32_t k = 0; k < half; ++k) {
        float& q = v.q[static_cast<size_t>(k)];
        // q carries the result to the next call: with smooth = 0.9, a stored 1 and a new 2 give
        // 0.9 + 0.2 = 1.1.
        e[k] = smooth * q + (1.0f - smooth) * e[k];
        q = e[k];
    }
    for (int32_t k = 0; k < half; ++k) {
        const float f1 = curves ? store->slots[0].FilterCurve[static_cast<size_t>(k)] : 1.0f;
        // The cap comes before slot 0's curve: a tilt of 20 and an envelope of 0.2 give 4, held to
        // 2.5, and a curve value of 0.5 makes it 1.25.
        const float g = std::min(v.w[static_cast<size_t>(k)] * e[k], 2.5f) * f1;
        x[2 * k] = g * c[2 * k];
        x[2 * k + 1] = g * c[2 * k + 1];
    }
    // Nyquist carries no envelope: the modulator must not leak through it.
    x[2 * half] = x[2 * half + 1] = 0.0f;
    platform::CcsFft(x, n);
}
