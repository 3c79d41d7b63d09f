/*
 * Edits the play list entries of an arrangement's tracks: copying, splitting, cutting, moving,
 * selecting, grouping and searching for borders. The commands on a whole arrangement go through
 * WalkAll, which runs one operation code over the tracks by way of WalkTrackEntries; the actual
 * change then happens in ChangeEntry or in a helper such as SplitPlayListEntry. Entries are kept
 * in order of their start, and several searches and insertions rely on that. List links and counts
 * change together under EngineEditLock. New pieces carry PLE_FRESH_COPY until
 * RenumberCopiedGroupIds has given them group ids of their own, and commands call
 * CreateUndoProjekt after the change, not before it.
 */
#include "arranger/model/project/arrangement/entry_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/entry_ids.h"
#include "arranger/model/project/arrangement/midi_object_hooks.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"

// One mark per track, set by the walk when it deletes an entry there and read by
// DeleteSelectedEntries to redraw only those tracks.
uint8_t TrackRedrawMarks[kRedrawMarkTracks] = {};
// While this is set and its pi_CrossfadeMode is nonzero, SplitPlayListEntry puts a crossfade at
// the cut; with null the cut is hard.
ProjektInfo* SplitCrossfadeProjekt = nullptr;
// Nonzero makes SetEntryColour change the foreground colour, zero the background colour.
int32_t ColourTarget = 0;
// Where NextFreeGroupId starts its search. It moves past each id handed out, so an id is not given
// twice before it has been stored in an entry.
int32_t GroupIdCounter = 1;

namespace {

constexpr char kSource[] = "PLAYL";
// Stays below 100001, the first number of NewUniqueEntryId for player 0, so the two sources of
// group ids do not overlap.
constexpr int32_t kLastFreeGroupId = 59999;

// The entries of a list, taken before anything changes it.
std::vector<PlayListEntry*> Snapshot(SampleInfo* track) {
    // Callers delete, insert and move entries while they loop, which would upset a walk over the
    // live list. Entries added during the loop are not visited.
    std::vector<PlayListEntry*> all;
    for (PlayListEntry* e : Entries(track)) {
        all.push_back(e);
    }
    return all;
}

// Walks op over every unlocked track; the last walk's answer.
int WalkAll(ProjektInfo* p, int32_t from, int32_t to, int op, const char* text = nullptr,
            bool lockedToo = false) {
    int result = 0;
    ForEachTrack(p, [&](SampleInfo* t, int32_t i) {
        // Locked tracks are passed over unless lockedToo is set.
        if (lockedToo || !IsLocked(t)) {
            result = WalkTrackEntries(t, from, to, op, i, text);
        }
    });
    return result;
}

void Changed(ProjektInfo* p) {
    ++p->pi_Changes;
}

// Links e behind prev (null: first) in the track under the engine lock.
void LinkBehind(SampleInfo* track, PlayListEntry* e, PlayListEntry* prev) {
    EngineEditLock lock;
    InsertNode(&track->si_Entries, &e->ple_Node, prev != nullptr ? &prev->ple_Node : nullptr);
    ++track->si_EntryCount;
}

// The last entry of the track whose start is below pos, or null.
PlayListEntry* LastStartingBelow(SampleInfo* track, int64_t pos) {
    // Searching from the back finds the insertion point quickly, and is right only because the
    // list is sorted by start. Entries starting exactly at pos are not returned, so a new entry
    // placed behind the result lands in front of them.
    for (PlayListEntry* e : Reversed(Entries(track))) {
        if (e->ple_Start < pos) {
            return e;
        }
    }
    return nullptr;
}

// The renderer reads an entry's flags (loop, crossfade): a linked entry's
// flags change under the engine lock.
void SetFlags(PlayListEntry* e, uint32_t flags) {
    if (flags != e->ple_Flags) {
        EngineEditLock lock;
        e->ple_Flags = flags;
    }
}

// A fresh copy of e, not linked; null when the pool or the instance fails.
PlayListEntry* NewCopy(const PlayListEntry* e, int mode) {
    PlayListEntry* c = CreatePlayListEntry(kSource, __LINE__);
    if (c == nullptr) {
        return nullptr;
    }
    if (!CopyPlayListEntry(c, e, mode)) {
        FreePlayListEntry(c);
        return nullptr;
    }
    // The copy holds its own lock on the sample; DeletePlayListEntry gives it back.
    LockSample(c->ple_Sample);
    return c;
}

// Shifts every entry starting at fromStart or later by d, which may be negative. The distance is
// 64 bits wide so that callers can form b - a without overflow. The order of the list is not
// touched, so the caller must have cleared the space when moving left.
void MoveEntries(SampleInfo* track, int64_t fromStart, int64_t d) {
    EngineEditLock lock;
    for (PlayListEntry* e : Entries(track)) {
        if (e->ple_Start >= fromStart) {
            e->ple_Start = static_cast<int32_t>(e->ple_Start + d);
            e->ple_End = static_cast<int32_t>(e->ple_End + d);
        }
    }
}

// Moves the entries that pass the test into dst (appended), shifted left.
template <typename Keep>
void TransferEntries(SampleInfo* src, SampleInfo* dst, int32_t shift, Keep take) {
    EngineEditLock lock;
    for (PlayListEntry* e : Snapshot(src)) {
        if (!take(e)) {
            continue;
        }
        // The entry itself changes lists, so its sample lock goes along and needs no adjustment.
        // It is appended without sorting; dst stays in order only if its entries start no later
        // than the arrivals.
        RemoveNode(&e->ple_Node);
        --src->si_EntryCount;
        e->ple_Start -= shift;
        e->ple_End -= shift;
        AddTail(&dst->si_Entries, &e->ple_Node);
        ++dst->si_EntryCount;
    }
}

// Replaces the id in both the active and the saved field across the whole project, so that members
// of a group stay together and ungrouping still finds the right outer group.
void ReplaceGroupId(ProjektInfo* p, int32_t from, int32_t to, bool copiesOnly) {
    ForEachEntry(p, [&](PlayListEntry* e) {
        if (copiesOnly && (e->ple_Flags & PLE_FRESH_COPY) == 0) {
            return;
        }
        if (e->ple_GroupId == from) {
            e->ple_GroupId = to;
        }
        if (e->ple_SavedGroupId == from) {
            e->ple_SavedGroupId = to;
        }
    });
}

bool UsedByAnyArrangement(int32_t id) {
    return GroupIdUsedElsewhere(nullptr, id) != 0;
}

// Gives new numbers to the group ids for which used() is true. With group 7 on two fresh copies
// and 1 as the lowest free id, the first copy triggers the replacement of 7 by 1 on both; the
// second then shows 1, which is in fresh, and is skipped. Without that set the new id would count
// as used and be replaced again.
template <typename Used> void Renumber(ProjektInfo* p, bool copiesOnly, Used used) {
    GroupIdCounter = 1;
    std::set<int32_t> fresh;
    ForEachEntry(p, [&](PlayListEntry* e) {
        if (copiesOnly && (e->ple_Flags & PLE_FRESH_COPY) == 0) {
            return;
        }
        // The list holds the two ids as they were before any replacement in this round.
        for (int32_t id : {e->ple_GroupId, e->ple_SavedGroupId}) {
            if (id == 0 || fresh.count(id) != 0 || !used(id)) {
                continue;
            }
            const int32_t next = NextFreeGroupId();
            // No free id is left, so the remaining ids keep their old numbers.
            if (next == 0) {
                return;
            }
            fresh.insert(next);
            ReplaceGroupId(p, id, next, copiesOnly);
        }
    });
}

} // namespace

