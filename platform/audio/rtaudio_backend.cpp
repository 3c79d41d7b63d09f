/*
 * Offers sound devices and streams through RtAudio behind the AudioBackend interface.
 * CreateRtAudioBackend picks an RtAudio API and returns a backend whose device numbers are
 * positions in the list that ListDevices builds, default first. Opening a stream checks the
 * request with supports, turns the position into RtAudio's id and gives the stream an RtAudio
 * instance of its own. RtAudio then calls into the stream, which hands each block to the caller's
 * AudioStreamCallback and converts 8-bit samples on the way. Exceptions from listing, opening and
 * starting become empty lists or error codes.
 */
#include "platform/audio/rtaudio_backend.h"

#include "platform/core/codepage.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Types without a case here, such as driver or system errors, come out as kAudioErrGeneric.
int ErrorCode(const RtAudioError& e) {
    switch (e.getType()) {
    case RtAudioError::NO_DEVICES_FOUND:
        return kAudioErrNoDriver;
    case RtAudioError::INVALID_DEVICE:
        return kAudioErrBadDevice;
    case RtAudioError::INVALID_PARAMETER:
        return kAudioErrBadFormat;
    case RtAudioError::MEMORY_ERROR:
        return kAudioErrNoMemory;
    default:
        return kAudioErrGeneric;
    }
}

// Errors raised on the stream's own thread must not throw there.
void IgnoreStreamError(RtAudioError::Type, const std::string&) {}

struct DeviceEntry {
    // RtAudio's own index, which its openStream needs; the position in the list can differ from
    // it.
    unsigned int id;
    RtAudio::DeviceInfo info;
};

// Devices of one direction, the default first.
std::vector<DeviceEntry> ListDevices(RtAudio& rt, AudioDirection direction) {
    std::vector<DeviceEntry> list;
    try {
        const unsigned int n = rt.getDeviceCount();
        for (unsigned int i = 0; i < n; ++i) {
            RtAudio::DeviceInfo info = rt.getDeviceInfo(i);
            const unsigned int ch =
                direction == AudioDirection::output ? info.outputChannels : info.inputChannels;
            if (!info.probed || ch == 0) {
                continue;
            }
            // Must be read before info is moved into the entry.
            const bool isDefault =
                direction == AudioDirection::output ? info.isDefaultOutput : info.isDefaultInput;
            DeviceEntry e{i, std::move(info)};
            // Makes position 0 the default device: with ids 0, 1, 2 and 2 the default, the list
            // runs 2, 0, 1.
            if (isDefault) {
                list.insert(list.begin(), std::move(e));
            } else {
                list.push_back(std::move(e));
            }
        }
    } catch (const RtAudioError&) {
        // A failure part way drops what was found so far, so callers see no devices rather than a
        // partial list.
        list.clear();
    }
    return list;
}

// RtAudio holds a raw pointer to this object, and the callback is kept by reference: the object
// must stay at its address while open, and the callback must outlive it.
class RtAudioStream : public AudioStream {
public:
    RtAudioStream(RtAudio::Api api, AudioDirection direction, const WaveFormat& format,
                  AudioStreamCallback& callback)
        : rt_(api), direction_(direction), format_(format), callback_(callback) {
        rt_.showWarnings(false);
    }
    ~RtAudioStream() override {
        // Stop and close come before the members are destroyed, because the audio thread uses
        // format_, callback_ and convert_. An exception must not leave a destructor, hence the
        // catch.
        stop();
        try {
            if (rt_.isStreamOpen()) {
                rt_.closeStream();
            }
        } catch (const RtAudioError&) {
        }
    }

    int open(unsigned int deviceId, uint32_t periodFrames, std::string& message) {
        RtAudio::StreamParameters params;
        params.deviceId = deviceId;
        params.nChannels = format_.channels;
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_SCHEDULE_REALTIME;
        options.streamName = "Brivio";
        // RtAudio takes the wished block size and writes back the one it chose, so period_ and
        // convert_ are set from frames, not from periodFrames.
        unsigned int frames = periodFrames;
        const RtAudioFormat sampleFormat =
            format_.bitsPerSample == 8 ? RTAUDIO_SINT8 : RTAUDIO_SINT16;
        try {
            rt_.openStream(direction_ == AudioDirection::output ? &params : nullptr,
                           direction_ == AudioDirection::input ? &params : nullptr, sampleFormat,
                           format_.samplesPerSec, &frames, &RtAudioStream::Callback, this, &options,
                           &IgnoreStreamError);
        } catch (const RtAudioError& e) {
            message = e.getMessage();
            return ErrorCode(e);
        }
        if (!rt_.isStreamOpen()) {
            return kAudioErrGeneric;
        }
        period_ = frames;
        // Allocated here so that run need not allocate on the audio thread.
        convert_.resize(size_t{frames} * format_.blockAlign);
        return kAudioOk;
    }

