#pragma once

#include <string>
#include <vector>

namespace platform {

class Window;

// What the video compressor choice shows and answers.
struct CompressorOption {
    std::string fourcc;
    std::string name;
};
struct CompressorAnswer {
    std::string fourcc;
    int keyFrameEvery = 15;
    int quality = -1; // -1: the compressor's own
};

// The ids the modal driver reaches: the compressor (its index in the list),
// the key-frame interval, the quality (1..100 percent, -1 own).
inline constexpr int kCompressorList = 1;
inline constexpr int kCompressorKeyFrames = 2;
inline constexpr int kCompressorQuality = 3;
inline constexpr int kCompressorDialogId = 690;

// The modal choice of a video compressor with its key-frame interval and
// quality, and a preview of the first picture (a packed 24-bit bitmap, or
// null). False after Cancel; answer keeps what it had then.
bool ChooseCompressorDialog(Window* owner, const std::vector<CompressorOption>& options,
                            const unsigned char* preview, CompressorAnswer& answer);

} // namespace platform
