#pragma once

// The AVX2 forms of the sample kernels of mix_kernels.cpp. Each does the
// first values (or frames) it can take whole vectors of and returns how many; the
// caller does the rest value by value. Called only where the processor has
// AVX2.

#include <cstdint>

// destination = (source * gain) >> 15 in 16 bits, any 16-bit gain.
int32_t ScaleSamplesIntoAvx2(const int16_t* source, int16_t* destination, int32_t values,
                             int16_t gain);
// The values of one channel (0 left, 1 right) of `frames` stereo frames
// become (value * gain) >> 15, any 16-bit gain.
int32_t ScaleChannelAvx2(int16_t* buffer, int32_t frames, int16_t gain, int32_t channel);
// destination = (source * g) >> 15 in 16 bits, where g of value i is the
// upper half of acc + i * delta, modulo 2^32.
int32_t RampIntoAvx2(const int16_t* source, int16_t* destination, int32_t values, uint32_t acc,
                     uint32_t delta);
// destination += (source * gain) >> 15 into both channels of `frames` stereo
// frames from mono values, gains of 0 to 32767; saturating.
int32_t AddMonoToStereoAvx2(const int16_t* source, int16_t* destination, int32_t frames,
                            int16_t gainL, int16_t gainR);
// destination += source >> shift per value of `frames` stereo frames,
// saturating; the clips of each channel are added to *clipsL and *clipsR.
int32_t MixStereoSaturateAvx2(const int16_t* source, int16_t* destination, int32_t frames,
                              int32_t shift, int32_t* clipsL, int32_t* clipsR);
