/*
 * Keeps a project's named ranges, its cursors and its marked range in step with one another.
 * Ranges and cursors are PlayListEntry records in two lists of the project, and the cursors named
 * "S" and "E" stand for the two ends of the marked range. Key, menu and mouse commands first move
 * those markers through MoveCursor and then set the range, which here ends up in SetMarkedRange:
 * it inverts the views, stores under the engine lock and reports changed bounds. Dialogs, drawing
 * and playback notices go out through Services. Undo copies are made after a change, so that the
 * newest copy holds the present state.
 */
#include "arranger/model/project/document/ranges_cursors.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_info.h"

int32_t RangeDragActive = 0;

namespace {

constexpr int32_t kCursorNameDialog = 119;
constexpr int32_t kRangeNameDialog = 120;
constexpr uint32_t kShiftKey = 0x4;
// The distance has to be smaller than this: 9 pixels away snaps, 10 does not.
constexpr int32_t kSnapPixels = 10;

// Compares addresses and never reads through e, so a null entry or one from another project is
// simply not found.
bool InList(ListHead* list, PlayListEntry* e) {
    for (PlayListEntry* n : NodeRange<PlayListEntry>(list)) {
        if (n == e) {
            return true;
        }
    }
    return false;
}

bool IsMarker(const PlayListEntry* c) {
    return std::strcmp(c->ple_Name, "S") == 0 || std::strcmp(c->ple_Name, "E") == 0;
}

// The value comes in as 64 bits so that a position plus a step cannot wrap before it is limited.
// lo must not be above hi, as std::clamp requires.
int32_t ClampTo(int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

// Calls f with track index, view index and view. The track end is exclusive, the first missing
// track ends the whole walk, and the view count is capped at kMaxViews before it indexes si_Views.
template <typename F> void ForEachVisibleViewOf(ProjektInfo* p, F f) {
    for (int32_t i = p->pi_FirstVisibleTrack; i < p->pi_VisibleTrackEnd; ++i) {
        SampleInfo* t = TrackAt(p, i);
        if (t == nullptr) {
            return;
        }
        for (int v = 0; v < std::min(p->pi_ViewCount, kMaxViews); ++v) {
            f(i, v, &t->si_Views[v]);
        }
    }
}

// The marked range follows the markers and the linked objects follow it.
void FollowMarkers(ProjektInfo* p, PlayListEntry** linked) {
    // Reads the positions of "S" and "E", so the caller has to have moved the marker already.
    MarkedRangeFromCursors(p);
    if (linked == nullptr) {
        return;
    }
    for (int i = 0; i < 2; ++i) {
        PlayListEntry* e = linked[i];
        if (e == nullptr) {
            continue;
        }
        // Both differences are taken before the source bounds are overwritten, and each end of the
        // object moves by its own. An object at 1000 to 1400 with source 100 to 500 and a new
        // marked range of 150 to 480 gets +50 and -20 and lies at 1050 to 1380.
        const int32_t ds = p->pi_MarkedRange.mr_Start - e->ple_SourceStart;
        const int32_t de = p->pi_MarkedRange.mr_End - e->ple_SourceEnd;
        e->ple_SourceStart = p->pi_MarkedRange.mr_Start;
        e->ple_SourceEnd = p->pi_MarkedRange.mr_End;
        e->ple_Start += ds;
        e->ple_End += de;
    }
}

// Undo copies are kept of arrangements only; a physical project's cursors
// and ranges go with its destructive edits.
void UndoSnapshot(ProjektInfo* p) {
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        CreateUndoProjekt(p);
    }
}

} // namespace

