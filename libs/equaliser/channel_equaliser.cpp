/*
 * Equalises 16-bit samples in place with a chain of second-order allpass filters, each mixed with
 * its own input to raise or lower one band. The order of calls is design, load, run:
 * DesignEqualizerStages computes coefficients in the global design table, LoadStageCoefficients
 * copies them to the work stages, and samples then go through ApplyFilterStage or, for many
 * channels at once, ApplyFilterStagesAcross. Each stage carries separate left and right history
 * from block to block. The vector path groups channels by their number of stages and shares the
 * scalar path's arithmetic, rounding and clearing of tiny history values.
 */
#include "libs/equaliser/channel_equaliser.h"

#include "libs/equaliser/eq_batch.h"
#include "libs/equaliser/simd_path.h"

#include <cmath>

EqualizerStageParams EqualizerDesignTable[kEqualizerDesignBands];
int EqualizerDesignCount = 0;
EqStage EqualizerWorkStages[kEqualizerDesignBands];

namespace {

// 2 pi as the design has always taken it, in single precision.
constexpr float kTwoPi = 6.2831802f;
constexpr int kImpulseLength = 512;
constexpr float kImpulse = 10000.0f;

// History values this small are far below one step of a 16-bit sample; they
// are cleared at the end of a block so silence never decays into denormals.
constexpr float kHistoryFloor = 1e-20f;

float Flush(float v) {
    return std::fabs(v) < kHistoryFloor ? 0.0f : v;
}

// Rounds first, by the current rounding mode (by default 2.5 becomes 2), and clamps afterwards, so
// 40000 ends at 32767 instead of wrapping.
int16_t Saturate(float y) {
    long r = std::lrintf(y);
    if (r > 32767)
        return 32767;
    if (r < -32768)
        return -32768;
    return static_cast<int16_t>(r);
}

} // namespace

// A cut, or a gain of 0 dB, gets twice the width of a boost: at 1000 Hz with q = 2 that is 1000 Hz
// against 500 Hz.
float EqualizerBandwidth(float frequency, float q, float gainDb) {
    return gainDb > 0.0f ? frequency / q : 2.0f * frequency / q;
}

// The input and output sides use the same coefficients in mirrored order, which makes the filter
// pass all frequencies at equal strength and change only their phase. Far from the band the output
// equals the input; at the band's centre it is the input inverted.
float AllpassStep(const EqualizerStageParams& band, float x0, float x1, float x2, float a1,
                  float a2) {
    float c = (1.0f + band.ep_PoleFactor) * band.ep_MinusCos;
    return band.ep_PoleFactor * x0 + c * x1 + x2 - c * a1 - band.ep_PoleFactor * a2;
}

// Where a equals x the result is 2ux, where a is -x it is 2(1 - u)x. With u = 1 / (1 + v) the
// centre is therefore v times as strong as the far ends. For v = 10, u is 1/11, which gives 2/11
// far away and 20/11 at the centre.
float MixAllpassOutput(float x, float a, float u) {
    return (x - a) * (1.0f - u) + u * (x + a);
}

// Sums a single bin of the Fourier transform directly and divides by n, so a lone impulse of
// height h gives h / n in every bin.
float MagnitudeSpectrum(const float* samples, int n, int bin) {
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < n; ++i) {
        double w = 2.0 * M_PI * static_cast<double>(bin) * i / n;
        re += samples[i] * std::cos(w);
        im -= samples[i] * std::sin(w);
    }
    return static_cast<float>(std::sqrt(re * re + im * im) / n);
}

