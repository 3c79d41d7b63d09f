#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/timer/clock.h"
#include "platform/ui/core/messages/message_target.h"
#include "studio/engine/studio_messages.h"

namespace platform {
class PeriodicTimer;
}

namespace studio {

// Set when the studio closes: the message-and-timer thread ends.
extern std::atomic<int> gThreadQuit;

// Whole 40 ms frames since the last painted frame, with the remainder
// carried so that video advances in real time when frames are skipped.
class FrameClock {
public:
    explicit FrameClock(uint64_t startMs = 0) : last_(startMs) {}
    // The frames since the last call; the remainder waits for the next.
    int Advance(uint64_t nowMs);
    int Remainder() const { return remainder_; }

private:
    uint64_t last_;
    int remainder_ = 0;
};

// The message-and-timer thread: 40 ms frames, a slow mode of one longer
// period on WM_TIMER_THREAD_SLOW_MODE, ended by gThreadQuit and joined.
class MessageTimerThread {
public:
    static constexpr uint32_t kSlowMode = WM_TIMER_THREAD_SLOW_MODE;

    explicit MessageTimerThread(platform::Clock& clock);
    ~MessageTimerThread();
    void Start(uint32_t slowPeriodMs = 2000);
    // Sets gThreadQuit, wakes the thread and waits until it has ended.
    void Quit();
    bool Running() const { return thread_.joinable(); }
    // Any thread.
    bool Post(uint32_t msg) { return queue_.postMessage(msg, 0, 0); }
    bool SlowMode() const { return slow_.load(); }
    // What draws a frame: called on the thread at each 40 ms tick with the
    // whole frames since the last one (none at first).
    void SetFramePainter(std::function<void(int frames)> painter);
    uint32_t Frames() const { return frames_.load(); }
    // What the thread makes when it starts and ends when it leaves (the
    // visualisation host, which it owns); set before Start.
    void SetThreadHooks(std::function<void()> onStart, std::function<void()> onLeave) {
        onStart_ = std::move(onStart);
        onLeave_ = std::move(onLeave);
    }

private:
    void Run();
    void Handle(const platform::Message& m);
    void StartTicks(uint32_t periodMs);

    platform::Clock& clock_;
    FrameClock frameClock_;
    platform::MessageQueue queue_;
    std::unique_ptr<platform::PeriodicTimer> ticks_;
    std::thread thread_;
    uint32_t slowPeriod_ = 2000;
    std::atomic<bool> slow_{false};
    std::atomic<uint32_t> frames_{0};
    std::mutex painterLock_;
    std::function<void(int)> painter_;
    std::function<void()> onStart_, onLeave_;
};

// Posts a message to the message-and-timer thread that runs, when the
// lock on its id can be had within the wait (windows that open while it
// paints); false when no thread runs or the lock stays taken.
bool PostToMessageTimerThread(uint32_t msg, std::chrono::milliseconds wait);

} // namespace studio
