/*
 * Carries a mouse gesture over an arrangement from press to release: dragging objects by body,
 * edge, fade or volume, drawing a selection rectangle, scrubbing, or erasing, splitting and
 * playing what was pressed. ObjectMouseDown picks the gesture and fills ObjectDrag;
 * ObjectMouseMove turns each pointer step into a snapped delta that ApplyEntryDrag limits and
 * applies; ObjectMouseUp finishes with crossfades, redraw and an undo step. ObjectDrag and the two
 * redraw mark tables hold the state between these calls, so the order press, moves, release
 * matters. Changes to linked entries are made under the engine lock because the renderer reads the
 * same entries.
 */
#include "arranger/model/edit/object_drag.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/flag_words.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"

// One state for the whole program, not one per project: a drag can start in startProject and
// continue in another arrangement, which then becomes currentProject.
ObjectDragState ObjectDrag;
// Marks tracks that received objects, while TrackRedrawMarks marks the tracks they came from.
// RedrawMarkedTracks draws a track marked in either table.
uint8_t TrackRedrawMarksTarget[kRedrawMarkTracks] = {};

namespace {

// Measured in pixels, so the snapping reach in samples grows as the view is zoomed out.
constexpr int32_t kSnapPixels = 10;
constexpr int32_t kScrollMargin = 30;
// Length in samples of the marked range that follows the pointer while scrubbing.
constexpr int32_t kScrubSpan = 10000;
constexpr int32_t kLowestVolume = 10000;
// ple_Volume is stored this much above the value scale of the views: a volume of 32768 is drawn at
// value 0, and kLowestVolume at -22768.
constexpr int32_t kVolumeOffset = 32768;
constexpr int32_t kDragCursor = 1011;
constexpr uint32_t kPlayOnce = 0x8;
// Includes the kPlayOnce bit, which is why a scrub clears that bit again before it starts
// playback.
constexpr uint32_t kPlayEntrySpan = 0x88;
constexpr uint32_t kSourceInMemoryOrOnDisk = MEM_RAM | MEM_DISK;
constexpr uint32_t kSourcePlayable = 0xB;

constexpr uint32_t kSynthStop = 10;
// Also set in the 0x60 that ObjectMouseMove passes, so the video preview is left alone on each
// step and refreshed on release.
constexpr uint32_t kRedrawNoPreview = 0x20;

uint32_t SourceFlags(const PlayListEntry* e) {
    return e->ple_Sample != nullptr ? e->ple_Sample->si_Flags : 0;
}

// Tracks past the table limit are silently left unmarked, which keeps the mark functions from
// writing outside the arrays.
bool InRedrawTables(int32_t i) {
    return i >= 0 && i < kRedrawTrackLimit;
}

void MarkSource(int32_t i) {
    if (InRedrawTables(i)) {
        TrackRedrawMarks[i] = 1;
    }
}

void MarkTarget(int32_t i) {
    if (InRedrawTables(i)) {
        TrackRedrawMarksTarget[i] = 1;
    }
}

// A linked entry's flags change under the engine lock: the renderer reads
// the loop and crossfade bits.
void SetEntryFlags(PlayListEntry* e, uint32_t flags) {
    // Takes the lock only when the flags really change, so reselecting a selected object does not
    // hold up the renderer.
    if (flags != e->ple_Flags) {
        EngineEditLock lock;
        e->ple_Flags = flags;
    }
}

void DeselectAll(ProjektInfo* p) {
    MarkEntriesForRedraw(p, INT32_MIN, INT32_MAX);
}

// Selecting one object also selects its group; group id 0 means the object belongs to none. The
// preview flag is dropped in the same write.
void SelectEntry(ProjektInfo* p, PlayListEntry* e) {
    SetEntryFlags(e, WithSelection(e->ple_Flags, true) & ~PLE_PREVIEW);
    if (e->ple_GroupId != 0) {
        SelectGroup(p, e->ple_GroupId);
    }
}

bool Rippling() {
    return (MouseMode & kMouseRipple) != 0;
}

bool ObjectEditingAllowed() {
    return MouseMode == 0 || (MouseMode & kMouseObjectEdit) != 0;
}

// Gives 0 when no view lies under the point, which a caller cannot tell apart from a real position
// 0.
int32_t PositionAt(ProjektInfo* p, int32_t x, int32_t y) {
    ViewRect* view = FindViewRectAtPoint(p, x, y);
    return view != nullptr ? PixelXToSample(view, x) : 0;
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The play flags and both entries are set before playback is toggled, so that they are in place
// when it starts. The second entry is the selected stereo partner of the first.
void PlayEntryAlone(ProjektInfo* p, PlayListEntry* e) {
    std::atomic_ref<uint32_t>(p->pi_PlayFlags).store(kPlayEntrySpan, std::memory_order_relaxed);
    p->pi_SynthEntry = e;
    p->pi_SynthEntry2 = FindSelectedStereoPartner(p, e);
    CurrentServices().TogglePlayback(p, true);
}

// Lock marks keep an object out of a drag when the option of the mode is on.
bool TakesPart(const PlayListEntry* e, ObjectDragMode mode) {
    if (!IsSelected(e)) {
        return false;
    }
    if ((e->ple_Flags & PLE_LOCK_MARK) == 0) {
        return true;
    }
    uint32_t option = kOptionLockMove;
    switch (mode) {
    case ObjectDragMode::Volume:
        option = kOptionLockVolume;
        break;
    case ObjectDragMode::FadeIn:
    case ObjectDragMode::FadeOut:
        option = kOptionLockFades;
        break;
    case ObjectDragMode::LeftEdge:
    case ObjectDragMode::RightEdge:
        option = kOptionLockEdges;
        break;
    case ObjectDragMode::Move:
        break;
    }
    return (OptionFlags & option) == 0;
}

// The mouse mode stretches only the object under the pointer, whereas PLE_TEMPO_HANDLE makes an
// object stretch whenever its right edge is dragged along.
bool StretchesVideo(const PlayListEntry* e) {
    if (!IsVideoSource(e)) {
        return false;
    }
    return ((MouseMode & kMouseVideoStretch) != 0 && e == ObjectDrag.draggedEntry) ||
           (e->ple_Flags & PLE_TEMPO_HANDLE) != 0;
}

// si_Length counts the samples of all channels together, so 200000 samples in 2 channels are
// 100000 frames. Without a sample the result is INT32_MAX, which in practice sets no limit.
int32_t SourceFrames(const PlayListEntry* e) {
    const SampleInfo* s = e->ple_Sample;
    if (s == nullptr) {
        return INT32_MAX;
    }
    return s->si_Channels > 1 ? s->si_Length / s->si_Channels : s->si_Length;
}

// Keeps length times stretch constant relative to the press: 48000 samples at stretch 1.0 dragged
// out to 96000 give 0.5. A length of 0 or less gives 0, which callers treat as not allowed.
double StretchFor(int64_t length) {
    if (length <= 0) {
        return 0;
    }
    return static_cast<double>(ObjectDrag.pressLength) * ObjectDrag.pressStretch /
           static_cast<double>(length);
}

// The step's delta reduced so that no taking-part object crosses 0, its
// fades or its source.
int64_t ClampDelta(ProjektInfo* source, int64_t delta, const PlayListEntry* ref) {
    const ObjectDragMode mode = ObjectDrag.mode;
    ForEachTrack(source, [&](SampleInfo* t, int32_t) {
        ForEachEntry(t, [&](PlayListEntry* e) {
            if (!TakesPart(e, mode)) {
                return;
            }
            const int64_t start = e->ple_Start;
            const int64_t end = e->ple_End;
            const int64_t fin = e->ple_FadeIn;
            const int64_t fout = e->ple_FadeOut;
            switch (mode) {
            case ObjectDragMode::LeftEdge:
                if (e->ple_Start == ref->ple_Start) {
                    // The start can go left only as far as source material exists, and right only
                    // until the two fades meet. With start 1000, end 5000, fades of 500 each and
                    // source start 200, delta stays within -200 to 3000.
                    delta = std::max(delta, -int64_t{e->ple_SourceStart});
                    delta = std::min(delta, end - fout - start - fin);
                }
                break;
            case ObjectDragMode::RightEdge:
                if (e->ple_End == ref->ple_End) {
                    // Shortening stops where the fades touch. With start 0, end 4000 and fades of
                    // 300 and 700, delta is at least -3000.
                    delta = std::max(delta, start + fin + fout - end);
                    // A looped object may grow past the end of its source; others stop at the last
                    // source frame.
                    if ((e->ple_Flags & PLE_LOOPED) == 0) {
                        delta = std::min(delta, int64_t{SourceFrames(e)} - e->ple_SourceEnd);
                    }
                    if (StretchesVideo(e)) {
                        const double s = StretchFor(end - start + delta);
                        // A stretch outside 0.1 to 5.0 cancels the step instead of cutting it
                        // short, so the edge waits until the pointer is back in range.
                        if (s < 0.1 || s > 5.0) {
                            delta = 0;
                        }
                    }
                }
                break;
            case ObjectDragMode::FadeOut:
                if (e->ple_End == ref->ple_End && e->ple_FadeOut == ref->ple_FadeOut) {
                    // A positive delta shortens the fade-out and a negative one lengthens it,
                    // because delta follows the inner end of the fade. The limits are a fade of 0
                    // and the end of the fade-in.
                    delta = std::min(delta, fout);
                    delta = std::max(delta, start + fin + fout - end);
                }
                break;
            case ObjectDragMode::FadeIn:
                if (e->ple_Start == ref->ple_Start && e->ple_FadeIn == ref->ple_FadeIn) {
                    // The end of the fade-in can return to the object's start and advance to the
                    // beginning of the fade-out.
                    delta = std::max(delta, -fin);
                    delta = std::min(delta, end - fout - start - fin);
                }
                break;
            case ObjectDragMode::Move:
                // The leftmost object limits the move: with starts at 300 and 900, a delta of -500
                // becomes -300 for both, so their distance is kept.
                delta = std::max(delta, -start);
                break;
            case ObjectDragMode::Volume:
                break;
            }
        });
    });
    return delta;
}

// Applies the clamped step to one taking-part entry (already out of its
// track); true when SelectSourceRange must follow.
bool ApplyToEntry(PlayListEntry* e, int32_t delta, const PlayListEntry* ref) {
    switch (ObjectDrag.mode) {
    case ObjectDragMode::LeftEdge:
        if (e->ple_Start == ref->ple_Start) {
            e->ple_Start += delta;
            // The source start moves with the edge, so the material that stays audible keeps its
            // place on the time line.
            e->ple_SourceStart += delta;
            // The snap offset counts from the object's start. Normally it is corrected so the snap
            // point stays put: start 1000 and offset 300, moved by 100, become 1100 and 200, still
            // 1300. In a crossfade whose offset equals the fade-in, the snap point instead travels
            // with the end of the fade.
            const bool keeps =
                (e->ple_Flags & PLE_CROSSFADE) != 0 && e->ple_SnapOffset == e->ple_FadeIn;
            if (e->ple_SnapOffset != 0 && !keeps) {
                e->ple_SnapOffset -= delta;
            }
            return true;
        }
        break;
    case ObjectDragMode::RightEdge:
        if (e->ple_End == ref->ple_End) {
            e->ple_End += delta;
            e->ple_SourceEnd += delta;
            // Stretch and loop points are worked out from the values at the press, not from the
            // last step, so rounding does not pile up. If stretch falls from 1.0 to 0.5, a loop
            // start saved as 1000 becomes 2000.
            if (StretchesVideo(e)) {
                const double s = StretchFor(int64_t{e->ple_End} - e->ple_Start);
                if (s > 0) {
                    e->ple_Stretch = static_cast<float>(s);
                    e->ple_LoopStart =
                        static_cast<int32_t>(e->ple_SavedLoopStart * ObjectDrag.pressStretch / s);
                    e->ple_LoopEnd =
                        static_cast<int32_t>(e->ple_SavedLoopEnd * ObjectDrag.pressStretch / s);
                }
            }
            return true;
        }
        break;
    case ObjectDragMode::FadeOut:
        if (e->ple_End == ref->ple_End && e->ple_FadeOut == ref->ple_FadeOut) {
            e->ple_FadeOut -= std::min(delta, e->ple_FadeOut);
        }
        break;
    case ObjectDragMode::FadeIn:
        if (e->ple_Start == ref->ple_Start && e->ple_FadeIn == ref->ple_FadeIn) {
            const int32_t d = std::max(delta, -e->ple_FadeIn);
            // Must be tested before the fade-in changes, since the equality is what shows that the
            // snap point sits on the end of the fade.
            if ((e->ple_Flags & PLE_CROSSFADE) != 0 && e->ple_SnapOffset == e->ple_FadeIn) {
                e->ple_SnapOffset += d;
            }
            e->ple_FadeIn += d;
        }
        break;
    case ObjectDragMode::Move:
        e->ple_Start += delta;
        e->ple_End += delta;
        break;
    case ObjectDragMode::Volume:
        break;
    }
    return false;
}

// A crossfade object whose fade-in now reaches past the end of the object
// before it stretches that object to the end of the fade, as far as its
// source allows.
void ExtendIntoCrossfades(SampleInfo* t) {
    for (PlayListEntry* early : Entries(t)) {
        PlayListEntry* late = Next(early);
        if (late == nullptr) {
            break;
        }
        if (!IsSelected(late) || IsSelected(early) || (late->ple_Flags & PLE_CROSSFADE) == 0) {
            continue;
        }
        const int64_t fadeEnd = int64_t{late->ple_Start} + late->ple_FadeIn;
        // Skips pairs that do not overlap and those where the earlier object already covers the
        // whole fade.
        if (early->ple_End <= late->ple_Start || early->ple_End >= fadeEnd) {
            continue;
        }
        // The arrangement position at which the earlier object's source runs out. With start 0,
        // source start 0 and 1100 frames this is 1100; if the later object starts at 900 with a
        // fade-in of 300, the wanted end of 1200 is cut to 1100.
        const int64_t room =
            int64_t{SourceFrames(early)} - early->ple_SourceStart + early->ple_Start;
        const int64_t end = std::min(fadeEnd, room);
        if (end > early->ple_End) {
            early->ple_SourceEnd += static_cast<int32_t>(end - early->ple_End);
            early->ple_End = static_cast<int32_t>(end);
        }
    }
}

// The order of the tests decides which handle wins where they overlap: left edge, fade-in, right
// edge, fade-out, then volume. A press on none of them means a move.
void DragModeAtPress(PlayListEntry* e, ViewRect* view, int32_t x, int32_t y) {
    auto inside = [&](const EntryRect& r) { return InsideEntryHandle(*e, r, *view, x, y); };
    ObjectDrag.mode = ObjectDragMode::Move;
    if (inside(e->ple_LeftEdgeRect)) {
        ObjectDrag.mode = ObjectDragMode::LeftEdge;
    } else if (inside(e->ple_FadeInRect)) {
        ObjectDrag.mode = ObjectDragMode::FadeIn;
    } else if (inside(e->ple_RightEdgeRect)) {
        ObjectDrag.mode = ObjectDragMode::RightEdge;
    } else if (inside(e->ple_FadeOutRect)) {
        ObjectDrag.mode = ObjectDragMode::FadeOut;
    } else if (inside(e->ple_VolumeRect)) {
        ObjectDrag.mode = ObjectDragMode::Volume;
        // The view is remembered so that a volume drag keeps reading the value scale of this track
        // after the pointer has left it.
        ObjectDrag.volumeView = view;
    } else {
        CurrentServices().ShowMouseCursor(kDragCursor);
    }
}

// The anchor is the arrangement position of whatever is being dragged: an edge, the inner end of a
// fade, or the start. ObjectMouseMove shifts it with the pointer.
int32_t AnchorAtPress(const PlayListEntry* e) {
    switch (ObjectDrag.mode) {
    case ObjectDragMode::FadeIn:
        return e->ple_Start + e->ple_FadeIn;
    case ObjectDragMode::FadeOut:
        return e->ple_End - e->ple_FadeOut;
    case ObjectDragMode::RightEdge:
        return e->ple_End;
    default:
        return e->ple_Start;
    }
}

void PressOnObject(ProjektInfo* p, PlayListEntry* e, ViewRect* view, int32_t x, int32_t y,
                   int32_t pos, uint32_t keyFlags) {
    Services& services = CurrentServices();
    // The mode has to be known first: BeginRippleSelection does nothing for a volume drag, and
    // AnchorAtPress depends on it too.
    DragModeAtPress(e, view, x, y);
    // Pressing an object that is already selected keeps the selection, so several objects can be
    // dragged together by one of them.
    if ((keyFlags & kKeyShift) == 0 && !IsSelected(e)) {
        DeselectAll(p);
    }
    SelectSourceRange(e->ple_Projekt, e);
    SelectEntry(p, e);
    BeginRippleSelection(p, e, pos);
    services.UpdatePendingEntryBitmaps(p);
    if ((keyFlags & kKeyCtrl) != 0) {
        // With Ctrl the duplicate is dragged and the original stays. The copy is looked up as the
        // entry following e in its track, and the press values below are then taken from it.
        DuplicateSelectedEntries(p);
        if (PlayListEntry* copy = Next(e)) {
            e = copy;
        }
    }
    ObjectDrag.draggedEntry = e;
    // These press values are the base for StretchFor and for the loop points in ApplyToEntry, so
    // they must stay unchanged for the whole drag.
    ObjectDrag.pressLength = e->ple_End - e->ple_Start;
    ObjectDrag.pressStretch = e->ple_Stretch;
    e->ple_SavedLoopStart = e->ple_LoopStart;
    e->ple_SavedLoopEnd = e->ple_LoopEnd;
    ShowDragInfo(p, e, 1);
    ObjectDrag.anchor = AnchorAtPress(e);
    ObjectDrag.lastPosition = pos;
    ObjectDrag.dragging = 1;
    ObjectDrag.startProject = p;
    ObjectDrag.currentProject = p;
    MarkSelectedTracks(p);
    // DragTrackOffset needs the first and last selected track to keep the selection inside the
    // arrangement.
    UpdateSelectionTrackRange(p);

    if ((MouseMode & kMouseErase) != 0) {
        // Erasing, splitting and listening finish with the press: with dragging at 0, later moves
        // leave the objects alone and the release adds no undo step.
        ObjectDrag.dragging = 0;
        DeleteSelectedEntries(p, 1);
        UpdateArrangementLength(p, 0);
    } else if ((MouseMode & kMouseSplit) != 0) {
        ObjectDrag.dragging = 0;
        SplitSelectedEntriesAt(p, pos);
        RenumberCopiedGroupIds(p);
        if (CurrentSynthInstanceHooks().relink != nullptr) {
            CurrentSynthInstanceHooks().relink(p);
        }
        services.RedrawArrangement(p);
        // The undo step comes last, so it holds the split objects with their new group ids and
        // relinked synths.
        CreateUndoProjekt(p);
    } else if ((MouseMode & kMouseListen) != 0) {
        ObjectDrag.dragging = 0;
        if ((SourceFlags(e) & (kSourceInMemoryOrOnDisk | SI_SYNTH)) != 0) {
            PlayEntryAlone(p, e);
        }
    }
}

void StartLasso(ProjektInfo* p, int32_t x, int32_t y, int32_t pos) {
    LassoState& l = ObjectDrag.lassoRect;
    l.startPosition = l.currentPosition = pos;
    l.startX = l.currentX = x;
    l.startY = l.currentY = y;
    l.startTrack = l.currentTrack = ObjectDrag.pressTrack;
    // The value 2 is what ObjectMouseMove and ObjectMouseUp test for a running rectangle.
    ObjectDrag.lasso = 2;
    // Draws the first rectangle; the next call with the same corners removes it again, as XOR
    // drawing undoes itself.
    XorLassoRect(p);
    ObjectDrag.startProject = p;
}

// Scrolls the view when the pointer nears its left or right edge.
void ScrollAtEdges(ProjektInfo* p, const ViewRect* under, int32_t x) {
    SampleInfo* first = TrackAt(p, 0);
    if (first == nullptr) {
        return;
    }
    // The first view of track 0 serves as the master: it is shifted here and then copied to all
    // tracks, whichever view the pointer is over.
    ViewRect& v = first->si_Views[0];
    // About a thirtieth of the visible span per mouse move, and at least one sample: a span of
    // 300000 scrolls by 10001.
    const int64_t step = (int64_t{v.vr_End} - v.vr_Start) / 30 + 1;
    bool moved = false;
    if (int64_t{x} + kScrollMargin >= int64_t{under->vr_Left} + under->vr_Width) {
        // Scrolls only while the shifted window still ends before the arrangement does; on the
        // left, only while it starts after 0. Start and end move together, so the zoom is kept.
        if (v.vr_End + step < p->pi_Size) {
            v.vr_Start = Clamp32(v.vr_Start + step);
            v.vr_End = Clamp32(v.vr_End + step);
            moved = true;
        }
    } else if (int64_t{x} <= int64_t{under->vr_Left} + kScrollMargin) {
        if (v.vr_Start - step > 0) {
            v.vr_Start = Clamp32(v.vr_Start - step);
            v.vr_End = Clamp32(v.vr_End - step);
            moved = true;
        }
    }
    if (moved) {
        SyncViewToAllTracks(p, 0);
        RedrawChangedViews(p, 1);
    }
}

// Compares pixel columns, not samples. A target 400 samples away is within reach at 100 samples
// per pixel but not at 20.
bool WithinSnap(const ViewRect* view, int64_t a, int64_t b) {
    return std::abs(int64_t{SampleToPixelX(view, Clamp32(a))} - SampleToPixelX(view, Clamp32(b))) <
           kSnapPixels;
}

int64_t BorderCandidate(ProjektInfo* p, const ViewRect* view, int64_t anchor, int64_t s) {
    // The border is looked for near the snap point, anchor plus s, and the offset found is applied
    // to the anchor. If the result is 10 pixels or more away, the anchor stays as it is.
    const int64_t t = anchor + NearestBorderOffset(p, Clamp32(anchor + s), PLE_SELECTED);
    return WithinSnap(view, t, anchor) ? t : anchor;
}

// Returns the position the dragged edge or start should take. With snapping off this is the anchor
// itself.
int64_t SnapTarget(ProjektInfo* p, const ViewRect* view, int64_t anchor, int64_t s, int32_t q) {
    if (p->pi_SnapOn == 0) {
        return anchor;
    }
    if (p->pi_SnapMode == 1) {
        return BorderCandidate(p, view, anchor, s);
    }
    if (p->pi_SnapMode >= 2 && p->pi_SnapMode <= 4 && p->pi_SamplesPerBeat > 0) {
        // The snap point is put on the grid, not the object's start. With anchor 1000, s 200 and a
        // grid point at 1250, the start goes to 1050 so that 1050 plus 200 lies on the grid. If
        // the grid is out of reach, object borders are tried instead.
        const int64_t g = int64_t{GridPoint(p, Clamp32(anchor + s))} - s;
        if (WithinSnap(view, g, anchor)) {
            return g;
        }
        return BorderCandidate(p, view, anchor, s);
    }
    return q;
}

} // namespace

bool InsideEntryHandle(const PlayListEntry& e, const EntryRect& r, const ViewRect& view, int32_t x,
                       int32_t y) {
    // The drawing sets every field to -1 for a handle it did not draw.
    if (r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1) {
        return false;
    }
    // Handle rectangles are stored relative to the object's first pixel column and the bottom of
    // the view, so ly is negative inside the view. All four borders count as inside.
    const int32_t lx = x - SampleToPixelX(&view, e.ple_Start);
    const int32_t ly = y - (view.vr_Top + view.vr_Height);
    return lx >= r.left && lx <= r.right && ly >= r.top && ly <= r.bottom;
}

// Converts a stored volume to the value scale of the views, to compare with what PixelYToValue
// returns.
int32_t EntryTopValue(const PlayListEntry& e) {
    return e.ple_Volume - kVolumeOffset;
}

// Finds the object under a point, or null. Track index and view are handed out even when no object
// is hit.
PlayListEntry* HitTestObject(ProjektInfo* p, int32_t x, int32_t y, bool press, int32_t* trackIndex,
                             ViewRect** viewOut) {
    const int32_t index = FindTrackAtPoint(p, x, y);
    SampleInfo* track = TrackAt(p, index);
    ViewRect* view = FindViewRectAtPoint(p, x, y);
    if (trackIndex != nullptr) {
        *trackIndex = index;
    }
    if (viewOut != nullptr) {
        *viewOut = view;
    }
    if (track == nullptr || view == nullptr) {
        return nullptr;
    }
    const int32_t pos = PixelXToSample(view, x);
    const int32_t value = PixelYToValue(view, y);
    const bool volumes = (track->si_TrackFlags & TF_SHOW_VOLUMES) != 0;
    // Searched from the end of the list, so of two overlapping objects the later one in the track
    // is picked.
    for (PlayListEntry* e : Reversed(Entries(track))) {
        // For a press on a track that does not show volumes, an object counts over its full
        // height. Otherwise the point must not lie above the object's volume line.
        const int32_t top = press && !volumes ? 32767 : EntryTopValue(*e);
        // The bounds are exclusive: a point exactly on the start or end of an object does not hit
        // it.
        if (e->ple_Start < pos && pos < e->ple_End && top >= value) {
            return e;
        }
    }
    return nullptr;
}

void ObjectMouseDown(void*, ProjektInfo* p, int32_t x, int32_t y, uint32_t keyFlags) {
    if (p == nullptr) {
        return;
    }
    Services& services = CurrentServices();
    ClearTrackRedrawMarks();
    // Stays 0 until a move is applied, so a plain click causes neither an undo step nor a change
    // count on release.
    ObjectDrag.moved = 0;
    ObjectDrag.pressTrack = FindTrackAtPoint(p, x, y);
    // A press outside the tracks only clears the selection; no rectangle is started.
    if (ObjectDrag.pressTrack < 0) {
        DeselectAll(p);
        services.UpdatePendingEntryBitmaps(p);
        ObjectDrag.dragging = 0;
        return;
    }
    const int32_t pos = PositionAt(p, x, y);
    if ((MouseMode & kMouseScrub) != 0) {
        if (services.IsPlaying() || (keyFlags & kKeyRightButton) != 0) {
            return;
        }
        services.DrawVideoPreview(p, pos);
        SetMarkedRangeBounds(p, pos, Clamp32(int64_t{pos} + kScrubSpan));
        if (FindPlayableEntry(p) != nullptr) {
            // PlayEntryAlone may have left this bit set, and scrubbing must not inherit it.
            ClearFlagBits(p->pi_PlayFlags, kPlayOnce);
            services.TogglePlayback(p, true);
        }
        ObjectDrag.scrubbing = 1;
        return;
    }
    // While a selection rectangle is still open, a press does not pick up objects.
    if (ObjectEditingAllowed() && ObjectDrag.lasso == 0) {
        ViewRect* view = nullptr;
        if (PlayListEntry* e = HitTestObject(p, x, y, true, nullptr, &view)) {
            PressOnObject(p, e, view, x, y, pos, keyFlags);
            return;
        }
    }
    if ((keyFlags & kKeyShift) == 0) {
        DeselectAll(p);
        services.UpdatePendingEntryBitmaps(p);
    }
    StartLasso(p, x, y, pos);
}

namespace {

// The tracks the selection moves by: the pointer's move in a move drag,
// kept inside the arrangement; none in a ripple drag, which keeps its tracks
// and so is never refused for the stereo kind of a track under the pointer.
int32_t DragTrackOffset(const ProjektInfo* p, int32_t track) {
    int32_t offset = ObjectDrag.mode == ObjectDragMode::Move ? track - ObjectDrag.pressTrack : 0;
    if (Rippling()) {
        offset = 0;
    }
    offset = std::max(offset, -ObjectDrag.firstSelectedTrack);
    // Keeps the last selected track inside the arrangement: with 4 tracks, tracks 1 and 2 selected
    // and a wanted shift of 2, the result is 1.
    if (ObjectDrag.lastSelectedTrack + offset >= p->pi_TrackCount) {
        offset = p->pi_TrackCount - ObjectDrag.lastSelectedTrack - 1;
    }
    return offset;
}

// The samples the drag moves the dragged entry's edge, fade or start by
// (snapped where the mode snaps); a volume drag sets the volume at once.
int64_t DragDelta(ProjektInfo* p, ViewRect* view, PlayListEntry* dragged, int32_t y, int32_t q) {
    const int64_t anchor = ObjectDrag.anchor;
    // Only a move snaps by the snap point inside the object; for the other modes the dragged edge
    // itself is what snaps.
    const int64_t s = ObjectDrag.mode == ObjectDragMode::Move ? dragged->ple_SnapOffset : 0;
    const int64_t t = SnapTarget(p, view, anchor, s, q);
    int64_t delta = 0;
    switch (ObjectDrag.mode) {
    case ObjectDragMode::Volume:
        if (!((dragged->ple_Flags & PLE_LOCK_MARK) != 0 &&
              (OptionFlags & kOptionLockVolume) != 0) &&
            ObjectDrag.volumeView != nullptr) {
            const ViewRect* vv = ObjectDrag.volumeView;
            // Limited at the top by the view and at the bottom by kLowestVolume: a value of -30000
            // would give 2768 and is raised to 10000. ApplyEntryDrag then copies this volume to
            // the other objects taking part.
            const int64_t value = std::min<int64_t>(PixelYToValue(vv, y), vv->vr_TopValue);
            const int32_t volume = Clamp32(std::max<int64_t>(value + kVolumeOffset, kLowestVolume));
            EngineEditLock lock;
            dragged->ple_Volume = volume;
        }
        break;
    case ObjectDragMode::FadeIn:
        delta = anchor - dragged->ple_FadeIn - dragged->ple_Start;
        break;
    case ObjectDragMode::FadeOut:
        delta = int64_t{dragged->ple_FadeOut} - dragged->ple_End + anchor;
        break;
    case ObjectDragMode::RightEdge:
        delta = t - dragged->ple_End;
        break;
    case ObjectDragMode::LeftEdge:
    case ObjectDragMode::Move:
        delta = t - dragged->ple_Start;
        break;
    }
    return delta;
}

} // namespace

void ObjectMouseMove(ProjektInfo* p, int32_t x, int32_t y) {
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT) {
        return;
    }
    Services& services = CurrentServices();
    const int32_t track = FindTrackAtPoint(p, x, y);
    ViewRect* view = FindViewRectAtPoint(p, x, y);
    if (ObjectDrag.scrubbing != 0) {
        if (track >= 0 && view != nullptr) {
            const int32_t pos = PixelXToSample(view, x);
            services.DrawVideoPreview(p, pos);
            SetMarkedRangeBounds(p, pos, Clamp32(int64_t{pos} + kScrubSpan));
        }
        return;
    }
    if (ObjectDrag.lasso == 2 && p == ObjectDrag.startProject) {
        if (track >= 0 && view != nullptr) {
            // The old rectangle must be erased with its old corners before they are overwritten,
            // otherwise it stays on the screen.
            XorLassoRect(p);
            LassoState& l = ObjectDrag.lassoRect;
            l.currentX = x;
            l.currentY = y;
            l.currentPosition = PixelXToSample(view, x);
            l.currentTrack = track;
            XorLassoRect(p);
        }
        return;
    }
    ProjektInfo* current = ObjectDrag.currentProject;
    PlayListEntry* dragged = ObjectDrag.draggedEntry;
    // pressTrack is checked against the project the objects are in now, which may not be the one
    // under the pointer.
    if (ObjectDrag.dragging == 0 || dragged == nullptr || current == nullptr ||
        ObjectDrag.pressTrack < 0 || ObjectDrag.pressTrack >= current->pi_TrackCount || track < 0 ||
        view == nullptr) {
        return;
    }
    // The renderer writes an entry's audible end and fades: the copy is
    // taken under the lock.
    PlayListEntry reference;
    {
        EngineEditLock lock;
        reference = *dragged;
    }
    // Done before the pointer is converted to a position, so the dragged object keeps up with the
    // scrolled view.
    ScrollAtEdges(p, view, x);