void DesignEqualizerStages(double rate) {
    float r = static_cast<float>(rate);
    for (int i = 0; i < EqualizerDesignCount && i < kEqualizerDesignBands; ++i) {
        EqualizerStageParams& band = EqualizerDesignTable[i];
        float v = std::pow(10.0f, band.ep_GainDb / 20.0f);
        band.ep_MixWeight = 1.0f / (1.0f + v);
        band.ep_MinusCos = -std::cos(kTwoPi * band.ep_Frequency / r);
        // For a positive bandwidth this lies below 1, which keeps the recurrence stable; a wider
        // band gives a smaller factor and a faster decay.
        band.ep_PoleFactor = std::exp(-kTwoPi * band.ep_Bandwidth / r);

        // Impulse response of the band with input gain 1; its gain at the
        // reference end (direct current for the upper bands, just below half
        // the rate for the lower ones) gives the normalising gain.
        float y[kImpulseLength];
        float x1 = 0.0f, x2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        for (int n = 0; n < kImpulseLength; ++n) {
            float x = n == 0 ? kImpulse : 0.0f;
            float a = AllpassStep(band, x, x1, x2, a1, a2);
            // Cuts off the decaying tail, as values this small hardly count beside an impulse of
            // 10000.
            if (std::fabs(a) < 0.001f)
                a = 0.0f;
            y[n] = MixAllpassOutput(x, a, band.ep_MixWeight);
            x2 = x1;
            x1 = x;
            a2 = a1;
            a1 = a;
        }
        // At 44100 Hz the limit is 5512.5 Hz. Bin 255 of 512 is then about 21964 Hz, so the gain
        // is measured well away from the band's centre.
        int bin = band.ep_Frequency >= r / 8.0f ? 0 : 255;
        float magnitude = MagnitudeSpectrum(y, kImpulseLength, bin);
        // A response of gain G measures G * 10000 / 512, so the result is 1 / G and the reference
        // end comes out at gain 1. With a magnitude of 0 the earlier input gain stays.
        if (magnitude > 0.0f)
            band.ep_InputGain = (kImpulse / magnitude) / kImpulseLength;
    }
}

// Without clearHistory the filters run on from their present history with the new coefficients;
// clearing starts them from silence.
void LoadStageCoefficients(int clearHistory) {
    for (int i = 0; i < EqualizerDesignCount && i < kEqualizerDesignBands; ++i) {
        const EqualizerStageParams& band = EqualizerDesignTable[i];
        EqStage& s = EqualizerWorkStages[i];
        s.eq_InputGain = band.ep_InputGain;
        s.eq_MinusCos = band.ep_MinusCos;
        s.eq_C1 = band.ep_PoleFactor;
        s.eq_C2 = (band.ep_PoleFactor + 1.0f) * band.ep_MinusCos;
        s.eq_MixSum = band.ep_MixWeight;
        s.eq_MixDiff = 1.0f - band.ep_MixWeight;
        if (clearHistory) {
            s.eq_LeftX1 = s.eq_LeftX2 = s.eq_RightX1 = s.eq_RightX2 = 0.0f;
            s.eq_LeftY1 = s.eq_LeftY2 = s.eq_RightY1 = s.eq_RightY2 = 0.0f;
        }
    }
}

namespace {

// The history keeps the unrounded values after the gain and after the allpass; only the mixed
// output is rounded. step is the distance between samples of one channel, 2 for interleaved
// stereo.
void RunChannel(const EqStage& st, int16_t* p, int frames, int step, float& x1, float& x2,
                float& y1, float& y2) {
    const float g = st.eq_InputGain;
    const float c1 = st.eq_C1;
    const float c2 = st.eq_C2;
    const float mixSum = st.eq_MixSum;
    const float mixDiff = st.eq_MixDiff;
    float lx1 = x1, lx2 = x2, ly1 = y1, ly2 = y2;
    for (int i = 0; i < frames; ++i, p += step) {
        float s = static_cast<float>(*p) * g;
        // The vector kernels repeat these operations in this order. Regrouping the sum here could
        // change the last bits and make the two paths differ.
        float a = c1 * s + c2 * lx1 + lx2 - c2 * ly1 - c1 * ly2;
        lx2 = lx1;
        lx1 = s;
        ly2 = ly1;
        ly1 = a;
        *p = Saturate((s + a) * mixSum + (s - a) * mixDiff);
    }
    x1 = Flush(lx1);
    x2 = Flush(lx2);
    y1 = Flush(ly1);
    y2 = Flush(ly2);
}

} // namespace

void ApplyFilterStage(EqStage* stage, int16_t* samples, int frames, int channels, int step) {
    if (stage == nullptr || samples == nullptr || frames <= 0)
        return;
    RunChannel(*stage, samples, frames, step, stage->eq_LeftX1, stage->eq_LeftX2, stage->eq_LeftY1,
               stage->eq_LeftY2);
    // The right channel starts one sample after the left; for other channel counts only the first
    // channel is filtered.
    if (channels == 2)
        RunChannel(*stage, samples + 1, frames, step, stage->eq_RightX1, stage->eq_RightX2,
                   stage->eq_RightY1, stage->eq_RightY2);
}

