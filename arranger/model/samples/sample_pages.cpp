/*
 * Brings the blocks of disk samples into memory pages and takes them back to the file. AllocPage
 * gives a walker's block a page that already holds it, or one from GetPage filled from the file;
 * FreePage ends the use but leaves the contents in place, so that the next walker finds them
 * again. Changes stay in the page until GetPage reuses it or WriteAllPagesForSI runs. The page
 * list, its count and the clock that orders the releases are shared through gAppState. Before a
 * sample goes, WriteAllPagesForSI has to come before FreeAllPagesForSI, which drops what is still
 * unwritten.
 */
#include "arranger/model/samples/sample_pages.h"

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_records.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "PRIM";

bool IsChanged(const PageEntry* page) {
    return (page->pe_Flags & PE_CHANGED) != 0;
}

// An idle, changed page of the sample whose byte range ends (or starts) at
// the given byte.
PageEntry* FindChangedNeighbour(const PageEntry* of, bool before, int32_t byte) {
    for (PageEntry* page : Pages()) {
        // Pages in use are passed over: a walker may still be writing into them.
        if (page == of || page->pe_Sample != of->pe_Sample || page->pe_Users != 0 ||
            !IsChanged(page))
            continue;
        if ((before ? page->pe_ByteEnd : page->pe_ByteStart) == byte)
            return page;
    }
    return nullptr;
}

// Writes the changed pages that join the page's start, earliest first.
int32_t WriteEarlierPart(PageEntry* page) {
    // The recursion runs to the start of the joined run before it writes: for changed pages at
    // bytes 0, 32768 and 65536, a call for the last writes 0, then 32768, and leaves 65536 to the
    // caller.
    PageEntry* earlier = FindChangedNeighbour(page, true, page->pe_ByteStart);
    if (!earlier)
        return 1;
    return WriteEarlierPart(earlier) && WritePage(earlier) ? 1 : 0;
}

// A page mapped without reading whose walkers left part of it unwritten (the
// walk stopped early) gets that part from the file, so that the block goes
// back to disk whole. When the file cannot give it, the page stays unread
// and only what the walkers wrote goes back.
void ReadUnwrittenPart(PageEntry* page) {
    const int32_t size = page->pe_ByteEnd - page->pe_ByteStart;
    int32_t from = std::clamp(page->pe_WrittenFrom, 0, size);
    int32_t to = std::clamp(page->pe_WrittenTo, 0, size);
    // Nothing was written: both ends go to the block's end, so the first read takes the whole
    // block and the second is skipped.
    if (from >= to)
        from = to = size;
    bool read = true;
    // With bytes 1000 to 5000 of a 32768-byte block written, this reads the first 1000 bytes and
    // the next read the 27768 from 5000 on.
    if (from > 0)
        read = ReadPosition(page->pe_Sample, page->pe_Memory, from, page->pe_ByteStart) != 0;
    if (read && to < size)
        read = ReadPosition(page->pe_Sample, page->pe_Memory + to, size - to,
                            page->pe_ByteStart + to) != 0;
    if (read)
        page->pe_Flags &= ~PE_UNREAD;
}

} // namespace

PageEntry* CreatePageEntry(int32_t force) {
    // The limit binds unforced calls; GetPage forces a page beyond it when no idle one can be
    // given up.
    if (!force && gAppState->as_PageCount >= gAppState->as_PageLimit)
        return nullptr;
    auto* page = static_cast<PageEntry*>(MyGlobalAllocMemPtr(sizeof(PageEntry), MemPageEntry));
    if (!page) {
        InternalError("No memory for PE", kSource, __LINE__);
        return nullptr;
    }
    page->pe_Memory = static_cast<uint8_t*>(MyGlobalAllocMemPtr(kBlockSize, MemPage));
    if (!page->pe_Memory) {
        // An unforced failure stays quiet, because GetPage can still fall back on an idle page.
        if (force)
            InternalError("No memory for PageMemory!", kSource, __LINE__);
        MyGlobalFreeMemPtr(page, sizeof(PageEntry), MemPageEntry);
        return nullptr;
    }
    // Linked and counted after both allocations have succeeded, so the failure paths above have
    // nothing to undo in the list.
    AddTail(&gAppState->as_Pages, &page->pe_Node);
    ++gAppState->as_PageCount;
    page->pe_Size = kBlockSize;
    page->pe_Sample = nullptr;
    return page;
}

