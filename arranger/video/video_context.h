#pragma once

// The one video context of the program: the distortion maps, the work
// image, the trail cache, the mix level the last effect pass left, the
// timing statistics and the export state. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/image/warp_maps.h"

namespace platform {
class AviStream;
}

// Sum, minimum, maximum and count of timings in milliseconds, gathered in
// periods of five.
struct VideoStatistics {
    static constexpr uint32_t kPeriod = 5;
    double sum = 0;
    double minimum = 1e32;
    double maximum = 0;
    uint32_t count = 0;
    // Average, minimum and maximum of the last finished period.
    std::string text;
    // Adds a time; the fifth makes the text and starts the next period
    // (true then).
    bool Add(double ms);
};

// Drawn frames per second, measured over ten frames.
struct FrameRateCounter {
    uint32_t count = 0;
    double startMs = 0;
    std::string text;
    // Counts a frame drawn at nowMs; true when a measurement ended and the
    // text was made.
    bool Count(double nowMs);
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
    const platform::AviStream* sourceAvi = nullptr; // of sourceStream, for the copy
    uint32_t lastCode = 0;                          // compressor code of the last rendered video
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
    FrameRateCounter frameRate;
    // Where the finished texts go (the performance window's controls 550
    // effects, 552 mix, 551 frame rate); empty until the window is first
    // opened.
    std::function<void(int control, const std::string& text)> showStatistic;
    // The clock of the frame rate; tests put a manual one in.
    std::function<double()> clockMs;
    VideoExportState exportState;
};

inline constexpr int kEffectTimeControl = 550;
inline constexpr int kFrameRateControl = 551;
inline constexpr int kMixTimeControl = 552;
// The timings as the compositor reports them.
void AddEffectTime(VideoContext& context, double ms);
void AddMixTime(VideoContext& context, double ms);
void CountPreviewFrame(VideoContext& context);

VideoContext& TheVideoContext();
// A fresh context for tests.
void ResetVideoContext();

// Milliseconds of a steady clock, for the statistics only.
double VideoClockMs();
