/*
 * Keeps the tree as a flat list in display order, each item with its depth, so that a parent is
 * followed directly by all its descendants. Insertion keeps that order, and the navigation
 * methods, scrolling and painting rely on it. A row's place follows from its index less top_, and
 * painting and hit testing share the same rectangles. Clicks and keys arrive in onMessage and go
 * out through notify: a click selects before it notifies, while a key moves the selection only if
 * nobody took the notification.
 */
#include "platform/ui/controls/tree_view.h"

#include <QImage>
#include <QWidget>

#include <algorithm>

#include "platform/ui/controls/controls.h"
#include "platform/ui/drawing/canvas.h"

namespace platform {
namespace {

constexpr int kRowHeight = 17;
constexpr int kIndent = 19;
constexpr int kBox = 13;

// Measures on a one-pixel scratch image, so hitTest can ask for a width without a paint canvas and
// get the same one that paint uses.
int TextWidth(const Font* font, const std::string& text) {
    QImage scratch(1, 1, QImage::Format_RGB32);
    Canvas dc(&scratch);
    ScopedFont scoped(dc, font);
    return dc.textExtent(text).cx;
}

} // namespace

// Null for an unknown handle and for 0, as handles start at 1. The pointer is good only until
// items_ next changes.
const TreeViewControl::Item* TreeViewControl::find(TreeItem item) const {
    for (const Item& i : items_)
        if (i.handle == item)
            return &i;
    return nullptr;
}

TreeViewControl::Item* TreeViewControl::find(TreeItem item) {
    return const_cast<Item*>(static_cast<const TreeViewControl*>(this)->find(item));
}

int TreeViewControl::indexOf(TreeItem item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].handle == item)
            return int(i);
    return -1;
}

// Returns 0 and adds nothing when the parent is unknown. A new item becomes the last child of its
// parent, one level deeper.
TreeItem TreeViewControl::insertItem(const std::string& text, TreeItem parent, TreeItem after) {
    int level = 0;
    size_t at = items_.size();
    if (parent != TVI_ROOT) {
        const int p = indexOf(parent);
        if (p < 0)
            return 0;
        level = items_[size_t(p)].level + 1;
        // After the parent's last descendant.
        at = size_t(p) + 1;
        // Anything at least as deep as the new item belongs to the parent: with levels 0, 1, 2, 1,
        // 0 and the first item as parent, the new level is 1 and the place found is 4.
        while (at < items_.size() && items_[at].level >= level)
            ++at;
    }
    (void)after;
    // The counter is not reset by deleteAllItems, so an old handle does not come to mean a new
    // item.
    const TreeItem handle = next_++;
    items_.insert(items_.begin() + long(at), Item{handle, parent, level, text});
    invalidate();
    return handle;
}

void TreeViewControl::deleteAllItems() {
    items_.clear();
    selected_ = 0;
    top_ = 0;
    invalidate();
}

std::string TreeViewControl::getItemText(TreeItem item) const {
    const Item* i = find(item);
    return i ? i->text : std::string();
}

bool TreeViewControl::setItemData(TreeItem item, uintptr_t data) {
    Item* i = find(item);
    if (!i)
        return false;
    i->data = data;
    return true;
}

uintptr_t TreeViewControl::getItemData(TreeItem item) const {
    const Item* i = find(item);
    return i ? i->data : 0;
}

bool TreeViewControl::setItemState(TreeItem item, uint32_t state, uint32_t mask) {
    Item* i = find(item);
    if (!i)
        return false;
    // Only bits in the mask change: state 0x1010 with state 0x2000 and mask 0xF000 becomes 0x2010,
    // ticking the box and keeping the bold.
    i->state = (i->state & ~mask) | (state & mask);
    invalidate();
    return true;
}

uint32_t TreeViewControl::getItemState(TreeItem item, uint32_t mask) const {
    const Item* i = find(item);
    return i ? i->state & mask : 0;
}

TreeItem TreeViewControl::getRootItem() const {
    return items_.empty() ? 0 : items_.front().handle;
}

TreeItem TreeViewControl::getChildItem(TreeItem item) const {
    const int p = indexOf(item);
    if (p < 0 || size_t(p) + 1 >= items_.size())
        return 0;
    // A first child comes right after its parent, so one look is enough.
    const Item& next = items_[size_t(p) + 1];
    return next.parent == item ? next.handle : 0;
}

