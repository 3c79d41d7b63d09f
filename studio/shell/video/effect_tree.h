#pragma once

#include <vector>

#include "platform/ui/controls/tree_view.h"
#include "platform/ui/dialogs/dialog.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/studio_messages.h"

// The video effects dialog's tree: groups with their effects below them,
// each effect with a check box; a group shows in bold while any of its
// effects is ticked. Every toggle reaches the parent as WM_EFFECT_TOGGLED
// (item, 1 ticked or 0 unticked).
namespace studio {

class CEffectTreeCtrl : public platform::TreeViewControl {
public:
    // Between state images 1 and 2; other items are no check boxes.
    void ToggleCheck(platform::TreeItem item);
    void UpdateGroupMark(platform::TreeItem group);
    void UpdateAllGroupMarks();
    platform::LResult onMessage(uint32_t msg, platform::WParam wparam,
                                platform::LParam lparam) override;
};

// Dialog 681 "Video Effekte": the registered effects by their groups; OK
// keeps the ticked effects in the edited set.
class CVideoEffectsDlg : public platform::Dialog {
public:
    CVideoEffectsDlg(CEffectSet* edited, platform::Window* parent);
    bool onInitDialog() override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wparam,
                                platform::LParam lparam) override;
    CEffectTreeCtrl& Tree() { return tree_; }
    const CEffectSet& Working() const { return working_; }

private:
    CEffectSet* edited_;
    CEffectSet working_;
    CEffectTreeCtrl tree_;
    std::vector<CEffectSet> idSets_; // by item data - 1
};

} // namespace studio
