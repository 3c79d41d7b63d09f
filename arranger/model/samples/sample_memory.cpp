/*
 * Stores a sample's values as an ordered list of blocks and changes that list when the sample is
 * created, grown, cut or freed. RAM blocks own their memory; disk blocks only describe a range of
 * values, while the data lies in a file reached through si_Extension, raw or as a RIFF/WAVE file.
 * New blocks are built on a local list and joined to the sample under EngineEditLock, and removed
 * ones are unlinked under that lock and freed after it. Block entries come from pools and go back
 * to a shared free list. Creating or opening a disk sample sets up extension, file, flags, blocks
 * and format in that order, and FreeSampleMem undoes it.
 */
#include "arranger/model/samples/sample_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/services.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/samples/sample_records.h"

namespace {

constexpr char kSource[] = "GAD";
constexpr platform::FourCC kWave = platform::MakeFourCC('W', 'A', 'V', 'E');
constexpr platform::FourCC kFmt = platform::MakeFourCC('f', 'm', 't', ' ');
constexpr platform::FourCC kData = platform::MakeFourCC('d', 'a', 't', 'a');
// Written into a new WAVE header because FileSampleInfo is given no rate; UpdateWaveHeader later
// replaces it with si_Rate.
constexpr int32_t kProvisionalRate = 22000;

// Positions count values, byte positions count from the sample's first value, and both ends are
// exclusive. With start 1000, 500 values and 2 bytes each: be_End 1500, be_ByteStart 2000,
// be_ByteEnd 3000, be_Size 1000.
void SetBlockRange(BlockEntry* be, int32_t start, int32_t values, int32_t bpv) {
    be->be_Start = start;
    be->be_End = start + values;
    be->be_ByteStart = start * bpv;
    be->be_ByteEnd = be->be_End * bpv;
    be->be_Size = values * bpv;
}

// Gives a RAM block its own memory of be_Size bytes.
bool GiveRamMemory(BlockEntry* be) {
    be->be_Memory = static_cast<uint8_t*>(MyGlobalAllocMemPtr(be->be_Size, MemRamBlock));
    if (be->be_Memory == nullptr) {
        return false;
    }
    // The allocated size is kept apart from be_Size, because SetSampleSizeSub may shrink be_Size
    // while the old memory stays, and the free call needs the size that was allocated.
    be->be_AllocSize = be->be_Size;
    be->be_Flags = BE_RAM;
    return true;
}

// A disk block has be_AllocSize 0, so its pointer is only cleared and nothing is freed.
void FreeRamMemory(BlockEntry* be) {
    if (be->be_Memory != nullptr && be->be_AllocSize > 0) {
        MyGlobalFreeMemPtr(be->be_Memory, be->be_AllocSize, MemRamBlock);
    }
    be->be_Memory = nullptr;
    be->be_AllocSize = 0;
}

// The two failures are kept apart because callers report them differently: AllocSampleMemRam and
// AddBlock show their own message only for NoEntry.
enum class BlocksMade { Whole, NoEntry, NoMemory };

// Entries for values [start, end) in blocks of at most kBlockSize bytes,
// linked into the list in order, RAM blocks with their own memory. They are
// made aside and published with PublishBlocks, so that the renderer never
// meets a block without memory. On a failure what was made stays in the
// list (its last block perhaps without memory).
BlocksMade MakeBlocks(ListHead* made, int32_t* count, int32_t start, int32_t end, int32_t bpv,
                      bool ram) {
    // bpv must not be 0; callers check it first. If a block held 1000 values, the range 0 to 2500
    // would give blocks of 1000, 1000 and 500. An empty or reversed range makes no block and
    // counts as Whole.
    const int32_t perBlock = kBlockSize / bpv;
    while (start < end) {
        const int32_t n = std::min(perBlock, end - start);
        BlockEntry* be = CreateBlockEntry();
        if (be == nullptr) {
            return BlocksMade::NoEntry;
        }
        // An entry from the free list still carries the fields of its last use, so they are reset
        // before anything can read them.
        be->be_Memory = nullptr;
        be->be_Flags = 0;
        be->be_Page = nullptr;
        be->be_AllocSize = 0;
        SetBlockRange(be, start, n, bpv);
        // Linked and counted before its memory is requested, so that ReleaseBlocks also finds this
        // entry when the request fails.
        AddTail(made, &be->be_Node);
        ++*count;
        if (ram && !GiveRamMemory(be)) {
            return BlocksMade::NoMemory;
        }
        start += n;
    }
    return BlocksMade::Whole;
}

// Frees unlinked blocks: their RAM memory and their entries.
void ReleaseBlocks(ListHead* blocks) {
    while (ListNode* n = RemHead(blocks)) {
        // Memory goes first: after FreeBlockEntry the entry belongs to the free list and may be
        // handed out again.
        FreeRamMemory(BlockOf(n));
        FreeBlockEntry(BlockOf(n));
    }
}

// Links blocks made aside after the sample's last one; length is the
// sample's new length.
void PublishBlocks(SampleInfo* s, ListHead* made, int32_t count, int32_t length) {
    // Blocks, count and length change under one lock, so whoever takes the lock sees a length that
    // matches the list.
    EngineEditLock lock;
    AppendList(&s->si_Blocks, made);
    s->si_BlockCount += count;
    s->si_Length = length;
    MarkSampleDataChanged(s);
}

void SetLength(SampleInfo* s, int32_t length) {
    EngineEditLock lock;
    s->si_Length = length;
    MarkSampleDataChanged(s);
}

// The page that holds the disk block, or null.
PageEntry* PageOfBlock(SampleInfo* s, BlockEntry* be) {
    if (gAppState == nullptr) {
        return nullptr;
    }
    for (PageEntry* pe : Pages()) {
        // The match is by exact range, so a block must be looked up before its be_End is changed,
        // and the page's range must be changed along with the block's.
        if (pe->pe_Sample == s && pe->pe_Start == be->be_Start && pe->pe_End == be->be_End) {
            return pe;
        }
    }
    return nullptr;
}

// Tests the flag and not si_Extension, so SetFlagsAndChannels must have run before this gives the
// right answer for a new sample.
bool IsDisk(const SampleInfo* s) {
    return (s->si_Flags & MEM_DISK) != 0;
}

// Low byte first, whatever the byte order of the machine: 0x1234 is stored as 34 12. Bits above
// the lower 16 are dropped.
void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The low half comes first: 22000 (0x55F0) is stored as F0 55 00 00.
void PutLE32(uint8_t* p, uint32_t v) {
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

uint32_t GetLE16(const uint8_t* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8);
}

uint32_t GetLE32(const uint8_t* p) {
    return GetLE16(p) | (GetLE16(p + 2) << 16);
}

// Fields are placed one by one at the offsets of the "fmt " chunk, so neither struct padding nor
// the machine's byte order reaches the file.
void EncodeFormat(const PcmFormat& f, uint8_t (&out)[kPcmFormatBytes]) {
    PutLE16(out, f.pf_FormatTag);
    PutLE16(out + 2, f.pf_Channels);
    PutLE32(out + 4, f.pf_SamplesPerSec);
    PutLE32(out + 8, f.pf_BytesPerSec);
    PutLE16(out + 12, f.pf_BlockAlign);
    PutLE16(out + 14, f.pf_BitsPerSample);
}

// Exact inverse of EncodeFormat; the offsets in both must change together.
PcmFormat DecodeFormat(const uint8_t (&in)[kPcmFormatBytes]) {
    PcmFormat f;
    f.pf_FormatTag = static_cast<uint16_t>(GetLE16(in));
    f.pf_Channels = static_cast<uint16_t>(GetLE16(in + 2));
    f.pf_SamplesPerSec = GetLE32(in + 4);
    f.pf_BytesPerSec = GetLE32(in + 8);
    f.pf_BlockAlign = static_cast<uint16_t>(GetLE16(in + 12));
    f.pf_BitsPerSample = static_cast<uint16_t>(GetLE16(in + 14));
    return f;
}

// The file side of a disk sample; null when the name does not fit, so that
// no file of a shortened name is ever opened or created.
SIExtension* NewExtension(const char* fileName) {
    // Room for the terminating zero is needed, so with 260 characters of space the longest
    // accepted name has 259.
    if (std::strlen(fileName) >= sizeof(SIExtension::sx_FileName)) {
        return nullptr;
    }
    void* memory = MyGlobalAllocMemPtr(sizeof(SIExtension), MemSIExtension);
    if (memory == nullptr) {
        return nullptr;
    }
    // The braces zero all members, so sx_File is null and the data offset is 0 until they are set.
    auto* sx = new (memory) SIExtension{};
    std::snprintf(sx->sx_FileName, sizeof sx->sx_FileName, "%s", fileName);
    return sx;
}

void DropExtension(SampleInfo* s) {
    if (s->si_Extension != nullptr) {
        MyGlobalFreeMemPtr(s->si_Extension, sizeof(SIExtension), MemSIExtension);
        s->si_Extension = nullptr;
    }
}

void SetFlagsAndChannels(SampleInfo* s, uint32_t flags) {
    // SI_OPEN_EXISTING only matters while creating and is not kept in the sample.
    s->si_Flags = flags & ~SI_OPEN_EXISTING;
    // Anything without SI_STEREO counts as one channel, including samples flagged as left, right
    // or mid.
    s->si_Channels = (flags & SI_STEREO) ? 2 : 1;
}

// Sets the file's length to the values' bytes after the data offset.
bool SizeDiskFile(SampleInfo* s, int32_t values) {
    SIExtension* sx = s->si_Extension;
    // Computed in 64 bits so that the product cannot overflow. 1000 values of 2 bytes behind an
    // offset of 44 give 2044. si_BytesPerValue must already be set, which is why AttachSampleFile
    // sets the format before returning.
    const int64_t wanted = static_cast<int64_t>(values) * s->si_BytesPerValue + sx->sx_DataOffset;
    std::lock_guard<std::recursive_mutex> hold(SampleFileLock());
    SeekMmioFile(sx->sx_File, 0, 1);
    // The handle is passed by address, so sx_File must be read again after this call and not kept
    // in a local copy.
    return SetFileSize(&sx->sx_File, static_cast<int32_t>(wanted), sx->sx_FileName) == wanted;
}

} // namespace

