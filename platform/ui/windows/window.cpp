/*
 * Gives Qt widgets a message-driven window interface. create pairs a Window with a WindowWidget,
 * and destroy, widgetGone or the destructor ends the pairing. Messages pass through dispatch to
 * the hooks, if there are any, or to onMessage, which falls back on defWindowProc. Painting runs
 * as a series of messages into a backing image that image and grab hand out. The set of live
 * windows and the mouse capture are shared by all windows. A handler may destroy its window, so
 * create and showWindow test widget_ again after sending.
 */
#include "platform/ui/windows/window.h"
#include "platform/ui/windows/window_internal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/core/documents/file_drop.h"
#include "platform/ui/core/geometry/log_font.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/drawing/font.h"

namespace platform {

namespace window_internal {

// Live windows, so a posted message or a timer for a destroyed window is
// dropped instead of delivered.
std::unordered_set<const Window*>& LiveWindows() {
    // Built on first use, so a window constructed during static initialisation finds it ready.
    static std::unordered_set<const Window*> s;
    return s;
}

// At most one window holds the capture. The pointer is cleared when that window loses its widget,
// or it would outlive the window.
Window* g_capture = nullptr;

} // namespace window_internal

using namespace window_internal;

Window::Window() {
    LiveWindows().insert(this);
}

Window::~Window() {
    // Deleting a window that still has its widget repeats the steps of destroy, but deletes the
    // widget at once and does not call postNcDestroy. The derived part is already gone, so any
    // virtual call from here reaches Window's own version.
    if (widget_ && !destroying_) {
        destroying_ = true;
        // The loop runs over a copy because a child deleted on the way calls removeChild, which
        // changes children_.
        for (Window* c : std::vector<Window*>(children_))
            c->destroy();
        dispatch(WM_DESTROY, 0, 0);
        dispatch(WM_NCDESTROY, 0, 0);
        UiTimers().killAll(this);
        if (g_capture == this)
            releaseCapture();
        WindowWidget* w = widget_;
        widget_ = nullptr;
        w->detach();
        delete w;
    }
    // The loop relies on hookWindow(nullptr) taking the head off hooks_; a hook that stayed would
    // keep it running for ever.
    while (hooks_)
        hooks_->hookWindow(nullptr);
    if (parent_)
        parent_->removeChild(this);
    // Children that outlive this window must not call removeChild on it from their own
    // destructors.
    for (Window* c : children_)
        c->parent_ = nullptr;
    LiveWindows().erase(this);
}

bool Window::create(const std::string& text, uint32_t style, const Rect& rect, Window* parent,
                    int id) {
    if (widget_)
        return false;
    text_ = text;
    style_ = style;
    id_ = id;
    parent_ = parent;
    QWidget* qparent = parent ? parent->widget_ : nullptr;
    Qt::WindowFlags flags;
    if (!(style & WS_CHILD)) {
        // Top-level windows get no frame from the window manager; the frame is painted through
        // WM_NCPAINT.
        flags = Qt::Window | Qt::FramelessWindowHint;
        if (parent)
            flags |= Qt::Tool;
    }
    // For a top-level window the parent is its owner. The Qt::Window flag keeps the widget a
    // separate window, but Qt still deletes it along with the owner.
    widget_ = new WindowWidget(this, (style & WS_CHILD) ? qparent : qparent, flags);
    // A top-level window's text is its title, as WM_SETTEXT makes it.
    if (!(style & WS_CHILD) && !text.empty())
        widget_->setWindowTitle(QString::fromLatin1(text.c_str()));
    // Settings made before the widget existed are applied to it now.
    if (toolTips_)
        enableToolTips(true);
    if (acceptFiles_)
        widget_->setAcceptDrops(true);
    if (parent)
        parent->children_.push_back(this);
    normalRect_ = rect;
    Rect r = rect;
    // A child's rectangle is relative to the parent's client area, while Qt counts from the
    // widget's corner. With parent margins of 4 on the left and 23 on top, a child at (10, 10) is
    // placed at (14, 33).
    if (style & WS_CHILD && parent) {
        Rect m = parent->nonClientMargins();
        r = r.offset(m.left, m.top);
    }
    widget_->setGeometry(r.left, r.top, std::max(r.width(), 0), std::max(r.height(), 0));
    if (!regionPolygon_.empty())
        widget_->setMask(region_);
    resizeBacking();
    if (!(style & WS_CHILD))
        SetX11WindowClass(widget_, className_);
    if ((style & WS_DISABLED) && (style & WS_CHILD))
        widget_->setEnabled(false);
    // A handler refuses the window by returning -1, and the half-made window is then destroyed.
    if (dispatch(WM_CREATE, 0, 0) == -1) {
        destroy();
        return false;
    }
    // The handler may also have destroyed the window itself while returning another value.
    if (!widget_)
        return false;
    // This reads style_, not the argument, since the WM_CREATE handler may have changed the style.
    if (style_ & WS_VISIBLE)
        widget_->show();
    return true;
}

void Window::destroy() {
    // A handler for WM_DESTROY may call destroy again; the flag makes that inner call return
    // without effect.
    if (!widget_ || destroying_)
        return;
    destroying_ = true;
    for (Window* c : std::vector<Window*>(children_))
        c->destroy();
    dispatch(WM_DESTROY, 0, 0);
    dispatch(WM_NCDESTROY, 0, 0);
    UiTimers().killAll(this);
    if (g_capture == this)
        releaseCapture();
    WindowWidget* w = widget_;
    // An owned window that goes while it is the active one no longer keeps
    // its frame looking active (the hidden widget tells nobody).
    Window* frame = parent_;
    // This must be asked before the widget is hidden, because a hidden widget is no longer the
    // active window.
    const bool keptActive = !(style_ & WS_CHILD) && frame && LiveWindows().count(frame) &&
                            frame->exists() && frame->stayActive() && w->isActiveWindow();
    widget_ = nullptr;
    inner_ = nullptr;
    w->detach();
    w->hide();
    if (keptActive) {
        frame->setStayActive(false);
        frame->dispatch(WM_NCACTIVATE, frame->widget()->isActiveWindow() ? 1 : 0, 0);
    }
    // destroy may be running inside one of this widget's own event handlers, so the deletion waits
    // for the event loop.
    w->deleteLater();
    destroying_ = false;
    // This call stays last and nothing touches the object after it, so it may delete the window.
    // destroying_ is already reset, so it may also create the window anew.
    postNcDestroy();
}

void Window::widgetGone() {
    // Qt deleted the widget with its parent: the window is gone without its
    // messages (the parent's destroy has sent them to its children first).
    widget_ = nullptr;
    inner_ = nullptr;
    UiTimers().killAll(this);
    if (g_capture == this)
        g_capture = nullptr;
}

void Window::removeChild(Window* w) {
    std::erase(children_, w);
    if (Window* top = topLevel(); top->keyFocus_ == w)
        top->keyFocus_ = nullptr;
}

LResult Window::dispatch(uint32_t msg, WParam wparam, LParam lparam) {
    // The message stays on the context stack while it is handled, so nested sends pile up and come
    // off in reverse order.
    ContextStack().push_back({this, msg, wparam, lparam});
    LResult r;
    // WM_NCDESTROY is the last message: the hooks are taken off first and do not see it. After the
    // handler returns, no member is read, so the handler may delete the window.
    if (msg == WM_NCDESTROY) {
        while (hooks_)
            hooks_->hookWindow(nullptr);
        r = onMessage(msg, wparam, lparam);
    } else if (hooks_) {
        r = hooks_->windowProc(msg, wparam, lparam);
    } else {
        r = onMessage(msg, wparam, lparam);
    }
    ContextStack().pop_back();
    return r;
}

LResult Window::sendMessage(uint32_t msg, WParam wparam, LParam lparam) {
    QCoreApplication* app = QCoreApplication::instance();
    // A call from another thread is run on the GUI thread and waits for its result. The GUI thread
    // must not be waiting for the caller meanwhile, or both stand still. The window may go before
    // its turn comes, and the result is then 0.
    if (app && QThread::currentThread() != app->thread() && widget_) {
        LResult r = 0;
        QMetaObject::invokeMethod(
            widget_, [&] { r = LiveWindows().count(this) ? dispatch(msg, wparam, lparam) : 0; },
            Qt::BlockingQueuedConnection);
        return r;
    }
    return dispatch(msg, wparam, lparam);
}

bool Window::postMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (!widget_)
        return false;
    // Qt takes ownership of the event. It is delivered later, so anything lparam points to must
    // still exist by then.
    QCoreApplication::postEvent(widget_, new PostedMessageEvent(this, msg, wparam, lparam));
    return true;
}

