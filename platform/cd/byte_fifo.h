#pragma once

// A bounded byte queue between the GUI thread, which pushes what is to be
// written, and a recorder's writer thread, which pulls it in order.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

class ByteFifo {
public:
    explicit ByteFifo(size_t capacity);

    // Blocks while the queue is full. stalled is asked about every tenth of
    // a second while waiting; true gives up. False when the queue was
    // closed or given up.
    bool Push(const void* bytes, size_t count, const std::function<bool()>& stalled = {});
    // Blocks until count bytes are there or the queue is closed; the bytes
    // delivered (fewer only at the end).
    size_t Pop(void* bytes, size_t count);
    // No more pushes; Pop drains what is left.
    void Close();
    // Pop gives nothing more, Push fails.
    void Cancel();
    size_t capacity() const { return buffer_.size(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> buffer_;
    size_t head_ = 0;
    size_t size_ = 0;
    bool closed_ = false;
    bool cancelled_ = false;
};

} // namespace platform
