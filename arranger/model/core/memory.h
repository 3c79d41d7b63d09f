#pragma once

// The typed allocator. Every allocation of the data model names a memory type
// 0 to 23 and adds its size to that type's byte counter, so the memory
// overview can show where the memory went. The caller frees with the same size
// and type it allocated with; the allocator does not remember them.
//
// Safe to call from the output timer thread; the counters are statistics.

#include <cstdint>

inline constexpr int32_t kMemTypeCount = 24;

// Memory types in use (15, 18, 20 and 22 are valid and counted, without a
// user). Types 0, 5, 7, 8, 9, 10 and 16 come back filled with zeros.
enum MemType : int32_t {
    MemAppState = 0,        // program state record, main window skin record
    MemPlayListEntries = 1, // entry array of a play-list entry pool
    MemPlayListPool = 2,    // play-list entry pool record
    MemBlockEntries = 3,    // entry array of a block entry pool
    MemBlockPool = 4,       // block entry pool record
    MemPageEntry = 5,       // PageEntry
    MemPage = 6,            // memory of one page (one block)
    MemProjekt = 7,         // ProjektInfo, undo copies
    MemSample = 8,          // SampleInfo
    MemSIExtension = 9,     // SIExtension of a disk sample
    MemVPointer = 10,       // page walker
    MemRamBlock = 11,       // data of one block of a RAM sample
    MemWork = 12,           // work buffers, INFO texts
    MemAudioBuffer = 13,    // audio buffers of playback and recording
    MemWaveHeader = 14,     // wave headers of playback and recording
    MemMidiData = 16,       // MIDI data of a MIDI object
    MemPictureBlock = 17,   // picture data block of a project
    MemThumbnail = 19,      // thumbnails of video and picture objects
    MemObjectBitmap = 21,   // object bitmaps
    MemSynthHost = 23,      // synthesizer host record
};

// Returns size bytes or null. A negative size is an internal error; a failed
// allocation shows "No global memory in MyGlobalAllocMemPtr" and changes no
// counter; a type of 24 or more is reported as "Bad MemType" and the block is
// still returned, uncounted.
void* MyGlobalAllocMemPtr(int32_t size, int32_t memType);

// Frees a block and subtracts size from the type's counter. A null pointer
// reports "Negative memory deallocation!" and changes nothing.
void MyGlobalFreeMemPtr(void* memory, int32_t size, int32_t memType);

// Byte counter of one type (sizes allocated minus sizes freed); 0 for a type
// outside 0..23.
int32_t GetMemTypeCounter(int32_t memType);

// The sum of the 24 counters.
int64_t GetMemCounterSum();

// Test seam: after `successes` further successful allocations, the next one
// fails as if the heap were exhausted (once). A negative value disarms it.
void FailAllocationAfter(int32_t successes);
