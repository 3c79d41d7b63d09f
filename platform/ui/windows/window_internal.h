#pragma once

// What the files of the window layer share: the live windows, the message
// context stack, the capture, posted messages, the timer queue and the key
// translation. Only platform/ui/window*.cpp include it.

#include <QEvent>
#include <QWidget>
#include <unordered_set>
#include <vector>

#include "platform/ui/windows/window.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;

namespace platform {

namespace window_internal {

// Live windows, so a posted message or a timer for a destroyed window is
// dropped instead of delivered.
std::unordered_set<const Window*>& LiveWindows();
std::vector<MessageContext>& ContextStack();

extern Window* g_capture;

inline const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::User + 71);

class PostedMessageEvent : public QEvent {
public:
    PostedMessageEvent(const Window* target, uint32_t m, WParam w, LParam l)
        : QEvent(kPostedMessageEvent), target(target), msg(m), wparam(w), lparam(l) {}
    const Window* target;
    uint32_t msg;
    WParam wparam;
    LParam lparam;
};

// The queue of the windows' timers, and its re-arming after a change.
TimerQueue& UiTimers();
void RearmUiTimers();

uint32_t KeyFlags(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);
uint32_t VirtualKey(int key);

// Hands a key event at a Qt control (an edit, a list, a combo box) to the
// pre-translation of the control and the windows above it, as the window
// system's message loop does before a control sees a key; true when one of
// them took it, and the control must not see it.
bool PreTranslateControlKey(Window* control, QKeyEvent* e);

} // namespace window_internal

// The widget of a window: forwards Qt's events as the window's messages.
class WindowWidget : public QWidget {
public:
    WindowWidget(Window* owner, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), owner_(owner) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
    }
    ~WindowWidget() override {
        if (owner_)
            owner_->widgetGone();
    }
    void detach() { owner_ = nullptr; }
    Window* owner() const { return owner_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void closeEvent(QCloseEvent* e) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void changeEvent(QEvent* e) override;

    // Local files only: a drag of other data, or of remote URLs, is refused.
    static std::vector<std::string> LocalFiles(const QMimeData* data);
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

    void mouse(QMouseEvent* e, uint32_t clientMsg, uint32_t ncMsg);
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override { mouse(e, WM_MOUSEMOVE, WM_NCMOUSEMOVE); }
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override { key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, false); }
    void key(QKeyEvent* e, bool down);

private:
    void dragTo(QPoint g);

public:
    void beginNcDrag(int hit) { ncDrag_ = hit; }

private:
    Window* owner_;
    int ncDrag_ = 0;
    QPoint dragStart_;
    Rect dragRect_;
};

// Writes WM_CLASS of a top-level widget's X11 window (made now when it has
// none yet); nothing on other displays.
void SetX11WindowClass(QWidget* w, const std::string& name);

} // namespace platform
