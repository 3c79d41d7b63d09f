/*
 * Plays the queued buffers through a backend output stream. The stream runs from open on and calls
 * process(), which copies from the front buffer, returns finished ones and fills the rest with
 * silence, so a pause or an empty queue is heard as silence while the stream keeps running. pause,
 * restart and reset take the same mutex_ as process() to change the state it reads.
 */
#include "platform/audio/wave_out.h"

#include <algorithm>
#include <cstring>

namespace platform {

WaveOut::WaveOut(AudioBackend& backend)
    : WaveDevice(backend, AudioDirection::output, kMsgWaveOutDone) {}

WaveOut::~WaveOut() {
    shutdown();
}

std::vector<AudioDeviceCaps> WaveOut::Devices(AudioBackend& backend) {
    return backend.devices(AudioDirection::output);
}

int WaveOut::QueryFormat(AudioBackend& backend, int device, const WaveFormat& format) {
    return Query(backend, AudioDirection::output, device, format);
}

int WaveOut::open(int device, const WaveFormat& format, MessageTarget* target) {
    // A second open must leave the open device as it is.
    if (isOpen()) {
        return kAudioErrAllocated;
    }
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    return openDevice(device, format, target);
}

int WaveOut::pause() {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    std::lock_guard lock(mutex_);
    paused_ = true;
    return kAudioOk;
}

int WaveOut::restart() {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    std::lock_guard lock(mutex_);
    paused_ = false;
    return kAudioOk;
}

int WaveOut::reset() {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    std::lock_guard lock(mutex_);
    returnAll();
    position_ = 0;
    return kAudioOk;
}

uint32_t WaveOut::process(void* output, const void*, uint32_t frames) {
    auto* out = static_cast<uint8_t*>(output);
    std::lock_guard lock(mutex_);
    const size_t wanted = size_t{frames} * format_.blockAlign;
    size_t filled = 0;
    if (!paused_) {
        while (!queue_.empty()) {
            WaveBuffer* b = queue_.front();
            // With 1764 bytes wanted and 1000 left in the front buffer, the first pass copies 1000
            // and returns it, and the second takes 764 from the next buffer.
            const size_t n = std::min<size_t>(b->bufferLength - frontOffset_, wanted - filled);
            std::memcpy(out + filled, b->data + frontOffset_, n);
            filled += n;
            frontOffset_ += static_cast<uint32_t>(n);
            if (frontOffset_ < b->bufferLength) {
                break;
            }
            completeFront();
            if (filled == wanted) {
                break;
            }
        }
    }
    // 8-bit PCM is unsigned with its middle at 0x80, wider samples are signed around 0. This
    // silence is not counted in played, so the position advances by the caller's data alone.
    std::memset(out + filled, format_.bitsPerSample == 8 ? 0x80 : 0, wanted - filled);
    const auto played = static_cast<uint32_t>(filled / format_.blockAlign);
    position_ += played;
    return played;
}

} // namespace platform