bool Window::routeCommand(int id) {
    if (onCommand(id))
        return true;
    return false;
}

bool Window::routeUpdateCommandUI(CmdUI& ui) {
    return onUpdateCommandUI(ui.id(), ui);
}

LResult Window::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    return defWindowProc(msg, wparam, lparam);
}

int Window::defaultHitTest(Point p) const {
    // The point is in window coordinates, frame included. The tests run from region to client
    // area, outside, sizing border and caption, and the first match decides.
    if (!regionContains(p))
        return HTNOWHERE;
    Rect m = nonClientMargins();
    QSize s = widget_ ? widget_->size() : QSize();
    Rect client{m.left, m.top, s.width() - m.right, s.height() - m.bottom};
    if (client.contains(p))
        return HTCLIENT;
    if (p.x < 0 || p.y < 0 || p.x >= s.width() || p.y >= s.height())
        return HTNOWHERE;
    const SystemMetrics& sm = Metrics();
    int frame = (style_ & WS_THICKFRAME) ? sm.cxFrame : 0;
    // A maximized window has no sizing border, so its edges fall through to the caption and plain
    // border.
    if (frame > 0 && !isZoomed()) {
        bool l = p.x < frame, r = p.x >= s.width() - frame;
        bool t = p.y < frame, b = p.y >= s.height() - frame;
        // Corners come before edges because a corner point meets both conditions. With a frame of
        // 4 in a window 80 high, the point (2, 78) is left and bottom and gives HTBOTTOMLEFT.
        if (t && l)
            return HTTOPLEFT;
        if (t && r)
            return HTTOPRIGHT;
        if (b && l)
            return HTBOTTOMLEFT;
        if (b && r)
            return HTBOTTOMRIGHT;
        if (l)
            return HTLEFT;
        if (r)
            return HTRIGHT;
        if (t)
            return HTTOP;
        if (b)
            return HTBOTTOM;
    }
    // WS_CAPTION is made of two bits, one of which is WS_DLGFRAME, so the whole value must be
    // compared.
    if ((style_ & WS_CAPTION) == WS_CAPTION && p.y < m.top)
        return HTCAPTION;
    return HTBORDER;
}

