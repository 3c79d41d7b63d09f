#pragma once

// The spectral filter bank: a weighted overlap-add bank whose analysis
// prototype may reach four FFT sizes, run offline into the sample or in
// real time into the preview's block through an output ring, and the only
// path of the vocoder. RunFilterBank (spectral_engine.h) is its entry.

#include <cstdint>

struct SpectralRun;

// The set-up of one precision for FFT size n; valid is false for the
// precisions without one.
struct FilterBankShape {
    bool valid = false;
    int32_t length = 0;     // L, the prototype's taps
    int32_t decimation = 0; // D
    int32_t hop = 0;        // R = (L + 1) / D
};
FilterBankShape FilterBankShapeOf(int32_t precision, int32_t n);
// The hops of a real-time call before the surplus: K for a block of b floats.
int32_t FilterBankPacing(int32_t precision, int32_t n, int32_t hop, int32_t blockLength);
// T = floor(Lx * D / L) - 1, at least 1.
int32_t FilterBankFrames(const FilterBankShape& shape, int32_t objectLength);

// The real-time set-up (allocation, prototypes, priming) of a preview that
// starts at run.preview->position; on the GUI thread before the first block.
// 0 when a buffer could not be allocated or the precision has no set-up.
int PrepareFilterBankPreview(const SpectralRun& run);
// Whether PrepareFilterBankPreview set up a preview that blocks may render.
bool FilterBankPreviewReady();
void EndFilterBankPreview();
// The buffers freed (a new N rebuilds them in any case).
void FreeFilterBank();

// The carrier value at a running count of positions: the sample value x
// scaled, noise and the pulse train of the object's rate added.
float CarrierValue(float x, int64_t count, int32_t rate);
// The pulse train's period in values: rate / PitchHz, at least 1.
int32_t PulsePeriod(int32_t rate);
// c of the envelope smoothing for a Smoothing of 0 to 100.
float VocoderSmoothing(float smoothing);

// Per frame (N + 2 floats): the dynamic kernel of Morph_Mode 4, the vocoder
// kernel with the carrier's frame, both in the manner of the other kernels.
void MorphStaticKernel(float* frame, int32_t n, int32_t half);
void VocoderKernel(float* frame, float* carrier, int32_t n, int32_t half);
// The vocoder state of a new run for size n (the envelope's first frame);
// allocates, so it runs at a set-up. 0 when it could not allocate.
int BeginVocoderRun(int32_t n);
// A curve of half + 1 values smoothed in bands widening by 1.09.
void SmoothSpectrumBands(float* curve, int32_t n, int32_t b);
