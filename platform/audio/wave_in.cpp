#include "platform/audio/wave_in.h"

#include <algorithm>
#include <cstring>

namespace platform {

WaveIn::WaveIn(AudioBackend& backend) : backend_(backend) {}

WaveIn::~WaveIn() {
    if (stream_) {
        reset();
        close();
    }
}

std::vector<AudioDeviceCaps> WaveIn::Devices(AudioBackend& backend) {
    return backend.devices(AudioDirection::input);
}

int WaveIn::QueryFormat(AudioBackend& backend, int device, const WaveFormat& format) {
    if (!IsPlayablePcm(format)) {
        return kAudioErrBadFormat;
    }
    return backend.supports(AudioDirection::input, device, format);
}

int WaveIn::open(int device, const WaveFormat& format, MessageTarget* target) {
    if (stream_) {
        return kAudioErrAllocated;
    }
    if (int r = QueryFormat(backend_, device, format); r != kAudioOk) {
        return r;
    }
    {
        std::lock_guard lock(mutex_);
        format_ = format;
        target_ = target;
        queue_.clear();
        position_ = 0;
        started_ = false;
    }
    int error = kAudioErrGeneric;
    auto stream =
        backend_.openStream(AudioDirection::input, device, format,
                            std::max<uint32_t>(1, format.samplesPerSec / 100), *this, error);
    if (!stream) {
        return error;
    }
    if (int r = stream->start(); r != kAudioOk) {
        return r;
    }
    stream_ = std::move(stream);
    return kAudioOk;
}

int WaveIn::close() {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            return kAudioErrStillPlaying;
        }
    }
    stream_.reset();
    return kAudioOk;
}

int WaveIn::prepare(WaveBuffer* buffer) {
    if (!buffer || !buffer->data || buffer->bufferLength == 0) {
        return kAudioErrInvalidParam;
    }
    buffer->flags.fetch_or(kWaveBufferPrepared);
    return kAudioOk;
}

int WaveIn::unprepare(WaveBuffer* buffer) {
    if (!buffer) {
        return kAudioErrInvalidParam;
    }
    if (buffer->flags.load() & kWaveBufferInQueue) {
        return kAudioErrStillPlaying;
    }
    buffer->flags.fetch_and(~kWaveBufferPrepared);
    return kAudioOk;
}

int WaveIn::addBuffer(WaveBuffer* buffer) {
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
    if (buffer->bufferLength % format_.blockAlign != 0) {
        return kAudioErrInvalidParam;
    }
    std::lock_guard lock(mutex_);
    buffer->bytesRecorded = 0;
    buffer->flags.store((flags & ~kWaveBufferDone) | kWaveBufferInQueue);
    queue_.push_back(buffer);
    return kAudioOk;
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
    if (!queue_.empty() && queue_.front()->bytesRecorded > 0) {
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
    while (!queue_.empty()) {
        completeFront();
    }
    position_ = 0;
    return kAudioOk;
}

uint64_t WaveIn::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

void WaveIn::completeFront() {
    WaveBuffer* b = queue_.front();
    queue_.pop_front();
    b->flags.store((b->flags.load() & ~kWaveBufferInQueue) | kWaveBufferDone);
    if (target_) {
        target_->postMessage(kMsgWaveInData, reinterpret_cast<uintptr_t>(this),
                             reinterpret_cast<intptr_t>(b));
    }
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
        const size_t n = std::min<size_t>(b->bufferLength - b->bytesRecorded, total - taken);
        std::memcpy(b->data + b->bytesRecorded, in + taken, n);
        b->bytesRecorded += static_cast<uint32_t>(n);
        taken += n;
        if (b->bytesRecorded == b->bufferLength) {
            completeFront();
        }
    }
    const auto recorded = static_cast<uint32_t>(taken / format_.blockAlign);
    position_ += recorded;
    return recorded;
}

} // namespace platform