LResult Window::defWindowProc(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_NCHITTEST: {
        // The message carries screen coordinates, while defaultHitTest expects them relative to
        // the window's corner.
        Point s = PointFromLParam(lparam);
        Rect sr = screenRect();
        return defaultHitTest({s.x - sr.left, s.y - sr.top});
    }
    case WM_NCLBUTTONDOWN:
        // Project windows inside a frame move and size within it as
        // top-level windows do on the screen.
        if (widget_ && wparam != HTCLIENT && wparam != HTNOWHERE && wparam != HTBORDER &&
            !(wparam == HTCAPTION && isZoomed()) && !isIconic())
            widget_->beginNcDrag(static_cast<int>(wparam));
        return 0;
    case WM_NCLBUTTONDBLCLK:
        if (wparam == HTCAPTION && (style_ & WS_MAXIMIZEBOX))
            showWindow(isZoomed() ? SW_RESTORE : SW_SHOWMAXIMIZED);
        return 0;
    case WM_CLOSE:
        destroy();
        return 0;
    case WM_SETTEXT:
        text_ = lparam ? reinterpret_cast<const char*>(lparam) : "";
        if (widget_ && !(style_ & WS_CHILD))
            widget_->setWindowTitle(QString::fromLatin1(text_.c_str()));
        return 1;
    case WM_GETTEXT: {
        if (!lparam || wparam == 0)
            return 0;
        // wparam is the buffer size including the terminating null. "Window" with a size of 4 is
        // cut to "Win", and 3 is returned.
        size_t n = std::min<size_t>(text_.size(), wparam - 1);
        std::memcpy(reinterpret_cast<char*>(lparam), text_.data(), n);
        reinterpret_cast<char*>(lparam)[n] = 0;
        return static_cast<LResult>(n);
    }
    case WM_ERASEBKGND: {
        auto* c = CanvasFromParam(wparam);
        if (c)
            c->fillRect(clientRect(), Rgb(192, 192, 192));
        return 1;
    }
    case WM_NCPAINT:
        if (auto* c = CanvasFromParam(lparam))
            paintPlainFrame(*c);
        return 0;
    case WM_COMMAND:
        if (lparam == 0 && routeCommand(static_cast<int>(LoWord(wparam))))
            return 0;
        return 0;
    case WM_GETDLGCODE:
        return 0;
    default:
        return 0;
    }
}

