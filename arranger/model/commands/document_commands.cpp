/*
 * Maps numeric command ids of an open document to operations on its project, along with the rules
 * that enable or check the matching menu and tool bar items. CQav4Doc puts its project into
 * gCommandProjekt through a CommandScope and then dispatches the id through one shared map. The
 * handlers and rules read the project back with P() when they run, so they must run inside such a
 * scope. Rules only decide how an item looks, while guards run again at the moment of the command
 * and can still refuse it. Next to the table stand the marker moves by bar and by video frame and
 * the offset copy of selected objects, which the table binds like the other operations.
 */
#include "arranger/model/commands/document_commands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "arranger/model/commands/document_save.h"
#include "arranger/model/commands/effect_commands.h"
#include "arranger/model/commands/tempo_grid.h"
#include "arranger/model/commands/video_commands.h"
#include "arranger/model/commands/window_commands.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/edit/sample_edits.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/midi_object_hooks.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/lists/lists.h"

using platform::CmdUI;
using platform::CommandMap;

// A reference, not a second variable: toggling the colour target through this name changes
// ColourTarget itself.
int32_t& ColourTargetForeground = ColourTarget;

namespace {

// Null unless a dispatch is running. CommandScope sets it and puts the former value back.
ProjektInfo* gCommandProjekt = nullptr;

// With the option bit clear, the rules built on EnableStrict leave their items enabled whatever
// the state of the project, so the handlers cannot count on the rule having held.
bool Strict() {
    return (OptionFlags & OPT_COMMAND_UPDATES) != 0;
}

bool IsPhysical(const ProjektInfo* p) {
    return p != nullptr && p->pi_Kind == KIND_PHYSICAL;
}

// Reads p without a test, so callers check for null first, by an earlier operand of the same
// condition.
bool Locked(const ProjektInfo* p) {
    return (p->pi_Flags2 & PI2_NO_WRITE) != 0;
}

// Only equality counts as unmarked: a range whose start lies behind its end still passes as
// marked.
bool RangeMarked(const ProjektInfo* p) {
    return p->pi_MarkedRange.mr_Start != p->pi_MarkedRange.mr_End;
}

// A rule marked with the option bit: enabled while the bit is clear.
void EnableStrict(CmdUI& ui, bool on) {
    // With the bit clear the result is true even for a false "on"; with it set, "on" decides
    // alone.
    ui.enable(!Strict() || on);
}

} // namespace

void RuleAny(ProjektInfo*, CmdUI& ui) {
    ui.enable(true);
}

void RuleNone(ProjektInfo*, CmdUI& ui) {
    ui.enable(false);
}

void RuleArr(ProjektInfo* p, CmdUI& ui) {
    EnableStrict(ui, IsArrangement(p));
}

// The item is enabled first and the helper called second, so that whatever the helper sets has the
// last word. RulePda, RuleUlk, RuleSau and RuleSmi keep the same order, and none of them looks at
// the option bit itself.
void RulePed(ProjektInfo* p, CmdUI& ui) {
    ui.enable(true);
    EnableForPhysicalEdit(p, ui);
}

void RulePda(ProjektInfo* p, CmdUI& ui) {
    ui.enable(true);
    EnableForPhysicalWithData(p, ui);
}

void RuleUlk(ProjektInfo* p, CmdUI& ui) {
    ui.enable(true);
    EnableUnlessLockedHd(p, ui);
}

void RuleMrk(ProjektInfo* p, CmdUI& ui) {
    EnableStrict(ui, p != nullptr && RangeMarked(p));
}

void RuleMrw(ProjektInfo* p, CmdUI& ui) {
    EnableStrict(ui, p != nullptr && RangeMarked(p) && !Locked(p));
}

// Shared by the rules and by the copy, cut and delete handlers, so that both sides agree on what
// the command works on. Selected objects win over a marked range; a project that is no arrangement
// can only offer its range.
bool TakesSelectedObjects(ProjektInfo* p) {
    return IsArrangement(p) && FindFirstSelectedEntry(p) != nullptr;
}

void RuleMrkOrSelection(ProjektInfo* p, CmdUI& ui) {
    EnableStrict(ui, p != nullptr && (RangeMarked(p) || TakesSelectedObjects(p)));
}

// The variant for commands that change the project: the same choice as RuleMrkOrSelection, but a
// write-locked project turns the item off.
void RuleMrwOrSelection(ProjektInfo* p, CmdUI& ui) {
    EnableStrict(ui, p != nullptr && (RangeMarked(p) || TakesSelectedObjects(p)) && !Locked(p));
}

void RuleClp(ProjektInfo* p, CmdUI& ui) {
    if (!Strict()) {
        ui.enable(true);
        return;
    }
    // A null project gives a null clip, and the condition below stops at that first test, so
    // Locked is not reached with null. The clip must also have content and must not be the target
    // itself.
    ProjektInfo* clip = p != nullptr ? FindClipProjekt(p->pi_Kind) : nullptr;
    ui.enable(clip != nullptr && clip->pi_Size > 0 && clip != p && !Locked(p));
}

void RuleSau(ProjektInfo* p, CmdUI& ui) {
    ui.enable(true);
    EnableForSelectedKind(p, ui, 32);
}

void RuleSmi(ProjektInfo* p, CmdUI& ui) {
    ui.enable(true);
    EnableForSelectedKind(p, ui, 8);
}

void RuleRng(ProjektInfo* p, CmdUI& ui) {
    EnableStrict(ui, p != nullptr && p->pi_RangeCount > 0);
}

// Ignores the project it is handed and looks for a selected entry in the open arrangements, so the
// item can be enabled while another project is the current one. The option bit plays no part here.
void RuleSel(ProjektInfo*, CmdUI& ui) {
    bool any = false;
    for (ProjektInfo* a : Arrangements()) {
        // The result is overwritten on each turn; without the break below, a later arrangement
        // with no selection would wipe out a hit.
        any = FindFirstSelectedEntry(a) != nullptr;
        if (any) {
            break;
        }
    }
    ui.enable(any);
}