// Copies all fields, then gives dst an id and, for synth entries, an instance of its own. dst must
// not be in a list, because the byte copy overwrites its node with the links of src. Returns 0
// when the instance could not be provided; the callers here then free dst.
int CopyPlayListEntry(PlayListEntry* dst, const PlayListEntry* src, int mode) {
    std::memcpy(static_cast<void*>(dst), src, sizeof *dst);
    dst->ple_Id = NewNetObjectId();
    int ok = 1;
    if (IsSynthSample(src->ple_Sample) && src->ple_Synth != nullptr) {
        const SynthInstanceHooks& hooks = CurrentSynthInstanceHooks();
        // Cleared first so that dst does not keep pointing at the instance of src when a hook is
        // missing or fails.
        dst->ple_Synth = nullptr;
        // Bit 0 of mode clear shares the instance. Set, it opens a copy, but only for an entry on
        // the first track of its source project; an entry on another track is left without an
        // instance and still counts as a success.
        if ((mode & 1) == 0) {
            ok = hooks.share != nullptr ? hooks.share(dst, const_cast<PlayListEntry*>(src)) : 0;
        } else if (src->ple_Projekt != nullptr && src->ple_Sample == TrackAt(src->ple_Projekt, 0)) {
            ok = hooks.openCopy != nullptr ? hooks.openCopy(dst, src->ple_Synth) : 0;
        }
    }
    ResetEntrySlots(dst);
    return ok;
}

PlayListEntry* DuplicateEntry(SampleInfo* track, PlayListEntry* e) {
    PlayListEntry* c = CreatePlayListEntry(kSource, __LINE__);
    if (c == nullptr) {
        return nullptr;
    }
    if (!CopyPlayListEntry(c, e, 1) || !GiveCopyOwnMidiObject(c)) {
        FreePlayListEntry(c);
        return nullptr;
    }
    LockSample(c->ple_Sample);
    // The copy takes over the selection and the original loses it below, so a following command
    // acts on the copies. The lock mark is not inherited.
    c->ple_Flags = (c->ple_Flags & ~PLE_LOCK_MARK) | PLE_FRESH_COPY;
    EngineEditLock lock;
    e->ple_Flags &= ~PLE_SELECTED;
    // The copy has the same start as the original, so a place directly behind it keeps the list
    // sorted.
    InsertNode(&track->si_Entries, &c->ple_Node, &e->ple_Node);
    ++track->si_EntryCount;
    return c;
}

