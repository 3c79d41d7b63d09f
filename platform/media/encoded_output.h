#pragma once

// What the media readers and writers share, internal to platform/media: the
// library's error texts, and the file side of the writers (one encoder and
// the muxer of a container with that one stream).

#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform {

// The decoder library's text of an error code.
inline std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class EncodedOutput {
public:
    EncodedOutput() = default;
    ~EncodedOutput();
    EncodedOutput(const EncodedOutput&) = delete;
    EncodedOutput& operator=(const EncodedOutput&) = delete;

    // The container by its muxer name and the encoder by its name; the
    // encoder context is then set up by the caller before start.
    [[nodiscard]] bool create(const std::string& utf8Path, const char* muxer, const char* encoder,
                              std::string* error);
    AVCodecContext* codec() { return codec_; }
    AVStream* stream() { return stream_; }
    // The container, for its tags before start.
    AVFormatContext* format() { return format_; }
    // Opens the encoder and the file and writes the header.
    [[nodiscard]] bool start(std::string* error, unsigned codecTag = 0);
    // A frame to encode, or null to drain the encoder.
    [[nodiscard]] bool send(AVFrame* frame);
    // Drains the encoder, writes the trailer and closes the file.
    [[nodiscard]] bool finish();
    // Closes and deletes the file.
    void abandon();
    // Closes the file as far as it was written.
    void closeKeeping();

    // The bytes go to this instead of the file (set before start); false
    // from it is a write error. Only for containers that need no seeking.
    using Sink = std::function<bool(const uint8_t* data, int bytes)>;
    void setSink(Sink sink) { sink_ = std::move(sink); }

private:
    void release();
    void closeIo();
    static int SinkWrite(void* opaque, uint8_t* data, int bytes);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::string path_;
    bool headerWritten_ = false;
    Sink sink_;
    bool sinkFailed_ = false;
};

} // namespace platform
