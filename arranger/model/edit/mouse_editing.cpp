/*
 * Turns presses, moves and releases in the views into cursor drags, range marking, object editing
 * and clip drops. A press picks the gesture and records it in the globals below; moves and the
 * release read them back, so the handlers depend on being called in that order. A press in a
 * physical project also makes it the pending source, which a move over an arrangement outlines and
 * the release inserts. During a range drag the start and end, or bottom and top, may stand
 * reversed until the release puts them in order.
 */
#include "arranger/model/edit/mouse_editing.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/header_buttons.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_info.h"

// The view in which the press hit a cursor. DragCursor converts x with this view, not the one
// under the mouse, so the drag keeps its scale when the mouse leaves it.
ViewRect* HitCursorView = nullptr;
// Set when a Shift press has extended the range; it stops the following moves and the release from
// treating the cursor as dragged.
int32_t ShiftExtended = 0;
int32_t RangeMode = 1;
// Set when the press fell inside the marked range. The range then stays as it is until MoveInView
// sees the mouse leave it or Shift held.
int32_t PressInsideMarked = 0;
int32_t PressPosition = 0;
// 0 lets a drag change positions and values together. Leaving the old range sideways locks it to
// kAxisPositions, leaving it up or down to kAxisValue, until the next press.
int32_t DragAxis = 0;
ProjektInfo* PendingDropProjekt = nullptr;
// Non-null while an outline is drawn. The outline and track below hold exactly what was drawn,
// because the same drawing is needed again to erase it.
ProjektInfo* ClipDragTarget = nullptr;
ViewRect* ClipDragView = nullptr;
int32_t ClipDragTrack = 0;
ClipOutline ClipDragOutline = {};
int32_t NoDropShown = 0;