void DeleteRangeOrCursor(ProjektInfo* p, PlayListEntry* e) {
    if (p == nullptr || e == nullptr) {
        return;
    }
    // The list that holds the entry decides which count goes down. An entry in neither list is
    // left alone and not freed.
    if (InList(&p->pi_Ranges, e)) {
        RemoveNode(&e->ple_Node);
        --p->pi_RangeCount;
    } else if (InList(&p->pi_Cursors, e)) {
        RemoveNode(&e->ple_Node);
        --p->pi_CursorCount;
    } else {
        return;
    }
    // Cleared before the record goes back, since these pointers would otherwise lead to a freed
    // record.
    if (p->pi_CurrentRange == e) {
        p->pi_CurrentRange = nullptr;
    }
    if (p->pi_CurrentCursor == e) {
        p->pi_CurrentCursor = nullptr;
    }
    FreePlayListEntry(e);
}

// The list is checked here as well because DeleteRangeOrCursor takes both kinds; a range passed in
// by mistake is ignored.
void DeleteCursorEntry(ProjektInfo* p, PlayListEntry* cursor) {
    if (p != nullptr && InList(&p->pi_Cursors, cursor)) {
        DeleteRangeOrCursor(p, cursor);
    }
}

void DeleteCursorsInRange(ProjektInfo* p, int32_t from, int32_t to, const char* text) {
    if (p == nullptr) {
        return;
    }
    // n moves on before c may be freed, as the link is inside the record. The node without a
    // successor is the list's end, so an empty list is finished at once.
    for (ListNode* n = p->pi_Cursors.head; n->succ != nullptr;) {
        PlayListEntry* c = EntryOf(n);
        n = n->succ;
        const int32_t at = c->ple_SourceStart;
        if (at >= from && at <= to &&
            (text == nullptr || std::strstr(c->ple_Name, text) != nullptr)) {
            DeleteRangeOrCursor(p, c);
        }
    }
    CurrentServices().DrawCursorMarks(p);
}

void DeleteAllRangesAndCursors(ProjektInfo* p) {
    if (p == nullptr) {
        return;
    }
    for (ListHead* list : {&p->pi_Ranges, &p->pi_Cursors}) {
        // Each deletion unlinks the head, which brings the next entry forward until only the end
        // node is left.
        while (list->head->succ != nullptr) {
            DeleteRangeOrCursor(p, EntryOf(list->head));
        }
    }
}

// Digits, blanks and signs are dropped before the number is added: when "Verse 2" is taken, the
// letters are "Verse", "Verse 2" is tried and found, and "Verse 3" is the result if it is unused.
// With every number up to 99 taken, name stays as it came.
void MakeUniqueRangeName(ProjektInfo* p, char* name) {
    if (FindRangeEntry(p, name) == nullptr) {
        return;
    }
    char letters[kEntryNameChars] = {};
    size_t k = 0;
    for (const char* c = name; *c != '\0' && k + 1 < sizeof letters; ++c) {
        // The cast matters for accented characters: isalpha is undefined for negative values other
        // than EOF, and char may be signed.
        if (std::isalpha(static_cast<unsigned char>(*c))) {
            letters[k++] = *c;
        }
    }
    char candidate[kEntryNameChars + 8];
    for (int n = 2; n <= 99; ++n) {
        std::snprintf(candidate, sizeof candidate, "%s %d", letters, n);
        candidate[kEntryNameMax] = '\0';
        if (FindRangeEntry(p, candidate) == nullptr) {
            std::memcpy(name, candidate, std::strlen(candidate) + 1);
            return;
        }
    }
}

bool RangeNameExists(ProjektInfo* p, const char* name) {
    if (p == nullptr || name == nullptr) {
        return false;
    }
    for (PlayListEntry* r : Ranges(p)) {
        if (strcasecmp(r->ple_Name, name) == 0) {
            return true;
        }
    }
    return false;
}

void DeleteRangeEntry(ProjektInfo* p, PlayListEntry* range) {
    if (p != nullptr && range != nullptr && InList(&p->pi_Ranges, range)) {
        DeleteRangeOrCursor(p, range);
    }
}