void Window::setStyle(uint32_t style) {
    bool marginsChanged = ((style ^ style_) & (WS_CAPTION | WS_THICKFRAME | WS_DLGFRAME)) != 0;
    style_ = style;
    if (marginsChanged && widget_)
        resizeBacking();
}

Window* Window::item(int id) const {
    // Direct children are searched before any deeper level, so the nearer of two windows with the
    // same id wins over the nested one.
    for (Window* c : children_) {
        if (c->id_ == id)
            return c;
    }
    for (Window* c : children_) {
        if (Window* w = c->item(id))
            return w;
    }
    return nullptr;
}

Window* Window::topLevel() {
    Window* w = this;
    // The climb stops at the first window that is not a child, so a dialog is its own top level
    // and its owner is not reached.
    while (w->parent_ && (w->style_ & WS_CHILD))
        w = w->parent_;
    return w;
}

// The frame of a window that paints none of its own: a raised grey border
// and, with a caption, the window's text on a dark caption bar.
void Window::paintPlainFrame(Canvas& dc) {
    const Rect m = nonClientMargins();
    if (!widget_ || (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0))
        return;
    const int w = widget_->width(), h = widget_->height();
    const Rect whole = Rect::fromSize(0, 0, w, h);
    const Rect client = Rect::fromSize(m.left, m.top, w - m.left - m.right, h - m.top - m.bottom);
    // The top and bottom bands span the full width and the side bands only the height between
    // them, so the client area is left unpainted.
    for (const Rect& band : {Rect{0, 0, w, client.top}, Rect{0, client.bottom, w, h},
                             Rect{0, client.top, client.left, client.bottom},
                             Rect{client.right, client.top, w, client.bottom}})
        dc.fillRect(band, Rgb(192, 192, 192));
    dc.frameRect(whole, Rgb(64, 64, 64));
    if ((style_ & WS_CAPTION) != WS_CAPTION)
        return;
    const int f = m.left;
    // The bar lies inside the border and ends one pixel above the client area: a width of 200 with
    // margins 4, 23, 4, 4 gives {4, 4, 196, 22}.
    const Rect bar{f, f, w - f, m.top - 1};
    dc.fillRect(bar, Rgb(31, 82, 111));
    static const Font captionFont(LogFontFromPoints("Arial", 80, 700));
    const Font* old = dc.selectFont(&captionFont);
    const ColorRef oldColour = dc.setTextColor(Rgb(255, 255, 255));
    const int oldMode = dc.setBkMode(TRANSPARENT);
    dc.drawText(text(), Rect{bar.left + 4, bar.top, bar.right - 4, bar.bottom},
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // The canvas belongs to the caller, so its mode, colour and font are put back.
    dc.setBkMode(oldMode);
    dc.setTextColor(oldColour);
    dc.selectFont(old);
}

Rect Window::nonClientMargins() const {
    // Margins set explicitly win over those derived from the style. The Rect holds four widths
    // here, not positions: a frame of 4 and a caption of 19 give {4, 23, 4, 4}.
    if (hasMargins_)
        return margins_;
    const SystemMetrics& sm = Metrics();
    int f = 0;
    if (style_ & WS_THICKFRAME)
        f = sm.cxFrame;
    else if (style_ & (WS_DLGFRAME | WS_BORDER))
        f = (style_ & WS_DLGFRAME) ? sm.cxDlgFrame : 1;
    int cap = (style_ & WS_CAPTION) == WS_CAPTION ? sm.cyCaption : 0;
    return {f, f + cap, f, f};
}

void Window::setNonClientMargins(const Rect& m) {
    hasMargins_ = true;
    margins_ = m;
    if (widget_) {
        resizeBacking();
        if (inner_)
            inner_->setGeometry(m.left, m.top, widget_->width() - m.left - m.right,
                                widget_->height() - m.top - m.bottom);
    }
}

Rect Window::windowRect() const {
    if (!widget_)
        return {};
    QRect g = widget_->geometry();
    Rect r = Rect::fromSize(g.x(), g.y(), g.width(), g.height());
    // This takes off the parent's margins that create and moveWindow add, so a child's rectangle
    // can be passed back to moveWindow unchanged.
    if ((style_ & WS_CHILD) && parent_) {
        Rect m = parent_->nonClientMargins();
        r = r.offset(-m.left, -m.top);
    }
    return r;
}

Rect Window::screenRect() const {
    if (!widget_)
        return {};
    QPoint o = widget_->mapToGlobal(QPoint(0, 0));
    return Rect::fromSize(o.x(), o.y(), widget_->width(), widget_->height());
}

Rect Window::clientRect() const {
    if (!widget_)
        return {};
    Rect m = nonClientMargins();
    // A window smaller than its margins has an empty client area, not a negative one.
    return {0, 0, std::max(0, widget_->width() - m.left - m.right),
            std::max(0, widget_->height() - m.top - m.bottom)};
}

void Window::moveWindow(const Rect& rect, bool repaint) {
    if (!widget_)
        return;
    Rect r = rect;
    if ((style_ & WS_CHILD) && parent_) {
        Rect m = parent_->nonClientMargins();
        r = r.offset(m.left, m.top);
    }
    widget_->setGeometry(r.left, r.top, std::max(0, r.width()), std::max(0, r.height()));
    // Moves made while maximized or minimized are not recorded, so the place to restore survives
    // them.
    if (!isZoomed() && !isIconic())
        normalRect_ = rect;
    if (repaint)
        invalidate();
}

Point Window::clientToScreen(Point p) const {
    Rect s = screenRect();
    Rect m = nonClientMargins();
    return {p.x + s.left + m.left, p.y + s.top + m.top};
}

Point Window::screenToClient(Point p) const {
    Rect s = screenRect();
    Rect m = nonClientMargins();
    return {p.x - s.left - m.left, p.y - s.top - m.top};
}

Point Window::clientToWindow(Point p) const {
    Rect m = nonClientMargins();
    return {p.x + m.left, p.y + m.top};
}

namespace {
// Owned windows stay above their owner, as the system keeps them: a dialog
// shown before its owner would else be buried under it where no window
// manager restacks them.
void RaiseOwnedWindows(QWidget* owner) {
    for (QObject* child : owner->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->isWindow() && w->isVisible()) {
            // The window is raised before the ones it owns, so each deeper level ends up above its
            // owner.
            w->raise();
            RaiseOwnedWindows(w);
        }
    }
}
} // namespace