// Copies an entry into a track whose position 0 corresponds to first, trimming what lies outside
// the window. With first 200 and last 400, an entry at 100 to 500 playing source 1000 to 1400
// becomes 0 to 200 playing 1100 to 1300.
PlayListEntry* CopyEntryClipped(SampleInfo*, SampleInfo* dstTrack, PlayListEntry* e,
                                PlayListEntry* prev, int32_t first, int32_t last, int mode) {
    PlayListEntry* c = NewCopy(e, mode);
    if (c == nullptr) {
        return nullptr;
    }
    c->ple_Start = e->ple_Start - first;
    c->ple_End = e->ple_End - first;
    if (c->ple_Start < 0) {
        // ple_Start is negative here, so subtracting it moves the source start forward by the part
        // cut off at the left.
        c->ple_SourceStart -= c->ple_Start;
        c->ple_Start = 0;
    }
    const int32_t window = last - first;
    if (c->ple_End > window) {
        c->ple_SourceEnd -= c->ple_End - window;
        c->ple_End = window;
    }
    const int32_t length = c->ple_End - c->ple_Start;
    // The fade-in is served first and the fade-out gets what is left: at length 200, fades of 150
    // and 100 become 150 and 50.
    c->ple_FadeIn = std::min(c->ple_FadeIn, length);
    c->ple_FadeOut = std::min(c->ple_FadeOut, length - c->ple_FadeIn);
    LinkBehind(dstTrack, c, prev);
    return c;
}

// Copies the entry at full length, moved by shift. The caller chooses prev and with it answers for
// the sort order.
PlayListEntry* CopyEntryShifted(SampleInfo*, SampleInfo* dstTrack, PlayListEntry* e,
                                PlayListEntry* prev, int32_t shift) {
    PlayListEntry* c = NewCopy(e, 1);
    if (c == nullptr) {
        return nullptr;
    }
    c->ple_Start = e->ple_Start + shift;
    c->ple_End = e->ple_End + shift;
    LinkBehind(dstTrack, c, prev);
    return c;
}

namespace {

// Appends clipped copies of the entries overlapping [first, last] that the
// test lets through.
template <typename Take>
int CopyEntriesClipped(SampleInfo* src, SampleInfo* dst, int32_t first, int32_t last, int mode,
                       Take take) {
    // Each copy is linked behind the one before it, starting at the current end of dst, so the
    // copies keep the order of the source. On failure the copies already made stay in dst.
    PlayListEntry* prev = Entries(dst).back();
    for (PlayListEntry* e : Snapshot(src)) {
        if (take(e) && e->ple_End >= first && e->ple_Start <= last) {
            prev = CopyEntryClipped(src, dst, e, prev, first, last, mode);
            if (prev == nullptr) {
                return 0;
            }
        }
    }
    return 1;
}

} // namespace

int CopyTrackEntriesClipped(SampleInfo* src, SampleInfo* dst, int32_t first, int32_t last,
                            int mode) {
    return CopyEntriesClipped(src, dst, first, last, mode, [](PlayListEntry*) { return true; });
}

int CopySelectedEntriesClipped(SampleInfo* src, SampleInfo* dst, int32_t first, int32_t last) {
    return CopyEntriesClipped(src, dst, first, last, 0, IsSelected);
}

int CopyTrackEntriesShifted(SampleInfo* src, SampleInfo* dst, int32_t shift, int32_t limit) {
    // The whole block goes behind the last entry starting below limit, each copy behind its
    // predecessor. Unlike PasteTrackEntries, it does not weave the copies between later entries of
    // dst.
    PlayListEntry* prev = LastStartingBelow(dst, limit);
    for (PlayListEntry* e : Snapshot(src)) {
        prev = CopyEntryShifted(src, dst, e, prev, shift);
        if (prev == nullptr) {
            return 0;
        }
    }
    return 1;
}

PlayListEntry* CopyEntryShiftedSorted(SampleInfo* src, SampleInfo* dst, PlayListEntry* e,
                                      int32_t shift, int32_t) {
    // The place is looked up for the shifted start of this one copy, so it can fall between
    // entries already in dst.
    return CopyEntryShifted(src, dst, e, LastStartingBelow(dst, int64_t{e->ple_Start} + shift),
                            shift);
}

int PasteTrackEntries(SampleInfo* src, SampleInfo* dst, int32_t shift, int32_t limit) {
    for (PlayListEntry* e : Snapshot(src)) {
        if (CopyEntryShiftedSorted(src, dst, e, shift, limit) == nullptr) {
            return 0;
        }
    }
    return 1;
}

