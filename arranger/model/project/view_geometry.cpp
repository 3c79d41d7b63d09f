/*
 * Keeps a project's views, named ranges and cursors in step with its length. An edit is packed
 * into one LengthEdit, which is applied to the views of each track and then to the two marker
 * lists. Both lists are ordered by ple_SourceStart, so they are sorted again after an edit, and
 * new entries go in at their sorted place while a counter follows. pi_Size must already hold the
 * new length when AdjustViewsAndMarkers runs; the old one is passed in.
 */
#include "arranger/model/project/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/samples/sample_info.h"

namespace {

constexpr char kSource[] = "RANGVIEW";

template <typename F> void ForEachTrack(ProjektInfo* p, F f) {
    // The list ends in a sentinel whose succ is null, so an empty list never calls f. The next
    // link is read after the call, so f must not unlink its track.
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
    ListNode* before = list->tailpred;
    // Walks from the tail, so appending in order stops at once. A null pred marks the list header,
    // which must not be read as an entry.
    while (before->pred != nullptr && EntryOf(before)->ple_SourceStart >= e->ple_SourceStart) {
        before = before->pred;
    }
    InsertNode(list, &e->ple_Node, before->pred == nullptr ? nullptr : before);
}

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

// Saturates instead of wrapping: doubling 2000000000 gives INT32_MAX, not a negative position.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// One edit as AdjustViewsAndMarkers applies it.
struct LengthEdit {
    int32_t size; // the new length
    int32_t oldLength;
    int32_t a;
    int32_t b;
    int kind;
    double factor;

    // Widened before the subtraction, so bounds far apart cannot overflow 32 bits.
    int64_t span() const { return static_cast<int64_t>(b) - a; }

    // A position under the halving, doubling and scaling kinds.
    int32_t scaled(int32_t v) const {
        switch (kind) {
        case kLengthHalved:
            // Integer division drops the remainder, so position 7 becomes 3.
            return v / 2;
        case kLengthDoubled:
            return Clamp32(static_cast<int64_t>(v) * 2);
        default:
            // The product is clamped while still a double, then cut towards zero: 5 with factor
            // 1.5 gives 7.
            return Clamp32(static_cast<int64_t>(
                std::trunc(std::clamp(v * factor, double(INT32_MIN), double(INT32_MAX)))));
        }
    }
};

// The start and end of a view (the views' rules) or of a range.
void AdjustSpan(int32_t& start, int32_t& end, const LengthEdit& e, bool view) {
    const int64_t d = e.span();
    auto whole = [&] {
        start = 0;
        end = e.size;
    };
    switch (e.kind) {
    case kSpanRemoved:
        // Nothing was there before, so no old position has a meaning and the span becomes the
        // whole project.
        if (e.oldLength == 0) {
            whole();
            break;
        }
        for (int32_t* bound : {&start, &end}) {
            // With 100 to 300 removed, a view bound above 100 moves down by 200, but not below 0:
            // a view of 50 to 400 becomes 50 to 200. A range bound inside the removed part lands
            // on 100 instead, so a range of 150 to 400 becomes 100 to 200.
            if (view && *bound > e.a) {
                *bound = Clamp32(std::max<int64_t>(0, *bound - d));
            } else if (!view && *bound > e.b) {
                *bound = Clamp32(*bound - d);
            } else if (!view && *bound > e.a) {
                *bound = e.a;
            }
        }
        // A range lying inside the removed part collapses to a single point, and then covers the
        // whole project rather than staying empty.
        if (end <= start) {
            whole();
        }
        break;
    case kSpanInserted:
        // A span as wide as the old project keeps covering all of it. Any other view stays where
        // it was.
        if (static_cast<int64_t>(end) - start == e.oldLength) {
            if (view) {
                end = e.size;
            } else {
                whole();
            }
        } else if (!view) {
            // The start moves when it lies on the insertion point, the end only when beyond it.
            // With 50 inserted at 200, a range of 100 to 200 stays as it is and one of 200 to 300
            // becomes 250 to 350.
            start = start >= e.a ? Clamp32(start + d) : start;
            end = end > e.a ? Clamp32(end + d) : end;
        }
        break;
    case kSpanKept:
        // The kept part becomes the new project, so positions count from its start. With 100 to
        // 500 kept, 200 to 300 becomes 100 to 200, 300 to 700 is cut to 200 to 400, and 50 to 200
        // to 0 to 100. Views, and ranges that miss or enclose the part, show the whole.
        if (!view && start >= e.a && end <= e.b) {
            start -= e.a;
            end -= e.a;
        } else if (!view && start >= e.a && start < e.b && end > e.b) {
            start -= e.a;
            end = e.size;
        } else if (!view && start < e.a && end > e.a && end < e.b) {
            start = 0;
            end -= e.a;
        } else {
            whole();
        }
        break;
    default:
        start = e.scaled(start);
        end = e.scaled(end);
        break;
    }
}

void AdjustCursor(PlayListEntry* c, const LengthEdit& e) {
    int32_t at = c->ple_SourceStart;
    switch (e.kind) {
    case kSpanRemoved:
        if (e.oldLength == 0) {
            at = 0;
        } else if (at > e.b) {
            at = Clamp32(at - e.span());
        } else if (at > e.a) {
            at = e.a;
        }
        break;
    case kSpanInserted:
        if (at >= e.a) {
            at = Clamp32(at + e.span());
        }
        break;
    case kSpanKept:
        // A cursor outside the kept part goes to 0 rather than being deleted, so the cursor count
        // stays right.
        at = at >= e.a && at <= e.b ? at - e.a : 0;
        break;
    default:
        at = e.scaled(at);
        break;
    }
    // A cursor is an entry of no length, so both ends must hold the same position.
    c->ple_SourceStart = at;
    c->ple_SourceEnd = at;
}

// Sorts a range or cursor list by position again, keeping the order of
// entries at the same position.
void Resort(ListHead* list) {
    // The nodes are collected first because NewList empties the header, after which the old chain
    // can't be reached from it. The entries themselves are relinked, not copied.
    std::vector<PlayListEntry*> entries;
    for (ListNode* n = list->head; n->succ != nullptr; n = n->succ) {
        entries.push_back(EntryOf(n));
    }
    std::stable_sort(entries.begin(), entries.end(), [](PlayListEntry* x, PlayListEntry* y) {
        return x->ple_SourceStart < y->ple_SourceStart;
    });
    NewList(list);
    for (PlayListEntry* e : entries) {
        AddTail(list, &e->ple_Node);
    }
}

} // namespace

