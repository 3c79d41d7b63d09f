#pragma once

// Numbered messages with two parameters, posted from any thread and delivered
// in order on the thread that owns the target. Device layers report finished
// buffers this way; a window is a target, and so is the headless queue that
// tests pump.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

struct Message {
    uint32_t msg = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

// Something that receives posted messages.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;

    // Safe from any thread, also from audio and timer threads: never blocks on
    // the owner thread. Messages posted by one thread are delivered in the
    // order that thread posted them. Returns false when the target no longer
    // takes messages (closed); the message is then dropped.
    virtual bool postMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) = 0;
};

// A target without a window: messages wait in a queue until the owner thread
// pumps them into the handler.
class MessageQueue : public MessageTarget {
public:
    using Handler = std::function<void(const Message&)>;

    explicit MessageQueue(Handler handler = {});

    bool postMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

    // Owner thread: delivers every message that was waiting when the call
    // began, in order, and returns how many. Messages the handler posts wait
    // for the next pump, so a handler that always posts cannot starve callers.
    size_t pump();

    // Owner thread: delivers the oldest waiting message; false when none.
    bool pumpOne();

    // Owner thread: blocks until a message waits or the time has passed;
    // true when one waits.
    bool waitForMessage(std::chrono::milliseconds timeout);

    size_t pending() const;

    // Later posts are refused; waiting messages can still be pumped.
    void close();

private:
    Handler handler_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Message> queue_;
    bool closed_ = false;
};

} // namespace platform