// Gives the storage size of one value: 8 bits take 1 byte, 12 or 16 take 2, and 20 or 24 take 4,
// not 3. Below 0 or above 24 the error is reported and 0 returned, which callers must treat as
// failure before dividing by it.
int32_t BitsToBytes(int32_t bits) {
    if (bits >= 0 && bits <= 8) {
        return 1;
    }
    if (bits >= 9 && bits <= 16) {
        return 2;
    }
    if (bits >= 17 && bits <= 24) {
        return 4;
    }
    InternalError("Bad bit resolution", kSource, __LINE__);
    return 0;
}

void SetSampleFormat(SampleInfo* s, int32_t bits, int32_t bytesPerValue) {
    s->si_BytesPerValue = bytesPerValue;
    s->si_Bits = bits;
    // The range follows the bits, not the bytes: 16 bits give -32768 to 32767, and 24 bits in 4
    // bytes give -8388608 to 8388607. The test for 0 bits avoids a shift by -1.
    const int32_t half = bits > 0 ? static_cast<int32_t>(1u << (bits - 1)) : 0;
    s->si_MinValue = -half;
    s->si_MaxValue = half - 1;
}

// Adds one array of kBlockPoolEntries entries to the free list, together with a record of the
// array's bounds. Returns 0 with nothing left allocated when either allocation fails.
int CreateBlockPool() {
    auto* pool = static_cast<BlockPool*>(MyGlobalAllocMemPtr(sizeof(BlockPool), MemBlockPool));
    if (pool == nullptr) {
        InternalError("No memory for poolinfo", kSource, __LINE__);
        return 0;
    }
    constexpr int32_t bytes = sizeof(BlockEntry) * kBlockPoolEntries;
    auto* entries = static_cast<BlockEntry*>(MyGlobalAllocMemPtr(bytes, MemBlockEntries));
    if (entries == nullptr) {
        InternalError("No memory for poolmemory", kSource, __LINE__);
        MyGlobalFreeMemPtr(pool, sizeof(BlockPool), MemBlockPool);
        return 0;
    }
    pool->bp_Entries = entries;
    // One past the last entry, so the pool covers bp_Entries up to but not including bp_End.
    pool->bp_End = entries + kBlockPoolEntries;
    AddTail(&gAppState->as_BlockPools, &pool->bp_Node);
    ++gAppState->as_BlockPoolCount;
    for (int i = 0; i < kBlockPoolEntries; ++i) {
        AddTail(&gAppState->as_FreeBlocks, &entries[i].be_Node);
        ++gAppState->as_FreeBlockCount;
    }
    return 1;
}

