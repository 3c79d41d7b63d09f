#pragma once

// An AVI file of compressed pictures and 16-bit PCM sound, written picture
// by picture: each frame at its index (frames left out become empty ones),
// key frames where the caller asks, one packet per frame. The picture
// stream's handler is the compressor's four-character code; its time base
// is scale / rate. The header is written once both streams exist, the real
// counts at the end.

#include "platform/media/avi_writer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class AviExportFile {
public:
    AviExportFile();
    ~AviExportFile();
    AviExportFile(const AviExportFile&) = delete;
    AviExportFile& operator=(const AviExportFile&) = delete;

    // Creates the file (a Windows-1252 path) and the picture stream; quality
    // 1..10000, or -1 for the compressor's own. False with the reason.
    [[nodiscard]] bool Open(const std::string& path, int width, int height, uint32_t scale,
                            uint32_t rate, const VideoCompressor& compressor, int quality,
                            std::string* error);
    // The sound stream; then the header goes out.
    [[nodiscard]] bool AddPcm(uint32_t sampleRate, uint16_t channels, std::string* error);
    // A packed 24-bit picture's rows, bottom first (rows padded to 4 bytes),
    // at the frame index; the bytes stored.
    [[nodiscard]] bool WriteFrame(const uint8_t* pixels, int64_t index, bool key, uint32_t* bytes);
    // A stored picture of another file with the same compressor and size,
    // written as it is at the frame index, marked key frame or not.
    [[nodiscard]] bool WriteStoredFrame(const uint8_t* data, uint32_t size, int64_t index, bool key,
                                        uint32_t* bytes);
    [[nodiscard]] bool WriteAudio(const void* pcm, uint32_t frames, uint32_t* bytes);
    // The compressor never refers to an earlier picture but its own copy.
    static bool FastTemporal() { return true; }
    [[nodiscard]] bool Close();
    // Closes and deletes the file.
    void Abandon();
    bool IsOpen() const { return s_ != nullptr; }

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace platform
