/*
 * Holds the code shared by the audio sources, the path translation they use, and two sources: one
 * reads a CD track by sectors, the other reads a file through the media decoder. Open builds a PCM
 * format record on the heap and hands it to the base class, which owns it from then on. That
 * record also marks a source as open: without it both Read methods deliver nothing. Close frees
 * it, and the destructors call Close, so an explicit Close beforehand is allowed.
 */
#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/cd_track_source.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace studio {

// Compares the count of extra bytes but not their contents, so two records that differ only inside
// extra are equal here.
bool WaveFormatEx::SameFormat(const WaveFormatEx& o) const {
    return formatTag == o.formatTag && channels == o.channels && samplesPerSec == o.samplesPerSec &&
           avgBytesPerSec == o.avgBytesPerSec && blockAlign == o.blockAlign &&
           bitsPerSample == o.bitsPerSample && extraSize == o.extraSize;
}

WaveFormatEx MakePcmWaveFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    WaveFormatEx f;
    f.formatTag = 1;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    // Whole bytes per frame, on which the byte rate depends: 2 channels of 16 bits give 2 * 16 / 8
    // = 4, and at 44100 Hz 176400 bytes per second.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.extraSize = 0;
    return f;
}

CAudioSource::CAudioSource(std::string argument, std::string fileName)
    : argument_(std::move(argument)), fileName_(std::move(fileName)) {}

CAudioSource::~CAudioSource() {
    argument_.clear();
    fileName_.clear();
    FreeFormat();
}

// Takes ownership of a record made with new. The one held before is deleted first, so the argument
// must not be that same pointer.
void CAudioSource::SetFormat(WaveFormatEx* format) {
    FreeFormat();
    format_ = format;
}

void CAudioSource::FreeFormat() {
    delete format_;
    // Close and the base destructor both come here, so the pointer must be null after the first
    // delete.
    format_ = nullptr;
}

std::string StudioFilePath(const std::string& path) {
    std::string out;
    if (!platform::Drives().translateExisting(path, &out))
        return {};
    return out;
}

std::string SystemFilePath(const std::string& path) {
    const std::string file = StudioFilePath(path);
    // An empty result is passed on as it is, so callers can test for failure. The conversion comes
    // last because the drive table works on code page names.
    return file.empty() ? file : platform::Utf8FromCp1252(file);
}

CCdTrackSource::CCdTrackSource(platform::CdDrive* drive, int track, int32_t flag)
    : CAudioSource({}, {}), drive_(drive), track_(track), flag_(flag) {}

CCdTrackSource::~CCdTrackSource() {
    // The base destructor cannot reach this override, so each subclass closes itself.
    Close();
}

int CCdTrackSource::Open() {
    // Tracks count from 1. Close sets track_ to -1, so a source that was closed fails this test
    // and cannot be opened again.
    if (!drive_ || track_ < 1 || track_ > drive_->trackCount())
        return 0;
    if (!drive_->trackInfo(track_, &info_) || info_.dataTrack)
        return 0;
    auto* format = new (std::nothrow) WaveFormatEx(MakePcmWaveFormat(44100, info_.channels));
    if (!format)
        return 0;
    SetFormat(format);
    return 1;
}

void CCdTrackSource::Close() {
    FreeFormat();
    track_ = -1;
    info_ = {};
}

uint32_t CCdTrackSource::GetLength() {
    return static_cast<uint32_t>(std::max(info_.lengthSectors, 0)) * platform::kCdSectorBytes;
}

// Sector numbers are relative to the track start. A range that runs past the end of the track is
// refused whole, not shortened.
int32_t CCdTrackSource::ReadSectors(int32_t sector, int32_t count, uint8_t* buffer) {
    if (!drive_ || count <= 0 || sector < 0 || sector + count > info_.lengthSectors)
        return 0;
    // With flag_ zero, an error already standing on the drive stops the read before it begins.
    if (!flag_ && drive_->lastError() != platform::kCdOk)
        return 0;
    const int32_t chunk = std::max(1, drive_->maxSectorsPerRead());
    int32_t done = 0;
    while (done < count) {
        const int32_t n = std::min(chunk, count - done);
        int32_t got = 0;
        // A chunk is accepted when its full count came without a drive error; otherwise it is
        // tried again, up to eight times. The error is cleared before each attempt so that the
        // test sees only that attempt.
        for (int attempt = 0; attempt < 8; ++attempt) {
            drive_->clearError();
            got =
                drive_->readSectors(info_.startSector + sector + done, n,
                                    buffer + static_cast<size_t>(done) * platform::kCdSectorBytes);
            if (got == n && drive_->lastError() == platform::kCdOk)
                break;
            std::this_thread::yield();
        }
        done += got;
        // Sectors after a short chunk are not tried, so the count returned describes one unbroken
        // run from the start.
        if (got < n)
            break;
    }
    // An error left by this read would otherwise make the next call return 0 at its opening test.
    if (!flag_)
        drive_->clearError();
    return done;
}

