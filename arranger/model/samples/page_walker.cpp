/*
 * Walks through the values of a sample that is stored as a list of blocks. A walker holds one
 * mapped block and a cursor in it; CreateVPointer links it to the sample and maps the first block,
 * and NextPage, PrevPage and MovePointer change the block through SwitchBlock. A walker must be
 * released with FreeVPointer while its sample still exists, because the release unlinks it there.
 * The same code stamps samples whose data changed and drives the status progress, whose running
 * flag is shared by all walkers and by the record used without one.
 */
#include "arranger/model/samples/sample_pages.h"

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/node_range.h"
#include "arranger/model/core/services.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_records.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// The project room's finder of a sample's project, installed at start-up.
ProjektOfSampleFinder gProjektFinder = nullptr;

constexpr const char* kSource = "PRIM";

// The progress range that no walker drives, and whether a progress display
// is running.
VPointer gProgressRecord;
bool gProgressRunning = false;

// Call it after AllocPage has succeeded, as it takes the addresses from the block's memory. The
// written range is set inside out, from at the end and to at the begin, so a fresh block starts
// with nothing noted as written.
void SetBlockView(VPointer* walker) {
    walker->vp_BlockBegin = walker->vp_Block->be_Memory;
    walker->vp_BlockEnd = walker->vp_BlockBegin + walker->vp_Block->be_Size;
    walker->vp_WrittenFrom = walker->vp_BlockEnd;
    walker->vp_WrittenTo = walker->vp_BlockBegin;
}

// Makes block current in place of the walker's block. When it cannot be
// mapped the walker holds its old block again and false is returned.
bool SwitchBlock(VPointer* walker, BlockEntry* block) {
    BlockEntry* old = walker->vp_Block;
    // The old page goes back while vp_Block still names it. A walker therefore holds at most one
    // page, and a failed switch has to map the old block again.
    FreePage(walker);
    walker->vp_Block = block;
    if (AllocPage(walker)) {
        SetBlockView(walker);
        return true;
    }
    walker->vp_Block = old;
    AllocPage(walker);
    return false;
}

} // namespace

// position counts values and width is the bytes of one value. An empty sample gets no walker,
// because position must lie below si_Length.
VPointer* CreateVPointer(SampleInfo* sample, int32_t position, int32_t mode, int32_t width,
                         const char* sourceFile, int32_t line) {
    if (!sample || position < 0 || position >= sample->si_Length) {
        InternalError("AdressError in CreateVPointer", sourceFile, line);
        return nullptr;
    }
    auto* walker = static_cast<VPointer*>(MyGlobalAllocMemPtr(sizeof(VPointer), MemVPointer));
    if (!walker) {
        InternalError("No memory for VPointer !", sourceFile, line);
        return nullptr;
    }
    // Linked and counted before anything else can fail, so the error paths below can leave the
    // undoing to FreeVPointer, which needs vp_Sample for it.
    AddTail(&sample->si_VPointers, &walker->vp_Node);
    ++sample->si_VPointerCount;
    walker->vp_Sample = sample;

    BlockEntry* block = FindBlockEntry(sample, position);
    if (!block) {
        InternalError("No FindBlockEntry for adress in CreateVPointer", sourceFile, line);
        FreeVPointer(walker, sourceFile, line);
        return nullptr;
    }
    walker->vp_Block = block;
    walker->vp_Projekt = FindProjektOfSample(sample);
    walker->vp_Mode = mode;
    walker->vp_Width = width;
    walker->vp_Progress = 0;
    walker->vp_Overruns = 0;
    walker->vp_WrittenFrom = walker->vp_WrittenTo = nullptr;
    if (!AllocPage(walker)) {
        // Nothing is mapped, so the release must not give a page back.
        walker->vp_Block = nullptr;
        FreeVPointer(walker, sourceFile, line);
        return nullptr;
    }
    SetBlockView(walker);
    // With width 2, a block starting at value 1000 and position 1500, the cursor lands 1000 bytes
    // behind the block's begin.
    walker->vp_Cur =
        walker->vp_BlockBegin + static_cast<int64_t>(width) * (position - block->be_Start);
    // A writer stamps the sample here and again on release, so a stamp taken between the two is
    // out of date once the writing is over.
    if (mode == VP_WRITE)
        MarkSampleDataChanged(sample);
    return walker;
}

VPointer* CreateBytePointer(SampleInfo* sample, int32_t position, int32_t mode,
                            const char* sourceFile, int32_t line) {
    // The width must match the stored values, since it decides how the cursor reads and how far it
    // steps.
    if (!sample || sample->si_BytesPerValue != 1) {
        InternalError("Cannot allocate BytePointer for other sample", sourceFile, line);
        return nullptr;
    }
    return CreateVPointer(sample, position, mode, 1, sourceFile, line);
}

VPointer* CreateShortPointer(SampleInfo* sample, int32_t position, int32_t mode,
                             const char* sourceFile, int32_t line) {
    if (!sample || sample->si_BytesPerValue != 2) {
        InternalError("Cannot allocate ShortPointer for other sample", sourceFile, line);
        return nullptr;
    }
    return CreateVPointer(sample, position, mode, 2, sourceFile, line);
}

