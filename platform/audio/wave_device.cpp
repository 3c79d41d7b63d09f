/*
 * Holds the part of a sound device that does not depend on direction: opening and closing a
 * backend stream, and a queue of buffers owned by the caller. openDevice clears the queue state
 * and starts the stream, enqueue appends buffers, and the process() of a derived class uses up the
 * front one on the backend's thread and hands it back through completeFront. mutex_ guards the
 * queue, offset and position between the two threads, while stream_ is changed on the caller's
 * thread without it.
 */
#include "platform/audio/wave_device.h"

#include <algorithm>

namespace platform {

WaveDevice::WaveDevice(AudioBackend& backend, AudioDirection direction, uint32_t doneMessage)
    : backend_(backend), direction_(direction), doneMessage_(doneMessage) {}

int WaveDevice::Query(AudioBackend& backend, AudioDirection direction, int device,
                      const WaveFormat& format) {
    if (!IsPlayablePcm(format)) {
        return kAudioErrBadFormat;
    }
    return backend.supports(direction, device, format);
}

int WaveDevice::openDevice(int device, const WaveFormat& format, MessageTarget* target) {
    if (stream_) {
        return kAudioErrAllocated;
    }
    if (int r = Query(backend_, direction_, device, format); r != kAudioOk) {
        return r;
    }
    {
        std::lock_guard lock(mutex_);
        format_ = format;
        target_ = target;
        queue_.clear();
        frontOffset_ = 0;
        position_ = 0;
    }
    // Periods of 10 ms.
    int error = kAudioErrGeneric;
    // A period is a hundredth of the rate: 44100 gives 441 frames and 8000 gives 80; a rate below
    // 100 would give 0 and is raised to 1.
    auto stream =
        backend_.openStream(direction_, device, format,
                            std::max<uint32_t>(1, format.samplesPerSec / 100), *this, error);
    if (!stream) {
        return error;
    }
    if (int r = stream->start(); r != kAudioOk) {
        return r;
    }
    // Kept once start has succeeded; after a failed start the local pointer destroys the stream on
    // return and the device still counts as closed.
    stream_ = std::move(stream);
    return kAudioOk;
}

int WaveDevice::close() {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            return kAudioErrStillPlaying;
        }
    }
    // Without our lock: the backend may be inside process() waiting for it.
    stream_.reset();
    return kAudioOk;
}

void WaveDevice::shutdown() {
    if (!stream_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        returnAll();
    }
    stream_.reset();
}

int WaveDevice::prepare(WaveBuffer* buffer) {
    if (!buffer || (!buffer->data && buffer->bufferLength > 0)) {
        return kAudioErrInvalidParam;
    }
    buffer->flags.fetch_or(kWaveBufferPrepared);
    return kAudioOk;
}

int WaveDevice::unprepare(WaveBuffer* buffer) {
    if (!buffer) {
        return kAudioErrInvalidParam;
    }
    if (buffer->flags.load() & kWaveBufferInQueue) {
        return kAudioErrStillPlaying;
    }
    buffer->flags.fetch_and(~kWaveBufferPrepared);
    return kAudioOk;
}

int WaveDevice::enqueue(WaveBuffer* buffer) {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    if (!buffer) {
        return kAudioErrInvalidParam;
    }
    const uint32_t flags = buffer->flags.load();
    if (!(flags & kWaveBufferPrepared)) {
        return kAudioErrUnprepared;
    }
    if (flags & kWaveBufferInQueue) {
        return kAudioErrStillPlaying;
    }
    // Whole frames let process() divide byte counts by blockAlign without remainder: with 4-byte
    // frames 1002 bytes are refused, 1000 accepted, and 0 passes.
    if (buffer->bufferLength % format_.blockAlign != 0) {
        return kAudioErrInvalidParam;
    }
    std::lock_guard lock(mutex_);
    buffer->bytesRecorded = 0;
    buffer->flags.store((flags & ~kWaveBufferDone) | kWaveBufferInQueue);
    queue_.push_back(buffer);
    return kAudioOk;
}

uint64_t WaveDevice::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

void WaveDevice::completeFront() {
    WaveBuffer* b = queue_.front();
    queue_.pop_front();
    // The offset belongs to the front buffer, so the next one must begin at 0.
    frontOffset_ = 0;
    b->flags.store((b->flags.load() & ~kWaveBufferInQueue) | kWaveBufferDone);
    if (target_) {
        target_->postMessage(doneMessage_, reinterpret_cast<uintptr_t>(this),
                             reinterpret_cast<intptr_t>(b));
    }
}

void WaveDevice::returnAll() {
    while (!queue_.empty()) {
        completeFront();
    }
}

} // namespace platform
