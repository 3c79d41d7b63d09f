#pragma once

// AVI files of 32-bit RGB frames (0x00RRGGBB, rows top-down), encoded by one
// of the video compressors of the table below, and the table itself: one
// list for both programs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct VideoCompressor {
    // The four-character code written into the file ("DIB " is
    // uncompressed), the name shown to the user and the encoder that makes it.
    const char* fourcc;
    const char* friendlyName;
    const char* encoder;
};

// In the order the compressor list shows them: MPEG-4 part 2 first, then
// Motion JPEG, then the rest. Only those whose encoder exists here.
std::vector<VideoCompressor> VideoCompressors();
// The entry of a four-character code; null when there is none.
const VideoCompressor* FindVideoCompressor(const std::string& fourcc);

class AviWriter {
public:
    AviWriter();
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates the file (a Windows-1252 Linux path) for pictures of the size
    // at rateNumerator / rateDenominator frames a second, encoded by the
    // compressor (null: uncompressed). False with the reason when the
    // encoder refuses or the file cannot be made. A comment (Windows-1252)
    // goes into the file's tags.
    [[nodiscard]] bool open(const std::string& path, int width, int height, uint32_t rateNumerator,
                            uint32_t rateDenominator, const VideoCompressor* compressor,
                            std::string* error = nullptr, const std::string& comment = {});
    [[nodiscard]] bool writeFrame(const void* rgb);
    int64_t framesWritten() const;
    [[nodiscard]] bool finish();
    void abandon();

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace platform
