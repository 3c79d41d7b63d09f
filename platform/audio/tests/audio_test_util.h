/*
 * Builds 16-bit counting signals and turns raw bytes back into values, so that a test can compare
 * what it queued with what came out, and records returned buffers as pump() runs the queue.
 */
#pragma once

#include "platform/audio/audio_format.h"
#include "platform/ui/core/messages/message_target.h"

#include <cstdint>
#include <vector>

namespace audiotest {

// Records the buffers that device notices return, in arrival order.
struct Notices {
    std::vector<platform::WaveBuffer*> buffers;
    std::vector<uint32_t> messages;
    // The handler keeps this, so a Notices must stay at its address. The vectors are declared
    // first so that they outlive the queue.
    platform::MessageQueue queue{[this](const platform::Message& m) {
        messages.push_back(m.msg);
        buffers.push_back(reinterpret_cast<platform::WaveBuffer*>(m.lparam));
    }};
    size_t pump() { return queue.pump(); }
};

// A buffer whose 16-bit values count up from first.
struct CountingBuffer {
    std::vector<int16_t> values;
    platform::WaveBuffer header;
    CountingBuffer(size_t count, int16_t first) : values(count) {
        for (size_t i = 0; i < count; ++i) {
            values[i] = static_cast<int16_t>(first + i);
        }
        header.data = reinterpret_cast<uint8_t*>(values.data());
        header.bufferLength = static_cast<uint32_t>(count * 2);
    }
};

inline std::vector<int16_t> AsValues(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) {
        // Low byte first: 0x34, 0x12 gives 0x1234. An odd last byte is dropped.
        v[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return v;
}

inline std::vector<int16_t> Counting(int16_t first, size_t count) {
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i) {
        v[i] = static_cast<int16_t>(first + i);
    }
    return v;
}

} // namespace audiotest
