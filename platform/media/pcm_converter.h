#pragma once

// Conversion between 16-bit (or 8-bit) PCM formats of any rate and channel
// count, over libswresample. Sizes are computed both ways in whole blocks of
// the formats, as a compression manager's stream sizes are, and a block of
// source data converts in one call with the resampler's tail flushed.

#include <cstdint>
#include <memory>

namespace platform {

struct PcmShape {
    uint32_t rate = 44100;
    uint16_t channels = 2;
    uint16_t bits = 16;

    uint32_t blockAlign() const { return channels * (bits / 8u); }
    bool operator==(const PcmShape&) const = default;
};

class PcmConverter {
public:
    PcmConverter();
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // False when the formats cannot be converted (not 8 or 16 bits, no
    // channels, a rate outside 1 to 384,000 Hz).
    [[nodiscard]] bool open(const PcmShape& source, const PcmShape& target);
    void close();
    bool isOpen() const;
    const PcmShape& source() const { return source_; }
    const PcmShape& target() const { return target_; }

    // Target bytes that a number of source bytes gives (whole source blocks,
    // rounded down), and source bytes needed for a number of target bytes
    // (whole target blocks, rounded up). False when not open.
    bool targetSize(uint64_t sourceBytes, uint64_t* targetBytes) const;
    bool sourceSize(uint64_t targetBytes, uint64_t* sourceBytes) const;

    // Converts whole source blocks from a fresh resampler state, flushing its
    // tail, into at most capacity bytes; *written gets the bytes made (whole
    // target blocks). The first target frame is the instant of the first
    // source frame.
    bool convert(const void* source, uint32_t sourceBytes, void* target, uint32_t capacity,
                 uint32_t* written);

private:
    struct State;
    std::unique_ptr<State> s_;
    PcmShape source_;
    PcmShape target_;
};

} // namespace platform
