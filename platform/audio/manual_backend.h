#pragma once

// A backend that tests step by hand: step(frames) runs one callback of every
// started stream on the test's thread. Output data is kept for inspection;
// input comes from a generator the test sets (silence by default).

#include "platform/audio/audio_backend.h"

#include <functional>
#include <mutex>
#include <vector>

namespace platform {

class ManualAudioBackend : public AudioBackend {
public:
    ManualAudioBackend();
    ~ManualAudioBackend() override;

    std::string name() const override { return "manual"; }
    std::vector<AudioDeviceCaps> devices(AudioDirection direction) override;
    int supports(AudioDirection direction, int device, const WaveFormat& format) override;
    std::unique_ptr<AudioStream> openStream(AudioDirection direction, int device,
                                            const WaveFormat& format, uint32_t periodFrames,
                                            AudioStreamCallback& callback, int& error) override;

    // One callback of frames for every started stream.
    void step(uint32_t frames);

    // Formats the device accepts beyond the playable check; all by default.
    void setFormatFilter(std::function<bool(const WaveFormat&)> accepts);
    // Fills an input period: (destination, frames, format).
    void setInputGenerator(std::function<void(void*, uint32_t, const WaveFormat&)> generator);

    // Every byte output streams played that carried data, and the output as
    // the device heard it (data and silence) in the same order.
    const std::vector<uint8_t>& playedData() const { return played_; }
    const std::vector<uint8_t>& heard() const { return heard_; }

    class Stream;

private:
    friend class Stream;
    std::mutex mutex_;
    std::vector<Stream*> streams_;
    std::function<bool(const WaveFormat&)> accepts_;
    std::function<void(void*, uint32_t, const WaveFormat&)> generator_;
    std::vector<uint8_t> played_;
    std::vector<uint8_t> heard_;
    std::vector<uint8_t> scratch_;
};

} // namespace platform
