#pragma once

// The one video context of the program: the distortion maps, the work
// image, the trail cache, the mix level the last effect pass left, the
// timing statistics and the export state. GUI thread only.

#include <cstdint>

#include "platform/image/warp_maps.h"

// Sum, minimum, maximum and count of timings in milliseconds.
struct VideoStatistics {
    double sum = 0;
    double minimum = 0;
    double maximum = 0;
    int count = 0;
    void Add(double ms);
};

// What an AVI export tells the compositor and learns from it; the export
// sets and resets it, tests set it directly.
struct VideoExportState {
    bool active = false;
    int32_t frameStep = 0;
    bool passThrough = false;
    bool firstFrame = false;
    int sourceStream = -1;
    int32_t sourceFrame = -1;
    uint32_t lastCode = 0; // compressor code of the last rendered video
    uint32_t exportCode = 0;
    double exportRate = 0;
    bool calculateChangedOnly = false;
    bool previewChangedOnly = false;
};

struct VideoContext {
    VideoContext();
    VideoContext(const VideoContext&) = delete;
    VideoContext& operator=(const VideoContext&) = delete;

    WarpNoiseTable noise;
    CNoiseWarp noiseMaps[4];
    CLensWarp lens;
    CTwirlWarp twirl;
    CBulgeWarp bulge;
    CReliefWarp relief;
    CIplFrameImage work;
    CFrameTrailCache trails;

    int mixLevel = 255;
    // The 16-byte colour and level routines; on when the processor reports
    // MMX.
    bool simd;

    VideoStatistics effectTimes;
    VideoStatistics mixTimes;
    VideoStatistics frameTimes;
    VideoExportState exportState;
};

VideoContext& TheVideoContext();
// A fresh context for tests.
void ResetVideoContext();

// Milliseconds of a steady clock, for the statistics only.
double VideoClockMs();
