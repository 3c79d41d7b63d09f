/*
 * Turns Qt events on a window's widget into numbered messages and dispatches them to the owning
 * window, which is skipped once `owner_` is null. Mouse events share one path that settles
 * capture, window shape, frame dragging and the hit test before it picks a client or a frame
 * message. Keys are first offered to the target window and its parents, and a press may then be
 * followed by its character. Handlers may destroy windows, so the key and posted-message paths
 * check a pointer against `LiveWindows()` before they rely on it.
 */
#include "platform/ui/windows/window_internal.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>

#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/core/documents/file_drop.h"
#include "platform/ui/core/messages/key_state.h"

namespace platform {

using namespace window_internal;

namespace window_internal {

// The result combines freely: Shift held with the left button down gives MK_SHIFT | MK_LBUTTON.
uint32_t KeyFlags(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    uint32_t f = 0;
    if (mods & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        f |= MK_CONTROL;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    return f;
}

// Whether the X server still holds the key down. Its auto-repeat sends a
// release and a press for each repeat, which Qt does not always pair up;
// such a release of a key still held is no release.
bool X11KeyStillDown(uint32_t keyCode) {
    // The server's key map is 32 bytes with one bit for each key code, so a code above 255 would
    // index past its end. Zero means that the event carried no native code.
    if (keyCode == 0 || keyCode > 255)
        return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    // This waits for the server's answer. The caller owns the reply, which xcb allocates with
    // malloc, so it must go back through `free`.
    xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!r)
        return false;
    // Key code 38, for example, is bit 6 of byte 4.
    const bool down = (r->keys[keyCode / 8] >> (keyCode % 8)) & 1;
    std::free(r);
    return down;
}

// Letters and digits pass through unchanged because Qt and the virtual keys both use their ASCII
// codes. A key without an entry gives 0, and `key` then relies on the scan code or the text.
uint32_t VirtualKey(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<uint32_t>(key);
    // Both numberings run without gaps, so F5 becomes VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + static_cast<uint32_t>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Plus:
        return 0xBB;
    case Qt::Key_Minus:
        return 0xBD;
    default:
        return 0;
    }
}

} // namespace window_internal

// Does nothing without an X11 connection, for a widget that is not a window, or for an empty name.
void SetX11WindowClass(QWidget* w, const std::string& name) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !w || !w->isWindow() || name.empty())
        return;
    // Instance and class, each ended by a NUL.
    std::string value = name + '\0' + name + '\0';
    // The size is passed explicitly because the value contains NULs: the name "ab" makes six
    // bytes.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(w->winId()),
                        XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<uint32_t>(value.size()),
                        value.data());
    // xcb only queues requests; the flush sends this one now.
    xcb_flush(c);
}

// Handles here what `QWidget::event` would not deliver as the window needs it; everything else
// falls through to Qt at the end.
bool WindowWidget::event(QEvent* e) {
    if (e->type() == kPostedMessageEvent) {
        auto* pm = static_cast<PostedMessageEvent*>(e);
        // The target may have been destroyed while the message waited in the queue. Its pointer is
        // only looked up in the live set, never followed, and a message for a dead window is
        // dropped but still counts as handled.
        if (owner_ && LiveWindows().count(pm->target))
            owner_->dispatch(pm->msg, pm->wparam, pm->lparam);
        return true;
    }
    // Tab would move Qt's focus; with a hidden focus child it is a key.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && owner_ &&
        owner_->keyFocus_) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            key(k, e->type() == QEvent::KeyPress);
            return true;
        }
    }
    // The text is asked for when the tip is due, so it can depend on the current state. An empty
    // answer also hides a tip that is still showing.
    if (e->type() == QEvent::ToolTip) {
        const std::string tip = owner_ ? RequestToolTip(owner_) : std::string();
        auto* help = static_cast<QHelpEvent*>(e);
        if (tip.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), QString::fromUtf8(Utf8FromCp1252(tip)), this);
        return true;
    }
    return QWidget::event(e);
}

// Exposing the widget again costs only a copy of the image; the window's own painting runs just
// when something was invalidated.
void WindowWidget::paintEvent(QPaintEvent*) {
    if (!owner_)
        return;
    if (owner_->dirty_)
        owner_->paintNow();
    QPainter p(this);
    p.drawImage(0, 0, owner_->backing_);
}

