/*
 * Keeps the undo steps of arrangements and swaps a physical project with its undo project. Each
 * step is a reduced ProjektInfo in the arrangement's pi_UndoCopies, newest at the front, and
 * pi_UndoPosition is the index of the copy now shown, 0 being the present state. CreateUndoProjekt
 * drops the copies in front of that position, limits the number and adds a new one; undo and redo
 * move the position and let RestoreUndoProjekt copy the contents back. Physical projects have no
 * such list: undo and redo both exchange names with the project called "Undo".
 */
#include "arranger/model/project/document/undo.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <strings.h>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"

namespace {

constexpr char kSource[] = "QAV4DOC";
// The sample length given to an undo copy's tracks. It can be fixed because the contents are
// copied as objects and envelope points and the arrangement's length is kept in pi_Size.
constexpr int32_t kUndoTrackValues = 10;

ProjektInfo* CopyAt(ProjektInfo* p, int32_t index) {
    for (auto [n, i] : Indexed(UndoCopies(p))) {
        if (i == index) {
            return n;
        }
    }
    return nullptr;
}

void ClearTrackEntries(SampleInfo* t) {
    FreePlayListEntries(&t->si_Entries);
    t->si_EntryCount = 0;
    FreePlayListEntries(&t->si_PlayEntries);
    t->si_PlayEntryCount = 0;
}

void ClearRangesAndCursors(ProjektInfo* p) {
    FreePlayListEntries(&p->pi_Ranges);
    p->pi_RangeCount = 0;
    FreePlayListEntries(&p->pi_Cursors);
    p->pi_CursorCount = 0;
    p->pi_CurrentRange = nullptr;
    p->pi_CurrentCursor = nullptr;
}

// Copies objects and envelope points of every track pair, then ranges and
// cursors inside [0, size], every word of them (the range "All" too), so an
// undo step gives them back as they were.
bool CopyContents(ProjektInfo* from, ProjektInfo* to, int32_t size) {
    // Tracks are paired by position, and the walk ends with the shorter list. On false the target
    // may be half filled; CreateUndoProjekt then deletes it.
    for (SampleInfo *a = FirstTrack(from), *b = FirstTrack(to); a != nullptr && b != nullptr;
         a = Next(a), b = Next(b)) {
        if (!CopyTrackEntries(a, b, 0, size) || !CopyEnvelopePoints(a, b)) {
            return false;
        }
    }
    return CopyMarkerRecords(from, to, size) != 0;
}

} // namespace

// Copies only what a view shows, its value span and its sample span. The pixel rectangle stays the
// target's own, so a restore does not disturb the window layout. It serves both directions, saving
// and restoring.
void CopyTrackSettings(ProjektInfo* source, ProjektInfo* target) {
    const int views = std::clamp(source->pi_ViewCount, 0, kMaxViews);
    for (SampleInfo *a = FirstTrack(source), *b = FirstTrack(target); a != nullptr && b != nullptr;
         a = Next(a), b = Next(b)) {
        for (int v = 0; v < views; ++v) {
            const ViewRect& from = a->si_Views[v];
            ViewRect& to = b->si_Views[v];
            to.vr_TopValue = from.vr_TopValue;
            to.vr_BottomValue = from.vr_BottomValue;
            to.vr_Start = from.vr_Start;
            to.vr_End = from.vr_End;
        }
    }
}

void DeleteUndoProjekt(ProjektInfo* copy, ProjektInfo* owner) {
    if (copy == nullptr) {
        InternalError("No ProjektInfo in DeleteUndoProjekt", kSource, __LINE__);
        return;
    }
    while (ListNode* n = RemHead(&copy->pi_Tracks)) {
        DeleteOneSample(copy, TrackOf(n));
    }
    ClearRangesAndCursors(copy);
    FreePlayListEntries(&copy->pi_Regions);
    // The copy must be linked in a list when it comes here. It is unlinked before its memory goes,
    // and the owner's count follows the list.
    RemoveNode(&copy->pi_Node);
    if (owner != nullptr) {
        --owner->pi_UndoCount;
    }
    MyGlobalFreeMemPtr(copy, sizeof(ProjektInfo), MemProjekt);
}