    const int32_t offset = DragTrackOffset(p, track);
    // A refused step returns before anchor, lastPosition and pressTrack change, so the next
    // allowed step catches up with the full pointer movement.
    if (CheckStereoMatch(current, p, offset) == 0) {
        ObjectDrag.stereoMismatch = 1;
        return;
    }
    ObjectDrag.stereoMismatch = 0;
    UpdateSelectionTrackRange(current);

    const int32_t q = PixelXToSample(view, x);
    // The anchor gathers the raw pointer movement and never takes the snapped result, which lets
    // an object come loose again. With a border at 1060, an anchor of 1050 puts the start on 1060;
    // moving back 30 samples gives 1020, and once that is out of reach the start goes to 1020.
    ObjectDrag.anchor = Clamp32(int64_t{ObjectDrag.anchor} + q - ObjectDrag.lastPosition);

    const int64_t delta = DragDelta(p, view, dragged, y, q);
    // On entering another arrangement its own selection is cleared before the objects arrive, so
    // that only they are selected there.
    if (p != current) {
        DeselectAll(p);
        services.UpdatePendingEntryBitmaps(p);
    }
    ApplyEntryDrag(current, p, Clamp32(delta), offset, &reference);
    // From now on the objects count as picked up on their new track, otherwise the next step would
    // add the same shift again.
    ObjectDrag.pressTrack += offset;
    ObjectDrag.moved = 1;
    ObjectDrag.lastPosition = q;
    ObjectDrag.currentProject = p;
    UpdateSelectionTrackRange(p);
    RedrawMarkedTracks(p, 0x60);
    ClearTrackRedrawMarks();
    ShowDragInfo(p, dragged, 0);
    if (Rippling()) {
        ObjectDrag.ripplePointer = q;
    }
}

