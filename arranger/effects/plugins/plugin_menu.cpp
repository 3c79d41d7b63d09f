/*
 * Builds the plug-in menu for a chain slot and carries out a choice from it. An item's id is its
 * menu number plus 1000, and the slot to change comes from the host's menu context, which must be
 * set before a choice is applied. A new choice replaces the whole chain instead of editing it.
 */
#include "arranger/effects/plugins/plugin_menu.h"

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/plugins/plugin_chain.h"
#include "arranger/effects/plugins/plugin_host.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/document/document_core.h"

namespace {

// The menu number the chain shows: 0 when its plug-in is not listed.
int32_t ShownNumber(const PlugInChain* chain) {
    if (!chain)
        return 1;
    if (chain->plugIns.empty() && !chain->unreadRest.empty())
        return 0;
    return chain->menuNumber;
}

} // namespace

std::vector<PlugInMenuItem> PlugInMenuItems(PlugInChain* const* slot) {
    const PlugInHost& host = ThePlugInHost();
    // Menu number 1 gives 1001, "No Effect"; number 0 gives 1000, which no item has, so nothing is
    // checked.
    const int32_t checked = kNoEffectItem - 1 + ShownNumber(slot ? *slot : nullptr);
    std::vector<PlugInMenuItem> items{{kNoEffectItem, "No Effect", false}};
    for (const PlugInHost::Entry& e : host.Entries())
        items.push_back({kNoEffectItem + e.number, e.name, false});
    for (PlugInMenuItem& item : items)
        item.checked = item.id == checked;
    return items;
}

void ApplyPlugInMenuChoice(int32_t id) {
    PlugInHost& host = ThePlugInHost();
    PlugInChain** slot = nullptr;
    int32_t value = 0, kind = 0;
    host.GetMenuContext(&slot, &value, &kind);
    if (!slot || id < kNoEffectItem || id > host.GetPlugInCount() + 1000)
        return;
    // Choosing the item already checked leaves the chain alone and only shows its pages.
    const int32_t current = ShownNumber(*slot);
    if (id == current + 1000) {
        if (*slot && ChainHooks().showProperties)
            ChainHooks().showProperties(*slot, 0);
        return;
    }
    // The old chain goes before the checks below, so "No Effect" needs no more than this, and
    // during ring playback the slot is left empty.
    if (*slot)
        DeleteChain(slot, 0);
    const bool ringPlaying =
        (OptionFlags2 & OPT2_RING_OUTPUT) && Playback().PlayingFlag.load() != 0;
    if (id == kNoEffectItem || CurrentProjekt == nullptr || ringPlaying)
        return;
    CreatePlugInChain(slot, CurrentProjekt, 1, value);
    PlugInChain* chain = *slot;
    if (PauseChainIfRunning(chain) != 0) {
        DeleteChain(slot, 0);
        return;
    }
    // Id 1003 gives index 1, the second entry, and menu number 3.
    if (InsertPlugInFilter(chain, -1, id - 1002) == 0) {
        ResumeChain(chain);
        chain->menuNumber = id - 1000;
        if (ChainHooks().showProperties)
            ChainHooks().showProperties(chain, 0);
    }
}
