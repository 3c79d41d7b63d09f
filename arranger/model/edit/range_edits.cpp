/*
 * Edits the marked span or the selected objects of a project, exchanges them with the clipboards,
 * and drops sample material that no object plays. Physical projects hold sample data and
 * arrangements hold objects that play spans of it, so an edit that moves data also moves the
 * objects' source positions. An edit that would tear a span in use is refused. Most edits check
 * first, keep an undo clip of physical data, change the tracks, then set the length, adjust views
 * and markers, redraw and flush. An arrangement's undo snapshot is taken after the change instead.
 */
#include "arranger/model/edit/range_edits.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/edit_support.h"
#include "arranger/model/edit/sample_edits.h"
#include "arranger/model/edit/sample_kernels.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/paths/paths.h"
#include "platform/drives/drives.h"
#include "resources/arranger/resource.h"

namespace {

constexpr uint32_t kTooLong = IDS_PROJECT_TOO_LONG;
constexpr uint32_t kTooCloseForCrossfade = 1821;
constexpr uint32_t kClipCopyItself = 1824;
constexpr uint32_t kClipCutItself = 1825;
constexpr uint32_t kClipInsertItself = 1826;
constexpr uint32_t kClipPasteItself = 1829;
constexpr uint32_t kClipMixItself = 1831;
constexpr uint32_t kBitsDiffer = 1832;
constexpr uint32_t kClipCrossfadeItself = 1833;
constexpr uint32_t kBehindInUse = 1974;
constexpr uint32_t kInFrontInUse = 1975;
constexpr uint32_t kSpanInUse = 1976;
constexpr uint32_t kCopyingText = 1883;
constexpr uint32_t kDiskSpace = 1987;
constexpr uint32_t kAppendQuestion = 1993;
constexpr uint32_t kAppendButton = 1996;
constexpr uint32_t kContinueButton = 1827;
constexpr uint32_t kCancelButton = 1948;
// The limit is 1073741824 frames. It is compared with 64-bit sums, since lengths added or
// multiplied as int32_t could wrap around and pass the test.
constexpr int64_t kMaxFrames = int64_t{1} << 30;

bool IsPhysical(const ProjektInfo* p) {
    return p->pi_Kind == KIND_PHYSICAL;
}

// Project positions count frames, while the sample functions take counts of single values, so a
// frame position is multiplied by this before such a call. Frame 100 is value 200 in a stereo
// track and value 100 in a mono one. A channel count other than 2 is taken as mono.
int32_t Channels(const SampleInfo* t) {
    return t->si_Channels == 2 ? 2 : 1;
}

template <typename F> void ForTracks(ProjektInfo* p, F f) {
    for (SampleInfo* track : Tracks(p))
        f(track);
}

// Visits the objects of all listed arrangements, not just the edited one, because several
// arrangements can play from the same physical project. The callbacks here read or change fields
// only, as the lists are being walked meanwhile.
template <typename F> void ForArrangementEntries(F f) {
    for (ProjektInfo* p : Arrangements())
        for (SampleInfo* track : Tracks(p))
            for (PlayListEntry* e : Entries(track))
                f(p, e);
}

// The sorted marked span.
void Span(const ProjektInfo* p, int32_t& s, int32_t& e) {
    s = std::min(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    e = std::max(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    // Clamping after sorting shortens a mark that reaches past the end: 1200 to 900 in a project
    // of 1000 frames gives 900 to 1000. A mark wholly behind the end collapses to s == e, which
    // MarkedSpan turns down.
    s = std::clamp(s, 0, p->pi_Size);
    e = std::clamp(e, 0, p->pi_Size);
}

// The sorted marked span; false for no project or a single position.
bool MarkedSpan(const ProjektInfo* p, int32_t& s, int32_t& e) {
    // With a null project s and e stay unset, so a caller may read them only after a true result.
    if (p == nullptr)
        return false;
    Span(p, s, e);
    return s < e;
}

void SetMarked(ProjektInfo* p, int32_t start, int32_t end) {
    // The renderer plays the marked range.
    EngineEditLock lock;
    p->pi_MarkedRange.mr_Start = start;
    p->pi_MarkedRange.mr_End = end;
}

// Writes the stored length alone, under the lock. The data of the tracks is resized apart from it,
// by SetSampleSize or ResizeAll.
void SetLength(ProjektInfo* p, int32_t frames) {
    EngineEditLock lock;
    p->pi_Size = frames;
}

// The track pairs of a clipboard operation: the clipboard's tracks start
// again with its first when the project has more.
template <typename F> void ForTrackPairs(ProjektInfo* p, ProjektInfo* clip, F f) {
    // The first project decides how many pairs there are, and surplus tracks of the second are
    // left out. Five tracks against two give the pairs 1-1, 2-2, 3-1, 4-2 and 5-1. The second null
    // test ends the walk when clip has no track at all.
    SampleInfo* c = FirstTrack(clip);
    for (SampleInfo* track : Tracks(p)) {
        if (c == nullptr)
            c = FirstTrack(clip);
        if (c == nullptr)
            return;
        f(track, c);
        c = Next(c);
    }
}

void Finish(ProjektInfo* p) {
    CurrentServices().RedrawArrangement(p);
    ++p->pi_Changes;
}

void RelinkSynths(ProjektInfo* p) {
    // The hook is optional and concerns arrangements only, so callers may pass either kind without
    // testing.
    if (CurrentSynthInstanceHooks().relink != nullptr && p->pi_Kind == KIND_ARRANGEMENT)
        CurrentSynthInstanceHooks().relink(p);
}

// Called once the tracks and the length are final, since the snapshot records the arrangement
// after the edit. Physical projects are passed over: their undo is the clip that MakeUndoClip
// takes before the edit.
void UndoSnapshot(ProjektInfo* p) {
    if (p->pi_Kind == KIND_ARRANGEMENT)
        CreateUndoProjekt(p);
}

// Resizes every track to frames; on failure every track goes back to old.
bool ResizeAll(ProjektInfo* p, int32_t frames, int32_t old) {
    // After the first failure no further track is tried, yet the way back runs over all of them,
    // which does no harm to those not reached. Callers grow the tracks with this before they move
    // any data, so a failure can simply end the edit.
    bool ok = true;
    ForTracks(p, [&](SampleInfo* t) {
        if (ok && !SetSampleSize(t, frames * Channels(t)))
            ok = false;
    });
    if (!ok)
        ForTracks(p, [&](SampleInfo* t) { SetSampleSize(t, old * Channels(t)); });
    return ok;
}

// The ranges and cursors of [a, b] of p as the clip's; false when the pool
// could not give them all.
bool CopyMarkersInto(ProjektInfo* p, ProjektInfo* clip, int32_t a, int32_t b) {
    // The cursors are not tried once the ranges have failed, so a false result can leave part of
    // the markers in the clip. The callers close or delete the clip in that case.
    return CopyRangeEntries(p, clip, a, b) != 0 && CopyCursorEntries(p, clip, a, b) != 0;
}

// Resets the clip's views and writes its header.
void FinishClip(ProjektInfo* clip) {
    ResetViewRanges(clip);
    RelinkSynths(clip);
    FlushPhysicalProject(clip);
}

bool ClipEmpty(const ProjektInfo* clip) {
    return clip->pi_Size <= 0;
}

// The clipboard of the project's kind; null after the report when there is
// none or it is the project itself.
ProjektInfo* ClipFor(ProjektInfo* p, uint32_t itself) {
    // Clipboard 1 belongs to physical projects and clipboard 2 to arrangements, so data and
    // objects do not mix. The test for null comes first because the later ones read the clip, and
    // each refusal has its own message.
    ProjektInfo* clip = FindClipProjekt(IsPhysical(p) ? 1 : 2);
    if (clip == nullptr) {
        ReportNoClipboard();
        return nullptr;
    }
    if (clip == p) {
        MessageBoxId(itself, kBoxOk);
        return nullptr;
    }
    if (ClipEmpty(clip)) {
        ReportClipboardEmpty();
        return nullptr;
    }
    return clip;
}

std::string Thousands(uint64_t v) {
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A dot goes in wherever the digits still to come are a multiple of three. For 1234567
        // that is before the 2 and before the 5, which gives 1.234.567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += '.';
        out += digits[i];
    }
    return out;
}

// 1 to go on when the drive of folder has needed bytes free.
int CheckFreeSpace(const char* folder, int64_t needed) {
    // Whatever prevents the comparison, such as an empty folder, no drive letter or a failed
    // query, counts as enough space, so a drive that cannot be measured does not block the user.
    // Only a known shortage asks, and the answer becomes the result.
    if (folder == nullptr || folder[0] == '\0')
        return 1;
    char letter = 0;
    // A path that starts with a letter and a colon names its drive directly; others are resolved
    // by the platform. The cast is needed because isalpha is undefined for negative char values.
    if (std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':')
        letter = folder[0];
    else
        letter = platform::Drives().letterOf(folder);
    uint64_t free = 0;
    if (letter == 0 || !platform::Drives().freeSpace(letter, &free))
        return 1;
    if (static_cast<int64_t>(free) >= needed)
        return 1;
    char text[kResStringBufferSize];
    std::snprintf(text, sizeof text, LoadResString(kDiskSpace), letter, Thousands(free).c_str(),
                  Thousands(static_cast<uint64_t>(needed)).c_str());
    return AskOkCancel(text, kContinueButton, kCancelButton);
}

int64_t SizeEstimate(int64_t bytesPerValue, int64_t frames, int64_t tracks, uint32_t flags,
                     const ProjektInfo* p) {
    // All terms are 64-bit. One stereo track of 64000 frames at two bytes on disk makes 128000,
    // doubled to 256000, plus a 128th of that, 2000. With no ranges, no cursors and no SI_WAVE the
    // fixed part brings it to 258532.
    int64_t v = bytesPerValue * frames * tracks;
    if (flags & SI_STEREO)
        v *= 2;
    if (flags & MEM_DISK)
        v += v / 128;
    v += 64 * int64_t{p->pi_RangeCount} + 52 * int64_t{p->pi_CursorCount} + 532;
    if ((flags & MEM_DISK) && (flags & SI_WAVE))
        v += 40 * tracks;
    return v;
}

// Copies the clip's data count times from s into every paired track of
// equal resolution.
void PasteClipData(ProjektInfo* p, ProjektInfo* clip, int32_t s, int32_t count, int32_t limit) {
    ForTrackPairs(p, clip, [&](SampleInfo* t, SampleInfo* c) {
        if (t->si_Bits != c->si_Bits)
            return;
        const int32_t ch = Channels(t);
        for (int32_t k = 0; k < count; ++k) {
            // Each copy is placed in 64 bits and cut off at limit. With s 100, a clip of 50
            // frames, count 3 and limit 220, the copies land at 100, 150 and 200, and the last is
            // only 20 frames long. The return for n <= 0 leaves this track only; the next pair
            // still gets its turn.
            const int64_t at = s + int64_t{k} * clip->pi_Size;
            const int64_t n = std::min<int64_t>(clip->pi_Size, limit - at);
            if (n <= 0)
                return;
            CopyChannelData(c, t, 0, static_cast<int32_t>(at * ch), static_cast<int32_t>(n * ch),
                            kCopyingText);
        }
    });
}

// An object's source span runs over pos (one that starts there moves on
// with its data).
bool SourceSpanRunsOver(ProjektInfo* p, int32_t pos) {
    bool inside = false;
    ForArrangementEntries([&](ProjektInfo*, PlayListEntry* e) {
        // Both comparisons are strict, so only a position that would split the span counts: a
        // source span of 100 to 200 blocks 150, but neither 100 nor 200.
        if (e->ple_Sample != nullptr && e->ple_Sample->si_Users > 0 && e->ple_Projekt == p &&
            e->ple_SourceStart < pos && pos < e->ple_SourceEnd)
            inside = true;
    });
    return inside;
}

} // namespace

int SampleSpanInUse(SampleInfo* sample, int32_t a, int32_t b) {
    int used = 0;
    ForArrangementEntries([&](ProjektInfo*, PlayListEntry* e) {
        // Spans are half open: a source span of 100 to 200 meets 199 to 300 but not 200 to 300.
        if (e->ple_Sample == sample && e->ple_SourceStart < b && a < e->ple_SourceEnd)
            used = 1;
    });
    return used;
}

int ProjektSpanInUse(ProjektInfo* projekt, int32_t a, int32_t b) {
    // An arrangement gives 0, so callers can ask for either kind. Tracks without users are passed
    // over below, which saves the walk through all arrangements.
    if (projekt == nullptr || !IsPhysical(projekt))
        return 0;
    int used = 0;
    ForTracks(projekt, [&](SampleInfo* t) {
        if (t->si_Users > 0 && SampleSpanInUse(t, a, b))
            used = 1;
    });
    return used;
}

void ShiftSourcePositions(SampleInfo* sample, int32_t a, int32_t b, int removed) {
    std::vector<ProjektInfo*> moved;
    {
        EngineEditLock lock;
        ForArrangementEntries([&](ProjektInfo* arrangement, PlayListEntry* e) {
            if (e->ple_Sample != sample)
                return;
            // A removal pulls positions from b on back by b - a, an insertion pushes those from a
            // on forward by as much. Removing 100 to 200 turns a source span of 250 to 300 into
            // 150 to 200. A border inside the removed part would keep its old value, so the
            // callers that remove data first make sure that no object plays it.
            const int32_t from = removed ? b : a;
            const int32_t by = removed ? a - b : b - a;
            bool changed = false;
            if (e->ple_SourceStart >= from) {
                e->ple_SourceStart += by;
                changed = true;
            }
            if (e->ple_SourceEnd >= from) {
                e->ple_SourceEnd += by;
                changed = true;
            }
            if (changed && std::find(moved.begin(), moved.end(), arrangement) == moved.end())
                moved.push_back(arrangement);
        });
    }
    // The undo copies of a touched arrangement date from before the shift and are dropped. This
    // happens after the lock's scope has ended, and once per arrangement however many of its
    // objects moved.
    for (ProjektInfo* arrangement : moved)
        DeleteAllUndoProjekts(arrangement);
}

void ShiftSourcePositionsOfProjekt(ProjektInfo* projekt, int32_t a, int32_t b, int removed) {
    if (projekt == nullptr || !IsPhysical(projekt))
        return;
    ForTracks(projekt, [&](SampleInfo* t) {
        if (t->si_Users > 0)
            ShiftSourcePositions(t, a, b, removed);
    });
}

ProjektInfo* MakeUndoClip(ProjektInfo* projekt) {
    // Null means that no copy was taken: the project is an arrangement or has no track, undo is
    // off for its kind of storage, or the copy failed. The edits here ignore the result and go on
    // without an undo clip. The call has to come before the first change to the data.
    if (projekt == nullptr || !IsPhysical(projekt) || FirstTrack(projekt) == nullptr)
        return nullptr;
    // The first track stands for the whole project: with its data on disk UNDO_DISK_SAMPLES
    // decides, otherwise UNDO_RAM_SAMPLES.
    const uint32_t storage = FirstTrack(projekt)->si_Flags;
    const uint32_t needed = (storage & MEM_DISK) ? UNDO_DISK_SAMPLES : UNDO_RAM_SAMPLES;
    if (!(UndoSwitches & needed))
        return nullptr;
    if (projekt == FindUndoClipProjekt()) {
        MessageBoxId(kClipCopyItself, kBoxOk);
        return nullptr;
    }
    ProjektInfo* undo = CreateUndoClipProjekt(projekt);
    if (undo == nullptr)
        return nullptr;
    ForTrackPairs(undo, projekt,
                  [&](SampleInfo* dst, SampleInfo* src) { CopyTrackContents(undo, src, dst); });
    if (!CopyMarkersInto(projekt, undo, 0, projekt->pi_Size)) {
        // Half an undo clip would undo into a different project.
        CloseProjekt(undo);
        return nullptr;
    }
    CopyTrackSettings(projekt, undo);
    ResetViewRanges(undo);
    undo->pi_MarkedRange = projekt->pi_MarkedRange;
    FlushPhysicalProject(undo);
    // Set last, when the copy is whole, so that a failed attempt does not name this project as the
    // holder of the undo clip.
    gAppState->as_UndoHolder = projekt;
    return undo;
}

int SetProjectLength(ProjektInfo* projekt, int32_t frames) {
    // Resizes the track data only and leaves pi_Size to the caller. A result of 0 means that at
    // least one track failed; the others have the new size by then, as nothing is taken back here.
    int ok = 1;
    ForTracks(projekt, [&](SampleInfo* t) {
        if (!SetSampleSize(t, frames * Channels(t)))
            ok = 0;
    });
    projekt->pi_NewFile = 1;
    return ok;
}

int64_t GetProjectSizeBytes(ProjektInfo* projekt) {
    int64_t channels = 0;
    ForTracks(projekt, [&](SampleInfo* t) { channels += Channels(t); });
    // A stereo track counts twice: 1000 frames at two bytes in one stereo and one mono track make
    // 6000 bytes. Markers and headers are not part of this figure.
    return int64_t{projekt->pi_BytesPerValue} * projekt->pi_Size * channels;
}

namespace {

// What a copy of the project takes on disk: its data with the overview
// samples, the markers and the file headers.
int64_t ProjectFileBytes(ProjektInfo* projekt) {
    const SampleInfo* first = FirstTrack(projekt);
    // SI_WAVE is read from the first track and added to the project's own flags, because
    // SizeEstimate tests it together with MEM_DISK.
    const uint32_t flags = projekt->pi_Flags | (first != nullptr ? first->si_Flags & SI_WAVE : 0);
    return SizeEstimate(projekt->pi_BytesPerValue, projekt->pi_Size, projekt->pi_TrackCount, flags,
                        projekt);
}

} // namespace

int CheckDiskSpaceForProject(ProjektInfo* projekt, const NewProjektParams& params) {
    // The data size follows from params, but the marker counts are read from projekt, which
    // therefore must not be null. More than 8 bits count as two bytes per value.
    const int64_t bytes = SizeEstimate(params.np_Bits > 8 ? 2 : 1, params.np_Length,
                                       params.np_TrackCount, params.np_Flags, projekt);
    return CheckFreeSpace(params.np_Folder, bytes + 1000);
}

namespace {

int DeleteSpan(ProjektInfo* projekt, uint32_t textId, bool takeUndo) {
    int32_t s, e;
    // Shared by delete and cut. It reads the mark anew, so a cut must leave the marked range alone
    // until this has run. An empty mark, or physical data that an object still plays, ends it with
    // 0 before anything has changed.
    if (!MarkedSpan(projekt, s, e))
        return 0;
    const bool physical = IsPhysical(projekt);
    if (physical && ProjektSpanInUse(projekt, s, e)) {
        MessageBoxId(kSpanInUse, kBoxOk);
        return 0;
    }
    if (takeUndo)
        MakeUndoClip(projekt);
    const int32_t L = projekt->pi_Size;
    int32_t N = L - (e - s);
    ForTracks(projekt, [&](SampleInfo* t) {
        const int32_t ch = Channels(t);
        if (physical) {
            MarkBlocksChanged(t, s * ch, e * ch);
            // The tail has to move before the track shrinks, or it would be cut off. With 1000
            // frames and a span of 200 to 500, the 500 frames from 500 on go to 200 and the track
            // is then set to 700.
            if (e < L)
                CopyChannelData(t, t, e * ch, s * ch, (L - e) * ch, textId);
            SetSampleSize(t, N * ch);
            ShiftSourcePositions(t, s, e, 1);
        } else if (IsLocked(t)) {
            // A locked track keeps its objects where they are, so a single one is enough to keep
            // the whole arrangement at its old length.
            N = L;
        } else {
            RemoveTrackSpan(t, s, e);
        }
    });
    SetLength(projekt, N);
    // Takes the old length as L, because pi_Size already holds the new one.
    AdjustViewsAndMarkers(projekt, L, s, e, kSpanRemoved);
    // The marked frames are gone, so the mark shrinks to the position where they were.
    SetMarked(projekt, s, s);
    RenumberCopiedGroupIds(projekt);
    UndoSnapshot(projekt);
    projekt->pi_NewFile = 1;
    Finish(projekt);
    FlushPhysicalProject(projekt);
    return 1;
}

} // namespace

int DeleteMarkedRange(ProjektInfo* projekt, uint32_t textId) {
    return DeleteSpan(projekt, textId, true);
}

int InsertSilence(ProjektInfo* projekt) {
    int32_t s, e;
    if (!MarkedSpan(projekt, s, e))
        return 0;
    const bool physical = IsPhysical(projekt);
    // The silence is as long as the marked span and goes in at its start. Inside a source span it
    // would separate the object's start from its end, and the object would play the silence as
    // well, so that case is refused.
    if (physical && SourceSpanRunsOver(projekt, s)) {
        MessageBoxId(kSpanInUse, kBoxOk);
        return 0;
    }
    MakeUndoClip(projekt);
    const int32_t L = projekt->pi_Size;
    const int32_t N = L + (e - s);
    if (physical) {
        if (!ResizeAll(projekt, N, L))
            return 0;
        ShiftSourcePositionsOfProjekt(projekt, s, e, 0);
        ForTracks(projekt, [&](SampleInfo* t) {
            const int32_t ch = Channels(t);
            MarkBlocksChanged(t, L * ch, N * ch);
            // The tail moves up over itself and is therefore copied from the back; copying forward
            // could overwrite values not yet read. With 1000 frames and 200 to 500 marked, the 800
            // frames from 200 on go to 500, and the 300 frames from 200 on are then silenced.
            if (s < L)
                CopyChannelDataBackward(t, t, s * ch, e * ch, (L - s) * ch, kCopyingText);
            SilenceChannel(t, s * ch, (e - s) * ch, 0, 1);
        });
    } else {
        ForTracks(projekt, [&](SampleInfo* t) {
            // Objects of a locked track stay where they are, but unlike in DeleteSpan the
            // arrangement changes its length all the same.
            if (!IsLocked(t))
                OpenTrackGap(t, s, e);
        });
    }
    projekt->pi_NewFile = 1;
    SetLength(projekt, N);
    AdjustViewsAndMarkers(projekt, L, s, e, kSpanInserted);
    Finish(projekt);
    FlushPhysicalProject(projekt);
    UndoSnapshot(projekt);
    return 1;
}

int SilenceMarkedRange(ProjektInfo* projekt) {
    int32_t s, e;
    if (projekt == nullptr || !IsPhysical(projekt) || !MarkedSpan(projekt, s, e))
        return 0;
    MakeUndoClip(projekt);
    int32_t part = 0;
    ForTracks(projekt, [&](SampleInfo* t) {
        SilenceChannel(t, s * Channels(t), (e - s) * Channels(t), part++, projekt->pi_TrackCount);
    });
    CurrentServices().RedrawProjectWindow(projekt);
    // Silencing moves no frame, so objects that play the span are no obstacle and keep their
    // source positions. The arrangements that use the project are refreshed instead.
    RefreshArrangementsUsing(projekt, 0);
    ++projekt->pi_Changes;
    FlushPhysicalProject(projekt);
    return 1;
}

int ExtractMarkedRange(ProjektInfo* projekt) {
    int32_t s, e;
    if (!MarkedSpan(projekt, s, e))
        return 0;
    const bool physical = IsPhysical(projekt);
    const int32_t L = projekt->pi_Size;
    // Everything outside the span is thrown away, so no object may play from the parts in front of
    // it or behind it. Objects that play from inside the span are allowed and follow their data.
    if (physical && s > 0 && ProjektSpanInUse(projekt, 0, s)) {
        MessageBoxId(kInFrontInUse, kBoxOk);
        return 0;
    }
    if (physical && e < L && ProjektSpanInUse(projekt, e, L)) {
        MessageBoxId(kBehindInUse, kBoxOk);
        return 0;
    }
    MakeUndoClip(projekt);
    // With s = 0 the material behind the span goes as well.
    ForTracks(projekt, [&](SampleInfo* t) {
        const int32_t ch = Channels(t);
        if (physical) {
            // Keeping 300 to 800 copies those 500 frames to the start, cuts the track to 500
            // frames and turns a source span of 400 to 600 into 100 to 300. The copy must come
            // before the cut, which would otherwise take off the frames from 500 on.
            if (s > 0) {
                MarkBlocksChanged(t, 0, s * ch);
                CopyChannelData(t, t, s * ch, 0, (e - s) * ch, kCopyingText);
            }
            SetSampleSize(t, (e - s) * ch);
            if (s > 0)
                ShiftSourcePositions(t, 0, s, 1);
        } else if (!IsLocked(t)) {
            KeepTrackSpan(t, s, e);
        }
    });
    SetLength(projekt, e - s);
    AdjustViewsAndMarkers(projekt, L, s, e, kSpanKept);
    SetMarked(projekt, 0, e - s);
    CurrentServices().RedrawArrangement(projekt);
    projekt->pi_NewFile = 1;
    ++projekt->pi_Changes;
    FlushPhysicalProject(projekt);
    UndoSnapshot(projekt);
    return 0;
}

namespace {

// The arrangement clipboard that the last object cut or copy made; a span
// clip of an arrangement replaces it.
const ProjektInfo* gObjectClip = nullptr;

// The clipboard of the span [s, e) of projekt: its data (physical) or the
// objects overlapping it (arrangement, copy) or starting in it (cut).
ProjektInfo* MakeSpanClip(ProjektInfo* projekt, int32_t s, int32_t e, bool cut) {
    ProjektInfo* clip = CreateClipProjekt(projekt, e - s);
    if (clip == nullptr)
        return nullptr;
    // The markers first: a cut has moved nothing yet when the pool fails.
    bool whole = CopyMarkersInto(projekt, clip, s, e);
    if (whole) {
        ForTrackPairs(clip, projekt, [&](SampleInfo* c, SampleInfo* t) {
            // The clip leads the pairing, so each of its tracks is filled from one project track.
            // A locked track leaves its clip track empty instead of being left out, which keeps
            // the later pairs in step.
            const int32_t ch = Channels(t);
            if (IsPhysical(projekt))
                CopyChannelData(t, c, s * ch, 0, (e - s) * ch, kCopyingText);
            else if (IsLocked(t))
                return;
            else if (cut)
                MoveTrackSpanTo(t, c, s, e);
            else if (whole)
                whole = CopyTrackEntriesClipped(t, c, s, e, 1) != 0;
        });
    }
    // Only the markers or a copy of objects can clear whole. A cut that has begun to move objects
    // does not end here, so closing the clip cannot take moved objects with it.
    if (!whole) {
        CloseProjekt(clip);
        return nullptr;
    }
    if (!IsPhysical(projekt)) {
        SetLength(clip, e - s);
        gObjectClip = nullptr;
    }
    return clip;
}

} // namespace

int CopyMarkedRange(ProjektInfo* projekt) {
    if (projekt == nullptr)
        return 0;
    // Tested before a clip is made, because the clipboard cannot be both source and target of the
    // same copy.
    if (projekt == FindClipProjekt(IsPhysical(projekt) ? 1 : 2)) {
        MessageBoxId(kClipCopyItself, kBoxOk);
        return 0;
    }
    int32_t s, e;
    Span(projekt, s, e);
    if (s >= e)
        return 0;
    ProjektInfo* clip = MakeSpanClip(projekt, s, e, false);
    if (clip == nullptr) {
        ReportNoClipboard();
        return 0;
    }
    FinishClip(clip);
    ActivateProjectWindow(projekt);
    return 1;
}

int CutMarkedRange(ProjektInfo* projekt) {
    int32_t s, e;
    if (!MarkedSpan(projekt, s, e))
        return 0;
    if (IsPhysical(projekt) && ProjektSpanInUse(projekt, s, e)) {
        MessageBoxId(kSpanInUse, kBoxOk);
        return 0;
    }
    if (projekt == FindClipProjekt(IsPhysical(projekt) ? 1 : 2)) {
        MessageBoxId(kClipCutItself, kBoxOk);
        return 0;
    }
    // The refusals are behind us, and the undo clip must be taken before anything moves.
    // MakeSpanClip copies physical data but moves the objects of an arrangement; DeleteSpan then
    // closes the gap in either kind. If the clip cannot be made, the project still has its data
    // and objects.
    MakeUndoClip(projekt);
    ProjektInfo* clip = MakeSpanClip(projekt, s, e, true);
    if (clip == nullptr) {
        ReportNoClipboard();
        return 0;
    }
    FinishClip(clip);
    // The undo clip already holds the state before the cut.
    DeleteSpan(projekt, kCopyingText, false);
    ActivateProjectWindow(projekt);
    return 1;
}

namespace {

int SelectedEntriesToClip(ProjektInfo* projekt, bool cut) {
    if (projekt == nullptr || projekt->pi_Kind != KIND_ARRANGEMENT)
        return 0;
    if (projekt == FindClipProjekt(2)) {
        MessageBoxId(cut ? kClipCutItself : kClipCopyItself, kBoxOk);
        return 0;
    }
    // The extreme start values let the first selected object set both bounds. Objects at 500 to
    // 800 and 700 to 1200 give lo 500 and hi 1200, so the clip is 700 long and its positions count
    // from lo. With nothing selected the count stays 0 and no clip is made.
    int32_t lo = INT32_MAX, hi = INT32_MIN, selected = 0;
    ForTracks(projekt, [&](SampleInfo* t) { selected += GetSelectionBounds(t, lo, hi); });
    if (selected == 0 || lo >= hi)
        return 0;
    ProjektInfo* clip = CreateClipProjekt(projekt, hi - lo);
    if (clip == nullptr) {
        ReportNoClipboard();
        return 0;
    }
    // The markers first: a cut has moved nothing yet when the pool fails.
    bool whole = CopyMarkersInto(projekt, clip, lo, hi);
    if (whole) {
        ForTrackPairs(clip, projekt, [&](SampleInfo* c, SampleInfo* t) {
            if (cut)
                MoveSelectedEntriesTo(t, c, lo);
            else if (whole)
                whole = CopySelectedEntriesClipped(t, c, lo, hi) != 0;
        });
    }
    if (!whole) {
        CloseProjekt(clip);
        ReportNoClipboard();
        return 0;
    }
    SetLength(clip, hi - lo);
    ResetViewRanges(clip);
    RelinkSynths(clip);
    gObjectClip = clip;
    ++projekt->pi_Changes;
    // Unlike CutMarkedRange this leaves the gap open and the length as it was. A copy changes no
    // object of the arrangement and so needs neither a redraw nor an undo step.
    if (cut) {
        CurrentServices().RedrawArrangement(projekt);
        CreateUndoProjekt(projekt);
    }
    return 1;
}

} // namespace

bool ClipHoldsSelectedObjects() {
    const ProjektInfo* clip = FindClipProjekt(2);
    // The null test matters: with no clipboard and no object clip both pointers are null and would
    // compare equal. gObjectClip is only compared, never followed.
    return clip != nullptr && clip == gObjectClip;
}

int CopySelectedEntries(ProjektInfo* projekt) {
    return SelectedEntriesToClip(projekt, false);
}

int CutSelectedEntries(ProjektInfo* projekt) {
    return SelectedEntriesToClip(projekt, true);
}

int InsertClipboard(ProjektInfo* projekt, int32_t count) {
    if (projekt == nullptr)
        return 0;
    ProjektInfo* clip = FindClipProjekt(IsPhysical(projekt) ? 1 : 2);
    if (clip == nullptr) {
        ReportNoClipboard();
        return 0;
    }
    if (clip == projekt) {
        MessageBoxId(kClipInsertItself, kBoxOk);
        return 0;
    }
    if (count > 1)
        MessageBoxStr("Number >1");
    if (count < 1) {
        // A count below 1 would insert nothing or shorten the project.
        MessageBoxStr("Number <1");
        return 0;
    }
    if (ClipEmpty(clip)) {
        ReportClipboardEmpty();
        return 0;
    }
    const int32_t s = std::clamp(projekt->pi_MarkedRange.mr_Start, 0, projekt->pi_Size);
    const bool physical = IsPhysical(projekt);
    // Inserting in the middle of a source span would put the clip's data inside what an object
    // plays. A span that starts at s is allowed, because it moves on as a whole.
    if (physical && SourceSpanRunsOver(projekt, s)) {
        MessageBoxId(kSpanInUse, kBoxOk);
        return 0;
    }
    const int32_t L = projekt->pi_Size;
    // The product is formed in 64 bits and tested before anything changes: a clip of 600000000
    // frames inserted four times makes 2400000000, more than int32_t holds. Past the test D, f and
    // L + D all fit.
    const int64_t D64 = int64_t{clip->pi_Size} * count;
    if (L + D64 > kMaxFrames) {
        MessageBoxId(kTooLong, kBoxOk);
        return 0;
    }
    if (!CheckSameChannelLayout(projekt, clip))
        return 0;
    MakeUndoClip(projekt);
    const int32_t D = static_cast<int32_t>(D64);
    const int32_t f = s + D;
    if (physical) {
        if (!ResizeAll(projekt, L + D, L))
            return 0;
        ForTracks(projekt, [&](SampleInfo* t) {
            const int32_t ch = Channels(t);
            MarkBlocksChanged(t, L * ch, (L + D) * ch);
            // Makes room from the back, as in InsertSilence. The part from s to f holds old values
            // until PasteClipData writes over it.
            if (s < L)
                CopyChannelDataBackward(t, t, s * ch, f * ch, (L - s) * ch, kCopyingText);
        });
    } else {
        ForTracks(projekt, [&](SampleInfo* t) {
            if (!IsLocked(t))
                OpenTrackGap(t, s, f);
        });
    }
    // Moves the source positions in step with the tail moved above; for an arrangement the call
    // does nothing.
    ShiftSourcePositionsOfProjekt(projekt, s, f, 0);
    if (physical) {
        PasteClipData(projekt, clip, s, count, L + D);
        ReplaceObjectEverywhere(clip, projekt, s);
    } else {
        // Renumbered before the copying, so that the pasted objects carry the new group ids.
        RenumberClipGroupIds(clip);
        SampleInfo* c = FirstTrack(clip);
        // Tracks are paired one to one here, without starting again: project tracks beyond the
        // clip's last get the gap but no objects. A locked track still uses up its clip track, so
        // the pairs after it stay aligned.
        for (SampleInfo* track : Tracks(projekt)) {
            if (c == nullptr)
                break;
            if (!IsLocked(track)) {
                // Each copy goes in where its place is, before the objects
                // the gap moved on: the track stays in start order for the
                // player.
                for (int32_t k = 0; k < count; ++k) {
                    // With s 1000, a clip of 300 frames and count 3, the copies go to 1000, 1300
                    // and 1600.
                    const int32_t at = s + k * clip->pi_Size;
                    CopyTrackEntriesShifted(c, track, at, at);
                }
            }
            c = Next(c);
        }
    }
    SetLength(projekt, L + D);
    SetMarked(projekt, s, f);
    projekt->pi_NewFile = 1;
    AdjustViewsAndMarkers(projekt, L, s, f, kSpanInserted);
    PasteRangeEntries(clip, projekt, s);
    Finish(projekt);
    RelinkSynths(projekt);
    FlushPhysicalProject(projekt);
    UndoSnapshot(projekt);
    return 1;
}

int InsertOtherProject(ProjektInfo* projekt, ProjektInfo* other) {
    if (projekt == nullptr || other == nullptr)
        return 0;
    char text[kResStringBufferSize];
    std::snprintf(text, sizeof text, LoadResString(kAppendQuestion), other->pi_Name,
                  projekt->pi_Name);
    // The question comes before the other tests, so a user who declines gets no further message.
    if (!AskOkCancel(text, kAppendButton, kCancelButton))
        return 0;
    if (projekt == other) {
        MessageBoxId(kClipInsertItself, kBoxOk);
        return 0;
    }
    if (other->pi_Size <= 0) {
        ReportClipboardEmpty();
        return 0;
    }
    if (!CheckSameChannelLayout(projekt, other))
        return 0;
    const int32_t L = projekt->pi_Size;
    const int32_t M = other->pi_Size;
    if (int64_t{L} + M > kMaxFrames) {
        MessageBoxId(kTooLong, kBoxOk);
        return 0;
    }
    MakeUndoClip(projekt);
    const bool physical = IsPhysical(projekt);
    if (physical) {
        if (!ResizeAll(projekt, L + M, L))
            return 0;
        ForTracks(projekt, [&](SampleInfo* t) {
            MarkBlocksChanged(t, L * Channels(t), (L + M) * Channels(t));
        });
        // The new part begins at the old end, so unlike in InsertClipboard no data has to make
        // room and no source position in projekt shifts. The data goes in once, from L to L + M.
        PasteClipData(projekt, other, L, 1, L + M);
        ReplaceObjectEverywhere(other, projekt, L);
    } else {
        ForTracks(projekt, [&](SampleInfo* t) {
            if (!IsLocked(t))
                OpenTrackGap(t, L, L + M);
        });
        RenumberClipGroupIds(other);
        // When other has fewer tracks its tracks start again, whereas InsertClipboard leaves the
        // remaining tracks without objects.
        ForTrackPairs(projekt, other, [&](SampleInfo* t, SampleInfo* o) {
            if (!IsLocked(t))
                CopyTrackEntriesShifted(o, t, L, INT32_MAX);
        });
    }
    SetLength(projekt, L + M);
    SetMarked(projekt, L, L + M);
    projekt->pi_NewFile = 1;
    SampleInfo* first = FirstTrack(projekt);
    // The appended part becomes a range with the name of other. Its value bounds come from the
    // first track, or are 0 without one.
    RangeParams range{L, L + M, first != nullptr ? first->si_MinValue : 0,
                      first != nullptr ? first->si_MaxValue : 0, other->pi_Name};
    NewRangeEntry(projekt, range);
    AdjustViewsAndMarkers(projekt, L, L, L + M, kSpanInserted);
    Finish(projekt);
    FlushPhysicalProject(projekt);
    UndoSnapshot(projekt);
    return 1;
}

int PasteClipEntriesAtMarker(ProjektInfo* projekt) {
    if (projekt == nullptr || projekt->pi_Kind != KIND_ARRANGEMENT)
        return 0;
    ProjektInfo* clip = ClipFor(projekt, kClipInsertItself);
    if (clip == nullptr)
        return 0;
    RenumberClipGroupIds(clip);
    // The start is taken unclamped, because an arrangement may grow: a mark behind the end is
    // allowed. No gap is opened, so objects already there keep their places.
    const int32_t s = projekt->pi_MarkedRange.mr_Start;
    // A clip with fewer tracks pastes its last track into the rest.
    SampleInfo* c = FirstTrack(clip);
    for (SampleInfo* track : Tracks(projekt)) {
        if (c == nullptr)
            break;
        if (!IsLocked(track))
            PasteTrackEntries(c, track, s, INT32_MAX);
        if (SampleInfo* next = Next(c))
            c = next;
    }
    // The undo copy holds the objects inside the length: a paste behind the
    // end lengthens the arrangement first, so that undo takes it back.
    UpdateArrangementLength(projekt, 0);
    SetMarked(projekt, s, std::min(s + clip->pi_Size, projekt->pi_Size));
    CreateUndoProjekt(projekt);
    Finish(projekt);
    return 1;
}

int PasteClipboardOver(ProjektInfo* projekt) {
    if (projekt == nullptr)
        return 0;
    ProjektInfo* clip = ClipFor(projekt, kClipPasteItself);
    if (clip == nullptr || !CheckSameChannelLayout(projekt, clip))
        return 0;
    MakeUndoClip(projekt);
    if (IsPhysical(projekt)) {
        const int32_t s = std::clamp(projekt->pi_MarkedRange.mr_Start, 0, projekt->pi_Size);
        // With pi_Size as the limit the project does not grow. At mark 800 of 1000 frames a clip
        // of 500 gives only its first 200. Frames are replaced in place, so the source positions
        // of objects stay valid.
        PasteClipData(projekt, clip, s, 1, projekt->pi_Size);
        UpdateProjektOverviews(projekt, s, clip->pi_Size);
    }
    Finish(projekt);
    FlushPhysicalProject(projekt);
    return 1;
}

int MixClipboardIn(ProjektInfo* projekt) {
    if (projekt == nullptr)
        return 0;
    ProjektInfo* clip = ClipFor(projekt, kClipMixItself);
    if (clip == nullptr)
        return 0;
    // The first tracks decide whether the user is told that the resolutions differ. Later pairs
    // may still differ; the test in the loop leaves those unmixed.
    if (FirstTrack(projekt) != nullptr && FirstTrack(clip) != nullptr &&
        FirstTrack(projekt)->si_Bits != FirstTrack(clip)->si_Bits) {
        MessageBoxId(kBitsDiffer, kBoxOk);
        return 0;
    }
    if (!CheckSameChannelLayout(projekt, clip))
        return 0;
    MakeUndoClip(projekt);
    if (IsPhysical(projekt)) {
        const int32_t s = std::clamp(projekt->pi_MarkedRange.mr_Start, 0, projekt->pi_Size);
        // Since s is clamped to the length, n cannot come from a negative remainder; with the mark
        // at the very end it is 0 and nothing is mixed. At mark 800 of 1000 frames a clip of 500
        // is mixed in for 200.
        const int32_t n = std::min(clip->pi_Size, projekt->pi_Size - s);
        ForTrackPairs(projekt, clip, [&](SampleInfo* t, SampleInfo* c) {
            if (t->si_Bits == c->si_Bits && n > 0)
                MixTrackInto(c, t, 0, s * Channels(t), n * Channels(t));
        });
    }
    Finish(projekt);
    FlushPhysicalProject(projekt);
    return 1;
}

int CrossfadeClipboardBefore(ProjektInfo* projekt) {
    if (projekt == nullptr || !IsPhysical(projekt))
        return 0;
    ProjektInfo* clip = ClipFor(projekt, kClipCrossfadeItself);
    if (clip == nullptr)
        return 0;
    const int32_t s = std::clamp(projekt->pi_MarkedRange.mr_Start, 0, projekt->pi_Size);
    const int32_t L = clip->pi_Size;
    // The crossfade ends at the mark, so the whole clip must fit in front of it. With the mark at
    // 5000 and a clip of 2000 frames it covers 3000 to 5000; a mark at 1500 is refused. The length
    // of the project does not change.
    if (s < L) {
        MessageBoxId(kTooCloseForCrossfade, kBoxOk);
        return 0;
    }
    if (FirstTrack(projekt)->si_Bits != FirstTrack(clip)->si_Bits) {
        MessageBoxId(kBitsDiffer, kBoxOk);
        return 0;
    }
    if (!CheckSameChannelLayout(projekt, clip))
        return 0;
    MakeUndoClip(projekt);
    ForTrackPairs(projekt, clip, [&](SampleInfo* t, SampleInfo* c) {
        const int32_t ch = Channels(t);
        CrossfadeIntoChannel(c, t, (s - L) * ch, L * ch);
    });
    Finish(projekt);
    FlushPhysicalProject(projekt);
    return 1;
}

void RemoveUnusedMaterialAll() {
    if (CurrentServices().ConfirmApplyToAllProjects() != 1)
        return;
    // The projects are gathered first, so the program's list is not being walked while
    // RemoveUnusedMaterial works on them.
    std::vector<ProjektInfo*> projects;
    for (ProjektInfo* n : PhysicalProjects())
        projects.push_back(n);
    for (ProjektInfo* p : projects)
        RemoveUnusedMaterial(p);
}

namespace {

// Frames from start up to but not including end.
struct Region {
    int32_t start;
    int32_t end;
};

// The outermost used regions of a track, sorted.
std::vector<Region> UsedRegions(const std::vector<Region>& uses) {
    std::vector<Region> sorted = uses;
    // Sorted by start, each region needs comparing only with the last one kept. Regions that
    // merely touch are joined too: 40 to 80, 10 to 50 and 80 to 90 become 10 to 90. Taking the
    // larger end keeps a region that lies inside the previous one from shortening it.
    std::sort(sorted.begin(), sorted.end(),
              [](const Region& a, const Region& b) { return a.start < b.start; });
    std::vector<Region> out;
    for (const Region& r : sorted) {
        if (!out.empty() && r.start <= out.back().end)
            out.back().end = std::max(out.back().end, r.end);
        else
            out.push_back(r);
    }
    return out;
}

// Frames of the gaps in front of pos.
int32_t GapsBefore(const std::vector<Region>& regions, int32_t pos) {
    // Expects sorted regions that do not overlap, as UsedRegions gives them. With 100 to 200 and
    // 300 to 400, position 150 has 100 frames of gaps before it and position 350 has 200. A region
    // that starts exactly at pos counts, because pos then belongs to it.
    int32_t gaps = 0, last = 0;
    for (const Region& r : regions) {
        if (r.start > pos)
            break;
        gaps += r.start - last;
        last = r.end;
    }
    return gaps;
}

} // namespace

int RemoveUnusedMaterial(ProjektInfo* projekt) {
    if (projekt == nullptr || !IsPhysical(projekt))
        return 0;
    std::vector<SampleInfo*> tracks;
    ForTracks(projekt, [&](SampleInfo* t) { tracks.push_back(t); });
    std::vector<std::vector<Region>> uses(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i]->si_Users <= 0)
            continue;
        // Source spans are clipped to the project, so that no region reaches outside its data.
        ForArrangementEntries([&](ProjektInfo*, PlayListEntry* e) {
            if (e->ple_Sample == tracks[i])
                uses[i].push_back({std::max(0, e->ple_SourceStart),
                                   std::min(projekt->pi_Size, e->ple_SourceEnd)});
        });
    }
    // The two channels of a pair stay equally long and aligned.
    if (tracks.size() == 2) {
        std::vector<Region> both = uses[0];
        both.insert(both.end(), uses[1].begin(), uses[1].end());
        uses[0] = uses[1] = both;
    }
    std::vector<std::vector<Region>> regions(tracks.size());
    int32_t kept = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        regions[i] = UsedRegions(uses[i]);
        int32_t k = 0;
        for (const Region& r : regions[i])
            k += r.end - r.start;
        // The longest remaining track sets the new length. A track that no object uses counts in
        // full and is not moved below, so a project with such a track keeps its old length.
        kept = std::max(kept, regions[i].empty() ? projekt->pi_Size : k);
    }
    MakeUndoClip(projekt);
    std::vector<ProjektInfo*> moved;
    for (size_t i = 0; i < tracks.size(); ++i) {
        SampleInfo* t = tracks[i];
        const int32_t ch = Channels(t);
        int32_t gaps = 0, last = 0;
        // The regions close up toward the start in rising order, so no copy writes over a region
        // still to be read. For 100 to 200 and 300 to 400 gaps is first 100, then 200, and they
        // land at 0 to 100 and 100 to 200.
        for (const Region& r : regions[i]) {
            gaps += r.start - last;
            last = r.end;
            if (gaps > 0)
                CopyChannelData(t, t, r.start * ch, (r.start - gaps) * ch, (r.end - r.start) * ch,
                                kCopyingText);
        }
        if (regions[i].empty())
            continue;
        EngineEditLock lock;
        ForArrangementEntries([&](ProjektInfo* a, PlayListEntry* e) {
            if (e->ple_Sample != t)
                return;
            // One shift serves both ends, because merging has put the whole source span into a
            // single region. With the regions 100 to 200 and 300 to 400, a span of 320 to 380
            // becomes 120 to 180. The regions still hold the old positions, which is what
            // GapsBefore needs.
            const int32_t by = GapsBefore(regions[i], e->ple_SourceStart);
            if (by == 0)
                return;
            e->ple_SourceStart -= by;
            e->ple_SourceEnd -= by;
            if (std::find(moved.begin(), moved.end(), a) == moved.end())
                moved.push_back(a);
        });
    }
    for (SampleInfo* t : tracks)
        SetSampleSize(t, (kept + 2) * Channels(t));
    SetLength(projekt, kept);
    for (ProjektInfo* a : moved)
        DeleteAllUndoProjekts(a);
    ResetViewRanges(projekt);
    FlushPhysicalProject(projekt);
    CurrentServices().UpdateProjectInfoText(projekt);
    CurrentServices().RedrawProjectWindow(projekt);
    projekt->pi_NewFile = 1;
    ++projekt->pi_Changes;
    return 1;
}

