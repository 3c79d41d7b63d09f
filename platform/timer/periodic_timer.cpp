#include "platform/timer/periodic_timer.h"

#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// Real-time scheduling when the system grants it, else the best nice value;
// a refusal leaves the thread as it is.
void RaiseThreadPriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
        return;
    }
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    for (int nice = -20; nice < 0; nice += 5) {
        if (setpriority(PRIO_PROCESS, tid, nice) == 0) {
            return;
        }
    }
}

} // namespace

TimerCaps GetTimerCaps() {
    return TimerCaps{};
}

bool PeriodicTimer::onTimerThread() const {
    return state_ && std::this_thread::get_id() == state_->thread.load();
}

PeriodicTimer::~PeriodicTimer() {
    if (onTimerThread()) {
        state_->stopRequested = true;
        thread_.detach();
        return;
    }
    stop();
}

bool PeriodicTimer::start(uint32_t periodMs, Callback callback) {
    const TimerCaps caps = GetTimerCaps();
    if (periodMs < caps.minPeriodMs || periodMs > caps.maxPeriodMs || !callback) {
        return false;
    }
    if (onTimerThread()) {
        return false;
    }
    if (thread_.joinable()) {
        if (!state_->stopRequested.load()) {
            return false;
        }
        // Stopped from inside its callback: the thread is ending or ended.
        thread_.join();
    }
    state_ = std::make_shared<State>();
    state_->callback = std::move(callback);
    running_ = true;
    // The thread takes the lock before its first callback, so a callback
    // that destroys the timer finds thread_ assigned.
    std::lock_guard lock(state_->mutex);
    thread_ = std::thread([state = state_, periodMs] { Run(state, periodMs); });
    return true;
}

void PeriodicTimer::stop() {
    running_ = false;
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->stopRequested = true;
    }
    state_->wake.notify_all();
    if (onTimerThread()) {
        return;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PeriodicTimer::Run(const std::shared_ptr<State>& state, uint32_t periodMs) {
    State& s = *state;
    s.thread = std::this_thread::get_id();
    RaiseThreadPriority();
    const auto period = std::chrono::milliseconds(periodMs);
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock lock(s.mutex);
    while (!s.stopRequested) {
        if (s.wake.wait_until(lock, next, [&s] { return s.stopRequested.load(); })) {
            break;
        }
        lock.unlock();
        s.callback();
        lock.lock();
        // Ticks missed while the callback ran are dropped, not caught up.
        const auto now = std::chrono::steady_clock::now();
        next += period;
        while (next <= now) {
            next += period;
        }
    }
    // Thread ids are reused: a later thread must not pass for this one.
    s.thread = std::thread::id();
}

bool ManualTimer::start(uint32_t periodMs, Callback callback) {
    const TimerCaps caps = GetTimerCaps();
    if (running_ || inCallback_ || !callback || periodMs < caps.minPeriodMs ||
        periodMs > caps.maxPeriodMs) {
        return false;
    }
    callback_ = std::move(callback);
    periodMs_ = periodMs;
    running_ = true;
    stopAfterCallback_ = false;
    return true;
}

void ManualTimer::stop() {
    if (inCallback_) {
        stopAfterCallback_ = true;
        return;
    }
    running_ = false;
}

bool ManualTimer::fire() {
    if (!running_ || inCallback_) {
        return false;
    }
    inCallback_ = true;
    callback_();
    inCallback_ = false;
    if (stopAfterCallback_) {
        stopAfterCallback_ = false;
        running_ = false;
    }
    return true;
}

} // namespace platform
