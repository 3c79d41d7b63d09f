/*
 * Copies sample data between an open media file and a projekt's blocks, in RAM or on disk, and
 * fills the peak values of the tracks' overviews. ReadProjektData and WriteProjektData choose the
 * path by layout: mono passes through track 0 alone, stereo is split into or joined from tracks 0
 * and 1, one block pair at a time. Reading leaves the overviews untouched, so they need a separate
 * call afterwards. UpdateProjektOverviews scans the stored samples for that, while
 * StoreProjektOverviews takes peaks gathered beforehand in OverviewPeaks and falls back to the
 * scan where they do not fit.
 */
#include "arranger/model/files/media/track_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/pcm_convert.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"

namespace {

constexpr char kSource[] = "PROCED";
// Room for one block of each of two tracks, interleaved.
constexpr int32_t kFrameBufferBytes = 2 * kBlockSize;
constexpr int32_t kEscapeKey = 0x1B;
constexpr uint32_t kOverviewText = 1894;

bool EscapePressed() {
    return CurrentServices().IsKeyDown(kEscapeKey);
}

bool IsRam(const SampleInfo* s) {
    return (s->si_Flags & MEM_RAM) != 0;
}

void Convert(uint8_t* bytes, int32_t count, int conversion) {
    if (conversion == kConvertSign8) {
        // Subtracting 128 modulo 256 maps unsigned 0, 128 and 255 to signed -128, 0 and 127.
        // Applied again it restores the old bytes, so reading and writing share it.
        for (int32_t i = 0; i < count; ++i)
            bytes[i] = static_cast<uint8_t>(bytes[i] - 128);
    } else if (conversion == kConvertSwap16) {
        // Stops before an unpaired last byte, which stays as it is when count is odd.
        for (int32_t i = 0; i + 1 < count; i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
}

// A read that fills the whole buffer: what the file lacks is zero. Only the
// first short read of a transfer is reported; the file has ended.
void ReadFull(platform::MmioFile* file, uint8_t* buffer, int32_t count, const char* path,
              bool* reported) {
    int32_t got = *reported ? ReadMmioFileQuiet(file, buffer, count)
                            : ReadMmioFile(file, buffer, count, path, 1);
    // A negative result means a failed read; taken as 0 it makes the fill below start at the
    // buffer's first byte and not in front of it.
    if (got < 0)
        got = 0;
    // The flag belongs to the caller and lasts for the whole transfer, so a short file gives one
    // report and the remaining blocks are still filled.
    if (got < count)
        *reported = true;
    if (got < count)
        std::memset(buffer + got, 0, static_cast<size_t>(count - got));
}

// Memory of a track's block, or the data of a disk block through a buffer.
bool PutBlock(SampleInfo* s, BlockEntry* be, const uint8_t* data, int32_t bytes) {
    // For a RAM track this cannot fail; false means that the disk write did.
    if (IsRam(s)) {
        std::memcpy(be->be_Memory, data, static_cast<size_t>(bytes));
        return true;
    }
    return WritePosition(s, data, bytes, be->be_ByteStart) != 0;
}

bool GetBlock(SampleInfo* s, BlockEntry* be, uint8_t* data, int32_t bytes) {
    if (IsRam(s)) {
        std::memcpy(data, be->be_Memory, static_cast<size_t>(bytes));
        return true;
    }
    return ReadPosition(s, data, bytes, be->be_ByteStart) != 0;
}

// Splits interleaved frames into tracks 0 and 1. The three buffers are sized by kBlockSize, so no
// block of either track may have a larger be_Size.
int ReadStereo(ProjektInfo* p, platform::MmioFile* file, int32_t layout, const char* path) {
    SampleInfo* a = TrackAt(p, 0);
    SampleInfo* b = TrackAt(p, 1);
    if (a == nullptr || b == nullptr)
        return 0;
    std::vector<uint8_t> frames(kFrameBufferBytes), left(kBlockSize), right(kBlockSize);
    StartProgress(0, a->si_BlockCount, 1899);
    BlockEntry* bb = Blocks(b).front();
    int32_t i = 0;
    bool reported = false;
    // Both block lists are walked in step and the loop ends with the shorter one; blocks left over
    // in the other track are not filled.
    for (BlockEntry* ba = Blocks(a).front(); ba != nullptr && bb != nullptr;
         ba = Next(ba), bb = Next(bb), ++i) {
        // Bytes per channel, not values or frames; the file supplies twice as many. The smaller of
        // the two sizes keeps both copies inside their blocks.
        const int32_t size = std::min(ba->be_Size, bb->be_Size);
        ReadFull(file, frames.data(), 2 * size, path, &reported);
        auto* l = left.data();
        auto* r = right.data();
        switch (layout) {
        case kLayoutStereo16: {
            // With size 4, k = 0 takes frame bytes 0-1 for left and 2-3 for right, k = 2 takes
            // bytes 4-5 and 6-7.
            for (int32_t k = 0; k + 1 < size; k += 2) {
                std::memcpy(l + k, &frames[2 * k], 2);
                std::memcpy(r + k, &frames[2 * k + 2], 2);
            }
            break;
        }
        case kLayoutStereo16Swapped:
            SplitStereo16Swap(reinterpret_cast<const int16_t*>(frames.data()),
                              reinterpret_cast<int16_t*>(l), reinterpret_cast<int16_t*>(r), size);
            break;
        case kLayoutStereo8:
            SplitStereo8(frames.data(), l, r, size);
            break;
        // ReadProjektData passes just the four stereo layouts, so this branch serves
        // kLayoutStereo8Unsigned.
        default:
            SplitStereo8Signed(frames.data(), l, r, size);
            break;
        }
        // Escape is tested after both halves are stored, so a cancel falls between block pairs.
        // Blocks already stored keep their new data; the caller sees 0 for a cancel and for a
        // failed write alike.
        if (!PutBlock(a, ba, l, size) || !PutBlock(b, bb, r, size) || EscapePressed()) {
            EndProgress();
            return 0;
        }
        SetProgress(i);
    }
    EndProgress();
    return 1;
}

// The reverse of ReadStereo: fetches one block from each track, interleaves them and appends the
// frames at the file's current position, with the same limit of kBlockSize on each block.
int WriteStereo(ProjektInfo* p, platform::MmioFile* file, int32_t layout, const char* path) {
    SampleInfo* a = TrackAt(p, 0);
    SampleInfo* b = TrackAt(p, 1);
    if (a == nullptr || b == nullptr)
        return 0;
    std::vector<uint8_t> frames(kFrameBufferBytes), left(kBlockSize), right(kBlockSize);
    StartProgress(0, a->si_BlockCount, 1898);
    int result = 1;
    BlockEntry* bb = Blocks(b).front();
    for (BlockEntry* ba = Blocks(a).front(); ba != nullptr && bb != nullptr;
         ba = Next(ba), bb = Next(bb)) {
        const int32_t size = std::min(ba->be_Size, bb->be_Size);
        if (!GetBlock(a, ba, left.data(), size) || !GetBlock(b, bb, right.data(), size)) {
            result = 0;
            break;
        }
        auto* l = left.data();
        auto* r = right.data();
        switch (layout) {
        case kLayoutStereo16:
            for (int32_t k = 0; k + 1 < size; k += 2) {
                std::memcpy(&frames[2 * k], l + k, 2);
                std::memcpy(&frames[2 * k + 2], r + k, 2);
            }
            break;
        case kLayoutStereo16Swapped:
            JoinStereo16Swap(reinterpret_cast<int16_t*>(frames.data()),
                             reinterpret_cast<const int16_t*>(l),
                             reinterpret_cast<const int16_t*>(r), size);
            break;
        case kLayoutStereo8:
            JoinStereo8(l, r, frames.data(), size);
            break;
        default:
            JoinStereo8Unsigned(l, r, frames.data(), size);
            break;
        }
        // A partial write counts as a failure. What was written before stays in the file.
        if (WriteMmioFile(file, frames.data(), 2 * size, path, 1) != 2 * size) {
            result = 0;
            break;
        }
    }
    EndProgress();
    return result;
}

} // namespace

// Fills the track's blocks in list order from the file's current position, so the caller must have
// placed the file at the first sample byte. RAM blocks are read and converted in place; disk
// blocks go through one buffer, which limits their be_Size to kBlockSize.
int ReadTrackData(SampleInfo* track, platform::MmioFile* file, const char* path, int conversion) {
    std::vector<uint8_t> buffer;
    if (!IsRam(track))
        buffer.resize(kBlockSize);
    StartProgress(0, track->si_BlockCount, 1897);
    bool reported = false;
    for (auto [be, i] : Indexed(Blocks(track))) {
        if (IsRam(track)) {
            ReadFull(file, be->be_Memory, be->be_Size, path, &reported);
            Convert(be->be_Memory, be->be_Size, conversion);
        } else {
            ReadFull(file, buffer.data(), be->be_Size, path, &reported);
            Convert(buffer.data(), be->be_Size, conversion);
            if (!WritePosition(track, buffer.data(), be->be_Size, be->be_ByteStart)) {
                EndProgress();
                return 0;
            }
        }
        SetProgress(i);
    }
    EndProgress();
    return 1;
}

int WriteTrackData(SampleInfo* track, platform::MmioFile* file, const char* path, int conversion) {
    // Used for RAM tracks too: Convert changes bytes in place, and working on be_Memory directly
    // would alter the samples being saved.
    std::vector<uint8_t> buffer(kBlockSize);
    StartProgress(0, track->si_BlockCount, 1898);
    int result = 1;
    for (BlockEntry* be : Blocks(track)) {
        if (!GetBlock(track, be, buffer.data(), be->be_Size)) {
            result = 0;
            break;
        }
        Convert(buffer.data(), be->be_Size, conversion);
        if (WriteMmioFile(file, buffer.data(), be->be_Size, path, 1) != be->be_Size) {
            result = 0;
            break;
        }
    }
    EndProgress();
    return result;
}

// Chooses the conversion that brings the file's layout to the stored form. Mono layouts fill track
// 0 only; stereo layouts need tracks 0 and 1 and give 0 when one is absent.
int ReadProjektData(ProjektInfo* projekt, platform::MmioFile* file, int32_t layout,
                    const char* path) {
    SampleInfo* first = TrackAt(projekt, 0);
    if (first == nullptr)
        return 0;
    switch (layout) {
    case kLayoutMono16:
    case kLayoutMono16Wave:
    case kLayoutMono8:
        return ReadTrackData(first, file, path, kConvertNone);
    case kLayoutMono16Swapped:
        return ReadTrackData(first, file, path, kConvertSwap16);
    case kLayoutMono8Unsigned:
        return ReadTrackData(first, file, path, kConvertSign8);
    case kLayoutStereo16:
    case kLayoutStereo16Swapped:
    case kLayoutStereo8:
    case kLayoutStereo8Unsigned:
        return ReadStereo(projekt, file, layout, path);
    default:
        MessageBoxStr("Modus nicht implementiert");
        return 0;
    }
}

// Uses the same conversion constants as reading, since swapping two bytes and shifting by 128 both
// undo themselves.
int WriteProjektData(ProjektInfo* projekt, platform::MmioFile* file, int32_t layout,
                     const char* path) {
    SampleInfo* first = TrackAt(projekt, 0);
    if (first == nullptr)
        return 0;
    switch (layout) {
    case kLayoutMono16Wave:
    case kLayoutMono8:
        return WriteTrackData(first, file, path, kConvertNone);
    case kLayoutMono16Swapped:
        return WriteTrackData(first, file, path, kConvertSwap16);
    case kLayoutMono8Unsigned:
        return WriteTrackData(first, file, path, kConvertSign8);
    case kLayoutStereo16:
    case kLayoutStereo16Swapped:
    case kLayoutStereo8:
    case kLayoutStereo8Unsigned:
        return WriteStereo(projekt, file, layout, path);
    default:
        MessageBoxStr("NOT YET IMPLEMENTED");
        return 0;
    }
}

namespace {

// The largest value above 0 and the smallest below 0 of n 16-bit values,
// taken into maxValue and minValue; kept in 16 bits, so the loop vectorises.
void ShortPeaks(const uint8_t* data, int32_t n, int32_t& maxValue, int32_t& minValue) {
    // Starts from the peaks passed in, so a group spread over several spans can be taken piece by
    // piece. These must fit 16 bits, as they do when they start at 0 and come from 16-bit values.
    int16_t hi = static_cast<int16_t>(maxValue);
    int16_t lo = static_cast<int16_t>(minValue);
    for (int32_t i = 0; i < n; ++i) {
        int16_t v;
        // The copy reads a value from a byte pointer without asking for 16-bit alignment.
        std::memcpy(&v, data + 2 * i, sizeof v);
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    maxValue = hi;
    minValue = lo;
}

// The largest value above 0 and the smallest below 0 of n values of 8 or
// 16 bits, taken into maxValue and minValue.
void SpanPeaks(const uint8_t* data, int32_t width, int32_t n, int32_t& maxValue,
               int32_t& minValue) {
    // Width 1 means signed bytes; every other width is read as 16-bit values.
    if (width == 1) {
        int32_t hi = maxValue;
        int32_t lo = minValue;
        const auto* v = reinterpret_cast<const int8_t*>(data);
        for (int32_t i = 0; i < n; ++i) {
            hi = std::max<int32_t>(hi, v[i]);
            lo = std::min<int32_t>(lo, v[i]);
        }
        maxValue = hi;
        minValue = lo;
        return;
    }
    ShortPeaks(data, n, maxValue, minValue);
}

// The overview value of a group's peaks.
int16_t GroupPeak(int32_t maxValue, int32_t minValue, int32_t largest) {
    // The larger magnitude wins and its sign is dropped: peaks 300 and -500 give 500. The cap
    // matters for -32768, whose negation 32768 does not fit 16 bits and becomes 32767.
    return static_cast<int16_t>(std::max(maxValue, std::min(-minValue, largest)));
}

} // namespace

// Rescans length values from position and writes one peak per group of kOverviewFactor values.
// Gives 0 only when Escape stops a 16-bit scan; with no overview, differing value widths, a
// position outside the sample or no pointer, it does nothing and gives 1.
int UpdateOverview(SampleInfo* sample, int32_t position, int32_t length) {
    SampleInfo* overview = sample->si_Overview;
    if (overview == nullptr || overview->si_Length <= 0 || position < 0 ||
        position >= sample->si_Length)
        return 1;
    const int32_t width = sample->si_BytesPerValue == 1 ? 1 : 2;
    if (overview->si_BytesPerValue != sample->si_BytesPerValue)
        return 1;
    length = std::min(length, sample->si_Length - position);
    // Groups are counted from position itself, so they match the overview's own grid only when
    // position is a multiple of kOverviewFactor.
    int32_t index = position / kOverviewFactor;
    // Rounds up so that a partial last group gets an entry: 2 * kOverviewFactor + 1 values make 3
    // groups. The second bound keeps the writes inside the overview.
    const int32_t groups =
        std::min((length + kOverviewFactor - 1) / kOverviewFactor, overview->si_Length - index);
    if (groups <= 0)
        return 1;
    VPointer* in = CreateVPointer(sample, position, VP_READ, width, kSource, __LINE__);
    if (in == nullptr)
        return 1;
    VPointer* out = CreateVPointer(overview, index, VP_WRITE, width, kSource, __LINE__);
    if (out == nullptr) {
        FreeVPointer(in, kSource, __LINE__);
        return 1;
    }
    StartVPointerProgress(in, position, position + length, kOverviewText);
    const int32_t largest = width == 1 ? 127 : 32767;
    int32_t left = length;
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t n = std::min(left, kOverviewFactor);
        int32_t maxValue = 0;
        int32_t minValue = 0;
        // A group may cross the end of a contiguous span. Each pass takes what the span still
        // offers, at most the rest of the group, and adds it to the same running peaks.
        for (int32_t k = 0; k < n;) {
            const int32_t m = std::min(SpanCount(in), n - k);
            SpanPeaks(SpanData(in), width, m, maxValue, minValue);
            // Must come before the step below, whose test k < n asks whether this group still
            // needs values.
            k += m;
            // The walker stays on the last value of the range.
            SpanOn(in, g + 1 < groups || k < n ? m : m - 1);
        }
        left -= n;
        const int16_t peak = GroupPeak(maxValue, minValue, largest);
        if (width == 1) {
            SetCurrentByte(out, static_cast<int8_t>(peak));
        } else {
            SetCurrentShort(out, peak);
            // Both pointers are released before leaving; the groups written so far keep their new
            // peaks.
            if (EscapePressed()) {
                FreeVPointer(out, kSource, __LINE__);
                FreeVPointer(in, kSource, __LINE__);
                return 0;
            }
        }
        // No step after the last group, which may be the overview's last value.
        if (g + 1 < groups)
            StepOn(out);
    }
    FreeVPointer(out, kSource, __LINE__);
    FreeVPointer(in, kSource, __LINE__);
    return 1;
}

namespace {

// The overview's overview, as UpdateProjektOverviews takes it.
int UpdateSecondOverview(SampleInfo* track, int32_t position, int32_t length) {
    // Treats the first overview as the sample, with position and length scaled down to its
    // entries. It reads the peaks stored there, so the first overview has to be updated before
    // this call.
    if (track->si_Overview != nullptr && track->si_Overview->si_Overview != nullptr &&
        !UpdateOverview(track->si_Overview, position / kOverviewFactor, length / kOverviewFactor))
        return 0;
    return 1;
}

// Converts a projekt length into values per track: when the first track carries SI_STEREO, a
// length of 100 means 200 values.
int32_t ValuesOf(ProjektInfo* projekt, int32_t length) {
    SampleInfo* first = TrackAt(projekt, 0);
    return first != nullptr && (first->si_Flags & SI_STEREO) ? 2 * length : length;
}

// Writes the peaks of values [0, length) into the 16-bit overview as
// UpdateOverview writes them; false when the peaks do not cover that range.
bool StoreOverview(SampleInfo* sample, const OverviewPeaks& peaks, int32_t length) {
    SampleInfo* overview = sample->si_Overview;
    // True here means that nothing is left to do, so the caller does not start a scan. The
    // conditions mirror those under which UpdateOverview returns without writing.
    if (overview == nullptr || overview->si_Length <= 0 || sample->si_Length <= 0)
        return true;
    if (overview->si_BytesPerValue != sample->si_BytesPerValue)
        return true;
    // OverviewPeaks collects 16-bit values only; false sends 8-bit samples to the scan.
    if (sample->si_BytesPerValue != 2)
        return false;
    length = std::min(length, sample->si_Length);
    // The count must match exactly. Peaks from a transfer that stopped early, or that ran past the
    // sample's end, would describe other data than the range asked for.
    if (peaks.Values() != length)
        return false;
    const int32_t groups =
        std::min((length + kOverviewFactor - 1) / kOverviewFactor, overview->si_Length);
    if (groups <= 0)
        return true;
    // Guards the indexing in the loop below.
    if (static_cast<int32_t>(peaks.Peaks().size()) < groups)
        return false;
    VPointer* out = CreateVPointer(overview, 0, VP_WRITE, 2, kSource, __LINE__);
    if (out == nullptr)
        return true;
    for (int32_t g = 0; g < groups; ++g) {
        SetCurrentShort(out, peaks.Peaks()[static_cast<size_t>(g)]);
        if (g + 1 < groups)
            StepOn(out);
    }
    FreeVPointer(out, kSource, __LINE__);
    return true;
}

} // namespace

// Position and length are doubled for stereo on the first track's flag alone, and the result is
// applied to every track. Each track gets its first overview and then the second, which is built
// from it. A 0 from Escape leaves the tracks after it as they were.
int UpdateProjektOverviews(ProjektInfo* projekt, int32_t position, int32_t length) {
    SampleInfo* first = TrackAt(projekt, 0);
    if (first != nullptr && (first->si_Flags & SI_STEREO)) {
        position *= 2;
        length *= 2;
    }
    for (SampleInfo* track : Tracks(projekt)) {
        if (!UpdateOverview(track, position, length) ||
            !UpdateSecondOverview(track, position, length))
            return 0;
    }
    return 1;
}

void OverviewPeaks::Reset(int32_t values) {
    // One zeroed entry per group, rounded up. A count of 0 or less leaves no entries, and Add then
    // takes nothing.
    peaks_.assign(static_cast<size_t>(std::max(values, 0) + kOverviewFactor - 1) / kOverviewFactor,
                  0);
    values_ = 0;
    inGroup_ = 0;
    max_ = 0;
    min_ = 0;
}

// Accepts values in pieces of any size; the open group's peaks and fill carry over between calls.
// After kOverviewFactor - 1 values, a piece of 3 is cut in two: 1 value closes the group and 2
// open the next.
void OverviewPeaks::Add(const int16_t* values, int32_t n) {
    while (n > 0) {
        const size_t group = static_cast<size_t>(values_ / kOverviewFactor);
        // Values beyond the last group are dropped and not counted in values_.
        if (group >= peaks_.size())
            return;
        const int32_t m = std::min(n, kOverviewFactor - inGroup_);
        ShortPeaks(reinterpret_cast<const uint8_t*>(values), m, max_, min_);
        // Stored after every piece and not just when the group is full, so a partial last group
        // needs no closing call.
        peaks_[group] = GroupPeak(max_, min_, 32767);
        values += m;
        n -= m;
        values_ += m;
        inGroup_ += m;
        if (inGroup_ == kOverviewFactor) {
            inGroup_ = 0;
            max_ = 0;
            min_ = 0;
        }
    }
}

// Length is in the projekt's units and is converted once for all tracks. The peaks array must hold
// at least as many entries as tracks says; later tracks are scanned.
int StoreProjektOverviews(ProjektInfo* projekt, const OverviewPeaks* peaks, int32_t tracks,
                          int32_t length) {
    length = ValuesOf(projekt, length);
    for (auto [track, i] : Indexed(Tracks(projekt))) {
        // The index test comes first, so peaks is not touched when tracks is 0 and may then be
        // null.
        const bool stored = i < tracks && StoreOverview(track, peaks[i], length);
        // The scan runs only where the gathered peaks were refused. The second overview is
        // computed from the first in either case, and a 0 from Escape ends the loop.
        if ((!stored && !UpdateOverview(track, 0, length)) ||
            !UpdateSecondOverview(track, 0, length))
            return 0;
    }
    return 1;
}
