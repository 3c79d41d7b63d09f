#pragma once

// Decoding of compressed audio files (MP3, OGG, FLAC, WMA, the sound of
// video files ...) to 16-bit interleaved PCM at the file's own rate, mono or
// stereo (more channels are mixed down to two). The decode is addressed by
// byte position: a read at any position gives the bytes that a decode of the
// whole file from its start has there.
//
// One decoder is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class MediaDecoder {
public:
    MediaDecoder();
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    // Opens a file (a Windows-1252 Linux path). False, with the reason in
    // error when given, when the file has no decodable audio stream.
    [[nodiscard]] bool open(const std::string& path, std::string* error = nullptr);
    void close();
    bool isOpen() const;

    uint32_t sampleRate() const;
    uint16_t channels() const;
    uint32_t blockAlign() const { return channels() * 2u; }
    uint32_t bytesPerSecond() const { return sampleRate() * blockAlign(); }
    // The play time of the file in bytes of the decode, whole frames:
    // truncate(duration x bytes per second). 0 when the file gives no
    // duration.
    uint64_t lengthBytes() const;
    // Whether the container stamps its packets with times (a clock to play
    // by); raw streams without times have none.
    bool hasClock() const;

    // Bytes of the decode at a byte position; the count delivered, short at
    // the end of the data (the rest of the buffer is left as it was), 0 after
    // a failure.
    uint32_t read(uint64_t position, void* buffer, uint32_t bytes);

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace platform
