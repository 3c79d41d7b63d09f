#pragma once

#include <string>

#include "platform/ui/drawing/canvas.h"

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
    SizeNS,
};

// Sets the cursor shown over the window.
void SetWindowCursor(Window* window, CursorShape shape);
// The shape the window shows; the arrow while it shows a picture.
CursorShape WindowCursorShape(const Window* window);
// Where the mouse pointer is now, in screen coordinates.
Point CursorScreenPosition();
// Moves the mouse pointer to a point in screen coordinates.
void SetCursorScreenPosition(Point p);

// A cursor of a cursor file: its picture, transparent where the file's mask
// says, and its hot spot.
struct CursorPicture {
    Image image;
    Point hotSpot;
    bool isNull() const { return image.isNull(); }
};

// The first picture of a cursor file (.cur, 24 or 32 bits a pixel with its
// mask); a null picture when the file is missing or damaged.
CursorPicture LoadCursorFile(const std::string& path);
// The CURSOR resource of the current resources, or a null picture.
CursorPicture LoadResourceCursor(int id);
void SetWindowCursor(Window* window, const CursorPicture& cursor);
// The picture the window shows, null while it shows a shape.
CursorPicture WindowCursorPicture(const Window* window);

// The wait cursor over every window of the program (on) or their own cursors
// again (off); a second call of the same kind changes nothing.
void ShowWaitCursor(bool on);

} // namespace platform
