#pragma once

// Time stretching and resampling of an object into a target of the final
// length. Segments of the source are faded and mixed at new places: the
// segment planner splices one period at a time away from attacks, aligned
// by correlation; the beat planner moves the slices between "Beat" markers.
// Factors close to 1 and all resampling go through the resampling kernels.

#include <cstdint>
#include <vector>

#include "arranger/effects/application/effect_request.h"

struct ProjektInfo;

// Settings bits of OptionFlags2 read by the stretch.
inline constexpr uint32_t kFlags2UseBeatMarkers = 0x40;
inline constexpr uint32_t kFlags2DetectBeatMarkers = 0x80;

inline constexpr int32_t kStretchVoices = 20;
inline constexpr int32_t kStretchBufferLimit = 300000;

void RunStretchEffect(ProjektInfo* source, ProjektInfo* target, EffectRequest* request);

void InitStretchEngine(ProjektInfo* source, ProjektInfo* target);
int StretchBySegments(ProjektInfo* source, ProjektInfo* target, double factor);
int StretchAtBeatMarkers(ProjektInfo* source, ProjektInfo* target, double factor);
void DetectBeatMarkers(ProjektInfo* source);
int CheckBeatMarkers(ProjektInfo* source, ProjektInfo* target, int afterDetection);
int SaveBeatMarkers();
void RestoreBeatMarkers();
void ScaleMarkersToBeats(ProjektInfo* target, double factor);

// The lag 0..min(u, lags)-1 at which b best continues a (u values each,
// padded by the caller to 8u), 0 when the best correlation is not above 10.
int32_t FindSpliceLag(const float* a, const float* b, int32_t u, int32_t lags = INT32_MAX);

// What the engine's last run did, for tests and the benchmark.
struct StretchReport {
    int32_t planner = -1; // 0 beat slices, 1 segments, 2 resampling kernels
    int32_t splices = 0;  // voices started
    int32_t failedSteps = 0;
    int32_t segmentLength = 0; // u of the last segment pass
    double period = 0.0;       // A of the last segment pass
};
const StretchReport& LastStretchReport();

// Test hook: a planning step fails when this many voices have been started.
extern int32_t StretchFailAfterVoices;