TreeItem TreeViewControl::getNextSiblingItem(TreeItem item) const {
    const int p = indexOf(item);
    if (p < 0)
        return 0;
    const int level = items_[size_t(p)].level;
    for (size_t i = size_t(p) + 1; i < items_.size(); ++i) {
        // Deeper items are descendants and are passed over; a shallower one means the parent's
        // branch has ended.
        if (items_[i].level < level)
            return 0;
        if (items_[i].level == level)
            return items_[i].handle;
    }
    return 0;
}

// 0 both for a top-level item, whose parent is TVI_ROOT, and for an unknown handle.
TreeItem TreeViewControl::getParentItem(TreeItem item) const {
    const Item* i = find(item);
    return i ? i->parent : 0;
}

// Handle 0 clears the selection; an unknown handle is refused and leaves it as it was.
bool TreeViewControl::selectItem(TreeItem item) {
    if (item && !find(item))
        return false;
    for (Item& i : items_)
        i.state = i.handle == item ? i.state | TVIS_SELECTED : i.state & ~TVIS_SELECTED;
    selected_ = item;
    // The selected row scrolls into view.
    const int at = indexOf(item), rows = std::max(1, (clientRect().height() - 2) / kRowHeight);
    if (at >= 0 && at < top_)
        top_ = at;
    else if (at >= top_ + rows)
        top_ = at - rows + 1;
    invalidate();
    return true;
}

void TreeViewControl::scrollRows(int rows) {
    const int visible = std::max(1, (clientRect().height() - 2) / kRowHeight);
    // Stops with the last row at the bottom: 12 items with 10 visible allow a top of 0 to 2.
    top_ = std::clamp(top_ + rows, 0, std::max(0, int(items_.size()) - visible));
    invalidate();
}

Rect TreeViewControl::getItemRect(TreeItem item) const {
    const int i = indexOf(item);
    if (i < 0)
        return {};
    // Rows above the top get negative positions: with top 2, index 5 starts at 2 + 3 * 17 = 53 and
    // index 0 at -32.
    return Rect::fromSize(0, 2 + (i - top_) * kRowHeight, clientRect().width(), kRowHeight);
}

Rect TreeViewControl::getStateImageRect(TreeItem item) const {
    const int i = indexOf(item);
    if (i < 0)
        return {};
    const Rect row = getItemRect(item);
    // Level 2 starts at 3 + 2 * 19 = 41. The box is given even for items that show no state image,
    // since it also marks where their text begins.
    const int x = 3 + items_[size_t(i)].level * kIndent;
    return Rect::fromSize(x, row.top + (kRowHeight - kBox) / 2, kBox, kBox);
}

// The whole width of a row counts as a hit, so callers must look at the flags to know if the text
// was meant. Off the rows it gives 0 and TVHT_NOWHERE; flags may be null.
TreeItem TreeViewControl::hitTest(Point p, uint32_t* flags) const {
    uint32_t f = TVHT_NOWHERE;
    TreeItem hit = 0;
    for (const Item& i : items_) {
        const Rect row = getItemRect(i.handle);
        if (!row.contains(p))
            continue;
        hit = i.handle;
        const Rect box = getStateImageRect(i.handle);
        // Without a state image the box has no width here, and the text zone starts at its left
        // edge.
        const int boxColumn = (i.state & TVIS_STATEIMAGEMASK) ? box.right : box.left;
        if (p.x < box.left)
            f = TVHT_ONITEMINDENT;
        else if (p.x < boxColumn)
            f = TVHT_ONITEMSTATEICON;
        else if (p.x < boxColumn + 3 +
                           TextWidth((i.state & TVIS_BOLD) ? &bold_ : &DefaultGuiFont(), i.text) +
                           4)
            f = TVHT_ONITEMLABEL;
        else
            f = TVHT_ONITEMRIGHT;
        break;
    }
    if (flags)
        *flags = f;
    return hit;
}

