#pragma once

// What a sound backend gives the devices: a device list and streams that call
// back on the backend's thread with one period of frames at a time. WaveOut,
// WaveIn and RingOutput are built on this; backends are RtAudio, null, manual
// and file (null_backend.h, manual_backend.h, rtaudio_backend.h).

#include "platform/audio/audio_format.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

enum class AudioDirection { output, input };

class AudioStreamCallback {
public:
    virtual ~AudioStreamCallback() = default;

    // Backend thread (the audio thread). For an output stream, output holds
    // frames x blockAlign bytes to fill; for an input stream, input holds the
    // captured frames. Returns how many leading frames carried data: an
    // output callback fills the rest with silence itself. Must not block on
    // the GUI thread or allocate.
    virtual uint32_t process(void* output, const void* input, uint32_t frames) = 0;
};

// An open stream. Destroying it stops it; afterwards no callback runs.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    [[nodiscard]] virtual int start() = 0;
    // Returns once no callback runs and none will start until start().
    virtual void stop() = 0;
    // Frames per callback as the backend granted them.
    virtual uint32_t periodFrames() const = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // "null", "manual", "file", "alsa", "pulse" or "jack".
    virtual std::string name() const = 0;

    // Devices of one direction; index 0 is the system's default device.
    virtual std::vector<AudioDeviceCaps> devices(AudioDirection direction) = 0;

    // kAudioOk when the device would open in that format, else the reason.
    virtual int supports(AudioDirection direction, int device, const WaveFormat& format) = 0;

    // Opens a stopped stream; on failure null with the reason in error.
    // periodFrames is a wish the backend may change.
    [[nodiscard]] virtual std::unique_ptr<AudioStream>
    openStream(AudioDirection direction, int device, const WaveFormat& format,
               uint32_t periodFrames, AudioStreamCallback& callback, int& error) = 0;
};

} // namespace platform
