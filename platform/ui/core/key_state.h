#pragma once

// The keys as the GUI thread last saw them, for polling from other threads
// (the output timer polls Esc and Space) and from loops that do not pump
// events. Keys are virtual key codes; every call is safe from any thread.

#include <cstdint>

namespace platform {

void SetAsyncKeyState(uint32_t virtualKey, bool down);
bool IsAsyncKeyDown(uint32_t virtualKey);
// Forgets every held key: a key released while another program had the
// focus never reports its release.
void ReleaseAllKeys();

// Whether one of the program's windows is the active one (true until the
// window system says otherwise).
void SetAppForeground(bool foreground);
bool IsAppForeground();

} // namespace platform
