/*
 * Maps positions and values to pixels and back, hit-tests views, buttons and scroll bars, and
 * keeps each project's views, ranges and cursors consistent. The first track's view acts as the
 * master: callers change it, SyncViewToAllTracks copies it to the other tracks, and
 * RedrawChangedViews paints the sections whose range differs from the copy last drawn. Range and
 * cursor lists stay sorted by start position, so new entries go through the sorted insert and
 * AdjustViewsAndMarkers sorts again after an edit. Arithmetic that could leave 32 bits is done
 * wider and clamped.
 */
#include "arranger/model/project/view/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/samples/sample_info.h"

namespace {

constexpr char kSource[] = "RANGVIEW";

// Links the entry behind the last one whose position is below its own, so it
// comes before entries at the same position.
void InsertSorted(ListHead* list, PlayListEntry* e) {
    // Stays null when no entry has a lower position, which means the new one belongs at the front.
    ListNode* before = nullptr;
    // Walking from the tail passes entries at equal positions: a new 20 in the list 10, 20, 20
    // lands directly behind 10.
    for (PlayListEntry* x : Reversed(NodeRange<PlayListEntry>(list))) {
        if (x->ple_SourceStart < e->ple_SourceStart) {
            before = &x->ple_Node;
            break;
        }
    }
    InsertNode(list, &e->ple_Node, before);
}

// The comparison is case-sensitive. With duplicate names the entry earliest in the list wins,
// which is the one with the lowest position.
PlayListEntry* FindByName(ListHead* list, const char* name) {
    for (PlayListEntry* e : NodeRange<PlayListEntry>(list)) {
        if (std::strcmp(e->ple_Name, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

// Guards the creation of ranges and cursors: a project of another kind is reported under the
// caller's name and the caller gives up before it allocates anything.
bool KindOk(ProjektInfo* p, const char* what) {
    if (p->pi_Kind != KIND_PHYSICAL && p->pi_Kind != KIND_ARRANGEMENT) {
        InternalError(what, kSource, __LINE__);
        return false;
    }
    return true;
}

// Saturates instead of wrapping, so a position pushed past the 32-bit limits sticks at the limit
// and keeps its sign.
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
    // Read by scaled() for kinds other than halving and doubling.
    double factor;

    // Widened before the subtraction, so that bounds far apart cannot overflow.
    int64_t span() const { return static_cast<int64_t>(b) - a; }

    // A position under the halving, doubling and scaling kinds.
    int32_t scaled(int32_t v) const {
        switch (kind) {
        case kLengthHalved:
            // Integer division truncates toward zero: 7 becomes 3.
            return v / 2;
        case kLengthDoubled:
            return Clamp32(static_cast<int64_t>(v) * 2);
        default:
            // The product is clamped while still a double, because converting an out-of-range
            // double to an integer is undefined. The fraction is dropped: 5 scaled by 1.5 gives 7.
            return Clamp32(static_cast<int64_t>(
                std::trunc(std::clamp(v * factor, double(INT32_MIN), double(INT32_MAX)))));
        }
    }
};

// The start and end of a view (the views' rules) or of a range.
void AdjustSpan(int32_t& start, int32_t& end, const LengthEdit& e, bool view) {
    // How far the material behind the edit moved.
    const int64_t d = e.span();
    auto whole = [&] {
        start = 0;
        end = e.size;
    };
    switch (e.kind) {
    case kSpanRemoved:
        // An empty project had no material whose movement could be followed, so the span covers
        // everything.
        if (e.oldLength == 0) {
            whole();
            break;
        }
        // With [100, 200) removed, a range bound at 250 moves to 150 and one at 150 collapses to
        // 100. A view bound past 100 moves by the full 100 and stops at 0, so 150 becomes 50.
        for (int32_t* bound : {&start, &end}) {
            if (view && *bound > e.a) {
                *bound = Clamp32(std::max<int64_t>(0, *bound - d));
            } else if (!view && *bound > e.b) {
                *bound = Clamp32(*bound - d);
            } else if (!view && *bound > e.a) {
                *bound = e.a;
            }
        }
        // A span with nothing left falls back to the whole project. A range [120, 180] inside the
        // removed [100, 200) first becomes [100, 100] and then [0, size].
        if (end <= start) {
            whole();
        }
        break;
    case kSpanInserted:
        // A span as long as the old project counts as showing all of it and grows with it. Just
        // the length is compared, not where the span starts.
        if (static_cast<int64_t>(end) - start == e.oldLength) {
            if (view) {
                end = e.size;
            } else {
                whole();
            }
        } else if (!view) {
            // A start exactly at the insertion point moves, an end there stays. For the range
            // [100, 200] and 50 inserted, inserting at 100 gives [150, 250], at 150 gives [100,
            // 250], and at 200 changes nothing. A view that shows part of the project keeps its
            // bounds.
            start = start >= e.a ? Clamp32(start + d) : start;
            end = end > e.a ? Clamp32(end + d) : end;
        }
        break;
    case kSpanKept:
        // Ranges are cut to the kept part and rebased to its start. With [100, 300) kept, [150,
        // 250] becomes [50, 150], [200, 400] becomes [100, size] and [50, 150] becomes [0, 50].
        // Views, and ranges that fit none of these cases, end up showing the whole project.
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

// Applies the rules for a range bound to a single point. A cursor inside removed material drops to
// the cut, one exactly at an insertion moves with the material behind it, and one outside a kept
// span goes to 0.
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
        at = at >= e.a && at <= e.b ? at - e.a : 0;
        break;
    default:
        at = e.scaled(at);
        break;
    }
    // A cursor has no length, so both fields must hold the same position.
    c->ple_SourceStart = at;
    c->ple_SourceEnd = at;
}

// Sorts a range or cursor list by position again, keeping the order of
// entries at the same position.
void Resort(ListHead* list) {
    // The entries are collected before the list is emptied, because relinking would change the
    // links the walk follows. None is added or lost, so the range and cursor counts stay right.
    std::vector<PlayListEntry*> entries;
    for (PlayListEntry* n : NodeRange<PlayListEntry>(list)) {
        entries.push_back(n);
    }
    std::stable_sort(entries.begin(), entries.end(), [](PlayListEntry* x, PlayListEntry* y) {
        return x->ple_SourceStart < y->ple_SourceStart;
    });
    NewList(list);
    for (PlayListEntry* e : entries) {
        AddTail(list, &e->ple_Node);
    }
}

// Both edges count as inside: left 10 with width 5 holds 10 to 15. Rectangles that touch therefore
// share an edge, and the one tested first gets the point. The sums are 64-bit, so left + width
// cannot overflow.
bool Holds(int32_t left, int32_t top, int32_t width, int32_t height, int32_t x, int32_t y) {
    return int64_t{left} <= x && x <= int64_t{left} + width && int64_t{top} <= y &&
           y <= int64_t{top} + height;
}

// Visits the views of the visible track rows; f answers true to stop.
template <typename F> void ForEachVisibleView(ProjektInfo* p, F f) {
    // The visible rows run from pi_FirstVisibleTrack up to but excluding pi_VisibleTrackEnd. The
    // view count is capped at kMaxViews so a larger pi_ViewCount cannot index past si_Views.
    for (auto [n, index] : Indexed(Tracks(p))) {
        if (index < p->pi_FirstVisibleTrack) {
            continue;
        }
        if (index >= p->pi_VisibleTrackEnd) {
            return;
        }
        auto* t = n;
        for (int v = 0; v < std::min(p->pi_ViewCount, kMaxViews); ++v) {
            if (f(index, v, &t->si_Views[v])) {
                return;
            }
        }
    }
}

// ResetViewRanges and AdjustViewsAndMarkers also set the drawn positions, so a move made by them
// reads as no change here and RedrawChangedViews skips it.
bool RangeChanged(const ViewRect& v) {
    return v.vr_Start != v.vr_DrawnStart || v.vr_End != v.vr_DrawnEnd;
}

bool ValuesChanged(const ViewRect& v) {
    return v.vr_TopValue != v.vr_DrawnTopValue || v.vr_BottomValue != v.vr_DrawnBottomValue;
}

} // namespace

int32_t SampleToPixelX(const ViewRect* v, int32_t pos) {
    if (pos <= v->vr_Start) {
        return v->vr_Left;
    }
    if (pos > v->vr_End) {
        return v->vr_Left + v->vr_Width;
    }
    // The two early returns leave vr_Start < pos <= vr_End, so the span is above zero here. The
    // 0.5 rounds to the nearest pixel: in the view [0, 1000] with left 10 and width 200, position
    // 333 gives 77.
    const double span = static_cast<double>(v->vr_End) - v->vr_Start;
    return static_cast<int32_t>((static_cast<double>(pos) - v->vr_Start) * v->vr_Width / span +
                                v->vr_Left + 0.5);
}

int32_t PixelXToSample(const ViewRect* v, int32_t x) {
    if (v->vr_Width == 0) {
        return 0;
    }
    const int64_t span = int64_t{v->vr_End} - v->vr_Start;
    // Points outside the view extrapolate, which lets a drag run past the edge: in the view [0,
    // 1000] with left 10 and width 200, x = 5 gives -25. Going back from a pixel is not exact
    // either: 333 maps to pixel 77, and 77 maps to 335.
    return Clamp32(v->vr_Start + span * (int64_t{x} - v->vr_Left) / v->vr_Width);
}

int32_t LengthToPixels(const ViewRect* v, int32_t length) {
    const int64_t span = int64_t{v->vr_End} - v->vr_Start;
    if (span == 0) {
        return 0;
    }
    // Truncates, unlike SampleToPixelX: 333 of 1000 over 200 pixels is 66.
    return Clamp32(int64_t{v->vr_Width} * length / span);
}

// Values grow upward while pixels grow downward, so the distance is measured from the top value.
// With values 100 to -100 over 50 pixels from the top pixel 0, the value 50 lands at pixel 12.
int32_t ValueToPixelY(const ViewRect* v, int32_t value) {
    if (v->vr_TopValue == v->vr_BottomValue) {
        return 0;
    }
    if (value < v->vr_BottomValue) {
        return v->vr_Top + v->vr_Height;
    }
    if (value > v->vr_TopValue) {
        return v->vr_Top;
    }
    return Clamp32(v->vr_Top + (int64_t{v->vr_TopValue} - value) * v->vr_Height /
                                   (int64_t{v->vr_TopValue} - v->vr_BottomValue));
}

int32_t PixelYToValue(const ViewRect* v, int32_t y) {
    if (v->vr_Height == 0) {
        return 0;
    }
    // Inverse of ValueToPixelY, exact just to the pixel: with values 100 to -100 over 50 pixels,
    // pixel 12 gives 52.
    return Clamp32(v->vr_TopValue - (int64_t{v->vr_TopValue} - v->vr_BottomValue) *
                                        (int64_t{y} - v->vr_Top) / v->vr_Height);
}

// The pointer leads into the track's own si_Views, so changes made through it change that track's
// view.
ViewRect* FindViewRectAtPoint(ProjektInfo* p, int32_t x, int32_t y) {
    ViewRect* found = nullptr;
    if (p != nullptr) {
        ForEachVisibleView(p, [&](int32_t, int, ViewRect* v) {
            if (Holds(v->vr_Left, v->vr_Top, v->vr_Width, v->vr_Height, x, y)) {
                found = v;
            }
            return found != nullptr;
        });
    }
    return found;
}

// Returns the track's index in the project, not its row on screen, so scrolling the rows changes
// the answer for the same point.
int32_t FindTrackAtPoint(ProjektInfo* p, int32_t x, int32_t y) {
    int32_t found = -1;
    if (p != nullptr) {
        ForEachVisibleView(p, [&](int32_t track, int, ViewRect* v) {
            if (Holds(v->vr_Left, v->vr_Top, v->vr_Width, v->vr_Height, x, y)) {
                found = track;
            }
            return found >= 0;
        });
    }
    return found;
}

// One number carries both the view and the direction. Below kMaxViews it is a vertical bar,
// otherwise a horizontal one, and bar % kMaxViews gives the view back. Where the two bars of one
// view touch, the vertical one wins.
int32_t FindScrollBarAtPoint(ProjektInfo* p, int32_t x, int32_t y) {
    if (p == nullptr) {
        return -1;
    }
    for (int i = 0; i < std::min(p->pi_ViewCount, kMaxViews); ++i) {
        const ScrollBarRect& v = p->pi_VScrollBars[i];
        if (Holds(v.left, v.top, v.width, v.height, x, y)) {
            return i;
        }
        const ScrollBarRect& h = p->pi_HScrollBars[i];
        if (Holds(h.left, h.top, h.width, h.height, x, y)) {
            return i + kMaxViews;
        }
    }
    return -1;
}

int HitTestViewButton(const ViewButton* b, int32_t x, int32_t y) {
    return b->vb_Left <= x && x <= b->vb_Left + b->vb_Width && b->vb_Top <= y &&
                   y <= b->vb_Top + b->vb_Height
               ? 1
               : 0;
}

void ToggleViewButton(ProjektInfo* p, ViewButton* b) {
    b->vb_State ^= 1;
    CurrentServices().RedrawViewButton(p, b);
}

int32_t NoHitTest(ProjektInfo*, int32_t, int32_t) {
    return -1;
}

int32_t TrackRowHitTest(ProjektInfo*, int32_t, int32_t) {
    return 0;
}

// Null without a track or for an index outside 0 to kMaxViews - 1. The zoom and scroll code edits
// the view returned here and then spreads it with SyncViewToAllTracks.
ViewRect* FirstTrackView(ProjektInfo* p, int view) {
    SampleInfo* t = TrackAt(p, 0);
    if (t == nullptr || view < 0 || view >= kMaxViews) {
        return nullptr;
    }
    return &t->si_Views[view];
}

void CopyViewRange(ProjektInfo* p, int from, int to) {
    if (p == nullptr || from < 0 || from >= kMaxViews || to < 0 || to >= kMaxViews) {
        return;
    }
    // Neither the pixel rectangle nor the drawn copies are touched, so the next RedrawChangedViews
    // notices where view to now differs from what it last drew.
    ForEachTrack(p, [from, to](SampleInfo* t) {
        const ViewRect& a = t->si_Views[from];
        ViewRect& b = t->si_Views[to];
        b.vr_TopValue = a.vr_TopValue;
        b.vr_BottomValue = a.vr_BottomValue;
        b.vr_Start = a.vr_Start;
        b.vr_End = a.vr_End;
    });
}

void RememberDrawnRange(ViewRect* v) {
    v->vr_DrawnTopValue = v->vr_TopValue;
    v->vr_DrawnBottomValue = v->vr_BottomValue;
    v->vr_DrawnStart = v->vr_Start;
    v->vr_DrawnEnd = v->vr_End;
}

void RedrawChangedViews(ProjektInfo* p, int withScrollBars) {
    if (p == nullptr) {
        return;
    }
    Services& services = CurrentServices();
    bool previewFrame = false;
    ForEachVisibleView(p, [&](int32_t track, int view, ViewRect* v) {
        // Both answers are taken before any drawing call, since the drawing code may update the
        // drawn copies they depend on.
        const bool range = RangeChanged(*v);
        const bool values = ValuesChanged(*v);
        // The scroll bars of a view are redrawn once, when its first visible track comes by. The
        // last argument is 1 for the vertical value bar and 0 for the horizontal position bar.
        if (track == p->pi_FirstVisibleTrack) {
            if (withScrollBars != 0 && values) {
                services.RedrawSectionScrollBar(p, track, view, 1);
            }
            if (withScrollBars != 0 && range) {
                services.RedrawSectionScrollBar(p, track, view, 0);
            }
            // Just a moved position range in view 0 asks for a new preview frame, which is drawn
            // once after the loop.
            previewFrame = previewFrame || (view == 0 && range);
        }
        if (range || values) {
            services.DrawTrackSection(p, track, view, 1, 0);
            // The drawing code records what it drew; a shell that draws
            // nothing yet must not leave the views changed for ever.
            RememberDrawnRange(v);
        }
        return false;
    });
    if (previewFrame) {
        services.DrawVideoPreviewFrame(p, 0, p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    }
}

void ResetViewRanges(ProjektInfo* p) {
    if (p == nullptr) {
        return;
    }
    // Without a track the marked values stay as they were, while the marked positions are still
    // cleared below.
    if (const SampleInfo* first = FirstTrack(p)) {
        p->pi_MarkedRange.mr_TopValue = first->si_MaxValue / 2;
        p->pi_MarkedRange.mr_BottomValue = first->si_MinValue / 2;
    }
    {
        // The renderer plays the marked range.
        EngineEditLock lock;
        p->pi_MarkedRange.mr_Start = 0;
        p->pi_MarkedRange.mr_End = 0;
    }
    ForEachTrack(p, [p](SampleInfo* t) {
        for (ViewRect& v : t->si_Views) {
            v.vr_Start = 0;
            v.vr_End = p->pi_Size;
            v.vr_TopValue = t->si_MaxValue;
            v.vr_BottomValue = t->si_MinValue;
            // The new ranges count as drawn already, so RedrawChangedViews does nothing for them
            // and the caller has to request the repaint.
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
            t->si_Views[i].vr_Active = (i == p->pi_ActiveView) ? 1 : 0;
        }
    });
}

void SyncViewToAllTracks(ProjektInfo* p, int view) {
    if (p == nullptr || view < 0 || view >= kMaxViews || FirstTrack(p) == nullptr) {
        return;
    }
    const ViewRect& from = FirstTrack(p)->si_Views[view];
    // The first track is visited too and copies its view onto itself, which changes nothing.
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
    // The new length is taken from pi_Size, so the caller must store it before calling.
    const LengthEdit edit{p->pi_Size, oldLength, a, b, kind, factor};
    ForEachTrack(p, [&edit](SampleInfo* t) {
        for (ViewRect& v : t->si_Views) {
            AdjustSpan(v.vr_Start, v.vr_End, edit, true);
            // The views count as drawn at their new positions, which leaves the repaint after the
            // edit to the caller.
            v.vr_DrawnStart = v.vr_Start;
            v.vr_DrawnEnd = v.vr_End;
        }
    });
    for (PlayListEntry* e : Ranges(p)) {
        AdjustSpan(e->ple_SourceStart, e->ple_SourceEnd, edit, false);
    }
    for (PlayListEntry* n : Cursors(p)) {
        AdjustCursor(n, edit);
    }
    // Adjusting can break the order. With [100, 200) removed, a range starting at 50 stays put
    // while a later range [120, 180] is reset to start at 0 and now belongs in front.
    Resort(&p->pi_Ranges);
    Resort(&p->pi_Cursors);
    CurrentServices().UpdateProjectInfoText(p);
}

PlayListEntry* NewRangeEntry(ProjektInfo* p, const RangeParams& params) {
    if (!KindOk(p, "NewRangeEntry")) {
        return nullptr;
    }
    // When no record can be had, the project is left untouched, its current range included.
    PlayListEntry* e = CreatePlayListEntry(kSource, __LINE__);
    if (e == nullptr) {
        return nullptr;
    }
    e->ple_SourceStart = params.start;
    e->ple_SourceEnd = params.end;
    e->ple_BottomValue = params.bottomValue;
    e->ple_TopValue = params.topValue;
    // Longer names are cut to kEntryNameMax characters and are still terminated. params.name must
    // not be null.
    std::snprintf(e->ple_Name, kEntryNameMax + 1, "%s", params.name);
    p->pi_CurrentRange = e;
    // InsertSorted compares ple_SourceStart, so the positions have to be filled in before this
    // call.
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
    // Start and end are the same, as AdjustCursor also keeps them.
    e->ple_SourceStart = params.position;
    e->ple_SourceEnd = params.position;
    std::snprintf(e->ple_Name, kEntryNameMax + 1, "%s", params.name);
    InsertCursorEntry(p, e);
    p->pi_CurrentCursor = e;
    return e;
}

void InsertCursorEntry(ProjektInfo* p, PlayListEntry* cursor) {
    InsertSorted(&p->pi_Cursors, cursor);
    // The count is kept beside the list, so code that unlinks an entry has to lower it as well.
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

namespace {

// A range of dst like r, moved by shift, under name; null when the pool is
// exhausted.
PlayListEntry* CopyRangeInto(ProjektInfo* dst, const PlayListEntry* r, int64_t shift,
                             const char* name) {
    // Each copy becomes the current range of dst, so after several the last one stays current. The
    // bounds are clamped separately, which can shorten a range pushed against the 32-bit limit.
    PlayListEntry* c =
        NewRangeEntry(dst, {Clamp32(r->ple_SourceStart + shift), Clamp32(r->ple_SourceEnd + shift),
                            r->ple_BottomValue, r->ple_TopValue, name});
    if (c != nullptr) {
        // RangeParams has no place for these fields, so they are carried over afterwards. The
        // shift applies to the two bounds alone.
        c->ple_Colour = r->ple_Colour;
        c->ple_RangeWord = r->ple_RangeWord;
        c->ple_LoopStart = r->ple_LoopStart;
    }
    return c;
}

} // namespace

int CopyRangeEntries(ProjektInfo* src, ProjektInfo* dst, int32_t a, int32_t b) {
    for (PlayListEntry* r : Ranges(src)) {
        // A range has to lie inside completely. For the window [100, 300], [150, 250] is copied as
        // [50, 150], while [50, 150] is skipped and not trimmed.
        if (r->ple_SourceStart < a || r->ple_SourceEnd > b ||
            std::strcmp(r->ple_Name, "All") == 0) {
            continue;
        }
        if (CopyRangeInto(dst, r, -int64_t{a}, r->ple_Name) == nullptr) {
            // Ranges copied before the failure remain in dst.
            return 0;
        }
    }
    return 1;
}

int PasteRangeEntries(ProjektInfo* src, ProjektInfo* dst, int32_t shift) {
    for (PlayListEntry* r : Ranges(src)) {
        if (std::strcmp(r->ple_Name, "All") == 0) {
            continue;
        }
        // The unique name is worked out in a local buffer, so the source range keeps its own name.
        char name[kEntryNameChars];
        std::snprintf(name, sizeof name, "%s", r->ple_Name);
        MakeUniqueRangeName(dst, name);
        if (CopyRangeInto(dst, r, shift, name) == nullptr) {
            return 0;
        }
    }
    return 1;
}

int CopyCursorEntries(ProjektInfo* src, ProjektInfo* dst, int32_t a, int32_t b) {
    for (PlayListEntry* c : Cursors(src)) {
        if (c->ple_SourceStart < a || c->ple_SourceStart > b) {
            continue;
        }
        PlayListEntry* copy = NewCursorEntry(dst, {c->ple_SourceStart - a, c->ple_Name});
        if (copy == nullptr) {
            return 0;
        }
        // CursorParams does not carry the flags, among them the one that makes a cursor follow the
        // arrangement length.
        copy->ple_Flags = c->ple_Flags;
    }
    return 1;
}