void ShowEntryInView(ProjektInfo* p, const PlayListEntry* range) {
    if (p == nullptr || range == nullptr) {
        return;
    }
    const ViewRect* v = FirstTrackView(p, p->pi_ActiveView);
    // A range that exactly fills the view counts as visible and does not scroll. Without a view to
    // compare with, the range is shown in any case.
    if (v == nullptr || range->ple_SourceStart < v->vr_Start || range->ple_SourceEnd > v->vr_End) {
        ShowRangeInView(p, range->ple_SourceStart, range->ple_SourceEnd);
    }
}

const char* StoreRangeKey(ProjektInfo* p, int32_t n) {
    if (p == nullptr || p->pi_MarkedRange.mr_Start == p->pi_MarkedRange.mr_End) {
        return nullptr;
    }
    char name[kEntryNameChars] = {};
    // 3 gives "F3". Above 10 the dialog fills in the name, and a refused dialog ends the call
    // before anything has changed.
    if (n <= 10) {
        std::snprintf(name, sizeof name, "F%ld", static_cast<long>(n));
    } else if (!CurrentServices().RunEntryNameDialog(kRangeNameDialog, p, name)) {
        return nullptr;
    }
    const MarkedRange& m = p->pi_MarkedRange;
    PlayListEntry* r = FindRangeEntry(p, name);
    if (r != nullptr) {
        r->ple_SourceStart = m.mr_Start;
        r->ple_SourceEnd = m.mr_End;
        r->ple_TopValue = m.mr_TopValue;
        r->ple_BottomValue = m.mr_BottomValue;
        p->pi_CurrentRange = r;
    } else {
        // This initializer takes the bottom value before the top value, the reverse of the
        // assignments above.
        r = NewRangeEntry(p, {m.mr_Start, m.mr_End, m.mr_BottomValue, m.mr_TopValue, name});
        if (r == nullptr) {
            return nullptr;
        }
    }
    // Taken after the store, because undo copy 0 is the present state and an undo steps to the
    // copy behind it.
    UndoSnapshot(p);
    return r->ple_Name;
}

PlayListEntry* StoreCursorKey(ProjektInfo* p, int32_t n, int32_t atPlayPosition) {
    if (p == nullptr) {
        return nullptr;
    }
    Services& services = CurrentServices();
    // Read before the dialog opens, so that playback running on while the name is typed does not
    // shift the cursor.
    const int32_t position =
        atPlayPosition != 0 ? services.PlayPosition(p) : p->pi_MarkedRange.mr_Start;
    char name[kEntryNameChars] = {};
    if (n <= 10) {
        std::snprintf(name, sizeof name, "%ld", static_cast<long>(n));
    } else if (!services.RunEntryNameDialog(kCursorNameDialog, p, name)) {
        return nullptr;
    }
    PlayListEntry* c = FindCursorEntry(p, name);
    if (c != nullptr) {
        MoveCursor(p, c, position);
        p->pi_CurrentCursor = c;
    } else {
        c = NewCursorEntry(p, {position, name});
        if (c == nullptr) {
            return nullptr;
        }
    }
    services.DrawCursorMarks(p);
    // A cursor set at the play position makes no undo copy of its own; the next copy made includes
    // it.
    if (atPlayPosition == 0) {
        UndoSnapshot(p);
    }
    return c;
}

void RunRangeDialog131(ProjektInfo* p) {
    if (p != nullptr) {
        CurrentServices().RunRangeDialog(131, p);
    }
}

void RunRangeDialog112(ProjektInfo* p) {
    if (p != nullptr) {
        CurrentServices().RunRangeDialog(112, p);
    }
}

void MarkersFromMarkedRange(ProjektInfo* p) {
    if (p == nullptr || p->pi_MarkedRange.mr_Start == p->pi_MarkedRange.mr_End) {
        return;
    }
    NewCursorEntry(p, {p->pi_MarkedRange.mr_Start, "S"});
    NewCursorEntry(p, {p->pi_MarkedRange.mr_End, "E"});
    CurrentServices().DrawCursorMarks(p);
}

