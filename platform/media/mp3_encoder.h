#pragma once

// MP3 encoding of 16-bit PCM into a file. The first frame is the tag frame
// with the encoder's delay and padding, written over its place when the
// encoding finishes, so players trim both and play without a gap.

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// How the stream is coded: the channel mode and the header flags.
struct Mp3Options {
    enum class Mode { JointStereo, Stereo, Mono };
    Mode mode = Mode::JointStereo;
    bool errorProtection = false;
    bool copyright = false;
    bool original = true;
};

// The highest bit rate of the half-rate streams (16,000, 22,050 and
// 24,000 Hz); a higher one is written at this.
inline constexpr uint32_t kMpegHalfRateMaxKbps = 160;
uint32_t MpegStreamKbps(uint32_t rate, uint32_t kbps);

class Mp3Encoder {
public:
    Mp3Encoder() = default;
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // Creates the file (a Windows-1252 Linux path) for a constant bit rate
    // in kbit/s; false with the reason when the file or the format cannot be
    // had.
    [[nodiscard]] bool open(const std::string& path, uint32_t rate, uint16_t channels,
                            uint32_t kbps, std::string* error = nullptr,
                            const Mp3Options& options = {});
    // Samples (values of all channels) of one MPEG frame: the chunk a caller
    // feeding by chunks hands over at a time.
    uint32_t samplesPerChunk() const { return samplesPerChunk_; }
    // Frames of interleaved values (one value a frame for mono), any number.
    [[nodiscard]] bool encode(const int16_t* values, uint32_t frames);
    // Flushes the encoder, writes the tag frame and closes the file; after
    // a stopped encode too, so the file plays what was encoded.
    [[nodiscard]] bool finish();
    // Closes and deletes the file.
    void abandon();
    // Closes the file as far as it was written, after a write error.
    void closeKeeping();

private:
    bool write(const unsigned char* data, int bytes);

    void* lame_ = nullptr;
    std::FILE* file_ = nullptr;
    std::string path_;
    uint16_t channels_ = 0;
    unsigned char* out_ = nullptr;
    int outBytes_ = 0;
    uint32_t samplesPerChunk_ = 0;
};

} // namespace platform