// The backing image is resized before WM_SIZE goes out, so a handler that draws at once finds the
// new size. The margins are widths, not edges: a 200 by 100 widget with margins 4, 23, 4, 4 puts
// the inner widget at (4, 23) with size 192 by 73.
void WindowWidget::resizeEvent(QResizeEvent*) {
    if (!owner_)
        return;
    owner_->resizeBacking();
    if (owner_->inner_) {
        Rect m = owner_->nonClientMargins();
        owner_->inner_->setGeometry(m.left, m.top, width() - m.left - m.right,
                                    height() - m.top - m.bottom);
    }
    Rect c = owner_->clientRect();
    owner_->dispatch(WM_SIZE, 0, MakeLParam(c.width(), c.height()));
}

void WindowWidget::moveEvent(QMoveEvent*) {
    if (owner_)
        owner_->dispatch(WM_MOVE, 0, 0);
}

// Ignoring the event keeps Qt from closing the widget by itself; what happens to the window is
// left to the handling of WM_CLOSE.
void WindowWidget::closeEvent(QCloseEvent* e) {
    e->ignore();
    if (owner_)
        owner_->dispatch(WM_CLOSE, 0, 0);
}

void WindowWidget::focusInEvent(QFocusEvent*) {
    if (owner_)
        owner_->dispatch(WM_SETFOCUS, 0, 0);
}

void WindowWidget::focusOutEvent(QFocusEvent*) {
    if (owner_)
        owner_->dispatch(WM_KILLFOCUS, 0, 0);
}

void WindowWidget::changeEvent(QEvent* e) {
    if (owner_ && e->type() == QEvent::ActivationChange && isWindow()) {
        const bool active = isActiveWindow();
        owner_->dispatch(WM_NCACTIVATE, active ? 1 : 0, 0);
        // A modeless window a frame owns keeps the frame looking active
        // while it is the active one.
        Window* frame = owner_->parent();
        if (frame && !(owner_->style() & WS_CHILD) && !isModal() && LiveWindows().count(frame) &&
            frame->exists()) {
            // The flag is set before the frame is told, so its handler already sees the new value.
            // The message itself carries the frame's real activation, which is 0 while the
            // modeless window is active.
            frame->setStayActive(active);
            frame->dispatch(WM_NCACTIVATE, frame->widget()->isActiveWindow() ? 1 : 0, 0);
        }
    }
    QWidget::changeEvent(e);
}

// Keeps the order of the list and skips addresses that are not local files. Null data gives an
// empty list, which `dragEnterEvent` takes as nothing to accept.
std::vector<std::string> WindowWidget::LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data != nullptr && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files.push_back(url.toLocalFile().toStdString());
    return files;
}

void WindowWidget::dragEnterEvent(QDragEnterEvent* e) {
    if (owner_ && owner_->acceptFiles_ && !LocalFiles(e->mimeData()).empty())
        e->acceptProposedAction();
    else
        e->ignore();
}

// The file list was examined on entry and is not built again for each move. Whether input is
// refused can change while the drag hovers, so that is asked here.
void WindowWidget::dragMoveEvent(QDragMoveEvent* e) {
    if (owner_ && owner_->acceptFiles_ && !owner_->inputRefused())
        e->acceptProposedAction();
    else
        e->ignore();
}

void WindowWidget::dropEvent(QDropEvent* e) {
    if (!owner_ || !owner_->acceptFiles_)
        return;
    const Rect m = owner_->nonClientMargins();
    const QPoint at = e->position().toPoint();
    // The drop point becomes a client point: with margins 4 and 23, widget point (10, 30) becomes
    // (6, 7).
    DroppedFiles drop =
        DropFromUriList(LocalFiles(e->mimeData()), {at.x() - m.left, at.y() - m.top});
    e->acceptProposedAction();
    // The message carries a pointer to a local object, so a handler must copy whatever it needs
    // after it returns.
    owner_->dispatch(WM_DROPFILES, reinterpret_cast<WParam>(&drop), 0);
}

