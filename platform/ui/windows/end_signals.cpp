/*
 * Turns end signals and the loss of the X connection into calls to the program's handlers. A
 * signal travels as one byte through a pipe to a socket notifier, which calls the stored handler
 * from the event loop; a lost display is noticed in Qt's message handler, which ends the process
 * after the call. The modal helpers cancel nested windows one per timer turn, so that their loops
 * can return before the program ends.
 */
#include "platform/ui/windows/end_signals.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/windows/window.h"

namespace platform {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

int gPipe[2] = {-1, -1};

// Runs in signal context, so it makes no call but write(), which is allowed there. errno is put
// back because the interrupted code may be about to read it.
void WriteSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; the byte may be lost.
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

struct EndSignalWatch {
    std::function<void(int)> handler;
    QSocketNotifier* notifier = nullptr;
};

EndSignalWatch& Watch() {
    static EndSignalWatch watch;
    return watch;
}

bool OpenPipe() {
    if (gPipe[0] >= 0)
        return true;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    return true;
}

void Drain() {
    unsigned char bytes[16];
    ssize_t n;
    // The pipe is non-blocking, so the last read fails instead of waiting. SIGTERM, number 15,
    // arrives as the byte 15 and is passed on as 15.
    while ((n = ::read(gPipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (Watch().handler)
                Watch().handler(bytes[i]);
}

std::function<int()>& DisplayLostHandler() {
    static std::function<int()> handler;
    return handler;
}

QtMessageHandler gPreviousMessageHandler = nullptr;
bool gMessageHandlerInstalled = false;

bool DisplayBroken() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Off X11 the native interface is null, and the display then counts as unbroken.
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    return c != nullptr && xcb_connection_has_error(c) != 0;
}

// The window system reports a broken connection with a warning and then
// ends the process from inside its event handling; the warning is the last
// moment the program is asked.
void WatchMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (gPreviousMessageHandler)
        gPreviousMessageHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    static bool ending = false;
    if (ending || !DisplayLostHandler() || !DisplayBroken())
        return;
    // Set before the call, because a message the handler logs comes back into this function.
    ending = true;
    const int code = DisplayLostHandler()();
    // _exit() runs no exit handlers and flushes no streams, so buffered output is written first.
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace

void OnEndSignal(std::function<void(int signal)> handler) {
    EndSignalWatch& w = Watch();
    const bool on = static_cast<bool>(handler);
    w.handler = std::move(handler);
    if (!on) {
        for (int s : kEndSignals)
            std::signal(s, SIG_DFL);
        return;
    }
    if (!OpenPipe() || !qApp)
        return;
    if (!w.notifier) {
        w.notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(w.notifier, &QSocketNotifier::activated, [] { Drain(); });
    }
    // The signals are redirected last, once the pipe and its notifier exist, so WriteSignal has a
    // descriptor to write to.
    struct sigaction action = {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kEndSignals)
        sigaction(s, &action, nullptr);
}

bool CancelModalWindow(Window* base) {
    // A popup is taken first, without regard to base, since it can lie over a modal window.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return true;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    Window* window = Window::fromWidget(modal);
    if (window != nullptr && window == base)
        return false;
    if (auto* dialog = dynamic_cast<Dialog*>(window)) {
        dialog->endDialog(IDCANCEL);
        return true;
    }
    if (auto* q = qobject_cast<QDialog*>(modal)) {
        q->done(QDialog::Rejected);
        return true;
    }
    modal->close();
    return true;
}

// With a message box over a dialog, the first call cancels the box, the second the dialog and the
// third runs end, at least 40 ms later. With nothing to cancel, end runs inside the first call.
// The base is asked for again on each round.
void EndAfterModalWindows(std::function<Window*()> base, std::function<void()> end) {
    if (!CancelModalWindow(base ? base() : nullptr)) {
        end();
        return;
    }
    // The cancelled loop returns at its next turn; a box that its caller
    // shows next is cancelled on the following one.
    QTimer::singleShot(20, qApp, [base = std::move(base), end = std::move(end)]() mutable {
        EndAfterModalWindows(std::move(base), std::move(end));
    });
}

void OnDisplayLost(std::function<int()> handler) {
    DisplayLostHandler() = std::move(handler);
    // Installed once: a second time would return WatchMessages itself as the previous handler, and
    // it would then call itself without end.
    if (!gMessageHandlerInstalled && DisplayLostHandler()) {
        gPreviousMessageHandler = qInstallMessageHandler(WatchMessages);
        gMessageHandlerInstalled = true;
    }
}

} // namespace platform
