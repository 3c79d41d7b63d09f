#pragma once

// The popup menu of the plug-ins for a chain slot, opened from the mixer's
// MasterFX button.

#include <cstdint>

#include "platform/ui/menus/popup_menu.h"

class PlugInChain;

void BuildPlugInMenu(platform::PopupMenu& menu);
// Keeps the slot as the menu context, shows the menu centred on x with its
// top at y (screen) and sends the chosen command to the owner.
void TrackPlugInMenu(platform::Window* owner, int32_t x, int32_t y, PlugInChain** slot,
                     int32_t value, int32_t kind);