BlockEntry* CreateBlockEntry() {
    // The counter decides whether a new pool is needed, so it must change with every addition to
    // or removal from as_FreeBlocks. An empty list with a count above 0 is reported as a list
    // error below.
    if (gAppState->as_FreeBlockCount == 0 && !CreateBlockPool()) {
        return nullptr;
    }
    ListNode* node = RemHead(&gAppState->as_FreeBlocks);
    if (node == nullptr) {
        InternalError("List error CreateBlockEntry", kSource, __LINE__);
        return nullptr;
    }
    --gAppState->as_FreeBlockCount;
    return BlockOf(node);
}

// Returns only the entry, not its be_Memory, so a RAM block must go through FreeRamMemory first.
// The entry must already be unlinked from its list, because its node is reused here.
void FreeBlockEntry(BlockEntry* entry) {
    if (entry == nullptr) {
        InternalError("No BlockEntry in FreeBlockEntry", kSource, __LINE__);
        return;
    }
    // Put at the head, where CreateBlockEntry takes from, so the entry freed last is the next one
    // reused.
    AddHead(&gAppState->as_FreeBlocks, &entry->be_Node);
    ++gAppState->as_FreeBlockCount;
}

// Empties the list into the free list without freeing block memory; for blocks that own RAM,
// ReleaseBlocks is the one to use. count may be null.
void FreeBlockList(ListHead* list, int32_t* count) {
    while (ListNode* node = RemHead(list)) {
        FreeBlockEntry(BlockOf(node));
    }
    if (count != nullptr) {
        *count = 0;
    }
}

