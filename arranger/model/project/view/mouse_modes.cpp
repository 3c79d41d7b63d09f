/*
 * Looks up a command id in kMouseModeCommands, then stores its mode or updates its menu state; an
 * id not in the table returns false and changes nothing.
 */
#include "arranger/model/project/view/mouse_modes.h"

#include "arranger/model/project/view/view_entry_points.h"

namespace {

const MouseModeCommand* Find(int id) {
    for (const MouseModeCommand& c : kMouseModeCommands) {
        if (c.command == id)
            return &c;
    }
    return nullptr;
}

} // namespace

bool RunMouseModeCommand(int id) {
    const MouseModeCommand* c = Find(id);
    if (c == nullptr)
        return false;
    MouseMode = c->value;
    return true;
}

bool UpdateMouseModeCommand(int id, platform::CmdUI& ui) {
    const MouseModeCommand* c = Find(id);
    if (c == nullptr)
        return false;
    ui.enable(true);
    // Command 33349 stores 1026 (0x402) but is checked whenever bit 0x400 is set. Without a check
    // bit the whole value must match.
    const bool checked = c->checkBit != 0 ? (MouseMode & c->checkBit) != 0 : MouseMode == c->value;
    ui.setCheck(checked ? 1 : 0);
    return true;
}
