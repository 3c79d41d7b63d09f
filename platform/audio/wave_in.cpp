/*
 * Records from a backend input stream into the queued buffers. After open the stream already runs,
 * but process() discards its data until start sets started_; from then on the backend's thread
 * copies frames into the front buffer and returns it when full. stop, reset and process() share
 * started_, the queue and the offset under mutex_, so a control call takes effect between two
 * process() calls.
 */
#include "platform/audio/wave_in.h"

#include <algorithm>
#include <cstring>

namespace platform {

WaveIn::WaveIn(AudioBackend& backend)
    : WaveDevice(backend, AudioDirection::input, kMsgWaveInData) {}

WaveIn::~WaveIn() {
    shutdown();
}

std::vector<AudioDeviceCaps> WaveIn::Devices(AudioBackend& backend) {
    return backend.devices(AudioDirection::input);
}

int WaveIn::QueryFormat(AudioBackend& backend, int device, const WaveFormat& format) {
    return Query(backend, AudioDirection::input, device, format);
}

int WaveIn::open(int device, const WaveFormat& format, MessageTarget* target) {
    // A second open must leave the open device as it is.
    if (isOpen()) {
        return kAudioErrAllocated;
    }
    {
        std::lock_guard lock(mutex_);
        started_ = false;
    }
    return openDevice(device, format, target);
}

int WaveIn::start() {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    std::lock_guard lock(mutex_);
    started_ = true;
    return kAudioOk;
}

int WaveIn::stop() {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    std::lock_guard lock(mutex_);
    started_ = false;
    // process() has already set bytesRecorded for the part filled, so the buffer can go back as it
    // is; at offset 0 the front buffer is untouched and stays queued.
    if (!queue_.empty() && frontOffset_ > 0) {
        completeFront();
    }
    return kAudioOk;
}

int WaveIn::reset() {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    std::lock_guard lock(mutex_);
    started_ = false;
    returnAll();
    position_ = 0;
    return kAudioOk;
}

uint32_t WaveIn::process(void*, const void* input, uint32_t frames) {
    const auto* in = static_cast<const uint8_t*>(input);
    std::lock_guard lock(mutex_);
    if (!started_) {
        return 0;
    }
    // What finds no buffer is lost, as on a device whose buffers are all full.
    const size_t total = size_t{frames} * format_.blockAlign;
    size_t taken = 0;
    while (taken < total && !queue_.empty()) {
        WaveBuffer* b = queue_.front();
        const size_t n = std::min<size_t>(b->bufferLength - frontOffset_, total - taken);
        std::memcpy(b->data + frontOffset_, in + taken, n);
        frontOffset_ += static_cast<uint32_t>(n);
        b->bytesRecorded = frontOffset_;
        taken += n;
        if (frontOffset_ == b->bufferLength) {
            completeFront();
        }
    }
    // With 4-byte frames, 441 frames are 1764 bytes; if the last buffer has 1000 bytes left, 250
    // frames count as recorded and 191 are lost.
    const auto recorded = static_cast<uint32_t>(taken / format_.blockAlign);
    position_ += recorded;
    return recorded;
}

} // namespace platform
