/*
 * Converts between milliseconds and sample counts in doubles that one helper cuts to 32 bits; the
 * project and bare-rate variants share their arithmetic and differ in what a null project or a
 * zero rate gives.
 */
#include "arranger/tools/time_conversion.h"

#include <cmath>
#include <limits>

#include "arranger/model/project/arrangement/projekt_info.h"

namespace {

int32_t Truncated(double v) {
    // NaN is the one value unequal to itself, and it would slip past both limit tests below.
    if (!(v == v))
        return 0;
    v = std::trunc(v);
    // The limits are tested before the cast, because casting a double outside the int32_t range is
    // undefined.
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t ToSamples(int32_t rate, int32_t ms) {
    return Truncated(double(int64_t(rate) * ms) * 0.001);
}

int32_t ToMs(int32_t rate, int32_t samples) {
    return rate == 0 ? 0 : Truncated(double(samples) * 1000.0 / double(rate));
}

} // namespace

int32_t MsToSamples(const ProjektInfo* project, int32_t ms) {
    return project == nullptr ? 0 : ToSamples(project->pi_Rate, ms);
}

int32_t SamplesToMs(const ProjektInfo* project, int32_t samples) {
    return project == nullptr ? 0 : ToMs(project->pi_Rate, samples);
}

int32_t MsToSamplesAtRate(int32_t rate, int32_t ms) {
    return rate == 0 ? 1 : ToSamples(rate, ms);
}

int32_t SamplesToMsAtRate(int32_t rate, int32_t samples) {
    return ToMs(rate, samples);
}

int32_t MsToSamplesD(double ms, int32_t rate) {
    return Truncated(double(rate) * ms * 0.001);
}
