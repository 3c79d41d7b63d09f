/*
 * Runs one thread that drains a message queue and turns timer messages into whole-frame counts for
 * a painter callback. A periodic timer and other threads only post; the handling happens where Run
 * pumps the queue. Start clears the quit flag and publishes the object in a global pointer,
 * through which PostToMessageTimerThread finds it; Quit withdraws the pointer, raises the flag and
 * joins.
 */
#include "studio/shell/frames/message_timer_thread.h"

#include "platform/timer/periodic_timer.h"
#include "platform/ui/core/messages/messages.h"

namespace studio {

std::atomic<int> gThreadQuit{0};

namespace {
constexpr uint32_t kFramePeriodMs = 40;

// The running thread, under the lock on its id.
std::mutex gIdLock;
MessageTimerThread* gRunningThread = nullptr;
} // namespace

bool PostToMessageTimerThread(uint32_t msg, std::chrono::milliseconds wait) {
    // Tried until the wait has passed, not waited on: a thread that holds
    // the lock long is left alone.
    std::unique_lock<std::mutex> lock(gIdLock, std::defer_lock);
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The lock is still held here and Quit needs it to clear the pointer, so the object cannot
    // finish quitting during the post.
    return gRunningThread && gRunningThread->Running() && gRunningThread->Post(msg);
}

int FrameClock::Advance(uint64_t nowMs) {
    // With 15 ms carried and 35 ms passed since the last call the sum is 50: one frame is returned
    // and 10 ms stay for the next call.
    const uint64_t elapsed = static_cast<uint64_t>(remainder_) + (nowMs - last_);
    last_ = nowMs;
    remainder_ = static_cast<int>(elapsed % kFramePeriodMs);
    return static_cast<int>(elapsed / kFramePeriodMs);
}

MessageTimerThread::MessageTimerThread(platform::Clock& clock)
    : clock_(clock), queue_([this](const platform::Message& m) { Handle(m); }) {}

MessageTimerThread::~MessageTimerThread() {
    Quit();
}

void MessageTimerThread::StartTicks(uint32_t periodMs) {
    if (ticks_)
        ticks_->stop();
    ticks_ = std::make_unique<platform::PeriodicTimer>();
    ticks_->start(periodMs, [this] { queue_.postMessage(platform::WM_TIMER, 0, 0); });
}

void MessageTimerThread::Start(uint32_t slowPeriodMs) {
    if (thread_.joinable())
        return;
    slowPeriod_ = slowPeriodMs;
    // A flag left at 1 by an earlier Quit would end the new thread's loop before its first
    // message.
    gThreadQuit = 0;
    std::lock_guard<std::mutex> lock(gIdLock);
    thread_ = std::thread([this] { Run(); });
    gRunningThread = this;
}

void MessageTimerThread::Handle(const platform::Message& m) {
    if (m.msg == kSlowMode) {
        StartTicks(slowPeriod_);
        slow_ = true;
    } else if (m.msg == platform::WM_TIMER) {
        // The first timer message handled in slow mode brings the 40 ms ticks back.
        if (slow_) {
            StartTicks(kFramePeriodMs);
            slow_ = false;
        }
        const int frames = frameClock_.Advance(static_cast<uint64_t>(clock_.nowMs()));
        frames_ += static_cast<uint32_t>(frames);
        // Held during the painter's call, so SetFramePainter returns only when no frame is being
        // drawn; a painter that called it would deadlock.
        std::lock_guard<std::mutex> lock(painterLock_);
        if (painter_)
            painter_(frames);
    }
}

void MessageTimerThread::SetFramePainter(std::function<void(int)> painter) {
    std::lock_guard<std::mutex> lock(painterLock_);
    painter_ = std::move(painter);
}

void MessageTimerThread::Run() {
    if (onStart_)
        onStart_();
    frameClock_ = FrameClock(static_cast<uint64_t>(clock_.nowMs()));
    StartTicks(kFramePeriodMs);
    while (!gThreadQuit.load()) {
        if (queue_.waitForMessage(std::chrono::milliseconds(500)))
            queue_.pump();
    }
    ticks_.reset();
    if (onLeave_)
        onLeave_();
}

void MessageTimerThread::Quit() {
    {
        std::lock_guard<std::mutex> lock(gIdLock);
        if (gRunningThread == this)
            gRunningThread = nullptr;
    }
    gThreadQuit = 1;
    // Message 0 matches no case in Handle; it only ends the wait, which could otherwise last up to
    // 500 ms.
    queue_.postMessage(0, 0, 0);
    if (thread_.joinable())
        thread_.join();
    ticks_.reset();
}

} // namespace studio
