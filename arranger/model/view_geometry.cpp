/*
 * Resets and aligns the views of a project's tracks and keeps its named ranges and cursors in
 * lists ordered by ple_SourceStart. New entries are checked against the project kind, created,
 * filled and only then inserted, because the sorted insert reads the position. The copy functions
 * build their entries by the same route, so they share its checks, counting and change of the
 * current entry.
 */
#include "arranger/model/view_geometry.h"

#include <cstdio>
#include <cstring>

#include "arranger/model/error_report.h"
#include "arranger/model/play_list_entry.h"
#include "arranger/model/projekt_info.h"
#include "arranger/model/sample_info.h"

namespace {

constexpr char kSource[] = "RANGVIEW";

template <typename F> void ForEachTrack(ProjektInfo* p, F f) {
    for (ListNode* n = p->pi_Tracks.head; n->succ != nullptr; n = n->succ) {
        f(reinterpret_cast<SampleInfo*>(n));
    }
}

PlayListEntry* EntryOf(ListNode* n) {
    return reinterpret_cast<PlayListEntry*>(n);
}

// Links the entry behind the last one whose position is below its own, so it
// comes before entries at the same position.
void InsertSorted(ListHead* list, PlayListEntry* e) {
    // Searches from the tail. Inserting 20 into 10, 20, 30 steps back over 30 and 20, stops at 10
    // and lands right behind it. A null predecessor stands for no smaller entry, as in an empty
    // list.
    ListNode* before = list->tailpred;
    while (before->pred != nullptr && EntryOf(before)->ple_SourceStart >= e->ple_SourceStart) {
        before = before->pred;
    }
    InsertNode(list, &e->ple_Node, before->pred == nullptr ? nullptr : before);
}

// The match is case-sensitive, and with duplicate names the first in list order wins. The result
// points at the entry in the list, not at a copy.
PlayListEntry* FindByName(ListHead* list, const char* name) {
    for (ListNode* n = list->head; n->succ != nullptr; n = n->succ) {
        if (std::strcmp(EntryOf(n)->ple_Name, name) == 0) {
            return EntryOf(n);
        }
    }
    return nullptr;
}

bool KindOk(ProjektInfo* p, const char* what) {
    if (p->pi_Kind != KIND_PHYSICAL && p->pi_Kind != KIND_ARRANGEMENT) {
        InternalError(what, kSource, __LINE__);
        return false;
    }
    return true;
}

} // namespace

void ResetViewRanges(ProjektInfo* p) {
    if (p == nullptr) {
        return;
    }
    // Without tracks the marked values keep their old contents, while start and end are still
    // zeroed. A first track with limits 32767 and -32768 gives 16383 and -16384.
    if (p->pi_Tracks.head->succ != nullptr) {
        auto* first = reinterpret_cast<SampleInfo*>(p->pi_Tracks.head);
        p->pi_MarkedRange.mr_TopValue = first->si_MaxValue / 2;
        p->pi_MarkedRange.mr_BottomValue = first->si_MinValue / 2;
    }
    p->pi_MarkedRange.mr_Start = 0;
    p->pi_MarkedRange.mr_End = 0;
    ForEachTrack(p, [p](SampleInfo* t) {
        for (ViewRect& v : t->si_Views) {
            v.vr_Start = 0;
            v.vr_End = p->pi_Size;
            v.vr_TopValue = t->si_MaxValue;
            v.vr_BottomValue = t->si_MinValue;
            // The drawn fields take the same values, so both sets agree after a reset.
            v.vr_DrawnStart = v.vr_Start;
            v.vr_DrawnEnd = v.vr_End;
            v.vr_DrawnTopValue = v.vr_TopValue;
            v.vr_DrawnBottomValue = v.vr_BottomValue;
        }
    });
}

void MarkActiveView(ProjektInfo* p) {
    if (p == nullptr) {
        return;
    }
    ForEachTrack(p, [p](SampleInfo* t) {
        for (int i = 0; i < kMaxViews; ++i) {
            // An active index outside 0..kMaxViews - 1 leaves the view unmarked in every track.
            t->si_Views[i].vr_Active = (i == p->pi_ActiveView) ? 1 : 0;
        }
    });
}

