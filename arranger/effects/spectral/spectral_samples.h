#pragma once

// Reading and writing one channel of a sample for the spectral paths.

#include <cstdint>

struct SampleInfo;

// count values of one channel from frame at, the channel's values lying at
// offset + step * frame; zeros outside [0, bound).
bool ReadSpectralChannel(SampleInfo* s, int32_t at, int32_t count, int32_t offset, int32_t step,
                         int32_t bound, float* out);
bool WriteSpectralChannel(SampleInfo* s, int32_t at, int32_t count, int32_t offset, int32_t step,
                          const float* in);
