#pragma once

namespace platform {

class Window;

// The shapes a window's cursor can take.
enum class CursorShape {
    Arrow,
    SizeWE,
    SizeAll,
    Cross,
    PointingHand,
    OpenHand,
    ClosedHand,
    IBeam,
    UpArrow,
    SplitH,
};

// Sets the cursor shown over the window.
void SetWindowCursor(Window* window, CursorShape shape);

} // namespace platform