void Window::showWindow(int cmd) {
    if (!widget_)
        return;
    // As the system does, the window hears of a change of its visibility
    // before the change.
    const bool wasVisible = (style_ & WS_VISIBLE) != 0;
    // This holds only when visibility really flips: hiding a visible window or showing a hidden
    // one.
    if (cmd == SW_HIDE ? wasVisible : !wasVisible) {
        sendMessage(WM_SHOWWINDOW, cmd == SW_HIDE ? 0 : 1, 0);
        // The handler may have destroyed the window.
        if (!widget_)
            return;
    }
    switch (cmd) {
    case SW_HIDE:
        style_ &= ~WS_VISIBLE;
        widget_->hide();
        return;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        style_ |= WS_MINIMIZE | WS_VISIBLE;
        style_ &= ~WS_MAXIMIZE;
        if (!(style_ & WS_CHILD))
            widget_->showMinimized();
        break;
    case SW_SHOWMAXIMIZED: {
        // The place is taken only from the normal state; going from minimized to maximized keeps
        // the one saved earlier.
        if (!isZoomed() && !isIconic())
            normalRect_ = windowRect();
        style_ |= WS_MAXIMIZE | WS_VISIBLE;
        style_ &= ~WS_MINIMIZE;
        Rect target = (style_ & WS_CHILD) && parent_ ? parent_->clientRect() : WorkArea();
        Rect r = target;
        // A maximized child pushes its frame outside the parent's client area, so its own client
        // area fills it. For a parent area of 400 by 300 and margins 4, 23, 4, 4 the result is
        // {-4, -23, 404, 304}.
        if (style_ & WS_CHILD) {
            Rect m = nonClientMargins();
            r = {target.left - m.left, target.top - m.top, target.right + m.right,
                 target.bottom + m.bottom};
        }
        // The move can set off handlers that change normalRect_, so it is put back afterwards.
        Rect keep = normalRect_;
        moveWindow(r);
        normalRect_ = keep;
        // Its size message may have hidden it already (below).
        if (style_ & WS_VISIBLE)
            widget_->show();
        break;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        if (isZoomed() || isIconic()) {
            // The bits are cleared before the move, so that moveWindow treats the window as being
            // in its normal state.
            style_ &= ~(WS_MAXIMIZE | WS_MINIMIZE);
            if (!(style_ & WS_CHILD))
                widget_->showNormal();
            moveWindow(normalRect_);
        }
        style_ |= WS_VISIBLE;
        widget_->show();
        break;
    default:
        style_ |= WS_VISIBLE;
        widget_->show();
        break;
    }
    // A window that its own messages hid while it was being shown (a size
    // message comes in the middle of the show) is hidden on the screen too,
    // else the system window stays up, never painted. Qt then takes the
    // widget for hidden and ignores a plain hide: it is settled as shown
    // first.
    if (!(style_ & WS_VISIBLE)) {
        if (widget_->isVisible()) {
            widget_->show();
            widget_->hide();
        }
        return;
    }
    if (!(style_ & WS_CHILD))
        RaiseOwnedWindows(widget_);
    invalidate();
}

bool Window::isVisible() const {
    // isHidden tells of the widget's own state, so a shown child still counts as visible while its
    // parent is hidden.
    return widget_ && (style_ & WS_VISIBLE) && !widget_->isHidden();
}

void Window::enableWindow(bool on) {
    if (on == isEnabled())
        return;
    if (on)
        style_ &= ~WS_DISABLED;
    else
        style_ |= WS_DISABLED;
    // Qt disables a widget's child windows with it, and the windows a
    // top-level window owns (its modal dialogs and their boxes) are its Qt
    // children: a disabled top-level window refuses input through
    // `inputRefused` instead.
    if (widget_ && (style_ & WS_CHILD))
        widget_->setEnabled(on);
    dispatch(WM_ENABLE, on ? 1 : 0, 0);
}

bool Window::inputRefused() const {
    // The walk includes the top-level window but stops there. A disabled frame thus refuses input
    // for its child windows, while a dialog it owns still takes input.
    for (const Window* w = this; w; w = w->parent_) {
        if (!w->isEnabled())
            return true;
        if (!(w->style_ & WS_CHILD))
            break;
    }
    return false;
}

void Window::setFocus() {
    Window* top = topLevel();
    top->keyFocus_ = nullptr;
    // Qt cannot give the focus to a child that does not show. The top-level widget takes it
    // instead, and keyFocus_ records for which child.
    if (top != this && widget_ && !widget_->isVisible()) {
        top->keyFocus_ = this;
        if (top->widget_)
            top->widget_->setFocus();
        return;
    }
    if (inner_)
        inner_->setFocus();
    else if (widget_)
        widget_->setFocus();
}

bool Window::hasFocus() const {
    Window* top = const_cast<Window*>(this)->topLevel();
    if (top != this && top->keyFocus_ == this)
        return top->widget_ && top->widget_->hasFocus();
    // While it stands in for a child, the top-level window does not claim the focus for itself.
    if (top == this && keyFocus_)
        return false;
    return widget_ && (widget_->hasFocus() || (inner_ && inner_->hasFocus()));
}

void Window::getPlacement(WindowPlacement& wp) const {
    wp.showCmd = isIconic() ? SW_SHOWMINIMIZED : isZoomed() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    wp.normalPosition = (isIconic() || isZoomed()) ? normalRect_ : windowRect();
}

void Window::setPlacement(const WindowPlacement& wp) {
    // The window returns to its normal state first, since moveWindow stores the new normal
    // position only then; the wanted state follows.
    if (isZoomed() || isIconic())
        showWindow(SW_RESTORE);
    moveWindow(wp.normalPosition);
    if (wp.showCmd == SW_SHOWMAXIMIZED)
        showWindow(SW_SHOWMAXIMIZED);
    else if (wp.showCmd == SW_SHOWMINIMIZED)
        showWindow(SW_SHOWMINIMIZED);
}

void Window::resizeBacking() {
    if (!widget_)
        return;
    QSize s = widget_->size();
    if (backing_.size() != s) {
        // The new image replaces the old one and its content is lost, so the window must be
        // painted again.
        backing_ = MakeImage(s.width(), s.height());
        dirty_ = true;
    }
}

void Window::setWindowRegion(const std::vector<Point>& polygon, bool redraw) {
    regionPolygon_ = polygon;
    QPolygon q;
    for (const Point& p : polygon)
        q << QPoint(p.x, p.y);
    // With the odd-even rule, areas where the polygon overlaps itself an even number of times are
    // left out of the region.
    region_ = polygon.empty() ? QRegion() : QRegion(q, Qt::OddEvenFill);
    if (widget_) {
        if (polygon.empty())
            widget_->clearMask();
        else
            widget_->setMask(region_);
    }
    if (redraw)
        invalidate();
}

bool Window::regionContains(Point p) const {
    // The polygon is tested because an empty QRegion contains no point, while a window without a
    // region is meant to contain all of them.
    return regionPolygon_.empty() || region_.contains(QPoint(p.x, p.y));
}

void Window::invalidate(bool erase) {
    dirty_ = true;
    // A request to erase sticks until the next painting, even if later calls do not ask for it.
    erase_ = erase_ || erase;
    if (widget_)
        widget_->update();
}

void Window::paintNow() {
    if (!widget_)
        return;
    resizeBacking();
    // The flag is cleared before the messages go out, so an invalidate from a paint handler is
    // kept for the next painting.
    dirty_ = false;
    Canvas whole(&backing_);
    Rect m = nonClientMargins();
    Rect c = clientRect();
    dispatch(WM_NCPAINT, 1, CanvasLParam(whole));
    // The canvas is given the client corner and rectangle, so handlers draw in client coordinates;
    // the frame before it was painted on the whole image.
    Canvas client(&backing_, {m.left, m.top}, Rect::fromSize(m.left, m.top, c.width(), c.height()));
    if (erase_ || true) {
        dispatch(WM_ERASEBKGND, CanvasWParam(client), 0);
        erase_ = false;
    }
    Canvas paint(&backing_, {m.left, m.top}, Rect::fromSize(m.left, m.top, c.width(), c.height()));
    dispatch(WM_PAINT, 0, CanvasLParam(paint));
}

void Window::updateWindow() {
    // The backing image is brought up to date at once, while update only schedules its way to the
    // screen.
    if (widget_ && dirty_) {
        paintNow();
        widget_->update();
    }
}

void Window::repaintOnScreen() {
    if (!widget_)
        return;
    paintNow();
    // The display shows a window once it has told the program so; wait for
    // that a short while, taking no input meanwhile.
    QElapsedTimer waited;
    waited.start();
    // Processing events can destroy the window, so widget_ is tested on each turn and again after
    // the loop.
    while (widget_ && widget_->windowHandle() && !widget_->windowHandle()->isExposed() &&
           waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    if (widget_)
        widget_->repaint();
}

void Window::flushToScreen() {
    if (widget_ && widget_->isVisible())
        widget_->repaint();
}

QImage Window::image() {
    if (dirty_)
        paintNow();
    return backing_;
}

QImage Window::grab() {
    // Children are drawn into a copy, so the backing image keeps only this window's own painting.
    QImage img = image().copy();
    if (inner_) {
        QImage in = inner_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QPainter p(&img);
        p.drawImage(inner_->pos(), in);
    }
    Rect m = nonClientMargins();
    for (Window* c : children_) {
        if (!c->widget_ || !(c->style_ & WS_CHILD) || c->widget_->isHidden())
            continue;
        QImage ci = c->grab();
        QPainter p(&img);
        // The child's geometry already includes this window's margins, so it needs no offset here.
        // The clip keeps the child off the frame.
        QRect g = c->widget_->geometry();
        p.setClipRect(m.left, m.top, img.width() - m.left - m.right,
                      img.height() - m.top - m.bottom);
        p.drawImage(g.topLeft(), ci);
    }
    // Pixels outside the window's region turn opaque black, since the picture itself stays
    // rectangular.
    if (!regionPolygon_.empty()) {
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if (!region_.contains(QPoint(x, y)))
                    line[x] = 0xFF000000u;
        }
    }
    return img;
}

void Window::setClassName(const std::string& name) {
    className_ = name;
    if (widget_ && !(style_ & WS_CHILD))
        SetX11WindowClass(widget_, className_);
}

void Window::setCapture() {
    // A window that is not visible is recorded as the holder without grabbing the mouse.
    g_capture = this;
    if (widget_ && widget_->isVisible())
        widget_->grabMouse();
}

void Window::releaseCapture() {
    // This releases whichever window holds the capture, not necessarily this one, which is why
    // destroy compares g_capture first.
    if (g_capture && g_capture->widget_)
        g_capture->widget_->releaseMouse();
    g_capture = nullptr;
}

Window* Window::capture() {
    return g_capture;
}

QWidget* Window::widget() const {
    return widget_;
}

Window* Window::fromWidget(QWidget* w) {
    auto* ww = dynamic_cast<WindowWidget*>(w);
    return ww ? ww->owner() : nullptr;
}

namespace {

// Gives the windows above a Qt control their look at its keys first.
class ControlKeyFilter : public QObject {
public:
    ControlKeyFilter(Window* control, QObject* parent) : QObject(parent), control_(control) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Returning true stops the key here, so the control does not receive it.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            return PreTranslateControlKey(control_, static_cast<QKeyEvent*>(e));
        return QObject::eventFilter(o, e);
    }

private:
    Window* control_;
};

} // namespace