// Builds a RAM sample from value 0, so the sample must have no blocks yet. The file name is
// ignored; the parameter list is the same as that of FileSampleInfo and OpenSampleFile. With 0
// values no block is made, but flags and format are set and the call succeeds.
int AllocSampleMemRam(SampleInfo* s, int32_t values, int32_t bits, const char*, uint32_t flags) {
    const int32_t bpv = BitsToBytes(bits);
    if (bpv == 0) {
        return 0;
    }
    SetFlagsAndChannels(s, flags);
    ListHead made;
    NewList(&made);
    int32_t count = 0;
    const BlocksMade result = MakeBlocks(&made, &count, 0, values, bpv, true);
    if (result != BlocksMade::Whole) {
        ReleaseBlocks(&made);
        if (result == BlocksMade::NoEntry) {
            InternalError("No BE in AllocSampleMem", kSource, __LINE__);
        }
        FreeSampleMem(s);
        return 0;
    }
    if (count > 0) {
        PublishBlocks(s, &made, count, values);
    }
    SetSampleFormat(s, bits, bpv);
    return 1;
}

// Adds disk blocks, without memory, from the present length up to values, which is the new end and
// not a number to add. If entries run out, the blocks made so far stay in the sample and 0 is
// returned; AttachSampleFile then clears them with FreeSampleMem.
int AllocSampleMem(SampleInfo* s, int32_t bpv, int32_t values) {
    if (bpv <= 0) {
        return 0;
    }
    ListHead made;
    NewList(&made);
    int32_t count = 0;
    const BlocksMade result = MakeBlocks(&made, &count, s->si_Length, values, bpv, false);
    if (count > 0) {
        // The length comes from the last block made, so it fits the list even when the range was
        // not completed.
        PublishBlocks(s, &made, count, BlockOf(made.tailpred)->be_End);
    }
    if (result != BlocksMade::Whole) {
        MessageBoxStr("No BlockEntry in AllocSampleMem");
        return 0;
    }
    return 1;
}

// Grows the sample by one full RAM block. The length counts the whole block at once, though no
// data is written into it here, so the caller must fill it or cut the sample back.
int AddBlock(SampleInfo* s) {
    if (s == nullptr) {
        return 1;
    }
    const int32_t bpv = s->si_BytesPerValue;
    if (bpv <= 0) {
        return 0;
    }
    // The range is exactly the most one block can hold, so MakeBlocks makes a single entry.
    const int32_t end = s->si_Length + kBlockSize / bpv;
    ListHead made;
    NewList(&made);
    int32_t count = 0;
    const BlocksMade result = MakeBlocks(&made, &count, s->si_Length, end, bpv, true);
    if (result != BlocksMade::Whole) {
        ReleaseBlocks(&made);
        if (result == BlocksMade::NoEntry) {
            MessageBoxStr("No BlockEntry in AddBlock");
        }
        return 0;
    }
    PublishBlocks(s, &made, count, end);
    return 1;
}

namespace {

// Gives a disk sample its extension with the file opened in openMode, its
// flags and channels, its blocks and its format, positioned at the file's
// start. Null when a step fails; what was made is released again.
SIExtension* AttachSampleFile(SampleInfo* s, int32_t values, int32_t bits, const char* fileName,
                              uint32_t flags, uint32_t openMode, const char* noExtensionText) {
    const int32_t bpv = BitsToBytes(bits);
    SIExtension* sx = NewExtension(fileName);
    if (sx == nullptr || bpv == 0) {
        InternalError(noExtensionText, kSource, __LINE__);
        if (sx != nullptr) {
            MyGlobalFreeMemPtr(sx, sizeof(SIExtension), MemSIExtension);
        }
        return nullptr;
    }
    s->si_Extension = sx;
    sx->sx_File = OpenMmioFile(sx->sx_FileName, openMode, 1);
    if (sx->sx_File == nullptr) {
        // So far the sample only has its extension, with no flags, blocks or open file, so
        // dropping the extension undoes everything.
        DropExtension(s);
        return nullptr;
    }
    // Must come before the blocks: FreeSampleMem closes the file and drops the extension only when
    // MEM_DISK is set, and the failure path below relies on that.
    SetFlagsAndChannels(s, flags);
    if (!AllocSampleMem(s, bpv, values)) {
        FreeSampleMem(s);
        return nullptr;
    }
    SetSampleFormat(s, bits, bpv);
    // Data starts at byte 0 in a raw file; for SI_WAVE the callers replace this with the data
    // chunk's offset.
    sx->sx_DataOffset = 0;
    SeekMmioFile(sx->sx_File, 0, 1);
    return sx;
}

} // namespace