    int start() override {
        try {
            // Starting a stream that already runs changes nothing and returns kAudioOk.
            if (!rt_.isStreamRunning()) {
                rt_.startStream();
            }
        } catch (const RtAudioError& e) {
            return ErrorCode(e);
        }
        return kAudioOk;
    }

    void stop() override {
        try {
            // The checks let stop be called repeatedly, or on a stream whose open failed, as the
            // destructor does.
            if (rt_.isStreamOpen() && rt_.isStreamRunning()) {
                rt_.stopStream();
            }
        } catch (const RtAudioError&) {
        }
    }

    uint32_t periodFrames() const override { return period_; }

private:
    static int Callback(void* output, void* input, unsigned int frames, double, RtAudioStreamStatus,
                        void* user) {
        static_cast<RtAudioStream*>(user)->run(output, input, frames);
        // Zero tells RtAudio to keep the stream going; 1 or 2 would end it.
        return 0;
    }

    // 8-bit wave data is unsigned; RtAudio's 8-bit samples are signed.
    void run(void* output, void* input, unsigned int frames) {
        const size_t bytes = size_t{frames} * format_.blockAlign;
        const bool eightBit = format_.bitsPerSample == 8;
        if (direction_ == AudioDirection::output) {
            callback_.process(output, nullptr, frames);
            if (eightBit) {
                auto* p = static_cast<uint8_t*>(output);
                for (size_t i = 0; i < bytes; ++i) {
                    // Flipping the top bit moves the range by 128: 0x80, silence in wave data,
                    // becomes 0, and 0xFF becomes 0x7F. The step is its own inverse, so input uses
                    // it too.
                    p[i] ^= 0x80;
                }
            }
        } else if (eightBit && bytes <= convert_.size()) {
            // Captured samples are converted into convert_, which leaves RtAudio's input buffer
            // unchanged.
            const auto* p = static_cast<const uint8_t*>(input);
            for (size_t i = 0; i < bytes; ++i) {
                convert_[i] = p[i] ^ 0x80;
            }
            callback_.process(nullptr, convert_.data(), frames);
        } else {
            callback_.process(nullptr, input, frames);
        }
    }

    RtAudio rt_;
    AudioDirection direction_;
    WaveFormat format_;
    AudioStreamCallback& callback_;
    uint32_t period_ = 0;
    std::vector<uint8_t> convert_;
};

class RtAudioBackend : public AudioBackend {
public:
    explicit RtAudioBackend(RtAudio::Api api) : api_(api), probe_(api) {
        probe_.showWarnings(false);
    }

    std::string name() const override { return RtAudio::getApiName(api_); }

    std::vector<AudioDeviceCaps> devices(AudioDirection direction) override {
        std::vector<AudioDeviceCaps> result;
        for (const DeviceEntry& e : ListDevices(probe_, direction)) {
            AudioDeviceCaps caps;
            caps.name = Cp1252FromUtf8(e.info.name);
            // At most two channels are reported, so the loop below sets bits for mono and stereo
            // only. A device that lists 44100 but not 22050 gets no 22050 bits.
            caps.channels = static_cast<uint16_t>(std::min(2u, direction == AudioDirection::output
                                                                   ? e.info.outputChannels
                                                                   : e.info.inputChannels));
            for (uint32_t rate : {11025u, 22050u, 44100u}) {
                if (!rateListed(e.info, rate)) {
                    continue;
                }
                for (uint16_t ch = 1; ch <= caps.channels; ++ch) {
                    caps.formats |=
                        StandardFormatBit(rate, 8, ch) | StandardFormatBit(rate, 16, ch);
                }
            }
            result.push_back(std::move(caps));
        }
        return result;
    }

