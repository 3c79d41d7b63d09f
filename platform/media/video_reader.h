#pragma once

// Reading of the picture stream of a video file (AVI, MPEG, ASF, ...) as
// 32-bit RGB frames at the picture's own size: rows top-down, each pixel one
// 32-bit value 0x00RRGGBB (bytes B, G, R, 0 in memory, as a 32-bit DIB).
// Frames are numbered from 0 at the stream's first picture.
//
// One reader is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class VideoReader {
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Opens a file (a Windows-1252 Linux path). False, with the reason in
    // error when given, when the file has no decodable video stream.
    [[nodiscard]] bool open(const std::string& path, std::string* error = nullptr);
    void close();
    bool isOpen() const;

    int width() const;
    int height() const;
    // Bytes of one frame: width x height x 4.
    uint32_t frameBytes() const;
    // Frames of the stream, counted from its packets when the container does
    // not give them.
    int64_t frameCount() const;
    // Frames per second as a fraction; the time of one frame in 100 ns units.
    uint32_t rateNumerator() const;
    uint32_t rateDenominator() const;
    int64_t frameTime100ns() const;
    // Name of the stream's codec as the decoder library calls it ("mpeg1video").
    std::string codecName() const;

    // Frame index that the next readFrame gives.
    int64_t position() const;
    // The next frame into frameBytes() bytes at rgb; false at the end of the
    // stream or on a failure (the buffer is then left as it was).
    [[nodiscard]] bool readFrame(void* rgb);
    // Makes frame the next one readFrame gives (0 to frameCount() - 1).
    [[nodiscard]] bool seek(int64_t frame);

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace platform