// Cuts e at pos, which must lie strictly inside it: e becomes the left part and a new entry the
// right one. For an entry at 100 to 300 with source start 50, a cut at 180 gives the left part
// source 50 to 130 and the right part 130 to 250. Returns 0, with e unchanged, when the new entry
// cannot be made.
int SplitPlayListEntry(SampleInfo* track, PlayListEntry* e, int32_t pos) {
    PlayListEntry* n = CreatePlayListEntry(kSource, __LINE__);
    if (n == nullptr) {
        return 0;
    }
    if (!CopyPlayListEntry(n, e, 1)) {
        FreePlayListEntry(n);
        return 0;
    }
    const int32_t oldEnd = e->ple_End;
    // The left part is worked out in a local copy, so the live entry keeps its old values until
    // everything can be changed at once under the lock.
    PlayListEntry left = *e;
    left.ple_End = pos;
    left.ple_SourceEnd = e->ple_SourceStart - e->ple_Start + pos;
    left.ple_FadeOut = 0;
    left.ple_FadeIn = std::min(e->ple_FadeIn, pos - e->ple_Start);
    // The left part loses its selection while the right part inherits the flags of e, so after a
    // cut of a selected entry only the right part is selected.
    left.ple_Flags &= ~(PLE_SELECTED | PLE_FRESH_COPY);

    n->ple_Start = pos;
    n->ple_End = oldEnd;
    n->ple_SourceStart = left.ple_SourceEnd;
    n->ple_SourceEnd = n->ple_SourceStart + (oldEnd - pos);
    n->ple_FadeIn = 0;
    n->ple_FadeOut = std::min(e->ple_FadeOut, oldEnd - pos);
    n->ple_Flags = e->ple_Flags | PLE_FRESH_COPY;

    ProjektInfo* x = SplitCrossfadeProjekt;
    if (x != nullptr && x->pi_CrossfadeMode != 0) {
        // The crossfade time in milliseconds turned into samples: 10 ms at a rate of 44100 gives
        // 441.
        const int32_t l = static_cast<int32_t>(std::trunc(x->pi_Rate * CrossfadeMs * 0.001));
        // The fade may only use the room the fade-out leaves; the left part is limited in the same
        // way against its fade-in.
        n->ple_FadeIn = std::min(l, (n->ple_End - n->ple_Start) - n->ple_FadeOut);
        n->ple_SnapOffset = n->ple_FadeIn;
        n->ple_Flags |= PLE_CROSSFADE;
        n->ple_CrossfadeParam = 0;
        n->ple_FadeShape1 = CrossfadeShape1;
        n->ple_FadeShape2 = CrossfadeShape2;
        left.ple_FadeOut = std::min(l, (left.ple_End - left.ple_Start) - left.ple_FadeIn);
    }
    LockSample(n->ple_Sample);
    // Finds the last entry starting at or before the cut. Other entries may start between e and
    // pos, so inserting directly behind e could break the order.
    PlayListEntry* prev = nullptr;
    for (PlayListEntry* m : Entries(track)) {
        if (m->ple_Start > n->ple_Start) {
            break;
        }
        prev = m;
    }
    // From here on the shortened left part and the new right part appear together, so the renderer
    // does not meet a gap or a doubled stretch.
    EngineEditLock lock;
    e->ple_End = left.ple_End;
    e->ple_SourceEnd = left.ple_SourceEnd;
    e->ple_FadeOut = left.ple_FadeOut;
    e->ple_FadeIn = left.ple_FadeIn;
    e->ple_Flags = left.ple_Flags;
    InsertNode(&track->si_Entries, &n->ple_Node, prev != nullptr ? &prev->ple_Node : nullptr);
    ++track->si_EntryCount;
    return 1;
}

int SplitEntriesAt(SampleInfo* track, int32_t pos) {
    for (PlayListEntry* e : Snapshot(track)) {
        // A position on a border needs no cut. A failure ends the loop, but cuts already made
        // remain.
        if (e->ple_Start < pos && pos < e->ple_End && SplitPlayListEntry(track, e, pos) == 0) {
            return 0;
        }
    }
    return 1;
}

int SplitSelectedEntriesAt(ProjektInfo* p, int32_t pos) {
    int ok = 1;
    ForEachTrack(p, [&](SampleInfo* t, int32_t) {
        for (PlayListEntry* e : Snapshot(t)) {
            // Once a split has failed, ok stays 0 and the remaining entries are left alone.
            if (ok != 0 && IsSelected(e) && e->ple_Start < pos && pos < e->ple_End) {
                ok = SplitPlayListEntry(t, e, pos);
            }
        }
    });
    return ok;
}

void DeletePlayListEntry(SampleInfo* track, PlayListEntry* e) {
    {
        // The lock covers only the unlinking. After it the entry is no longer reachable through
        // the list, and its sample lock and memory can be released outside.
        EngineEditLock lock;
        RemoveNode(&e->ple_Node);
        --track->si_EntryCount;
    }
    UnLockSample(e->ple_Sample);
    FreePlayListEntry(e);
}

// Deletes a to b and closes the gap. With a 100 and b 300, an entry at 50 to 400 is cut into
// three; the middle goes and the last part moves from 300 to 100, leaving 50 to 100 and 100 to
// 200.
void RemoveTrackSpan(SampleInfo* track, int32_t a, int32_t b) {
    SplitEntriesAt(track, a);
    SplitEntriesAt(track, b);
    for (PlayListEntry* e : Snapshot(track)) {
        // With both cuts made, an entry starting inside the range also ends inside it, so testing
        // the start is enough.
        if (e->ple_Start >= a && e->ple_Start < b) {
            DeletePlayListEntry(track, e);
        }
    }
    MoveEntries(track, b, -(int64_t{b} - a));
}

void CutTrackRange(SampleInfo* track, int32_t a, int32_t b) {
    SplitEntriesAt(track, a);
    SplitEntriesAt(track, b);
    for (PlayListEntry* e : Snapshot(track)) {
        const bool midi = e->ple_Sample != nullptr && (e->ple_Sample->si_Flags & SI_MIDI_SOURCE);
        // Differs from RemoveTrackSpan in that entries with a MIDI source stay. Those starting
        // inside the range also keep their position, as only starts from b onwards are moved.
        if (!midi && e->ple_Start >= a && e->ple_Start < b) {
            DeletePlayListEntry(track, e);
        }
    }
    MoveEntries(track, b, -(int64_t{b} - a));
}