namespace {

// Bars count from 1. With 4 divisions of 22050 samples a bar is 88200, so bar 3 runs from 176400
// to 264600. Without a grid step there is no bar length, and nothing is moved.
void MarkBars(ProjektInfo* p, int32_t n, bool toEnd) {
    if (p == nullptr || p->pi_SnapOn == 0 || p->pi_SamplesPerBeat == 0) {
        return;
    }
    const double step = p->pi_SamplesPerBeat;
    const double bar = static_cast<double>(p->pi_GridDivisions) * step;
    const int32_t from = static_cast<int32_t>(std::trunc(bar * (n - 1.0)));
    // Both bounds are cut from the full product instead of being added up, so the end of bar n is
    // exactly the start of bar n + 1.
    const int32_t to = toEnd ? p->pi_Size : static_cast<int32_t>(std::trunc(bar * n));
    int32_t start = p->pi_MarkedRange.mr_Start;
    int32_t end = p->pi_MarkedRange.mr_End;
    if (PlayListEntry* s = FindCursorEntry(p, "S")) {
        MoveCursor(p, s, from);
        start = from;
    }
    if (PlayListEntry* e = FindCursorEntry(p, "E")) {
        MoveCursor(p, e, to);
        end = to;
    }
    SetMarkedRangeBounds(p, start, end);
    Services& services = CurrentServices();
    services.DrawCursorMarks(p);
    services.FlagPlayDocumentChanged(p);
    services.SyncMciVideoPosition(p);
}

} // namespace

void MarkBar(ProjektInfo* p, int32_t n) {
    MarkBars(p, n, false);
}

void MarkFromBar(ProjektInfo* p, int32_t n) {
    MarkBars(p, n, true);
}

void MarkedRangeFromCursors(ProjektInfo* p) {
    PlayListEntry* s = FindCursorEntry(p, "S");
    PlayListEntry* e = FindCursorEntry(p, "E");
    if (s == nullptr || e == nullptr) {
        return;
    }
    // Only the names change places; the records keep their positions, so the list stays in order
    // without relinking. With "S" at 900 and "E" at 400, the record at 400 becomes "S" and the
    // range is 400 to 900. The pointers are swapped too, so that s is the lower one below.
    if (s->ple_SourceStart > e->ple_SourceStart) {
        std::swap(s->ple_Name, e->ple_Name);
        std::swap(s, e);
    }
    SetMarkedRangeBounds(p, s->ple_SourceStart, e->ple_SourceStart);
}

void SetSelectionMarkers(ProjektInfo* p, int32_t start, int32_t end) {
    if (p == nullptr) {
        return;
    }
    if (PlayListEntry* s = FindCursorEntry(p, "S")) {
        MoveCursor(p, s, start);
    }
    if (PlayListEntry* e = FindCursorEntry(p, "E")) {
        MoveCursor(p, e, end);
    }
    SetMarkedRangeBounds(p, start, end);
    // Works from the marked range, so it has to follow the call that sets it.
    SelectEntriesInMarkedRange(p);
    CurrentServices().DrawCursorMarks(p);
}

