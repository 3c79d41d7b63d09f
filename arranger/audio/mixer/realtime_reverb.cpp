#include "arranger/audio/mixer/realtime_reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/reverb_kernel.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "libs/equaliser/simd_path.h"
#include "libs/mix_pool/mix_pool.h"

namespace {

// Comb length spreads in 37ths of the room size: left, then right.
constexpr int kCombSpread[kCombDelays] = {0, 5, 11, 13, 23, 29, 37, 43, 53, 61, 2, 3};
constexpr double kAllpassFactors[kAllpassDelays] = {0.66, 0.7, 0.66, 0.7};
// Below this sum of sampled magnitudes the tail has died away.
constexpr float kSilenceSum = 0.00001f;

// The 16 line lengths in buffer order: the combs, then the allpasses.
void LineLengths(const ReverbState* r, int32_t* lengths) {
    std::copy(std::begin(r->rv_CombDelays), std::end(r->rv_CombDelays), lengths);
    std::copy(std::begin(r->rv_AllpassDelays), std::end(r->rv_AllpassDelays),
              lengths + kCombDelays);
}

int16_t Saturate(float v) {
    return static_cast<int16_t>(std::clamp(static_cast<int32_t>(v), -32768, 32767));
}

void FreeLines(float* buffer, int32_t length) {
    if (buffer != nullptr) {
        MyGlobalFreeMemPtr(buffer, length * static_cast<int32_t>(sizeof(float)), MemWork);
    }
}

constexpr int kCombsPerChannel = kCombDelays / 2;
static_assert(kCombsPerChannel == kReverbCombs && kAllpassDelays == 4);
// Frames per pass: the two channels of a pass are jobs for the pool.
constexpr int32_t kPassFrames = 8192;
// Below this many frames a pass runs on the calling thread alone.
constexpr int32_t kPooledFrames = 512;

// A pass over part of a block: the reverb's state in locals and the
// channels' wet signals.
struct EchoPass {
    float* lines[kDelayLines];
    int32_t lengths[kDelayLines];
    int32_t positions[kDelayLines];
    float lowpass[kDelayLines];
    float feedback[kCombDelays];
    float damping;
    float gain;
    const int16_t* block;
    int32_t frames;
    float wet[2][kPassFrames];
};

// Reached only under EffectLock: one pass at a time.
EchoPass gPass;

// Each channel's wet signal as its run makes it, copied into the pass at
// the end. The thread that mixes the pass reads the pass's copy, so that
// the run's own stores, between its reads of the delay lines, never wait
// for another core to give up a line it read.
alignas(64) float gChannelWet[2][kPassFrames];

// One channel over the pass: its combs side by side, fed by the channel and
// summed in order, then its two allpasses. Touches only that channel's
// lines and state.
void RunChannel(void* context, int32_t channel, int32_t) {
    auto* s = static_cast<EchoPass*>(context);
    constexpr int kLines = kCombsPerChannel + 2;
    const int first = channel * kCombsPerChannel;
    const int firstAllpass = kCombDelays + 2 * channel;
    int index[kLines];
    for (int k = 0; k < kCombsPerChannel; ++k) {
        index[k] = first + k;
    }
    index[kCombsPerChannel] = firstAllpass;
    index[kCombsPerChannel + 1] = firstAllpass + 1;
    const float damping = s->damping;
    const float g = s->gain;
    float lp[kCombsPerChannel];
    float feedback[kCombsPerChannel];
    int32_t positions[kLines];
    for (int k = 0; k < kLines; ++k) {
        positions[k] = s->positions[index[k]];
    }
    for (int k = 0; k < kCombsPerChannel; ++k) {
        lp[k] = s->lowpass[first + k];
        feedback[k] = s->feedback[first + k];
    }
    const int16_t* in = s->block + channel;
    float* wet = gChannelWet[channel];
    const bool vector = ActiveSimdPath() == SimdPath::Avx2;
    ReverbFactors factors{1.0f - damping, damping, g, static_cast<float>(kCombsPerChannel), {}};
    std::copy(std::begin(feedback), std::end(feedback), factors.feedback);
    // In stretches in which no line wraps, each line through a pointer of
    // its own. Inside one no value is read after it is written, so the
    // vector kernel takes the stretch's frames eight at a time.
    for (int32_t j = 0; j < s->frames;) {
        int32_t run = s->frames - j;
        ReverbStretch stretch;
        float** at = stretch.lines;
        for (int k = 0; k < kLines; ++k) {
            run = std::min(run, s->lengths[index[k]] - positions[k]);
            at[k] = s->lines[index[k]] + positions[k];
        }
        int32_t i = 0;
        if (vector && run >= 8) {
            stretch.block = s->block + 2 * j;
            stretch.channel = channel;
            stretch.wet = wet + j;
            // The kernel's copy of the states, so that the scalar loop keeps
            // its own in registers.
            float lanes[kReverbCombs + 2] = {};
            std::copy(std::begin(lp), std::end(lp), lanes);
            stretch.lowpass = lanes;
            stretch.factors = &factors;
            i = RunReverbStretchAvx2(stretch, run);
            std::copy(lanes, lanes + kReverbCombs, lp);
        }
        for (; i < run; ++i) {
            const float x = in[2 * (j + i)];
            float a = 0.0f;
            for (int k = 0; k < kCombsPerChannel; ++k) {
                const float y = at[k][i];
                lp[k] = (1.0f - damping) * lp[k] + damping * y;
                at[k][i] = x - feedback[k] * lp[k];
                a += y;
            }
            a /= static_cast<float>(kCombsPerChannel);
            for (int k = kCombsPerChannel; k < kLines; ++k) {
                const float y = at[k][i];
                at[k][i] = (a + y) * g;
                a = y - a;
            }
            wet[j + i] = a;
        }
        j += run;
        for (int k = 0; k < kLines; ++k) {
            positions[k] += run;
            if (positions[k] == s->lengths[index[k]]) {
                positions[k] = 0;
            }
        }
    }
    std::memcpy(s->wet[channel], wet, static_cast<size_t>(s->frames) * sizeof(float));
    for (int k = 0; k < kLines; ++k) {
        s->positions[index[k]] = positions[k];
    }
    for (int k = 0; k < kCombsPerChannel; ++k) {
        s->lowpass[first + k] = lp[k];
    }
}

} // namespace

