#pragma once

// MPEG-1/2 Layer II as an elementary stream, from 16-bit interleaved PCM in
// frames of 1,152. The half-rate streams (16,000, 22,050 and 24,000 Hz) are
// MPEG-2; their bit rate is capped at the highest they have.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

inline constexpr uint32_t kMp2FrameSamples = 1152;

// The Layer II bit rate in kbit/s of an index 1 to 14; 0 for any other.
uint32_t Mp2IndexKbps(int index);

class Mp2Writer {
public:
    Mp2Writer();
    ~Mp2Writer();
    Mp2Writer(const Mp2Writer&) = delete;
    Mp2Writer& operator=(const Mp2Writer&) = delete;

    // The stream's bytes go to sink (false from it is a write error). False
    // with the reason when the encoder is missing or refuses the format.
    using Sink = std::function<bool(const uint8_t* data, int bytes)>;
    [[nodiscard]] bool open(Sink sink, uint32_t rate, uint16_t channels, uint32_t kbps,
                            std::string* error = nullptr);
    // Whole frames of values; a part frame waits for the next call, and the
    // last one is padded with silence by finish.
    [[nodiscard]] bool write(const int16_t* values, uint32_t frames);
    [[nodiscard]] bool finish();
    void abandon();
    uint32_t kbps() const { return kbps_; }

    static bool EncoderAvailable();

private:
    struct State;
    std::unique_ptr<State> s_;
    uint32_t kbps_ = 0;
};

} // namespace platform
