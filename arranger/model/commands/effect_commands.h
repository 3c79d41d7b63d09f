#pragma once

// The document's Effects-menu commands: each asks its parameter where it
// has one and hands {arrangement, command, parameter} to the effects, which
// install themselves as the runner. Without a runner the items show grey.

#include <cstdint>

#include "platform/ui/core/geometry/command.h"

struct ProjektInfo;

extern void (*EffectCommandRunner)(ProjektInfo* arrangement, int32_t command, float parameter);

void AddEffectCommands(platform::CommandMap& map);
