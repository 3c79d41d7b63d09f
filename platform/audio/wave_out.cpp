#include "platform/audio/wave_out.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Frames per backend callback: 10 ms.
uint32_t DefaultPeriod(const WaveFormat& f) {
    return std::max<uint32_t>(1, f.samplesPerSec / 100);
}

void FillSilence(uint8_t* p, size_t bytes, const WaveFormat& f) {
    std::memset(p, f.bitsPerSample == 8 ? 0x80 : 0, bytes);
}

} // namespace

WaveOut::WaveOut(AudioBackend& backend) : backend_(backend) {}

WaveOut::~WaveOut() {
    if (stream_) {
        reset();
        close();
    }
}

std::vector<AudioDeviceCaps> WaveOut::Devices(AudioBackend& backend) {
    return backend.devices(AudioDirection::output);
}

int WaveOut::QueryFormat(AudioBackend& backend, int device, const WaveFormat& format) {
    if (!IsPlayablePcm(format)) {
        return kAudioErrBadFormat;
    }
    return backend.supports(AudioDirection::output, device, format);
}

int WaveOut::open(int device, const WaveFormat& format, MessageTarget* target) {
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
        frontOffset_ = 0;
        position_ = 0;
        paused_ = false;
    }
    int error = kAudioErrGeneric;
    auto stream = backend_.openStream(AudioDirection::output, device, format, DefaultPeriod(format),
                                      *this, error);
    if (!stream) {
        return error;
    }
    if (int r = stream->start(); r != kAudioOk) {
        return r;
    }
    stream_ = std::move(stream);
    return kAudioOk;
}

int WaveOut::close() {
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

int WaveOut::prepare(WaveBuffer* buffer) {
    if (!buffer || (!buffer->data && buffer->bufferLength > 0)) {
        return kAudioErrInvalidParam;
    }
    buffer->flags.fetch_or(kWaveBufferPrepared);
    return kAudioOk;
}

int WaveOut::unprepare(WaveBuffer* buffer) {
    if (!buffer) {
        return kAudioErrInvalidParam;
    }
    if (buffer->flags.load() & kWaveBufferInQueue) {
        return kAudioErrStillPlaying;
    }
    buffer->flags.fetch_and(~kWaveBufferPrepared);
    return kAudioOk;
}

int WaveOut::write(WaveBuffer* buffer) {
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
    buffer->flags.store((flags & ~kWaveBufferDone) | kWaveBufferInQueue);
    queue_.push_back(buffer);
    return kAudioOk;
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
    while (!queue_.empty()) {
        completeFront();
    }
    position_ = 0;
    return kAudioOk;
}

uint64_t WaveOut::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

void WaveOut::completeFront() {
    WaveBuffer* b = queue_.front();
    queue_.pop_front();
    frontOffset_ = 0;
    b->flags.store((b->flags.load() & ~kWaveBufferInQueue) | kWaveBufferDone);
    if (target_) {
        target_->postMessage(kMsgWaveOutDone, reinterpret_cast<uintptr_t>(this),
                             reinterpret_cast<intptr_t>(b));
    }
}

uint32_t WaveOut::process(void* output, const void*, uint32_t frames) {
    auto* out = static_cast<uint8_t*>(output);
    std::lock_guard lock(mutex_);
    const size_t wanted = size_t{frames} * format_.blockAlign;
    size_t filled = 0;
    if (!paused_) {
        while (!queue_.empty()) {
            WaveBuffer* b = queue_.front();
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
    FillSilence(out + filled, wanted - filled, format_);
    const auto played = static_cast<uint32_t>(filled / format_.blockAlign);
    position_ += played;
    return played;
}

} // namespace platform
