#pragma once

// Saving a document's project under its name or a new one, and the check of
// a save target.

#include <cstdint>

#include "platform/ui/core/geometry/command.h"

struct ProjektInfo;

// Non-zero when a save to path must not go ahead: the path is on an optical
// drive (2076), or the file exists and the user keeps it (2073).
int32_t ConfirmSaveTarget(const char* path);

// Asks for a new name (title 1873, the filter of the project's kind), forces
// ".VIP", ".HDP" or ".RAP" and saves. 1 when saved; otherwise the project
// keeps its name, folder and saved state.
[[nodiscard]] int32_t SaveProjektAs(ProjektInfo* projekt, int32_t legacyFlag);

// The save command: an arrangement never saved yet (a new "NEWn.VIP") asks
// for its name and folder as save-as does; any other project is saved under
// its name.
[[nodiscard]] int32_t SaveDocumentProjekt(ProjektInfo* projekt);

// The document's save, save-as and WAVE export commands.
void AddSaveCommands(platform::CommandMap& map);