std::mutex& EffectLock() {
    static std::mutex lock;
    return lock;
}

void SetRealtimeEchoParams(ReverbState* live) {
    // The design runs on a copy with lines of its own; the copy replaces the
    // live state under the engine lock, and the old lines are freed after.
    ReverbState next;
    {
        EngineEditLock engine;
        std::lock_guard<std::mutex> lock(EffectLock());
        next = *live;
    }
    ReverbState* r = &next;
    ProjektInfo* p = Playback().PlayUnits[0].pu_Project != nullptr
                         ? Playback().PlayUnits[0].pu_Project
                         : CurrentProjekt;
    const double rate = p != nullptr && p->pi_Rate > 0 ? p->pi_Rate : 44100.0;
    std::fill(std::begin(r->rv_Positions), std::end(r->rv_Positions), 0);
    r->rv_AllpassGain = static_cast<float>(1.0 / std::sqrt(2.0));
    r->rv_Spread = 0.8f;
    r->rv_DecayMs = std::clamp(r->rv_DecayMs, 20.0f, 10000.0f);
    r->rv_RoomSize = std::min(r->rv_RoomSize, 50.0f);
    if (r->rv_RoomSize < 0.0f) {
        r->rv_RoomSize = 1.0f;
    }
    const double t = r->rv_DecayMs / 1000.0;
    const double m = r->rv_RoomSize / 1000.0 * rate;
    for (int k = 0; k < kCombDelays; ++k) {
        r->rv_CombDelays[k] = static_cast<int32_t>(m * (1.0 + kCombSpread[k] / 37.0));
    }
    for (int k = 0; k < kAllpassDelays; ++k) {
        r->rv_AllpassDelays[k] = static_cast<int32_t>(m * kAllpassFactors[k]);
    }
    for (int k = 0; k < kCombDelays; ++k) {
        r->rv_CombFeedback[k] =
            static_cast<float>(std::pow(10.0, -3.0 * r->rv_CombDelays[k] / (t * rate)));
    }
    r->rv_Buffer = nullptr;
    r->rv_BufferLength = 0;
    int32_t lengths[kDelayLines];
    LineLengths(r, lengths);
    int32_t total = 0;
    bool everyLine = true;
    for (const int32_t length : lengths) {
        total += length;
        everyLine = everyLine && length > 0;
    }
    // A room so small that a line would hold no sample leaves the reverb
    // off, as a room of 0 does.
    if (total > 0 && everyLine) {
        auto* buffer = static_cast<float*>(
            MyGlobalAllocMemPtr(total * static_cast<int32_t>(sizeof(float)), MemWork));
        if (buffer != nullptr) {
            std::memset(buffer, 0, static_cast<size_t>(total) * sizeof(float));
            r->rv_Buffer = buffer;
            r->rv_BufferLength = total;
        }
    }
    std::fill(std::begin(r->rv_Lowpass), std::end(r->rv_Lowpass), 0.0f);
    float* oldLines = nullptr;
    int32_t oldLength = 0;
    {
        EngineEditLock engine;
        std::lock_guard<std::mutex> lock(EffectLock());
        oldLines = live->rv_Buffer;
        oldLength = live->rv_BufferLength;
        *live = next;
    }
    FreeLines(oldLines, oldLength);
}

