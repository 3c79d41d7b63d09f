#pragma once

#include "platform/ui/windows/window.h"

// The computer keyboard plays the sampler through one hidden list of the
// main window, wherever the focus is: the studio's other windows hand it
// their keys.
namespace studio {

// The window that takes the forwarded keys (the main window's split list),
// null while there is none. GUI thread.
void SetKeyForwardTarget(platform::Window* target);
platform::Window* KeyForwardTarget();

// Hands a key message on to target (nothing when null): the release
// always, the press only when it is not the keyboard's auto-repeat. The
// caller then does its own default processing.
void ForwardKeyDown(platform::WParam key, platform::LParam flags,
                    platform::Window* target = KeyForwardTarget());
void ForwardKeyUp(platform::WParam key, platform::LParam flags,
                  platform::Window* target = KeyForwardTarget());

} // namespace studio
