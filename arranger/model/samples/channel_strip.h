#pragma once

// The mixer strip a track record carries: its fader, sends, equaliser bands,
// dynamics words and effect buffers.

#include <cstdint>

#include "libs/equaliser/eq_stage.h"

// {gain in dB, centre in Hz, Q}
struct EqBand {
    float gainDb = 0;
    float centreHz = 0;
    float q = 0;
};

inline constexpr int kStripCompWords = 26; // five parameters and 21 zero words
inline constexpr int kEffectBufferBytes = 65536;

struct ChannelStrip {
    uint32_t cs_Flags = 0;
    float cs_Gain = 0;
    float cs_FaderPos = 0;
    float cs_Pan = 0;
    float cs_Spare = 0;
    float cs_Send0 = 0;
    float cs_Send1 = 0;
    float cs_MeterDbL = 0;
    float cs_MeterDbR = 0;
    EqBand cs_EqBand1;
    EqBand cs_EqBand2;
    EqBand cs_EqBand3;
    float cs_Comp[kStripCompWords] = {};
    void* cs_PlugInBuffer = nullptr; // kEffectBufferBytes, memory type 12
    int32_t cs_PlugInValue1 = 0;
    int32_t cs_PlugInValue2 = 0;
    uint32_t cs_DelayBytes = 0;
    void* cs_DelayBuffer = nullptr; // cs_DelayBytes, memory type 12
    EqStage cs_EqStage1;
    EqStage cs_EqStage2;
    EqStage cs_EqStage3;
};
