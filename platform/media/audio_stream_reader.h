#pragma once

// The audio of a media file as a stream of blocks: 16-bit interleaved PCM at
// the source rate, one or two channels (more are folded to two), read in
// blocks of the caller's size from the start or from a sought frame. The
// duration is the container's, in 100 ns units, or none.

#include <cstdint>
#include <string>

#include "platform/media/media_decoder.h"

namespace platform {

struct AudioStreamFormat {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 16;
    uint32_t blockAlign() const { return channels * (bits / 8u); }
    uint32_t bytesPerSecond() const { return rate * blockAlign(); }
};

class AudioStreamReader {
public:
    // False, with the reason in error when given, when the file has no
    // decodable audio.
    [[nodiscard]] bool open(const std::string& path, std::string* error = nullptr);
    void close();
    bool isOpen() const { return decoder_.isOpen(); }

    AudioStreamFormat format() const;
    bool hasClock() const { return decoder_.hasClock(); }
    bool hasDuration() const { return decoder_.lengthBytes() > 0; }
    // 100 ns units, rounded up so that rate x duration / 10^7 gives the
    // stream's whole frames; 0 without a duration.
    int64_t duration100ns() const;

    // Fills up to bytes (whole frames) at buffer; *valid gets the bytes of
    // sound, 0 at the end of the stream. False at the end or on an error.
    [[nodiscard]] bool readBlock(void* buffer, uint32_t bytes, uint32_t* valid);
    // The next block starts at this frame.
    void seekFrame(int64_t frame);
    int64_t position() const;

private:
    MediaDecoder decoder_;
    uint64_t position_ = 0;
};

} // namespace platform
