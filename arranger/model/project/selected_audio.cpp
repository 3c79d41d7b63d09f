/*
 * Walks the arrangement's objects and returns at the first match; a null arrangement gives null,
 * and entries without a sample are passed over.
 */
#include "arranger/model/project/selected_audio.h"

#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/project/records.h"

PlayListEntry* FindFirstSelectedAudioEntry(ProjektInfo* a) {
    if (a == nullptr)
        return nullptr;
    for (auto [track, e] : Objects(a)) {
        if (IsSelected(e) && e->ple_Sample != nullptr &&
            (e->ple_Sample->si_Flags & (MEM_RAM | MEM_DISK)) != 0)
            return e;
    }
    return nullptr;
}