namespace {

// Moves a cursor entry by taking it out of the list and inserting it again. The position is
// written before InsertCursorEntry so that the insertion sees the new place. Start and end are set
// alike, since a cursor is a point. RemoveNode gets only the node and cannot know the project, so
// the cursor count is lowered by hand.
void ResortCursor(ProjektInfo* p, PlayListEntry* c, int32_t position) {
    // A cursor placed at a definite position no longer follows the length. Callers that want it to
    // follow must set the flag again after this call.
    c->ple_Flags &= ~PLE_FOLLOWS_LENGTH;
    c->ple_SourceStart = position;
    c->ple_SourceEnd = position;
    RemoveNode(&c->ple_Node);
    --p->pi_CursorCount;
    InsertCursorEntry(p, c);
}

// Moves "S" and "E" to whole bars [first, last) of the bar length; a
// missing marker keeps its bound.
void SelectBars(ProjektInfo* p, double bar, int64_t first, int64_t last) {
    PlayListEntry* s = FindCursorEntry(p, "S");
    PlayListEntry* e = FindCursorEntry(p, "E");
    // The present range supplies the bounds for which no marker exists, so SetMarkedRangeBounds
    // below gets a valid pair in either case.
    int32_t start = p->pi_MarkedRange.mr_Start;
    int32_t end = p->pi_MarkedRange.mr_End;
    if (s != nullptr) {
        // Each bound is the bar number times the unrounded bar length, truncated only at the end.
        // Adding up a truncated bar length instead would drift further from the grid with each
        // bar.
        start = static_cast<int32_t>(std::trunc(bar * static_cast<double>(first)));
        ResortCursor(p, s, start);
    }
    if (e != nullptr) {
        end = static_cast<int32_t>(std::trunc(bar * static_cast<double>(last)));
        ResortCursor(p, e, end);
    }
    SetMarkedRangeBounds(p, start, end);
    CurrentServices().DrawCursorMarks(p);
}

// The length stays fractional because tempo rarely gives whole samples. It is 0 when the grid or
// the tempo is unset, and callers must test for that before dividing by it.
double BarLength(const ProjektInfo* p) {
    return static_cast<double>(p->pi_GridDivisions) * p->pi_SamplesPerBeat;
}

// The "S" cursor takes precedence over the start of the marked range. The result counts from 0 and
// needs a positive bar length, as it is the divisor.
int64_t BarOfStart(ProjektInfo* p, double bar) {
    PlayListEntry* s = FindCursorEntry(p, "S");
    const double pos = s != nullptr ? s->ple_SourceStart : p->pi_MarkedRange.mr_Start;
    return static_cast<int64_t>(std::trunc(pos / bar));
}

} // namespace

void SelectNextBar(ProjektInfo* p) {
    const double bar = BarLength(p);
    // Written as a negated comparison so that a NaN is turned away together with zero and negative
    // lengths.
    if (!(bar > 0.0)) {
        return;
    }
    // With 4 divisions of 22050 samples a bar is 88200 long; a start at 200000 lies in bar 2, so
    // bar 3 is selected, from 264600 to 352800.
    const int64_t k = BarOfStart(p, bar);
    SelectBars(p, bar, k + 1, k + 2);
}

void SelectPreviousBar(ProjektInfo* p) {
    const double bar = BarLength(p);
    if (!(bar > 0.0)) {
        return;
    }
    // Held at 1 or more so that the selection stops at the first bar. A start at 200000 with bars
    // of 88200 gives 2 and selects 88200 to 176400; a start already in bar 0 gives 1 and selects 0
    // to 88200.
    const int64_t k = std::max<int64_t>(BarOfStart(p, bar), 1);
    SelectBars(p, bar, k - 1, k);
}

namespace {

// Looks for a video object under the start of the marked range, with both ends of the object
// counted in. Where two objects touch at that point, the first one visited is kept, because the
// walk goes on but a hit is not replaced. Null for a project that is no arrangement.
PlayListEntry* FindVideoObjectAtMarker(ProjektInfo* p) {
    const int32_t at = p->pi_MarkedRange.mr_Start;
    PlayListEntry* found = nullptr;
    if (!IsArrangement(p)) {
        return nullptr;
    }
    ForEachEntry(p, [&](SampleInfo*, PlayListEntry* e) {
        if (found == nullptr && IsVideoSource(e) && e->ple_Start <= at && at <= e->ple_End) {
            found = e;
        }
    });
    return found;
}

float gVideoFrameRate = 25.0f;

void StepMarkedStart(ProjektInfo* p, int32_t start) {
    // Set directly as well as through the cursor, so the start moves even when no "S" entry
    // exists.
    p->pi_MarkedRange.mr_Start = start;
    if (PlayListEntry* s = FindCursorEntry(p, "S")) {
        ResortCursor(p, s, start);
    }
    MarkedRangeFromCursors(p);
    CurrentServices().DrawCursorMarks(p);
    // Reads the range again instead of using the argument, since MarkedRangeFromCursors has run in
    // between.
    CurrentServices().DrawVideoPreview(p, p->pi_MarkedRange.mr_Start);
}

} // namespace

// Gives the length of one video frame in samples of the project. It starts from the frame rate of
// the stream under the marker, adjusts for two effect bits and divides by the stretch of the
// object. With no video there it assumes 25 frames a second, which is 1764 samples at a rate of
// 44100.
int32_t VideoFrameStep(ProjektInfo* p) {
    PlayListEntry* v = FindVideoObjectAtMarker(p);
    if (v == nullptr || v->ple_Projekt == nullptr) {
        gVideoFrameRate = 25.0f;
        return p->pi_Rate / 25;
    }
    float rate = CurrentServices().VideoStreamFrameRate(v->ple_Projekt);
    // A stream that reports no usable rate, zero and NaN included, is stepped at 25, which also
    // keeps the division below from failing.
    if (!(rate > 0.0f)) {
        rate = 25.0f;
    }
    gVideoFrameRate = rate;
    // Adding a half rounds to the nearest sample: 48000 / 29.97 is about 1601.6 and becomes 1602.
    int32_t frames = static_cast<int32_t>(p->pi_Rate / rate + 0.5f);
    // The two bits are tested apart and may both be set; then they cancel out, except that halving
    // an odd count first drops one sample, as 1603 becomes 801 and then 1602.
    if (v->ple_VideoEffects & 0x100) {
        frames /= 2;
    }
    if (v->ple_VideoEffects & 0x80) {
        frames *= 2;
    }
    // A stretch of 0 is read as unstretched, which avoids dividing by zero. A step of 3528 at
    // stretch 2 comes out as 1764.
    const float stretch = v->ple_Stretch != 0.0f ? v->ple_Stretch : 1.0f;
    return static_cast<int32_t>(frames / stretch + 0.5f);
}