void KeepTrackSpan(SampleInfo* track, int32_t a, int32_t b) {
    SplitEntriesAt(track, a);
    SplitEntriesAt(track, b);
    for (PlayListEntry* e : Snapshot(track)) {
        if (e->ple_Start < a || e->ple_Start >= b) {
            DeletePlayListEntry(track, e);
        }
    }
    // INT32_MIN as the lower limit takes in every remaining entry, so that a becomes position 0.
    MoveEntries(track, INT32_MIN, -int64_t{a});
}

// The moved entries are placed relative to a, and the gap they leave in src is not closed.
void MoveTrackSpanTo(SampleInfo* src, SampleInfo* dst, int32_t a, int32_t b) {
    SplitEntriesAt(src, a);
    SplitEntriesAt(src, b);
    TransferEntries(src, dst, a,
                    [a, b](PlayListEntry* e) { return e->ple_Start >= a && e->ple_Start < b; });
}

void MoveSelectedEntriesTo(SampleInfo* src, SampleInfo* dst, int32_t shift) {
    TransferEntries(src, dst, shift, IsSelected);
}

// With a 100 and b 160, an entry at 50 to 200 becomes 50 to 100 and 160 to 260. The cut must come
// first, otherwise an entry reaching across a would stay whole.
void OpenTrackGap(SampleInfo* track, int32_t a, int32_t b) {
    SplitEntriesAt(track, a);
    MoveEntries(track, a, int64_t{b} - a);
}

namespace {

// The walk's operations that change one entry's flags, group, colours or
// name; result gathers whether a deselected entry was selected.
void ChangeEntry(PlayListEntry* e, int op, int32_t from, const char* text, bool selected,
                 bool overlaps, int& result) {
    // from has a different meaning for each operation: a position for the snap offset, a group id
    // for grouping and a colour for the colour operations.
    switch (op) {
    case kWalkSelect:
        if (overlaps) {
            SetFlags(e, WithSelection(e->ple_Flags, true));
        }
        break;
    case kWalkDeselect:
        if (overlaps) {
            // Once an entry was found selected the answer stays 1 for the rest of the track.
            result = result != 0 || selected ? 1 : 0;
            SetFlags(e, WithSelection(e->ple_Flags, false) | PLE_REDRAW_SECTION);
        }
        break;
    case kWalkInvert:
        SetFlags(e, WithSelection(e->ple_Flags, !selected));
        break;
    case kWalkSetLockMark:
        if (selected) {
            SetFlags(e, e->ple_Flags | PLE_LOCK_MARK);
        }
        break;
    case kWalkClearLockMark:
        if (selected) {
            SetFlags(e, e->ple_Flags & ~PLE_LOCK_MARK);
        }
        break;
    case kWalkSnapOffset:
        if (selected) {
            e->ple_SnapOffset = from - e->ple_Start;
        }
        break;
    case kWalkGroup:
        if (selected) {
            // Only one outer level is remembered: grouping again overwrites the id saved before.
            e->ple_SavedGroupId = e->ple_GroupId;
            e->ple_GroupId = from;
        }
        break;
    case kWalkUngroup:
        // A synth entry with no saved group keeps its group when ungrouped, and stays selected.
        if (selected && !(e->ple_SavedGroupId == 0 && IsSynthSample(e->ple_Sample))) {
            e->ple_GroupId = e->ple_SavedGroupId;
            e->ple_SavedGroupId = 0;
            SetFlags(e, e->ple_Flags & ~PLE_SELECTED);
        }
        break;
    case kWalkSelectGroup:
        // Applies to the group's members whether or not they were selected before.
        if (e->ple_GroupId == from) {
            SetFlags(e, WithSelection(e->ple_Flags, true) & ~PLE_PREVIEW);
        }
        break;
    case kWalkBackground:
    case kWalkForeground:
        if (selected) {
            (op == kWalkForeground ? e->ple_Colour : e->ple_Colour2) = static_cast<uint32_t>(from);
        }
        // Set on every entry walked, including unselected ones whose colour did not change.
        SetFlags(e, e->ple_Flags | PLE_REDRAW_SECTION | PLE_REDRAW);
        break;
    case kWalkName:
        if (selected && text != nullptr) {
            // Names longer than kEntryNameMax are cut off and still terminated.
            std::snprintf(e->ple_Name, kEntryNameMax + 1, "%s", text);
        }
        break;
    default:
        break;
    }
}

} // namespace

