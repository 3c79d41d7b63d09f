#pragma once

// A buffer-queue sound input: the caller adds empty buffers, starts input,
// and gets each buffer back full as kMsgWaveInData (wparam this, lparam the
// buffer, bytesRecorded set), in the order added. Threads as for WaveDevice.

#include "platform/audio/wave_device.h"

namespace platform {

class WaveIn : public WaveDevice {
public:
    explicit WaveIn(AudioBackend& backend);
    ~WaveIn() override; // resets and closes

    static std::vector<AudioDeviceCaps> Devices(AudioBackend& backend);
    static int QueryFormat(AudioBackend& backend, int device, const WaveFormat& format);

    [[nodiscard]] int open(int device, const WaveFormat& format, MessageTarget* target);

    // Queues a prepared empty buffer of whole frames.
    int addBuffer(WaveBuffer* buffer) { return enqueue(buffer); }

    [[nodiscard]] int start();
    // Stops recording; a partly filled buffer is returned with what it holds,
    // the others stay queued.
    int stop();
    // Stops and returns every queued buffer; the position becomes 0.
    int reset();

private:
    uint32_t process(void* output, const void* input, uint32_t frames) override;

    bool started_ = false;
};

} // namespace platform
