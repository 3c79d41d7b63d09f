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

PeriodicTimer::~PeriodicTimer() {
    if (std::this_thread::get_id() == timerThread_.load()) {
        // Destroyed from its own callback: the thread ends by itself.
        stopRequested_ = true;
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
    if (std::this_thread::get_id() == timerThread_.load()) {
        return false;
    }
    if (thread_.joinable()) {
        if (!stopRequested_.load()) {
            return false;
        }
        // Stopped from inside its callback: the thread is ending or ended.
        thread_.join();
    }
    callback_ = std::move(callback);
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this, periodMs] { run(periodMs); });
    return true;
}

void PeriodicTimer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        running_ = false;
    }
    wake_.notify_all();
    if (std::this_thread::get_id() == timerThread_.load()) {
        return;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PeriodicTimer::run(uint32_t periodMs) {
    timerThread_ = std::this_thread::get_id();
    RaiseThreadPriority();
    const auto period = std::chrono::milliseconds(periodMs);
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock lock(mutex_);
    while (!stopRequested_) {
        if (wake_.wait_until(lock, next, [this] { return stopRequested_.load(); })) {
            break;
        }
        lock.unlock();
        callback_();
        lock.lock();
        // Ticks missed while the callback ran are dropped, not caught up.
        const auto now = std::chrono::steady_clock::now();
        next += period;
        while (next <= now) {
            next += period;
        }
    }
    timerThread_ = std::thread::id();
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
