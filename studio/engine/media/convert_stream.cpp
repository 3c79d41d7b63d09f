/*
 * Serves a file as bytes of a wanted format at any position. Open picks a source by the file's
 * extension and makes a converter only when the source format differs from the target. From then
 * on a null converter_ means that GetLength and Read pass the source's bytes through. With a
 * converter, positions and lengths are those of the target format, and ReadConverted maps them
 * back to source frames. ReadAll goes round the converter and always gives the source's own bytes.
 */
#include "studio/engine/media/convert_stream.h"

#include "studio/engine/media/cd_track_source.h"
#include "studio/engine/media/wave_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <strings.h>

namespace studio {

namespace {

// Source frames converted before and after the wanted range, so that the
// resampler's filter has the neighbouring samples at both ends.
constexpr int64_t kEdgeFrames = 64;

// Compares the end of the name without regard to case; ext includes its dot.
bool HasExtension(const std::string& name, const char* ext) {
    const size_t n = std::strlen(ext);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

platform::PcmShape ShapeOf(const WaveFormatEx& f) {
    return {f.samplesPerSec, f.channels, f.bitsPerSample};
}

} // namespace

CConvertStream::CConvertStream() = default;

CConvertStream::~CConvertStream() {
    Close();
}

int32_t CConvertStream::Open(uint8_t drive, const char* path, const WaveFormatEx& target,
                             const CdDriveDescriptor* cd) {
    // Must come before drive_ is set, since Close puts it back to 0xFF. It also lets one object be
    // opened repeatedly.
    Close();
    drive_ = drive;
    if (!path)
        return kStreamInvalid;
    const std::string full = path;
    if (HasExtension(full, ".cda")) {
        if (!cd)
            return kStreamNoMemory;
        // The track number is the last two characters of the file name.
        const size_t dot = full.size() - 4;
        // For "Track07.cda" the dot is at 7, and the two characters from 5 are "07", so the track
        // is 7. Text that is no number, or a name too short, gives 0, which the CD source refuses
        // in Open.
        const int track = dot >= 2 ? std::atoi(full.substr(dot - 2, 2).c_str()) : 0;
        source_ = std::make_unique<CCdTrackSource>(cd->drive, track, cd->flag);
    } else if (HasExtension(full, ".wav")) {
        source_ = std::make_unique<CWaveReader>(full, full);
    } else {
        source_ = std::make_unique<CDShowSource>(full);
    }
    if (!source_->Open())
        return kStreamUnsupported;
    readSize_ = source_->GetBlockSize();
    const WaveFormatEx& from = *source_->GetFormat();
    // No converter is made and target_ keeps its default values; the bytes already have the wanted
    // form.
    if (from.SameFormat(target))
        return kStreamOk;
    target_ = target;
    converter_ = std::make_unique<platform::PcmConverter>();
    // Only plain PCM, format tag 1, is converted, on either side.
    if (from.formatTag != 1 || target.formatTag != 1 ||
        !converter_->open(ShapeOf(from), ShapeOf(target))) {
        // The source stays open, so with the converter gone Read and ReadAll still deliver its
        // unconverted bytes.
        converter_.reset();
        return kConvertNoConversion;
    }
    // The read size becomes what one source block yields in target bytes. If the converter cannot
    // tell, or the answer is 0, 256 source blocks are used.
    uint64_t size = 0;
    if (converter_->targetSize(readSize_, &size) && size > 0)
        readSize_ = static_cast<uint32_t>(size);
    else
        readSize_ = source_->GetBlockSize() * 256;
    return kStreamOk;
}

void CConvertStream::Close() {
    if (source_)
        source_->Close();
    source_.reset();
    drive_ = 0xFF;
    converter_.reset();
    target_ = WaveFormatEx{};
    nextPosition_ = 0;
    readSize_ = 0;
    sourceBuffer_.clear();
    targetBuffer_.clear();
}

uint32_t CConvertStream::GetLength() {
    if (!source_)
        return 0;
    const uint32_t length = source_->GetLength();
    if (!converter_)
        return length;
    uint64_t size = 0;
    if (!converter_->targetSize(length, &size))
        return 0;
    // A larger result is cut to 4294967292, the highest multiple of 4 in 32 bits.
    return static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu / 4 * 4));
}

