#pragma once

// The cursor the arrangement view shows at a point, chosen from the project
// record and the mouse state alone, so it needs no window.

#include <cstdint>

struct ProjektInfo;

// The horizontal double arrow; the other answers are cursor resources (1007
// to 1018) or 0 for the window's own arrow.
inline constexpr int kCursorSizeWE = 32644;

// The cursor request with the client point in lParam: the layer sends none,
// so a window's own mouse messages ask for it.
inline constexpr uint32_t WM_SETCURSOR = 0x0020;

struct ViewCursorInputs {
    uint32_t mouseMode = 0;
    bool dragInProgress = false;  // the shared mouse logic drags
    int32_t scrollBarDrag = 0;    // its drag type, 0 when none
    bool clipDragPending = false; // a right-button clip drag waits
    bool leftButtonDown = false;
};

// The inputs as the program holds them now.
ViewCursorInputs CurrentViewCursorInputs(bool leftButtonDown);

// The cursor over (x, y) in the project's axes (already swapped when the
// view is rotated); 0 without a project.
int ChooseViewCursor(ProjektInfo* projekt, int32_t x, int32_t y, const ViewCursorInputs& in);
