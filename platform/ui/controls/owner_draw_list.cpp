/*
 * Keeps the items of a list box and works out which of them changed, leaving their looks to
 * drawItem. Edits to the items go through changed(), which invalidates the window for a later
 * WM_PAINT, while selection changes are drawn at once by drawSelection after flushPaint has
 * brought the screen up to date. getItemRect and itemFromPoint turn indexes into places and back,
 * both counting from top_. Mouse clicks change the selection first and then notify the parent; the
 * selection methods themselves send no notification.
 */
#include "platform/ui/controls/owner_draw_list.h"

#include "platform/ui/controls/controls.h"

#include <algorithm>
#include <strings.h>

namespace platform {

int OwnerDrawListBox::addString(const std::string& text) {
    items_.push_back({text, false});
    changed();
    return getCount() - 1;
}

// An index out of range appends, where deleteString refuses it. The caret moves along with its
// item: with the caret on 3, inserting at 3 makes it 4.
int OwnerDrawListBox::insertString(int index, const std::string& text) {
    if (index < 0 || index > getCount())
        index = getCount();
    items_.insert(items_.begin() + index, {text, false});
    if (caret_ >= index)
        ++caret_;
    changed();
    return index;
}

// Returns the number of items left, or -1 for a bad index. Deleting the caret's item leaves no
// caret instead of passing it to a neighbour.
int OwnerDrawListBox::deleteString(int index) {
    if (index < 0 || index >= getCount())
        return -1;
    items_.erase(items_.begin() + index);
    if (caret_ == index)
        caret_ = -1;
    else if (caret_ > index)
        --caret_;
    // Keeps the top index on an existing item, or 0 for an empty list: with 5 items and top 4, a
    // deletion leaves 4 items and top 3.
    top_ = std::min(top_, std::max(0, getCount() - 1));
    changed();
    return getCount();
}

void OwnerDrawListBox::resetContent() {
    items_.clear();
    top_ = 0;
    caret_ = anchor_ = -1;
    changed();
}

std::string OwnerDrawListBox::getText(int index) const {
    return index >= 0 && index < getCount() ? items_[static_cast<size_t>(index)].text
                                            : std::string();
}

// Gives the lowest index when several items match.
int OwnerDrawListBox::findStringExact(const std::string& text) const {
    for (int i = 0; i < getCount(); ++i)
        if (strcasecmp(items_[static_cast<size_t>(i)].text.c_str(), text.c_str()) == 0)
            return i;
    return -1;
}

void OwnerDrawListBox::setItemHeight(int h) {
    // At least 1, because itemsPerColumn and itemFromPoint divide by it.
    itemHeight_ = std::max(1, h);
    changed();
}

int OwnerDrawListBox::setTopIndex(int index) {
    // An empty list still accepts index 0, so its top can be reset without an error.
    if (index < 0 || index >= std::max(1, getCount()))
        return -1;
    top_ = index;
    changed();
    return 0;
}

// Counts whole rows only, 165 / 16 = 10, and gives at least 1 so that getItemRect can divide by
// it.
int OwnerDrawListBox::itemsPerColumn() const {
    return std::max(1, clientRect().height() / itemHeight_);
}

void OwnerDrawListBox::setColumnWidth(int w) {
    columnWidth_ = std::max(1, w);
    changed();
}

Rect OwnerDrawListBox::getItemRect(int index) const {
    const int row = index - top_;
    if (multiColumn()) {
        const int per = itemsPerColumn();
        // Rounds down for items before the top, where plain division would round towards zero.
        // With 10 per column, row -1 gives column -1 and place 9, the bottom of the column to the
        // left, and row -11 gives column -2, place 9.
        const int column = row >= 0 ? row / per : -((-row + per - 1) / per);
        const int inColumn = row - column * per;
        return Rect::fromSize(column * columnWidth_, inColumn * itemHeight_, columnWidth_,
                              itemHeight_);
    }
    return Rect::fromSize(0, row * itemHeight_, clientRect().width(), itemHeight_);
}

int OwnerDrawListBox::itemFromPoint(Point p) const {
    if (!clientRect().contains(p))
        return -1;
    // In multi-column lists the columns to the left add their items: with top 0, height 16, width
    // 100 and 10 per column, the point (250, 40) gives 2 + 2 * 10 = 22.
    int index = top_ + p.y / itemHeight_;
    if (multiColumn())
        index += p.x / columnWidth_ * itemsPerColumn();
    return index < getCount() ? index : -1;
}

// Any index out of range clears the selection, as -1 does. Returns the index really set.
int OwnerDrawListBox::setCurSel(int index) {
    if (index < -1 || index >= getCount())
        index = -1;
    const int old = caret_;
    flushPaint();
    for (int i = 0; i < getCount(); ++i) {
        Item& it = items_[static_cast<size_t>(i)];
        const bool on = i == index;
        // Only items whose state flips are redrawn, normally the old and the new one.
        if (it.selected != on) {
            it.selected = on;
            drawSelection(i);
        }
    }
    caret_ = anchor_ = index;
    if (old != index && index >= 0 && redraw_) {
        // Keep the item in view.
        const int visible =
            multiColumn() ? itemsPerColumn() * std::max(1, clientRect().width() / columnWidth_)
                          : itemsPerColumn();
        // Scrolls just far enough: with 10 items visible from top 0, selecting 12 makes the top 3.
        // This repaints the whole list through changed().
        if (index < top_)
            setTopIndex(index);
        else if (index >= top_ + visible)
            setTopIndex(index - visible + 1);
    }
    return index;
}

// Returns -1 without LBS_EXTENDEDSEL or for a bad index. Leaves the caret and the anchor alone;
// the mouse handler sets those itself.
int OwnerDrawListBox::setSel(int index, bool on) {
    if (!extended())
        return -1;
    flushPaint();
    if (index == -1) {
        for (int i = 0; i < getCount(); ++i)
            if (items_[static_cast<size_t>(i)].selected != on) {
                items_[static_cast<size_t>(i)].selected = on;
                drawSelection(i);
            }
        return 0;
    }
    if (index < 0 || index >= getCount())
        return -1;
    if (items_[static_cast<size_t>(index)].selected != on) {
        items_[static_cast<size_t>(index)].selected = on;
        drawSelection(index);
    }
    return 0;
}

bool OwnerDrawListBox::getSel(int index) const {
    return index >= 0 && index < getCount() && items_[static_cast<size_t>(index)].selected;
}

int OwnerDrawListBox::getSelCount() const {
    return static_cast<int>(getSelItems().size());
}

std::vector<int> OwnerDrawListBox::getSelItems() const {
    std::vector<int> out;
    for (int i = 0; i < getCount(); ++i)
        if (items_[static_cast<size_t>(i)].selected)
            out.push_back(i);
    return out;
}

// Turning redraw on invalidates the whole window once, which covers everything changed in the
// meantime.
void OwnerDrawListBox::setRedraw(bool on) {
    redraw_ = on;
    if (on)
        changed();
}

void OwnerDrawListBox::changed() {
    if (redraw_ && exists())
        invalidate();
}

void OwnerDrawListBox::flushPaint() {
    if (redraw_ && exists() && isVisible())
        updateWindow();
}

void OwnerDrawListBox::drawSelection(int index) {
    if (!redraw_ || !exists() || !isVisible())
        return;
    // Reads the state through getSel, so callers must store the new selection before calling this.
    Rect r = getItemRect(index);
    if (!r.intersects(clientRect()))
        return;
    WindowDC dc(this, true);
    DrawItemRequest req{index, ODA_SELECT, getSel(index) ? ODS_SELECTED : 0u, r, &dc};
    drawItem(req);
}

void OwnerDrawListBox::paint(Canvas& dc) {
    if (items_.empty()) {
        // An empty list still sends one request, with index -1 and the place of the first item, so
        // drawItem can show something there.
        DrawItemRequest req{-1, ODA_DRAWENTIRE, 0, getItemRect(0), &dc};
        drawItem(req);
        return;
    }
    const Rect client = clientRect();
    for (int i = top_; i < getCount(); ++i) {
        const Rect r = getItemRect(i);
        // Columns run left to right, so nothing after this one can be visible. In a single column
        // the left edge stays 0, and items below the client are skipped one by one instead.
        if (r.left >= client.right)
            break;
        if (!r.intersects(client))
            continue;
        DrawItemRequest req{i, ODA_DRAWENTIRE, getSel(i) ? ODS_SELECTED : 0u, r, &dc};
        drawItem(req);
    }
}

void OwnerDrawListBox::notify(int code) {
    if (style() & LBS_NOTIFY)
        NotifyParent(this, code);
}

LResult OwnerDrawListBox::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_PAINT:
        paint(*CanvasFromParam(lparam));
        return 0;
    case WM_LBUTTONDOWN: {
        const int index = itemFromPoint(PointFromLParam(lparam));
        // A click beside the items changes nothing and sends no notification.
        if (index < 0)
            return 0;
        if (extended() && (wparam & MK_CONTROL)) {
            setSel(index, !getSel(index));
            caret_ = anchor_ = index;
        } else if (extended() && (wparam & MK_SHIFT) && anchor_ >= 0) {
            // The anchor stays put so that a further shift-click spans from the same item: with
            // anchor 3, clicking 6 selects 3 to 6, and then clicking 1 selects 1 to 3. Every item
            // is set, which also deselects those outside the span.
            const int lo = std::min(anchor_, index), hi = std::max(anchor_, index);
            for (int i = 0; i < getCount(); ++i)
                setSel(i, i >= lo && i <= hi);
            caret_ = index;
        } else {
            setCurSel(index);
        }
        // Sent after the change, so the parent reads the new selection; it is sent even if the
        // same item was clicked again.
        notify(LBN_SELCHANGE);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        notify(LBN_DBLCLK);
        return 0;
    case WM_SIZE:
        changed();
        break;
    default:
        break;
    }
    return Window::onMessage(msg, wparam, lparam);
}

} // namespace platform