void ObjectMouseUp(void*, ProjektInfo* p, uint32_t keyFlags) {
    if (p == nullptr) {
        return;
    }
    Services& services = CurrentServices();
    if ((MouseMode & kMouseScrub) != 0) {
        // Scrubbing changes no objects, so the release ends here: synths are told to stop before
        // playback does, then the S cursor is put at the last scrubbed position.
        ObjectDrag.scrubbing = 0;
        if (services.IsPlaying()) {
            if (CurrentSynthInstanceHooks().notifyAll != nullptr) {
                CurrentSynthInstanceHooks().notifyAll(kSynthStop);
            }
            services.StopPlayback();
        }
        if (PlayListEntry* s = FindCursorEntry(p, "S")) {
            MoveCursor(p, s, p->pi_MarkedRange.mr_Start);
        }
        MarkedRangeFromCursors(p);
        services.DrawCursorMarks(p);
        return;
    }
    // The message waits for the release so it does not interrupt the drag. The objects stay where
    // the last accepted step put them.
    if (ObjectDrag.stereoMismatch != 0) {
        ObjectDrag.stereoMismatch = 0;
        services.EndBusy();
        MessageBoxId(kStereoMismatchMessage, kBoxOk | kBoxIconExclamation);
    }
    if (ObjectDrag.lasso == 2) {
        ProjektInfo* lp = ObjectDrag.startProject != nullptr ? ObjectDrag.startProject : p;
        LassoState& l = ObjectDrag.lassoRect;
        const int32_t lowTrack = std::min(l.startTrack, l.currentTrack);
        const int32_t highTrack = std::max(l.startTrack, l.currentTrack);
        // With Ctrl the rectangle picks the visible tracks instead of objects. Dragging from track
        // 3 up to track 1 sets first 1 and end 4, the end being exclusive. The full redraw takes
        // the place of erasing the rectangle.
        if (l.startPosition != l.currentPosition && (keyFlags & kKeyCtrl) != 0 && lowTrack >= 0) {
            lp->pi_FirstVisibleTrack = lowTrack;
            lp->pi_VisibleTrackEnd = std::min(highTrack + 1, lp->pi_TrackCount);
            services.RedrawArrangement(lp);
        } else {
            XorLassoRect(lp);
            if (l.startPosition != l.currentPosition) {
                const int32_t a = std::min(l.startPosition, l.currentPosition);
                const int32_t b = std::max(l.startPosition, l.currentPosition);
                ForEachTrack(lp, [&](SampleInfo* t, int32_t i) {
                    if (i < lowTrack || i > highTrack) {
                        return;
                    }
                    ForEachEntry(t, [&](PlayListEntry* e) {
                        // Any overlap is enough. For a rectangle from 100 to 200 an object from 50
                        // to 150 is selected, one that ends exactly at 100 is not. SelectEntry may
                        // add group members lying outside the rectangle.
                        if (e->ple_Start < b && e->ple_End > a) {
                            SelectEntry(lp, e);
                        }
                    });
                });
                services.UpdatePendingEntryBitmaps(lp);
            }
        }
        l.startPosition = l.currentPosition = 0;
        ObjectDrag.lasso = 0;
    }
    // In listen mode the sound lasts as long as the button is held: toggling while playing ends
    // it.
    if ((MouseMode & kMouseListen) != 0 && services.IsPlaying()) {
        services.TogglePlayback(p, true);
    }
    if (ObjectDrag.dragging == 0) {
        return;
    }
    ProjektInfo* target = ObjectDrag.currentProject != nullptr ? ObjectDrag.currentProject : p;
    // Must run before the steps below: it deselects the objects that only came along, so
    // MarkDropCrossfades does not treat them as dropped, and it clears the redraw marks that
    // MarkSelectedTracks sets afterwards.
    EndRippleSelection(target);
    if (ObjectDrag.moved != 0) {
        // Kept from before UpdateArrangementLength, to see whether the length changed and the
        // whole arrangement needs redrawing instead of the marked tracks.
        const int32_t oldSize = target->pi_Size;
        int32_t largest = 0;
        ForEachTrack(target, [&largest](SampleInfo* t, int32_t) {
            ForEachEntry(t,
                         [&largest](PlayListEntry* e) { largest = std::max(largest, e->ple_End); });
        });
        MarkSelectedTracks(target);
        MarkDropCrossfades(target);
        UpdateArrangementLength(target, 0);
        if (largest > oldSize || target->pi_Size != oldSize) {
            services.RedrawArrangement(target);
        } else {
            RedrawMarkedTracks(target, 0);
        }
        ++target->pi_Changes;
        // Emptied entries go before the undo step is made, so they are not part of the saved
        // state.
        RemoveEmptyEntries(target);
        CreateUndoProjekt(target);
        ProjektInfo* start = ObjectDrag.startProject;
        // After a drop into another arrangement the one left behind is redrawn as well, and the
        // target takes over its sample rate and becomes the active window.
        if (start != nullptr && start != target) {
            services.RedrawArrangement(start);
            target->pi_Rate = start->pi_Rate;
            ActivateProjectWindow(target);
        }
    }
    ClearTrackRedrawMarks();
    ObjectDrag.dragging = 0;
    ObjectDrag.draggedEntry = nullptr;
}