// The copies in front of the position are newer than the state shown. At position 2 of 5, copies 0
// and 1 go, the one shown becomes the front and the position returns to 0.
void DropRedoSteps(ProjektInfo* p) {
    for (int32_t i = 0; i < p->pi_UndoPosition; ++i) {
        ProjektInfo* newest = UndoCopies(p).front();
        if (newest == nullptr) {
            break;
        }
        DeleteUndoProjekt(newest, p);
    }
    p->pi_UndoPosition = 0;
}

void DeleteAllUndoProjekts(ProjektInfo* p) {
    while (ProjektInfo* oldest = UndoCopies(p).back()) {
        DeleteUndoProjekt(oldest, p);
    }
    p->pi_UndoPosition = 0;
}

void FreeUndoCopies(ProjektInfo* p) {
    while (ProjektInfo* newest = UndoCopies(p).front()) {
        DeleteUndoProjekt(newest, p);
    }
    p->pi_UndoPosition = 0;
}

ProjektInfo* CreateUndoProjekt(ProjektInfo* a) {
    if (a == nullptr || !(UndoSwitches & UNDO_ARRANGEMENTS)) {
        return nullptr;
    }
    DropRedoSteps(a);
    // Checked after the redo copies are gone, so they do not push out older steps. With a depth of
    // 10 and 10 copies the oldest goes, and the new one makes 10 again.
    if (a->pi_UndoCount >= UndoDepth && !UndoCopies(a).empty()) {
        DeleteUndoProjekt(UndoCopies(a).back(), a);
    }
    void* memory = MyGlobalAllocMemPtr(sizeof(ProjektInfo), MemProjekt);
    if (memory == nullptr) {
        return nullptr;
    }
    // The memory is raw, so the record is constructed in place. The lists must be set up before
    // the first failure exit, because DeleteUndoProjekt walks them.
    auto* c = new (memory) ProjektInfo{};
    for (ListHead* l :
         {&c->pi_Tracks, &c->pi_Ranges, &c->pi_Regions, &c->pi_Cursors, &c->pi_UndoCopies}) {
        NewList(l);
    }
    c->pi_Rate = a->pi_Rate;
    c->pi_Kind = a->pi_Kind;
    c->pi_ViewCount = a->pi_ViewCount;
    c->pi_CursorStripRaised = a->pi_CursorStripRaised;
    c->pi_OnlineFlags = a->pi_OnlineFlags;
    c->pi_MarkedRange = a->pi_MarkedRange;
    // Fixed values instead of the arrangement's. RestoreUndoProjekt reads none of these five, so
    // it does not write them back.
    c->pi_Tempo = 120.0;
    c->pi_TicksPerBeat = 96;
    c->pi_BeatsPerBar = 4;
    c->pi_GridDivisions = 4;
    c->pi_TimeFormat = 1;
    // Linked and counted before it is filled, so that each failure below can hand it to
    // DeleteUndoProjekt, which unlinks it and counts down again.
    AddHead(&a->pi_UndoCopies, &c->pi_Node);
    ++a->pi_UndoCount;
    NewProjektParams track{};
    track.np_Length = kUndoTrackValues;
    track.np_Bits = 16;
    track.np_Flags = MEM_RAM;
    for (int32_t i = 0; i < a->pi_TrackCount; ++i) {
        SampleInfo* s = CreateSample(&track, "");
        if (s == nullptr) {
            DeleteUndoProjekt(c, a);
            return nullptr;
        }
        AddTail(&c->pi_Tracks, &s->si_Node);
        ++c->pi_TrackCount;
    }
    // The track pairs have to exist by now, since the view settings and the contents are copied
    // track by track.
    c->pi_Size = a->pi_Size;
    CopyTrackSettings(a, c);
    if (!CopyContents(a, c, a->pi_Size)) {
        DeleteUndoProjekt(c, a);
        return nullptr;
    }
    a->pi_UndoPosition = 0;
    CloseHiddenSampleProjects();
    return c;
}