// Creates the file of a disk sample and gives it its full length at once. With SI_WAVE it first
// writes the RIFF header, the format and the start of the data chunk. On failure the file is
// closed and the sample left without blocks.
int FileSampleInfo(SampleInfo* s, int32_t values, int32_t bits, const char* fileName,
                   uint32_t flags) {
    SIExtension* sx = AttachSampleFile(s, values, bits, fileName, flags,
                                       platform::kMmioCreate | platform::kMmioReadWrite,
                                       "Error in FileSampleInfo");
    if (sx == nullptr) {
        return 0;
    }
    // Cannot be 0 here, because AttachSampleFile fails for bits without a byte size.
    const int32_t bpv = BitsToBytes(bits);
    if (flags & SI_WAVE) {
        sx->sx_RiffChunk = {};
        sx->sx_RiffChunk.formType = kWave;
        int err =
            platform::MmioCreateChunk(sx->sx_File, &sx->sx_RiffChunk, platform::kMmioCreateRiff);
        if (err == 0) {
            sx->sx_FormatChunk = {};
            sx->sx_FormatChunk.id = kFmt;
            sx->sx_FormatChunk.size = kPcmFormatBytes;
            err = platform::MmioCreateChunk(sx->sx_File, &sx->sx_FormatChunk, 0);
        }
        if (err != 0) {
            ReportMmioError(err, sx->sx_FileName);
            FreeSampleMem(s);
            return 0;
        }
        PcmFormat& f = sx->sx_Format;
        f.pf_FormatTag = 1;
        f.pf_SamplesPerSec = kProvisionalRate;
        f.pf_BitsPerSample = static_cast<uint16_t>(bits);
        f.pf_Channels = (flags & SI_STEREO) ? 2 : (flags & SI_MONO) ? 1 : 0;
        // For 16-bit stereo, 2 bytes times 2 channels times 22000 gives 88000 bytes per second and
        // a block align of 4.
        f.pf_BytesPerSec = static_cast<uint32_t>(bpv * f.pf_Channels * kProvisionalRate);
        f.pf_BlockAlign = static_cast<uint16_t>(bpv * f.pf_Channels);
        uint8_t bytes[kPcmFormatBytes];
        EncodeFormat(f, bytes);
        if (WriteMmioFile(sx->sx_File, bytes, kPcmFormatBytes, sx->sx_FileName, 1) !=
            kPcmFormatBytes) {
            FreeSampleMem(s);
            return 0;
        }
        // Leaves the format chunk, so that the data chunk is created after it inside the RIFF
        // chunk and not within it.
        err = platform::MmioAscend(sx->sx_File, &sx->sx_FormatChunk, 0);
        if (err == 0) {
            sx->sx_DataChunk = {};
            sx->sx_DataChunk.id = kData;
            // The data and RIFF chunks stay open on purpose: their final sizes are known only when
            // UpdateWaveHeader ascends from them.
            err = platform::MmioCreateChunk(sx->sx_File, &sx->sx_DataChunk, 0);
        }
        if (err != 0) {
            ReportMmioError(err, sx->sx_FileName);
            FreeSampleMem(s);
            return 0;
        }
        sx->sx_DataOffset = static_cast<int32_t>(sx->sx_DataChunk.dataOffset);
    }
    // Needs sx_DataOffset, so it follows the header. From here on the range of each block exists
    // in the file.
    if (!SizeDiskFile(s, values)) {
        FreeSampleMem(s);
        return 0;
    }
    return 1;
}

