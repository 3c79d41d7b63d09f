/*
 * Shows the registered video effects as a tree with check boxes and edits a set of effects through
 * it. The dialog fills the tree once and keeps one id set for each effect; the tree turns clicks
 * and the space bar into toggles and posts each to its parent. The dialog then adds the effect's
 * id set to its working copy or removes it. The caller's set changes only on OK.
 */
#include "studio/shell/video/effect_tree.h"

#include <string>

#include "resources/studio/resource.h"
#include "studio/engine/effects/video_effect.h"

namespace studio {

using namespace platform;

namespace {

// The image index sits in bits 12 to 15 of the item state: 0x2000 gives 2, the ticked box, and
// 0x1000 gives 1, the empty one.
uint32_t StateImage(const TreeViewControl& tree, TreeItem item) {
    return tree.getItemState(item, TVIS_STATEIMAGEMASK) >> 12;
}

} // namespace

void CEffectTreeCtrl::ToggleCheck(TreeItem item) {
    const uint32_t image = StateImage(*this, item);
    if (image != 1 && image != 2)
        return;
    const uint32_t now = image == 1 ? 2 : 1;
    setItemState(item, INDEXTOSTATEIMAGEMASK(now), TVIS_STATEIMAGEMASK);
    // The new state image must be set first, because the mark is worked out from the children's
    // images.
    UpdateGroupMark(getParentItem(item));
    if (parent())
        parent()->postMessage(WM_EFFECT_TOGGLED, static_cast<WParam>(item), now == 2 ? 1 : 0);
}

void CEffectTreeCtrl::UpdateGroupMark(TreeItem group) {
    if (!group)
        return;
    for (TreeItem child = getChildItem(group); child; child = getNextSiblingItem(child))
        if (StateImage(*this, child) == 2) {
            setItemState(group, TVIS_BOLD, TVIS_BOLD);
            return;
        }
    // No child is ticked, so the bold of an earlier tick is taken off; an item without children
    // ends here too.
    setItemState(group, 0, TVIS_BOLD);
}

void CEffectTreeCtrl::UpdateAllGroupMarks() {
    for (TreeItem root = getRootItem(); root; root = getNextSiblingItem(root))
        UpdateGroupMark(root);
}

LResult CEffectTreeCtrl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg != OCM_NOTIFY)
        return TreeViewControl::onMessage(msg, wparam, lparam);
    auto* header = reinterpret_cast<NotifyHeader*>(lparam);
    if (header->code == NM_CLICK) {
        uint32_t flags = 0;
        const TreeItem item = hitTest(lastClickPoint(), &flags);
        // Only the check box of a leaf toggles; a click on the label or on a group just falls
        // through to the return below.
        if (item && !itemHasChildren(item) && (flags & TVHT_ONITEMSTATEICON))
            ToggleCheck(item);
        // Handled here: the parent hears of a toggle through WM_EFFECT_TOGGLED.
        return 1;
    }
    if (header->code == TVN_KEYDOWN) {
        if (reinterpret_cast<TreeKeyDown*>(lparam)->vkey != VK_SPACE)
            return 0;
        const TreeItem item = getSelectedItem();
        if (!item || itemHasChildren(item))
            return 0;
        ToggleCheck(item);
        return 1;
    }
    return 0;
}

CVideoEffectsDlg::CVideoEffectsDlg(CEffectSet* edited, Window* parent)
    : Dialog(IDD_VIDEO_EFFECTS, parent), edited_(edited),
      working_(edited ? *edited : CEffectSet{}) {}

bool CVideoEffectsDlg::onInitDialog() {
    Dialog::onInitDialog();
    subclassItem(IDC_EFFECT_TREE, tree_);
    tree_.deleteAllItems();
    idSets_.clear();
    // Groups in the order their first effect registered.
    std::vector<std::pair<std::string, TreeItem>> groups;
    for (CVideoEffect* e : GetRegisteredEffects()) {
        const std::string group = e->GetGroupName();
        TreeItem parent = TVI_ROOT;
        if (!group.empty()) {
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const auto& g) { return g.first == group; });
            if (it == groups.end()) {
                groups.push_back({group, tree_.insertItem(group)});
                it = groups.end() - 1;
            }
            parent = it->second;
        }
        const TreeItem item = tree_.insertItem(e->GetName(), parent);
        idSets_.push_back(e->GetIdSet());
        // The data is the position plus 1: the first effect gets 1 and finds its set at
        // idSets_[0], while an item with data 0 fails the range check in onMessage.
        tree_.setItemData(item, idSets_.size());
        const bool ticked = e->GetIdSet().Meets(working_);
        tree_.setItemState(item, INDEXTOSTATEIMAGEMASK(ticked ? 2 : 1), TVIS_STATEIMAGEMASK);
    }
    tree_.UpdateAllGroupMarks();
    return true;
}

void CVideoEffectsDlg::onOK() {
    if (edited_)
        *edited_ = working_;
    Dialog::onOK();
}

LResult CVideoEffectsDlg::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg == WM_EFFECT_TOGGLED) {
        const uintptr_t data = tree_.getItemData(static_cast<TreeItem>(wparam));
        if (data >= 1 && data <= idSets_.size()) {
            if (lparam)
                working_.OrAssign(idSets_[data - 1]);
            else
                working_.Remove(idSets_[data - 1]);
        }
        return 0;
    }
    return Dialog::onMessage(msg, wparam, lparam);
}

} // namespace studio
