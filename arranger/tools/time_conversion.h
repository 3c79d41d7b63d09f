#pragma once

// Milliseconds and sample counts, truncated toward zero. The product of a
// rate and a time is formed in 64 bits before it is scaled.

#include <cstdint>

struct ProjektInfo;

int32_t MsToSamples(const ProjektInfo* project, int32_t ms);
// A rate of 0 gives 0.
int32_t SamplesToMs(const ProjektInfo* project, int32_t samples);
// A rate of 0 gives 1.
int32_t MsToSamplesAtRate(int32_t rate, int32_t ms);
// A rate of 0 gives 0.
int32_t SamplesToMsAtRate(int32_t rate, int32_t samples);
int32_t MsToSamplesD(double ms, int32_t rate);