void TrimPreviewStepBack(ProjektInfo* p) {
    // The step is taken from the position before the move, and a start nearer to 0 than one frame
    // lands on 0.
    StepMarkedStart(p, std::max(0, p->pi_MarkedRange.mr_Start - VideoFrameStep(p)));
}

void TrimPreviewStepForward(ProjektInfo* p) {
    StepMarkedStart(p, p->pi_MarkedRange.mr_Start + VideoFrameStep(p));
}

void MoveStartMarkerHome(ProjektInfo* p) {
    p->pi_MarkedRange.mr_Start = 0;
    if (PlayListEntry* s = FindCursorEntry(p, "S")) {
        // While stopped, the old position is kept in the entry. This has to come before
        // ResortCursor, which overwrites ple_SourceStart; during playback the stored position is
        // left alone.
        if (!CurrentServices().IsPlaying()) {
            s->ple_PreviousPosition = s->ple_SourceStart;
        }
        // The start was just set to 0, so the smaller of start and end is at most 0 and the
        // position comes out as 0, even with a negative end.
        const int32_t pos =
            std::max(0, std::min(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End));
        ResortCursor(p, s, pos);
    }
    MarkedRangeFromCursors(p);
    CurrentServices().DrawCursorMarks(p);
}

void MoveEndMarkerToEnd(ProjektInfo* p) {
    p->pi_MarkedRange.mr_End = GetArrangementEnd(p);
    if (PlayListEntry* e = FindCursorEntry(p, "E")) {
        if (!CurrentServices().IsPlaying()) {
            e->ple_PreviousPosition = e->ple_SourceStart;
        }
        // The end marker is not placed in front of the start: with the arrangement ending at
        // 100000 and the start at 150000, the cursor goes to 150000.
        ResortCursor(p, e, std::max(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End));
    }
    // Comes after the cursor has moved, so that the range is taken from its new place.
    MarkedRangeFromCursors(p);
    CurrentServices().DrawCursorMarks(p);
}

namespace {

// Copies one entry d samples along the same track. Returns null when the entry cannot be
// allocated, filled or given its own MIDI object; the copy is then freed and the source is
// unchanged, since its flags are touched only after these steps succeed.
PlayListEntry* MakeOffsetCopy(SampleInfo* track, PlayListEntry* e, int32_t d) {
    PlayListEntry* copy = CreatePlayListEntry("CopyObjectOffset", __LINE__);
    if (copy == nullptr) {
        return nullptr;
    }
    if (!CopyPlayListEntry(copy, e, 1) || !GiveCopyOwnMidiObject(copy)) {
        FreePlayListEntry(copy);
        return nullptr;
    }
    // Copies of a group keep its ids for now and so still belong to the group of their sources.
    // CopySelectedObjects separates them afterwards with RenumberCopiedGroupIds.
    copy->ple_GroupId = e->ple_GroupId;
    copy->ple_SavedGroupId = e->ple_SavedGroupId;
    // The selection is taken from the source as well as from the copy. PLE_FRESH_COPY marks the
    // copy so that the caller can find and select it later.
    e->ple_Flags &= ~(PLE_SELECTED | PLE_RERENDER);
    copy->ple_Flags &= ~(PLE_SELECTED | 0x4u);
    copy->ple_Flags |= PLE_FRESH_COPY;
    copy->ple_Start += d;
    copy->ple_End += d;
    // The copy uses the sample as well as the source does, so it takes its own lock on it before
    // it enters the track.
    LockSample(copy->ple_Sample);
    // Held until the function returns, so it covers just the change to the list and not the
    // copying before it.
    EngineEditLock lock;
    InsertEntrySorted(copy, track);
    return copy;
}

} // namespace

// Does the single copy only: selecting it, renumbering groups, counting the change, undo and
// redraw are left to the caller. Returns 1 on success and 0 on failure.
int CopyObjectOffset(SampleInfo* track, PlayListEntry* e, int32_t d) {
    return MakeOffsetCopy(track, e, d) != nullptr ? 1 : 0;
}

// Duplicates the selection with one common offset, so that the copies keep their distances to each
// other, and makes the copies the new selection. It is all or nothing: if one copy fails, those
// already made are removed and no change or undo step is recorded.
void CopySelectedObjects(ProjektInfo* p) {
    if (FindFirstSelectedEntry(p) == nullptr) {
        return;
    }
    int32_t longest = 0;
    ForEachEntry(p, [&](SampleInfo*, PlayListEntry* e) {
        if (IsSelected(e)) {
            longest = std::max(longest, e->ple_End - e->ple_Start);
        }
    });
    // A fifth of the longest selected object: lengths of 50000 and 20000 move both copies by
    // 10000. Integer division makes this 0 when the longest is under 5 samples, and the copies
    // then lie exactly on their sources.
    const int32_t d = longest / 5;
    // What a pool failure takes back: the copies and their sources' flags.
    struct Made {
        SampleInfo* track;
        PlayListEntry* source;
        uint32_t sourceFlags;
        PlayListEntry* copy;
    };
    std::vector<Made> made;
    for (SampleInfo* track : Tracks(p)) {
        // Collected before copying because MakeOffsetCopy inserts into the very list being walked
        // and clears the selection flag tested here.
        std::vector<PlayListEntry*> selected;
        for (PlayListEntry* n : Entries(track)) {
            if (IsSelected(n)) {
                selected.push_back(n);
            }
        }
        for (PlayListEntry* e : selected) {
            // Saved before the call, which clears flags on the source; the rollback needs the old
            // value.
            const uint32_t flags = e->ple_Flags;
            PlayListEntry* copy = MakeOffsetCopy(track, e, d);
            if (copy == nullptr) {
                // Undone from the newest copy back. Restoring the saved flags gives the sources
                // their selection back.
                for (auto m = made.rbegin(); m != made.rend(); ++m) {
                    DeletePlayListEntry(m->track, m->copy);
                    m->source->ple_Flags = m->sourceFlags;
                }
                return;
            }
            made.push_back({track, e, flags, copy});
        }
    }
    // The sources lost their selection while being copied, so the copies are picked out by their
    // flag.
    ForEachEntry(p, [](SampleInfo*, PlayListEntry* e) {
        if (e->ple_Flags & PLE_FRESH_COPY) {
            e->ple_Flags |= PLE_SELECTED;
        }
    });
    ++p->pi_Changes;
    RenumberCopiedGroupIds(p);
    // The undo step follows the renumbering, so that it is created after the copies have their
    // final groups.
    CreateUndoProjekt(p);
    UpdateArrangementLength(p, 0);
    CurrentServices().RedrawArrangement(p);
}

