#pragma once

// Sample data in blocks, the page cache of disk samples and the page walkers.
//
// A sample's data is a chain of blocks of at most kBlockSize bytes. A RAM
// block owns its memory; a disk block is brought into one of the cache's
// pages while a walker holds it. A walker (VPointer) steps through the values
// of one sample and maps block after block; the page machinery runs only at
// block changes. Everything here runs on the GUI thread, except that the
// mixer's reads of disk data (ReadPosition) may come from the output timer
// thread.
//
// Functions that make or release a walker take the caller's source file name
// and line and pass them into their reports.

#include <cstdint>
#include <cstring>

#include "libs/lists/lists.h"

struct SampleInfo;
struct ProjektInfo;
struct PageEntry;

// Bytes in one block of sample memory and in one page.
inline constexpr int32_t kBlockSize = 32768;

// be_Flags
inline constexpr uint32_t BE_RAM = 0x1; // memory of its own, never paged
inline constexpr uint32_t BE_NOT_READ =
    0x4; // the file does not hold the contents: map without reading
// The file could not give the block's bytes: it is not mapped again, so
// that nothing stale stands for them or goes back over the file.
inline constexpr uint32_t BE_READ_FAILED = 0x8;

// pe_Flags (walker modes are merged in: mode 1 sets 0x1, which nothing reads)
inline constexpr uint32_t PE_CHANGED = 0x2;
// Mapped without reading (BE_NOT_READ): only what walkers wrote is valid; the
// rest is read from the file when the last walker leaves the page.
inline constexpr uint32_t PE_UNREAD = 0x10;

// vp_Mode
inline constexpr int32_t VP_READ = 1;
inline constexpr int32_t VP_WRITE = 2;

// One block of one sample, chained in si_Blocks in sample order. Values are
// counted over all channels, interleaved.
struct BlockEntry {
    ListNode be_Node;
    uint8_t* be_Memory; // own memory (RAM block) or the mapping page's memory
    int32_t be_Size;    // bytes: kBlockSize or less
    int32_t be_Start;   // first value
    int32_t be_End;     // value after the last
    int32_t be_ByteStart;
    int32_t be_ByteEnd;
    uint32_t be_Flags;
    PageEntry* be_Page;   // valid while a walker holds the block
    int32_t be_AllocSize; // bytes a RAM block's own memory was allocated with
};

// One page of the cache, chained in as_Pages in creation order. A page is
// free (no sample), in use (users above 0) or idle (no users, still holding a
// block, reusable least recently used first).
struct PageEntry {
    ListNode pe_Node;
    uint8_t* pe_Memory;
    int32_t pe_Size;
    SampleInfo* pe_Sample; // null for a free page
    uint32_t pe_Flags;
    int32_t pe_Users;
    int32_t pe_Start; // be_Start and be_End of the block held: with
    int32_t pe_End;   // pe_Sample the key by which a block finds its page
    int32_t pe_ByteStart;
    int32_t pe_ByteEnd;
    int32_t pe_Stamp; // as_PageClock when the last walker left
    BlockEntry* pe_Block;
    int32_t pe_WrittenFrom; // with PE_UNREAD: the bytes walkers wrote,
    int32_t pe_WrittenTo;   // from the block's start
};

// A page walker, chained in si_VPointers. Its current value lies inside its
// current block: vp_BlockBegin <= vp_Cur < vp_BlockEnd, except between a step
// and the block change it triggers.
struct VPointer {
    ListNode vp_Node;
    SampleInfo* vp_Sample;
    BlockEntry* vp_Block;
    int32_t vp_Width; // 1: signed 8-bit values, 2: signed 16-bit little-endian
    uint8_t* vp_Cur;
    uint8_t* vp_BlockBegin;
    uint8_t* vp_BlockEnd;
    int32_t vp_Mode; // VP_READ or VP_WRITE
    int32_t vp_ProgressFrom;
    int32_t vp_ProgressTo; // may be below vp_ProgressFrom for a backward walk
    int32_t vp_Progress;   // 1 when a progress display is tied to the walker
    int32_t vp_Overruns;   // steps that tried to leave the sample
    ProjektInfo* vp_Projekt;
    uint8_t* vp_WrittenFrom; // the part of the current block written through
    uint8_t* vp_WrittenTo;   // the walker (none when From >= To)
};

