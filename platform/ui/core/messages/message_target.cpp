/*
 * Queues messages under a mutex and hands them to the handler on the thread that pumps. Posting
 * wakes a waiter, and closing only stops new posts, so what already waits stays deliverable.
 */
#include "platform/ui/core/messages/message_target.h"

#include <utility>

namespace platform {

MessageQueue::MessageQueue(Handler handler) : handler_(std::move(handler)) {}

bool MessageQueue::postMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        queue_.push_back(Message{msg, wparam, lparam});
    }
    arrived_.notify_one();
    return true;
}

bool MessageQueue::pumpOne() {
    Message m;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return false;
        }
        m = queue_.front();
        queue_.pop_front();
    }
    // The handler runs without the lock so that it may post.
    if (handler_) {
        handler_(m);
    }
    return true;
}

size_t MessageQueue::pump() {
    size_t n;
    {
        std::lock_guard lock(mutex_);
        // Only the count is taken here; pumpOne locks again for each message and stops the loop
        // early if the handler itself pumped some away.
        n = queue_.size();
    }
    size_t done = 0;
    while (done < n && pumpOne()) {
        ++done;
    }
    return done;
}

bool MessageQueue::waitForMessage(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate catches a message posted before the wait began and ignores spurious wakeups.
    return arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
}

size_t MessageQueue::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void MessageQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

} // namespace platform