namespace {

constexpr int32_t kSnapPixels = 10;
constexpr int32_t kFullHeight = 0xFFFF;
constexpr uint32_t kHalveRateOption = 0x80000;
constexpr uint32_t kMonoOption = 0x100000;
constexpr int32_t kHalvedRateAbove = 22050;
constexpr uint32_t kDropBackground = 0xFFFFFF;
constexpr int32_t kAxisPositions = 1;
constexpr int32_t kAxisValue = 3;

bool IsNamed(const PlayListEntry* c, const char* name) {
    return c != nullptr && std::strcmp(c->ple_Name, name) == 0;
}

// A non-zero even mouse mode edits objects in arrangements.
bool EditsObjects(const ProjektInfo* p) {
    return p->pi_Kind == KIND_ARRANGEMENT && MouseMode != 0 && (MouseMode & 1) == 0;
}

// The renderer plays the marked range: it changes under the engine lock.
void StoreMarked(ProjektInfo* p, const MarkedRange& next) {
    EngineEditLock lock;
    p->pi_MarkedRange = next;
}

// The marking changed by the mouse, as the linked windows and the player
// follow it.
void AnnounceMarked(ProjektInfo* p) {
    Services& services = CurrentServices();
    services.SendCmCursorPosition(p);
    services.FlagPlayDocumentChanged(p);
    services.SyncMciVideoPosition(p);
}

// All four borders are exclusive, so a press right on an edge counts as outside, and an empty or
// reversed range contains no point.
bool InsideMarked(const MarkedRange& m, int32_t pos, int32_t value) {
    return m.mr_Start < pos && pos < m.mr_End && m.mr_BottomValue < value && value < m.mr_TopValue;
}

// With full-height marking the bottom stays at the first track's lowest value, whatever the
// mouse's height.
int32_t BottomFor(ProjektInfo* p, int32_t value) {
    SampleInfo* t = FirstTrack(p);
    return p->pi_MarkFullHeight != 0 && t != nullptr ? t->si_MinValue : value;
}

int32_t NearBorder(ProjektInfo* p, const ViewRect* view, int32_t pos) {
    // Summed in 64 bits and clamped, since the offset added to a position could overflow 32 bits.
    const int64_t border = int64_t{pos} + NearestBorderOffset(p, pos, 0);
    const int32_t b = static_cast<int32_t>(std::clamp<int64_t>(border, INT32_MIN, INT32_MAX));
    // The distance is measured in pixels, so the pull feels the same at every zoom: a border 9
    // pixels away catches the position, one 10 away does not.
    return std::abs(int64_t{SampleToPixelX(view, b)} - SampleToPixelX(view, pos)) < kSnapPixels
               ? b
               : pos;
}

void PressOnCursor(ProjektInfo* p, uint32_t keys) {
    Services& services = CurrentServices();
    PlayListEntry* c = p->pi_CurrentCursor;
    if (c == nullptr) {
        return;
    }
    const int32_t at = c->ple_SourceStart;
    MarkedRange next = p->pi_MarkedRange;
    if ((keys & kKeyShift) != 0) {
        ShiftExtended = 1;
        // A cursor past the start becomes the new end. Otherwise the old start becomes the end:
        // 100 to 200 with the cursor at 50 gives 50 to 100.
        if (at > next.mr_Start) {
            next.mr_End = at;
        } else {
            next.mr_End = next.mr_Start;
            next.mr_Start = at;
        }
        DrawInAllTrackViews(p, &p->pi_MarkedRange);
        StoreMarked(p, next);
        DrawInAllTrackViews(p, &p->pi_MarkedRange);
        return;
    }
    if (IsNamed(c, "E") || IsNamed(c, "S")) {
        const bool end = IsNamed(c, "E");
        // The old edge is read from the marked range here, so this must run before
        // SetMarkedRangeBounds replaces it.
        services.XorRowRange(p, end ? p->pi_MarkedRange.mr_End : p->pi_MarkedRange.mr_Start, at);
        SetMarkedRangeBounds(p, end ? p->pi_MarkedRange.mr_Start : at,
                             end ? at : p->pi_MarkedRange.mr_End);
        services.DrawVideoPreview(p, at);
        return;
    }
    // Any other cursor pulls the S cursor to its place, and the range is then rebuilt from the
    // cursors.
    if (PlayListEntry* s = FindCursorEntry(p, "S")) {
        MoveCursor(p, s, at);
        MarkedRangeFromCursors(p);
    }
    services.FlagPlayDocumentChanged(p);
    services.DrawCursorMarks(p);
}

void PressInView(ProjektInfo* p, int32_t x, int32_t y, uint32_t keys) {
    RangeMode = 1;
    DragAxis = 0;
    ViewRect* view = FindViewRectAtPoint(p, x, y);
    if (view == nullptr) {
        return;
    }
    int32_t pos = PixelXToSample(view, x);
    const int32_t value = PixelYToValue(view, y);
    PressPosition = pos;
    RangeDragActive = 1;
    p->pi_CurrentRange = nullptr;
    // Saved before any change, so the range from before the press can still be found.
    p->pi_PreviousMarkedRange = p->pi_MarkedRange;
    const MarkedRange old = p->pi_MarkedRange;
    if (InsideMarked(old, pos, value)) {
        PressInsideMarked = 1;
        return;
    }
    PressInsideMarked = 0;
    // Shift extends only from outside: with 100 to 200 marked, a press at 250 gives 100 to 250 and
    // one at 40 gives 40 to 200. The position is taken unsnapped.
    if ((keys & kKeyShift) != 0 && (pos > old.mr_End || pos < old.mr_Start)) {
        ShiftExtended = 1;
        MarkedRange next = old;
        (pos > old.mr_End ? next.mr_End : next.mr_Start) = pos;
        DrawInAllTrackViews(p, &p->pi_MarkedRange);
        StoreMarked(p, next);
        DrawInAllTrackViews(p, &p->pi_MarkedRange);
        AnnounceMarked(p);
        return;
    }
    DrawInAllTrackViews(p, &p->pi_MarkedRange);
    MarkedRange next = old;
    // The new range starts empty at the press, free, at a near object border (mode 1) or on the
    // grid (modes 2 to 4). With any other snap mode the old start and end remain.
    if (p->pi_SnapOn == 0) {
        next.mr_Start = next.mr_End = pos;
    } else if (p->pi_SnapMode == 1) {
        pos = NearBorder(p, view, pos);
        next.mr_Start = next.mr_End = pos;
    } else if (p->pi_SnapMode >= 2 && p->pi_SnapMode <= 4) {
        next.mr_Start = next.mr_End = GridPoint(p, pos);
    }
    SampleInfo* first = FirstTrack(p);
    if (p->pi_MarkFullHeight != 0 && first != nullptr) {
        next.mr_BottomValue = first->si_MinValue;
        next.mr_TopValue = first->si_MaxValue;
    } else {
        next.mr_BottomValue = next.mr_TopValue = value;
    }
    // The draw above still sees the old range and the one below sees the new, so the store has to
    // stay between them.
    StoreMarked(p, next);
    DrawInAllTrackViews(p, &p->pi_MarkedRange);
    AnnounceMarked(p);
}

void DragCursor(ProjektInfo* p, int32_t x) {
    Services& services = CurrentServices();
    PlayListEntry* c = p->pi_CurrentCursor;
    if (c == nullptr) {
        return;
    }
    // Clamped after snapping, because a snapped position could lie before 0 or past the project's
    // end.
    const int32_t l =
        std::clamp(SnapToGrid(p, HitCursorView, PixelXToSample(HitCursorView, x)), 0, p->pi_Size);
    const bool end = IsNamed(c, "E");
    if (end || IsNamed(c, "S")) {
        services.XorRowRange(p, c->ple_SourceStart, l);
        SetMarkedRangeBounds(p, end ? p->pi_MarkedRange.mr_Start : l,
                             end ? l : p->pi_MarkedRange.mr_End);
        c->ple_Flags &= ~kCursorFollowsLength;
        services.DrawVideoPreview(p, l);
    } else if (p->pi_Kind == KIND_ARRANGEMENT) {
        services.XorRowRange(p, c->ple_SourceStart, l);
        SetMarkedRangeBounds(p, c->ple_SourceStart, c->ple_SourceStart);
        services.FlagPlayDocumentChanged(p);
        services.SendCmCursorPosition(p);
    } else {
        // Outside an arrangement only S and E can be dragged; the return leaves other cursors
        // where they are.
        return;
    }
    // Written last, since XorRowRange above needs the old position as the other end of its strip.
    c->ple_SourceStart = c->ple_SourceEnd = l;
}

void MoveInView(ProjektInfo* p, int32_t x, int32_t y, uint32_t shift) {
    ViewRect* view = FindViewRectAtPoint(p, x, y);
    if (view == nullptr) {
        return;
    }
    int32_t h = PixelXToSample(view, x);
    const int32_t value = PixelYToValue(view, y);
    if (p->pi_SnapOn != 0) {
        if (p->pi_SnapMode == 1) {
            h = NearBorder(p, view, h);
        } else if (p->pi_SnapMode >= 2 && p->pi_SnapMode <= 4) {
            h = GridPoint(p, h);
        }
    }
    MarkedRange next = p->pi_MarkedRange;
    if (PressInsideMarked == 0) {
        // The start stays where the press put it and only the end follows the mouse, so dragging
        // left makes the end smaller than the start.
        if (DragAxis != kAxisValue) {
            next.mr_End = h;
        }
        if (DragAxis != kAxisPositions) {
            next.mr_BottomValue = BottomFor(p, value);
        }
        SetMarkedRange(p, &p->pi_MarkedRange, &next);
        return;
    }
    if (shift != 0) {
        // Shift slides the whole range and keeps its length. In a project of 1000, with 100 to 300
        // marked and the mouse going from 200 to 50, d is 150, the start would be -50, and the
        // range stops at 0 to 200. A range already at the border in the direction of travel is not
        // moved.
        const int64_t d = int64_t{PressPosition} - h;
        if ((next.mr_Start > 0 || d < 0) && (next.mr_End < p->pi_Size || d > 0)) {
            const int64_t length = int64_t{next.mr_End} - next.mr_Start;
            int64_t start = next.mr_Start - d;
            int64_t end = next.mr_End - d;
            if (start < 0) {
                start = 0;
                end = length;
            }
            if (end > p->pi_Size) {
                end = p->pi_Size;
                start = end - length;
            }
            next.mr_Start = static_cast<int32_t>(start);
            next.mr_End = static_cast<int32_t>(end);
            SetMarkedRange(p, &p->pi_MarkedRange, &next);
        }
        // Each move counts from the one before, so the reference advances even when the range
        // could not move.
        PressPosition = h;
        return;
    }
    const MarkedRange old = p->pi_MarkedRange;
    // Leaving to the left anchors the drag at the old end: 100 to 200 with the mouse at 90 is kept
    // as 200 to 90 until the release swaps it. Later moves then change only the end.
    if (h <= old.mr_Start) {
        DragAxis = kAxisPositions;
        next.mr_Start = old.mr_End;
        next.mr_End = h;
    } else if (h >= old.mr_End) {
        DragAxis = kAxisPositions;
        next.mr_End = h;
    } else if (value <= old.mr_BottomValue) {
        DragAxis = kAxisValue;
        next.mr_BottomValue = BottomFor(p, value);
    } else if (value >= old.mr_TopValue) {
        // Leaving over the top anchors at the old bottom, which is stored as the top; the release
        // swaps the two if they are still reversed.
        DragAxis = kAxisValue;
        next.mr_TopValue = old.mr_BottomValue;
        next.mr_BottomValue = BottomFor(p, value);
    } else {
        return;
    }
    SetMarkedRange(p, &p->pi_MarkedRange, &next);
    // From here on MoveInView takes the plain path, with DragAxis deciding which side may change.
    PressInsideMarked = 0;
}

// The pending physical project's tracks become objects of the target at
// the outline's place.
void DropDraggedProjekt() {
    ProjektInfo* source = PendingDropProjekt;
    ProjektInfo* target = ClipDragTarget;
    // Cleared before anything else, so when CommitDraggedClip calls again during the same release
    // nothing is inserted twice.
    PendingDropProjekt = nullptr;
    if (source == nullptr || target == nullptr) {
        return;
    }
    const int32_t position = ClipDragOutline.targetStart;
    const int32_t track = ClipDragTrack;
    FinishPendingDrag(target);
    target->pi_CurrentRange = nullptr;
    gAppState->as_ActivePhysicalProject = source;
    // A sound of another rate goes in resampled, keeping its pitch and length.
    SourceAtArrangementRate(target, source);
    if (InsertProjektIntoArrangement(target, position, track, kDropBackground, 0, 0) != nullptr) {
        CreateUndoProjekt(target);
    }
    ActivateProjectWindow(target);
}

// The outline of a clip of `length` frames over `tracks` tracks at the
// point; a file's outline starts a tenth of its length before the point.
void ShowClipOutline(ProjektInfo* source, ProjektInfo* target, int32_t x, int32_t y,
                     const ClipOutline& clip, bool file) {
    const int32_t track = FindTrackAtPoint(target, x, y);
    ViewRect* view = FindViewRectAtPoint(target, x, y);
    // Off the tracks the last outline stays drawn and remains the place for the drop.
    if (track < 0 || view == nullptr) {
        return;
    }
    // A misfit erases the outline and clears ClipDragTarget, so a release at this point inserts
    // nothing. A media file has no source project and skips the check.
    if (source != nullptr && CheckClipLayoutFits(source, target, track) == 0) {
        FinishPendingDrag(target);
        return;
    }
    if (ClipDragTarget != nullptr) {
        XorClipOutline(ClipDragTarget, ClipDragOutline, ClipDragTrack, ClipDragOutline.tracks);
    }
    ClipOutline outline = clip;
    const int64_t length = int64_t{clip.end} - clip.start;
    int64_t position = PixelXToSample(view, x);
    if (file) {
        position =
            DropLandingPosition(target, static_cast<int32_t>(std::max<int64_t>(0, position)));
        // InsertDraggedSource reads the landing position from here after the outline is gone.
        target->pi_DropPosition = static_cast<int32_t>(position);
    }
    outline.targetStart = static_cast<int32_t>(position);
    // The sum is made in 64 bits and capped, as a long clip far to the right could end beyond
    // INT32_MAX.
    outline.targetEnd = static_cast<int32_t>(std::min<int64_t>(position + length, INT32_MAX));
    XorClipOutline(target, outline, track, outline.tracks);
    ClipDragOutline = outline;
    ClipDragTarget = target;
    ClipDragView = view;
    ClipDragTrack = track;
}

} // namespace

