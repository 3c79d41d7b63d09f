#pragma once

// An MPEG audio stream (layers I to III, any of their rates) decoded one
// frame per call to 16-bit interleaved PCM, one or two channels. The
// encoder's priming and padding that a tag frame announces are left out, as
// every gapless player does.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Values of the largest frame: 1,152 frames of two channels, twice over for
// a decoder that gives a delayed frame with the next one.
inline constexpr uint32_t kMpegMaxFrameValues = 4608;

struct MpegFrameInfo {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint32_t samplesPerChannel = 0;
    // Bytes of the stream the frame took.
    uint32_t frameBytes = 0;
    int layer = 0;
};

// decode results
inline constexpr int kMpegFrame = 0;
inline constexpr int kMpegAgain = 1;
inline constexpr int kMpegEnd = 1001;

class MpegAudioDecoder {
public:
    MpegAudioDecoder();
    ~MpegAudioDecoder();
    MpegAudioDecoder(const MpegAudioDecoder&) = delete;
    MpegAudioDecoder& operator=(const MpegAudioDecoder&) = delete;

    // A Windows-1252 Linux path; false with the reason when it holds no
    // MPEG audio.
    [[nodiscard]] bool open(const std::string& path, std::string* error = nullptr);
    void close();

    // kMpegFrame with the frame's values at out (room for
    // kMpegMaxFrameValues) and its description, kMpegEnd at the end of the
    // stream, kMpegAgain when a packet gave no values (a damaged frame, the
    // priming) and the caller is to call again.
    int decode(int16_t* out, MpegFrameInfo* info);

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace platform
