/*
 * Hands out ids from a block of numbers that belongs to the local player, so that players in one
 * session do not collide. NewNetObjectId counts upwards in gAppState, while NewUniqueEntryId
 * searches the open arrangements for a number no entry uses.
 */
#include "arranger/model/project/arrangement/entry_ids.h"

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"

namespace {

constexpr int64_t kIdsPerPlayer = 100000;
constexpr int32_t kLastPlayer = 21474;

// Computed in 64 bits because adding the offsets for the highest player number exceeds the 32-bit
// signed range.
int64_t PlayerBase() {
    return static_cast<int64_t>(gAppState->as_PlayerNumber) * kIdsPerPlayer;
}

bool UsesId(ProjektInfo* arrangement, int32_t id) {
    for (SampleInfo* track : Tracks(arrangement)) {
        for (PlayListEntry* entry : Entries(track)) {
            // The saved id counts too, since ungrouping brings it back as the active group id.
            if (entry->ple_GroupId == id || entry->ple_SavedGroupId == id) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

uint32_t NewNetObjectId() {
    if (gAppState == nullptr || gAppState->as_PlayerNumber > kLastPlayer) {
        return 0;
    }
    // For player 2 the first id is 200000 + 100001 = 300001 and the last 399999. The counter
    // advances only when an id is really handed out.
    const int64_t id = PlayerBase() + 100001 + gAppState->as_ObjectIdCount;
    if (id >= PlayerBase() + 200000) {
        return 0;
    }
    ++gAppState->as_ObjectIdCount;
    return static_cast<uint32_t>(id);
}

int GroupIdUsedElsewhere(ProjektInfo* projekt, int32_t id) {
    if (gAppState == nullptr) {
        return 0;
    }
    for (ProjektInfo* a : Arrangements()) {
        if (a != projekt && UsesId(a, id)) {
            return 1;
        }
    }
    return 0;
}

// Nothing is reserved here: until the id is stored in an entry, a second call returns the same
// one.
int32_t NewUniqueEntryId() {
    if (gAppState == nullptr || gAppState->as_PlayerNumber > kLastPlayer) {
        return 0;
    }
    for (int64_t id = PlayerBase() + 100001; id < PlayerBase() + 200000; ++id) {
        if (!GroupIdUsedElsewhere(nullptr, static_cast<int32_t>(id))) {
            return static_cast<int32_t>(id);
        }
    }
    return 0;
}
