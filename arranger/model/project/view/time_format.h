#pragma once

// The time format of a project's rulers and displays (the mode of the
// time-format commands, 1..6), which loading an older arrangement sets too.

#include <cstdint>

struct ProjektInfo;

// Time formats (pi_TimeFormat). 4 and 5 are only requests: time code at 25
// and 30 frames a second.
inline constexpr int32_t kTimeSamples = 1;
inline constexpr int32_t kTimeMilliseconds = 2;
inline constexpr int32_t kTimeCode24 = 3;
inline constexpr int32_t kTimeCode25 = 4;
inline constexpr int32_t kTimeCode30 = 5;
inline constexpr int32_t kTimeBars = 6;

void SetTimeGridMode(ProjektInfo* projekt, int32_t mode);
// The mode set, and the arrangement drawn again when its cursor strip shows.
void SetTimeFormat(ProjektInfo* projekt, int32_t mode);
