/*
 * Carries SIGTERM and SIGHUP out of signal context through a non-blocking pipe. WriteSignal puts
 * the signal number into it as one byte, the notifier wakes the event loop, and Drain passes the
 * bytes to the stored handler. Pipe and notifier are made once and kept for later installs.
 */
#include "platform/ui/end_signals.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int gPipe[2] = {-1, -1};

void WriteSignal(int signal) {
    // The signal may land between a failed call and its look at errno, which write can overwrite.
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
    // Reads until the pipe is empty; with a blocking read end this would hang the GUI thread.
    while ((n = ::read(gPipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (Watch().handler)
                Watch().handler(bytes[i]);
}

} // namespace

void OnEndSignal(std::function<void(int signal)> handler) {
    EndSignalWatch& w = Watch();
    const bool on = static_cast<bool>(handler);
    w.handler = std::move(handler);
    if (!on) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        return;
    }
    // The pipe has to exist before the signals are redirected, because WriteSignal writes to it
    // unchecked.
    if (!OpenPipe() || !qApp)
        return;
    if (!w.notifier) {
        w.notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(w.notifier, &QSocketNotifier::activated, [] { Drain(); });
    }
    struct sigaction action = {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace platform