int HalveArrangementRate(ProjektInfo* projekt) {
    if (projekt == nullptr || projekt->pi_Kind != KIND_ARRANGEMENT)
        return 0;
    if (CurrentServices().ConfirmApplyToAllProjects() != 1)
        return 0;
    std::vector<ProjektInfo*> used;
    for (ProjektInfo* n : PhysicalProjects())
        if (ArrangementUsesProjekt(projekt, n))
            used.push_back(n);
    // Each physical project that the arrangement plays from is in the list once, so its data and
    // the fields of its objects are halved a single time however many objects use it.
    for (ProjektInfo* p : used) {
        HalveSampleRate(p);
        EngineEditLock lock;
        ForArrangementEntries([&](ProjektInfo*, PlayListEntry* e) {
            if (e->ple_Projekt != p)
                return;
            // These fields count frames and have to follow the halved rate. Whole-number division
            // drops the remainder: 8001 becomes 4000.
            e->ple_SourceStart /= 2;
            e->ple_SourceEnd /= 2;
            e->ple_Start /= 2;
            e->ple_End /= 2;
            e->ple_PlayEnd /= 2;
            e->ple_SnapOffset /= 2;
            e->ple_FadeInLen /= 2;
            e->ple_FadeOutLen /= 2;
            e->ple_LoopStart /= 2;
            e->ple_LoopEnd /= 2;
        });
    }
    // The old length is kept because AdjustViewsAndMarkers needs it after pi_Size has been halved.
    const int32_t L = projekt->pi_Size;
    SetLength(projekt, L / 2);
    SetSampleRate(projekt, GetSampleRate(projekt) / 2);
    AdjustViewsAndMarkers(projekt, L, 0, 0, kLengthHalved, 0.5);
    Finish(projekt);
    return 1;
}