void ResetViewRanges(ProjektInfo* p) {
    if (p == nullptr) {
        return;
    }
    if (p->pi_Tracks.head->succ != nullptr) {
        auto* first = reinterpret_cast<SampleInfo*>(p->pi_Tracks.head);
        // Half the first track's limits; without a track the old values stay.
        p->pi_MarkedRange.mr_TopValue = first->si_MaxValue / 2;
        p->pi_MarkedRange.mr_BottomValue = first->si_MinValue / 2;
    }
    {
        // The renderer plays the marked range.
        EngineEditLock lock;
        // Both ends change under one lock, which the block releases before the tracks are walked.
        p->pi_MarkedRange.mr_Start = 0;
        p->pi_MarkedRange.mr_End = 0;
    }
    ForEachTrack(p, [p](SampleInfo* t) {
        for (ViewRect& v : t->si_Views) {
            v.vr_Start = 0;
            v.vr_End = p->pi_Size;
            v.vr_TopValue = t->si_MaxValue;
            v.vr_BottomValue = t->si_MinValue;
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
            // An active view number outside the array leaves every view inactive.
            t->si_Views[i].vr_Active = (i == p->pi_ActiveView) ? 1 : 0;
        }
    });
}

void SyncViewToAllTracks(ProjektInfo* p, int view) {
    if (p == nullptr || view < 0 || view >= kMaxViews || p->pi_Tracks.head->succ == nullptr) {
        return;
    }
    // The first track is the master copy, so a change must be made there before this call. The
    // drawn fields are not copied.
    const ViewRect& from = reinterpret_cast<SampleInfo*>(p->pi_Tracks.head)->si_Views[view];
    ForEachTrack(p, [&from, view](SampleInfo* t) {
        ViewRect& v = t->si_Views[view];
        v.vr_TopValue = from.vr_TopValue;
        v.vr_BottomValue = from.vr_BottomValue;
        v.vr_Start = from.vr_Start;
        v.vr_End = from.vr_End;
    });
}

void AdjustViewsAndMarkers(ProjektInfo* p, int32_t oldLength, int32_t a, int32_t b, int kind,
                           double factor) {
    if (p == nullptr) {
        return;
    }
    const LengthEdit edit{p->pi_Size, oldLength, a, b, kind, factor};
    ForEachTrack(p, [&edit](SampleInfo* t) {
        for (ViewRect& v : t->si_Views) {
            AdjustSpan(v.vr_Start, v.vr_End, edit, true);
            v.vr_DrawnStart = v.vr_Start;
            v.vr_DrawnEnd = v.vr_End;
        }
    });
    // Both ends are passed by reference, so each entry is changed in place while its list may be
    // out of order until the sort below.
    for (ListNode* n = p->pi_Ranges.head; n->succ != nullptr; n = n->succ) {
        AdjustSpan(EntryOf(n)->ple_SourceStart, EntryOf(n)->ple_SourceEnd, edit, false);
    }
    for (ListNode* n = p->pi_Cursors.head; n->succ != nullptr; n = n->succ) {
        AdjustCursor(EntryOf(n), edit);
    }
    // An edit can reverse the order: with 100 to 400 kept, cursors at 150 and 450 end up at 50 and
    // 0. InsertSorted relies on sorted lists.
    Resort(&p->pi_Ranges);
    Resort(&p->pi_Cursors);
    CurrentServices().UpdateProjectInfoText(p);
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
    // A longer name is cut to kEntryNameMax characters plus the closing zero.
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

void InsertCursorEntry(ProjektInfo* p, PlayListEntry* cursor) {
    // The entry must not be in a list yet, and the counter has to change with each insertion.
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
        // Only ranges wholly inside a to b are copied, and positions are shifted to count from a:
        // with a at 1000, 1200 to 1500 becomes 200 to 500.
        if (r->ple_SourceStart < a || r->ple_SourceEnd > b ||
            std::strcmp(r->ple_Name, "All") == 0) {
            continue;
        }
        PlayListEntry* c = NewRangeEntry(dst, {r->ple_SourceStart - a, r->ple_SourceEnd - a,
                                               r->ple_BottomValue, r->ple_TopValue, r->ple_Name});
        // The entries copied so far stay in the target when one fails.
        if (c == nullptr) {
            return 0;
        }
        // These fields are not part of RangeParams, so they are carried over after the entry
        // exists.
        c->ple_Colour = r->ple_Colour;
        c->ple_RangeWord = r->ple_RangeWord;
        c->ple_LoopStart = r->ple_LoopStart;
    }
    return 1;
}

int CopyCursorEntries(ProjektInfo* src, ProjektInfo* dst, int32_t a, int32_t b) {
    for (ListNode* n = src->pi_Cursors.head; n->succ != nullptr; n = n->succ) {
        PlayListEntry* c = EntryOf(n);
        // Both bounds count as inside, so a cursor exactly on b is copied to b - a.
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