void FreeRealtimeEcho(ReverbState* r) {
    float* lines = nullptr;
    int32_t length = 0;
    {
        EngineEditLock engine;
        std::lock_guard<std::mutex> lock(EffectLock());
        lines = r->rv_Buffer;
        length = r->rv_BufferLength;
        r->rv_Buffer = nullptr;
        r->rv_BufferLength = 0;
    }
    FreeLines(lines, length);
}

namespace {

// The reverb of the run under way, between BeginRealtimeEcho and
// EndRealtimeEcho (which hold EffectLock).
ReverbState* gRunning = nullptr;

// Sets the pass state up from the reverb's.
bool BeginRun(ReverbState* r) {
    EffectLock().lock();
    if (r->rv_Buffer == nullptr) {
        EffectLock().unlock();
        return false;
    }
    const int32_t n = r->rv_BufferLength;
    const int32_t stride = n / 128 + 1;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i += stride) {
        sum += std::fabs(r->rv_Buffer[i]);
    }
    if (sum < kSilenceSum) {
        std::memset(r->rv_Buffer, 0, static_cast<size_t>(n) * sizeof(float));
        std::fill(std::begin(r->rv_Lowpass), std::end(r->rv_Lowpass), 0.0f);
    }
    EchoPass& s = gPass;
    LineLengths(r, s.lengths);
    float* at = r->rv_Buffer;
    for (int k = 0; k < kDelayLines; ++k) {
        s.lines[k] = at;
        at += s.lengths[k];
    }
    std::copy(std::begin(r->rv_Positions), std::end(r->rv_Positions), s.positions);
    std::copy(std::begin(r->rv_Lowpass), std::end(r->rv_Lowpass), s.lowpass);
    std::copy(std::begin(r->rv_CombFeedback), std::end(r->rv_CombFeedback), s.feedback);
    for (int k = 0; k < kDelayLines; ++k) {
        if (s.positions[k] < 0 || s.positions[k] >= s.lengths[k]) {
            s.positions[k] = 0;
        }
    }
    s.damping = r->rv_Damping;
    s.gain = r->rv_AllpassGain;
    s.block = nullptr;
    s.frames = 0;
    gRunning = r;
    return true;
}

// The pass's wet signals mixed with the dry into its frames.
void FinishPass(const ReverbState* r) {
    EchoPass& s = gPass;
    const float w = r->rv_Spread;
    const float dry = r->rv_Dry;
    auto* part = const_cast<int16_t*>(s.block);
    int32_t j = 0;
    if (ActiveSimdPath() == SimdPath::Avx2) {
        j = MixReverbWetAvx2(part, s.wet[0], s.wet[1], s.frames, w, dry);
    }
    for (; j < s.frames; ++j) {
        int16_t* frame = part + 2 * j;
        const float xl = frame[0];
        const float xr = frame[1];
        const float a = s.wet[0][j];
        const float b = s.wet[1][j];
        frame[0] = Saturate((1.0f - dry) * (w * a + (1.0f - w) * b) + dry * xl);
        frame[1] = Saturate((1.0f - dry) * ((1.0f - w) * a + w * b) + dry * xr);
    }
}

void EndRun(ReverbState* r) {
    std::copy(std::begin(gPass.positions), std::end(gPass.positions), r->rv_Positions);
    std::copy(std::begin(gPass.lowpass), std::end(gPass.lowpass), r->rv_Lowpass);
    gRunning = nullptr;
    EffectLock().unlock();
}

} // namespace

bool BeginRealtimeEcho(ReverbState* r, int16_t* block, int32_t values) {
    if (values / 2 > kPassFrames || values < 2 || !BeginRun(r)) {
        return false;
    }
    gPass.block = block;
    gPass.frames = values / 2;
    return true;
}

void RunRealtimeEchoChannel(int32_t channel) {
    RunChannel(&gPass, channel, 0);
}

void EndRealtimeEcho() {
    FinishPass(gRunning);
    EndRun(gRunning);
}

void ProcessRealtimeEcho(ReverbState* r, int16_t* block, int32_t values, int32_t) {
    if (!BeginRun(r)) {
        return;
    }
    EchoPass& s = gPass;
    const int32_t frames = values / 2;
    for (int32_t f = 0; f < frames; f += kPassFrames) {
        s.block = block + 2 * f;
        s.frames = std::min(kPassFrames, frames - f);
        if (s.frames >= kPooledFrames) {
            RunMixJobs(2, RunChannel, &s);
        } else {
            RunChannel(&s, 0, 0);
            RunChannel(&s, 1, 0);
        }
        FinishPass(r);
    }
    EndRun(r);
}
