#pragma once

// A buffer-queue sound input: the caller adds empty buffers, starts input,
// and gets each buffer back full as kMsgWaveInData (wparam this, lparam the
// buffer, bytesRecorded set), in the order added.
//
// Threads: every call is made on one caller thread (the GUI thread); the
// backend's thread records and posts.

#include "platform/audio/audio_backend.h"
#include "platform/ui/core/message_target.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace platform {

class WaveIn : private AudioStreamCallback {
public:
    explicit WaveIn(AudioBackend& backend);
    ~WaveIn() override; // resets and closes
    WaveIn(const WaveIn&) = delete;
    WaveIn& operator=(const WaveIn&) = delete;

    static std::vector<AudioDeviceCaps> Devices(AudioBackend& backend);
    static int QueryFormat(AudioBackend& backend, int device, const WaveFormat& format);

    int open(int device, const WaveFormat& format, MessageTarget* target);
    int close(); // kAudioErrStillPlaying while buffers are queued
    bool isOpen() const { return stream_ != nullptr; }
    const WaveFormat& format() const { return format_; }

    int prepare(WaveBuffer* buffer);
    int unprepare(WaveBuffer* buffer);
    // Queues a prepared empty buffer of whole frames.
    int addBuffer(WaveBuffer* buffer);

    int start();
    // Stops recording; a partly filled buffer is returned with what it holds,
    // the others stay queued.
    int stop();
    // Stops and returns every queued buffer; the position becomes 0.
    int reset();

    // Frames recorded since open or the last reset.
    uint64_t position() const;

private:
    uint32_t process(void* output, const void* input, uint32_t frames) override;
    void completeFront(); // with mutex_ held

    AudioBackend& backend_;
    std::unique_ptr<AudioStream> stream_;
    MessageTarget* target_ = nullptr;
    WaveFormat format_{};
    mutable std::mutex mutex_;
    std::deque<WaveBuffer*> queue_;
    uint64_t position_ = 0;
    bool started_ = false;
};

} // namespace platform
