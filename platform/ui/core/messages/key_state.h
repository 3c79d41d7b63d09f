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

// The PC scan code of an X11 key code (evdev numbering: the code less 8),
// with the keys of the separate cursor and editing block, the right Ctrl
// and Alt, keypad Enter and / and the system keys moved to the codes they
// have with the extended-key bit. Codes beyond the PC set give 0.
struct ScanCode {
    uint32_t code = 0;
    bool extended = false;
};
ScanCode ScanCodeFromX11(uint32_t keyCode);

// Records a window-system key code as down or up; whether it was down
// before. A press of a key that is down is a repeat, whatever the event
// says. ReleaseAllKeys forgets these too.
bool NoteKeyCode(uint32_t keyCode, bool down);

} // namespace platform
