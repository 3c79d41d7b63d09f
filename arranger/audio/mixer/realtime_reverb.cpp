#include "arranger/audio/mixer/realtime_reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/project/arrangement/projekt_info.h"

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
    ProjektInfo* p = PlayUnits[0].pu_Project != nullptr ? PlayUnits[0].pu_Project : CurrentProjekt;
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

void ProcessRealtimeEcho(ReverbState* r, int16_t* block, int32_t values, int32_t) {
    std::lock_guard<std::mutex> lock(EffectLock());
    if (r->rv_Buffer == nullptr) {
        return;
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
    float* lines[kDelayLines];
    int32_t lengths[kDelayLines];
    LineLengths(r, lengths);
    float* at = r->rv_Buffer;
    for (int k = 0; k < kDelayLines; ++k) {
        lines[k] = at;
        at += lengths[k];
    }
    const float damping = r->rv_Damping;
    const float g = r->rv_AllpassGain;
    const float w = r->rv_Spread;
    const float dry = r->rv_Dry;
    // The lines' positions and the combs' filter state live in locals for the
    // block, where no store into the lines can touch them.
    int32_t positions[kDelayLines];
    float lowpass[kDelayLines];
    float feedback[kCombDelays];
    std::copy(std::begin(r->rv_Positions), std::end(r->rv_Positions), positions);
    std::copy(std::begin(r->rv_Lowpass), std::end(r->rv_Lowpass), lowpass);
    std::copy(std::begin(r->rv_CombFeedback), std::end(r->rv_CombFeedback), feedback);
    for (int k = 0; k < kDelayLines; ++k) {
        if (positions[k] < 0 || positions[k] >= lengths[k]) {
            positions[k] = 0;
        }
    }
    // The frames run in stretches in which no line wraps, each line read and
    // written through a pointer of its own.
    const int32_t frames = values / 2;
    for (int32_t f = 0; f < frames;) {
        int32_t run = frames - f;
        float* at[kDelayLines];
        for (int k = 0; k < kDelayLines; ++k) {
            run = std::min(run, lengths[k] - positions[k]);
            at[k] = lines[k] + positions[k];
        }
        const auto comb = [&](int k, int32_t j, float x) {
            const float y = at[k][j];
            float& lp = lowpass[k];
            lp = (1.0f - damping) * lp + damping * y;
            at[k][j] = x - feedback[k] * lp;
            return y;
        };
        const auto allpass = [&](int k, int32_t j, float a) {
            const float y = at[k][j];
            at[k][j] = (a + y) * g;
            return y - a;
        };
        int16_t* frame = block + 2 * f;
        for (int32_t j = 0; j < run; ++j, frame += 2) {
            const float xl = frame[0];
            const float xr = frame[1];
            float a = 0.0f;
            float b = 0.0f;
            for (int k = 0; k < 6; ++k) {
                a += comb(k, j, xl);
            }
            for (int k = 6; k < 12; ++k) {
                b += comb(k, j, xr);
            }
            a /= 6.0f;
            b /= 6.0f;
            a = allpass(12, j, a);
            a = allpass(13, j, a);
            b = allpass(14, j, b);
            b = allpass(15, j, b);
            frame[0] = Saturate((1.0f - dry) * (w * a + (1.0f - w) * b) + dry * xl);
            frame[1] = Saturate((1.0f - dry) * ((1.0f - w) * a + w * b) + dry * xr);
        }
        for (int k = 0; k < kDelayLines; ++k) {
            positions[k] += run;
            if (positions[k] == lengths[k]) {
                positions[k] = 0;
            }
        }
        f += run;
    }
    std::copy(std::begin(positions), std::end(positions), r->rv_Positions);
    std::copy(std::begin(lowpass), std::end(lowpass), r->rv_Lowpass);
}