namespace {

// The arrays follow the order of the kEqX1 to kEqY2 enum, which is also the order of the batch's
// history. Channel 1 means right, all others left.
float* HistoryOf(EqStage* stage, int channel, int which) {
    float* const left[kEqHistory] = {&stage->eq_LeftX1, &stage->eq_LeftX2, &stage->eq_LeftY1,
                                     &stage->eq_LeftY2};
    float* const right[kEqHistory] = {&stage->eq_RightX1, &stage->eq_RightX2, &stage->eq_RightY1,
                                      &stage->eq_RightY2};
    return channel == 1 ? right[which] : left[which];
}

void RunLaneScalar(const EqLane& lane, int frames) {
    // Each stage covers the whole block before the next one starts, so the next stage reads
    // samples already rounded to 16 bits.
    for (int s = 0; s < lane.el_StageCount; ++s) {
        EqStage* st = lane.el_Stages[s];
        RunChannel(*st, lane.el_Samples, frames, lane.el_Step,
                   *HistoryOf(st, lane.el_Channel, kEqX1), *HistoryOf(st, lane.el_Channel, kEqX2),
                   *HistoryOf(st, lane.el_Channel, kEqY1), *HistoryOf(st, lane.el_Channel, kEqY2));
    }
}

// Runs the lanes of one batch with `stages` stages, taking the lanes'
// coefficients and history in and the history out again.
void RunBatch(EqBatch& batch, const EqLane* const* lanes, int used, int stages, int frames,
              SimdPath path) {
    // Values are laid out by stage, then kind, then lane, so that eight lanes load as one vector.
    // Lanes from `used` on get no samples and zeros, so they add nothing.
    for (int i = 0; i < kEqBatchLanes; ++i) {
        const EqLane* lane = i < used ? lanes[i] : nullptr;
        batch.eb_Samples[i] = lane != nullptr ? lane->el_Samples : nullptr;
        batch.eb_Step[i] = lane != nullptr ? lane->el_Step : 1;
        for (int s = 0; s < stages; ++s) {
            EqStage* st = lane != nullptr ? lane->el_Stages[s] : nullptr;
            float(&c)[kEqCoefficients][kEqBatchLanes] = batch.eb_Coefficients[s];
            c[kEqGain][i] = st != nullptr ? st->eq_InputGain : 0.0f;
            c[kEqC1][i] = st != nullptr ? st->eq_C1 : 0.0f;
            c[kEqC2][i] = st != nullptr ? st->eq_C2 : 0.0f;
            c[kEqMixSum][i] = st != nullptr ? st->eq_MixSum : 0.0f;
            c[kEqMixDiff][i] = st != nullptr ? st->eq_MixDiff : 0.0f;
            for (int h = 0; h < kEqHistory; ++h) {
                batch.eb_History[s][h][i] =
                    st != nullptr ? *HistoryOf(st, lane->el_Channel, h) : 0.0f;
            }
        }
    }
    if (path == SimdPath::Avx2) {
        RunEqBatchAvx2(&batch, stages, frames);
    } else {
        RunEqBatchSse2(&batch, stages, frames);
    }
    // Only lanes in use have a stage to write back to. Tiny values are cleared here just as the
    // scalar path does after a block.
    for (int i = 0; i < used; ++i) {
        for (int s = 0; s < stages; ++s) {
            for (int h = 0; h < kEqHistory; ++h) {
                *HistoryOf(lanes[i]->el_Stages[s], lanes[i]->el_Channel, h) =
                    Flush(batch.eb_History[s][h][i]);
            }
        }
    }
}

} // namespace

// In the vector path a batch reads the history of its lanes before any of them runs, so lanes of
// one call need histories of their own.
void ApplyFilterStagesAcross(const EqLane* lanes, int count, int frames) {
    if (lanes == nullptr || frames <= 0)
        return;
    const SimdPath path = ActiveSimdPath();
    if (path == SimdPath::Scalar) {
        for (int i = 0; i < count; ++i)
            if (lanes[i].el_Samples != nullptr)
                RunLaneScalar(lanes[i], frames);
        return;
    }
    EqBatch batch;
    // A batch runs one number of stages, hence one pass over the lanes per number. Ten lanes of
    // two stages make a batch of eight and one of two; a lane without stages joins no batch and
    // keeps its samples.
    for (int stages = 1; stages <= kEqBatchStages; ++stages) {
        const EqLane* group[kEqBatchLanes];
        int used = 0;
        for (int i = 0; i < count; ++i) {
            if (lanes[i].el_StageCount != stages || lanes[i].el_Samples == nullptr)
                continue;
            group[used++] = &lanes[i];
            if (used == kEqBatchLanes) {
                RunBatch(batch, group, used, stages, frames, path);
                used = 0;
            }
        }
        if (used > 0)
            RunBatch(batch, group, used, stages, frames, path);
    }
}
