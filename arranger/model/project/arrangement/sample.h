#pragma once

// Creation and deletion of samples, track samples with their overviews, the
// reference count of samples, and the blocks and pages of a project's tracks.

#include <cstdint>

struct SampleInfo;
struct ProjektInfo;
struct NewProjektParams;

// Values of a sample per value of its overview.
inline constexpr int32_t kOverviewFactor = 128;

// A new sample from the first three fields of the record (length, bits,
// flags) and the file name of a disk sample; null on failure.
SampleInfo* CreateSample(const NewProjektParams* record, const char* fileName);
// Deletes a sample: writes back and detaches its pages, frees its objects,
// envelope points, owned objects and memory.
void DeleteSample(ProjektInfo* projekt, SampleInfo* sample);
// Deletes the overview's overview, the overview and the sample.
void DeleteOneSample(ProjektInfo* projekt, SampleInfo* sample);
// The sample and overviews of track n made with the project's file names.
SampleInfo* CreateTrackSample(ProjektInfo* projekt, SampleInfo* templateSample, int32_t n);
// Copies a track's data (physical project) or objects (arrangement) and its
// overview data; 0 on failure.
int CopyTrackContents(ProjektInfo* projekt, SampleInfo* source, SampleInfo* target);

SampleInfo* LockSample(SampleInfo* sample);
void UnLockSample(SampleInfo* sample);
int ProjektSamplesLocked(ProjektInfo* projekt);

// MarkBlocksChanged for every track, the frame range times each track's
// channel count.
void MarkProjektBlocksChanged(ProjektInfo* projekt, int32_t fromFrame, int32_t toFrame);
// Writes the changed pages of every track and its overview, unless the
// project's files must not be written (pi_Flags2 0x10).
[[nodiscard]] int32_t WriteAllPagesForPI(ProjektInfo* projekt);

// Picture memory in bytes of the open picture samples.
extern int64_t PictureMemoryCount;

// The physical project whose track a sample is, or none; what the sample
// room's FindProjektOfSample answers once InitDefaults installed it.
ProjektInfo* ProjektHoldingSample(SampleInfo* sample);