void RangeViewOnLButtonDown(void* dc, ProjektInfo* p, int32_t x, int32_t y, uint32_t keys,
                            MouseCallback) {
    // Reset before the early returns, so a press taken by the header leaves no cursor grabbed from
    // an earlier gesture.
    HitCursorView = nullptr;
    ShiftExtended = 0;
    if (p == nullptr || HandleHeaderPress(p, x, y) != 0) {
        return;
    }
    HitCursorView = FindCursorAtPoint(p, x, y, keys, 1, nullptr);
    if (HitCursorView != nullptr) {
        PressOnCursor(p, keys);
    }
    // Every press in a physical project may turn into a clip drag; it becomes one only if the
    // mouse reaches an arrangement. Until then the moves mark a range as usual.
    if (p->pi_Kind == KIND_PHYSICAL) {
        PendingDropProjekt = p;
    }
    if (EditsObjects(p)) {
        RangeMode = 0;
        ObjectMouseDown(dc, p, x, y, keys);
        return;
    }
    PressInView(p, x, y, keys);
}

void RangeViewOnMouseMove(void*, ProjektInfo* p, int32_t x, int32_t y, uint32_t shift,
                          MouseCallback) {
    if (p == nullptr) {
        return;
    }
    if (ScrollDragging != 0) {
        DragScrollBar(p, x, y);
        return;
    }
    if (HitCursorView != nullptr && ShiftExtended == 0) {
        DragCursor(p, x);
    }
    if (RangeMode == 0) {
        ObjectMouseMove(p, x, y);
        return;
    }
    if (PendingDropProjekt != nullptr) {
        // p is the project that gets the move, which need not be the one pressed in. Over an
        // arrangement the pending clip takes precedence over range marking.
        if (p->pi_Kind == KIND_ARRANGEMENT) {
            DragClipOverArrangement(PendingDropProjekt, p, x, y);
            return;
        }
        // Back over its own project, the no-drop sign of a misfit is taken down.
        if (p == PendingDropProjekt) {
            CurrentServices().EndBusy();
            NoDropShown = 0;
        }
    }
    if (RangeDragActive == 0) {
        return;
    }
    MoveInView(p, x, y, shift);
}

