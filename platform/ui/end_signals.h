#pragma once

#include <functional>

namespace platform {

// SIGTERM and SIGHUP, as a desktop session ends its programs, reach the
// program as a call on the GUI thread: the handler only writes a byte into a
// pipe that the event loop watches. Calls made before the loop runs wait for
// it. Installing again replaces the call; an empty one restores the default
// end. Needs the application object.
void OnEndSignal(std::function<void(int signal)> handler);

} // namespace platform
