#pragma once

// The video object the monitor previews on its own: the monitor's preview
// toggle sets it, and the browser's 10 ms timer draws its frame for the
// time since the start until it passes the end of the video's project.

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

struct VideoObjectPreview {
    ProjektInfo* project = nullptr; // the video's project; null: none
    const PlayListEntry* entry = nullptr;
    int64_t startMs = 0;
};
extern VideoObjectPreview CurrentVideoObjectPreview;

// One step of the timer at nowMs: the frame at the elapsed time, counted in
// the samples of the video's own project. The preview ends when that
// project is no longer open or the position reaches its length. The
// position drawn, or -1.
int32_t StepVideoObjectPreview(int64_t nowMs);
