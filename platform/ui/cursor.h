#pragma once

#include <string>
#include <string_view>

#include "platform/ui/canvas.h"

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

// A cursor drawn as a picture: the image (clear where its alpha is 0) and
// the pixel of it that stands at the mouse position.
struct CursorPicture {
    Image image;
    Point hotSpot;
    bool valid() const { return !image.isNull(); }
};

// The first picture of a cursor file (.cur; 1, 24 or 32 bits with the mask)
// and its hot spot; an empty picture when the file is missing or damaged.
CursorPicture LoadCursorFile(const std::string& path);
CursorPicture ReadCursorFile(std::string_view bytes);

// Shows the picture over the window; an empty picture shows the arrow.
void SetWindowCursor(Window* window, const CursorPicture& cursor);
// The picture the window shows, empty while it shows a shape.
CursorPicture WindowCursorPicture(const Window* window);

} // namespace platform