// Opens an existing file as a disk sample. The blocks are laid out from the caller's values and
// bits before the header is read, so both must already fit the file; the header only supplies the
// data offset and sx_Format.
int OpenSampleFile(SampleInfo* s, int32_t values, int32_t bits, const char* fileName,
                   uint32_t flags) {
    // Read until the first write, which opens the file for writing: a file
    // only played keeps its time.
    SIExtension* sx = AttachSampleFile(s, values, bits, fileName, flags, platform::kMmioRead,
                                       "No SI->si_Extension");
    if (sx == nullptr) {
        return 0;
    }
    if (!(flags & SI_WAVE)) {
        return 1;
    }
    // Holds the message number of the first step that fails. Later steps run only while it is 0,
    // so one place below reports the problem and frees the sample.
    uint32_t message = 0;
    sx->sx_RiffChunk = {};
    sx->sx_RiffChunk.formType = kWave;
    if (int err = platform::MmioDescend(sx->sx_File, &sx->sx_RiffChunk, nullptr,
                                        platform::kMmioFindRiff)) {
        ReportMmioError(err, sx->sx_FileName);
        FreeSampleMem(s);
        return 0;
    }
    sx->sx_FormatChunk = {};
    sx->sx_FormatChunk.id = kFmt;
    if (platform::MmioDescend(sx->sx_File, &sx->sx_FormatChunk, &sx->sx_RiffChunk,
                              platform::kMmioFindChunk) != 0) {
        message = 1810;
    } else {
        uint8_t bytes[kPcmFormatBytes] = {};
        // A longer format chunk is read only up to its first 16 bytes, and a shorter one leaves
        // the remaining bytes 0: size 18 reads 16, size 14 reads 14 and gives 0 bits per sample.
        const int32_t want =
            static_cast<int32_t>(std::min<uint32_t>(sx->sx_FormatChunk.size, kPcmFormatBytes));
        if (ReadMmioFile(sx->sx_File, bytes, want, sx->sx_FileName, 0) != want) {
            message = 1972;
        } else {
            sx->sx_Format = DecodeFormat(bytes);
            if (sx->sx_Format.pf_FormatTag != 1) {
                message = 1895;
            }
        }
    }
    if (message == 0) {
        // Reading: a chunk that cannot be left fails the descend below.
        (void)platform::MmioAscend(sx->sx_File, &sx->sx_FormatChunk, 0);
        sx->sx_DataChunk = {};
        sx->sx_DataChunk.id = kData;
        if (platform::MmioDescend(sx->sx_File, &sx->sx_DataChunk, &sx->sx_RiffChunk,
                                  platform::kMmioFindChunk) != 0) {
            message = 1971;
        } else {
            // Added to each byte position in the sample to find it in the file, since block
            // positions count from the first value.
            sx->sx_DataOffset = static_cast<int32_t>(sx->sx_DataChunk.dataOffset);
            if (sx->sx_DataChunk.size == 0) {
                message = 1896;
            }
        }
    }
    if (message != 0) {
        MessageBoxId(message, kBoxOk);
        FreeSampleMem(s);
        return 0;
    }
    return 1;
}

// Brings the header of a written WAVE file up to the sample's present length and format. Does
// nothing for RAM samples, raw files, tracks from CD and files without write access. It needs the
// open file and the real si_Length, so it must run before FreeSampleMem closes one and clears the
// other.
void UpdateWaveHeader(SampleInfo* s) {
    if (s == nullptr || !IsDisk(s) || !(s->si_Flags & SI_WAVE) || (s->si_TrackFlags & TF_FROM_CD)) {
        return;
    }
    SIExtension* sx = s->si_Extension;
    // A file still open for reading has not been written: its header holds.
    if (sx == nullptr || sx->sx_File == nullptr || !platform::MmioIsWritable(sx->sx_File)) {
        return;
    }
    // Ascending from a dirty chunk takes its size from the file position, so the position must be
    // the end of the data. 1000 values of 2 bytes behind offset 44 end at 2044, which gives a data
    // size of 2000.
    const int64_t end =
        static_cast<int64_t>(s->si_Length) * s->si_BytesPerValue + sx->sx_DataOffset;
    if (platform::MmioSeek(sx->sx_File, end, platform::kMmioSeekSet) != end) {
        MessageBoxStr("Seek error");
        return;
    }
    sx->sx_DataChunk.flags |= platform::kMmioChunkDirty;
    if (int err = platform::MmioAscend(sx->sx_File, &sx->sx_DataChunk, 0)) {
        ReportMmioError(err, sx->sx_FileName);
        return;
    }
    // The outer chunk comes second, because its size includes the data chunk, which has to be
    // finished first.
    sx->sx_RiffChunk.flags |= platform::kMmioChunkDirty;
    if (int err = platform::MmioAscend(sx->sx_File, &sx->sx_RiffChunk, 0)) {
        ReportMmioError(err, sx->sx_FileName);
        return;
    }
    PcmFormat& f = sx->sx_Format;
    f.pf_FormatTag = 1;
    f.pf_Channels = static_cast<uint16_t>(s->si_Channels);
    f.pf_SamplesPerSec = static_cast<uint32_t>(s->si_Rate);
    // 44100 Hz stereo with 2 bytes per value gives 176400 bytes per second and a block align of 4.
    f.pf_BytesPerSec = static_cast<uint32_t>(s->si_Channels * s->si_Rate * s->si_BytesPerValue);
    f.pf_BlockAlign = static_cast<uint16_t>(s->si_Channels * s->si_BytesPerValue);
    f.pf_BitsPerSample = static_cast<uint16_t>(s->si_Bits);
    uint8_t bytes[kPcmFormatBytes];
    EncodeFormat(f, bytes);
    // Goes back to the format bytes and overwrites exactly those 16, so the chunks behind them
    // keep their places.
    platform::MmioSeek(sx->sx_File, sx->sx_FormatChunk.dataOffset, platform::kMmioSeekSet);
    // The write reports a failure itself; the data chunk is untouched by it.
    (void)WriteMmioFile(sx->sx_File, bytes, kPcmFormatBytes, sx->sx_FileName, 1);
}

