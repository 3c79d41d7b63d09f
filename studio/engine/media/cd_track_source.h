#pragma once

#include "platform/cd/cd_drive.h"
#include "platform/media/media_decoder.h"
#include "studio/engine/media/audio_source.h"

namespace studio {

// A CD-audio track read sector by sector.
class CCdTrackSource : public CAudioSource {
public:
    // flag non-zero: the drive's error state is not tested.
    CCdTrackSource(platform::CdDrive* drive, int track, int32_t flag);
    ~CCdTrackSource() override;

    [[nodiscard]] int Open() override;
    void Close() override;
    uint32_t GetLength() override;
    uint32_t GetBlockSize() override { return platform::kCdSectorBytes; }
    [[nodiscard]] uint32_t Read(uint32_t position, uint32_t bytes, void* buffer) override;

    int GetTrack() const { return track_; }

private:
    // Whole sectors from a sector of the track; the number read.
    int32_t ReadSectors(int32_t sector, int32_t count, uint8_t* buffer);

    platform::CdDrive* drive_;
    int track_;
    int32_t flag_;
    platform::CdTrackInfo info_{};
};

// Any file the media layer decodes, as 16-bit PCM of its own rate.
class CDShowSource : public CAudioSource {
public:
    explicit CDShowSource(const std::string& fileName);
    ~CDShowSource() override;

    [[nodiscard]] int Open() override;
    void Close() override;
    uint32_t GetLength() override { return length_; }
    uint32_t GetBlockSize() override { return format_ ? format_->blockAlign : 0; }
    [[nodiscard]] uint32_t Read(uint32_t position, uint32_t bytes, void* buffer) override;

private:
    platform::MediaDecoder decoder_;
    uint32_t length_ = 0;
    uint32_t current_ = 0;
};

} // namespace studio
