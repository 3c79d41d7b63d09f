#pragma once

// Creation and deletion of samples, track samples with their overviews, and
// the reference count of samples.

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

// Picture memory in bytes of the open picture samples.
extern int64_t PictureMemoryCount;