// Cuts the sample to n values. The block that holds value n is shortened, or removed when n is its
// first value, and all blocks after it are released.
int SetSampleSizeSub(SampleInfo* s, int32_t n) {
    BlockEntry* cut = FindBlockEntry(s, n);
    if (cut == nullptr) {
        // No block holds n because n is at or past the end, so there is nothing to release and
        // only the length is set.
        if (n >= s->si_Length) {
            SetLength(s, n);
            return 1;
        }
        InternalError("No FindBlockRntry in SetSampleSizeSub", kSource, __LINE__);
        return 0;
    }
    const int32_t bpv = s->si_BytesPerValue;
    const bool disk = IsDisk(s);
    const bool partly = n != cut->be_Start;
    // Bytes of the cut block that stay. For a block from 1000 to 2000 with 2 bytes per value and n
    // = 1300, that is 600; with n = 1000 it is 0 and the whole block goes.
    const int32_t remaining = (n - cut->be_Start) * bpv;
    // A RAM block cut inside gets memory of its new size; without it the
    // block keeps its old memory (freed later with be_AllocSize) and only
    // its byte range shrinks.
    uint8_t* fresh = nullptr;
    // Allocation and copy happen before the lock is taken, so the engine is held up only for the
    // exchange of pointers.
    if (partly && !disk) {
        fresh = static_cast<uint8_t*>(MyGlobalAllocMemPtr(remaining, MemRamBlock));
        if (fresh != nullptr) {
            std::memcpy(fresh, cut->be_Memory, static_cast<size_t>(remaining));
        }
    }
    uint8_t* oldMemory = nullptr;
    int32_t oldAlloc = 0;
    ListHead released;
    NewList(&released);
    {
        EngineEditLock lock;
        ListNode* release = &cut->be_Node;
        if (partly) {
            release = cut->be_Node.succ;
            if (fresh != nullptr) {
                oldMemory = cut->be_Memory;
                oldAlloc = cut->be_AllocSize;
                cut->be_Memory = fresh;
                cut->be_AllocSize = remaining;
            }
            cut->be_Size = remaining;
            if (disk) {
                // The page is found by the block's old range, so this must run before be_End
                // changes below. The page gets the same new end, so that later lookups still
                // match.
                if (PageEntry* pe = PageOfBlock(s, cut)) {
                    pe->pe_End = n;
                    pe->pe_ByteEnd = n * bpv;
                }
            }
            cut->be_End = n;
            cut->be_ByteEnd = n * bpv;
        }
        // The list ends at a tail node whose succ is null, so the loop stops there and does not
        // treat the tail as a block.
        while (release->succ != nullptr) {
            // Saved first, because moving the node to the released list overwrites its links.
            ListNode* next = release->succ;
            if (disk) {
                if (PageEntry* pe = PageOfBlock(s, BlockOf(release))) {
                    // Detached, so that a block that grows back later is
                    // read anew and not served the old contents.
                    pe->pe_Flags &= ~PE_CHANGED;
                    pe->pe_Sample = nullptr;
                    pe->pe_Block = nullptr;
                }
            }
            RemoveNode(release);
            AddTail(&released, release);
            --s->si_BlockCount;
            release = next;
        }
        // A RAM sample gets its length under the same lock that removes the blocks. For a disk
        // sample it follows below, once the file has been shortened.
        if (!disk) {
            s->si_Length = n;
        }
    }
    // Freed after the lock, when the block already points to its new memory.
    if (oldMemory != nullptr && oldAlloc > 0) {
        MyGlobalFreeMemPtr(oldMemory, oldAlloc, MemRamBlock);
    }
    ReleaseBlocks(&released);
    if (disk) {
        if (s->si_Extension != nullptr && s->si_Extension->sx_File != nullptr &&
            !SizeDiskFile(s, n)) {
            return 0;
        }
        SetLength(s, n);
    }
    return 1;
}

