#pragma once

// Our reader of RIFF AVI files: the main header, each stream's header and
// format, and every stream's samples (offset, size, key flag) from the idx1
// index or the OpenDML indexes. Every size, count and index entry is checked
// against its chunk and the file; a damaged file is refused, never trusted.
// Stream copies keep what they need and outlive the file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Error codes by value, for the messages of both programs.
enum AviError : uint32_t {
    kAviOk = 0,
    kAviErrUnsupported = 0x80044065,
    kAviErrBadFormat = 0x80044066,
    kAviErrMemory = 0x80044067,
    kAviErrInternal = 0x80044068,
    kAviErrBadFlags = 0x80044069,
    kAviErrBadParam = 0x8004406A,
    kAviErrBadSize = 0x8004406B,
    kAviErrBadHandle = 0x8004406C,
    kAviErrFileRead = 0x8004406D,
    kAviErrFileWrite = 0x8004406E,
    kAviErrFileOpen = 0x8004406F,
    kAviErrCompressor = 0x80044070,
    kAviErrNoCompressor = 0x80044071,
    kAviErrReadOnly = 0x80044072,
    kAviErrNoData = 0x80044073,
    kAviErrBufferTooSmall = 0x80044074,
    kAviErrCantCompress = 0x80044075,
    kAviErrUserAbort = 0x800440C6,
    kAviErrError = 0x800440C7,
};

inline constexpr uint32_t kAviStreamVideo = 0x73646976; // "vids"
inline constexpr uint32_t kAviStreamAudio = 0x73647561; // "auds"
// Pictures wider or higher than this are refused.
inline constexpr int kAviMaxSide = 16384;

struct AviMainHeader {
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t paddingGranularity = 0;
    uint32_t flags = 0;
    uint32_t totalFrames = 0;
    uint32_t initialFrames = 0;
    uint32_t streams = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct AviStreamInfo {
    uint32_t type = 0;
    uint32_t handler = 0;
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    int32_t quality = -1;
    uint32_t sampleSize = 0;
    int16_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
};

struct AviSample {
    int64_t offset = 0; // of the data in the file
    uint32_t size = 0;
    bool key = false;
};

class AviStream {
public:
    AviStream() = default;
    // A stream of the given header without samples.
    explicit AviStream(const AviStreamInfo& info) : info_(info) {}
    const AviStreamInfo& Info() const { return info_; }
    // The stream format (a bitmap info header for video, a wave format for
    // sound) as stored.
    const std::vector<uint8_t>& Format() const { return format_; }
    const std::vector<AviSample>& Samples() const { return samples_; }
    const std::string& Path() const { return path_; }
    int Index() const { return index_; }

    // The first whole millisecond of sample s, and the sample holding
    // millisecond t, so that SampleAtTime(TimeOfSample(s)) is s.
    int64_t TimeOfSample(int64_t s) const;
    int64_t SampleAtTime(int64_t t) const;
    // The key frame at or before s (0 when none).
    int64_t KeyFrameAtOrBefore(int64_t s) const;
    // The raw data of sample s (counted from the stream start); false when
    // it cannot be read.
    bool ReadSample(int64_t s, std::vector<uint8_t>& data) const;

private:
    friend class AviFile;
    AviStreamInfo info_;
    std::vector<uint8_t> format_;
    std::vector<AviSample> samples_;
    std::string path_;
    int index_ = 0;
};

class AviFile {
public:
    // Reads the structure of a file (a Linux path); null with the error code
    // when the file is missing, unreadable or damaged.
    static std::unique_ptr<AviFile> Open(const std::string& path, uint32_t* error = nullptr);

    const AviMainHeader& Main() const { return main_; }
    int StreamCount() const { return int(streams_.size()); }
    const AviStream& Stream(int i) const { return *streams_[std::size_t(i)]; }
    // A copy of stream i that stays valid after the file is released.
    std::shared_ptr<const AviStream> CopyStream(int i) const { return streams_[std::size_t(i)]; }
    // The first stream of a type, or -1.
    int FindStream(uint32_t type) const;

private:
    AviMainHeader main_;
    std::vector<std::shared_ptr<AviStream>> streams_;
};

} // namespace platform
