#pragma once

#include <string>
#include <vector>

#include "platform/ui/core/geometry/geometry.h"
#include "platform/ui/drawing/canvas.h"

namespace platform {

class Window;

// The window of the program under a screen point: the deepest visible child
// of the top-level window there, as the mouse would reach it. Window shapes
// count: a point outside a window's region finds what lies beneath (or
// nothing). Null when no window of the program is there.
Window* WindowFromPoint(Point screen);
// Whether the right mouse button is held now, whichever window took the
// press.
bool IsRightButtonDown();

// The parent's own pixels under a child's client rectangle (the parent's
// painting, without its children), as a control reads them once to draw
// itself transparently. A window that is not a child gives a null image.
Image CaptureParentPixels(Window* child);

// Gives a top-level window the icon resource of the current resources (none
// when the id has no icon).
void SetWindowIcon(Window* window, int iconId);
// The icon every window of the program shows unless it has its own; false
// when the id has no icon.
bool SetApplicationIcon(int iconId);

// Whether a top-level window is the program's active one (it has the
// keyboard focus); and a window raised above the others and activated.
bool IsActiveWindow(const Window* window);
// Raising a window raises its shown owned windows above it.
void RaiseAndActivate(Window* window);
// The program's shown top-level windows from the bottom up: those never
// raised in their order of making, then the raised ones in their order.
std::vector<Window*> TopLevelStacking();

} // namespace platform
