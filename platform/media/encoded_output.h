#pragma once

// The file side shared by the media writers: one encoder and the muxer of a
// container with that one stream. Internal to platform/media.

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform {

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
    // Opens the encoder and the file and writes the header.
    [[nodiscard]] bool start(std::string* error, unsigned codecTag = 0);
    // A frame to encode, or null to drain the encoder.
    [[nodiscard]] bool send(AVFrame* frame);
    // Drains the encoder, writes the trailer and closes the file.
    [[nodiscard]] bool finish();
    // Closes and deletes the file.
    void abandon();

private:
    void release();

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::string path_;
    bool headerWritten_ = false;
};

} // namespace platform