// Grows the sample to n values, all of them or none. New blocks start at the old length and a
// partly filled last block is not topped up: if blocks held 1000 values, growing from 1300 to 2500
// would add 1300 to 2300 and 2300 to 2500. So a block's position must be read from be_Start and
// be_End, not worked out from its index.
int SetSampleSizeAdd(SampleInfo* s, int32_t n) {
    const int32_t oldLength = s->si_Length;
    const int32_t bpv = s->si_BytesPerValue;
    if (bpv <= 0) {
        return 0;
    }
    const bool ram = !IsDisk(s);
    ListHead made;
    NewList(&made);
    int32_t count = 0;
    const BlocksMade result = MakeBlocks(&made, &count, oldLength, n, bpv, ram);
    if (result != BlocksMade::Whole) {
        ReleaseBlocks(&made);
        InternalError(result == BlocksMade::NoEntry ? "No BE in SetSampleSizeAdd"
                                                    : "Not enough memory in SetSampleSizeAdd",
                      kSource, __LINE__);
        return 0;
    }
    // A disk file is sized before the blocks are published.
    if (!ram && s->si_Extension != nullptr && s->si_Extension->sx_File != nullptr &&
        !SizeDiskFile(s, n)) {
        ReleaseBlocks(&made);
        // Puts the file back to its former length, since the sample keeps its old blocks.
        SizeDiskFile(s, oldLength);
        return 0;
    }
    PublishBlocks(s, &made, count, n);
    return 1;
}

// Resizes a sample and its two levels of overview. An unchanged n leaves the sample alone but
// still brings the overviews to their size. The result speaks for the sample only, not for the
// overviews.
int SetSampleSize(SampleInfo* s, int32_t n) {
    if (n < 0) {
        InternalError("NewSize<0 in SetSampleSize", kSource, __LINE__);
        return 0;
    }
    int result = 1;
    if (n > s->si_Length) {
        result = SetSampleSizeAdd(s, n);
    } else if (n < s->si_Length) {
        result = SetSampleSizeSub(s, n);
    }
    if (SampleInfo* o = s->si_Overview) {
        // One overview value stands for 128 sample values, rounded down, and the next level
        // repeats this: 100000 values give 781 and then 6.
        const int32_t on = n / 128;
        if (on > o->si_Length) {
            SetSampleSizeAdd(o, on);
        } else if (on < o->si_Length) {
            SetSampleSizeSub(o, on);
        }
        if (SampleInfo* oo = o->si_Overview) {
            const int32_t oon = on / 128;
            if (oon > oo->si_Length) {
                SetSampleSizeAdd(oo, oon);
            } else if (oon < oo->si_Length) {
                SetSampleSizeSub(oo, oon);
            }
        }
    }
    return result;
}

// Releases the storage but not the record: flags and format stay and the length becomes 0. It also
// serves as cleanup for half-built samples, so it accepts a null sample, a missing file and an
// empty block list.
void FreeSampleMem(SampleInfo* s) {
    if (s == nullptr) {
        return;
    }
    if (IsDisk(s) && s->si_Extension != nullptr) {
        // Must come first, while the file is open and si_Length still holds the real length.
        UpdateWaveHeader(s);
        std::lock_guard<std::recursive_mutex> hold(SampleFileLock());
        if (s->si_Extension->sx_File != nullptr) {
            CloseMmioFile(s->si_Extension->sx_File);
            s->si_Extension->sx_File = nullptr;
        }
        DropExtension(s);
    }
    ListHead blocks;
    NewList(&blocks);
    {
        EngineEditLock lock;
        // The blocks are taken off the sample under the lock and freed after it, so the engine
        // does not wait for the freeing.
        AppendList(&blocks, &s->si_Blocks);
        s->si_BlockCount = 0;
        MarkSampleDataChanged(s);
        s->si_Length = 0;
    }
    // A disk block's memory is a page's (be_AllocSize 0), never freed here.
    ReleaseBlocks(&blocks);
}

// Guards work on the sample files. It is recursive, so a thread that holds it can call another
// function here that takes it too. The static is constructed at the first call, which C++ makes
// safe when several threads arrive together.
std::recursive_mutex& SampleFileLock() {
    static std::recursive_mutex lock;
    return lock;
}
