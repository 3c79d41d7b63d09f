#pragma once

// The wave of a sample's visible span drawn into a view, read through the
// data model's page walkers: the contents of audio objects and the sample
// of a sample project's window and of the dialog views.

#include <cstdint>

#include "platform/ui/drawing/canvas.h"

struct ProjektInfo;
struct SampleInfo;
struct ViewRect;
struct VPointer;

// A colour that draws nothing (colours are 0x00BBGGRR).
inline constexpr uint32_t kNoColour = 0xFFFFFFFF;

// The running extremes of one column; both start at 0, so every column
// reaches the zero line.
struct PeakState {
    int32_t largest = 0;
    int32_t smallest = 0;
};

// Every one of count values read (signed 8 or 16 bits); the walker ends
// behind them. Returns the values read.
int32_t ScanPeaks8(VPointer* walker, int32_t count, PeakState& peaks);
int32_t ScanPeaks16(VPointer* walker, int32_t count, PeakState& peaks);
// At most 100 values read, the rest of the count skipped unread.
int32_t ScanPeaks8Quick(VPointer* walker, int32_t count, PeakState& peaks);
int32_t ScanPeaks16Quick(VPointer* walker, int32_t count, PeakState& peaks);

// Draws the wave of the view's span. The project gives the rotation and
// chooses exact (display-detail switch 1) or quick peak scanning; a grid
// colour of kNoColour draws no grid. A mirrored wave is symmetric about
// zero.
void DrawWaveform(platform::Canvas& dc, const ProjektInfo* projekt, SampleInfo* sample,
                  const ViewRect& view, uint32_t colour, uint32_t gridColour,
                  bool mirrored = false);