VPointer* CreateSamplePointer(SampleInfo* sample, int32_t position, int32_t mode,
                              const char* sourceFile, int32_t line) {
    // A null sample passes width 0 and is then refused and reported by CreateVPointer.
    return CreateVPointer(sample, position, mode, sample ? sample->si_BytesPerValue : 0, sourceFile,
                          line);
}

void FreeVPointer(VPointer* walker, const char* sourceFile, int32_t line) {
    if (!walker)
        return;
    // Up to 100 steps past an end are tolerated without a message. The file and line are the
    // caller's, so the message points to where the walker was used.
    if (walker->vp_Overruns > 100) {
        const char* text = walker->vp_Mode == VP_WRITE  ? "WriteErrors in NextPage"
                           : walker->vp_Mode == VP_READ ? "ReadErrors in NextPage"
                                                        : "Bad Mode in NextPage";
        InternalError(text, sourceFile, line);
    }
    FreePage(walker);
    // What was written while a picture was made is seen by the next one.
    if (walker->vp_Mode == VP_WRITE)
        MarkSampleDataChanged(walker->vp_Sample);
    RemoveNode(&walker->vp_Node);
    --walker->vp_Sample->si_VPointerCount;
    // Only a walker that started a progress display ends it.
    if (walker->vp_Progress)
        EndProgress();
    MyGlobalFreeMemPtr(walker, sizeof(VPointer), MemVPointer);
}

void DeleteVPointer(VPointer* walker, const char* sourceFile, int32_t line) {
    FreeVPointer(walker, sourceFile, line);
}

// The value keeps the scale of the sample, so 8-bit and 16-bit walkers give numbers of different
// size. Another width gives 0 and does not step.
float ReadSampleValue(VPointer* walker) {
    float value;
    if (walker->vp_Width == 1)
        value = CurrentByte(walker);
    else if (walker->vp_Width == 2)
        value = CurrentShort(walker);
    else
        return 0.0f;
    StepOn(walker);
    return value;
}

// Converting NaN or a float outside the target range to an integer is undefined in C++, so NaN
// becomes 0 and the value is clamped first. Fractions are cut towards zero: for 16 bits, 40000 is
// stored as 32767 and -3.7 as -3.
void WriteSampleValue(VPointer* walker, float value) {
    if (std::isnan(value))
        value = 0.0f;
    if (walker->vp_Width == 1)
        SetCurrentByte(walker, static_cast<int8_t>(std::trunc(std::clamp(value, -128.0f, 127.0f))));
    else if (walker->vp_Width == 2)
        SetCurrentShort(walker,
                        static_cast<int16_t>(std::trunc(std::clamp(value, -32768.0f, 32767.0f))));
    else
        return;
    StepOn(walker);
}

void SkipSample(VPointer* walker) {
    if (walker->vp_Width == 1 || walker->vp_Width == 2)
        StepOn(walker);
}

// Expects the cursor at the block's end, one value past the last. On success it stands on the
// first value of the next block. Otherwise it goes back one value and 0 is returned, so a loop
// that carries on meets the last value again. A missing block counts as an overrun, a failed
// mapping does not.
int32_t NextPage(VPointer* walker) {
    if (!walker) {
        InternalError("No BP in NextPage", kSource, __LINE__);
        return 0;
    }
    BlockEntry* next = Next(walker->vp_Block);
    if (!next) {
        walker->vp_Cur -= walker->vp_Width;
        ++walker->vp_Overruns;
        return 0;
    }
    if (!SwitchBlock(walker, next)) {
        walker->vp_Cur -= walker->vp_Width;
        return 0;
    }
    UpdateVPointerProgress(walker, next);
    walker->vp_Cur = walker->vp_BlockBegin;
    return 1;
}

// The mirror of NextPage: the cursor comes in one value before the block's begin and ends on the
// last value of the previous block, or back on the first value when there is none.
int32_t PrevPage(VPointer* walker) {
    if (!walker) {
        InternalError("No BP in PrevPage", kSource, __LINE__);
        return 0;
    }
    BlockEntry* previous = Previous(walker->vp_Block);
    if (!previous) {
        walker->vp_Cur += walker->vp_Width;
        ++walker->vp_Overruns;
        return 0;
    }
    if (!SwitchBlock(walker, previous)) {
        walker->vp_Cur += walker->vp_Width;
        return 0;
    }
    UpdateVPointerProgress(walker, previous);
    walker->vp_Cur = walker->vp_BlockEnd - walker->vp_Width;
    return 1;
}

int32_t MovePointer(VPointer* walker, int32_t position) {
    SampleInfo* sample = walker->vp_Sample;
    if (position < 0 || position >= sample->si_Length)
        return 0;
    BlockEntry* block = FindBlockEntry(sample, position);
    if (!block) {
        InternalError("No BlockEntry for adress in MovePointer", kSource, __LINE__);
        return 0;
    }
    // Within the same block the page and its written range are kept. When the switch fails, the
    // cursor stays where it was.
    if (block != walker->vp_Block && !SwitchBlock(walker, block))
        return 0;
    walker->vp_Cur =
        walker->vp_BlockBegin + static_cast<int64_t>(position - block->be_Start) * walker->vp_Width;
    return 1;
}

