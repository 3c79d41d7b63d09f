/*
 * Processes blocks of 16-bit audio: mixing with pan, fades, resampling, time stretching, a
 * resonant filter and level work. Block sizes count single values, so a stereo frame is two. Gains
 * are fixed point, with 32,768 as unity in the panned mixers and 65,536 in the ramps and the final
 * scaling. What must carry over from one block to the next is kept in the caller's state structs,
 * so those have to be passed again unchanged for blocks to join smoothly. StretchInit must run
 * before StretchRun, which then plans its own steps.
 */
#include "studio/engine/pads/mix_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace studio {

namespace {

inline int16_t Clip16(int64_t v) {
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return static_cast<int16_t>(v);
}

// Gains of the two sides for a volume and a pan; 32,767 counts as unity, so
// the full side is taken unscaled.
inline void PanGains(int32_t volume, int32_t pan, int32_t& left, int32_t& right) {
    // Volume 16384 with pan -16384 leaves the left at 16384 and brings the right to 8192. A pan of
    // -32768 silences the right side.
    const int64_t v = volume == 32767 ? 32768 : volume;
    left = static_cast<int32_t>(v);
    right = static_cast<int32_t>(v);
    if (pan < 0)
        right = static_cast<int32_t>((static_cast<int64_t>(pan + 32768) * v) >> 15);
    else if (pan > 0)
        left = static_cast<int32_t>((static_cast<int64_t>(32768 - pan) * v) >> 15);
}

inline void MixFrame(const int16_t* s, int16_t* d, int32_t gl, int32_t gr, int shift) {
    // The shift lowers the source before the gain, halving it for each step. The product is then
    // shifted by 15, so a gain of 32,768 adds the value unchanged.
    const int64_t l = static_cast<int16_t>(s[0] >> shift);
    const int64_t r = static_cast<int16_t>(s[1] >> shift);
    d[0] = Clip16(d[0] + ((l * gl) >> 15));
    d[1] = Clip16(d[1] + ((r * gr) >> 15));
}

// A 16-bit gain moving by a slope per value in 32.32 fixed point: the integer
// part and the carry of the fraction are added, never a multiply per value.
struct GainRamp {
    int64_t gain;
    int64_t whole;
    // The part of the slope below 1, scaled to 32 bits. Size and sign are kept apart so that the
    // carry works the same way for rising and falling ramps.
    uint32_t fraction;
    uint32_t accumulator = 0;
    int sign;

    // Going from 65536 to 0 over 3 values, the slope of -21845.33 splits into a whole part of
    // 21845 and a fraction of a third. No values gives a slope of 0 instead of a division by zero.
    GainRamp(int32_t start, int32_t end, int values) : gain(start) {
        double slope = values > 0 ? static_cast<double>(end - start) / values : 0.0;
        sign = slope < 0 ? -1 : 1;
        double magnitude = std::fabs(slope);
        double integer = std::floor(magnitude);
        whole = static_cast<int64_t>(integer);
        fraction = static_cast<uint32_t>((magnitude - integer) * 4294967296.0);
    }
    void Advance() {
        uint32_t before = accumulator;
        accumulator += fraction;
        // Unsigned addition wraps, so a sum smaller than before means the fractions have made up
        // one whole unit.
        int64_t carry = accumulator < before ? 1 : 0;
        gain += sign * (whole + carry);
    }
    // Callers apply before they advance: the first value gets the start gain, and the end gain is
    // left for the first value of the next block. Gains up to 65536 cannot push the result out of
    // 16 bits.
    int16_t Apply(int16_t value) const {
        return static_cast<int16_t>((static_cast<int64_t>(value) * gain) >> 16);
    }
};

} // namespace

