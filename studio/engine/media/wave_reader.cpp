/*
 * Parses the header of RIFF WAVE files and hands out the bytes of their data chunk. OpenFormat
 * does the shared part: it checks the form, decodes the format and tells a failure in two sets of
 * codes. CWaveReader::Open builds on it, then finds the data chunk and fixes dataSize_, the limit
 * that GetLength reports and Read keeps to. OpenWaveFile gives the same handle and format to a
 * caller, who returns them through CloseWaveFile.
 */
#include "studio/engine/media/wave_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace studio {

namespace {

using platform::MakeFourCC;
using platform::MmioChunk;
using platform::MmioFile;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// The top byte is widened to unsigned first, as shifting it as an int could run into the sign bit.
// The bytes 44 AC 00 00 (hex) give 44100.
uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The reasons an open fails, told in the reader's codes and in those of
// OpenWaveFile.
struct OpenFailure {
    int32_t reader;
    int32_t file;
};

// Steps 1 to 5 of opening: the file, the RIFF form, the format. On success
// the file is positioned after the format chunk's contents read so far.
bool OpenFormat(const std::string& path, MmioFile** out, WaveFormatEx** formatOut, MmioChunk* riff,
                OpenFailure* failure) {
    *out = nullptr;
    *formatOut = nullptr;
    const std::string name = StudioFilePath(path);
    MmioFile* f = name.empty() ? nullptr : platform::MmioOpen(name.c_str(), platform::kMmioRead);
    if (!f) {
        *failure = {kWaveErrOpen, kWaveFileErrOpen};
        return false;
    }
    // From here on a failure has to close f itself, since *out stays null until the end and the
    // caller has no handle to close.
    auto fail = [&](int32_t reader, int32_t file) {
        platform::MmioClose(f);
        *failure = {reader, file};
        return false;
    };
    *riff = MmioChunk{};
    if (int e = platform::MmioDescend(f, riff, nullptr, 0))
        return fail(kWaveErrFirstChunk, e);
    if (riff->id != platform::kFourCCRiff || riff->formType != MakeFourCC('W', 'A', 'V', 'E'))
        return fail(kWaveErrNotWave, kWaveFileErrNotWave);
    MmioChunk fmt{};
    fmt.id = MakeFourCC('f', 'm', 't', ' ');
    if (int e = platform::MmioDescend(f, &fmt, riff, platform::kMmioFindChunk))
        return fail(kWaveErrNotWave, e);
    if (fmt.size < 16)
        return fail(kWaveErrNotWave, kWaveFileErrNotWave);
    uint8_t head[16];
    if (platform::MmioRead(f, head, 16) != 16)
        return fail(kWaveErrRead, kWaveFileErrShortRead);
    WaveFormatEx pcm;
    pcm.formatTag = Le16(head);
    pcm.channels = Le16(head + 2);
    pcm.samplesPerSec = Le32(head + 4);
    pcm.avgBytesPerSec = Le32(head + 8);
    pcm.blockAlign = Le16(head + 12);
    pcm.bitsPerSample = Le16(head + 14);
    pcm.extraSize = 0;
    // PCM (tag 1) needs only the 16 common bytes; other formats must carry a 16-bit count of the
    // extra bytes that follow, so their chunk needs at least 18.
    if (pcm.formatTag != 1) {
        uint8_t size[2];
        if (fmt.size < 18 || platform::MmioRead(f, size, 2) != 2)
            return fail(kWaveErrRead, kWaveFileErrShortRead);
        pcm.extraSize = Le16(size);
    } else if (pcm.channels == 2 && pcm.bitsPerSample == 16 && pcm.blockAlign == 2) {
        pcm.blockAlign = 4;
    }
    // A format without a block size cannot be read in blocks.
    if (pcm.blockAlign == 0)
        return fail(kWaveErrNotWave, kWaveFileErrNotWave);
    auto* format = new (std::nothrow) WaveFormatEx(pcm);
    if (!format)
        return fail(kWaveErrMemory, kWaveFileErrMemory);
    if (pcm.extraSize > 0) {
        format->extra.resize(pcm.extraSize);
        if (platform::MmioRead(f, format->extra.data(), pcm.extraSize) != pcm.extraSize) {
            delete format;
            return fail(kWaveErrRead, kWaveFileErrShortRead);
        }
    }
    if (int e = platform::MmioAscend(f, &fmt, 0)) {
        delete format;
        return fail(kWaveErrRead, e);
    }
    *out = f;
    *formatOut = format;
    return true;
}

} // namespace

CWaveReader::CWaveReader(std::string argument, std::string fileName)
    : CAudioSource(std::move(argument), std::move(fileName)) {}

