/*
 * Moves bytes between threads through a ring buffer of fixed size. Push appends at the tail and
 * Pop takes from the head; both signal the one condition variable after each piece, so that a
 * waiting other side wakes. Close lets Pop drain the rest, while Cancel makes it stop at once.
 */
#include "platform/cd/byte_fifo.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform {

ByteFifo::ByteFifo(size_t capacity) : buffer_(std::max<size_t>(capacity, 1)) {}

// False may come after a part of the bytes was queued already.
bool ByteFifo::Push(const void* bytes, size_t count, const std::function<bool()>& stalled) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    std::unique_lock lock(mutex_);
    while (count > 0) {
        while (size_ == buffer_.size() && !closed_ && !cancelled_) {
            if (changed_.wait_for(lock, std::chrono::milliseconds(100)) ==
                    std::cv_status::timeout &&
                stalled && stalled())
                return false;
        }
        if (closed_ || cancelled_)
            return false;
        // With a capacity of 8, head_ 6 and size_ 1 the tail is 7: one byte fits before the end,
        // and the next round goes on at index 0.
        const size_t tail = (head_ + size_) % buffer_.size();
        const size_t n = std::min({count, buffer_.size() - size_, buffer_.size() - tail});
        std::memcpy(&buffer_[tail], from, n);
        size_ += n;
        from += n;
        count -= n;
        changed_.notify_all();
    }
    return true;
}

size_t ByteFifo::Pop(void* bytes, size_t count) {
    auto* to = static_cast<uint8_t*>(bytes);
    size_t done = 0;
    std::unique_lock lock(mutex_);
    while (done < count) {
        changed_.wait(lock, [&] { return size_ > 0 || closed_ || cancelled_; });
        if (cancelled_ || size_ == 0)
            break;
        const size_t n = std::min({count - done, size_, buffer_.size() - head_});
        std::memcpy(to + done, &buffer_[head_], n);
        head_ = (head_ + n) % buffer_.size();
        size_ -= n;
        done += n;
        changed_.notify_all();
    }
    return done;
}

void ByteFifo::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void ByteFifo::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
}

} // namespace platform