void RangeViewOnLButtonUp(void* dc, ProjektInfo* p, uint32_t keys, MouseCallback callback) {
    NoDropShown = 0;
    if (p == nullptr) {
        // A release without a project gives up the pending clip instead of inserting it.
        PendingDropProjekt = nullptr;
        RangeDragActive = 0;
        return;
    }
    Services& services = CurrentServices();
    EndScrollBarDrag(p);
    services.RedrawPendingTrack(p);
    DropDraggedProjekt();
    if (HitCursorView != nullptr && ShiftExtended == 0) {
        if (PlayListEntry* c = p->pi_CurrentCursor) {
            // DragCursor only wrote the new position into the cursor's fields; MoveCursor now
            // places it there properly. S and E then define the range, while any other cursor
            // collapses it to its own position.
            MoveCursor(p, c, c->ple_SourceStart);
            if (IsNamed(c, "S") || IsNamed(c, "E")) {
                MarkedRangeFromCursors(p);
                if (callback != nullptr) {
                    callback(p);
                }
            } else {
                SetMarkedRangeBounds(p, c->ple_SourceStart, c->ple_SourceStart);
            }
        }
        services.DrawCursorMarks(p);
        services.SyncMciVideoPosition(p);
    }
    // Cleared ahead of the object branch's return, or later moves would go on dragging the cursor.
    HitCursorView = nullptr;
    if (EditsObjects(p)) {
        RangeDragActive = 0;
        CommitDraggedClip(dc, p, keys);
        return;
    }
    MarkedRange m = p->pi_MarkedRange;
    // MoveInView may leave the range reversed, but InsideMarked and the Shift press need the start
    // before the end.
    if (m.mr_Start > m.mr_End) {
        std::swap(m.mr_Start, m.mr_End);
    }
    // An empty range gets half the first track's value span: -32768 to 32767 becomes -16384 to
    // 16383.
    if (m.mr_Start == m.mr_End) {
        if (SampleInfo* t = FirstTrack(p)) {
            m.mr_BottomValue = t->si_MinValue / 2;
            m.mr_TopValue = t->si_MaxValue / 2;
        }
    } else if (m.mr_BottomValue > m.mr_TopValue) {
        std::swap(m.mr_BottomValue, m.mr_TopValue);
    }
    if (std::memcmp(&m, &p->pi_MarkedRange, sizeof m) != 0) {
        StoreMarked(p, m);
    }
    RangeDragActive = 0;
}