void MixStereoPan(const int16_t* source, int16_t* destination, int values, int32_t volume,
                  int32_t pan, int shift) {
    const int frames = values / 2;
    if (frames <= 0)
        return;
    int32_t gl, gr;
    PanGains(volume, pan, gl, gr);
    // Gains outside this range go through MixFrame, whose 64-bit products have room for them. At
    // the limit, 32767 * 65536 is 2,147,418,112, which still fits 32 signed bits.
    if (gl < 0 || gr < 0 || gl > 65536 || gr > 65536) {
        for (int i = 0; i < frames; ++i)
            MixFrame(source + 2 * i, destination + 2 * i, gl, gr, shift);
        return;
    }
    // Gains up to 65,536 keep every product in 32 bits, which lets the
    // compiler run the loop on vectors.
    const int32_t gains[2] = {gl, gr};
    for (int i = 0; i < 2 * frames; ++i) {
        const int32_t v = static_cast<int16_t>(source[i] >> shift);
        // Even positions are left values and odd ones right, so the low bit of the index picks the
        // gain.
        const int32_t sum = destination[i] + ((v * gains[i & 1]) >> 15);
        destination[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
    }
}

int32_t MixStereoPanRamp(const int16_t* source, int16_t* destination, int values,
                         int32_t targetVolume, int32_t startVolume, int32_t pan, int shift) {
    const int frames = values / 2;
    if (frames <= 0)
        return 0;
    // Whole-number division: 0 to 1000 over 300 frames steps by 3 and ends at 900. The function
    // returns the target itself, so a caller that starts the next block from it does not pile up
    // the shortfall.
    const int32_t step = (targetVolume - startVolume) / frames;
    float volume = static_cast<float>(startVolume);
    for (int i = 0; i < frames; ++i) {
        volume += static_cast<float>(step);
        int32_t gl, gr;
        PanGains(static_cast<int32_t>(volume), pan, gl, gr);
        MixFrame(source + 2 * i, destination + 2 * i, gl, gr, shift);
    }
    return targetVolume;
}

void FadeDown(int16_t* buffer, int values, int32_t startGain, int32_t endGain) {
    if (values <= 0)
        return;
    GainRamp ramp(startGain, endGain, values);
    // The start gain must not be below the end gain, since the ramp is made to fall whichever way
    // the two lie.
    ramp.sign = -1;
    for (int i = 0; i < values; ++i) {
        buffer[i] = ramp.Apply(buffer[i]);
        ramp.Advance();
    }
}

void CrossfadeAdd(const int16_t* source, int16_t* destination, int values, int32_t startGain,
                  int32_t endGain) {
    if (values <= 0)
        return;
    GainRamp ramp(startGain, endGain, values);
    // A falling ramp overwrites the destination and a rising one adds to it. To blend two sources,
    // the one fading out has to be written first.
    if (endGain < startGain) {
        for (int i = 0; i < values; ++i) {
            destination[i] = ramp.Apply(source[i]);
            ramp.Advance();
        }
    } else {
        for (int i = 0; i < values; ++i) {
            destination[i] = Clip16(static_cast<int64_t>(destination[i]) + ramp.Apply(source[i]));
            ramp.Advance();
        }
    }
}

// Continues a releasing voice's fade through this block and ends the voice once the fade has run
// out. The gain is stored back, so the next block goes on from it.
void ApplyReleaseFade(int16_t* buffer, int values, EngineVoice* voice) {
    if (voice == nullptr || !voice->releasing || values <= 0)
        return;
    float g = voice->releaseGain;
    const float s = voice->releaseStep;
    int done = 0;
    if (g > 0.0f) {
        // A step that does not fall never ends the fade.
        double remaining = s < 0.0f ? static_cast<double>(g) / -s : static_cast<double>(values);
        // A gain of 0.5 falling by 1/1024 per value lasts 512 values: a block of 1000 fades 512
        // and clears 488. Comparing before the cast keeps a huge count from a tiny step out of the
        // int.
        int m = remaining >= values ? values : static_cast<int>(remaining);
        if (m > 0) {
            int k = std::min(values, m);
            float end = g + static_cast<float>(k) * s;
            FadeDown(buffer, k, static_cast<int32_t>(g * 65536.0f),
                     static_cast<int32_t>(end * 65536.0f));
            g = end;
            done = k;
        }
    }
    // Reached when the fade ended inside the block or was over before it. A fade that ends exactly
    // with the block gets here on the next call.
    if (done < values) {
        std::memset(buffer + done, 0, sizeof(int16_t) * (values - done));
        g = 0.0f;
        voice->state.store(kVoiceEnded, std::memory_order_relaxed);
    }
    voice->releaseGain = g;
}

namespace {

// Steps the source by whole frames of `Channels` values; each output value
// lies between the last frame passed and the current one.
template <int Channels> void Interpolate(Interpolator* state, int frames, uint32_t step) {
    const int16_t* src = state->source;
    int16_t* dst = state->destination;
    uint32_t fraction = state->fraction;
    int16_t last[2] = {state->lastLeft, state->lastRight};
    for (int i = 0; i < frames; ++i) {
        // The step is 16.16 fixed point, so 65536 keeps the source's speed. With a last value of
        // 0, source values 100 and 200 and a step of 32768, the output is 50, 100, 150.
        fraction += step;
        while (fraction >= 65536) {
            fraction -= 65536;
            for (int c = 0; c < Channels; ++c)
                last[c] = src[c];
            // The current frame is read for the blend before it is passed, so the source must have
            // one readable frame beyond those consumed.
            src += Channels;
        }
        for (int c = 0; c < Channels; ++c)
            dst[c] = static_cast<int16_t>(
                last[c] + ((static_cast<int64_t>(src[c] - last[c]) * fraction) >> 16));
        dst += Channels;
    }
    state->source = src;
    state->destination = dst;
    state->fraction = fraction;
    // The last frame passed is kept so that the next block blends on from it without a jump.
    state->lastLeft = last[0];
    if (Channels == 2)
        state->lastRight = last[1];
}

} // namespace

void InterpolateStereo(Interpolator* state, int values, uint32_t step) {
    Interpolate<2>(state, values / 2, step);
}

void InterpolateMono(Interpolator* state, int values, uint32_t step) {
    Interpolate<1>(state, values, step);
}

// Both read positions start at the same place, and the zero counts make the first StretchRun call
// plan.
void StretchInit(StretchState* state, int32_t spanLength, int16_t* readPosition, int16_t* spanStart,
                 double ratio) {
    state->ratio = ratio;
    state->readA = readPosition;
    state->readB = readPosition;
    state->spanStart = spanStart;
    state->spanLength = spanLength;
    state->grain = 1000;
    state->copyCount = 0;
    state->crossfadeCount = 0;
}

void StretchPlan(StretchState* state) {
    // The ratio is copied for the whole cycle, so a change to it takes effect at the next plan and
    // not in the middle of a crossfade.
    state->currentRatio = state->ratio;
    const double grain = state->grain;
    const double ratio = state->currentRatio;
    if (ratio > 1.0) {
        // The crossfade steps back one grain. At ratio 1.5 and grain 1000, 2000 values are copied
        // and 1000 crossfaded, so 3000 come out while the source moves on by 2000.
        state->copyCount = static_cast<int32_t>(grain / (ratio - 1.0));
        state->crossfadeCount = state->grain;
    } else if (ratio < 1.0) {
        // Here the crossfade jumps ahead one grain. At ratio 0.75, 2000 copied and 1000 crossfaded
        // values use up 4000 of the source. From 0.5 down the copy stays at its minimum of 2.
        state->copyCount = std::max(2, static_cast<int32_t>(grain / (1.0 - ratio) - 2.0 * grain));
        state->crossfadeCount = state->grain;
    } else {
        state->copyCount = state->grain;
        state->crossfadeCount = 0;
    }
    // Even counts keep left and right values from changing places when the read position jumps or
    // wraps.
    state->copyCount &= ~1;
    state->crossfadeCount &= ~1;
    state->spanLength &= ~1;
    // A plan with nothing to do would never advance.
    if (state->copyCount <= 0 && state->crossfadeCount <= 0)
        state->copyCount = 2;
}

// Alternates plain copies with crossfades between two read positions in a looping span. Copy mode
// writes audio, silence mode writes zeros, and advance mode moves the positions without touching
// the output. The counts live in the state, so a cycle may stretch over several calls.
void StretchRun(StretchState* state, int16_t* output, int values, int mode) {
    const int32_t span = state->spanLength & ~1;
    if (span <= 0 || state->spanStart == nullptr) {
        if (mode != kStretchAdvance && output != nullptr && values > 0)
            std::memset(output, 0, sizeof(int16_t) * values);
        return;
    }
    int16_t* const start = state->spanStart;
    int16_t* const end = start + span;
    const int32_t grain = std::max(1, state->grain);
    while (values > 0) {
        if (state->copyCount == 0 && state->crossfadeCount == 0)
            StretchPlan(state);
        if (state->copyCount > 0) {
            // The piece is limited by the room left in the output, the end of the span and what is
            // left of the copy, so no read runs past the span.
            int m = static_cast<int>(std::min<int64_t>(
                {values, end - state->readA, static_cast<int64_t>(state->copyCount)}));
            if (output != nullptr) {
                if (mode == kStretchCopy)
                    std::memcpy(output, state->readA, sizeof(int16_t) * m);
                else if (mode == kStretchSilence)
                    std::memset(output, 0, sizeof(int16_t) * m);
                if (mode != kStretchAdvance)
                    output += m;
            }
            state->readA += m;
            if (state->readA >= end)
                state->readA = start;
            state->copyCount -= m;
            values -= m;
            if (state->copyCount == 0 && state->crossfadeCount > 0) {
                const int64_t offset = state->readA - start;
                int64_t b = state->currentRatio > 1.0 ? offset - grain : offset + grain;
                b %= span;
                // The remainder of a negative number is negative in C++. Offset 200 less a grain
                // of 1000 in a span of 4000 gives -800, which becomes 3200.
                if (b < 0)
                    b += span;
                state->readB = start + b;
            }
        } else {
            const int32_t xf = state->crossfadeCount;
            int m = static_cast<int>(std::min<int64_t>(
                {values, end - state->readA, end - state->readB, static_cast<int64_t>(xf)}));
            if (output != nullptr) {
                if (mode == kStretchCopy) {
                    // The gains come from how much of the crossfade is left, so one split across
                    // calls carries on where it stopped. With 600 of 1000 left and 200 to do, A
                    // falls from 39321 to 26214 while B rises from 26214 to 39321. A goes first
                    // because its falling ramp overwrites the output.
                    CrossfadeAdd(
                        state->readA, output, m,
                        static_cast<int32_t>(static_cast<int64_t>(xf) * 65536 / grain),
                        static_cast<int32_t>(static_cast<int64_t>(xf - m) * 65536 / grain));
                    CrossfadeAdd(
                        state->readB, output, m,
                        static_cast<int32_t>(static_cast<int64_t>(grain - xf) * 65536 / grain),
                        static_cast<int32_t>(static_cast<int64_t>(grain - xf + m) * 65536 / grain));
                } else if (mode == kStretchSilence) {
                    std::memset(output, 0, sizeof(int16_t) * m);
                }
                if (mode != kStretchAdvance)
                    output += m;
            }
            state->readA += m;
            if (state->readA >= end)
                state->readA = start;
            state->readB += m;
            if (state->readB >= end)
                state->readB = start;
            state->crossfadeCount -= m;
            values -= m;
            // The crossfade has ended on B alone, so the next copy must go on from there.
            if (state->crossfadeCount == 0)
                state->readA = state->readB;
        }
    }
}

// Sets a two-pole filter with its peak at the centre frequency. The history is left alone, so
// coefficients can change while sound runs through, as ResonatorSweep does.
void InitResonatorCoeffs(Resonator* resonator, double sampleRate, double centreFrequency,
                         double bandwidth) {
    resonator->centreFrequency = static_cast<float>(centreFrequency);
    resonator->bandwidth = static_cast<float>(bandwidth);
    // Stays below 1 for a positive bandwidth, which makes the ringing die away; a wider band makes
    // it die faster.
    const double r = std::exp(-2.0 * M_PI * bandwidth / sampleRate);
    resonator->a2 = r;
    resonator->a1 = -4.0 * r * std::cos(2.0 * M_PI * centreFrequency / sampleRate) / (1.0 + r);
    const double g =
        (1.0 - r) * ((1.0 + r) * (1.0 + r) - resonator->a1 * resonator->a1) / (1.0 + r);
    // At bandwidth 0 the term is 0 and so is the gain. The test also keeps a value rounded below
    // zero out of the square root.
    resonator->gain = g > 0.0 ? std::sqrt(g) : 0.0;
}

namespace {

inline double ResonatorStep(const Resonator& r, double x, double& y1, double& y2) {
    double y = r.gain * x - r.a1 * y1 - r.a2 * y2;
    // Clamped before it enters the history, so an overloaded filter feeds back a limited value and
    // the cast to 16 bits fits.
    y = std::clamp(y, -32767.0, 32767.0);
    y2 = y1;
    y1 = y;
    return y;
}

// Outputs this small are far below one 16-bit step; clearing them at the end
// of a run keeps a silent track from decaying into denormals.
inline void FlushHistory(Resonator* r) {
    for (double* y : {&r->lastLeft, &r->lastRight, &r->prevLeft, &r->prevRight})
        if (std::fabs(*y) < 1e-30)
            *y = 0.0;
}

} // namespace

void ResonatorRun(Resonator* resonator, int16_t* buffer, int values, int channels) {
    // Mono uses just the left history. Any other channel count is handled as interleaved stereo,
    // with a history for each side.
    if (channels == 1) {
        for (int i = 0; i < values; ++i)
            buffer[i] = static_cast<int16_t>(
                ResonatorStep(*resonator, buffer[i], resonator->lastLeft, resonator->prevLeft));
        FlushHistory(resonator);
        return;
    }
    for (int i = 0, frames = values / 2; i < frames; ++i) {
        int16_t* f = buffer + 2 * i;
        f[0] = static_cast<int16_t>(
            ResonatorStep(*resonator, f[0], resonator->lastLeft, resonator->prevLeft));
        f[1] = static_cast<int16_t>(
            ResonatorStep(*resonator, f[1], resonator->lastRight, resonator->prevRight));
    }
    FlushHistory(resonator);
}

void ResonatorSweep(Resonator* resonator, int16_t* buffer, int values, int32_t c0, int32_t c1,
                    int bandwidthDivisor, double sampleRate, int channels) {
    if (values <= 0)
        return;
    double a = c0 / 16384.0;
    const double b = c1 / 16384.0;
    // The change per run of 100 values. For 400 values the runs start at 0, 1/4, 1/2 and 3/4 of
    // the way, so the end point is left for the next block's start.
    const double step = (b - a) / (values * 0.01);
    const int divisor = bandwidthDivisor > 0 ? bandwidthDivisor : 8;
    // Runs of 100 spare a new set of coefficients per value, and being even they never split a
    // stereo frame.
    for (int done = 0; done < values; done += 100) {
        // Logarithmic: 0 gives 100 Hz, 8192 gives 1000 Hz and 16384 gives 10,000 Hz. With the
        // divisor at 8 the bandwidth for 1000 Hz is 125 Hz.
        const double f = std::pow(10.0, 2.0 * a + 2.0);
        InitResonatorCoeffs(resonator, sampleRate, std::trunc(f), std::trunc(f / divisor));
        ResonatorRun(resonator, buffer + done, std::min(100, values - done), channels);
        a += step;
    }
}

// Forgets the sound still ringing but keeps the coefficients.
void ClearResonator(Resonator* resonator) {
    resonator->lastLeft = resonator->lastRight = 0.0;
    resonator->prevLeft = resonator->prevRight = 0.0;
}

int32_t GetPeakLevel(const int16_t* buffer, int values) {
    int32_t peak = 0;
    for (int i = 0; i < values; ++i) {
        int32_t v = buffer[i];
        peak = std::max(peak, v < 0 ? -v : v);
    }
    // Negating -32768 gives 32768, one more than a 16-bit value can hold, so the peak is capped.
    return std::min(peak, 32767);
}

// A factor of 65536 leaves values as they are. At 131072 they double, and 20000 clips to 32767.
void ScaleWithClip(int16_t* buffer, int values, int32_t factor) {
    for (int i = 0; i < values; ++i)
        buffer[i] = Clip16((static_cast<int64_t>(buffer[i]) * factor) >> 16);
}

} // namespace studio
