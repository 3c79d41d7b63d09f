/*
 * Keeps a list of child windows in the order they were added, with one of them active, and places
 * them in the client area. The list does not own the windows, and activating one does not reorder
 * it. When the active child is removed or minimised, the last added one that is not minimised
 * takes over, or none. Minimised children sit in a row at the bottom.
 */
#include "platform/ui/windows/mdi_area.h"

#include <QWidget>
#include <algorithm>

#include "platform/ui/core/geometry/log_font.h"

namespace platform {

void MdiArea::addChild(Window* child) {
    if (!child || std::find(mdiChildren_.begin(), mdiChildren_.end(), child) != mdiChildren_.end())
        return;
    mdiChildren_.push_back(child);
    if (child->isIconic())
        arrangeIcons();
    else
        activate(child);
}

void MdiArea::removeChild(Window* child) {
    std::erase(mdiChildren_, child);
    if (active_ == child) {
        // Cleared first, so that activate() has no old window to message and the removed child
        // gets nothing more from here.
        active_ = nullptr;
        for (auto it = mdiChildren_.rbegin(); it != mdiChildren_.rend(); ++it) {
            if (!(*it)->isIconic()) {
                activate(*it);
                break;
            }
        }
    }
    arrangeIcons();
}

void MdiArea::activate(Window* child) {
    if (child == active_)
        return;
    Window* old = active_;
    // Set before the messages go out, so a handler that asks active() gets the new child.
    active_ = child;
    if (old && old->exists())
        old->sendMessage(WM_NCACTIVATE, 0, 0);
    if (child && child->exists()) {
        if (child->widget())
            child->widget()->raise();
        child->sendMessage(WM_NCACTIVATE, 1, 0);
        child->sendMessage(WM_ACTIVATE, 1, reinterpret_cast<LParam>(old));
    }
}

void MdiArea::minimize(Window* child) {
    child->showWindow(SW_SHOWMINIMIZED);
    arrangeIcons();
    if (active_ == child) {
        active_ = nullptr;
        for (auto it = mdiChildren_.rbegin(); it != mdiChildren_.rend(); ++it)
            if (!(*it)->isIconic()) {
                activate(*it);
                break;
            }
    }
}

void MdiArea::maximize(Window* child) {
    child->showWindow(SW_SHOWMAXIMIZED);
    activate(child);
}

void MdiArea::restore(Window* child) {
    child->showWindow(SW_RESTORE);
    arrangeIcons();
    activate(child);
}

void MdiArea::arrangeIcons() {
    Rect c = clientRect();
    // The row is one caption and two frame widths high; tileHorizontally() keeps the same height
    // free.
    int h = Metrics().cyCaption + 2 * Metrics().cyFrame;
    int x = 0;
    for (Window* w : mdiChildren_) {
        if (!w->isIconic())
            continue;
        w->moveWindow(Rect::fromSize(x, c.bottom - h, kIconWidth, h));
        x += kIconWidth;
    }
}

void MdiArea::tileHorizontally() {
    std::vector<Window*> open;
    for (Window* w : mdiChildren_)
        if (!w->isIconic() && w->isVisible())
            open.push_back(w);
    if (open.empty())
        return;
    bool icons = std::any_of(mdiChildren_.begin(), mdiChildren_.end(),
                             [](Window* w) { return w->isIconic(); });
    Rect c = clientRect();
    if (icons)
        c.bottom -= Metrics().cyCaption + 2 * Metrics().cyFrame;
    int n = static_cast<int>(open.size());
    for (int i = 0; i < n; ++i) {
        if (open[i]->isZoomed())
            open[i]->showWindow(SW_RESTORE);
        // Each edge is computed from the full height, so rounding leaves no gap: 100 pixels for
        // three children give 0 to 33, 33 to 66 and 66 to 100. The product is 64-bit so that it
        // cannot overflow.
        int top = c.top + static_cast<int>(static_cast<int64_t>(c.height()) * i / n);
        int bottom = c.top + static_cast<int>(static_cast<int64_t>(c.height()) * (i + 1) / n);
        open[i]->moveWindow({c.left, top, c.right, bottom});
    }
}

void MdiArea::cascade() {
    int step = Metrics().cyCaption + Metrics().cyFrame;
    Rect c = clientRect();
    int i = 0;
    for (Window* w : mdiChildren_) {
        if (w->isIconic())
            continue;
        if (w->isZoomed())
            w->showWindow(SW_RESTORE);
        // The offset grows by one step per open child: in an 800 by 600 area each is 600 by 450,
        // and the third lies two steps in. Raising them in list order leaves the last on top.
        int off = step * i++;
        w->moveWindow({c.left + off, c.top + off, c.left + off + c.width() * 3 / 4,
                       c.top + off + c.height() * 3 / 4});
        if (w->widget())
            w->widget()->raise();
    }
}

LResult MdiArea::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg == WM_SIZE) {
        // The row hangs from the bottom edge and maximised children fill the area, so both are
        // redone when the size changes.
        arrangeIcons();
        for (Window* w : mdiChildren_)
            if (w->isZoomed())
                w->showWindow(SW_SHOWMAXIMIZED);
    }
    return Window::onMessage(msg, wparam, lparam);
}

} // namespace platform
