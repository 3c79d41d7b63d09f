/*
 * Runs the windows' timers from one queue, on either the steady clock or an installed manual
 * clock. With the steady clock, a single Qt timer waits for the earliest due time, fires what is
 * due and arms itself again. With a manual clock the Qt timer is not armed, and the clock's step
 * handler fires the queue instead. A change to the queue must be followed by a re-arm, as setTimer
 * and killTimer do.
 */
#include "platform/ui/windows/window_internal.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace platform {

using namespace window_internal;

namespace {

SteadyClock g_steadyClock;
ManualClock* g_manualClock = nullptr;
TimerQueue g_timers;

void FireTimer(const void* owner, uintptr_t id) {
    auto* w = static_cast<const Window*>(owner);
    // The owner is only a key until this lookup finds it among the live windows; a timer can
    // outlast its window.
    if (LiveWindows().count(w))
        const_cast<Window*>(w)->sendMessage(WM_TIMER, id, 0);
}

// Drives the timers from the event loop when the steady clock runs.
class TimerPump {
public:
    static TimerPump& instance() {
        static TimerPump p;
        return p;
    }
    void rearm() {
        if (g_manualClock || !QCoreApplication::instance())
            return;
        if (!timer_) {
            timer_ = new QTimer();
            timer_->setSingleShot(true);
            timer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer_, &QTimer::timeout, [this] {
                FireDueTimers();
                rearm();
            });
        }
        uint64_t next = g_timers.nextDue();
        if (next == UINT64_MAX) {
            timer_->stop();
            return;
        }
        uint64_t now = g_steadyClock.nowMs();
        // An overdue timer starts with 0, and a long wait is capped to fit an int. If the cap ends
        // the wait early, nothing is due and rearm simply waits again.
        timer_->start(static_cast<int>(next > now ? std::min<uint64_t>(next - now, 1u << 30) : 0));
    }

private:
    QTimer* timer_ = nullptr;
};

} // namespace

namespace window_internal {

TimerQueue& UiTimers() {
    return g_timers;
}

void RearmUiTimers() {
    TimerPump::instance().rearm();
}

} // namespace window_internal

bool Window::setTimer(uintptr_t id, uint32_t ms) {
    if (!widget_)
        return false;
    g_timers.set(this, id, ms, UiClock().nowMs());
    TimerPump::instance().rearm();
    return true;
}

bool Window::killTimer(uintptr_t id) {
    bool r = g_timers.kill(this, id);
    TimerPump::instance().rearm();
    return r;
}

bool Window::hasTimer(uintptr_t id) const {
    return g_timers.has(this, id);
}

void InstallUiClock(ManualClock* clock) {
    // The old clock loses its handlers before the switch, so stepping it later cannot fire timers.
    // The clock is not owned here and must live until it is replaced.
    if (g_manualClock) {
        g_manualClock->setStepHandler(nullptr);
        g_manualClock->setNextDue(nullptr);
    }
    g_manualClock = clock;
    if (clock) {
        clock->setNextDue([] { return g_timers.nextDue(); });
        clock->setStepHandler([](uint64_t now) { g_timers.fireDue(now, FireTimer); });
    } else {
        TimerPump::instance().rearm();
    }
}

Clock& UiClock() {
    return g_manualClock ? static_cast<Clock&>(*g_manualClock) : g_steadyClock;
}

int FireDueTimers() {
    return g_timers.fireDue(UiClock().nowMs(), FireTimer);
}

} // namespace platform
