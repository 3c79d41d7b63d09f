#pragma once

// The time ruler above the views of the first track row, its ticks and
// labels by display unit, zoom and grid, the marks that follow an object
// edit, and the cursor strip with the project's ranges and cursors.

#include <cstdint>
#include <vector>

#include "platform/ui/drawing/canvas.h"

struct ProjektInfo;
struct ViewRect;
struct PlayListEntry;

// Nonzero when the project draws a ruler strip above each row.
bool RulerShown(const ProjektInfo* projekt);

// Flags: 0x40 no background and no labels, 0x80 no full-height lines.
void DrawRuler(platform::Canvas& dc, ProjektInfo* projekt, const ViewRect& view, int tickFlag,
               int labelFlag, int32_t flags);
// The raw step rounded to 1, 2 or 5 times a power of ten in the display
// unit; unchanged for bars.
int32_t NiceRulerStep(const ProjektInfo* projekt, int32_t raw);

// One tick of a ruler (position, label position, major).
struct RulerTick {
    int32_t position;
    int32_t labelPosition;
    bool major;
    // Labelled in milliseconds: zoomed in below two bars, where every bar
    // number would be the same.
    bool inMs = false;
};
// The ticks DrawRuler draws into a view.
std::vector<RulerTick> RulerTicks(const ProjektInfo* projekt, const ViewRect& view, int tickFlag);
// Draws one tick and its label; spacing is the x left of which no further
// label is drawn, moved on by each label placed or left out for want of room.
void DrawRulerTick(platform::Canvas& dc, const ProjektInfo* projekt, const ViewRect& view,
                   const RulerTick& tick, int labelFlag, int32_t flags, int& spacing);

void DrawEditRulerMarks(ProjektInfo* projekt, int32_t a, int32_t b);
// The ruler without the marks of the last object edit, when it shows them.
void ClearEditRulerMarks(ProjektInfo* projekt);
// The ruler marks of an object edit (kinds 0 level to 5 move), the video
// preview at the position concerned (for a move only with flag) and the
// info line in the main frame's status text.
void DrawObjectEditInfo(ProjektInfo* projekt, const PlayListEntry* entry, int kind, int flag);
// An object volume in dB: full scale is 65536, a volume of 0 counts as 1.
double VolumeDecibels(int32_t volume);

void DrawCursorMarks(ProjektInfo* projekt);
void DrawCursorMarksRow(ProjektInfo* projekt, const ViewRect& view, int lift);
void DrawCursorMarksInDC(platform::Canvas& dc, ProjektInfo* projekt);
void DrawRangeMarks(platform::Canvas& dc, ProjektInfo* projekt, const ViewRect& view, int base);
void DrawCursorFlag(platform::Canvas& dc, const ProjektInfo* projekt, int x, int base);