// Changes still pending in the page are dropped here, not written.
void FreePageEntry(PageEntry* page) {
    if (!page) {
        InternalError("No Page", kSource, __LINE__);
        return;
    }
    --gAppState->as_PageCount;
    if (page->pe_Memory)
        MyGlobalFreeMemPtr(page->pe_Memory, page->pe_Size, MemPage);
    else
        InternalError("Page has no memory", kSource, __LINE__);
    MyGlobalFreeMemPtr(page, sizeof(PageEntry), MemPageEntry);
}

void FreePage(VPointer* walker) {
    if (!walker) {
        InternalError("No BP in FreePage", kSource, __LINE__);
        return;
    }
    BlockEntry* block = walker->vp_Block;
    if (!block || (block->be_Flags & BE_RAM) || !block->be_Page)
        return;
    PageEntry* page = block->be_Page;
    // The walker's pointers become offsets into the page, merged over the walkers that leave it.
    if ((page->pe_Flags & PE_UNREAD) && walker->vp_WrittenFrom < walker->vp_WrittenTo) {
        const auto from = static_cast<int32_t>(walker->vp_WrittenFrom - page->pe_Memory);
        const auto to = static_cast<int32_t>(walker->vp_WrittenTo - page->pe_Memory);
        // An empty range is replaced, not merged: 0 to 0 merged with 100 to 200 would give 0 to
        // 200 and count 100 untouched bytes as written.
        if (page->pe_WrittenFrom >= page->pe_WrittenTo) {
            page->pe_WrittenFrom = from;
            page->pe_WrittenTo = to;
        } else {
            page->pe_WrittenFrom = std::min(page->pe_WrittenFrom, from);
            page->pe_WrittenTo = std::max(page->pe_WrittenTo, to);
        }
    }
    walker->vp_WrittenFrom = walker->vp_WrittenTo = nullptr;
    if (--page->pe_Users == 0) {
        // The clock steps on with the stamp: a page stamped 7 leaves it at 8, so a later release
        // ranks as more recent.
        page->pe_Stamp = gAppState->as_PageClock++;
        if (page->pe_Flags & PE_UNREAD)
            ReadUnwrittenPart(page);
    }
}

PageEntry* FindthisPage(VPointer* walker) {
    if (!walker) {
        InternalError("No BP in FindthisPage", kSource, __LINE__);
        return nullptr;
    }
    const BlockEntry* block = walker->vp_Block;
    for (PageEntry* page : Pages()) {
        // Idle pages match too, which saves a read when a walker returns to a block.
        if (page->pe_Sample == walker->vp_Sample && page->pe_Start == block->be_Start &&
            page->pe_End == block->be_End)
            return page;
    }
    return nullptr;
}

PageEntry* GetPage() {
    ListHead* pages = &gAppState->as_Pages;
    for (PageEntry* page : NodeRange<PageEntry>(pages)) {
        if (page->pe_Users == 0 && page->pe_Sample == nullptr)
            return page;
    }
    if (PageEntry* page = CreatePageEntry(0))
        return page;

    PageEntry* oldest = nullptr;
    for (PageEntry* page : NodeRange<PageEntry>(pages)) {
        // In use pages are never taken, since their walkers hold pointers into the memory.
        if (page->pe_Users == 0 && page->pe_Stamp < gAppState->as_PageClock &&
            (!oldest || page->pe_Stamp < oldest->pe_Stamp))
            oldest = page;
    }
    // A changed page goes to the file before it is given up. If that fails it keeps its contents,
    // and a page beyond the limit is made instead.
    if (oldest && (!IsChanged(oldest) || WritePageChain(oldest)))
        return oldest;
    return CreatePageEntry(1);
}

