#pragma once

// The document's commands of play modes, windows, panels, view colours and
// the FTP connection. The windows and devices are the shell's: the handlers
// decide and the services carry it out.

#include <cstdint>

#include "platform/ui/core/geometry/command.h"

struct ProjektInfo;

// The file manager's layout: 1 panel 0 alone, 2 both panels, 3 panel 1
// alone.
extern int32_t FileManagerLayout;
// A colour word of its own beside the view colours; nothing reads it.
extern uint32_t ExtraViewColour;
// The path that the file information of the selected object shows.
extern char FileInfoPath[520];

// Stops a running play, shows the open arrangements maximised (one) or
// tiled (several) at their whole length and all their tracks, then closes
// the play units.
void TidyArrangementWindows();

void AddWindowCommands(platform::CommandMap& map);