void SyncViewToAllTracks(ProjektInfo* p, int view) {
    if (p == nullptr || view < 0 || view >= kMaxViews || p->pi_Tracks.head->succ == nullptr) {
        return;
    }
    // The first track is the model. The loop visits it too, which only assigns its values to
    // themselves; the drawn fields and vr_Active are not touched.
    const ViewRect& from = reinterpret_cast<SampleInfo*>(p->pi_Tracks.head)->si_Views[view];
    ForEachTrack(p, [&from, view](SampleInfo* t) {
        ViewRect& v = t->si_Views[view];
        v.vr_TopValue = from.vr_TopValue;
        v.vr_BottomValue = from.vr_BottomValue;
        v.vr_Start = from.vr_Start;
        v.vr_End = from.vr_End;
    });
}

PlayListEntry* NewRangeEntry(ProjektInfo* p, const RangeParams& params) {
    if (!KindOk(p, "NewRangeEntry")) {
        return nullptr;
    }
    PlayListEntry* e = CreatePlayListEntry(kSource, __LINE__);
    if (e == nullptr) {
        return nullptr;
    }
    e->ple_SourceStart = params.start;
    e->ple_SourceEnd = params.end;
    e->ple_BottomValue = params.bottomValue;
    e->ple_TopValue = params.topValue;
    // A longer name is cut to kEntryNameMax characters, and the result is always terminated.
    std::snprintf(e->ple_Name, kEntryNameMax + 1, "%s", params.name);
    p->pi_CurrentRange = e;
    InsertRangeEntry(p, e);
    return e;
}

PlayListEntry* NewCursorEntry(ProjektInfo* p, const CursorParams& params) {
    if (!KindOk(p, "NewCursorEntry")) {
        return nullptr;
    }
    PlayListEntry* e = CreatePlayListEntry(kSource, __LINE__);
    if (e == nullptr) {
        return nullptr;
    }
    e->ple_SourceStart = params.position;
    e->ple_SourceEnd = params.position;
    std::snprintf(e->ple_Name, kEntryNameMax + 1, "%s", params.name);
    InsertCursorEntry(p, e);
    p->pi_CurrentCursor = e;
    return e;
}

// The position must be set before this call, since a later change would not move the entry. The
// current cursor is left alone; NewCursorEntry sets it.
void InsertCursorEntry(ProjektInfo* p, PlayListEntry* cursor) {
    InsertSorted(&p->pi_Cursors, cursor);
    ++p->pi_CursorCount;
}

void InsertRangeEntry(ProjektInfo* p, PlayListEntry* range) {
    InsertSorted(&p->pi_Ranges, range);
    ++p->pi_RangeCount;
}

PlayListEntry* FindRangeEntry(ProjektInfo* p, const char* name) {
    return p == nullptr ? nullptr : FindByName(&p->pi_Ranges, name);
}

PlayListEntry* FindCursorEntry(ProjektInfo* p, const char* name) {
    return p == nullptr ? nullptr : FindByName(&p->pi_Cursors, name);
}

int CopyRangeEntries(ProjektInfo* src, ProjektInfo* dst, int32_t a, int32_t b) {
    for (ListNode* n = src->pi_Ranges.head; n->succ != nullptr; n = n->succ) {
        PlayListEntry* r = EntryOf(n);
        // Only ranges wholly inside [a, b] are taken, and they are shifted to start from a: with a
        // = 1000 and b = 5000, 1500..2000 becomes 500..1000 and 4000..6000 is skipped.
        if (r->ple_SourceStart < a || r->ple_SourceEnd > b ||
            std::strcmp(r->ple_Name, "All") == 0) {
            continue;
        }
        // Each copy becomes the destination's current range, so the last one stays current. Ranges
        // with equal starts come out in reverse order, as every newcomer goes before its equals.
        PlayListEntry* c = NewRangeEntry(dst, {r->ple_SourceStart - a, r->ple_SourceEnd - a,
                                               r->ple_BottomValue, r->ple_TopValue, r->ple_Name});
        if (c == nullptr) {
            return 0;
        }
        c->ple_Colour = r->ple_Colour;
        c->ple_RangeWord = r->ple_RangeWord;
        c->ple_LoopStart = r->ple_LoopStart;
    }
    return 1;
}

int CopyCursorEntries(ProjektInfo* src, ProjektInfo* dst, int32_t a, int32_t b) {
    for (ListNode* n = src->pi_Cursors.head; n->succ != nullptr; n = n->succ) {
        PlayListEntry* c = EntryOf(n);
        // Both ends count: a cursor exactly at b is copied to position b - a.
        if (c->ple_SourceStart < a || c->ple_SourceStart > b) {
            continue;
        }
        PlayListEntry* copy = NewCursorEntry(dst, {c->ple_SourceStart - a, c->ple_Name});
        if (copy == nullptr) {
            return 0;
        }
        copy->ple_Flags = c->ple_Flags;
    }
    return 1;
}
