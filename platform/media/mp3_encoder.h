#pragma once

// MP3 encoding of 16-bit PCM into a file. The first frame is the tag frame
// with the encoder's delay and padding, written over its place when the
// encoding finishes, so players trim both and play without a gap.

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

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
                            uint32_t kbps, std::string* error = nullptr);
    // Frames of interleaved values (one value a frame for mono).
    [[nodiscard]] bool encode(const int16_t* values, uint32_t frames);
    // Flushes the encoder, writes the tag frame and closes the file.
    [[nodiscard]] bool finish();
    // Closes and deletes the file.
    void abandon();

private:
    bool write(const unsigned char* data, int bytes);

    void* lame_ = nullptr;
    std::FILE* file_ = nullptr;
    std::string path_;
    uint16_t channels_ = 0;
    unsigned char* out_ = nullptr;
    int outBytes_ = 0;
};

} // namespace platform
