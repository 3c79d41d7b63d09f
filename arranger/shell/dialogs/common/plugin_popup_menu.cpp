#include "arranger/shell/dialogs/common/plugin_popup_menu.h"

#include "arranger/effects/plugins/plugin_host.h"
#include "arranger/effects/plugins/plugin_menu.h"
#include "platform/ui/windows/window.h"

using namespace platform;

void BuildPlugInMenu(PopupMenu& menu) {
    PlugInChain** slot = nullptr;
    int32_t value = 0, kind = 0;
    ThePlugInHost().GetMenuContext(&slot, &value, &kind);
    for (const PlugInMenuItem& item : PlugInMenuItems(slot))
        menu.appendItem(item.checked ? MF_CHECKED : 0, item.id, item.text);
}

void TrackPlugInMenu(Window* owner, int32_t x, int32_t y, PlugInChain** slot, int32_t value,
                     int32_t kind) {
    if (ThePlugInHost().SetMenuContext(slot, value, kind) != 0)
        return;
    PopupMenu menu;
    BuildPlugInMenu(menu);
    // The items carry their own check marks: the menu is tracked without
    // the owner's update handlers, and the choice goes to the owner after.
    const int chosen = menu.track({x - menu.size().cx / 2, y}, nullptr, TPM_RETURNCMD);
    if (chosen != 0 && owner)
        owner->sendMessage(WM_COMMAND, MakeCommandWParam(chosen, 0), 0);
}