// Moves in two passes under one lock: entries are first collected in each track's move list, then
// inserted. Inserting during the walk would let an object moved from track 0 to track 1 be met
// again there and moved twice. Holding the lock throughout keeps the renderer from seeing tracks
// with objects missing.
void ApplyEntryDrag(ProjektInfo* source, ProjektInfo* target, int32_t delta, int32_t trackOffset,
                    const PlayListEntry* reference) {
    if (source == nullptr || target == nullptr || reference == nullptr) {
        return;
    }
    const ObjectDragMode mode = ObjectDrag.mode;
    // The limit is found over the whole selection before any entry changes.
    const int32_t d = Clamp32(ClampDelta(source, delta, reference));
    std::vector<PlayListEntry*> followSource;
    std::vector<SampleInfo*> targets;
    {
        EngineEditLock lock;
        ForEachTrack(source, [&](SampleInfo* t, int32_t i) {
            ForEachEntry(t, [&](PlayListEntry* e) {
                if (!TakesPart(e, mode)) {
                    return;
                }
                // A volume drag leaves the entries linked and gives them all the dragged object's
                // volume, which DragDelta has already set; differences between the objects are not
                // kept.
                if (mode == ObjectDragMode::Volume) {
                    e->ple_Volume = ObjectDrag.draggedEntry != nullptr
                                        ? ObjectDrag.draggedEntry->ple_Volume
                                        : e->ple_Volume;
                    MarkSource(i);
                    return;
                }
                RemoveNode(&e->ple_Node);
                --t->si_EntryCount;
                AddTail(&t->si_MoveList, &e->ple_Node);
                ++t->si_MoveCount;
                if (ApplyToEntry(e, d, reference)) {
                    followSource.push_back(e);
                }
            });
        });
        ForEachTrack(source, [&](SampleInfo* t, int32_t i) {
            // An empty list: head then points at the end node, which has no successor.
            if (t->si_MoveList.head->succ == nullptr) {
                return;
            }
            SampleInfo* to = TrackAt(target, i + trackOffset);
            // If the shifted track does not exist, the entries return to their own track, so none
            // is left behind in the move list.
            if (to == nullptr) {
                to = t;
            }
            while (t->si_MoveList.head->succ != nullptr) {
                ListNode* n = t->si_MoveList.head;
                RemoveNode(n);
                --t->si_MoveCount;
                // Inserted by position, since the changed start may call for another place in the
                // list.
                InsertEntrySorted(EntryOf(n), to);
            }
            MarkSource(i);
            MarkTarget(to == t ? i : i + trackOffset);
            targets.push_back(to);
        });
        // Only these two modes shift where a crossfade begins or ends without moving the object,
        // so only here may the object before it need lengthening.
        if (mode == ObjectDragMode::FadeIn || mode == ObjectDragMode::LeftEdge) {
            for (SampleInfo* t : targets) {
                ExtendIntoCrossfades(t);
            }
        }
    }
    // Done after the lock is released, for the objects whose source range ApplyToEntry changed.
    for (PlayListEntry* e : followSource) {
        SelectSourceRange(e->ple_Projekt, e);
    }
}