// Runs one operation over the entries of a track. Operations that add or remove entries are
// handled here because they need the track; those that change a single entry go to ChangeEntry.
// Only kWalkDeselect has an answer, 1 when it met a selected entry in the range.
int WalkTrackEntries(SampleInfo* track, int32_t from, int32_t to, int op, int32_t trackIndex,
                     const char* text) {
    int result = 0;
    auto mark = [trackIndex] {
        // Tracks outside the mark array, including a negative index, are processed but get no
        // mark.
        if (trackIndex >= 0 && trackIndex < kRedrawMarkTracks) {
            TrackRedrawMarks[trackIndex] = 1;
        }
    };
    const SynthInstanceHooks& hooks = CurrentSynthInstanceHooks();
    for (PlayListEntry* e : Snapshot(track)) {
        const bool selected = IsSelected(e);
        // Touching is not overlapping: an entry at 100 to 200 is outside a range that begins at
        // 200.
        const bool overlaps = e->ple_Start < to && e->ple_End > from;
        switch (op) {
        case kWalkDeleteSelected:
            if (selected) {
                // The editor is hidden while the entry still exists, since the hook receives the
                // entry itself.
                if (IsSynthSample(e->ple_Sample) && e->ple_Synth != nullptr &&
                    hooks.hideEditor != nullptr) {
                    hooks.hideEditor(e);
                }
                DeletePlayListEntry(track, e);
                mark();
            }
            break;
        case kWalkSplit:
            if (selected && e->ple_Start < from && from < e->ple_End &&
                SplitPlayListEntry(track, e, from) == 0) {
                return 0;
            }
            break;
        case kWalkDeleteUnselected:
            if (!selected) {
                DeletePlayListEntry(track, e);
                mark();
            }
            break;
        case kWalkDuplicate:
            if (selected && DuplicateEntry(track, e) == nullptr) {
                return 0;
            }
            break;
        default:
            ChangeEntry(e, op, from, text, selected, overlaps, result);
            break;
        }
    }
    return op == kWalkDeselect ? result : 0;
}

// With selected 0 it does the reverse and deletes everything that is not selected. The marks are
// cleared first so that those of an earlier walk cause no redraw.
void DeleteSelectedEntries(ProjektInfo* p, int selected) {
    std::memset(TrackRedrawMarks, 0, sizeof TrackRedrawMarks);
    WalkAll(p, 0, 0, selected != 0 ? kWalkDeleteSelected : kWalkDeleteUnselected);
    for (int32_t i = 0; i < std::min(p->pi_TrackCount, kRedrawMarkTracks); ++i) {
        if (TrackRedrawMarks[i] != 0) {
            CurrentServices().RedrawTrack(p, i);
        }
    }
    Changed(p);
    CreateUndoProjekt(p);
}

void SetEntryFlag4(ProjektInfo* p) {
    // The range is passed along, but this operation looks only at the selection.
    WalkAll(p, p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End, kWalkSetLockMark);
    CurrentServices().UpdatePendingEntryBitmaps(p);
    Changed(p);
    CreateUndoProjekt(p);
}

void ClearEntryFlag4(ProjektInfo* p) {
    WalkAll(p, p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End, kWalkClearLockMark);
    CurrentServices().UpdatePendingEntryBitmaps(p);
    CreateUndoProjekt(p);
}

void DuplicateSelectedEntries(ProjektInfo* p) {
    WalkAll(p, 0, 0, kWalkDuplicate);
    // Must follow the walk, which sets PLE_FRESH_COPY on the copies; this step uses the flag to
    // tell them from the originals and then clears it.
    RenumberCopiedGroupIds(p);
    CurrentServices().UpdatePendingEntryBitmaps(p);
    Changed(p);
    if (CurrentSynthInstanceHooks().relink != nullptr) {
        CurrentSynthInstanceHooks().relink(p);
    }
    CreateUndoProjekt(p);
}

// Deselects the entries overlapping the range, locked tracks included, and flags them for redraw.
// Projects other than arrangements are ignored with 0.
int MarkEntriesForRedraw(ProjektInfo* p, int32_t from, int32_t to) {
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT) {
        return 0;
    }
    return WalkAll(p, from, to, kWalkDeselect, nullptr, true);
}

void SelectEntriesInMarkedRange(ProjektInfo* p) {
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT) {
        return;
    }
    // The old selection is removed across the whole arrangement first, so the result is exactly
    // the marked range and not an addition to it.
    MarkEntriesForRedraw(p, 0, p->pi_Size);
    const MarkedRange& m = p->pi_MarkedRange;
    // The marked range may run backwards, while the overlap test needs its lower end first.
    WalkAll(p, std::min(m.mr_Start, m.mr_End), std::max(m.mr_Start, m.mr_End), kWalkSelect);
    CurrentServices().UpdatePendingEntryBitmaps(p);
    CreateUndoProjekt(p);
}

void InvertEntrySelection(ProjektInfo* p) {
    WalkAll(p, 0, 0, kWalkInvert);
    CurrentServices().UpdatePendingEntryBitmaps(p);
    CreateUndoProjekt(p);
}

void SplitSelectedAtMarker(ProjektInfo* p) {
    // A range with an extent is no single cut position, so nothing happens.
    if (p->pi_MarkedRange.mr_Start != p->pi_MarkedRange.mr_End) {
        return;
    }
    // Set only around the walk, so that other splits, such as those made while cutting a span, do
    // not get a crossfade.
    SplitCrossfadeProjekt = p;
    WalkAll(p, p->pi_MarkedRange.mr_Start, 0, kWalkSplit);
    SplitCrossfadeProjekt = nullptr;
    // The right parts still carry the group ids of the left ones; this gives them groups of their
    // own.
    RenumberCopiedGroupIds(p);
    CurrentServices().RedrawArrangement(p);
    Changed(p);
    CreateUndoProjekt(p);
}