bool ColourOfCommand(int id, uint32_t& colour) {
    struct Row {
        int id;
        uint32_t colour;
    };
    static constexpr Row kColours[] = {
        {33083, 0x000000}, {33081, 0x808080}, {33082, 0xA4A0A0}, {33084, 0xC0C0C0},
        {33085, 0xFFFFFF}, {33086, 0x000080}, {33087, 0x0000FF}, {33088, 0x008080},
        {33089, 0x00FFFF}, {33090, 0xF0FBFF}, {33091, 0xC0DCC0}, {33092, 0x00FF00},
        {33093, 0x008000}, {33094, 0x808000}, {33095, 0xF0CAA6}, {33096, 0xFFFF00},
        {33097, 0xFF0000}, {33098, 0x800000}, {33099, 0x800080}, {33100, 0xFF00FF},
    };
    // Searched by id because the rows are not in id order; an index worked out from the id would
    // give wrong colours. An unknown id returns false and leaves the argument untouched.
    for (const Row& r : kColours) {
        if (r.id == id) {
            colour = r.colour;
            return true;
        }
    }
    return false;
}

// Lets command code outside this file reach the project of the running dispatch. The result is
// null outside one and must not be kept beyond it.
ProjektInfo* DocumentCommandProjekt() {
    return gCommandProjekt;
}