// Checks all selected objects, including locked ones that would not move. A missing target track
// counts as a mismatch, and an object without a sample counts as not stereo. Nothing is moved
// here; the busy state is switched to show the result.
int CheckStereoMatch(ProjektInfo* source, ProjektInfo* target, int32_t trackOffset) {
    Services& services = CurrentServices();
    bool match = true;
    ForEachTrack(source, [&](SampleInfo* t, int32_t i) {
        ForEachEntry(t, [&](PlayListEntry* e) {
            if (!match || !IsSelected(e)) {
                return;
            }
            SampleInfo* to = TrackAt(target, i + trackOffset);
            if (to == nullptr || (to->si_Flags & SI_STEREO) != (SourceFlags(e) & SI_STEREO)) {
                match = false;
            }
        });
    });
    if (!match) {
        services.BeginBusy();
        return 0;
    }
    services.EndBusy();
    return 1;
}

// Extends the selection to what lies behind the dragged object. PLE_RIPPLE_KEPT marks the objects
// that were selected before, so that EndRippleSelection can restore that selection.
void BeginRippleSelection(ProjektInfo* p, PlayListEntry* entry, int32_t) {
    if (!Rippling() || ObjectDrag.mode == ObjectDragMode::Volume) {
        return;
    }
    const int32_t from = entry->ple_Start;
    {
        EngineEditLock lock;
        ForEachTrack(p, [&](SampleInfo* t, int32_t) {
            bool any = false;
            ForEachEntry(t, [&any](PlayListEntry* e) {
                if (IsSelected(e)) {
                    e->ple_Flags |= PLE_RIPPLE_KEPT;
                    any = true;
                }
            });
            // Tracks without a selected object take part only when rippling covers all tracks.
            if (!any && (MouseMode & kMouseRippleAll) == 0) {
                return;
            }
            ForEachEntry(t, [from](PlayListEntry* e) {
                // Objects starting exactly at from join in, envelope points must lie after it. For
                // a dragged object at 5000, an object at 5000 is selected but a point at 5000
                // stays.
                if (e->ple_Start >= from) {
                    e->ple_Flags |= PLE_SELECTED;
                }
            });
            for (PlayListEntry* n : EnvelopePoints(t)) {
                if (n->ple_Start > from) {
                    n->ple_Flags |= PLE_SELECTED;
                }
            }
        });
    }
    ObjectDrag.rippleStart = from;
}