void SetEntryColour(ProjektInfo* p, uint32_t colour) {
    // The colour travels through the walk's signed position parameter and is turned back into an
    // unsigned value in ChangeEntry.
    WalkAll(p, static_cast<int32_t>(colour), 0,
            ColourTarget != 0 ? kWalkForeground : kWalkBackground);
    CurrentServices().RedrawArrangement(p);
    Changed(p);
    CreateUndoProjekt(p);
}

void GroupSelectedEntries(ProjektInfo* p) {
    // The id is fetched once, before the walk, so that selected entries on different tracks end up
    // in the same group.
    WalkAll(p, NewUniqueEntryId(), 0, kWalkGroup);
    Changed(p);
    CurrentServices().RedrawArrangement(p);
    CreateUndoProjekt(p);
}

void UngroupSelectedEntries(ProjektInfo* p) {
    WalkAll(p, 0, 0, kWalkUngroup);
    Changed(p);
    CurrentServices().RedrawArrangement(p);
    CreateUndoProjekt(p);
}

// Changes the selection only; redrawing and the undo step are left to the caller.
void SelectGroup(ProjektInfo* p, int32_t id) {
    WalkAll(p, id, 0, kWalkSelectGroup);
}

void SetSnapOffsetAtMarker(ProjektInfo* p) {
    if (p->pi_MarkedRange.mr_Start != p->pi_MarkedRange.mr_End) {
        return;
    }
    // The offset is stored relative to each entry's start: with the marker at 150, an entry
    // starting at 100 gets 50.
    WalkAll(p, p->pi_MarkedRange.mr_Start, 0, kWalkSnapOffset);
    CurrentServices().RedrawArrangement(p);
    Changed(p);
    CreateUndoProjekt(p);
}

void RenameSelectedEntries(ProjektInfo* p, const char* name) {
    WalkAll(p, 0, 0, kWalkName, name);
    CurrentServices().RedrawArrangement(p);
    Changed(p);
    CreateUndoProjekt(p);
}

// Searches upwards from the counter and returns 0 when nothing is free up to 59999. The counter
// then stays past the end, so later calls also give 0 until Renumber sets it back to 1.
int32_t NextFreeGroupId() {
    for (int32_t id = GroupIdCounter; id <= kLastFreeGroupId; ++id) {
        if (!UsedByAnyArrangement(id)) {
            GroupIdCounter = id + 1;
            return id;
        }
    }
    GroupIdCounter = kLastFreeGroupId + 1;
    return 0;
}

void RenumberClipGroupIds(ProjektInfo* p) {
    // The project's own use of an id is no conflict; only ids also found in another open
    // arrangement are replaced.
    Renumber(p, false, [p](int32_t id) { return GroupIdUsedElsewhere(p, id) != 0; });
}

void RenumberCopiedGroupIds(ProjektInfo* p) {
    // The originals in this project count as users too, so a copied group is separated from the
    // group it came from.
    Renumber(p, true, UsedByAnyArrangement);
    ForEachEntry(p, [](PlayListEntry* e) { SetFlags(e, e->ple_Flags & ~PLE_FRESH_COPY); });
}

int32_t GetArrangementStart(ProjektInfo* p) {
    // Without entries the result is the size of the project.
    int32_t start = p->pi_Size;
    ForEachEntry(p, [&start](PlayListEntry* e) { start = std::min(start, e->ple_Start); });
    return start;
}

// Widens lo and hi and does not reset them, so the caller must start them off and can gather the
// bounds over several tracks. A result of 0 means both are unchanged.
int32_t GetSelectionBounds(SampleInfo* track, int32_t& lo, int32_t& hi) {
    int32_t n = 0;
    for (PlayListEntry* e : Entries(track)) {
        if (IsSelected(e)) {
            lo = std::min(lo, e->ple_Start);
            hi = std::max(hi, e->ple_End);
            ++n;
        }
    }
    return n;
}

int32_t NearestBorderOffset(ProjektInfo* p, int32_t pos, uint32_t skipMask) {
    // Position 0 counts as a border and is the first candidate. The result is a signed offset to
    // add to pos: for pos 100 and an entry at 130 to 400 it is 30, closer than the -100 that leads
    // to 0.
    int64_t best = -int64_t{pos};
    auto consider = [&](int64_t border) {
        if (std::llabs(border - pos) < std::llabs(best)) {
            best = border - pos;
        }
    };
    ForEachEntry(p, [&](PlayListEntry* e) {
        if ((e->ple_Flags & skipMask) != 0) {
            return;
        }
        consider(e->ple_Start);
        consider(e->ple_End);
        consider(int64_t{e->ple_Start} + e->ple_SnapOffset);
    });
    const int64_t size = p->pi_Size;
    return static_cast<int32_t>(std::clamp(best, -size, size));
}

