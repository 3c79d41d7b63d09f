#pragma once

// Eight channels of one buffer that run through the same number of equaliser
// stages, for the vector kernels. The kernels' sources are built for one
// instruction set each and include nothing with inline functions of its own
// besides this record and the intrinsics, so that no code built for a wider
// set is shared with the rest of the program.

#include <cstdint>

inline constexpr int kEqBatchLanes = 8;
inline constexpr int kEqBatchStages = 3;

// Coefficients and history in the order the kernels keep them.
enum { kEqGain, kEqC1, kEqC2, kEqMixSum, kEqMixDiff, kEqCoefficients };
enum { kEqX1, kEqX2, kEqY1, kEqY2, kEqHistory };

struct EqBatch {
    alignas(32) float eb_Coefficients[kEqBatchStages][kEqCoefficients][kEqBatchLanes];
    alignas(32) float eb_History[kEqBatchStages][kEqHistory][kEqBatchLanes];
    int16_t* eb_Samples[kEqBatchLanes]; // null for an unused lane
    int32_t eb_Step[kEqBatchLanes];
};

// Runs `stages` stages (1 to kEqBatchStages) over `frames` samples of every
// lane, in place, each stage's output rounded and saturated to 16 bits as
// the scalar stage does.
void RunEqBatchSse2(EqBatch* batch, int stages, int frames);
void RunEqBatchAvx2(EqBatch* batch, int stages, int frames);