void EndRippleSelection(ProjektInfo* p) {
    if (!Rippling()) {
        return;
    }
    {
        EngineEditLock lock;
        ForEachTrack(p, [](SampleInfo* t, int32_t) {
            ForEachEntry(t, [](PlayListEntry* e) {
                // Objects marked at the press lose only the mark and stay selected; the others are
                // deselected and flagged for redraw. Envelope points are all deselected, as no
                // mark was kept for them.
                if ((e->ple_Flags & PLE_RIPPLE_KEPT) != 0) {
                    e->ple_Flags &= ~PLE_RIPPLE_KEPT;
                } else if (IsSelected(e)) {
                    e->ple_Flags = (e->ple_Flags & ~PLE_SELECTED) | PLE_REDRAW_SECTION;
                }
            });
            for (PlayListEntry* n : EnvelopePoints(t)) {
                n->ple_Flags &= ~PLE_SELECTED;
            }
        });
    }
    CurrentServices().UpdatePendingEntryBitmaps(p);
    ClearTrackRedrawMarks();
}

// Gives a dropped object a crossfade when it starts inside the unselected object before it.
// Objects that already have one are left as they are, and a crossfade mode of 0 turns this off.
void MarkDropCrossfades(ProjektInfo* p) {
    if (p == nullptr || p->pi_CrossfadeMode == 0) {
        return;
    }
    EngineEditLock lock;
    ForEachTrack(p, [](SampleInfo* t, int32_t) {
        for (PlayListEntry* early : Entries(t)) {
            PlayListEntry* late = Next(early);
            if (late == nullptr) {
                break;
            }
            if (!IsSelected(late) || IsSelected(early) || (late->ple_Flags & PLE_CROSSFADE) != 0 ||
                late->ple_Start >= early->ple_End) {
                continue;
            }
            late->ple_Flags |= PLE_CROSSFADE;
            late->ple_CrossfadeParam = 0;
            // Putting the snap point on the end of the fade-in sets up the equality ApplyToEntry
            // tests, so both stay together when the left edge or the fade is dragged later.
            if (late->ple_FadeIn != 0) {
                late->ple_SnapOffset = late->ple_FadeIn;
            }
        }
    });
}

