/*
 * Drives streams by hand: there is no thread or clock here, and step runs the callbacks on the
 * calling thread with the frame count it is given. openStream enters a stream in streams_, its
 * destructor takes it out, and step visits the started ones in opening order. Output of all
 * streams is appended to the shared played_ and heard_.
 */
#include "platform/audio/manual_backend.h"

#include <algorithm>
#include <cstring>

namespace platform {

class ManualAudioBackend::Stream : public AudioStream {
public:
    Stream(ManualAudioBackend& backend, AudioDirection direction, const WaveFormat& format,
           uint32_t periodFrames, AudioStreamCallback& callback)
        : backend(backend), direction(direction), format(format), period(periodFrames),
          callback(callback) {}
    ~Stream() override {
        // The stream refers back to the backend's mutex and list, so the backend must outlive it.
        std::lock_guard lock(backend.mutex_);
        auto& list = backend.streams_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    int start() override {
        std::lock_guard lock(backend.mutex_);
        started = true;
        return kAudioOk;
    }
    void stop() override {
        // step holds mutex_ while callbacks run, so this waits for a step in progress, and later
        // steps skip the stream until start().
        std::lock_guard lock(backend.mutex_);
        started = false;
    }
    uint32_t periodFrames() const override { return period; }

    ManualAudioBackend& backend;
    AudioDirection direction;
    WaveFormat format;
    uint32_t period;
    AudioStreamCallback& callback;
    bool started = false;
};

ManualAudioBackend::ManualAudioBackend() = default;
ManualAudioBackend::~ManualAudioBackend() = default;

std::vector<AudioDeviceCaps> ManualAudioBackend::devices(AudioDirection) {
    AudioDeviceCaps caps;
    caps.name = "Manual device";
    caps.formats = kAllStandardFormats;
    return {caps};
}

int ManualAudioBackend::supports(AudioDirection, int device, const WaveFormat& format) {
    if (device != 0) {
        return kAudioErrBadDevice;
    }
    // The filter runs after the PCM check, so it can narrow the accepted formats but not widen
    // them.
    if (!IsPlayablePcm(format) || (accepts_ && !accepts_(format))) {
        return kAudioErrBadFormat;
    }
    return kAudioOk;
}

std::unique_ptr<AudioStream>
ManualAudioBackend::openStream(AudioDirection direction, int device, const WaveFormat& format,
                               uint32_t periodFrames, AudioStreamCallback& callback, int& error) {
    error = supports(direction, device, format);
    if (error != kAudioOk) {
        return nullptr;
    }
    // Declared before the lock so that, if push_back throws, the mutex is released before the
    // stream's destructor takes it.
    auto stream = std::make_unique<Stream>(*this, direction, format, periodFrames, callback);
    std::lock_guard lock(mutex_);
    streams_.push_back(stream.get());
    return stream;
}

void ManualAudioBackend::setFormatFilter(std::function<bool(const WaveFormat&)> accepts) {
    accepts_ = std::move(accepts);
}

void ManualAudioBackend::setInputGenerator(
    std::function<void(void*, uint32_t, const WaveFormat&)> generator) {
    generator_ = std::move(generator);
}

void ManualAudioBackend::step(uint32_t frames) {
    std::lock_guard lock(mutex_);
    for (Stream* s : streams_) {
        if (!s->started) {
            continue;
        }
        const size_t bytes = size_t{frames} * s->format.blockAlign;
        // Silence is 0x80 for unsigned 8-bit samples and 0 for 16-bit ones; without a generator,
        // an input stream gets this silence as its capture.
        scratch_.assign(bytes, s->format.bitsPerSample == 8 ? 0x80 : 0);
        if (s->direction == AudioDirection::output) {
            // With 100 frames, block align 4 and 60 returned, played_ grows by 240 bytes and
            // heard_ by the full 400. The callback must not return more than frames, since the
            // copy is bounded by n alone.
            const uint32_t n = s->callback.process(scratch_.data(), nullptr, frames);
            played_.insert(played_.end(), scratch_.begin(),
                           scratch_.begin() + size_t{n} * s->format.blockAlign);
            heard_.insert(heard_.end(), scratch_.begin(), scratch_.end());
        } else {
            if (generator_) {
                generator_(scratch_.data(), frames, s->format);
            }
            s->callback.process(nullptr, scratch_.data(), frames);
        }
    }
}

} // namespace platform
