/*
 * Reads decoded audio through a MediaDecoder by byte offset: position_ is the one cursor, kept on
 * a frame boundary, moved on by readBlock, set by seekFrame and put back to 0 by open and close.
 */
#include "platform/media/audio_stream_reader.h"

namespace platform {

bool AudioStreamReader::open(const std::string& path, std::string* error) {
    position_ = 0;
    return decoder_.open(path, error);
}

void AudioStreamReader::close() {
    decoder_.close();
    position_ = 0;
}

AudioStreamFormat AudioStreamReader::format() const {
    AudioStreamFormat f;
    f.rate = decoder_.sampleRate();
    f.channels = decoder_.channels();
    f.bits = 16;
    return f;
}

int64_t AudioStreamReader::duration100ns() const {
    const uint32_t block = decoder_.blockAlign();
    const uint32_t rate = decoder_.sampleRate();
    if (block == 0 || rate == 0)
        return 0;
    const int64_t frames = static_cast<int64_t>(decoder_.lengthBytes() / block);
    // At 44100 Hz one frame is 226.8 units and gives 227; 227 x 44100 / 10^7 is 1 whole frame
    // again, where 226 would give 0.
    return (frames * 10000000 + rate - 1) / rate;
}

bool AudioStreamReader::readBlock(void* buffer, uint32_t bytes, uint32_t* valid) {
    const uint32_t block = decoder_.blockAlign();
    uint32_t n = 0;
    // Both the request and the result are cut to whole frames: with 4-byte frames a request for 10
    // bytes reads 8.
    if (block != 0 && buffer != nullptr)
        n = decoder_.read(position_, buffer, bytes / block * block) / block * block;
    position_ += n;
    if (valid != nullptr)
        *valid = n;
    return n > 0;
}

void AudioStreamReader::seekFrame(int64_t frame) {
    position_ = static_cast<uint64_t>(frame < 0 ? 0 : frame) * decoder_.blockAlign();
}

int64_t AudioStreamReader::position() const {
    const uint32_t block = decoder_.blockAlign();
    return block != 0 ? static_cast<int64_t>(position_ / block) : 0;
}

} // namespace platform
