/*
 * Copies play list entries between tracks and marker records between projects, and works out where
 * each entry stops being audible. The three copy functions duplicate records through CopyEntry,
 * append them at the tail so list order is kept, and raise the destination's count with each link.
 * GetArrangementEnd first lets UpdateEntryAudibleRanges refresh a track, then reads the
 * ple_PlayEnd values it left.
 */
#include "arranger/model/track_entries.h"

#include <algorithm>
#include <cstring>

#include "arranger/model/play_list_entry.h"
#include "arranger/model/projekt_info.h"
#include "arranger/model/sample.h"
#include "arranger/model/sample_info.h"
#include "arranger/model/synth_instance.h"

namespace {

constexpr char kSource[] = "BLOCK";

// The cast relies on ple_Node sitting at the very start of the entry.
PlayListEntry* EntryOf(ListNode* n) {
    return reinterpret_cast<PlayListEntry*>(n);
}

// A copy of the whole record that owns nothing of the original: no bitmaps,
// no drawing object; a synthesizer instance is shared.
PlayListEntry* CopyEntry(const PlayListEntry* e) {
    PlayListEntry* c = CreatePlayListEntry(kSource, __LINE__);
    if (c == nullptr) {
        return nullptr;
    }
    std::memcpy(static_cast<void*>(c), e, sizeof *c);
    ResetEntrySlots(c);
    // The copied pointer is dropped before the hook runs, so without a share hook the copy has no
    // instance instead of a bare duplicate of the original's pointer.
    c->ple_Synth = nullptr;
    if (e->ple_Synth != nullptr && CurrentSynthInstanceHooks().share != nullptr) {
        CurrentSynthInstanceHooks().share(c, const_cast<PlayListEntry*>(e));
    }
    return c;
}

} // namespace

int CopyTrackEntries(SampleInfo* from, SampleInfo* to, int32_t first, int32_t last) {
    for (ListNode* n = from->si_Entries.head; n->succ != nullptr; n = n->succ) {
        PlayListEntry* e = EntryOf(n);
        // Both limits are inclusive and entries are copied whole, not trimmed: for 100 to 200, an
        // entry at 50..100 is taken and one at 201..300 is not.
        if (e->ple_End < first || e->ple_Start > last) {
            continue;
        }
        PlayListEntry* c = CopyEntry(e);
        if (c == nullptr) {
            // Copies linked before the failure stay in the destination, counted and locked.
            return 0;
        }
        AddTail(&to->si_Entries, &c->ple_Node);
        ++to->si_EntryCount;
        LockSample(c->ple_Sample);
    }
    return 1;
}

int CopyEnvelopePoints(SampleInfo* from, SampleInfo* to) {
    for (ListNode* n = from->si_PlayEntries.head; n->succ != nullptr; n = n->succ) {
        PlayListEntry* c = CopyEntry(EntryOf(n));
        if (c == nullptr) {
            return 0;
        }
        AddTail(&to->si_PlayEntries, &c->ple_Node);
        ++to->si_PlayEntryCount;
        LockSample(c->ple_Sample);
    }
    return 1;
}

int CopyMarkerRecords(ProjektInfo* from, ProjektInfo* to, int32_t size) {
    struct List {
        ListHead* from;
        ListHead* to;
        int32_t* count;
    };
    for (const List& l : {List{&from->pi_Ranges, &to->pi_Ranges, &to->pi_RangeCount},
                          List{&from->pi_Cursors, &to->pi_Cursors, &to->pi_CursorCount}}) {
        const bool cursors = l.from == &from->pi_Cursors;
        for (ListNode* n = l.from->head; n->succ != nullptr; n = n->succ) {
            PlayListEntry* e = EntryOf(n);
            // A cursor is tested by its position alone. With size 1000 a cursor at 1000 is kept,
            // while a range 900..1001 is skipped whole.
            const int32_t end = cursors ? e->ple_SourceStart : e->ple_SourceEnd;
            if (e->ple_SourceStart < 0 || end > size) {
                continue;
            }
            PlayListEntry* c = CopyEntry(e);
            if (c == nullptr) {
                return 0;
            }
            AddTail(l.to, &c->ple_Node);
            ++*l.count;
        }
    }
    return 1;
}

void UpdateEntryAudibleRanges(ProjektInfo*, SampleInfo* track) {
    // The walk runs from the tail because the crossfade case reads the next entry's ple_FadeInLen,
    // which must already be worked out.
    for (ListNode* n = track->si_Entries.tailpred; n->pred != nullptr; n = n->pred) {
        PlayListEntry* e = EntryOf(n);
        e->ple_PlayEnd = e->ple_End;
        e->ple_FadeOutLen = e->ple_FadeOut;
        e->ple_FadeInLen = e->ple_FadeIn;
        if (n->succ->succ != nullptr) {
            PlayListEntry* next = EntryOf(n->succ);
            if (next->ple_Start < e->ple_End) {
                // Example: this entry spans 0..1000 and a crossfading one starts at 800 with a
                // wanted fade of 300. Its fade was cut to the overlap of 200, so this one fades
                // out over 200 and ends at 1000.
                if (next->ple_Flags & PLE_CROSSFADE) {
                    e->ple_FadeOutLen = next->ple_FadeInLen;
                    e->ple_PlayEnd = next->ple_Start + next->ple_FadeInLen;
                } else {
                    e->ple_PlayEnd = next->ple_Start;
                    // A hard cut keeps only the part of the fade before it: end 1000, fade 300 and
                    // a next start of 800 leave 100.
                    const int32_t fadeStart = e->ple_End - e->ple_FadeOut;
                    e->ple_FadeOutLen =
                        next->ple_Start > fadeStart ? next->ple_Start - fadeStart : 0;
                }
            }
        }
        e->ple_FadeInLen =
            std::min(e->ple_FadeIn, e->ple_PlayEnd - e->ple_FadeOutLen - e->ple_Start);
        if ((e->ple_Flags & PLE_CROSSFADE) && n->pred->pred != nullptr) {
            PlayListEntry* prev = EntryOf(n->pred);
            if (e->ple_Start < prev->ple_End) {
                e->ple_FadeInLen = std::min(prev->ple_End - e->ple_Start, e->ple_FadeInLen);
            }
        }
    }
}

int32_t GetArrangementEnd(ProjektInfo* p) {
    int32_t end = 0;
    for (ListNode* t = p->pi_Tracks.head; t->succ != nullptr; t = t->succ) {
        auto* track = reinterpret_cast<SampleInfo*>(t);
        UpdateEntryAudibleRanges(p, track);
        for (ListNode* n = track->si_Entries.head; n->succ != nullptr; n = n->succ) {
            end = std::max(end, EntryOf(n)->ple_PlayEnd);
        }
    }
    return end;
}
