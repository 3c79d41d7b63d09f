#include "arranger/video/video_context.h"

#include <chrono>
#include <memory>

#include "arranger/tools/processor_info.h"

void VideoStatistics::Add(double ms) {
    if (count == 0 || ms < minimum)
        minimum = ms;
    if (count == 0 || ms > maximum)
        maximum = ms;
    sum += ms;
    ++count;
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

void ResetVideoContext() {
    gContext = std::make_unique<VideoContext>();
}

double VideoClockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