// Splits the request into a partial first sector, whole sectors read straight into the buffer, and
// a partial last one. With sectors of 2352 bytes, position 1000 and 5000 bytes give 1352 from
// sector 0, all of sector 1 and 1296 from sector 2. Parts that cannot be read are zeroed and left
// out of the count returned.
uint32_t CCdTrackSource::Read(uint32_t position, uint32_t bytes, void* buffer) {
    if (!buffer || !format_ || bytes == 0)
        return 0;
    constexpr uint32_t kSector = platform::kCdSectorBytes;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // The sum is made in 64 bits, as position plus bytes can pass the 32-bit range.
    const uint64_t end = static_cast<uint64_t>(position) + bytes;
    int32_t sector = static_cast<int32_t>(position / kSector);
    const uint32_t head = position % kSector;
    const int32_t lastSector = static_cast<int32_t>(end / kSector);
    const uint32_t tail = static_cast<uint32_t>(end % kSector);
    uint32_t delivered = 0;
    uint8_t work[kSector];
    if (head != 0) {
        // A partial first sector: its bytes from the head offset.
        const uint32_t n = std::min<uint32_t>(kSector - head, bytes);
        if (ReadSectors(sector, 1, work) == 1) {
            std::memcpy(out, work + head, n);
            delivered += n;
        } else {
            std::memset(out, 0, n);
        }
        out += n;
        ++sector;
        if (n == bytes)
            return delivered;
    }
    const int32_t whole = lastSector - sector;
    if (whole > 0) {
        const int32_t got = ReadSectors(sector, whole, out);
        delivered += static_cast<uint32_t>(got) * kSector;
        if (got < whole)
            std::memset(out + static_cast<size_t>(got) * kSector, 0,
                        static_cast<size_t>(whole - got) * kSector);
        out += static_cast<size_t>(whole) * kSector;
        sector += whole;
    }
    if (tail != 0 && sector == lastSector) {
        // A partial last sector: its leading bytes.
        if (ReadSectors(sector, 1, work) == 1) {
            std::memcpy(out, work, tail);
            delivered += tail;
        } else {
            std::memset(out, 0, tail);
        }
    }
    return delivered;
}

CDShowSource::CDShowSource(const std::string& fileName) : CAudioSource(fileName, fileName) {}

CDShowSource::~CDShowSource() {
    Close();
}

int CDShowSource::Open() {
    const std::string path = StudioFilePath(fileName_);
    if (path.empty() || !decoder_.open(path))
        return 0;
    auto* format = new (std::nothrow)
        WaveFormatEx(MakePcmWaveFormat(decoder_.sampleRate(), decoder_.channels()));
    if (!format) {
        // The decoder is already open here, and must not stay so when Open reports failure.
        decoder_.close();
        return 0;
    }
    SetFormat(format);
    // Positions are 32-bit, so a longer decoded stream is cut to 4294967292 bytes, the largest
    // multiple of 4 that fits.
    length_ = static_cast<uint32_t>(
        std::min<uint64_t>(decoder_.lengthBytes(), std::numeric_limits<uint32_t>::max() / 4 * 4));
    current_ = 0;
    return 1;
}

void CDShowSource::Close() {
    decoder_.close();
    FreeFormat();
    length_ = 0;
    current_ = 0;
}

uint32_t CDShowSource::Read(uint32_t position, uint32_t bytes, void* buffer) {
    if (!format_ || !buffer)
        return 0;
    const uint32_t n = decoder_.read(position, buffer, bytes);
    current_ = position + n;
    return n;
}

} // namespace studio