int RestoreUndoProjekt(ProjektInfo* a) {
    ProjektInfo* c = CopyAt(a, a->pi_UndoPosition);
    if (c == nullptr) {
        return 0;
    }
    {
        // Length and marked range change together under the lock, so the engine does not meet the
        // new one with the old other.
        EngineEditLock lock;
        a->pi_Size = c->pi_Size;
        a->pi_MarkedRange = c->pi_MarkedRange;
    }
    ClearRangesAndCursors(a);
    CopyMarkerRecords(c, a, c->pi_Size);
    CopyTrackSettings(c, a);
    a->pi_CursorStripRaised = c->pi_CursorStripRaised;
    // Each track's objects are swapped for copies of the undo copy's in one
    // step, so a track that plays never shows half a restore.
    SampleInfo* from = FirstTrack(c);
    for (SampleInfo* to : Tracks(a)) {
        // Tracks beyond those of the copy are emptied but stay: with 6 tracks now and 4 in the
        // copy, the last two lose their objects.
        if (from != nullptr) {
            ReplaceTrackEntries(from, to, 0, c->pi_Size);
            from = Next(from);
        } else {
            ClearTrackEntries(to);
        }
    }
    // The result tells whether the view count changed, not whether the restore worked; a missing
    // copy gives 0 as well.
    if (c->pi_ViewCount != a->pi_ViewCount) {
        a->pi_ViewCount = c->pi_ViewCount;
        return 1;
    }
    return 0;
}

namespace {

// Moves the arrangement step undo copies back (1, undo) or on (-1, redo)
// and restores it; a sample project swaps with its undo project instead.
// atEnd is the message when there is no copy that way.
void StepUndoPosition(ProjektInfo* p, int step, int atEnd) {
    if (p == nullptr) {
        return;
    }
    if (p->pi_Kind == KIND_PHYSICAL) {
        SwapUndoProjekt(p);
        return;
    }
    if (!(UndoSwitches & UNDO_ARRANGEMENTS)) {
        MessageBoxId(1864, kBoxOk);
        return;
    }
    const int32_t position = p->pi_UndoPosition + step;
    // Copy 0 is the present state, so 3 copies allow two undo steps, to positions 1 and 2. The
    // position is stored before the restore, which picks its copy by it.
    if (step > 0 ? position < p->pi_UndoCount : position >= 0) {
        p->pi_UndoPosition = position;
        RestoreUndoProjekt(p);
    } else {
        MessageBoxId(atEnd, kBoxOk);
    }
}

} // namespace

void UndoProjekt(ProjektInfo* p) {
    StepUndoPosition(p, 1, 1863);
}

void RedoProjekt(ProjektInfo* p) {
    StepUndoPosition(p, -1, 1862);
}

int SwapUndoProjekt(ProjektInfo* p) {
    // The first track's storage decides for the whole project which undo switch applies; a project
    // without tracks counts as held in memory.
    const bool disk = FirstTrack(p) != nullptr && (FirstTrack(p)->si_Flags & MEM_DISK);
    if (disk && !(UndoSwitches & UNDO_DISK_SAMPLES)) {
        MessageBoxId(1928, kBoxOk);
        return 0;
    }
    if (!disk && !(UndoSwitches & UNDO_RAM_SAMPLES)) {
        MessageBoxId(1929, kBoxOk);
        return 0;
    }
    if (p != gAppState->as_UndoHolder) {
        MessageBoxId(1930, kBoxOk);
        return 0;
    }
    ProjektInfo* undo = nullptr;
    for (ProjektInfo* n : PhysicalProjects()) {
        if (strcasecmp(n->pi_Name, "Undo") == 0) {
            undo = n;
            break;
        }
    }
    if (undo == nullptr) {
        MessageBoxId(1931, kBoxOk);
        return 0;
    }
    // A copy is needed because the first rename overwrites p's name. The detour over a third name
    // keeps the two from sharing one: "Song" and "Undo" become "TempUndo" and "Undo", then
    // "TempUndo" and "Song", then "Undo" and "Song".
    char oldName[kPathChars];
    std::memcpy(oldName, p->pi_Name, sizeof oldName);
    // Three renames; a failure takes back the ones already done.
    if (!RenameProjekt(p, "TempUndo")) {
        return 0;
    }
    // Taking back is all that is left to do when it fails too.
    if (!RenameProjekt(undo, oldName)) {
        (void)RenameProjekt(p, oldName);
        return 0;
    }
    if (!RenameProjekt(p, "Undo")) {
        (void)RenameProjekt(undo, "Undo");
        (void)RenameProjekt(p, oldName);
        return 0;
    }
    CurrentServices().MinimizeActiveChild();
    ShowProjectWindow(undo);
    // The project now shown becomes the holder, so the same command called on it swaps the two
    // back.
    gAppState->as_UndoHolder = undo;
    return 1;
}
