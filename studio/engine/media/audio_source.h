#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace studio {

// A wave format record: the 18 bytes of a WAVEFORMATEX and its extra bytes.
struct WaveFormatEx {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 176400;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
    uint16_t extraSize = 0;
    std::vector<uint8_t> extra;

    // Equal in all 18 bytes of the record.
    bool SameFormat(const WaveFormatEx& other) const;
};

WaveFormatEx MakePcmWaveFormat(uint32_t rate, uint16_t channels, uint16_t bits = 16);

// A source of audio data read at byte positions of its own format. The
// subclass gives the first argument its meaning; the second is the file the
// source opens.
class CAudioSource {
public:
    CAudioSource(std::string argument, std::string fileName);
    virtual ~CAudioSource();
    CAudioSource(const CAudioSource&) = delete;
    CAudioSource& operator=(const CAudioSource&) = delete;

    // Non-zero on success; the format record is then set.
    [[nodiscard]] virtual int Open() = 0;
    virtual void Close() = 0;
    // Length of the source data in bytes of its own format.
    virtual uint32_t GetLength() = 0;
    // Read granularity in bytes, 0 without a format.
    virtual uint32_t GetBlockSize() = 0;
    // Bytes delivered.
    [[nodiscard]] virtual uint32_t Read(uint32_t position, uint32_t bytes, void* buffer) = 0;

    const WaveFormatEx* GetFormat() const { return format_; }

protected:
    void SetFormat(WaveFormatEx* format);
    void FreeFormat();

    std::string argument_;
    std::string fileName_;
    uint32_t word_ = 0;
    WaveFormatEx* format_ = nullptr; // owned
};

// The Linux file a path of the studio names: a drive letter through the drive
// table, and an existing file found whatever the case of its name. Empty for
// a letter the table lacks. The name stays in the code page, for the layers
// that take such names (mmio, media, the drive table).
std::string StudioFilePath(const std::string& path);
// The same name as the file system takes it, in UTF-8: for calls that go to
// the system directly (open, stat, directory listings, settings files).
std::string SystemFilePath(const std::string& path);

} // namespace studio
