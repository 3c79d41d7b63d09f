#pragma once

// The spectral engine: the average magnitude spectrum of a range (the
// analysis curve) and a short-time Fourier filter by a fixed gain curve or
// one that moves from a start to an end curve over the object, offline into
// the sample or in real time into the preview's block. Precisions 0 to 2
// run the simple frame path here; 3 and above belong to the filter bank.

#include <cstdint>

struct SampleInfo;

// What a real-time run fills: the play position and B values of the block.
struct SpectralPreview {
    int32_t position = 0;
    int32_t blockLength = 0;
    float* block = nullptr;
};

struct SpectralRun {
    int32_t operation = 0; // 0 analysis, 1 filter (or vocoder)
    SampleInfo* source = nullptr;
    SampleInfo* second = nullptr;
    SampleInfo* carrier = nullptr;
    int32_t start = 0;     // frames
    int32_t length = 0;    // frames
    int32_t available = 0; // frames available for the analysis
    int32_t endBound = 0;  // frames of the sample
    int32_t channelOffset = 0;
    int32_t channels = 1;
    int32_t layout = 1; // 1 mono or one track of a pair, 2 interleaved (the step)
    int32_t carrierOffset = 0;
    int32_t carrierStep = 1;
    // A stereo carrier: interleaved in carrier (offsets 0 and 1, step 2) or
    // its right track in carrierSecond.
    int32_t carrierChannels = 1;
    SampleInfo* carrierSecond = nullptr;
    SpectralPreview* preview = nullptr; // real time when set
};

// The program-wide state of a run.
extern int32_t SpectralContinueFlag;
extern int32_t SpectralRealtime;
extern float SpectralFrameCounter; // t
extern float SpectralTotalFrames;  // T
extern float SpectralDisplayMax;
extern float SpectralDisplayMin;

// 1 when the run finished, was stopped or refused with a message; 0 when a
// buffer or a sample pointer could not be made.
int RunSpectralFilter(const SpectralRun& run);
// The filter bank of precisions 3 and above (filter_bank.cpp).
int RunFilterBank(const SpectralRun& run);

// The kernel of a filter run for the frame: the static one in Mode 1, the
// dynamic one of Morph_Mode in Modes 2 and 3 (the fourth only where a path
// gives it).
void RunFilterKernel(float* frame, int32_t n, void (*staticMorph)(float*, int32_t, int32_t));
// Per frame: a forward FFT, the spectrum changed, the inverse FFT.
void StaticFilterKernel(float* frame, int32_t n, int32_t half);
void MorphDirectKernel(float* frame, int32_t n, int32_t half);
void MorphCircleDirectKernel(float* frame, int32_t n, int32_t half);
void MorphCircleKernel(float* frame, int32_t n, int32_t half);
// The peak shift of the circle kernels for the current frame counter.
int32_t SpectralPeakShift(const float* startCurve, const float* endCurve, int32_t half);