void Window::setInnerWidget(QWidget* w) {
    inner_ = w;
    if (w) {
        // The filter is a Qt child of the control and is deleted with it.
        auto* filter = new ControlKeyFilter(this, w);
        w->installEventFilter(filter);
        // Composite controls take keys in inner widgets, such as the edit field of a combo box, so
        // these are watched too. Widgets added to the control later are not.
        for (QWidget* child : w->findChildren<QWidget*>())
            child->installEventFilter(filter);
    }
    // Controls draw in the dialog font, whose measures match the dialog
    // units the templates are laid out in.
    if (w)
        w->setFont(DefaultGuiFont().qfont());
    if (w && widget_) {
        // Qt hides a widget when its parent changes, so it has to be shown again below.
        w->setParent(widget_);
        Rect m = nonClientMargins();
        w->setGeometry(m.left, m.top, widget_->width() - m.left - m.right,
                       widget_->height() - m.top - m.bottom);
        w->show();
    }
}

std::vector<Window*> TopLevelWindows() {
    std::vector<Window*> out;
    // The set has no order, so callers cannot rely on the sequence of the result.
    for (const Window* w : LiveWindows())
        if (w->exists() && !(w->style() & WS_CHILD))
            out.push_back(const_cast<Window*>(w));
    return out;
}

void SendToWindowAndChildren(Window* window, uint32_t msg, WParam wparam, LParam lparam) {
    if (!window || !LiveWindows().count(window))
        return;
    // The window hears the message before its children, and windows it merely owns are left out.
    window->sendMessage(msg, wparam, lparam);
    for (Window* c : std::vector<Window*>(window->children()))
        if (c->style() & WS_CHILD)
            SendToWindowAndChildren(c, msg, wparam, lparam);
}

Rect WorkArea() {
    QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen a fixed area stands in, so that maximizing still has a size.
    if (!s)
        return {0, 0, 1024, 768};
    QRect g = s->availableGeometry();
    return Rect::fromSize(g.x(), g.y(), g.width(), g.height());
}

void Window::acceptFiles(bool on) {
    // The wish is stored as well, so that create can apply it when there is no widget yet.
    acceptFiles_ = on;
    if (widget_)
        widget_->setAcceptDrops(on);
}

} // namespace platform
