#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/geometry/command.h"
#include "platform/ui/core/geometry/geometry.h"
#include "platform/ui/core/messages/clock.h"
#include "platform/ui/core/messages/message_target.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/drawing/canvas.h"

namespace platform {

class Window;
class WindowWidget;

// The record of the message being dispatched: window, number and
// parameters. A hook may change the parameters before it passes the message
// on, and the continuation takes them from here.
struct MessageContext {
    Window* window = nullptr;
    uint32_t msg = 0;
    WParam wparam = 0;
    LParam lparam = 0;
};

// A hook in front of a window's own message handling. Hooks of one window
// form a chain, newest first; `defaultProc` passes the current message on to
// the next hook or, at the end, to the window. Destroying the window
// unhooks every hook.
class Hook {
public:
    virtual ~Hook();
    // Hooks the window (at the head of its chain); null unhooks.
    bool hookWindow(Window* window);
    Window* hookedWindow() const { return window_; }
    bool isHooked() const { return window_ != nullptr; }

    virtual LResult windowProc(uint32_t msg, WParam wparam, LParam lparam) { return defaultProc(); }

protected:
    // The continuation: the current message, as the record holds it now.
    LResult defaultProc();
    // The record of the current dispatch.
    static MessageContext& current();

private:
    friend class Window;
    Window* window_ = nullptr;
    Hook* next_ = nullptr;
};

// Information for WM_GETMINMAXINFO.
struct MinMaxInfo {
    Point maxSize;
    Point maxPosition;
    Point minTrackSize;
    Point maxTrackSize;
};

// Saved position of a window, as the placement records keep it.
struct WindowPlacement {
    int flags = 0;
    int showCmd = SW_SHOWNORMAL;
    Point minPosition{-1, -1};
    Point maxPosition{-1, -1};
    Rect normalPosition;
};

// A window of the window model over a Qt widget. Numbered messages go to
// `onMessage` (through the hook chain); mouse, key, paint, size and timer
// events arrive as those messages with client coordinates and key flags.
// Top-level windows are frameless and paint their own frame: the
// non-client margins come from the style and the fixed system metrics.
//
// Painting goes into a backing image of the whole window: WM_NCPAINT gets
// a canvas of the whole window (lParam), WM_ERASEBKGND one of the client
// area (wParam), WM_PAINT the same (lParam). Drawing outside a paint (a
// pressed button drawn at once) uses `WindowDC`, which shows at once.
class Window : public MessageTarget, public CommandTarget {
public:
    Window();
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the window: a child of parent with WS_CHILD (rect in the
    // parent's client coordinates), else a top-level window owned by parent
    // (rect in screen coordinates). Sends WM_CREATE; -1 from it fails.
    bool create(const std::string& text, uint32_t style, const Rect& rect, Window* parent,
                int id = 0);
    // Sends WM_DESTROY and WM_NCDESTROY (children first), then
    // `postNcDestroy`.
    void destroy();
    bool exists() const { return widget_ != nullptr; }

    // From the owner thread: handled at once. From another thread: waits
    // until the owner thread has handled it.
    LResult sendMessage(uint32_t msg, WParam wparam = 0, LParam lparam = 0);
    // Any thread; delivered in order on the owner thread.
    bool postMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

    // The window's own handling, reached at the end of the hook chain.
    virtual LResult onMessage(uint32_t msg, WParam wparam, LParam lparam);
    // What the window system does with a message nobody handled.
    LResult defWindowProc(uint32_t msg, WParam wparam, LParam lparam);
    // Keys reach the owner frames first (accelerators); true consumes.
    virtual bool preTranslateMessage(uint32_t msg, WParam wparam, LParam lparam) { return false; }
    // Whether the keys of this window and its children go no further up:
    // a dialog in its modal loop, whose disabled owner takes no keys.
    virtual bool stopsPreTranslation() const { return false; }
    // Called after WM_NCDESTROY; self-deleting windows delete themselves.
    virtual void postNcDestroy() {}
    // The command routing beyond this window (frames extend it).
    virtual bool routeCommand(int id);
    virtual bool routeUpdateCommandUI(CmdUI& ui);

    int id() const { return id_; }
    void setId(int id) { id_ = id; }
    uint32_t style() const { return style_; }
    void setStyle(uint32_t style);
    Window* parent() const { return parent_; }
    const std::vector<Window*>& children() const { return children_; }
    // The child with this control id (direct children first, then deeper).
    Window* item(int id) const;
    Window* topLevel();

    // Texts are Windows-1252.
    void setText(const std::string& text) {
        sendMessage(WM_SETTEXT, 0, reinterpret_cast<LParam>(text.c_str()));
    }
    const std::string& text() const { return text_; }

    // Window rectangle: screen coordinates for top-level windows, parent
    // client coordinates for children.
    Rect windowRect() const;
    Rect screenRect() const;
    Rect clientRect() const; // (0, 0, client width, client height)
    // Margins of the non-client area: left, top (frame and caption), right,
    // bottom.
    Rect nonClientMargins() const;
    void setNonClientMargins(const Rect& m);
    void moveWindow(const Rect& r, bool repaint = true);
    void moveWindow(int x, int y, int w, int h, bool repaint = true) {
        moveWindow(Rect::fromSize(x, y, w, h), repaint);
    }
    Point clientToScreen(Point p) const;
    Point screenToClient(Point p) const;
    // Window coordinates (origin at the window's top-left) of a client point.
    Point clientToWindow(Point p) const;

    void showWindow(int cmd);
    bool isVisible() const;
    bool isIconic() const { return (style_ & WS_MINIMIZE) != 0; }
    bool isZoomed() const { return (style_ & WS_MAXIMIZE) != 0; }
    void enableWindow(bool on);
    bool isEnabled() const { return (style_ & WS_DISABLED) == 0; }
    // True when this window or one it lies in, up to its top-level window,
    // is disabled: mouse and keys are not delivered.
    bool inputRefused() const;
    // The stay-active flag of a frame: set while a modeless window it owns
    // is the active one, so the frame's caption keeps looking active.
    bool stayActive() const { return stayActive_; }
    void setStayActive(bool on) { stayActive_ = on; }
    // Whether the window answers tool-tip requests of its children
    // (platform/ui/controls/tool_tips.h).
    void enableToolTips(bool on);
    bool toolTipsEnabled() const { return toolTips_; }
    // The frame's active child frame (its MDI area's), or null.
    virtual Window* activeChildFrame() const { return nullptr; }
    // A hidden child cannot hold the system's focus: its top-level takes it
    // and hands the child every key that reaches the top-level itself.
    void setFocus();
    bool hasFocus() const;
    // Files dropped from other programs arrive as WM_DROPFILES
    // (platform/ui/core/documents/file_drop.h).
    void acceptFiles(bool on);
    bool acceptsFiles() const { return acceptFiles_; }
    void getPlacement(WindowPlacement& wp) const;
    void setPlacement(const WindowPlacement& wp);

    // The window's shape: a polygon in window coordinates, filled with the
    // even-odd rule. Outside it nothing of the window shows (on the screen, in
    // grab()) and the mouse reaches nothing: events there are dropped and
    // the hit test answers HTNOWHERE. An empty polygon gives the plain
    // rectangle back.
    void setWindowRegion(const std::vector<Point>& polygon, bool redraw = true);
    bool hasWindowRegion() const { return !regionPolygon_.empty(); }
    const std::vector<Point>& windowRegion() const { return regionPolygon_; }
    // Whether a point in window coordinates lies in the shape (any point of
    // the window when it has none).
    bool regionContains(Point windowPoint) const;

    void invalidate(bool erase = true);
    // Paints at once when something is invalid.
    void updateWindow();
    // Paints at once and puts the result on the screen without waiting for
    // the event loop (a window shown during a long start-up).
    void repaintOnScreen();
    // Puts what was drawn into the window on the screen at once when it is
    // shown (a progress line drawn while the event loop waits), else nothing.
    void flushToScreen();
    // The backing image of the whole window, painted when invalid.
    QImage image();
    // The window and its children composed, as the screen shows them.
    QImage grab();

    bool setTimer(uintptr_t id, uint32_t ms);
    bool killTimer(uintptr_t id);
    bool hasTimer(uintptr_t id) const;

    // A top-level window's X11 class (WM_CLASS, instance and class alike),
    // by which other programs find it; empty keeps the program's. Set
    // before `create`, or applied at once to a window that exists.
    void setClassName(const std::string& name);
    const std::string& className() const { return className_; }

    void setCapture();
    static void releaseCapture();
    static Window* capture();

    QWidget* widget() const;
    // The window of a widget made by this layer, or null.
    static Window* fromWidget(QWidget* w);

protected:
    // For subclasses that put a Qt control inside the client area.
    void setInnerWidget(QWidget* w);
    QWidget* innerWidget() const { return inner_; }
    // The result of the default hit test for a window point.
    int defaultHitTest(Point windowPoint) const;

private:
    friend class WindowWidget;
    friend class Hook;
    friend class WindowDC;
    LResult dispatch(uint32_t msg, WParam wparam, LParam lparam);
    void paintNow();
    void paintPlainFrame(Canvas& dc);
    void resizeBacking();
    void removeChild(Window* w);
    void widgetGone();

    WindowWidget* widget_ = nullptr;
    QWidget* inner_ = nullptr;
    Window* parent_ = nullptr;
    std::vector<Window*> children_;
    Hook* hooks_ = nullptr;
    std::string text_;
    uint32_t style_ = 0;
    int id_ = 0;
    bool hasMargins_ = false;
    Rect margins_;
    QImage backing_;
    bool dirty_ = true;
    bool erase_ = true;
    Rect normalRect_;
    bool destroying_ = false;
    bool stayActive_ = false;
    bool toolTips_ = false;
    bool acceptFiles_ = false;
    Window* keyFocus_ = nullptr; // the hidden child holding the focus
    std::vector<Point> regionPolygon_;
    QRegion region_;
    std::string className_;
};

// A canvas on a window's backing image outside a paint: the whole window,
// or with `client` its client area. What is drawn shows when the DC ends.
class WindowDC : public Canvas {
public:
    explicit WindowDC(Window* w, bool client = false);
    ~WindowDC();

private:
    Window* window_;
};

// The clock the window timers run on. The program keeps the steady clock;
// tests install a manual clock, whose `advance` fires the timers that fall
// due on the way, in order. Null restores the steady clock.
void InstallUiClock(ManualClock* clock);
Clock& UiClock();
// Fires every window timer that is due now (the program's timer loop and
// tests that set the manual clock directly).
int FireDueTimers();

// The desktop work area in screen coordinates.
Rect WorkArea();

// The live top-level windows, and a message sent to a window and all its
// children (deepest last).
std::vector<Window*> TopLevelWindows();
void SendToWindowAndChildren(Window* window, uint32_t msg, WParam wparam, LParam lparam);

} // namespace platform
