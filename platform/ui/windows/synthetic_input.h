#pragma once

#include <cstdint>

#include "platform/ui/core/geometry/geometry.h"

namespace platform {

class Window;

// Input as the window system delivers it, for harnesses and tests that drive
// a running modal loop: a left click at a point of a top-level window (in
// window coordinates, frame included), a key pressed and released at the
// window's focus (a letter gives its small letter, as without Shift), and
// the window system's close request. A null window is
// the modal window that takes input now (a message box included).
void SendClick(Window* window, Point windowPoint);
void SendKey(Window* window, uint32_t virtualKey);
void SendCloseRequest(Window* window);

// Mouse input straight at a window, at a point of its own coordinates, as
// the window system delivers it; a move carries the buttons the presses and
// releases sent so far hold down.
enum class MouseInput { Press, Release, Move, DoubleClick };
enum class MouseButton { Left, Right, Middle };
void SendMouse(Window* window, MouseInput input, Point point,
               MouseButton button = MouseButton::Left);
// A key pressed and released at the window itself, not at its focus; with
// `alt` the Alt key is held, and `x11KeyCode` is the key code the window
// system gives (0 for none).
void SendKeyToWindow(Window* window, uint32_t virtualKey, bool alt = false,
                     uint32_t x11KeyCode = 0);
// Delivers the events posted so far, without waiting for more.
void DeliverPostedEvents();

// Moves the mouse pointer to a screen point, as the user does.
void MovePointer(Point screen);
// Closes the popup menu that is open, if any.
void CloseActivePopup();

// The modal window that takes input now (a message box or a modal dialog of
// the layer), or null.
Window* ActiveModalWindow();
bool MessageBoxShowing();
// Presses the button of the showing message box whose end code is given,
// by a click at its place; false when no such button shows.
bool ClickMessageBoxButton(int code);
// The showing message box's size and the part of it its text needs.
struct MessageBoxLayout {
    Rect box;   // (0, 0, width, height)
    Rect text;  // where the text stands, box coordinates
    int needed; // height the text needs at its width
};
bool ShowingMessageBoxLayout(MessageBoxLayout& out);

} // namespace platform