void RangeViewOnLButtonDblClk(void*, ProjektInfo* p, int32_t x, int32_t y, uint32_t keys) {
    if (p == nullptr) {
        return;
    }
    const int32_t bar = FindScrollBarAtPoint(p, x, y);
    if (bar >= 0) {
        // Bar numbers run through the views twice: those below kMaxViews page up and down, the
        // others left and right. The remainder is the view, so bar kMaxViews + 2 belongs to view
        // 2.
        p->pi_ActiveView = bar % kMaxViews;
        MarkActiveView(p);
        if (bar < kMaxViews) {
            if (p->pi_Kind == KIND_ARRANGEMENT) {
                const int side = ScrollBarThumbSide(p, bar, x, y, 0);
                side<0 ? PageUp(p) : side> 0 ? PageDown(p) : ZoomToFullHeight(p, 1);
            }
        } else {
            const int side = ScrollBarThumbSide(p, bar, x, y, 2);
            side<0 ? PageViewLeft(p) : side> 0 ? PageViewRight(p) : ZoomToWholeLength(p, 1);
        }
        return;
    }
    if (HandleViewButtons(p, x, y) != 0 || SelectRangeAtPoint(p, x, y) != 0) {
        return;
    }
    if (EditsObjects(p)) {
        OpenObjectAtPoint(p, x, y, keys);
        return;
    }
    ViewRect* view = FindViewRectAtPoint(p, x, y);
    if (view == nullptr) {
        return;
    }
    p->pi_PreviousMarkedRange = p->pi_MarkedRange;
    const MarkedRange m = p->pi_MarkedRange;
    // Zooms in only if the view shows something beyond the range; a view already within it zooms
    // out instead.
    if (InsideMarked(m, PixelXToSample(view, x), PixelYToValue(view, y)) &&
        (view->vr_Start < m.mr_Start || view->vr_End > m.mr_End)) {
        ShowMarkedRange(p, 1);
        DrawInAllTrackViews(p, &p->pi_MarkedRange);
        // The range is collapsed to its start only after ShowMarkedRange has used its full extent;
        // pi_PreviousMarkedRange keeps it.
        MarkedRange collapsed = m;
        collapsed.mr_End = collapsed.mr_Start;
        StoreMarked(p, collapsed);
        DrawInAllTrackViews(p, &p->pi_MarkedRange);
    } else {
        ZoomOutView(p);
    }
}

