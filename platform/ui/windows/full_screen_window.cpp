/*
 * Shows a surface in a frameless window from two images in memory: the caller draws into the back
 * one through lock(), and flip() swaps it with the front one that the GUI thread paints. The order
 * of calls matters: setExclusive() and setDisplayMode() only store values, which createSurface()
 * reads, and lock() and flip() fail until it has run. A mutex guards the swap, and a flag refuses
 * a new flip until the last one has been painted. restore() destroys the window and drops the
 * images.
 */
#include "platform/ui/windows/full_screen_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "platform/ui/windows/window.h"

namespace platform {

namespace {

// A green mask of 0x03E0 covers five bits, 5 to 9, which means 555; another 16-bit mask is taken
// as 565. Depths other than 16 and 24 get 32-bit pixels.
QImage::Format ImageFormat(const SurfaceFormat& f) {
    switch (f.bitCount) {
    case 16:
        return f.greenMask == 0x03E0 ? QImage::Format_RGB555 : QImage::Format_RGB16;
    case 24:
        return QImage::Format_BGR888;
    default:
        return QImage::Format_RGB32;
    }
}

class FullScreenWidget : public QWidget {
public:
    FullScreenWidget() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::BlankCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The flip comes from the video thread: the front image is swapped
    // under the mutex and the repaint queued to the GUI thread.
    std::mutex mutex;
    QImage front;
    Window* owner = nullptr;
    // Starts true so that the first flip is accepted; after that it is false from a flip until its
    // paint.
    std::atomic<bool> painted{true};

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        // Held until the function returns, so a flip cannot swap the image while it is being
        // drawn.
        std::lock_guard<std::mutex> lock(mutex);
        if (!front.isNull()) {
            // The largest 4:3 rectangle in the middle of the screen.
            int w = width(), h = w * 3 / 4;
            // On a 1920 by 1080 screen, w = 1920 gives h = 1440, which is too high; h becomes 1080
            // and w 1440, leaving a bar of 240 at each side.
            if (h > height()) {
                h = height();
                w = h * 4 / 3;
            }
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(QRect((width() - w) / 2, (height() - h) / 2, w, h), front);
        }
        painted = true;
    }
    // The owner takes the input as if it came to it: the keys through its
    // widget, the buttons as its messages, since the owner is hidden while
    // the full screen shows and a hidden widget gets no mouse events.
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (owner && owner->widget())
                QApplication::sendEvent(owner->widget(), e);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (owner)
                ForwardButton(static_cast<QMouseEvent*>(e));
            return true;
        default:
            return QWidget::event(e);
        }
    }

private:
    void ForwardButton(QMouseEvent* e) {
        // Down, up and double click of the left, right and middle buttons;
        // a middle double click is a press again.
        static const uint32_t kMessages[3][3] = {
            {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
            {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
            {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDOWN},
        };
        const int button = e->button() == Qt::LeftButton     ? 0
                           : e->button() == Qt::RightButton  ? 1
                           : e->button() == Qt::MiddleButton ? 2
                                                             : -1;
        // Other buttons send nothing, though event() still consumes them.
        if (button < 0)
            return;
        const int kind = e->type() == QEvent::MouseButtonPress     ? 0
                         : e->type() == QEvent::MouseButtonRelease ? 1
                                                                   : 2;
        // The state is the one after the event: pressing right with left already down sends
        // WM_RBUTTONDOWN with both MK_LBUTTON and MK_RBUTTON.
        uint32_t held = 0;
        if (e->buttons() & Qt::LeftButton)
            held |= MK_LBUTTON;
        if (e->buttons() & Qt::RightButton)
            held |= MK_RBUTTON;
        if (e->buttons() & Qt::MiddleButton)
            held |= MK_MBUTTON;
        const QPoint at = e->position().toPoint();
        owner->sendMessage(kMessages[button][kind], held, MakeLParam(at.x(), at.y()));
    }
};

class ScreenSurface final : public FullScreenSurface {
public:
    ~ScreenSurface() override { restore(); }
    int32_t setExclusive(Window* owner) override {
        owner_ = owner;
        return 0;
    }
    int32_t setDisplayMode(int screen, Point centre, uint32_t width, uint32_t height,
                           uint32_t bitCount) override {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QScreen* s = nullptr;
        // An index past the end finds no screen and fails; only a negative one goes by the centre
        // and falls back to the primary screen.
        if (screen >= 0)
            s = screen < screens.size() ? screens[screen] : nullptr;
        else
            s = QGuiApplication::screenAt(QPoint(centre.x, centre.y));
        if (!s && screen < 0)
            s = QGuiApplication::primaryScreen();
        if (!s || s->geometry().width() < static_cast<int>(width) ||
            s->geometry().height() < static_cast<int>(height))
            return kSurfaceNoScreen;
        screen_ = s->geometry();
        width_ = width;
        height_ = height;
        format_.bitCount = bitCount;
        return 0;
    }
    int32_t createSurface() override {
        widget_ = std::make_unique<FullScreenWidget>();
        widget_->owner = owner_;
        widget_->setGeometry(screen_);
        const QImage::Format f = ImageFormat(format_);
        widget_->front = QImage(static_cast<int>(width_), static_cast<int>(height_), f);
        widget_->front.fill(Qt::black);
        // copy() gives the back image its own pixels in the same size and format, so the two can
        // change places in flip().
        back_ = widget_->front.copy();
        widget_->show();
        widget_->raise();
        widget_->activateWindow();
        widget_->setFocus();
        return 0;
    }
    int32_t attachBackBuffer() override { return widget_ ? 0 : kSurfaceFailed; }
    int32_t lock(LockedSurface& out) override {
        if (!widget_)
            return kSurfaceFailed;
        // The pointer serves until the next flip; after that the same memory belongs to the front
        // image, so each frame needs a new lock.
        out = {back_.bits(), static_cast<int32_t>(back_.bytesPerLine()), width_, height_, format_};
        return 0;
    }
    void unlock() override {}
    int32_t flip() override {
        if (!widget_)
            return kSurfaceFailed;
        if (!widget_->painted)
            return kSurfaceStillDrawing;
        {
            std::lock_guard<std::mutex> lock(widget_->mutex);
            std::swap(widget_->front, back_);
        }
        // Cleared before the repaint is queued: the other way round the paint could come first and
        // the flag would stay false, refusing later flips.
        widget_->painted = false;
        // The widget is the context of the call, so Qt drops a repaint that is still queued when
        // the widget is destroyed.
        QMetaObject::invokeMethod(
            widget_.get(), [w = widget_.get()] { w->update(); }, Qt::QueuedConnection);
        return 0;
    }
    void restore() override {
        widget_.reset();
        back_ = QImage();
        owner_ = nullptr;
    }

private:
    Window* owner_ = nullptr;
    QRect screen_;
    uint32_t width_ = 0, height_ = 0;
    SurfaceFormat format_;
    QImage back_;
    std::unique_ptr<FullScreenWidget> widget_;
};

} // namespace

std::unique_ptr<FullScreenSurface> MakeScreenSurface() {
    return std::make_unique<ScreenSurface>();
}

} // namespace platform