// `ncMsg` is the message for a hit on the frame; 0 means that such a hit is dropped. A window that
// refuses input still gets the mouse while it holds the capture, so that it can finish what it
// began.
void WindowWidget::mouse(QMouseEvent* e, uint32_t clientMsg, uint32_t ncMsg) {
    if (!owner_ || (owner_->inputRefused() && g_capture != owner_))
        return;
    Window* target = owner_;
    Point wp{int(e->position().x()), int(e->position().y())};
    // Outside the window's shape the mouse reaches nothing, as on a
    // display that cuts the window to it.
    if (!g_capture && !owner_->regionContains(wp))
        return;
    // The position is converted by way of the screen into the capturing window's coordinates. It
    // may be negative or lie beyond that window's size.
    if (g_capture && g_capture != owner_ && g_capture->widget()) {
        QPoint g = g_capture->widget()->mapFromGlobal(e->globalPosition().toPoint());
        target = g_capture;
        wp = {g.x(), g.y()};
    }
    uint32_t flags = KeyFlags(e->modifiers(), e->buttons());
    // A button-up message never reports its own button as held, whatever the event says; the other
    // buttons keep their flags.
    if (clientMsg == WM_LBUTTONUP || clientMsg == WM_RBUTTONUP || clientMsg == WM_MBUTTONUP)
        flags &= ~(clientMsg == WM_LBUTTONUP   ? MK_LBUTTON
                   : clientMsg == WM_RBUTTONUP ? MK_RBUTTON
                                               : MK_MBUTTON);
    // `ncDrag_` holds the hit code of the frame part being dragged, or 0. During a drag the moves
    // change the window rectangle and are not sent as WM_MOUSEMOVE, and the release that ends it
    // is swallowed too.
    if (clientMsg == WM_MOUSEMOVE && ncDrag_ && target == owner_) {
        dragTo(e->globalPosition().toPoint());
        return;
    }
    if (clientMsg == WM_LBUTTONUP && ncDrag_) {
        ncDrag_ = 0;
        return;
    }
    int hit = HTCLIENT;
    // A captured mouse skips the hit test and counts as client input wherever it is. Otherwise the
    // window is asked with a screen point, for which the margins come off first: a point 10 below
    // the window top with a top margin of 23 has client y -13.
    if (g_capture != target) {
        hit = static_cast<int>(target->dispatch(
            WM_NCHITTEST, 0,
            LParamFromPoint(target->clientToScreen(
                {wp.x - target->nonClientMargins().left, wp.y - target->nonClientMargins().top}))));
    }
    if (hit == HTCLIENT || g_capture == target) {
        Rect m = target->nonClientMargins();
        target->dispatch(clientMsg, flags, MakeLParam(wp.x - m.left, wp.y - m.top));
    } else if (ncMsg) {
        QPoint g = e->globalPosition().toPoint();
        // Stored before the dispatch, because `dragTo` measures from this point and rectangle if
        // handling the press starts a drag.
        if (ncMsg == WM_NCLBUTTONDOWN) {
            dragStart_ = g;
            dragRect_ = target->windowRect();
        }
        // Frame messages carry the hit code and screen coordinates, unlike the client messages
        // above.
        target->dispatch(ncMsg, static_cast<WParam>(hit), MakeLParam(g.x(), g.y()));
    }
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
    switch (e->button()) {
    case Qt::LeftButton:
        mouse(e, WM_LBUTTONDOWN, WM_NCLBUTTONDOWN);
        break;
    case Qt::RightButton:
        mouse(e, WM_RBUTTONDOWN, WM_NCRBUTTONDOWN);
        break;
    case Qt::MiddleButton:
        mouse(e, WM_MBUTTONDOWN, 0);
        break;
    default:
        break;
    }
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
    switch (e->button()) {
    case Qt::LeftButton:
        mouse(e, WM_LBUTTONUP, WM_NCLBUTTONUP);
        break;
    case Qt::RightButton:
        mouse(e, WM_RBUTTONUP, 0);
        break;
    case Qt::MiddleButton:
        mouse(e, WM_MBUTTONUP, 0);
        break;
    default:
        break;
    }
}

// Qt sends this in place of the second press, so a window sees down, up, double click, up. A
// handler that acts on every press must treat the double click as one too.
void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        mouse(e, WM_LBUTTONDBLCLK, WM_NCLBUTTONDBLCLK);
    else if (e->button() == Qt::RightButton)
        mouse(e, WM_RBUTTONDBLCLK, 0);
}

void WindowWidget::wheelEvent(QWheelEvent* e) {
    if (!owner_ || owner_->inputRefused())
        return;
    uint32_t flags = KeyFlags(e->modifiers(), e->buttons());
    int delta = e->angleDelta().y();
    QPoint g = e->globalPosition().toPoint();
    // The signed delta sits in the high 16 bits, so -120 is stored as 0xFF88 and must be read back
    // as a signed 16-bit value. The position is in screen coordinates.
    owner_->dispatch(WM_MOUSEWHEEL,
                     (static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16) | flags,
                     MakeLParam(g.x(), g.y()));
}