void RangeViewOnRButtonDown(void* dc, ProjektInfo* p, int32_t x, int32_t y, uint32_t keys) {
    if (p == nullptr) {
        return;
    }
    const int32_t bar = FindScrollBarAtPoint(p, x, y);
    if (bar < 0) {
        if (p->pi_Kind == KIND_PHYSICAL) {
            PendingDropProjekt = p;
        } else if (p->pi_Kind == KIND_ARRANGEMENT) {
            // Unlike the left button, the right one edits objects whatever MouseMode is.
            RangeMode = 0;
            ObjectMouseDown(dc, p, x, y, keys | kKeyRightButton);
        }
        return;
    }
    if (bar < kMaxViews) {
        return;
    }
    p->pi_ActiveView = bar % kMaxViews;
    MarkActiveView(p);
    // Beside the thumb the view jumps to the previous or next object border; on the thumb nothing
    // happens.
    const int side = ScrollBarThumbSide(p, bar, x, y, 0);
    if (side < 0) {
        CenterOnPreviousObjectBorder(p);
    } else if (side > 0) {
        CenterOnNextObjectBorder(p);
    }
}

void CommitDraggedClip(void* dc, ProjektInfo* p, uint32_t keys) {
    DropDraggedProjekt();
    ObjectMouseUp(dc, p, keys);
}

