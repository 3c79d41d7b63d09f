#pragma once

// The mixer records: the mixer block of a project with its real-time reverb,
// the templates of it and of the tracks' channel strips (channel_strip.h),
// and their set-up and release. The engine that runs them lives with the playback code.

#include <cstdint>

#include "arranger/model/samples/channel_strip.h"
#include "libs/equaliser/eq_stage.h"

struct ProjektInfo;
struct SampleInfo;

inline constexpr int kMixerCompWords = 29;
inline constexpr int kPeakSlots = 10;

inline constexpr int kCombDelays = 12;
inline constexpr int kAllpassDelays = 4;
inline constexpr int kDelayLines = kCombDelays + kAllpassDelays;

struct ReverbState {
    int32_t rv_CombDelays[kCombDelays] = {};
    int32_t rv_AllpassDelays[kAllpassDelays] = {};
    float rv_CombFeedback[kCombDelays] = {};
    float* rv_Buffer = nullptr; // all 16 delay lines, one after the other
    int32_t rv_BufferLength = 0;
    float rv_Lowpass[kDelayLines] = {};
    int32_t rv_Positions[kDelayLines] = {};
    float rv_RoomSize = 0;
    float rv_DecayMs = 0;
    float rv_Dry = 0;
    float rv_Spread = 0;
    float rv_Damping = 0;
    float rv_AllpassGain = 0;
};

inline constexpr int kMasterEqBands = 5;

struct MixerBlock {
    uint32_t mb_Flags = 0;
    float mb_GainL = 0;
    float mb_GainR = 0;
    float mb_FaderL = 0;
    float mb_FaderR = 0;
    float mb_Return0 = 0;
    float mb_Return1 = 0;
    float mb_Return0Db = 0;
    float mb_Return1Db = 0;
    EqBand mb_EqBands[kMasterEqBands];
    // Stored with the project as 29 words; word 26 is the effect-buffer slot,
    // which in memory is the pointer pi_EffectBuffer below.
    float mb_Comp[kMixerCompWords] = {};
    void* pi_EffectBuffer = nullptr; // kEffectBufferBytes, memory type 12
    EqStage mb_EqStages[kMasterEqBands];
    int32_t mb_PeaksL[kPeakSlots] = {};
    int32_t mb_PeaksR[kPeakSlots] = {};
    void* mb_MasterChain = nullptr;
    void* mb_Aux0Chain = nullptr;
    void* mb_Aux1Chain = nullptr;
    ReverbState mb_Reverb;
};

inline constexpr int kMixerStrips = 8;

extern MixerBlock DefaultMixerBlock;
extern MixerBlock MixerBlockTemplate;
extern ChannelStrip ChannelStripTemplate;
extern ChannelStrip MixerDefaultStrips[kMixerStrips];
extern ChannelStrip* ShownStrips[kMixerStrips];
// The block the mixer window and the chain work on.
extern MixerBlock* CurrentMixerBlock;

// The mixer's own eight strips, shown in columns that no track fills.
void InitMixerChannelDefaults();
// Strips of every track and the project's block from the templates; the
// buffers they held are freed.
void InitProjectMixerState(ProjektInfo* projekt);
// Frees the tracks' effect buffers, the project's effect buffer and reverb
// lines; detaches the project from the mixer when it is attached. These and
// InitProjectMixerState change the records under the engine lock and free
// after it.
void FreeProjectMixerState(ProjektInfo* projekt);
void FreeTrackEffectBuffers(SampleInfo* track);
