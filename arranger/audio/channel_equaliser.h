#pragma once

#include "arranger/model/core/eq_stage.h"

#include <cstdint>

// A band is a peaking filter made of a second-order allpass section and a
// gain-dependent mix of the input with the allpass output; its coefficients
// and history are an EqStage of the mixer records (14 floats).
static_assert(sizeof(EqStage) == 56);

// The design record of one band. The caller fills frequency, bandwidth and
// gain; the design computes the other four.
struct EqualizerStageParams {
    float ep_Frequency; // centre frequency, Hz
    float ep_Bandwidth; // Hz
    float ep_GainDb;
    float ep_InputGain;  // g0
    float ep_MinusCos;   // -cos(w0)
    float ep_PoleFactor; // d
    float ep_MixWeight;  // u
};

constexpr int kEqualizerDesignBands = 5;

// The design works on this table and on five work stages (GUI thread only): a
// caller copies its stages into the work stages, designs, loads the
// coefficients and copies the stages back, so each band keeps its history.
extern EqualizerStageParams EqualizerDesignTable[kEqualizerDesignBands];
extern int EqualizerDesignCount;
extern EqStage EqualizerWorkStages[kEqualizerDesignBands];

// Bandwidth of a band from its centre frequency and Q: cuts are twice as wide.
float EqualizerBandwidth(float frequency, float q, float gainDb);

// Computes g0, -cos w0, d and u of the first EqualizerDesignCount bands of the
// table at the sample rate.
void DesignEqualizerStages(double rate);

// Moves the designed coefficients of the table into the work stages; with
// clearHistory 0 the stages' history stays as it is.
void LoadStageCoefficients(int clearHistory);

// Design steps: one allpass sample, the output mix, and the magnitude of one
// bin of an n-point transform divided by n.
float AllpassStep(const EqualizerStageParams& band, float x0, float x1, float x2, float a1,
                  float a2);
float MixAllpassOutput(float x, float a, float u);
float MagnitudeSpectrum(const float* samples, int n, int bin);

// Runs one stage in place over `frames` samples of channel 0 and, with
// channels 2, over the channel-1 sample that follows each of them; `step` is
// the distance in values between successive samples of one channel. Runs on
// the mixing thread; allocates nothing.
void ApplyFilterStage(EqStage* stage, int16_t* samples, int frames, int channels, int step);

// One channel of one buffer for ApplyFilterStagesAcross: the stages it runs,
// in order, and whose history it carries on (channel 0 the left, 1 the right).
struct EqLane {
    int16_t* el_Samples;
    int32_t el_Step;
    int32_t el_Channel;
    int32_t el_StageCount; // 0 to 3
    EqStage* el_Stages[3];
};

// Runs the stages of every lane over `frames` samples, as ApplyFilterStage
// stage after stage would, giving its bits; channels with the same number of
// stages run eight at a time in vector registers on the chosen SimdPath. No
// two lanes may share a stage's history. Mixing thread; allocates nothing.
void ApplyFilterStagesAcross(const EqLane* lanes, int count, int frames);
