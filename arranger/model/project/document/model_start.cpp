/*
 * Builds and tears down the one program state that gAppState points to. InitDefaults allocates the
 * record, makes its lists usable, publishes it, then sets defaults, start pages and the mixer
 * table. FreeAppState undoes only the pages and the record, and does nothing while gAppState is
 * null.
 */
#include "arranger/model/project/document/model_start.h"

#include <initializer_list>
#include <new>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/node_range.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/samples/sample_pages.h"

namespace {

constexpr int kStartPages = 2;

} // namespace

int InitDefaults() {
    InstallProjektOfSampleFinder(ProjektHoldingSample);
    gAppState = nullptr;
    void* memory = MyGlobalAllocMemPtr(sizeof(AppState), MemAppState);
    if (memory == nullptr) {
        return 0;
    }
    // Every list header goes through NewList before gAppState is set, so nobody reaches a list
    // through the global that is not ready.
    auto* as = new (memory) AppState{};
    for (ListHead* list :
         {&as->as_BlockPools, &as->as_FreeBlocks, &as->as_PlayListPools,
          &as->as_FreePlayListEntries, &as->as_PhysicalProjects, &as->as_Arrangements,
          &as->as_Pages, &as->as_PlayEvents, &as->as_MeterEvents}) {
        NewList(list);
    }
    as->as_UndoHolder = nullptr;
    as->as_PageLimit = kStartPageLimit;
    as->as_PageClock = 0;
    as->as_CursorStripHeight = kCursorStripHeight;
    as->as_PlayerNumber = -1;
    gAppState = as;

    SetDefaultSettings();
    for (int i = 0; i < kStartPages; ++i) {
        // A failure here returns with gAppState still set, so FreeAppState can release the pages
        // made so far.
        if (CreatePageEntry(1) == nullptr) {
            return 0;
        }
    }
    InitMixerChannelTable();
    return 1;
}

void FreeAppState() {
    if (gAppState == nullptr) {
        return;
    }
    while (gAppState->as_PageCount > 0) {
        ListNode* node = RemHead(&gAppState->as_Pages);
        // An empty list ends the loop even if the page count is still above zero.
        if (node == nullptr) {
            break;
        }
        FreePageEntry(RecordOf<PageEntry>(node));
    }
    MyGlobalFreeMemPtr(gAppState, sizeof(AppState), MemAppState);
    gAppState = nullptr;
}