int SaveProjectCopyAs(ProjektInfo* projekt, const char* path) {
    if (projekt == nullptr || !IsPhysical(projekt) || path == nullptr)
        return 0;
    // The path gives folder and name, and its extension is replaced: takes/mix.2.wav becomes
    // mix.2.HDP in takes. A bare name goes to the project's own folder. The folder is split off
    // first, so that a dot in it is not taken for the start of the extension.
    std::string folder = path, name = path;
    const size_t slash = folder.find_last_of("/\\");
    if (slash != std::string::npos) {
        name = folder.substr(slash + 1);
        folder.resize(slash);
    } else {
        folder = projekt->pi_Folder;
    }
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot);
    name += ".HDP";
    if (!CheckFreeSpace(folder.c_str(), ProjectFileBytes(projekt) + 1000))
        return 0;
    SampleInfo* first = FirstTrack(projekt);
    NewProjektParams r{};
    r.np_Length = projekt->pi_Size;
    r.np_Bits = first != nullptr ? first->si_Bits : 16;
    // The copy keeps the other flags of the first track but is made as new files on disk, even
    // when the original lives in memory.
    r.np_Flags =
        ((first != nullptr ? first->si_Flags : 0) & ~(MEM_RAM | SI_OPEN_EXISTING)) | MEM_DISK;
    r.np_TrackCount = projekt->pi_TrackCount;
    // Name and folder are passed as plain pointers into the two strings, which must stay alive and
    // unchanged until CreateProjekt has returned.
    r.np_Name = name.c_str();
    r.np_Folder = folder.c_str();
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = projekt->pi_Rate;
    r.np_MaxPlayChannels = projekt->pi_TrackCount;
    ProjektInfo* copy = CreateProjekt(&r);
    if (copy == nullptr) {
        ReportNewProjectFailed();
        return 0;
    }
    ForTrackPairs(copy, projekt,
                  [&](SampleInfo* dst, SampleInfo* src) { CopyTrackContents(copy, src, dst); });
    CopyTrackSettings(projekt, copy);
    if (!CopyMarkersInto(projekt, copy, 0, projekt->pi_Size)) {
        // The new project goes with its files; the original stays open.
        DeleteProjekt(copy);
        ReportNewProjectFailed();
        return 0;
    }
    // Both ends get the start of the original's mark, so the copy opens with a single position
    // instead of a marked span.
    SetMarked(copy, projekt->pi_MarkedRange.mr_Start, projekt->pi_MarkedRange.mr_Start);
    FlushPhysicalProject(copy);
    // The copy takes the original's place while both still exist; only then is the original
    // closed. After a result of 1 the caller must not use projekt again, whereas after 0 it is
    // still open.
    ReplaceObjectEverywhere(projekt, copy, 0);
    CloseProjekt(projekt);
    return 1;
}