int SelectRangeAtPoint(ProjektInfo* p, int32_t x, int32_t y) {
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT) {
        return 0;
    }
    SampleInfo* first = TrackAt(p, p->pi_FirstVisibleTrack);
    if (first == nullptr) {
        return 0;
    }
    // A raised cursor strip pushes the range strip up by its height and 2 pixels, so the hit area
    // has to begin that much higher.
    const int32_t raise = p->pi_CursorStripRaised != 0 ? gAppState->as_CursorStripHeight + 2 : 0;
    for (int v = 0; v < std::min(p->pi_ViewCount, kMaxViews); ++v) {
        const ViewRect* view = &first->si_Views[v];
        const int64_t top = int64_t{view->vr_Top} - 10 - raise;
        if (x < view->vr_Left || x > int64_t{view->vr_Left} + view->vr_Width || y < top ||
            y > int64_t{view->vr_Top} + 2) {
            continue;
        }
        const int32_t pos = PixelXToSample(view, x);
        // Holds the end of the range passed last, which is where a gap would begin. With ranges
        // 100 to 200 and 500 to 600, position 300 passes the first, lies before the second and
        // selects 200 to 500. Behind the last range the gap runs to pi_Size, and without ranges
        // the whole length is selected. This depends on the list being in order of start.
        int32_t gapStart = 0;
        for (PlayListEntry* r : Ranges(p)) {
            if (r->ple_SourceStart <= pos && pos <= r->ple_SourceEnd) {
                SetSelectionMarkers(p, r->ple_SourceStart, r->ple_SourceEnd);
                return 1;
            }
            if (pos < r->ple_SourceStart) {
                SetSelectionMarkers(p, gapStart, r->ple_SourceStart);
                return 1;
            }
            gapStart = r->ple_SourceEnd;
        }
        SetSelectionMarkers(p, gapStart, p->pi_Size);
        return 1;
    }
    return 0;
}

// The cursor has to be in the project's list already, as it is unlinked and counted down without a
// check. It leaves before its position changes because its place in the list depends on that
// position. The record itself stays the same, so pointers to it such as pi_CurrentCursor remain
// valid.
void MoveCursor(ProjektInfo* p, PlayListEntry* c, int32_t position) {
    RemoveNode(&c->ple_Node);
    --p->pi_CursorCount;
    c->ple_SourceStart = position;
    c->ple_SourceEnd = position;
    c->ple_Flags &= ~kCursorFollowsLength;
    InsertCursorEntry(p, c);
}

// Inverting twice restores the pixels, so a second call with the same range removes what the first
// one drew.
void DrawInAllTrackViews(ProjektInfo* p, const MarkedRange* range) {
    Services& services = CurrentServices();
    ForEachVisibleViewOf(p, [&](int32_t track, int view, ViewRect*) {
        services.XorSelectionSpan(p, track, view, *range);
    });
}

void SetMarkedRange(ProjektInfo* p, MarkedRange* current, const MarkedRange* next) {
    // Inverting the old range removes it and inverting the new one shows it. This has to come
    // before the store, while current still holds what is on the screen.
    if (current->mr_Start == current->mr_End || next->mr_Start == next->mr_End) {
        Services& services = CurrentServices();
        ForEachVisibleViewOf(p, [&](int32_t track, int view, ViewRect*) {
            services.XorSelectionSpan(p, track, view, *current);
            services.XorSelectionSpan(p, track, view, *next);
        });
    }
    // next is copied and compared first: afterwards the old bounds are gone, and the lock is held
    // for one assignment only.
    const MarkedRange copy = *next;
    const bool changed = current->mr_Start != copy.mr_Start || current->mr_End != copy.mr_End;
    {
        // The renderer plays the marked range.
        EngineEditLock lock;
        *current = copy;
    }
    // Reported only when a bound moved and the range is the project's own; a change of the top or
    // bottom value alone is stored without notice.
    if (changed && current == &p->pi_MarkedRange) {
        CurrentServices().MarkedRangeChanged(p);
    }
}

void SetMarkedRangeBounds(ProjektInfo* p, int32_t start, int32_t end) {
    if (p == nullptr || p->pi_Size == 0) {
        return;
    }
    // Starts from the present range so that its top and bottom values survive. start and end are
    // stored as given, neither clamped nor put in order.
    MarkedRange next = p->pi_MarkedRange;
    next.mr_Start = start;
    next.mr_End = end;
    SetMarkedRange(p, &p->pi_MarkedRange, &next);
}