void OpenObjectAtPoint(ProjektInfo* p, int32_t x, int32_t y, uint32_t) {
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT || !ObjectEditingAllowed()) {
        return;
    }
    // Asked with press false, so a point above the object's volume line does not open it.
    PlayListEntry* e = HitTestObject(p, x, y, false);
    if (e == nullptr) {
        return;
    }
    // An earlier press may have begun a drag on this object; it ends here so that later moves do
    // not shift it.
    ObjectDrag.dragging = 0;
    const uint32_t flags = SourceFlags(e);
    if ((flags & SI_SYNTH) != 0) {
        if (CurrentSynthInstanceHooks().showEditor != nullptr && e->ple_Synth != nullptr) {
            CurrentSynthInstanceHooks().showEditor(e);
        }
    } else if ((flags & kSourceInMemoryOrOnDisk) != 0) {
        PlayEntryAlone(p, e);
    }
    // Comes in addition to the editor or playback above, but only if the source project already
    // has a window.
    if (e->ple_Projekt != nullptr && e->ple_Projekt->pi_FrameWnd != nullptr) {
        ShowProjectWindow(e->ple_Projekt);
    }
}

PlayListEntry* FindPlayableEntry(ProjektInfo* a) {
    PlayListEntry* found = nullptr;
    if (a == nullptr) {
        return nullptr;
    }
    ForEachTrack(a, [&found](SampleInfo* t, int32_t) {
        ForEachEntry(t, [&found](PlayListEntry* e) {
            // The walk does not stop early, so the null test is what keeps the first match in
            // track order.
            if (found == nullptr && (SourceFlags(e) & (kSourcePlayable | SI_SYNTH)) != 0) {
                found = e;
            }
        });
    });
    return found;
}

