#pragma once

// A buffer-queue sound output: the caller queues filled buffers, the device
// plays them in order and posts kMsgWaveOutDone (wparam this, lparam the
// buffer) to the notification target for each, in the order queued.
// Threads as for WaveDevice.

#include "platform/audio/wave_device.h"

namespace platform {

class WaveOut : public WaveDevice {
public:
    explicit WaveOut(AudioBackend& backend);
    ~WaveOut() override; // resets and closes

    // Device list of the backend; the index is the device number of open().
    static std::vector<AudioDeviceCaps> Devices(AudioBackend& backend);
    // Asks whether the device accepts the format, without opening it.
    static int QueryFormat(AudioBackend& backend, int device, const WaveFormat& format);

    // Opens the device in a format; notices go to target (may be null).
    [[nodiscard]] int open(int device, const WaveFormat& format, MessageTarget* target);

    // Queues a prepared buffer of whole frames.
    [[nodiscard]] int write(WaveBuffer* buffer) { return enqueue(buffer); }

    // Holds output and the position; buffers stay queued.
    int pause();
    // Resumes after pause (and starts a device paused before its first write).
    [[nodiscard]] int restart();
    // Stops, returns every queued buffer (done notice each, in order) and sets
    // the position to 0. A paused device stays paused.
    int reset();

private:
    uint32_t process(void* output, const void* input, uint32_t frames) override;

    bool paused_ = false;
};

} // namespace platform