int32_t AllocPage(VPointer* walker) {
    if (!walker) {
        InternalError("No BP in AllocPage", kSource, __LINE__);
        return 0;
    }
    BlockEntry* block = walker->vp_Block;
    if (block->be_Flags & BE_RAM)
        return 1;
    PageEntry* page = FindthisPage(walker);
    if (!page) {
        page = GetPage();
        if (!page) {
            InternalError("No GetPage in AllocPage", kSource, __LINE__);
            return 0;
        }
        if (block->be_Flags & BE_READ_FAILED)
            return 0;
        // The page starts afresh: nothing of what it held before is pending.
        page->pe_Flags = 0;
        page->pe_WrittenFrom = page->pe_WrittenTo = 0;
        if (!(block->be_Flags & BE_NOT_READ)) {
            // The file layer reports the failed read; the page stays free
            // and the walk goes on on its old block.
            if (!ReadPosition(walker->vp_Sample, page->pe_Memory, block->be_Size,
                              block->be_ByteStart)) {
                // The read may have overwritten part of the old contents, so the page must not be
                // found under its former block any more.
                page->pe_Sample = nullptr;
                page->pe_Block = nullptr;
                block->be_Flags |= BE_READ_FAILED;
                return 0;
            }
        } else if (walker->vp_Mode == VP_WRITE) {
            page->pe_Flags = PE_UNREAD;
        }
        page->pe_Sample = walker->vp_Sample;
        page->pe_Start = block->be_Start;
        page->pe_End = block->be_End;
        page->pe_ByteStart = block->be_ByteStart;
        page->pe_ByteEnd = block->be_ByteEnd;
        page->pe_Block = block;
    }
    block->be_Page = page;
    block->be_Memory = page->pe_Memory;
    ++page->pe_Users;
    // VP_WRITE and PE_CHANGED are both 0x2, so mapping for writing already marks the page as
    // changed.
    page->pe_Flags |= static_cast<uint32_t>(walker->vp_Mode);
    return 1;
}

int32_t WritePage(PageEntry* page) {
    if (!page) {
        InternalError("No PageEntry in WritePage", kSource, __LINE__);
        return 0;
    }
    // Of a page whose unwritten part the file could not give, only what the
    // walkers wrote is the block's.
    const bool unread = (page->pe_Flags & PE_UNREAD) != 0;
    const int32_t size = page->pe_ByteEnd - page->pe_ByteStart;
    const int32_t from = unread ? std::clamp(page->pe_WrittenFrom, 0, size) : 0;
    const int32_t to = unread ? std::clamp(page->pe_WrittenTo, 0, size) : size;
    // An empty range needs no write and counts as success.
    if (from < to && !WritePosition(page->pe_Sample, page->pe_Memory + from, to - from,
                                    page->pe_ByteStart + from)) {
        InternalError("WritePosition in WritePage", kSource, __LINE__);
        return 0;
    }
    // Cleared after the write has succeeded, so a failed page stays changed and can be tried
    // again.
    page->pe_Flags &= ~PE_CHANGED;
    // The file now holds the whole block, so its next mapping may read it.
    if (page->pe_Block && !unread)
        page->pe_Block->be_Flags &= ~BE_NOT_READ;
    return 1;
}

int32_t WritePageChain(PageEntry* page) {
    if (!WriteEarlierPart(page) || !WritePage(page))
        return 0;
    PageEntry* last = page;
    // WritePage clears PE_CHANGED, so each round finds the next page along; the run ends at the
    // first gap or unchanged page.
    while (PageEntry* later = FindChangedNeighbour(page, false, last->pe_ByteEnd)) {
        if (!WritePage(later))
            return 0;
        last = later;
    }
    return 1;
}

int32_t FreeAllPagesForSI(SampleInfo* sample) {
    if (!sample) {
        InternalError("No SI in FreeAllPagesForSI", kSource, __LINE__);
        return 0;
    }
    int32_t result = 1;
    for (PageEntry* page : Pages()) {
        if (page->pe_Sample != sample)
            continue;
        if (page->pe_Users > 0)
            InternalError("Page used in FreeAllPagesForSI", kSource, __LINE__);
        // The result also limits the report to the first changed page.
        if (IsChanged(page) && result) {
            InternalError("Page not written in FreeAllPagesForSI", kSource, __LINE__);
            result = 0;
        }
        // Detached whether written or not: the sample and its blocks go away.
        page->pe_Sample = nullptr;
        page->pe_Block = nullptr;
        page->pe_Flags = 0;
    }
    return result;
}

int32_t WriteAllPagesForSI(SampleInfo* sample) {
    if (!sample) {
        InternalError("No SI in WriteAllPagesForSI", kSource, __LINE__);
        return 0;
    }
    if (!(sample->si_Flags & MEM_DISK))
        return 1;
    for (PageEntry* page : Pages()) {
        if (page->pe_Sample != sample)
            continue;
        if (page->pe_Users > 0)
            InternalError("Page used in WriteAllPagesForSI", kSource, __LINE__);
        // The chain also cleans joining pages, which this loop then passes over.
        if (IsChanged(page) && !WritePageChain(page))
            return 0;
    }
    // Reached once the changed pages are written; a failed write returns before the header is
    // touched.
    UpdateWaveHeader(sample);
    return 1;
}
