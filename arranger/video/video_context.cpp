/*
 * Times for effects and mixing and the preview's frame rate are gathered in counters inside one
 * shared VideoContext. A counter answers true only when its period is full, and only then does the
 * new text go to the showStatistic callback, if one is set. The context is made on first use.
 */
#include "arranger/video/video_context.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "libs/processor/processor_info.h"

// Adds one time and, on every kPeriod-th call, writes mean, minimum and maximum to text and starts
// over. The text stays until the next period is complete.
bool VideoStatistics::Add(double ms) {
    sum += ms;
    if (ms <= minimum)
        minimum = ms;
    if (ms > maximum)
        maximum = ms;
    if (++count < kPeriod)
        return false;
    char line[96];
    std::snprintf(line, sizeof line, "%8.4lf  (%8.4lf ,%8.4lf  )", sum / count, minimum, maximum);
    text = line;
    count = 0;
    maximum = 0.0;
    sum = 0.0;
    // The start value is far above real times, so the first time of the next period becomes its
    // minimum.
    minimum = 1e32;
    return true;
}

// The first call only stores the start, the next nine raise the count to 10, and the eleventh
// closes ten intervals: 400 ms gives 10 / 0.4 = 25.0. The call after that starts a new
// measurement.
bool FrameRateCounter::Count(double nowMs) {
    if (count == 0) {
        startMs = nowMs;
        count = 1;
        return false;
    }
    if (count < 10) {
        ++count;
        return false;
    }
    const double elapsed = (nowMs - startMs) / 1000.0;
    char line[64];
    std::snprintf(line, sizeof line, "%4.1f               ", elapsed > 0 ? 10.0 / elapsed : 0.0);
    text = line;
    count = 0;
    return true;
}

namespace {

void Show(VideoContext& c, int control, const std::string& text) {
    if (c.showStatistic)
        c.showStatistic(control, text);
}

} // namespace

void AddEffectTime(VideoContext& c, double ms) {
    if (c.effectTimes.Add(ms))
        Show(c, kEffectTimeControl, c.effectTimes.text);
}

void AddMixTime(VideoContext& c, double ms) {
    if (c.mixTimes.Add(ms))
        Show(c, kMixTimeControl, c.mixTimes.text);
}

void CountPreviewFrame(VideoContext& c) {
    // A clock set in the context takes precedence over the system's steady clock.
    if (c.frameRate.Count(c.clockMs ? c.clockMs() : VideoClockMs()))
        Show(c, kFrameRateControl, c.frameRate.text);
}

VideoContext::VideoContext()
    : noiseMaps{CNoiseWarp(noise), CNoiseWarp(noise), CNoiseWarp(noise), CNoiseWarp(noise)},
      simd(gProcessorInfo.UsesMmx()) {}

namespace {
std::unique_ptr<VideoContext> gContext;
}

VideoContext& TheVideoContext() {
    if (!gContext)
        gContext = std::make_unique<VideoContext>();
    return *gContext;
}

// The old context is destroyed, so references obtained from TheVideoContext before this call must
// not be used afterwards.
void ResetVideoContext() {
    gContext = std::make_unique<VideoContext>();
}

// The steady clock never runs backwards, so differences hold even if the system time is changed; a
// single value has no meaning as a time of day.
double VideoClockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