CWaveReader::~CWaveReader() {
    if (file_)
        Close();
}

int CWaveReader::Open() {
    Close();
    WaveFormatEx* format = nullptr;
    OpenFailure failure{};
    if (!OpenFormat(fileName_, &file_, &format, &riff_, &failure)) {
        error_ = failure.reader;
        return 0;
    }
    auto fail = [&](int32_t code) {
        delete format;
        platform::MmioClose(file_);
        file_ = nullptr;
        riff_ = {};
        error_ = code;
        return 0;
    };
    // Back to the first chunk after the four-byte form type: the search for "data" runs forward,
    // and the chunk may stand before "fmt ".
    if (platform::MmioSeek(file_, riff_.dataOffset + 4, platform::kMmioSeekSet) < 0)
        return fail(kWaveErrSeek);
    data_ = MmioChunk{};
    data_.id = MakeFourCC('d', 'a', 't', 'a');
    if (platform::MmioDescend(file_, &data_, &riff_, platform::kMmioFindChunk))
        return fail(kWaveErrRead);
    // A data chunk that claims more than the file holds (a file cut short,
    // or sizes never filled in) is as long as its whole frames in the file.
    const int64_t fileSize = platform::MmioSeek(file_, 0, platform::kMmioSeekEnd);
    const int64_t present = std::max<int64_t>(0, fileSize - int64_t{data_.dataOffset});
    dataSize_ = data_.size;
    if (int64_t{dataSize_} > present) {
        const int64_t block = std::max<int64_t>(1, format->blockAlign);
        // With 1003 bytes present and 4-byte frames, 1003 / 4 * 4 leaves 1000.
        dataSize_ = static_cast<uint32_t>(present / block * block);
    }
    readPosition_ = 0;
    error_ = 0;
    SetFormat(format);
    return 1;
}

// error_ is kept, so GetError still tells the last failure after closing.
void CWaveReader::Close() {
    if (file_)
        platform::MmioClose(file_);
    file_ = nullptr;
    FreeFormat();
    riff_ = {};
    data_ = {};
    dataSize_ = 0;
    readPosition_ = 0;
}

uint32_t CWaveReader::GetLength() {
    return format_ ? dataSize_ : 0;
}

uint32_t CWaveReader::GetBlockAlign() const {
    return format_ ? format_->blockAlign : 0;
}

// Returns the bytes really read and zero-fills the rest of the request. With dataSize_ 1000, a
// request for 200 at 900 reads 100, clears 100 and returns 100. A position at or past the end
// returns 0 and leaves the buffer alone.
uint32_t CWaveReader::Read(uint32_t position, uint32_t bytes, void* buffer) {
    if (!file_ || !buffer || !format_ || position >= dataSize_)
        return 0;
    uint32_t count = bytes;
    // The sum is taken in 64 bits, since position + bytes could wrap around in 32 and pass the
    // test.
    const bool cut = static_cast<uint64_t>(position) + bytes > dataSize_;
    if (cut)
        count = dataSize_ - position;
    if (count < 1)
        return 0;
    // One step of seek and read inside the data chunk.
    const int32_t got =
        platform::MmioReadAt(file_, static_cast<int64_t>(data_.dataOffset) + position, buffer,
                             static_cast<int32_t>(count));
    const uint32_t n = got > 0 ? static_cast<uint32_t>(got) : 0;
    readPosition_ = position + n;
    if (n < count)
        error_ = kWaveErrRead;
    if (n < bytes)
        std::memset(static_cast<uint8_t*>(buffer) + n, 0, bytes - n);
    return n;
}

int32_t OpenWaveFile(const char* path, platform::MmioFile** file, WaveFormatEx** format,
                     platform::MmioChunk* riff) {
    OpenFailure failure{};
    if (!path || !OpenFormat(path, file, format, riff, &failure))
        return path ? failure.file : kWaveFileErrOpen;
    return 0;
}

void CloseWaveFile(platform::MmioFile** file, WaveFormatEx** format) {
    delete *format;
    *format = nullptr;
    if (*file)
        platform::MmioClose(*file);
    *file = nullptr;
}

// Goes by the format tag alone, so a file with the extensible tag counts as not PCM even when its
// samples are.
int32_t IsPcmWaveFile(const char* path) {
    platform::MmioFile* file = nullptr;
    WaveFormatEx* format = nullptr;
    platform::MmioChunk riff{};
    if (OpenWaveFile(path, &file, &format, &riff) != 0)
        return 0;
    const bool pcm = format->formatTag == 1;
    CloseWaveFile(&file, &format);
    return pcm ? 1 : 0;
}

} // namespace studio