int32_t DistanceToNextObjectBorder(ProjektInfo* p, int32_t pos) {
    int64_t best = p->pi_Size;
    ForEachTrack(p, [&](SampleInfo* t, int32_t) {
        for (PlayListEntry* e : Entries(t)) {
            const int64_t snap = int64_t{e->ple_Start} + e->ple_SnapOffset;
            int64_t d = -1;
            // The tests run from the entry's start over its snap point to its end, so the first
            // one to the right of pos is taken. For an entry at 100 to 200 with snap offset 20 and
            // pos 110, that is the snap point, at distance 10.
            if (e->ple_Start > pos) {
                d = e->ple_Start - int64_t{pos};
            } else if (snap > pos) {
                d = snap - pos;
            } else if (e->ple_End > pos) {
                d = e->ple_End - int64_t{pos};
            }
            if (d >= 0) {
                best = std::min(best, d);
                // Later entries in the sorted list start no earlier, so the search of this track
                // ends at the first hit.
                break;
            }
        }
    });
    // 0 means that no border was found closer than the length of the project.
    return best < p->pi_Size ? static_cast<int32_t>(best) : 0;
}

int32_t DistanceToPreviousObjectBorder(ProjektInfo* p, int32_t pos) {
    int64_t best = p->pi_Size;
    ForEachTrack(p, [&](SampleInfo* t, int32_t) {
        // The mirror image of the forward search: from the last entry back, testing end, snap
        // point and start.
        for (PlayListEntry* e : Reversed(Entries(t))) {
            const int64_t snap = int64_t{e->ple_Start} + e->ple_SnapOffset;
            int64_t d = -1;
            if (e->ple_End < pos) {
                d = int64_t{pos} - e->ple_End;
            } else if (snap < pos) {
                d = pos - snap;
            } else if (e->ple_Start < pos) {
                d = int64_t{pos} - e->ple_Start;
            }
            if (d >= 0) {
                best = std::min(best, d);
                break;
            }
        }
    });
    return best < p->pi_Size ? static_cast<int32_t>(best) : 0;
}

int32_t DistanceToPreviousCursor(ProjektInfo* p, int32_t pos) {
    int64_t best = 0;
    for (PlayListEntry* e : Cursors(p)) {
        const int64_t at = e->ple_SourceStart;
        // best 0 stands for nothing found yet. That is unambiguous because a cursor at pos itself
        // is excluded, so a real distance is at least 1.
        if (at < pos && (best == 0 || pos - at < best)) {
            best = pos - at;
        }
    }
    return static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

int32_t DistanceToNextCursor(ProjektInfo* p, int32_t pos) {
    int64_t best = 0;
    for (PlayListEntry* e : Cursors(p)) {
        const int64_t at = e->ple_SourceStart;
        if (at > pos && (best == 0 || at - pos < best)) {
            best = at - pos;
        }
    }
    return static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

void ReportNewProjectFailed() {
    MessageBoxId(1820, kBoxOk);
}

void ReportNoClipboard() {
    MessageBoxId(1848, kBoxOk);
}

void ReportClipboardEmpty() {
    MessageBoxId(1849, kBoxOk);
}

PlayListEntry* FindSynthStereoPartner(ProjektInfo* a, PlayListEntry* entry) {
    if (a == nullptr || entry == nullptr) {
        return nullptr;
    }
    PlayListEntry* found = nullptr;
    ForEachEntry(a, [&](PlayListEntry* o) {
        // A partner plays another track of the same source project over the same source range,
        // with the same start and groups. The first match in track order is taken.
        if (found != nullptr || o == entry || !IsSynthSample(o->ple_Sample) ||
            o->ple_Projekt != entry->ple_Projekt || o->ple_Sample == entry->ple_Sample ||
            o->ple_SourceStart != entry->ple_SourceStart ||
            o->ple_SourceEnd != entry->ple_SourceEnd || o->ple_GroupId != entry->ple_GroupId ||
            o->ple_SavedGroupId != entry->ple_SavedGroupId || o->ple_Start != entry->ple_Start) {
            return;
        }
        found = o;
    });
    return found;
}

void SelectSourceRange(ProjektInfo* source, PlayListEntry* e) {
    if (source == nullptr || e == nullptr) {
        return;
    }
    // Brings a source position that ran on through repeated loops back into the loop. With a loop
    // from 100 to 300, position 750 lies three full passes of 200 too far and becomes 150.
    // Unlooped entries, empty loops and positions up to the loop start are left as they are.
    auto fold = [e](int32_t v) -> int32_t {
        const int64_t ls = e->ple_LoopStart;
        const int64_t len = int64_t{e->ple_LoopEnd} - ls;
        if ((e->ple_Flags & PLE_LOOPED) == 0 || v <= ls || len <= 0) {
            return v;
        }
        return static_cast<int32_t>(v - ((v - ls) / len) * len);
    };
    const int32_t a = fold(e->ple_SourceStart);
    const int32_t b = fold(e->ple_SourceEnd);
    MarkedRange next = source->pi_MarkedRange;
    // Folding can put the end before the start, so the two are sorted again.
    next.mr_Start = std::min(a, b);
    next.mr_End = std::max(a, b);
    next.mr_TopValue = e->ple_TopValue;
    next.mr_BottomValue = e->ple_BottomValue;
    // In full-height mode the marking spans the value range of the first track instead of the
    // entry's own limits.
    if (source->pi_MarkFullHeight != 0) {
        if (SampleInfo* t = TrackAt(source, 0)) {
            next.mr_TopValue = t->si_MaxValue;
            next.mr_BottomValue = t->si_MinValue;
        }
    }
    SetMarkedRange(source, &source->pi_MarkedRange, &next);
    gAppState->as_ActivePhysicalProject = source;
}