namespace {

// The key event a control's filter pre-translated already: when the control
// ignores it, Qt passes it on to the control's window, which must not
// pre-translate it a second time.
struct PreTranslatedKey {
    const QKeyEvent* event = nullptr;
    QEvent::Type type = QEvent::None;
    int key = 0;
    quint64 timestamp = 0;
    // The address alone proves nothing, since a later event can be created at the same place;
    // type, key and time must agree as well.
    bool matches(const QKeyEvent* e) const {
        return e == event && e->type() == type && e->key() == key && e->timestamp() == timestamp;
    }
};
PreTranslatedKey gPreTranslated;

// Returns true when the key needs no further handling.
bool PreTranslateChain(Window* from, uint32_t msg, WParam wp, LParam lp) {
    for (Window* w = from; w; w = w->parent()) {
        if (w->preTranslateMessage(msg, wp, lp))
            return true;
        // A handler may destroy the starting window and still return false. Reporting the key as
        // consumed keeps the callers from dispatching to that window.
        if (!LiveWindows().count(from))
            return true;
        // Tested after the window's own turn: a modal dialog still translates its keys, but its
        // owner is not asked.
        if (w->stopsPreTranslation())
            break;
    }
    return false;
}

// The character a key press gives, or 0 for none (Enter, Tab, Backspace and
// Esc give their control characters).
uint32_t KeyCharacter(const QKeyEvent* e, uint32_t vk) {
    // These virtual keys have the same numbers as their control characters, for example 13 for
    // Enter.
    if (vk == VK_RETURN || vk == VK_TAB || vk == VK_BACK || vk == VK_ESCAPE)
        return vk;
    const QByteArray t = e->text().toLatin1();
    // Text below 0x20, such as the 0x01 of Ctrl+A, gives no character. The unsigned cast matters
    // for letters like 0xE9, which would be negative as a signed char and fail the comparison.
    if (!t.isEmpty() && static_cast<uint8_t>(t[0]) >= 0x20)
        return static_cast<uint8_t>(t[0]);
    return 0;
}

} // namespace

// Offers a key to the window chain before the Qt control handles it; true means the control must
// not get it.
bool window_internal::PreTranslateControlKey(Window* control, QKeyEvent* e) {
    if (!control || !LiveWindows().count(control) || control->inputRefused() ||
        gPreTranslated.matches(e))
        return false;
    const bool down = e->type() == QEvent::KeyPress;
    const uint32_t vk = VirtualKey(e->key());
    // Enter and Esc go on to the control first, which passes them back to
    // its window when it has no use for them, as before.
    if (vk == VK_RETURN || vk == VK_ESCAPE)
        return false;
    SetAsyncKeyState(VK_SHIFT, (e->modifiers() & Qt::ShiftModifier) != 0);
    SetAsyncKeyState(VK_CONTROL, (e->modifiers() & Qt::ControlModifier) != 0);
    SetAsyncKeyState(VK_MENU, (e->modifiers() & Qt::AltModifier) != 0);
    const ScanCode scan = ScanCodeFromX11(e->nativeScanCode());
    const LParam lp = KeyMessageLParam(scan.code, scan.extended, e->isAutoRepeat(), !down);
    if ((vk || scan.code) && PreTranslateChain(control, down ? WM_KEYDOWN : WM_KEYUP, vk, lp))
        return true;
    if (down) {
        const uint32_t c = KeyCharacter(e, vk);
        if (c && PreTranslateChain(control, WM_CHAR, c, lp))
            return true;
    }
    // Recorded only after the chain has declined the key. Enter and Esc left earlier without a
    // record, so `key` pre-translates them if the control passes them on.
    gPreTranslated = {e, e->type(), e->key(), e->timestamp()};
    return false;
}

