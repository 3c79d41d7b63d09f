#pragma once

#include "platform/cd/cd_drive.h"
#include "platform/media/pcm_converter.h"
#include "studio/engine/media/audio_source.h"

#include <memory>
#include <mutex>
#include <vector>

namespace studio {

// Result codes of the converting stream and of the media I/O manager.
enum StreamResult : int32_t {
    kStreamOk = 0,
    kStreamInvalid = 1,
    kStreamUnsupported = 2,
    kStreamIncomplete = 3,
    kStreamBadHandle = 4,
    kStreamCannotOpen = 5,
    kStreamNoMemory = 6,
    kStreamWaitFailed = 7,
    kStreamThreadError = 8,
    kStreamNoConversion = 9,
    kStreamNoVolume = 10,
};

// The converting stream's own codes where they differ from the table above:
// 3 no conversion between the formats, 4 a conversion failed, 5 the wait on
// the caller's mutex failed.
enum : int32_t {
    kConvertNoConversion = 3,
    kConvertFailed = 4,
    kConvertWaitFailed = 5,
};

// What a CD track source needs of its drive.
struct CdDriveDescriptor {
    platform::CdDrive* drive = nullptr;
    platform::CdReadSettings info;
    int32_t flag = 0;
};

// A mutex that a voice's stream request and the fill thread share; the same
// thread may take it again.
using FillMutex = std::recursive_mutex;

// Reads any playable file as bytes of one fixed target format at any
// position: the source is chosen by the file's extension and its samples are
// converted when its format is another.
class CConvertStream {
public:
    CConvertStream();
    virtual ~CConvertStream();
    CConvertStream(const CConvertStream&) = delete;
    CConvertStream& operator=(const CConvertStream&) = delete;

    [[nodiscard]] int32_t Open(uint8_t drive, const char* path, const WaveFormatEx& target,
                               const CdDriveDescriptor* cd);
    void Close();
    uint32_t GetLength();
    uint32_t GetReadSize() const { return source_ ? readSize_ : 0; }
    // Reads bytes at a target position; bytes past the end of the data are
    // zero. With a mutex it is held for the whole read.
    [[nodiscard]] int32_t Read(uint32_t position, uint32_t bytes, void* buffer, FillMutex* mutex);
    // The whole source, unconverted, into a new malloc'd buffer that replaces
    // (and frees) the one *buffer holds; 0 when all bytes came, else 1.
    [[nodiscard]] int32_t ReadAll(uint8_t** buffer, uint32_t* size);

    uint8_t GetDrive() const { return drive_; }
    CAudioSource* GetSource() const { return source_.get(); }
    bool Converts() const { return converter_ != nullptr; }
    const WaveFormatEx& GetTargetFormat() const { return target_; }

private:
    int32_t ReadConverted(uint32_t position, uint32_t bytes, uint8_t* buffer, uint32_t* delivered);

    std::unique_ptr<CAudioSource> source_;
    uint8_t drive_ = 0xFF;
    std::unique_ptr<platform::PcmConverter> converter_;
    WaveFormatEx target_;
    uint32_t nextPosition_ = 0;
    uint32_t readSize_ = 0;
    std::vector<uint8_t> sourceBuffer_;
    std::vector<uint8_t> targetBuffer_;
};

} // namespace studio
