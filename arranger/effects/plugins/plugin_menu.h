#pragma once

// The master plug-in menu: "No Effect" (1001) and one item per listed
// plug-in (1002 on), and what a choice does to the slot of the menu context.

#include <cstdint>
#include <string>
#include <vector>

class PlugInChain;

inline constexpr int32_t kNoEffectItem = 1001;

struct PlugInMenuItem {
    int32_t id = 0;
    std::string text;
    bool checked = false;
};

// The items for a slot. The checked one is the chain's plug-in, "No Effect"
// for an empty slot or chain, and none for a chain whose plug-in is not
// listed (which the menu cannot name).
std::vector<PlugInMenuItem> PlugInMenuItems(PlugInChain* const* slot);
void ApplyPlugInMenuChoice(int32_t id);