void SelectRangeEntry(ProjektInfo* p, PlayListEntry* e) {
    if (p == nullptr || e == nullptr) {
        return;
    }
    Services& services = CurrentServices();
    // Starts from a copy of the present range so that fields not set here keep their values.
    MarkedRange next = p->pi_MarkedRange;
    next.mr_Start = e->ple_SourceStart;
    next.mr_End = e->ple_SourceEnd;
    next.mr_TopValue = e->ple_TopValue;
    next.mr_BottomValue = e->ple_BottomValue;
    // In full height mode the entry's own value bounds are replaced by the whole value range of
    // track 0.
    if (p->pi_MarkFullHeight != 0) {
        if (SampleInfo* t = TrackAt(p, 0)) {
            next.mr_TopValue = t->si_MaxValue;
            next.mr_BottomValue = t->si_MinValue;
        }
    }
    SetMarkedRange(p, &p->pi_MarkedRange, &next);
    services.SyncMciVideoPosition(p);
    services.FlagPlayDocumentChanged(p);
    gAppState->as_ActivePhysicalProject = p;
    p->pi_CurrentCursor = e;
}

void RedrawTrackPair(ProjektInfo* p, int32_t a, int32_t b) {
    if (p == nullptr) {
        return;
    }
    // Goes through the visible tracks only, so an index that is hidden or does not exist is simply
    // ignored, and equal indices draw the track once.
    for (int32_t i = p->pi_FirstVisibleTrack; i < std::min(p->pi_VisibleTrackEnd, p->pi_TrackCount);
         ++i) {
        if (i != a && i != b) {
            continue;
        }
        for (int v = 0; v < std::min(p->pi_ViewCount, kMaxViews); ++v) {
            CurrentServices().DrawTrackSection(p, i, v, 1, i == p->pi_FirstVisibleTrack ? 1 : 0);
        }
    }
}

void RedrawMarkedTracks(ProjektInfo* p, uint32_t drawFlags) {
    if (p == nullptr) {
        return;
    }
    Services& services = CurrentServices();
    for (auto [track, i] : Indexed(Tracks(p))) {
        if (!InRedrawTables(i)) {
            break;
        }
        if (TrackRedrawMarks[i] == 0 && TrackRedrawMarksTarget[i] == 0) {
            continue;
        }
        if (i >= p->pi_FirstVisibleTrack && i < p->pi_VisibleTrackEnd) {
            for (int v = 0; v < std::min(p->pi_ViewCount, kMaxViews); ++v) {
                services.DrawTrackSection(p, i, v, 1, i == p->pi_FirstVisibleTrack ? 1 : 0);
            }
        } else {
            // A marked track outside the visible range is not drawn but noted, so that the redraw
            // is still pending for it.
            track->si_PendingRedraw |= 0x1;
        }
    }
    if ((drawFlags & kRedrawNoPreview) != 0) {
        return;
    }
    // The preview shows the start of the first selected object in track order or, with nothing
    // selected, the start of the marked range.
    PlayListEntry* selected = nullptr;
    ForEachTrack(p, [&selected](SampleInfo* t, int32_t) {
        ForEachEntry(t, [&selected](PlayListEntry* e) {
            if (selected == nullptr && IsSelected(e)) {
                selected = e;
            }
        });
    });
    if (selected != nullptr) {
        services.DrawVideoPreviewEntry(p, selected, selected->ple_Start);
    } else {
        services.DrawVideoPreview(p, p->pi_MarkedRange.mr_Start);
    }
}

void ClearTrackRedrawMarks() {
    std::memset(TrackRedrawMarks, 0, sizeof TrackRedrawMarks);
    std::memset(TrackRedrawMarksTarget, 0, sizeof TrackRedrawMarksTarget);
}

void MarkSelectedTracks(ProjektInfo* p) {
    if (p == nullptr) {
        return;
    }
    ForEachTrack(p, [](SampleInfo* t, int32_t i) {
        for (PlayListEntry* e : Entries(t)) {
            if (IsSelected(e)) {
                MarkSource(i);
                break;
            }
        }
    });
}

void UpdateSelectionTrackRange(ProjektInfo* p) {
    // Both stay at -1 when nothing is selected.
    ObjectDrag.firstSelectedTrack = -1;
    ObjectDrag.lastSelectedTrack = -1;
    if (p == nullptr) {
        return;
    }
    // Also brings the audible ranges of each track up to date, which writes to entries the
    // renderer uses; the lock is needed for that, not for the search.
    EngineEditLock lock;
    ForEachTrack(p, [p](SampleInfo* t, int32_t i) {
        UpdateEntryAudibleRanges(p, t);
        for (PlayListEntry* e : Entries(t)) {
            if (IsSelected(e)) {
                if (ObjectDrag.firstSelectedTrack < 0) {
                    ObjectDrag.firstSelectedTrack = i;
                }
                ObjectDrag.lastSelectedTrack = i;
                break;
            }
        }
    });
}

// Draws or erases: calling it twice with unchanged corners restores the screen, so a caller must
// erase before it changes them.
void XorLassoRect(ProjektInfo* p) {
    const LassoState& l = ObjectDrag.lassoRect;
    CurrentServices().XorLassoRect(p, l.startX, l.startY, l.currentX, l.currentY);
}

void XorClipOutline(ProjektInfo* p, const ClipOutline& outline, int32_t firstTrack, int32_t count) {
    if (p == nullptr) {
        return;
    }
    // Added in 64 bits so a large count cannot overflow, then cut to the visible tracks.
    const int32_t end = std::min<int64_t>(int64_t{firstTrack} + count, p->pi_VisibleTrackEnd);
    for (int32_t i = std::max(firstTrack, p->pi_FirstVisibleTrack); i < end; ++i) {
        if (TrackAt(p, i) == nullptr) {
            break;
        }
        for (int v = 0; v < std::min(p->pi_ViewCount, kMaxViews); ++v) {
            // XOR again: erasing needs the same outline, tracks and scroll position that were used
            // for drawing.
            CurrentServices().XorEntrySpan(p, i, v, outline.targetStart, outline.targetEnd,
                                           outline.volume);
        }
    }
}

// kind numbers the dragged part from 0 to 5. Only a move, kind 5, passes final on, 1 from the
// press and 0 during the drag; the handle modes always send 1.
void ShowDragInfo(ProjektInfo* p, PlayListEntry* e, int32_t final) {
    int32_t kind = 5;
    switch (ObjectDrag.mode) {
    case ObjectDragMode::Volume:
        kind = 0;
        break;
    case ObjectDragMode::LeftEdge:
        kind = 1;
        break;
    case ObjectDragMode::RightEdge:
        kind = 2;
        break;
    case ObjectDragMode::FadeIn:
        kind = 3;
        break;
    case ObjectDragMode::FadeOut:
        kind = 4;
        break;
    case ObjectDragMode::Move:
        break;
    }
    CurrentServices().DrawObjectEditInfo(p, e, kind, kind == 5 ? final : 1);
}
