/*
 * Drives windows from code by building Qt mouse, key and close events and handing them to
 * sendEvent, which returns after the handlers have run. Since a handler may delete its target, the
 * functions that send a pair of events look for the target again before the second. SendClick,
 * SendKey and SendCloseRequest work on the active modal widget when given no window, while
 * SendMouse and SendKeyToWindow then do nothing. The message box functions search the active modal
 * box and click through the same path as SendClick.
 */
#include "platform/ui/windows/synthetic_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>

#include "platform/ui/windows/window.h"

namespace platform {

namespace {

QWidget* TopWidget(Window* window) {
    // A given window that has no widget yields null, not the modal widget, so input for a closed
    // window does not land elsewhere.
    if (window)
        return window->exists() ? window->widget() : nullptr;
    return QApplication::activeModalWidget();
}

void ClickWidget(QWidget* top, QPoint p) {
    // The event goes to the child under the point, in that child's coordinates: for a button at
    // (20, 30), the point (25, 36) becomes (5, 6).
    QWidget* target = top->childAt(p);
    if (!target)
        target = top;
    QPoint local = target->mapFrom(top, p);
    QPoint global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The press may have ended the window (a button that acts at once).
    if (!QApplication::allWidgets().contains(target))
        return;
    // The buttons argument is the state after the event, so a release names the left button but
    // reports none held.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Gives 0 for a key without a mapping. Letters and digits have the same values in both sets and
// pass through unchanged.
int QtKey(uint32_t vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return static_cast<int>(vk);
    // Function keys run consecutively on both sides, so VK_F1 + 4 becomes Qt::Key_F5.
    if (vk >= VK_F1 && vk < VK_F1 + 24)
        return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
    switch (vk) {
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_SPACE:
        return Qt::Key_Space;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_LEFT:
        return Qt::Key_Left;
    case VK_RIGHT:
        return Qt::Key_Right;
    case VK_UP:
        return Qt::Key_Up;
    case VK_DOWN:
        return Qt::Key_Down;
    default:
        return 0;
    }
}

QMessageBox* ShowingBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

} // namespace

void SendClick(Window* window, Point windowPoint) {
    if (QWidget* top = TopWidget(window))
        ClickWidget(top, {windowPoint.x, windowPoint.y});
}

void SendKey(Window* window, uint32_t virtualKey) {
    QWidget* top = TopWidget(window);
    if (!top)
        return;
    QWidget* target = top->focusWidget() ? top->focusWidget() : top;
    const int key = QtKey(virtualKey);
    // Text widgets insert an event's text, not its key code, so it is made here: 'B' (66) becomes
    // 98, 'b'. Keys such as the arrows carry none.
    const QString text = virtualKey == VK_RETURN   ? QString("\r")
                         : virtualKey == VK_ESCAPE ? QString(QChar(27))
                         : virtualKey == VK_SPACE  ? QString(" ")
                         : virtualKey >= 'A' && virtualKey <= 'Z'
                             ? QString(QChar(static_cast<char16_t>(virtualKey - 'A' + 'a')))
                         : virtualKey >= '0' && virtualKey <= '9'
                             ? QString(QChar(static_cast<char16_t>(virtualKey)))
                             : QString();
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    // The key press may have closed the window, as Escape does in a dialog; the pointer is only
    // compared here, not followed.
    if (!QApplication::allWidgets().contains(target))
        return;
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

namespace {

// The button state left by the last press or release. It is shared between windows and calls, so
// moves sent after a press arrive as a drag.
Qt::MouseButtons gHeld = Qt::NoButton;

Qt::MouseButton QtButton(MouseButton b) {
    switch (b) {
    case MouseButton::Right:
        return Qt::RightButton;
    case MouseButton::Middle:
        return Qt::MiddleButton;
    default:
        return Qt::LeftButton;
    }
}

} // namespace

void SendMouse(Window* window, MouseInput input, Point point, MouseButton button) {
    if (!window || !window->exists())
        return;
    QWidget* w = window->widget();
    const QPointF local(point.x, point.y);
    const QPointF global = w->mapToGlobal(local);
    const Qt::MouseButton b = QtButton(button);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButtons held = gHeld;
    switch (input) {
    case MouseInput::Press:
        type = QEvent::MouseButtonPress;
        held = gHeld = b;
        break;
    case MouseInput::DoubleClick:
        type = QEvent::MouseButtonDblClick;
        held = gHeld = b;
        break;
    case MouseInput::Release:
        type = QEvent::MouseButtonRelease;
        held = gHeld = Qt::NoButton;
        break;
    case MouseInput::Move:
        break;
    }
    // A move has no button that caused it, so after a left press it reports NoButton as its button
    // and Left as held.
    QMouseEvent e(type, local, global, input == MouseInput::Move ? Qt::NoButton : b, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void SendKeyToWindow(Window* window, uint32_t virtualKey, bool alt, uint32_t x11KeyCode) {
    if (!window || !window->exists())
        return;
    QWidget* target = window->widget();
    const int key = QtKey(virtualKey);
    const Qt::KeyboardModifiers modifiers = alt ? Qt::AltModifier : Qt::NoModifier;
    // x11KeyCode travels as the native scan code. No text is passed, unlike in SendKey.
    QKeyEvent down(QEvent::KeyPress, key, modifiers, x11KeyCode, 0, 0);
    QApplication::sendEvent(target, &down);
    if (!QApplication::allWidgets().contains(target))
        return;
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, x11KeyCode, 0, 0);
    QApplication::sendEvent(target, &up);
}

void DeliverPostedEvents() {
    QCoreApplication::sendPostedEvents();
}

void SendCloseRequest(Window* window) {
    if (QWidget* top = TopWidget(window)) {
        QCloseEvent e;
        QApplication::sendEvent(top, &e);
    }
}

void MovePointer(Point screen) {
    QCursor::setPos(screen.x, screen.y);
}

void CloseActivePopup() {
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

Window* ActiveModalWindow() {
    return Window::fromWidget(QApplication::activeModalWidget());
}

bool MessageBoxShowing() {
    return ShowingBox() != nullptr;
}

bool ClickMessageBoxButton(int code) {
    QMessageBox* box = ShowingBox();
    if (!box)
        return false;
    for (QAbstractButton* b : box->buttons()) {
        // A hidden button is passed over even when its code matches.
        if (b->property("endCode").toInt() != code || !b->isVisible())
            continue;
        // The centre is mapped into box coordinates, where ClickWidget looks up the child under
        // the point.
        ClickWidget(box, b->mapTo(box, b->rect().center()));
        return true;
    }
    return false;
}

bool ShowingMessageBoxLayout(MessageBoxLayout& out) {
    QMessageBox* box = ShowingBox();
    if (!box)
        return false;
    // This is the object name Qt gives the text label of a QMessageBox. When it is not found, out
    // is left untouched.
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    if (!label)
        return false;
    out.box = Rect::fromSize(0, 0, box->width(), box->height());
    QRect g(label->mapTo(box, QPoint(0, 0)), label->size());
    out.text = Rect::fromSize(g.x(), g.y(), g.width(), g.height());
    out.needed = label->heightForWidth(label->width());
    // A label that does not wrap has no height for a width and gives -1; its size hint then
    // supplies the height.
    if (out.needed < 0)
        out.needed = label->sizeHint().height();
    return true;
}

} // namespace platform
