#pragma once

// The reverb's vector kernels (reverb_kernel_avx2.cpp), called only where the
// processor has AVX2. Each gives the bits of the scalar loops in
// realtime_reverb.cpp: the same operations in the same order per frame.

#include <cstdint>

inline constexpr int kReverbCombs = 6;
inline constexpr int kReverbLines = kReverbCombs + 2;

// A channel's factors for the whole pass.
struct ReverbFactors {
    float keep; // 1 - damping
    float damping;
    float gain;
    float combs; // kReverbCombs, the divisor of the combs' sum
    float feedback[kReverbCombs];
};

// One channel's stretch of frames in which no line wraps: its six combs,
// then its two allpasses, each from the stretch's first frame.
struct ReverbStretch {
    float* lines[kReverbLines];
    // The interleaved stereo block at the stretch's first frame.
    const int16_t* block;
    int32_t channel;
    float* wet;
    // The six combs' filter states, carried on, and two floats beyond them
    // that the kernel reads and writes.
    float* lowpass;
    const ReverbFactors* factors;
};

// Runs the stretch's frames in whole groups of 8 and returns how many it
// ran; the caller runs the rest.
int32_t RunReverbStretchAvx2(const ReverbStretch& s, int32_t frames);

// Mixes the two wet signals with the dry block in place, in whole groups of
// 8 frames; returns how many frames it mixed.
int32_t MixReverbWetAvx2(int16_t* block, const float* wetLeft, const float* wetRight,
                         int32_t frames, float spread, float dry);
