/*
 * Runs Qt's event loop with idle work on top: a zero-interval timer calls the idle handler until
 * it returns false, and an event filter on the application starts it again at count 0 after mouse
 * buttons, keys or a posted user event. The free functions work with whatever application object
 * exists, so they also serve windows driven without run().
 */
#include "platform/ui/windows/application.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/window.h"

namespace platform {

namespace {
// Restarts idle work after input, as a message loop does after messages.
class IdleRestarter : public QObject {
public:
    explicit IdleRestarter(QTimer* t) : timer_(t) {}
    // Installed on the application object, so it sees the events of the GUI thread's objects
    // before they do; the base returns false, so none is held back.
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::User:
            count = 0;
            if (!timer_->isActive())
                timer_->start(0);
            break;
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }
    long count = 0;

private:
    QTimer* timer_;
};
} // namespace

UiApplication::UiApplication(int& argc, char** argv) {
    // An application object that already exists is used but not owned, so the destructor leaves it
    // alone.
    if (!QApplication::instance())
        owned_ = std::make_unique<QApplication>(argc, argv);
    RegisterProgramFonts();
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged,
                     [](Qt::ApplicationState state) {
                         const bool active = state == Qt::ApplicationActive;
                         SetAppForeground(active);
                         // Keys let go while another program is in front send no release here, so
                         // the held ones are released on leaving.
                         if (!active)
                             ReleaseAllKeys();
                     });
}

UiApplication::~UiApplication() = default;

int UiApplication::run(std::function<bool(long)> idle) {
    QTimer idleTimer;
    IdleRestarter restarter(&idleTimer);
    if (idle) {
        idleTimer.setInterval(0);
        // With FrameworkIdle as the handler, count 0 sends the updates and returns true, then
        // count 1 returns false and stops the timer until the filter restarts it.
        QObject::connect(&idleTimer, &QTimer::timeout, [&] {
            if (!idle(restarter.count++))
                idleTimer.stop();
        });
        QApplication::instance()->installEventFilter(&restarter);
        idleTimer.start();
    }
    int code = QApplication::exec();
    if (idle)
        QApplication::instance()->removeEventFilter(&restarter);
    return code;
}

void EnsureUiApplication() {
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "brivio";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void PostToGuiThread(std::function<void()> task) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

bool FrameworkIdle(long count) {
    if (count > 0)
        return false;
    for (Window* w : TopLevelWindows())
        SendToWindowAndChildren(w, WM_IDLEUPDATECMDUI, 1, 0);
    return true;
}

void RunEventsUntil(const std::function<bool()>& done) {
    // The condition is tested only between waits, so a change made without an event is seen when
    // the next event wakes the loop.
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void QuitAfter(int milliseconds) {
    QTimer::singleShot(milliseconds, qApp, [] { QApplication::exit(0); });
}

void UiApplication::quit(int code) {
    QApplication::exit(code);
}

void UiApplication::processEvents() {
    QApplication::processEvents();
    FireDueTimers();
}

} // namespace platform
