#pragma once

#include <functional>

namespace platform {

class Window;

// SIGTERM, SIGINT and SIGHUP, as a desktop session or a terminal ends its
// programs, reach the program as a call on the GUI thread: the handler only
// writes a byte into a pipe that the event loops watch, the nested loops of
// modal windows included. Calls made before the loop runs wait for it.
// Installing again replaces the call; an empty one restores the default end.
// Needs the application object.
void OnEndSignal(std::function<void(int signal)> handler);

// Ends the window that holds the program modally (a dialog, a message box, a
// standard dialog, a popup menu) as its Cancel does, unless it is `base`.
// Returns whether one was ended; its loop returns once the events run again.
bool CancelModalWindow(Window* base = nullptr);

// Cancels one modal window after the other (never `base()`) and runs `end`
// once none is left, from the outermost event loop's turn.
void EndAfterModalWindows(std::function<Window*()> base, std::function<void()> end);

// The X server went away. The window system ends the process at once where
// it notices; the handler runs just before, on the GUI thread, with no
// window left to show, and writes what a clean end writes. The process then
// ends with the handler's code. An empty handler removes the watch.
void OnDisplayLost(std::function<int()> handler);

} // namespace platform
