#pragma once

// What the buffer-queue output and input share: the open device, the caller's
// buffers in the order queued, and the notice posted for each one returned.
//
// Threads: every call is made on one caller thread (the GUI thread); the
// backend's thread plays or records and posts. The done bit of a buffer's
// flags is set before its notice is posted.

#include "platform/audio/audio_backend.h"
#include "platform/ui/core/messages/message_target.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace platform {

class WaveDevice : protected AudioStreamCallback {
public:
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    // kAudioErrStillPlaying while buffers are queued (reset first).
    int close();
    bool isOpen() const { return stream_ != nullptr; }
    const WaveFormat& format() const { return format_; }

    int prepare(WaveBuffer* buffer);
    int unprepare(WaveBuffer* buffer); // kAudioErrStillPlaying while queued

    // Frames played or recorded since open or the last reset.
    uint64_t position() const;

protected:
    WaveDevice(AudioBackend& backend, AudioDirection direction, uint32_t doneMessage);
    ~WaveDevice() override = default;

    static int Query(AudioBackend& backend, AudioDirection direction, int device,
                     const WaveFormat& format);
    [[nodiscard]] int openDevice(int device, const WaveFormat& format, MessageTarget* target);
    // Checks a prepared buffer of whole frames and queues it.
    int enqueue(WaveBuffer* buffer);
    // Returns every queued buffer and closes; derived destructors call it so
    // that no callback reaches a half-destroyed object.
    void shutdown();

    // With mutex_ held.
    void completeFront();
    void returnAll();

    AudioBackend& backend_;
    AudioDirection direction_;
    uint32_t doneMessage_;
    std::unique_ptr<AudioStream> stream_;
    MessageTarget* target_ = nullptr;
    WaveFormat format_{};
    mutable std::mutex mutex_; // everything below
    std::deque<WaveBuffer*> queue_;
    uint32_t frontOffset_ = 0; // bytes of the front buffer played or recorded
    uint64_t position_ = 0;
};

} // namespace platform