namespace {

void MoveMarkedRange(ProjektInfo* p, int kind, int32_t step, bool right) {
    if (p == nullptr) {
        return;
    }
    if (p->pi_Size != 0 && RangeDragActive == 0) {
        MarkedRange m = p->pi_MarkedRange;
        const int32_t size = p->pi_Size;
        const int64_t length = int64_t{m.mr_End} - m.mr_Start;
        // Each bound is limited separately, so a range pushed against an edge gets shorter: in a
        // length of 1000, 700 to 900 moved by 200 becomes 900 to 1000.
        auto moved = [&](int32_t v) { return ClampTo(int64_t{v} + step, 0, size); };
        switch (kind) {
        case kMoveBoth:
            m.mr_Start = moved(m.mr_Start);
            m.mr_End = moved(m.mr_End);
            break;
        case kMoveStart:
            m.mr_Start = moved(m.mr_Start);
            // Moving right, the start can pass the end and then takes it along, which keeps start
            // at or below end. A left move has a negative step and cannot cross this way; kMoveEnd
            // mirrors the rule.
            if (right && m.mr_Start > m.mr_End) {
                m.mr_End = m.mr_Start;
            }
            break;
        case kMoveEnd:
            m.mr_End = moved(m.mr_End);
            if (!right && m.mr_End < m.mr_Start) {
                m.mr_Start = m.mr_End;
            }
            break;
        case kMoveCollapse:
            if (right) {
                m.mr_Start = m.mr_End;
            } else {
                m.mr_End = m.mr_Start;
            }
            break;
        case kMoveToLimit:
            if (right) {
                m.mr_End = size;
            } else {
                m.mr_Start = 0;
            }
            break;
        case kMoveByLength:
            // Moves by whole lengths or not at all. In a length of 1000, 600 to 900 cannot go
            // right because 1200 is past the end, but goes left to 300 to 600.
            if (right && m.mr_End + length <= size) {
                m.mr_Start = static_cast<int32_t>(m.mr_Start + length);
                m.mr_End = static_cast<int32_t>(m.mr_End + length);
            } else if (!right && m.mr_Start - length >= 0) {
                m.mr_Start = static_cast<int32_t>(m.mr_Start - length);
                m.mr_End = static_cast<int32_t>(m.mr_End - length);
            }
            break;
        case kMoveToPoint:
            m.mr_Start = m.mr_End = right ? size : 0;
            break;
        case kMoveWhole:
            if (right) {
                m.mr_Start = 0;
                m.mr_End = size;
            }
            break;
        default:
            break;
        }
        Services& services = CurrentServices();
        services.SendCmCursorPosition(p);
        services.FlagPlayDocumentChanged(p);
        SetMarkedRange(p, &p->pi_MarkedRange, &m);
    }
    p->pi_PreviousMarkedRange = p->pi_MarkedRange;
}

} // namespace

void MoveMarkedRangeLeft(ProjektInfo* p, int kind, int32_t step) {
    MoveMarkedRange(p, kind, step, false);
}

void MoveMarkedRangeRight(ProjektInfo* p, int kind, int32_t step) {
    MoveMarkedRange(p, kind, step, true);
}