// Walkers.
VPointer* CreateVPointer(SampleInfo* sample, int32_t position, int32_t mode, int32_t width,
                         const char* sourceFile, int32_t line);
VPointer* CreateBytePointer(SampleInfo* sample, int32_t position, int32_t mode,
                            const char* sourceFile, int32_t line);
VPointer* CreateShortPointer(SampleInfo* sample, int32_t position, int32_t mode,
                             const char* sourceFile, int32_t line);
VPointer* CreateSamplePointer(SampleInfo* sample, int32_t position, int32_t mode,
                              const char* sourceFile, int32_t line);
void FreeVPointer(VPointer* walker, const char* sourceFile, int32_t line);
void DeleteVPointer(VPointer* walker, const char* sourceFile, int32_t line);

float ReadSampleValue(VPointer* walker);
void WriteSampleValue(VPointer* walker, float value);
void SkipSample(VPointer* walker);

// 1 when the walker moved to another block; 0 at the end of the sample
// (vp_Cur is moved back onto the value at that end and an overrun counted)
// or when mapping failed (the walker stays on its block).
int32_t NextPage(VPointer* walker);
int32_t PrevPage(VPointer* walker);

int32_t MovePointer(VPointer* walker, int32_t position);
void AdvancePointer(VPointer* walker, int32_t bytes);
void AdvancePointer16(VPointer* walker, int32_t values);

// A stamp that changes whenever the sample's values may have changed (a
// write walker made or freed, blocks added or taken off, a recording
// written in), new over the whole run, so that pictures made from the values
// can tell they are out of date. Any thread may mark.
void MarkSampleDataChanged(SampleInfo* sample);
uint64_t SampleDataStamp(const SampleInfo* sample);

BlockEntry* FindBlockEntry(SampleInfo* sample, int32_t position);
void MarkBlocksChanged(SampleInfo* sample, int32_t from, int32_t to);
// The project that holds a sample, through the finder the project room
// installs at start-up (InitDefaults); none before.
using ProjektOfSampleFinder = ProjektInfo* (*)(SampleInfo* sample);
void InstallProjektOfSampleFinder(ProjektOfSampleFinder finder);
ProjektInfo* FindProjektOfSample(SampleInfo* sample);

// The 8-bit and 16-bit views: the current value, and one step on or back
// (the block change happens inside the step).
inline int8_t CurrentByte(const VPointer* walker) {
    return static_cast<int8_t>(*walker->vp_Cur);
}
inline int16_t CurrentShort(const VPointer* walker) {
    int16_t value;
    std::memcpy(&value, walker->vp_Cur, sizeof value);
    return value;
}
// Notes bytes of the current block as written, for a block mapped without
// reading.
inline void NoteWritten(VPointer* walker, uint8_t* from, uint8_t* to) {
    if (from < walker->vp_WrittenFrom)
        walker->vp_WrittenFrom = from;
    if (to > walker->vp_WrittenTo)
        walker->vp_WrittenTo = to;
}
inline void SetCurrentByte(VPointer* walker, int8_t value) {
    *walker->vp_Cur = static_cast<uint8_t>(value);
    NoteWritten(walker, walker->vp_Cur, walker->vp_Cur + 1);
}
inline void SetCurrentShort(VPointer* walker, int16_t value) {
    std::memcpy(walker->vp_Cur, &value, sizeof value);
    NoteWritten(walker, walker->vp_Cur, walker->vp_Cur + 2);
}
inline void StepOn(VPointer* walker) {
    walker->vp_Cur += walker->vp_Width;
    if (walker->vp_Cur >= walker->vp_BlockEnd)
        NextPage(walker);
}
inline void StepBack(VPointer* walker) {
    if (walker->vp_Cur - walker->vp_BlockBegin >= walker->vp_Width)
        walker->vp_Cur -= walker->vp_Width;
    else {
        walker->vp_Cur -= walker->vp_Width;
        PrevPage(walker);
    }
}

