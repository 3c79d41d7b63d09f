#pragma once

// Sample data between files and the tracks of a physical project, block by
// block, in the data layouts of the media loader, and the overview samples
// (one peak per 128 values) kept beside every track.

#include <cstdint>
#include <vector>

#include "platform/mmio/mmio.h"

struct SampleInfo;
struct ProjektInfo;

// Conversions of ReadTrackData and WriteTrackData.
inline constexpr int kConvertNone = 0;
inline constexpr int kConvertSign8 = 1;  // unsigned 8-bit in the file
inline constexpr int kConvertSwap16 = 2; // big-endian 16-bit in the file

// Data layout codes: how the bytes of a file map to the tracks.
inline constexpr int32_t kLayoutMono16 = 2;
inline constexpr int32_t kLayoutStereo16 = 10;
inline constexpr int32_t kLayoutMono16Wave = 11;
inline constexpr int32_t kLayoutStereo8 = 12;
inline constexpr int32_t kLayoutMono8 = 13;
inline constexpr int32_t kLayoutStereo16Swapped = 14;
inline constexpr int32_t kLayoutMono16Swapped = 15;
inline constexpr int32_t kLayoutStereo8Unsigned = 16;
inline constexpr int32_t kLayoutMono8Unsigned = 17;

// Reads the track's whole length from the file's position. A file that ends
// early is reported once (string 1802) and the rest of the track is zero.
// 0 when memory for the transfer is missing or a disk track's file cannot
// be written (after the write's report).
int ReadTrackData(SampleInfo* track, platform::MmioFile* file, const char* path, int conversion);
// Writes the track's whole length at the file's position; 0 on a short write.
[[nodiscard]] int WriteTrackData(SampleInfo* track, platform::MmioFile* file, const char* path,
                                 int conversion);

// Fills or writes the project's tracks by data layout; reading stereo data
// stops with 0 when Esc is pressed. A layout the transfer
// does not know is refused with its message ("Modus nicht implementiert",
// "NOT YET IMPLEMENTED") and 0, so no silent project passes as loaded.
int ReadProjektData(ProjektInfo* projekt, platform::MmioFile* file, int32_t layout,
                    const char* path);
[[nodiscard]] int WriteProjektData(ProjektInfo* projekt, platform::MmioFile* file, int32_t layout,
                                   const char* path);

// Recomputes the overview of an 8- or 16-bit sample over
// [position, position + length), cut at the sample's end and at the
// overview's end. 0 when Esc stopped a 16-bit overview, else 1; a sample
// without overview is left alone.
int UpdateOverview(SampleInfo* sample, int32_t position, int32_t length);
// UpdateOverview for every track and its overview's overview.
int UpdateProjektOverviews(ProjektInfo* projekt, int32_t position, int32_t length);

// The overview of a 16-bit track built from its values as they are written,
// in order from the track's start, so that no one reads the track back: the
// peaks UpdateOverview would take of the same values.
class OverviewPeaks {
public:
    // Room for the overview of `values` values; allocates.
    void Reset(int32_t values);
    // The next n values of the track; allocates nothing.
    void Add(const int16_t* values, int32_t n);
    int32_t Values() const { return values_; }
    // The peaks of the whole groups and of the open last one.
    const std::vector<int16_t>& Peaks() const { return peaks_; }

private:
    std::vector<int16_t> peaks_;
    int32_t values_ = 0;
    int32_t inGroup_ = 0;
    int32_t max_ = 0;
    int32_t min_ = 0;
};

// UpdateProjektOverviews(projekt, 0, length) where peaks[i] holds the
// values of track i: a track whose values it holds in full gets its
// overview from them, any other one is read as UpdateProjektOverviews reads
// it. The overviews' overviews are read as there.
int StoreProjektOverviews(ProjektInfo* projekt, const OverviewPeaks* peaks, int32_t tracks,
                          int32_t length);
