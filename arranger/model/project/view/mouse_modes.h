#pragma once

// The mouse-mode commands: each stores one value in MouseMode and shows its
// check mark by its own rule (the value itself, or one ripple, split, erase,
// listen, stretch or scrub bit).

#include <cstdint>

#include "platform/ui/core/geometry/command.h"

struct MouseModeCommand {
    int command;
    uint32_t value;
    uint32_t checkBit; // 0: checked when MouseMode equals the value
};
inline constexpr MouseModeCommand kMouseModeCommands[] = {
    {33009, 0, 0},         {33010, 1, 0},          {33011, 2, 0},          {33270, 2, 0},
    {33012, 4, 0},         {33013, 6, 0},          {33272, 8, 0},          {33273, 16, 0},
    {33349, 1026, 0x400},  {33350, 514, 0x200},    {33351, 2050, 0x800},   {33348, 4098, 0x1000},
    {33353, 8194, 0x2000}, {33352, 16386, 0x4000}, {33369, 32770, 0x8000},
};

// True when the id is a mouse-mode command (the mode is then set).
bool RunMouseModeCommand(int id);
// True when the id is a mouse-mode command (enabled, checked by its rule).
bool UpdateMouseModeCommand(int id, platform::CmdUI& ui);