void AdvancePointer(VPointer* walker, int32_t bytes) {
    while (bytes > 0) {
        int64_t rest = walker->vp_BlockEnd - walker->vp_Cur;
        // A distance that exactly uses up the block also goes through NextPage, so the cursor ends
        // on a value and not at the block's end. With 300 bytes left and 1000 asked, 700 remain
        // for the next block.
        if (rest > bytes) {
            walker->vp_Cur += bytes;
            return;
        }
        bytes -= static_cast<int32_t>(rest);
        walker->vp_Cur = walker->vp_BlockEnd;
        if (!NextPage(walker)) {
            // Each further step would fail the same way on the last value.
            if (walker->vp_Width > 0)
                walker->vp_Overruns += bytes / walker->vp_Width;
            return;
        }
    }
}

void AdvancePointer16(VPointer* walker, int32_t values) {
    while (values > 0) {
        int64_t rest = (walker->vp_BlockEnd - walker->vp_Cur) / 2;
        if (rest > values) {
            walker->vp_Cur += static_cast<int64_t>(values) * 2;
            return;
        }
        values -= static_cast<int32_t>(rest);
        walker->vp_Cur = walker->vp_BlockEnd;
        if (!NextPage(walker)) {
            // Counts the remaining steps at once, as if each had been tried. With 10 values left
            // in the last block and 50 asked, NextPage counts 1 and this adds 40.
            walker->vp_Overruns += values;
            return;
        }
    }
}

// All samples draw from one counter, so a stamp is not given out twice and differs from the
// initial count of 0. The release store pairs with the acquire load in SampleDataStamp: a thread
// that sees the new stamp also sees the values written before it.
void MarkSampleDataChanged(SampleInfo* sample) {
    static std::atomic<uint64_t> stamps{0};
    if (sample != nullptr)
        std::atomic_ref<uint64_t>(sample->si_DataStamp)
            .store(stamps.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

uint64_t SampleDataStamp(const SampleInfo* sample) {
    return std::atomic_ref<uint64_t>(const_cast<SampleInfo*>(sample)->si_DataStamp)
        .load(std::memory_order_acquire);
}

// Takes the first block that ends behind position, so the list must be in ascending order. be_End
// is exclusive: with blocks 0 to 1000 and 1000 to 2000, position 1000 gives the second. A negative
// position would give the first block, so callers check the range beforehand.
BlockEntry* FindBlockEntry(SampleInfo* sample, int32_t position) {
    for (BlockEntry* block : Blocks(sample))
        if (block->be_End > position)
            return block;
    return nullptr;
}

// Flags only blocks that lie wholly inside the range. For 500 to 2000, a block from 0 to 1000 is
// left alone and one from 1000 to 2000 is flagged.
void MarkBlocksChanged(SampleInfo* sample, int32_t from, int32_t to) {
    for (BlockEntry* block : Blocks(sample)) {
        if (block->be_Start >= from && block->be_End <= to)
            block->be_Flags |= BE_NOT_READ;
    }
}

void InstallProjektOfSampleFinder(ProjektOfSampleFinder finder) {
    gProjektFinder = finder;
}

// Gives null until a finder is installed, so a walker's vp_Projekt can be null.
ProjektInfo* FindProjektOfSample(SampleInfo* sample) {
    return gProjektFinder != nullptr ? gProjektFinder(sample) : nullptr;
}

void StartVPointerProgress(VPointer* walker, int32_t from, int32_t to, uint32_t textId,
                           int32_t part, int32_t parts) {
    walker->vp_ProgressFrom = from;
    walker->vp_ProgressTo = to;
    walker->vp_Progress = 1;
    gProgressRunning = true;
    CurrentServices().BeginStatusProgress(textId, part, parts);
}

// The record lends only its range and its flag; it has no sample or block and must not be given to
// the walking calls.
void StartProgress(int32_t from, int32_t to, uint32_t textId, int32_t part, int32_t parts) {
    StartVPointerProgress(&gProgressRecord, from, to, textId, part, parts);
}

// Runs when NextPage or PrevPage changes the block, so the display moves in steps of whole blocks.
void UpdateVPointerProgress(VPointer* walker, BlockEntry* newBlock) {
    if (gProgressRunning && walker->vp_Progress)
        CurrentServices().DrawStatusProgress(walker->vp_ProgressFrom, walker->vp_ProgressTo,
                                             newBlock->be_Start);
}

void SetProgress(int32_t position) {
    if (gProgressRunning && gProgressRecord.vp_Progress)
        CurrentServices().StepStatusProgress(gProgressRecord.vp_ProgressFrom,
                                             gProgressRecord.vp_ProgressTo, position);
}

// Stops the display for everyone: a walker whose vp_Progress is still set draws nothing more until
// another progress is started.
void EndProgress() {
    gProgressRunning = false;
    gProgressRecord.vp_Progress = 0;
    CurrentServices().ClearStatusProgress();
}

void StopProgress() {
    EndProgress();
}
