/*
 * Finds windows by screen point, reads a parent's pixels for a transparent child, sets icons, and
 * raises and lists top-level windows. The point search settles on a top-level window first and
 * then descends through its children. Raising records each widget in a shared order list, and the
 * stacking list is rebuilt from that record, so a raise made directly on a widget does not show in
 * it.
 */
#include "platform/ui/windows/window_services.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/window.h"

namespace platform {

namespace {

bool Shows(const Window* w) {
    return w && w->widget() && w->widget()->isVisible();
}

// The region test takes window coordinates, so the point is shifted by the window's corner: (110,
// 70) in a window at (100, 50) is tested as (10, 20).
bool Holds(const Window* w, Point screen) {
    Rect s = w->screenRect();
    return s.contains(screen) && w->regionContains({screen.x - s.left, screen.y - s.top});
}

// The deepest child at the point; later children lie above earlier ones.
Window* ChildAt(Window* w, Point screen) {
    const auto& children = w->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        Window* c = *it;
        // An owned window also stands in children() but is top-level itself, so the style test
        // keeps the descent out of it.
        if ((c->style() & WS_CHILD) && Shows(c) && Holds(c, screen))
            return ChildAt(c, screen);
    }
    return w;
}

} // namespace

Window* WindowFromPoint(Point screen) {
    if (!QApplication::instance())
        return nullptr;
    // The window system's own answer first (it knows the stacking order),
    // then every shown top-level window, newest first.
    QWidget* top = QApplication::topLevelAt(QPoint(screen.x, screen.y));
    Window* w = top ? Window::fromWidget(top) : nullptr;
    // The widget Qt names may belong to no Window, or to one whose region leaves the point out;
    // only then are the other top-level windows tried.
    if (!Shows(w) || !Holds(w, screen)) {
        w = nullptr;
        const QWidgetList all = QApplication::topLevelWidgets();
        for (auto it = all.rbegin(); it != all.rend() && !w; ++it) {
            Window* c = Window::fromWidget(*it);
            if (Shows(c) && Holds(c, screen))
                w = c;
        }
    }
    return w ? ChildAt(w, screen) : nullptr;
}

QImage CaptureParentPixels(Window* child) {
    Window* parent = child ? child->parent() : nullptr;
    if (!parent || !child->exists() || !(child->style() & WS_CHILD))
        return QImage();
    Rect r = child->windowRect();
    Rect c = child->clientRect();
    // Adds up two offsets: the child's corner within the parent's image, and the child's client
    // area within the child. With the corner at (14, 44) and a border of 2, the copy starts at
    // (16, 46).
    Point origin = parent->clientToWindow({r.left, r.top});
    Point inner = child->clientToWindow({0, 0});
    return parent->image().copy(origin.x + inner.x, origin.y + inner.y, c.width(), c.height());
}

void SetWindowIcon(Window* window, int iconId) {
    const std::string path = ResourceIconPath(iconId);
    if (window && window->widget() && !path.empty())
        window->widget()->setWindowIcon(QIcon(QString::fromStdString(path)));
}

bool SetApplicationIcon(int iconId) {
    const std::string path = ResourceIconPath(iconId);
    const QIcon icon(QString::fromStdString(path));
    if (path.empty() || icon.isNull())
        return false;
    QApplication::setWindowIcon(icon);
    return true;
}

} // namespace platform

namespace platform {

bool IsActiveWindow(const Window* window) {
    QWidget* active = QApplication::activeWindow();
    return window && active && Window::fromWidget(active) == window;
}

namespace {

// The top-level widgets in the order this layer raised them, newest last.
std::vector<QPointer<QWidget>>& RaiseOrder() {
    static std::vector<QPointer<QWidget>> order;
    return order;
}

void Raise(QWidget* w) {
    auto& order = RaiseOrder();
    // Dead widgets and the old place of w go first, so a widget stands in the list once, at its
    // latest raise.
    std::erase_if(order, [w](const QPointer<QWidget>& p) { return p.isNull() || p == w; });
    order.emplace_back(w);
    w->raise();
}

// A window and then its shown owned windows above it, as a desktop keeps
// owned windows above their owner.
void RaiseWithOwned(Window* window) {
    Raise(window->widget());
    for (Window* c : window->children())
        if (!(c->style() & WS_CHILD) && Shows(c))
            RaiseWithOwned(c);
}

} // namespace

void RaiseAndActivate(Window* window) {
    if (!window || !window->exists())
        return;
    RaiseWithOwned(window);
    // Comes after the raising, so the window asked for is activated and not an owned one above it.
    window->widget()->activateWindow();
}

std::vector<Window*> TopLevelStacking() {
    std::vector<Window*> stack;
    if (!QApplication::instance())
        return stack;
    auto& order = RaiseOrder();
    const auto raised = [&order](QWidget* w) {
        return std::find(order.begin(), order.end(), w) != order.end();
    };
    for (QWidget* w : QApplication::topLevelWidgets())
        if (Window* c = Window::fromWidget(w); Shows(c) && !raised(w))
            stack.push_back(c);
    // A QPointer turns null when its widget is destroyed, so entries not yet pruned by Raise are
    // skipped here.
    for (const QPointer<QWidget>& w : order)
        if (Window* c = w ? Window::fromWidget(w) : nullptr; Shows(c))
            stack.push_back(c);
    return stack;
}

bool IsRightButtonDown() {
    return (QGuiApplication::mouseButtons() & Qt::RightButton) != 0;
}

} // namespace platform
