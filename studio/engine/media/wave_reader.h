#pragma once

#include "platform/mmio/mmio.h"
#include "studio/engine/media/audio_source.h"

namespace studio {

// Error codes of CWaveReader.
enum : int32_t {
    kWaveErrOpen = 1,
    kWaveErrFirstChunk = 2,
    kWaveErrNotWave = 3,
    kWaveErrRead = 4,
    kWaveErrMemory = 5,
    kWaveErrSeek = 6,
};

// Results of OpenWaveFile beside the mmio error numbers.
enum : int32_t {
    kWaveFileErrOpen = 57600,
    kWaveFileErrNotWave = 57601,
    kWaveFileErrShortRead = 57602,
    kWaveFileErrMemory = 57344,
};

// The audio source of RIFF WAVE files, read block by block.
class CWaveReader : public CAudioSource {
public:
    CWaveReader(std::string argument, std::string fileName);
    ~CWaveReader() override;

    [[nodiscard]] int Open() override;
    void Close() override;
    uint32_t GetLength() override;
    uint32_t GetBlockSize() override { return GetBlockAlign(); }
    uint32_t GetBlockAlign() const;
    [[nodiscard]] uint32_t Read(uint32_t position, uint32_t bytes, void* buffer) override;

    int32_t GetError() const { return error_; }

private:
    platform::MmioFile* file_ = nullptr;
    platform::MmioChunk riff_{};
    platform::MmioChunk data_{};
    uint32_t readPosition_ = 0;
    uint32_t dataSize_ = 0;
    int32_t error_ = 0;
};

// Opens a WAVE file positioned after its "fmt " chunk; 0 with the handle
// and a new format record given to the caller, else an error code with
// nothing left open.
[[nodiscard]] int32_t OpenWaveFile(const char* path, platform::MmioFile** file,
                                   WaveFormatEx** format, platform::MmioChunk* riff);
void CloseWaveFile(platform::MmioFile** file, WaveFormatEx** format);
// 1 for a readable WAVE file of PCM data, else 0.
int32_t IsPcmWaveFile(const char* path);

} // namespace studio