namespace {

using Op = void (*)(ProjektInfo*);
using Rule = void (*)(ProjektInfo*, CmdUI&);

ProjektInfo* P() {
    return gCommandProjekt;
}

Services& S() {
    return CurrentServices();
}

// Without a rule, no update handler is registered here, which leaves the id free for Check or a
// separate onUpdate. The update lambda stores only the rule and fetches the project when it runs,
// which lets a single map serve all documents.
void Bind(CommandMap& m, int id, CommandMap::Handler h, Rule rule = nullptr) {
    m.on(id, std::move(h));
    if (rule != nullptr) {
        m.onUpdate(id, [rule](int, CmdUI& ui) { rule(P(), ui); });
    }
}

// The operation gets the project without a null test; CQav4Doc turns commands away before dispatch
// when it has none.
void BindOp(CommandMap& m, int id, Op op, Rule rule = nullptr) {
    Bind(
        m, id, [op](int) { op(P()); }, rule);
}

// Registers only the update side; the command itself is bound apart. An id that needs both a check
// mark and a rule passes the rule here rather than to Bind, so that one update handler sets both.
void Check(CommandMap& m, int id, bool (*checked)(ProjektInfo*), Rule rule = nullptr) {
    m.onUpdate(id, [checked, rule](int, CmdUI& ui) {
        if (rule != nullptr) {
            rule(P(), ui);
        } else {
            ui.enable(true);
        }
        ui.setCheck(checked(P()) ? 1 : 0);
    });
}

// Used after edits that alter the marked range, to bring the markers to the bounds the edit left
// behind.
void FollowMarkers(ProjektInfo* p) {
    SetSelectionMarkers(p, p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
}

// A handler behind a guard: the operation runs only when the guard lets it.
template <int (*Guard)(ProjektInfo*)> void Guarded(CommandMap& m, int id, Op op, Rule rule) {
    // The guard is a template argument, so the lambda needs to carry only the operation. The guard
    // runs at each command, since the rule may have left the item enabled and some ids are bound
    // with RuleAny.
    Bind(
        m, id,
        [op](int) {
            if (Guard(P())) {
                op(P());
            }
        },
        rule);
}

// Wraps the service call in a plain function, the form Guarded takes. As with the other guards, a
// nonzero result lets the command through.
int ArrangementGuard(ProjektInfo* p) {
    return S().RequireArrangement(p);
}

int EditGuard(ProjektInfo* p) {
    return CheckPhysicalEditable(p);
}

int WriteGuard(ProjektInfo* p) {
    return CheckWritable(p);
}

// Undo and redo can change the number of views. Then the whole project window is redrawn;
// otherwise the arrangement is enough.
void RedrawAfterUndo(ProjektInfo* p, int32_t viewsBefore) {
    if (p->pi_ViewCount != viewsBefore) {
        S().RedrawProjectWindow(p);
    } else {
        S().RedrawArrangement(p);
    }
}

void AddNavigation(CommandMap& m) {
    BindOp(m, 32775, [](ProjektInfo* p) { ZoomToWholeLength(p, 1); });
    BindOp(m, 32768, ScrollViewToStart);
    BindOp(m, 32769, PageViewLeft);
    BindOp(m, 32770, ScrollViewLeft);
    BindOp(m, 32776, ScrollViewRight);
    BindOp(m, 32777, PageViewRight);
    BindOp(m, 32778, ScrollViewToEnd);
    BindOp(m, 32771, ZoomToOneSamplePerPixel);
    BindOp(m, 32772, ZoomInView);
    BindOp(m, 32774, ZoomOutView);
    BindOp(m, 32773, [](ProjektInfo* p) { ShowMarkedRange(p, 1); });
    BindOp(m, 33465, [](ProjektInfo* p) { ShowMarkedRange(p, 1); });
    // The order is tied to the ids: 33460 shows 1 second and 33464 shows 1800. A new value in the
    // middle would shift the ones behind it.
    static constexpr double kSeconds[] = {1.0, 10.0, 60.0, 600.0, 1800.0};
    for (int i = 0; i < 5; ++i) {
        const double seconds = kSeconds[i];
        Bind(m, 33460 + i, [seconds](int) { ZoomViewToSeconds(P(), seconds); });
    }
    BindOp(m, 32797, [](ProjektInfo* p) { ZoomToFullHeight(p, 1); });
    BindOp(m, 32790, ScrollValuesToTop);
    BindOp(m, 32791, PageUp);
    BindOp(m, 32792, ScrollValuesUp);
    BindOp(m, 32793, ZoomValuesOnePerPixel);
    BindOp(m, 32794, ZoomInVertical);
    BindOp(m, 32795, ShowMarkedValues);
    BindOp(m, 32796, ZoomOutVertical);
    BindOp(m, 32798, ScrollValuesDown);
    BindOp(m, 32799, PageDown);
    BindOp(m, 32800, ScrollValuesToBottom);
    Guarded<ArrangementGuard>(m, 32976, CenterOnPreviousObjectBorder, RuleArr);
    Guarded<ArrangementGuard>(m, 32977, CenterOnNextObjectBorder, RuleArr);
    BindOp(m, 32978, CenterOnPreviousCursor, RuleRng);
    BindOp(m, 32979, CenterOnNextCursor, RuleRng);
}

// Both ends are excluded, since a split on a border would cut nothing off: an object from 1000 to
// 5000 is spanned at 1001 but not at 1000.
bool SelectedSpans(ProjektInfo* p, int32_t at) {
    bool spans = false;
    ForEachEntry(p, [&](SampleInfo*, PlayListEntry* e) {
        spans = spans || (IsSelected(e) && e->ple_Start < at && at < e->ple_End);
    });
    return spans;
}

void SplitSelectedAt(ProjektInfo* p, int32_t at) {
    SplitSelectedEntriesAt(p, at);
    RenumberCopiedGroupIds(p);
    S().RedrawArrangement(p);
}

void AddMarkers(CommandMap& m) {
    struct Move {
        int id;
        bool right;
        int kind;
        int32_t step;
    };
    // The step is nonzero only in the rows of kind 0 and carries its sign, negative in the rows
    // that go left.
    static constexpr Move kMoves[] = {
        {32781, true, 7, 0},  {32783, true, 6, 0},   {32782, false, 6, 0},   {32779, false, 5, 0},
        {32780, true, 5, 0},  {32784, false, 0, -1}, {33067, false, 0, -20}, {32785, true, 0, 1},
        {33068, true, 0, 20}, {33024, false, 3, 0},  {33025, true, 3, 0},
    };
    for (const Move& mv : kMoves) {
        Bind(m, mv.id, [mv](int) {
            mv.right ? MoveMarkedRangeRight(P(), mv.kind, mv.step)
                     : MoveMarkedRangeLeft(P(), mv.kind, mv.step);
        });
    }
    // The place in this list, not the id, gives the key number 1 to 10. The ids do not run in
    // sequence: the seventh is 33036, and 33033 follows as the eighth.
    static constexpr int kCursorKeys[] = {33026, 33027, 33028, 33029, 33030,
                                          33031, 33036, 33033, 33034, 33035};
    for (int i = 0; i < 10; ++i) {
        Bind(m, kCursorKeys[i], [i](int) { StoreCursorKey(P(), i + 1, 1); });
    }
    BindOp(
        m, 33063,
        [](ProjektInfo* p) {
            // Tested again here because RuleMrk leaves the item enabled without a marked range
            // when the option bit is clear.
            if (!RangeMarked(p)) {
                return;
            }
            NewCursorEntry(p, {p->pi_MarkedRange.mr_Start, "S"});
            NewCursorEntry(p, {p->pi_MarkedRange.mr_End, "E"});
            S().DrawCursorMarks(p);
        },
        RuleMrk);
    BindOp(m, 33310, [](ProjektInfo* p) {
        if (PlayListEntry* s = FindCursorEntry(p, "S")) {
            ResortCursor(p, s, 0);
            // Has to follow ResortCursor, which clears this flag. The handler for the end marker
            // below keeps the same order.
            s->ple_Flags |= PLE_FOLLOWS_LENGTH;
            p->pi_MarkedRange.mr_Start = 0;
            S().DrawCursorMarks(p);
        }
    });
    BindOp(m, 33311, [](ProjektInfo* p) {
        if (PlayListEntry* e = FindCursorEntry(p, "E")) {
            int32_t end = GetArrangementEnd(p);
            // An arrangement end of 0 falls back on the size of the project, so that the end
            // marker does not drop onto the start.
            if (end == 0) {
                end = p->pi_Size;
            }
            ResortCursor(p, e, end);
            e->ple_Flags |= PLE_FOLLOWS_LENGTH;
            p->pi_MarkedRange.mr_End = end;
            S().DrawCursorMarks(p);
        }
    });
    BindOp(m, 33312, SelectNextBar);
    BindOp(m, 33313, SelectPreviousBar);
    BindOp(m, 33466, [](ProjektInfo* p) {
        MoveStartMarkerHome(p);
        S().DrawVideoPreview(p, p->pi_MarkedRange.mr_Start);
    });
    BindOp(m, 33467, [](ProjektInfo* p) {
        MoveEndMarkerToEnd(p);
        // Reads the end after the move, because MoveEndMarkerToEnd recalculates the range from the
        // cursors.
        S().DrawVideoPreview(p, p->pi_MarkedRange.mr_End - 45);
    });
    BindOp(m, 33394, TrimPreviewStepBack);
    BindOp(m, 33395, TrimPreviewStepForward);
    Bind(m, 33470, [](int) { SplitSelectedAt(P(), P()->pi_MarkedRange.mr_Start); });
    // Enabled only while the marker lies inside a selected object, whatever the option bit says.
    m.onUpdate(33470,
               [](int, CmdUI& ui) { ui.enable(SelectedSpans(P(), P()->pi_MarkedRange.mr_Start)); });
    Bind(m, 33471, [](int) { SplitSelectedAt(P(), P()->pi_MarkedRange.mr_End); });
    m.onUpdate(33471,
               [](int, CmdUI& ui) { ui.enable(SelectedSpans(P(), P()->pi_MarkedRange.mr_End)); });
}

void AddRangeEdits(CommandMap& m) {
    // Bound without a guard, unlike cutting and deleting below: copying is to stay possible in a
    // write-locked project.
    BindOp(
        m, 57634,
        [](ProjektInfo* p) {
            if (TakesSelectedObjects(p)) {
                CopySelectedEntries(p);
            } else {
                CopyMarkedRange(p);
            }
        },
        RuleMrkOrSelection);
    Guarded<WriteGuard>(
        m, 57635,
        [](ProjektInfo* p) {
            if (TakesSelectedObjects(p)) {
                CutSelectedEntries(p);
                // Leaves before FollowMarkers, as cutting objects does not work on the marked
                // range. Deleting and pasting objects below return early for the same reason.
                return;
            }
            CutMarkedRange(p);
            FollowMarkers(p);
        },
        RuleMrwOrSelection);
    Guarded<WriteGuard>(
        m, 32804,
        [](ProjektInfo* p) {
            if (TakesSelectedObjects(p)) {
                DeleteSelectedEntries(p, 1);
                return;
            }
            DeleteMarkedRange(p, 1958);
            FollowMarkers(p);
        },
        RuleMrwOrSelection);
    Guarded<WriteGuard>(
        m, 32806, [](ProjektInfo* p) { ExtractMarkedRange(p); }, RuleMrw);
    Guarded<WriteGuard>(
        m, 57637,
        [](ProjektInfo* p) {
            // Both conditions are needed: objects can go only into an arrangement, and a clip
            // without selected objects is inserted as a range instead.
            if (IsArrangement(p) && ClipHoldsSelectedObjects()) {
                PasteClipEntriesAtMarker(p);
                return;
            }
            InsertClipboard(p, 1);
            FollowMarkers(p);
        },
        RuleClp);
    Guarded<EditGuard>(
        m, 32807, [](ProjektInfo* p) { InsertSilence(p); }, RuleMrw);
    Guarded<EditGuard>(
        m, 32867, [](ProjektInfo* p) { SilenceMarkedRange(p); }, RulePed);
    // The item stays enabled through RuleAny, so the guard alone decides whether the command runs.
    Guarded<EditGuard>(
        m, 32921, [](ProjektInfo* p) { CrossfadeClipboardBefore(p); }, RuleAny);
    Guarded<EditGuard>(
        m, 32922, [](ProjektInfo* p) { MixClipboardIn(p); }, RulePed);
    Guarded<EditGuard>(
        m, 32929, [](ProjektInfo* p) { PasteClipboardOver(p); }, RulePed);
    Guarded<ArrangementGuard>(
        m, 32814, [](ProjektInfo* p) { PasteClipEntriesAtMarker(p); }, RuleArr);
    Guarded<ArrangementGuard>(
        m, 32810, [](ProjektInfo* p) { CopySelectedEntries(p); }, RuleArr);
    Guarded<ArrangementGuard>(
        m, 32811, [](ProjektInfo* p) { CutSelectedEntries(p); }, RuleArr);
}

void AddSampleEdits(CommandMap& m) {
    Guarded<EditGuard>(
        m, 32869, [](ProjektInfo* p) { ScaleVolume(p, 1); }, RulePed);
    Guarded<EditGuard>(
        m, 32868, [](ProjektInfo* p) { ScaleVolume(p, -1); }, RulePed);
    Guarded<EditGuard>(m, 32870, InvertSample, RulePed);
    Guarded<EditGuard>(m, 32871, ReverseSample, RulePed);
    Guarded<EditGuard>(m, 32873, NormalizeSample, RulePed);
    Guarded<EditGuard>(m, 32951, DoubleSampleRate, RulePed);
    // Bound by hand because it serves both kinds of project, while EditGuard checks for an
    // editable physical one. An arrangement is halved as such; otherwise locked samples bring up a
    // message and stop the command.
    Bind(m, 32952, [](int) {
        ProjektInfo* p = P();
        if (IsArrangement(p)) {
            HalveArrangementRate(p);
        } else if (ProjektSamplesLocked(p)) {
            MessageBoxId(1837, kBoxOk);
        } else {
            HalveSampleRate(p);
        }
    });
    // Follows the same split as the handler: an arrangement has the item enabled, and other
    // projects go through RulePed.
    m.onUpdate(32952, [](int, CmdUI& ui) {
        if (IsArrangement(P())) {
            ui.enable(true);
        } else {
            RulePed(P(), ui);
        }
    });
    Bind(
        m, 32918,
        [](int) {
            if (CheckPhysicalEditable(P())) {
                S().RunDocumentDialog(32918, P());
            }
        },
        RulePed);
    Guarded<EditGuard>(
        m, 32915,
        [](ProjektInfo* p) {
            ToMonoCommand(p);
            S().RedrawProjectWindow(p);
        },
        RulePed);
    Guarded<EditGuard>(
        m, 32916,
        [](ProjektInfo* p) {
            ToStereoCommand(p);
            S().RedrawProjectWindow(p);
        },
        RulePed);
    Bind(
        m, 32934,
        [](int) {
            if (CheckPhysicalEditable(P())) {
                UpdateProjektOverviews(P(), 0, P()->pi_Size);
            }
            // Outside the check on purpose of order: the redraw happens whether or not the
            // overviews were rebuilt.
            S().RedrawArrangement(P());
        },
        RulePed);
    Guarded<EditGuard>(
        m, 32912, [](ProjektInfo*) {}, RulePed);
    Guarded<EditGuard>(
        m, 32913, [](ProjektInfo*) {}, RulePed);
    for (int id : {32872, 32914, 32919, 32920, 32936, 32967, 33006, 33053}) {
        Bind(
            m, id, [](int) {}, RulePed);
    }
}

void AddObjectEdits(CommandMap& m) {
    Guarded<ArrangementGuard>(m, 32812, GroupSelectedEntries, RuleArr);
    Guarded<ArrangementGuard>(m, 32813, UngroupSelectedEntries, RuleArr);
    Guarded<ArrangementGuard>(
        m, 32819, [](ProjektInfo* p) { DeleteSelectedEntries(p, 1); }, RuleArr);
    Guarded<ArrangementGuard>(
        m, 32864, [](ProjektInfo* p) { DeleteSelectedEntries(p, 0); }, RuleArr);
    Guarded<ArrangementGuard>(
        m, 33076,
        [](ProjektInfo* p) {
            DeleteSelectedEntries(p, 1);
            UpdateArrangementLength(p, 0);
        },
        RuleAny);
    Guarded<ArrangementGuard>(m, 32939, DuplicateSelectedEntries, RuleArr);
    Guarded<ArrangementGuard>(m, 32940, SelectEntriesInMarkedRange, RuleArr);
    Guarded<ArrangementGuard>(m, 32941, InvertEntrySelection, RuleArr);
    Guarded<ArrangementGuard>(
        m, 32942,
        [](ProjektInfo* p) {
            // Set only for the length of the split and cleared right after it, so that other
            // splits do not find a project here.
            SplitCrossfadeProjekt = p;
            SplitSelectedAtMarker(p);
            SplitCrossfadeProjekt = nullptr;
        },
        RuleArr);
    Guarded<ArrangementGuard>(m, 32815, SetEntryFlag4, RuleArr);
    Guarded<ArrangementGuard>(m, 32817, ClearEntryFlag4, RuleArr);
    Guarded<ArrangementGuard>(m, 32818, SetSnapOffsetAtMarker, RuleArr);
    for (int id : {32910, 32933}) {
        Guarded<ArrangementGuard>(
            m, id,
            [](ProjektInfo* p) {
                uint32_t colour = 0;
                // The colour is applied only when the dialog returns true; a cancelled one changes
                // nothing.
                if (S().RunColourDialog(colour)) {
                    SetEntryColour(p, colour);
                }
            },
            RuleArr);
    }
    for (int id : {32960, 32973, 32981, 32911}) {
        Bind(
            m, id,
            [](int cmd) {
                // The id is handed in by the map, so one handler can open the dialog of whichever
                // of the four commands was given.
                if (S().RequireArrangement(P())) {
                    S().RunDocumentDialog(static_cast<uint32_t>(cmd), P());
                }
            },
            id == 32973 ? RuleSel : RuleArr);
    }
    Bind(
        m, 32903, [](int) { S().RunDocumentDialog(32903, P()); }, RuleAny);
    // The tool bar's mix-down button bounces as the Edit menu's item does.
    Bind(
        m, 33073,
        [](int) {
            if (S().RequireArrangement(P())) {
                S().RunDocumentDialog(32960, P());
            }
        },
        RuleArr);
    Bind(
        m, 33001, [](int) { S().RunDocumentDialog(33001, P()); }, RuleArr);
    // The notes and the information of the project, whatever its kind.
    for (int id : {33000, 33019}) {
        Bind(
            m, id, [](int cmd) { S().RunDocumentDialog(static_cast<uint32_t>(cmd), P()); },
            RuleAny);
    }
    Bind(m, 33271, [](int) { S().ToggleMixerWindow(); });
    m.onUpdate(33271, [](int, CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(S().IsMixerWindowOpen() ? 1 : 0);
    });
    for (int id : {33023, 33061}) {
        Bind(
            m, id, [](int cmd) { S().RunDocumentDialog(static_cast<uint32_t>(cmd), P()); },
            RuleArr);
    }
    Guarded<ArrangementGuard>(m, 33046, DeleteAllUndoProjekts, RuleArr);
    BindOp(m, 33077, CopySelectedObjects, RuleAny);
    BindOp(
        m, 33017,
        [](ProjektInfo* p) {
            // A physical project is cleaned by itself, whereas from an arrangement the operation
            // takes no project and is called for all.
            if (IsPhysical(p)) {
                RemoveUnusedMaterial(p);
            } else if (IsArrangement(p)) {
                RemoveUnusedMaterialAll();
            }
        },
        RuleAny);
}

void AddColoursUndoSnap(CommandMap& m) {
    // The range has to match the ids in ColourOfCommand; an id missing there would be accepted by
    // the map but change nothing.
    for (int id = 33081; id <= 33100; ++id) {
        Bind(m, id, [](int cmd) {
            uint32_t colour = 0;
            if (ColourOfCommand(cmd, colour) && IsArrangement(P())) {
                SetEntryColour(P(), colour);
            }
        });
    }
    // A nonzero value of any size turns to 0, so the setting returns to the pair 0 and 1.
    Bind(m, 33101, [](int) { ColourTargetForeground = ColourTargetForeground ? 0 : 1; });
    Check(m, 33101, [](ProjektInfo*) { return ColourTargetForeground == 1; });

    Bind(
        m, 32968,
        [](int) {
            // Read before the undo, as RedrawAfterUndo compares it with the count afterwards. Redo
            // below does the same.
            const int32_t views = P()->pi_ViewCount;
            UndoProjekt(P());
            RedrawAfterUndo(P(), views);
        },
        RuleAny);
    Bind(
        m, 32969,
        [](int) {
            const int32_t views = P()->pi_ViewCount;
            RedoProjekt(P());
            RedrawAfterUndo(P(), views);
        },
        RuleAny);
    Bind(
        m, 32970, [](int) { S().RunDocumentDialog(32970, P()); }, RuleAny);

    // Snap has ids for off, on and toggle, and all of them write the same field, so the check
    // marks stay in step without further calls.
    BindOp(m, 32944, [](ProjektInfo* p) { p->pi_SnapOn = 0; });
    Check(m, 32944, [](ProjektInfo* p) { return p->pi_SnapOn == 0; });
    BindOp(m, 33047, [](ProjektInfo* p) { p->pi_SnapOn = 1; });
    Check(m, 33047, [](ProjektInfo* p) { return p->pi_SnapOn != 0; });
    BindOp(m, 33048, [](ProjektInfo* p) {
        p->pi_SnapOn = p->pi_SnapOn ? 0 : 1;
        // Only the toggle redraws, and only while the cursor strip is raised.
        if (p->pi_CursorStripRaised) {
            S().RedrawArrangement(p);
        }
    });
    Check(m, 33048, [](ProjektInfo* p) { return p->pi_SnapOn != 0; });
    Check(m, 32945, [](ProjektInfo* p) { return p->pi_SnapOn != 0; });
    BindOp(m, 33299, [](ProjektInfo* p) { p->pi_SnapOn = 0; });

    BindOp(m, 33049, [](ProjektInfo* p) { p->pi_CrossfadeMode = 1; });
    // The rule goes in through Check, since BindOp above was given none. The mode can thus be
    // greyed and checked by one update handler.
    Check(
        m, 33049, [](ProjektInfo* p) { return p->pi_CrossfadeMode != 0; }, RuleArr);
    BindOp(m, 33050, [](ProjektInfo* p) { p->pi_CrossfadeMode = p->pi_CrossfadeMode ? 0 : 1; });
    Check(
        m, 33050, [](ProjektInfo* p) { return p->pi_CrossfadeMode != 0; }, RuleArr);
    BindOp(m, 33051, [](ProjektInfo* p) { p->pi_CrossfadeMode = 0; });
    Check(
        m, 33051, [](ProjektInfo* p) { return p->pi_CrossfadeMode == 0; }, RuleArr);
}

void AddViewsTempoGrid(CommandMap& m) {
    for (int id = 32787; id <= 32789; ++id) {
        Bind(m, id, [](int) {});
        m.onUpdate(id, [](int cmd, CmdUI& ui) {
            ui.enable(true);
            // Marks the item whose number equals the view count: 32787 stands for 1 view and 32789
            // for 3.
            ui.setCheck(P()->pi_ViewCount == cmd - 32786 ? 1 : 0);
        });
    }
    Bind(
        m, 32809, [](int) {}, RuleAny);

    // The view carries out the playback settings; without a view the id is
    // only consumed.
    m.ignore({32954});

    // Subtracting 32883 turns the ids into formats 1 to 6. The update below must use the same
    // offset, or the check would sit on the wrong item.
    m.onRange(32884, 32889, [](int id) { SetTimeFormat(P(), id - 32883); });
    m.onUpdateRange(32884, 32889, [](int id, CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(TimeFormatChecked(P(), id - 32883) ? 1 : 0);
    });
    BindOp(m, 33302, TempoUp);
    BindOp(m, 33303, TempoDown);
    BindOp(m, 33304, SelectFinerGrid);
    BindOp(m, 33305, SelectCoarserGrid);
    // Ends one id before the update range below: 33450 gets its handler separately, because it
    // depends on whether the dialog is offered.
    m.onRange(33435, 33449, [](int id) { OnTempoMenu(P(), static_cast<uint32_t>(id)); });
    m.onUpdateRange(33435, 33450, [](int id, CmdUI& ui) {
        // "Autres..." needs the BPM settings dialog.
        ui.enable(id != 33450 || S().OffersBpmSettingsDialog());
        ui.setCheck(TempoMenuChecked(P(), static_cast<uint32_t>(id)) ? 1 : 0);
    });
    // The update above also checks the item; this one only adds the handler.
    m.onOffered(
        33450, [](int id) { OnTempoMenu(P(), static_cast<uint32_t>(id)); },
        [] { return S().OffersBpmSettingsDialog(); });
    m.onRange(33451, 33459, [](int id) { OnGridMenu(P(), static_cast<uint32_t>(id)); });
    m.onUpdateRange(33451, 33459, [](int id, CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(GridMenuChecked(P(), static_cast<uint32_t>(id)) ? 1 : 0);
    });
}

// The map holds no project, only functions that ask for it, which is why building it needs no open
// document.
CommandMap BuildDocumentMap() {
    CommandMap m;
    AddNavigation(m);
    AddMarkers(m);
    AddRangeEdits(m);
    AddSampleEdits(m);
    AddObjectEdits(m);
    AddColoursUndoSnap(m);
    AddViewsTempoGrid(m);
    AddSaveCommands(m);
    AddEffectCommands(m);
    AddVideoCommands(m);
    AddWindowCommands(m);
    return m;
}

// The project of the document for the time of one dispatch.
class CommandScope {
public:
    // Keeps the former project instead of resetting to null, so that a dispatch started from
    // inside a handler gives the outer one its project back.
    explicit CommandScope(ProjektInfo* p) : previous_(gCommandProjekt) { gCommandProjekt = p; }
    ~CommandScope() { gCommandProjekt = previous_; }
    // A copy would restore the former project a second time, possibly in the middle of another
    // dispatch.
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    ProjektInfo* previous_;
};

} // namespace

const CommandMap& DocumentCommandMap() {
    // Built on the first call and then shared by the documents. The current project is a plain
    // global, so dispatches may nest but must not run at the same time on several threads.
    static const CommandMap map = BuildDocumentMap();
    return map;
}

// Returns false without a project, so the caller can treat the id as not handled. The scope must
// be in place before dispatch, as handlers use P() without testing it.
bool CQav4Doc::onCommand(int id) {
    if (m_Projekt == nullptr) {
        return false;
    }
    CommandScope scope(m_Projekt);
    return DocumentCommandMap().dispatch(id);
}

// Needs no scope, because it asks only whether a handler exists and does not run it.
bool CQav4Doc::HandlesCommand(int id) const {
    return m_Projekt != nullptr && DocumentCommandMap().hasHandler(id);
}

bool CQav4Doc::onUpdateCommandUI(int id, CmdUI& ui) {
    if (m_Projekt == nullptr) {
        return false;
    }
    // Rules and check functions read the project through P() just as handlers do, so updates need
    // the scope too.
    CommandScope scope(m_Projekt);
    return DocumentCommandMap().dispatchUpdate(id, ui);
}
