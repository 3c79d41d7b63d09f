#pragma once

// The rules of the video monitor that need no window: its picture size and
// margins, where a resize puts it, and what its mouse does to the selected
// video and picture objects (their placement, their colour-key box). The
// window itself is the shell's. GUI thread only.

#include <cstdint>
#include <functional>

struct ProjektInfo;
struct PlayListEntry;

// The picture's margins inside the client area, and the caption height of
// the skinned frame.
inline constexpr int kMonitorLeftMargin = 20;
inline constexpr int kMonitorRightMargin = 19;
inline constexpr int kMonitorTopMargin = 23;
inline constexpr int kMonitorBottomMargin = 20;
inline constexpr int kMonitorCaptionHeight = 19;

// The picture size of the monitor; it stays valid without a window.
extern int32_t VideoPreviewWidth;
extern int32_t VideoPreviewHeight;

// The picture size of a client area: the client less the margins, never
// below 0.
void PreviewSizeOfClient(int clientWidth, int clientHeight, int32_t& width, int32_t& height);

// Scales every set placement of the arrangement's video and picture objects
// by new over old (picture sizes); unset placements stay unset.
void ScaleVideoPlacements(ProjektInfo* arrangement, int oldWidth, int oldHeight, int newWidth,
                          int newHeight);
// Gives the selected video and picture objects the placement; nothing for
// a rectangle under 4 pixels both ways, or an empty one.
void SetSelectedVideoPlacement(ProjektInfo* arrangement, int x, int y, int width, int height);

// The six bounds of a colour key, red, green and blue low and high.
struct KeyColourBox {
    int redLow = 255, redHigh = 0;
    int greenLow = 255, greenHigh = 0;
    int blueLow = 255, blueHigh = 0;
    void Widen(int red, int green, int blue);
    bool operator==(const KeyColourBox&) const = default;
};
// The colour pick: from an empty box (reset) or the first selected video
// or picture object's box, widened by every pixel strictly inside the
// rectangle (client coordinates, borders left out) as pixel(x, y) reads it
// (0x00BBGGRR), and written into every selected video and picture object.
// The box written.
KeyColourBox PickKeyColourRange(ProjektInfo* arrangement, int left, int top, int right, int bottom,
                                bool reset, const std::function<uint32_t(int x, int y)>& pixel);

// The first selected video or picture object of the arrangement, in track
// and entry order, or null.
PlayListEntry* FirstSelectedVisualEntry(ProjektInfo* arrangement);
// The first selected object on any track of any open arrangement, or null.
PlayListEntry* FindSelectedEntryInArrangements();

// Where a resize to a picture of width x height puts the monitor in a work
// area reaching to (workRight, workBottom): the window's rectangle from the
// system's frame and caption sizes, right of the work area less 58 and
// above its bottom less 88 with the main window's second dialog bar, else
// 67. fits is false when the picture is larger than the work area.
struct MonitorPlacement {
    bool fits = false;
    int x = 0, y = 0, width = 0, height = 0;
};
MonitorPlacement PlaceResizedMonitor(int width, int height, int workRight, int workBottom,
                                     int frame, int caption, bool secondBarShown);