int32_t CConvertStream::Read(uint32_t position, uint32_t bytes, void* buffer, FillMutex* mutex) {
    if (!source_ || !buffer)
        return kStreamInvalid;
    const uint32_t length = GetLength();
    if (position >= length)
        return kStreamInvalid;
    // The test above keeps position below length, so the subtraction cannot wrap.
    const uint32_t convert = std::min(bytes, length - position);
    // Stays empty without a mutex; otherwise it unlocks on leaving the function.
    std::unique_lock<FillMutex> lock;
    if (mutex)
        lock = std::unique_lock<FillMutex>(*mutex);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    int32_t result = kStreamOk;
    if (!converter_)
        delivered = source_->Read(position, convert, out);
    else
        result = ReadConverted(position, convert, out, &delivered);
    nextPosition_ = position + bytes;
    if (delivered < bytes)
        std::memset(out + delivered, 0, bytes - delivered);
    return result;
}

// The source range that makes the wanted target bytes starts on a source
// block: the conversion then begins a little before the wanted position, and
// what it makes before it is dropped.
int32_t CConvertStream::ReadConverted(uint32_t position, uint32_t bytes, uint8_t* buffer,
                                      uint32_t* delivered) {
    const platform::PcmShape& from = converter_->source();
    const platform::PcmShape& to = converter_->target();
    const uint32_t sourceBlock = from.blockAlign();
    const uint32_t targetBlock = to.blockAlign();
    const int64_t sourceFrames = source_->GetLength() / sourceBlock;
    const int64_t wanted = position / targetBlock;
    const uint32_t lead = position % targetBlock;
    // Rounded up to cover partly wanted frames. With 4-byte frames, position 10 and 8 bytes give
    // wanted 2, lead 2 and (2 + 8 + 3) / 4 = 3 frames.
    const int64_t wantedFrames = (lead + bytes + targetBlock - 1) / targetBlock;

    // The conversion starts on a source frame whose instant is a whole
    // target frame, so that every read of a position gives the same samples.
    const int64_t g = std::gcd<int64_t>(from.rate, to.rate);
    // From 44100 to 48000 Hz g is 300, so 147 source frames last exactly as long as 160 target
    // frames. For target frame 10000, first is 9187, start is 62 * 147 = 9114, and drop is 10000 -
    // 62 * 160 = 80.
    const int64_t sourceStep = from.rate / g;
    const int64_t targetStep = to.rate / g;
    const int64_t first = wanted * from.rate / to.rate;
    const int64_t start = std::max<int64_t>(0, (first - kEdgeFrames) / sourceStep * sourceStep);
    // The extra frame makes up for the division rounding down; the source's end limits the range.
    const int64_t end = std::min<int64_t>(
        sourceFrames, (wanted + wantedFrames) * from.rate / to.rate + 1 + kEdgeFrames);
    // Nothing of the source falls in the range. delivered stays 0, and Read fills the buffer with
    // zeros.
    if (end <= start)
        return kStreamOk;
    const int64_t drop = wanted - start / sourceStep * targetStep;

    const size_t sourceBytes = static_cast<size_t>(end - start) * sourceBlock;
    sourceBuffer_.resize(sourceBytes);
    const uint32_t got = source_->Read(static_cast<uint32_t>(start * sourceBlock),
                                       static_cast<uint32_t>(sourceBytes), sourceBuffer_.data());
    uint64_t capacity = 0;
    converter_->targetSize(got, &capacity);
    // Room for 64 target frames beyond the converter's own estimate.
    capacity += 64ull * targetBlock;
    targetBuffer_.resize(capacity);
    uint32_t made = 0;
    if (!converter_->convert(sourceBuffer_.data(), got, targetBuffer_.data(),
                             static_cast<uint32_t>(capacity), &made))
        return kConvertFailed;
    // The bytes made before the wanted position: whole dropped frames, then the lead inside the
    // first wanted frame. In the example above, 80 frames of 4 bytes make 320.
    const uint64_t skip = static_cast<uint64_t>(std::max<int64_t>(drop, 0)) * targetBlock + lead;
    if (made <= skip)
        return kStreamOk;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(bytes, made - skip));
    std::memcpy(buffer, targetBuffer_.data() + skip, n);
    *delivered = n;
    return kStreamOk;
}

int32_t CConvertStream::ReadAll(uint8_t** buffer, uint32_t* size) {
    if (!buffer)
        return 1;
    // The pointer passed in must be null or come from malloc, since it is freed here.
    std::free(*buffer);
    *buffer = nullptr;
    if (size)
        *size = 0;
    if (!source_)
        return 1;
    const uint32_t length = source_->GetLength();
    // At least one byte is asked for, because malloc(0) may return null and would look like a
    // failure.
    auto* data = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(length, 1)));
    if (!data)
        return 1;
    const uint32_t got = source_->Read(0, length, data);
    *buffer = data;
    if (size)
        *size = length;
    // After a short read the caller still receives the buffer, and must free it although the
    // result is 1.
    return got == length ? 0 : 1;
}

} // namespace studio