void WindowWidget::key(QKeyEvent* e, bool down) {
    if (!owner_ || owner_->inputRefused())
        return;
    // Compared before the record is cleared; clearing it on every key keeps an old entry from
    // matching a later event.
    const bool preTranslated = gPreTranslated.matches(e);
    gPreTranslated = {};
    // A held key repeats as presses only.
    const uint32_t keyCode = e->nativeScanCode();
    if (!down && (e->isAutoRepeat() || X11KeyStillDown(keyCode)))
        return;
    const bool wasDown = NoteKeyCode(keyCode, down);
    // The top-level hands its keys to the hidden child that holds the focus.
    Window* target = owner_;
    // The remembered child may have been destroyed or moved under another top-level window; the
    // key then stays with this one.
    if (Window* f = owner_->keyFocus_; f && LiveWindows().count(f) && f->topLevel() == owner_)
        target = f;
    uint32_t vk = VirtualKey(e->key());
    // The modifiers as the event carries them, so a key pressed while
    // another program had the focus is known too.
    SetAsyncKeyState(VK_SHIFT, (e->modifiers() & Qt::ShiftModifier) != 0);
    SetAsyncKeyState(VK_CONTROL, (e->modifiers() & Qt::ControlModifier) != 0);
    SetAsyncKeyState(VK_MENU, (e->modifiers() & Qt::AltModifier) != 0);
    if (vk)
        SetAsyncKeyState(vk, down);
    const ScanCode scan = ScanCodeFromX11(keyCode);
    // Keys without a virtual key of the table still reach the window by
    // their scan code.
    if (!vk && scan.code == 0 && e->text().isEmpty())
        return;
    // A press counts as a repeat if Qt says so or if the key was already noted as down, which
    // covers repeats that arrive without the flag.
    const LParam lp =
        KeyMessageLParam(scan.code, scan.extended, e->isAutoRepeat() || (down && wasDown), !down);
    const uint32_t msg = down ? WM_KEYDOWN : WM_KEYUP;
    if (vk || scan.code) {
        if (!preTranslated && PreTranslateChain(target, msg, vk, lp))
            return;
        target->dispatch(msg, vk, lp);
        // Handling the key may have destroyed the target, as when Enter closes a dialog, and no
        // character may follow then.
        if (!LiveWindows().count(target))
            return;
    }
    if (!down)
        return;
    const uint32_t c = KeyCharacter(e, vk);
    if (!c || (!preTranslated && PreTranslateChain(target, WM_CHAR, c, lp)))
        return;
    target->dispatch(WM_CHAR, c, lp);
}

// Works from the rectangle at the start of the drag and the total distance, not from the last
// step. A window held at its minimum size therefore follows the mouse again at the right place.
void WindowWidget::dragTo(QPoint g) {
    Window* w = owner_;
    int dx = g.x() - dragStart_.x(), dy = g.y() - dragStart_.y();
    Rect r = dragRect_;
    if (ncDrag_ == HTCAPTION) {
        w->moveWindow(r.offset(dx, dy));
        return;
    }
    // Corner codes appear in two of these tests, so HTTOPLEFT moves the left and the top edge.
    if (ncDrag_ == HTLEFT || ncDrag_ == HTTOPLEFT || ncDrag_ == HTBOTTOMLEFT)
        r.left += dx;
    if (ncDrag_ == HTRIGHT || ncDrag_ == HTTOPRIGHT || ncDrag_ == HTBOTTOMRIGHT)
        r.right += dx;
    if (ncDrag_ == HTTOP || ncDrag_ == HTTOPLEFT || ncDrag_ == HTTOPRIGHT)
        r.top += dy;
    if (ncDrag_ == HTBOTTOM || ncDrag_ == HTBOTTOMLEFT || ncDrag_ == HTBOTTOMRIGHT)
        r.bottom += dy;
    // Filled in before the window is asked, so one that leaves the record alone gets a minimum of
    // 1 by 1.
    MinMaxInfo mmi{};
    mmi.minTrackSize = {1, 1};
    mmi.maxTrackSize = {100000, 100000};
    w->dispatch(WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&mmi));
    // The edge being dragged gives way and the opposite one stays. With edges 200 and 400 and a
    // minimum of 100, dragging the left edge by 150 gives 350, which is set back to 300.
    if (r.width() < mmi.minTrackSize.x) {
        if (r.left != dragRect_.left)
            r.left = r.right - mmi.minTrackSize.x;
        else
            r.right = r.left + mmi.minTrackSize.x;
    }
    // The same for the height: with top 100, bottom 180 and a minimum of 50, dragging the bottom
    // up by 60 gives 120, which becomes 150.
    if (r.height() < mmi.minTrackSize.y) {
        if (r.top != dragRect_.top)
            r.top = r.bottom - mmi.minTrackSize.y;
        else
            r.bottom = r.top + mmi.minTrackSize.y;
    }
    w->moveWindow(r);
}

} // namespace platform