    // Tests the request against the device's own channel count and rate list, not against the
    // reduced caps that devices() reports. The device number is a position in the default-first
    // list.
    int supports(AudioDirection direction, int device, const WaveFormat& format) override {
        if (!IsPlayablePcm(format)) {
            return kAudioErrBadFormat;
        }
        const auto list = ListDevices(probe_, direction);
        if (device < 0 || device >= static_cast<int>(list.size())) {
            return kAudioErrBadDevice;
        }
        const RtAudio::DeviceInfo& info = list[device].info;
        const unsigned int ch =
            direction == AudioDirection::output ? info.outputChannels : info.inputChannels;
        if (format.channels > ch || !rateListed(info, format.samplesPerSec)) {
            return kAudioErrBadFormat;
        }
        return kAudioOk;
    }

    // The caller owns the stream, which is open but not started. error is set on every path and is
    // kAudioOk exactly when a stream is returned.
    std::unique_ptr<AudioStream> openStream(AudioDirection direction, int device,
                                            const WaveFormat& format, uint32_t periodFrames,
                                            AudioStreamCallback& callback, int& error) override {
        error = supports(direction, device, format);
        if (error != kAudioOk) {
            return nullptr;
        }
        const auto list = ListDevices(probe_, direction);
        auto stream = std::make_unique<RtAudioStream>(api_, direction, format, callback);
        std::string message;
        error = stream->open(list[device].id, periodFrames, message);
        if (error != kAudioOk) {
            return nullptr;
        }
        return stream;
    }

private:
    // A device that lists no rates is taken to resample.
    static bool rateListed(const RtAudio::DeviceInfo& info, uint32_t rate) {
        return info.sampleRates.empty() ||
               std::find(info.sampleRates.begin(), info.sampleRates.end(), rate) !=
                   info.sampleRates.end();
    }

    RtAudio::Api api_;
    // Only lists devices; streams open on their own instances, so listing does not go through one
    // that is playing.
    RtAudio probe_;
};

// A short silent stream on the default output proves that a device answers.
bool OpensDefaultOutput(RtAudioBackend& backend) {
    // Declared before the stream below, so it is destroyed after it and the stream's reference to
    // it stays valid.
    struct Silence : AudioStreamCallback {
        uint32_t process(void* output, const void*, uint32_t frames) override {
            if (output) {
                // Four bytes a frame are two channels of 16 bits, matching the format opened
                // below: 441 frames, 10 ms at 44100 Hz, take 1764 bytes.
                std::memset(output, 0, size_t{frames} * 4);
            }
            return 0;
        }
    } silence;
    int error = kAudioOk;
    // Position 0 is the default because ListDevices puts it first.
    auto stream = backend.openStream(AudioDirection::output, 0, MakePcmFormat(44100, 2, 16), 441,
                                     silence, error);
    return stream != nullptr;
}

} // namespace

// A named api must be compiled into RtAudio and list an output. With an empty name the candidates
// are tried in a fixed order, and the default output must also open. error is written only when
// null is returned.
std::unique_ptr<AudioBackend> CreateRtAudioBackend(const std::string& api, std::string& error) {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    auto isCompiled = [&](RtAudio::Api a) {
        return std::find(compiled.begin(), compiled.end(), a) != compiled.end();
    };
    try {
        if (!api.empty()) {
            const RtAudio::Api a = RtAudio::getCompiledApiByName(api);
            // RtAudio answers UNSPECIFIED for a name it does not know.
            if (a == RtAudio::UNSPECIFIED || !isCompiled(a)) {
                error = "non pris en charge par cette installation";
                return nullptr;
            }
            auto backend = std::make_unique<RtAudioBackend>(a);
            if (backend->devices(AudioDirection::output).empty()) {
                error = "aucune sortie son";
                return nullptr;
            }
            return backend;
        }
        for (RtAudio::Api a : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA, RtAudio::UNIX_JACK}) {
            if (!isCompiled(a)) {
                continue;
            }
            auto backend = std::make_unique<RtAudioBackend>(a);
            if (!backend->devices(AudioDirection::output).empty() && OpensDefaultOutput(*backend)) {
                return backend;
            }
        }
    } catch (const RtAudioError& e) {
        // Reached, for example, when constructing an RtAudio instance throws; ListDevices catches
        // its own exceptions and shows up above as an empty list.
        error = Cp1252FromUtf8(e.getMessage());
        return nullptr;
    }
    // The literal is split because a hex escape takes every hex digit that follows, so the final e
    // would otherwise become part of \xE9.
    error = "aucune sortie son n'a \xE9t\xE9 trouv\xE9"
            "e";
    return nullptr;
}

} // namespace platform