// Spans: the values of the current block from the current one on, forward
// (SpanCount values at SpanData) or backward (BackSpanCount values, the
// current one the last in memory). SpanOn and SpanBack move over `values` of
// them (at most the count) as that many StepOn or StepBack calls would: over
// the whole span onto the next block, or at the sample's end onto its last
// value with one overrun counted. A kernel loops over the span with the cursor
// in a local; one that wrote values through the span says so with
// SpanWritten (or WriteSpanOn) before moving on.
inline int32_t SpanCount(const VPointer* walker) {
    return static_cast<int32_t>((walker->vp_BlockEnd - walker->vp_Cur) / walker->vp_Width);
}
inline int32_t BackSpanCount(const VPointer* walker) {
    return static_cast<int32_t>((walker->vp_Cur - walker->vp_BlockBegin) / walker->vp_Width) + 1;
}
inline uint8_t* SpanData(const VPointer* walker) {
    return walker->vp_Cur;
}
inline void SpanWritten(VPointer* walker, int32_t values) {
    NoteWritten(walker, walker->vp_Cur,
                walker->vp_Cur + static_cast<int64_t>(values) * walker->vp_Width);
}
inline void SpanOn(VPointer* walker, int32_t values) {
    walker->vp_Cur += static_cast<int64_t>(values) * walker->vp_Width;
    if (walker->vp_Cur >= walker->vp_BlockEnd)
        NextPage(walker);
}
inline void WriteSpanOn(VPointer* walker, int32_t values) {
    SpanWritten(walker, values);
    SpanOn(walker, values);
}
inline void SpanBack(VPointer* walker, int32_t values) {
    const int64_t bytes = static_cast<int64_t>(values) * walker->vp_Width;
    const bool leaves = walker->vp_Cur - walker->vp_BlockBegin < bytes;
    walker->vp_Cur -= bytes;
    if (leaves)
        PrevPage(walker);
}
inline void WriteSpanBack(VPointer* walker, int32_t values) {
    NoteWritten(walker, walker->vp_Cur - static_cast<int64_t>(values - 1) * walker->vp_Width,
                walker->vp_Cur + walker->vp_Width);
    SpanBack(walker, values);
}

// Progress displays tied to walkers, and the global progress range.
// part of parts names the track of a run over several (see BeginStatusProgress).
void StartVPointerProgress(VPointer* walker, int32_t from, int32_t to, uint32_t textId,
                           int32_t part = 0, int32_t parts = 1);
void StartProgress(int32_t from, int32_t to, uint32_t textId, int32_t part = 0, int32_t parts = 1);
void UpdateVPointerProgress(VPointer* walker, BlockEntry* newBlock);
void SetProgress(int32_t position);
void EndProgress();
void StopProgress();

// The page cache.
PageEntry* CreatePageEntry(int32_t force);
void FreePageEntry(PageEntry* page); // the caller unlinks the page first
void FreePage(VPointer* walker);
PageEntry* FindthisPage(VPointer* walker);
int32_t AllocPage(VPointer* walker);
PageEntry* GetPage();
[[nodiscard]] int32_t WritePage(PageEntry* page);
[[nodiscard]] int32_t WritePageChain(PageEntry* page);

// Detaches every page of a sample without writing; 0 (after one report) when
// a changed page was among them.
int32_t FreeAllPagesForSI(SampleInfo* sample);
[[nodiscard]] int32_t WriteAllPagesForSI(SampleInfo* sample);
