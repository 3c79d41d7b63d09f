#pragma once

// The tree view control of dialog templates ("SysTreeView32"): items with
// texts, data words, parents and a state word. State images 1 and 2 (bits
// 12-15 of the state) are drawn as an empty and a ticked check box before
// the text, TVIS_BOLD draws the text in bold. Every item shows, expanded.
// Clicks and keys are first offered to the control itself as reflected
// notifications (OCM_NOTIFY, the NotifyHeader of WM_NOTIFY in lParam); what
// it leaves reaches the parent as WM_NOTIFY.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/window.h"

namespace platform {

using TreeItem = uintptr_t; // 0: none
inline constexpr TreeItem TVI_ROOT = 0;
inline constexpr TreeItem TVI_LAST = ~uintptr_t(0) - 1;

inline constexpr uint32_t TVIS_SELECTED = 0x0002;
inline constexpr uint32_t TVIS_BOLD = 0x0010;
inline constexpr uint32_t TVIS_STATEIMAGEMASK = 0xF000;
inline constexpr uint32_t INDEXTOSTATEIMAGEMASK(uint32_t i) {
    return i << 12;
}

inline constexpr uint32_t TVHT_NOWHERE = 0x0001;
inline constexpr uint32_t TVHT_ONITEMICON = 0x0002;
inline constexpr uint32_t TVHT_ONITEMLABEL = 0x0004;
inline constexpr uint32_t TVHT_ONITEMINDENT = 0x0008;
inline constexpr uint32_t TVHT_ONITEMRIGHT = 0x0020;
inline constexpr uint32_t TVHT_ONITEMSTATEICON = 0x0040;

inline constexpr int NM_CLICK = -2;
inline constexpr int TVN_KEYDOWN = -412;
// The reflected WM_NOTIFY a control receives for its own notifications.
inline constexpr uint32_t OCM_NOTIFY = 0x2000 + 0x004E;

// The lParam of TVN_KEYDOWN.
struct TreeKeyDown {
    NotifyHeader hdr;
    uint16_t vkey = 0;
    uint32_t flags = 0;
};

class TreeViewControl : public Window {
public:
    TreeItem insertItem(const std::string& text, TreeItem parent = TVI_ROOT,
                        TreeItem after = TVI_LAST);
    void deleteAllItems();
    int getCount() const { return int(items_.size()); }
    std::string getItemText(TreeItem item) const;
    bool setItemData(TreeItem item, uintptr_t data);
    uintptr_t getItemData(TreeItem item) const;
    bool setItemState(TreeItem item, uint32_t state, uint32_t mask);
    uint32_t getItemState(TreeItem item, uint32_t mask) const;

    TreeItem getRootItem() const;
    TreeItem getChildItem(TreeItem item) const;
    TreeItem getNextSiblingItem(TreeItem item) const;
    TreeItem getParentItem(TreeItem item) const;
    bool itemHasChildren(TreeItem item) const { return getChildItem(item) != 0; }
    TreeItem getSelectedItem() const { return selected_; }
    bool selectItem(TreeItem item);

    // The item at a client point and where on it (TVHT_ flags).
    TreeItem hitTest(Point p, uint32_t* flags) const;
    // The item's row in client coordinates; empty for no item.
    Rect getItemRect(TreeItem item) const;
    // The state image's box of an item's row.
    Rect getStateImageRect(TreeItem item) const;
    // Where the last mouse button went down, in client coordinates (what a
    // click handler asks for as the cursor position).
    Point lastClickPoint() const { return click_; }
    // Moves the first row shown by rows (the mouse wheel: 3 a notch).
    void scrollRows(int rows);
    int topRow() const { return top_; }

    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    struct Item {
        TreeItem handle;
        TreeItem parent;
        int level;
        std::string text;
        uintptr_t data = 0;
        uint32_t state = 0;
    };
    const Item* find(TreeItem item) const;
    Item* find(TreeItem item);
    int indexOf(TreeItem item) const;
    // Offers a notification to the control, then to the parent; the answer
    // of whichever handled it.
    LResult notify(NotifyHeader* header);
    void paint(Canvas& dc);

    std::vector<Item> items_; // in display order
    TreeItem next_ = 1;
    TreeItem selected_ = 0;
    int top_ = 0;
    Point click_;
    Font bold_;
};

} // namespace platform
