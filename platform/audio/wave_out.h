#pragma once

// A buffer-queue sound output: the caller queues filled buffers, the device
// plays them in order and posts kMsgWaveOutDone (wparam this, lparam the
// buffer) to the notification target for each, in the order queued.
//
// Threads: every call is made on one caller thread (the GUI thread); the
// backend's thread plays and posts. The done bit of a buffer's flags is set
// before its notice is posted.

#include "platform/audio/audio_backend.h"
#include "platform/ui/core/message_target.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace platform {

class WaveOut : private AudioStreamCallback {
public:
    explicit WaveOut(AudioBackend& backend);
    ~WaveOut() override; // resets and closes
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // Device list of the backend; the index is the device number of open().
    static std::vector<AudioDeviceCaps> Devices(AudioBackend& backend);
    // Asks whether the device accepts the format, without opening it.
    static int QueryFormat(AudioBackend& backend, int device, const WaveFormat& format);

    // Opens the device in a format; notices go to target (may be null).
    int open(int device, const WaveFormat& format, MessageTarget* target);
    // kAudioErrStillPlaying while buffers are queued (reset first).
    int close();
    bool isOpen() const { return stream_ != nullptr; }
    const WaveFormat& format() const { return format_; }

    int prepare(WaveBuffer* buffer);
    int unprepare(WaveBuffer* buffer); // kAudioErrStillPlaying while queued
    // Queues a prepared buffer of whole frames.
    int write(WaveBuffer* buffer);

    // Holds output and the position; buffers stay queued.
    int pause();
    // Resumes after pause (and starts a device paused before its first write).
    int restart();
    // Stops, returns every queued buffer (done notice each, in order) and sets
    // the position to 0. A paused device stays paused.
    int reset();

    // Frames played since open or the last reset.
    uint64_t position() const;

private:
    uint32_t process(void* output, const void* input, uint32_t frames) override;
    void completeFront(); // with mutex_ held

    AudioBackend& backend_;
    std::unique_ptr<AudioStream> stream_;
    MessageTarget* target_ = nullptr;
    WaveFormat format_{};
    mutable std::mutex mutex_; // queue, offsets, paused, position
    std::deque<WaveBuffer*> queue_;
    uint32_t frontOffset_ = 0; // bytes of the front buffer already played
    uint64_t position_ = 0;
    bool paused_ = false;
};

} // namespace platform