// A cursor press that extended the range with Shift is no cursor drag, matching the tests in the
// move and release handlers.
bool MouseDragInProgress() {
    return RangeDragActive != 0 || ObjectDrag.dragging != 0 || ObjectDrag.lasso != 0 ||
           ObjectDrag.scrubbing != 0 || (HitCursorView != nullptr && ShiftExtended == 0) ||
           ScrollDragging != 0;
}

int32_t ScrollBarDragType() {
    // One is added so that a drag of kind 0 differs from no drag.
    return ScrollDragging != 0 ? ScrollDragKind + 1 : 0;
}

bool ClipDragPending() {
    // True from the press on, even before an outline has been drawn.
    return PendingDropProjekt != nullptr;
}

void DropPendingClip(ProjektInfo* target, int32_t x, int32_t y) {
    if (target == nullptr || target->pi_Kind != KIND_ARRANGEMENT) {
        return;
    }
    int64_t length = CurrentFileFormat.length;
    // With the option set, a file of 88200 frames at 44100 is outlined with 44100 frames, while
    // one at 22050 or less keeps its length.
    if ((OptionFlags & kHalveRateOption) != 0 && CurrentFileFormat.rate > kHalvedRateAbove) {
        length /= 2;
    }
    ClipOutline clip{};
    clip.end = static_cast<int32_t>(std::clamp<int64_t>(length, 0, INT32_MAX));
    clip.volume = kFullHeight;
    // At least one track, so a format without channels still gets an outline.
    clip.tracks = (OptionFlags & kMonoOption) != 0 ? 1 : std::max(1, CurrentFileFormat.channels);
    ShowClipOutline(nullptr, target, x, y, clip, true);
}

void DragClipOverArrangement(ProjektInfo* source, ProjektInfo* target, int32_t x, int32_t y) {
    if (source == nullptr || target == nullptr || target->pi_Kind != KIND_ARRANGEMENT) {
        return;
    }
    ClipOutline clip{};
    // The source's range may still be reversed, as its own drag has not been released.
    clip.start = std::min(source->pi_MarkedRange.mr_Start, source->pi_MarkedRange.mr_End);
    clip.end = std::max(source->pi_MarkedRange.mr_Start, source->pi_MarkedRange.mr_End);
    clip.volume = kFullHeight;
    clip.tracks = source->pi_TrackCount;
    ShowClipOutline(source, target, x, y, clip, false);
}

// Compares the source's tracks with the target's from trackIndex on and stops at the first misfit.
// Tracks that would fall below the target's last one count as fitting: two tracks over the last
// track compare just the first.
int CheckClipLayoutFits(ProjektInfo* source, ProjektInfo* target, int32_t trackIndex) {
    bool fits = true;
    for (auto [track, k] : Indexed(Tracks(source))) {
        const SampleInfo* to = TrackAt(target, trackIndex + k);
        if (to == nullptr) {
            break;
        }
        fits = IsStereo(track) == IsStereo(to);
        if (!fits) {
            break;
        }
    }
    if (!fits) {
        CurrentServices().BeginBusy();
        NoDropShown = 1;
        return 0;
    }
    CurrentServices().EndBusy();
    NoDropShown = 0;
    return 1;
}

// Draws the shown outline once more, which erases it. Clearing ClipDragTarget keeps a second call
// from drawing it back.
void FinishPendingDrag(ProjektInfo*) {
    if (ClipDragTarget != nullptr) {
        XorClipOutline(ClipDragTarget, ClipDragOutline, ClipDragTrack, ClipDragOutline.tracks);
    }
    ClipDragTarget = nullptr;
    ClipDragView = nullptr;
}