ViewRect* FindCursorAtPoint(ProjektInfo* p, int32_t x, int32_t y, uint32_t keyFlags, int moveStart,
                            PlayListEntry** linked) {
    SampleInfo* first = p != nullptr ? TrackAt(p, p->pi_FirstVisibleTrack) : nullptr;
    if (first == nullptr) {
        return nullptr;
    }
    Services& services = CurrentServices();
    const int32_t extra = p->pi_Kind == KIND_ARRANGEMENT ? 15 : 0;
    for (int v = 0; v < std::min(p->pi_ViewCount, kMaxViews); ++v) {
        ViewRect* view = &first->si_Views[v];
        int64_t top = view->vr_Top;
        if (p->pi_CursorStripRaised != 0) {
            top -= gAppState->as_CursorStripHeight + 2;
        }
        if (x < int64_t{view->vr_Left} - 3 || x > int64_t{view->vr_Left} + view->vr_Width + 3 ||
            y < top - 10 - extra || y > top + 20) {
            continue;
        }
        // The reach of 5 pixels to each side is turned into samples, so it follows the zoom: at
        // 100 samples a pixel a cursor up to about 500 samples away is hit. The first match in
        // list order is taken, not the nearest.
        const int32_t low = PixelXToSample(view, x - 5);
        const int32_t high = PixelXToSample(view, x + 5);
        for (PlayListEntry* c : Cursors(p)) {
            if (low < c->ple_SourceStart && c->ple_SourceStart < high) {
                p->pi_CurrentCursor = c;
                // Hitting a marker leaves the marked range as it is, since collapsing it to the
                // marker's position would lose the span that the markers enclose.
                if ((keyFlags & kShiftKey) == 0 && !IsMarker(c)) {
                    SetMarkedRangeBounds(p, c->ple_SourceStart, c->ple_SourceStart);
                }
                return view;
            }
        }
        PlayListEntry* marker = FindCursorEntry(p, moveStart != 0 ? "S" : "E");
        if (marker == nullptr) {
            continue;
        }
        const int32_t at = SnapToGrid(p, view, PixelXToSample(view, x));
        // The marker moves first because FollowMarkers takes the range from the cursors. Dragged
        // past its partner the marker trades names with it there, so marker may be called "E"
        // afterwards although "S" was looked up.
        MoveCursor(p, marker, at);
        FollowMarkers(p, linked);
        services.FlagPlayDocumentChanged(p);
        services.DrawVideoPreview(p, at);
        services.DrawCursorMarks(p);
        // After "S" has moved, the loop goes on through the remaining views.
        if (moveStart == 0) {
            return view;
        }
    }
    return nullptr;
}

// With a step of 1000 and an offset of 200, position 2750 is 2550 past the offset: two whole steps
// and a rest of 550, more than half, so the result is 3200. Position 2700 leaves exactly 500 and
// gives 2200. A step of 0 returns pos, which avoids the division.
int32_t GridPoint(const ProjektInfo* p, int32_t pos) {
    const double step = p->pi_SamplesPerBeat;
    if (step == 0) {
        return pos;
    }
    const double offset = p->pi_GridOffset;
    const double n = std::trunc((pos - offset) / step);
    const double rest = (pos - offset) - n * step;
    const double r = rest > step / 2 ? 1 : 0;
    return static_cast<int32_t>(std::trunc(step * (n + r) + offset));
}

int32_t DropLandingPosition(const ProjektInfo* p, int32_t pos) {
    if (p == nullptr || p->pi_SnapOn == 0 || p->pi_SnapMode < 2 || p->pi_SnapMode > 4 ||
        p->pi_SamplesPerBeat <= 0) {
        return pos;
    }
    // A negative grid offset can put the nearest point before the beginning: step 1000, offset
    // -300 and position 100 give -300, which becomes 0.
    return std::max(0, GridPoint(p, pos));
}

int32_t SnapToGrid(ProjektInfo* p, const ViewRect* view, int32_t pos) {
    if (p == nullptr || p->pi_SnapOn == 0 || p->pi_SnapMode < 2 || p->pi_SnapMode > 4) {
        return pos;
    }
    const int32_t at = SampleToPixelX(view, pos);
    const int32_t g = GridPoint(p, pos);
    // Distance is measured on the screen, so the same gap in samples may snap when zoomed out and
    // not when zoomed in. The grid is asked first and wins even when an object border is closer.
    if (std::abs(int64_t{SampleToPixelX(view, g)} - at) < kSnapPixels) {
        return g;
    }
    const int32_t border =
        ClampTo(int64_t{pos} + NearestBorderOffset(p, pos, PLE_SELECTED), INT32_MIN, INT32_MAX);
    if (std::abs(int64_t{SampleToPixelX(view, border)} - at) < kSnapPixels) {
        return border;
    }
    return pos;
}
