#pragma once

// Windows Media Audio (version 2) in an ASF file, from 16-bit interleaved
// PCM. The output format is the one asked for, or the writer's own choice
// for the input; the writer reports the format it took.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct WmaFormat {
    int32_t bitRate = 0; // bits per second
    int32_t rate = 0;
    int32_t channels = 0;
    bool operator==(const WmaFormat&) const = default;
};

// The encoder refuses bit rates below this; lower ones are raised to it.
inline constexpr int32_t kWmaMinBitRate = 24000;

class WmaWriter {
public:
    WmaWriter();
    ~WmaWriter();
    WmaWriter(const WmaWriter&) = delete;
    WmaWriter& operator=(const WmaWriter&) = delete;

    // Creates the file (a Windows-1252 Linux path). A wanted format of all
    // zeros takes the writer's own choice. False with the reason when the
    // encoder is missing, refuses the format or the file cannot be made.
    [[nodiscard]] bool open(const std::string& path, uint32_t inputRate, uint16_t inputChannels,
                            const WmaFormat& wanted, std::string* error = nullptr);
    WmaFormat outputFormat() const { return format_; }
    // Whole input frames.
    [[nodiscard]] bool write(const int16_t* values, uint32_t bytes);
    [[nodiscard]] bool finish();
    void abandon();
    // Closes the file as far as it was written, after a write error.
    void closeKeeping();

    // Whether this system's decoder library can encode or decode WMA.
    static bool EncoderAvailable();
    static bool DecoderAvailable();

private:
    struct State;
    std::unique_ptr<State> s_;
    WmaFormat format_;
};

} // namespace platform
