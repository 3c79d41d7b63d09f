#pragma once

// The pool of block entries and the memory of samples: RAM blocks, new and
// existing disk files (raw or WAVE), growing and shrinking.

#include <cstdint>
#include <mutex>

#include "libs/lists/lists.h"

struct SampleInfo;
struct BlockEntry;

inline constexpr int kBlockPoolEntries = 50;

// A pool page: its entry array (memory type 3) and the array's end; the
// record itself is memory type 4.
struct BlockPool {
    ListNode bp_Node;
    BlockEntry* bp_Entries;
    BlockEntry* bp_End;
};

// 1 for 0 to 8 bits, 2 for 9 to 16, 4 for 17 to 24, else 0 after a report.
int32_t BitsToBytes(int32_t bits);
void SetSampleFormat(SampleInfo* sample, int32_t bits, int32_t bytesPerValue);

int CreateBlockPool();
BlockEntry* CreateBlockEntry();
void FreeBlockEntry(BlockEntry* entry);
void FreeBlockList(ListHead* list, int32_t* count);

int AllocSampleMemRam(SampleInfo* sample, int32_t values, int32_t bits, const char* name,
                      uint32_t flags);
int AllocSampleMem(SampleInfo* sample, int32_t bytesPerValue, int32_t values);
int AddBlock(SampleInfo* sample);
// A new disk sample file of the given length; an existing disk file.
int FileSampleInfo(SampleInfo* sample, int32_t values, int32_t bits, const char* fileName,
                   uint32_t flags);
[[nodiscard]] int OpenSampleFile(SampleInfo* sample, int32_t values, int32_t bits,
                                 const char* fileName, uint32_t flags);
// Resizes the sample and its overviews (n / 128, n / 128 / 128). New blocks
// are made aside and linked under the engine lock; blocks that go are
// unlinked under it and freed after it.
int SetSampleSize(SampleInfo* sample, int32_t newLength);
int SetSampleSizeAdd(SampleInfo* sample, int32_t newLength);
int SetSampleSizeSub(SampleInfo* sample, int32_t newLength);
void FreeSampleMem(SampleInfo* sample);
// Closes the WAVE chunks of a disk sample's file and writes its format.
void UpdateWaveHeader(SampleInfo* sample);

// Held while a disk sample's file handle is replaced or closed, and by the
// output timer for a whole refill, which only tries it: a render on the
// timer thread never reads through a handle that is being closed.
std::recursive_mutex& SampleFileLock();
