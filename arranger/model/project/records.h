#pragma once

// The records behind the list nodes of projects and tracks, for the project
// file code: every record starts with its node.

#include <cstdint>

#include "arranger/model/core/lists.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/samples/sample_info.h"

inline SampleInfo* TrackOf(ListNode* n) {
    return reinterpret_cast<SampleInfo*>(n);
}

inline PlayListEntry* EntryOf(ListNode* n) {
    return reinterpret_cast<PlayListEntry*>(n);
}

inline ProjektInfo* ProjektOf(ListNode* n) {
    return reinterpret_cast<ProjektInfo*>(n);
}

// Track index of the project, or null past its last track.
inline SampleInfo* TrackAt(ProjektInfo* p, int32_t index) {
    int32_t i = 0;
    for (ListNode* n = p->pi_Tracks.head; n->succ != nullptr; n = n->succ, ++i)
        if (i == index)
            return TrackOf(n);
    return nullptr;
}

inline SampleInfo* FirstTrack(ProjektInfo* p) {
    return TrackAt(p, 0);
}