LResult TreeViewControl::notify(NotifyHeader* header) {
    header->from = this;
    header->idFrom = id();
    // The control comes first, so a derived class can answer with a nonzero result and keep the
    // notification from the parent.
    if (const LResult r = sendMessage(OCM_NOTIFY, 0, reinterpret_cast<LParam>(header)); r != 0)
        return r;
    if (parent())
        return parent()->sendMessage(WM_NOTIFY, static_cast<WParam>(id()),
                                     reinterpret_cast<LParam>(header));
    return 0;
}

void TreeViewControl::paint(Canvas& dc) {
    const Rect client = clientRect();
    dc.fillRect(client, Rgb(255, 255, 255));
    dc.setBkMode(TRANSPARENT);
    for (const Item& i : items_) {
        const Rect row = getItemRect(i.handle);
        if (!row.intersects(client))
            continue;
        // Moves the image number down from bits 12-15: 0x2000 gives 2.
        const uint32_t image = (i.state & TVIS_STATEIMAGEMASK) >> 12;
        const Rect box = getStateImageRect(i.handle);
        int x = box.left;
        if (image == 1 || image == 2) {
            dc.fillRect(box, Rgb(255, 255, 255));
            dc.frameRect(box, Rgb(0, 0, 0));
            // Three strokes, each a pixel lower, make the tick thick.
            if (image == 2)
                for (int k = 0; k < 3; ++k) {
                    // A tick: down from the left, then up to the right.
                    dc.selectPen(Pen{PS_SOLID, 1, Rgb(0, 0, 0)});
                    dc.moveTo(box.left + 3, box.top + 5 + k);
                    dc.lineTo(box.left + 5, box.top + 7 + k);
                    dc.lineTo(box.left + 10, box.top + 2 + k);
                }
            x = box.right;
        }
        const bool bold = (i.state & TVIS_BOLD) != 0;
        const Font* font = bold ? &bold_ : &DefaultGuiFont();
        ScopedFont scoped(dc, font);
        const Rect label =
            Rect::fromSize(x + 3, row.top, TextWidth(font, i.text) + 4, row.height());
        const bool selected = i.handle == selected_;
        if (selected)
            dc.fillRect(label, Rgb(0, 0, 128));
        dc.setTextColor(selected ? Rgb(255, 255, 255) : Rgb(0, 0, 0));
        dc.drawText(i.text, label.offset(2, 0), DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    }
}

LResult TreeViewControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_CREATE: {
        // Takes the default font's description and changes only the weight, so bold items match
        // the others.
        LogFont lf = DefaultGuiFont().description();
        lf.weight = 700;
        bold_.create(lf);
        if (widget())
            widget()->setFocusPolicy(Qt::StrongFocus);
        break;
    }
    case WM_ERASEBKGND:
        // Claims the background as erased, because paint fills the whole client itself.
        return 1;
    case WM_PAINT:
        paint(*CanvasFromParam(lparam));
        return 0;
    case WM_LBUTTONDOWN: {
        // Stored before the notification, since a click handler reads it through lastClickPoint.
        click_ = PointFromLParam(lparam);
        setFocus();
        uint32_t flags = 0;
        // Only the text selects; a click on the check box leaves the selection to the handler of
        // NM_CLICK, which is sent for clicks on empty space too.
        if (const TreeItem item = hitTest(click_, &flags); item && (flags & TVHT_ONITEMLABEL))
            selectItem(item);
        NotifyHeader header;
        header.code = NM_CLICK;
        notify(&header);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The high word is signed, so the cast is needed to see 0xFF88 as -120, a turn towards the
        // user that scrolls down.
        scrollRows(static_cast<int16_t>(wparam >> 16) > 0 ? -3 : 3);
        return 0;
    case WM_KEYDOWN: {
        TreeKeyDown key;
        key.hdr.code = TVN_KEYDOWN;
        key.vkey = static_cast<uint16_t>(wparam);
        if (notify(&key.hdr) != 0)
            return 0;
        // Looked up after the notification, as a handler may have moved the selection. With
        // nothing selected it is -1, so Down picks the first item and Up does nothing.
        const int at = indexOf(selected_);
        if (wparam == VK_DOWN && at + 1 < int(items_.size()))
            selectItem(items_[size_t(at + 1)].handle);
        else if (wparam == VK_UP && at > 0)
            selectItem(items_[size_t(at - 1)].handle);
        return 0;
    }
    default:
        break;
    }
    return Window::onMessage(msg, wparam, lparam);
}

} // namespace platform
