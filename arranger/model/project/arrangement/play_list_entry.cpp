/*
 * Hands out play-list records from a shared free list and uses them to place the tracks of the
 * active physical project on an arrangement. A record is taken off the free list, filled in, its
 * source sample locked, and only then linked into a track under the engine lock. On the way back
 * it is unlinked first, its sample unlocked, and the record returned to the free list. An insert
 * remembers what it linked, so that a failure halfway can undo it, and it reads the crossfade
 * globals and synthesizer hooks while it runs.
 */
#include "arranger/model/project/arrangement/play_list_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/entry_ids.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "platform/core/fixed_text.h"

int32_t CrossfadeMs = 0;
uint8_t CrossfadeShape1 = 0;
uint8_t CrossfadeShape2 = 0;

namespace {

constexpr char kSource[] = "BLOCK";
constexpr uint32_t kDarkBlue = 110u << 16; // 0x00BBGGRR
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kSynthSourceEnd = 2080000000;

SynthInstanceHooks gSynthHooks{};

void CopyName(char (&out)[kEntryNameChars], const char* name) {
    // The size passed is 30, not the field's 32, since names are held to kEntryNameMax characters.
    platform::CopyCut(out, kEntryNameMax + 1, name);
}

} // namespace

SynthInstanceHooks InstallSynthInstanceHooks(const SynthInstanceHooks& hooks) {
    SynthInstanceHooks previous = gSynthHooks;
    gSynthHooks = hooks;
    return previous;
}

const SynthInstanceHooks& CurrentSynthInstanceHooks() {
    return gSynthHooks;
}

// Adds one page of kPlayListPoolEntries records to the free list. The header is allocated first
// and given back when the array cannot be had, so a failure returns 0 and leaves the pool lists as
// they were.
int CreatePLPool() {
    auto* pool =
        static_cast<PlayListPool*>(MyGlobalAllocMemPtr(sizeof(PlayListPool), MemPlayListPool));
    if (pool == nullptr) {
        InternalError("No memory for PLPoolInfo ", kSource, __LINE__);
        return 0;
    }
    constexpr int32_t bytes = sizeof(PlayListEntry) * kPlayListPoolEntries;
    auto* entries = static_cast<PlayListEntry*>(MyGlobalAllocMemPtr(bytes, MemPlayListEntries));
    if (entries == nullptr) {
        InternalError("No memory for PLPoolMemory ", kSource, __LINE__);
        MyGlobalFreeMemPtr(pool, sizeof(PlayListPool), MemPlayListPool);
        return 0;
    }
    pool->plp_Entries = entries;
    pool->plp_End = entries + kPlayListPoolEntries;
    AddTail(&gAppState->as_PlayListPools, &pool->plp_Node);
    ++gAppState->as_PlayListPoolCount;
    for (int i = 0; i < kPlayListPoolEntries; ++i) {
        AddTail(&gAppState->as_FreePlayListEntries, &entries[i].ple_Node);
        ++gAppState->as_FreePlayListCount;
    }
    return 1;
}

void ResetEntrySlots(PlayListEntry* entry) {
    entry->ple_Bitmap = nullptr;
    entry->ple_DrawObject = nullptr;
    entry->ple_IndexWords[0] = -1;
    entry->ple_IndexWords[1] = -1;
    for (void*& b : entry->ple_Bitmaps) {
        b = nullptr;
    }
}

// Draws a record from the free list, adding a pool page when the count is zero. The record comes
// back unlinked and without a source, so the caller fills those fields, locks the sample and links
// it.
PlayListEntry* CreatePlayListEntry(const char* file, int line) {
    if (gAppState->as_FreePlayListCount == 0 && !CreatePLPool()) {
        InternalError("Error in CreatePLPool", file, line);
        return nullptr;
    }
    ListNode* node = RemHead(&gAppState->as_FreePlayListEntries);
    if (node == nullptr) {
        InternalError("List error in CreatePlayListEntry", file, line);
        return nullptr;
    }
    --gAppState->as_FreePlayListCount;
    PlayListEntry* e = EntryOf(node);
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->ple_Colour = kDarkBlue;
    e->ple_Colour2 = kWhite;
    for (int32_t& v : e->ple_VideoRect) {
        v = -1;
    }
    const uint32_t params[9] = {5, 200, 200, 255, 0, 255, 0, 255, 0};
    std::memcpy(e->ple_VideoParams, params, sizeof params);
    const uint32_t params2[6] = {30, 15, 30, 15, 0, 100};
    std::memcpy(e->ple_VideoParams2, params2, sizeof params2);
    e->ple_Volume = 65535;
    e->ple_TopValue = 30000;
    e->ple_BottomValue = -30000;
    e->ple_Tempo = 120.0f;
    e->ple_Stretch = 1.0f;
    ResetEntrySlots(e);
    e->ple_Synth = nullptr;
    return e;
}

// The record must be out of its list, since AddHead overwrites its links, and the lock on its
// sample is the caller's to release. Nothing here takes the engine lock.
void FreePlayListEntry(PlayListEntry* entry) {
    if (entry == nullptr) {
        InternalError("No PlayListEntry in FreePlayListEntry", kSource, __LINE__);
        return;
    }
    CurrentServices().FreeObjectBitmap(entry->ple_Bitmap);
    for (void* b : entry->ple_Bitmaps) {
        CurrentServices().FreeObjectBitmap(b);
    }
    entry->ple_Bitmap = nullptr;
    for (void*& b : entry->ple_Bitmaps) {
        b = nullptr;
    }
    delete entry->ple_DrawObject;
    entry->ple_DrawObject = nullptr;
    if (entry->ple_Sample != nullptr && (entry->ple_Sample->si_Flags & SI_SYNTH) &&
        entry->ple_Synth != nullptr && gSynthHooks.release != nullptr) {
        gSynthHooks.release(entry);
    }
    AddHead(&gAppState->as_FreePlayListEntries, &entry->ple_Node);
    ++gAppState->as_FreePlayListCount;
}

// Moving the nodes to a local list keeps the lock short: samples are unlocked and bitmaps freed
// after it is released. A counter kept beside the list is left for the caller to correct.
void FreePlayListEntries(ListHead* list) {
    ListHead taken;
    NewList(&taken);
    {
        EngineEditLock lock;
        AppendList(&taken, list);
    }
    while (ListNode* node = RemHead(&taken)) {
        PlayListEntry* e = EntryOf(node);
        UnLockSample(e->ple_Sample);
        FreePlayListEntry(e);
    }
}

namespace {

// What one insert made, so a failure can take it back.
struct Made {
    PlayListEntry* entry;
    SampleInfo* track;
};

// Removes the objects of a failed insert (unlocking their sources and
// dropping their synthesizer references) and takes back the growth of the
// arrangement's length.
void TakeBackInsert(ProjektInfo* a, std::vector<Made>& made, int32_t oldSize) {
    // UpdateArrangementLength may have raised pi_Size during the insert. With an old size of 1000
    // and a size of 1500 now, the size returns to 1000 and the views and markers lose the span
    // from 1000 to 1500.
    const int32_t grown = a->pi_Size;
    {
        EngineEditLock lock;
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            RemoveNode(&it->entry->ple_Node);
            --it->track->si_EntryCount;
        }
        a->pi_Size = oldSize;
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        UnLockSample(it->entry->ple_Sample);
        FreePlayListEntry(it->entry);
    }
    made.clear();
    if (grown != oldSize) {
        AdjustViewsAndMarkers(a, grown, oldSize, grown, kSpanRemoved);
        UpdateArrangementLength(a, 0);
    }
}

} // namespace

namespace {

// The new entry of one source track at p: the source's current range or its
// marked range, the colours and flags asked for, and the arrangement's
// crossfade when it has crossfades on.
void FillInsertedEntry(PlayListEntry* e, ProjektInfo* a, ProjektInfo* src, SampleInfo* sourceTrack,
                       int32_t p, uint32_t background, uint32_t foreground, uint32_t extraFlags,
                       int32_t groupId) {
    // A current range of the source wins over its marked range and brings its own name and colour,
    // so foreground counts only in the other branch.
    if (PlayListEntry* range = src->pi_CurrentRange) {
        e->ple_SourceStart = range->ple_SourceStart;
        e->ple_SourceEnd = range->ple_SourceEnd;
        e->ple_TopValue = range->ple_TopValue;
        e->ple_BottomValue = range->ple_BottomValue;
        e->ple_Colour = range->ple_Colour;
        CopyName(e->ple_Name, range->ple_Name);
    } else {
        const MarkedRange& m = src->pi_MarkedRange;
        // The mark may run backwards. Marked from 500 to 200 and dropped at p = 1000, the source
        // span is 200 to 500 and the object covers 1000 to 1300.
        e->ple_SourceStart = std::min(m.mr_Start, m.mr_End);
        e->ple_SourceEnd = std::max(m.mr_Start, m.mr_End);
        e->ple_TopValue = m.mr_TopValue;
        e->ple_BottomValue = m.mr_BottomValue;
        e->ple_Colour = foreground;
        CopyName(e->ple_Name, src->pi_Name);
    }
    e->ple_Colour2 = background;
    e->ple_Start = p;
    e->ple_End = p + e->ple_SourceEnd - e->ple_SourceStart;
    e->ple_Projekt = src;
    e->ple_Sample = sourceTrack;
    e->ple_Flags = 0;
    e->ple_SnapOffset = 0;
    e->ple_GroupId = groupId;
    e->ple_SavedGroupId = 0;
    e->ple_Id = NewNetObjectId();
    if (a->pi_CrossfadeMode) {
        // Milliseconds become sample values: 10 ms at a rate of 44100 give a fade of 441 at both
        // ends.
        const int32_t fade = static_cast<int32_t>(a->pi_Rate * CrossfadeMs * 0.001);
        e->ple_FadeIn = fade;
        e->ple_FadeOut = fade;
        e->ple_FadeShape1 = CrossfadeShape1;
        e->ple_FadeShape2 = CrossfadeShape2;
        e->ple_Flags |= PLE_CROSSFADE;
        e->ple_CrossfadeParam = 0;
    }
    e->ple_Flags |= extraFlags;
    if (extraFlags & PLE_LOOPED) {
        e->ple_LoopStart = e->ple_SourceStart;
        e->ple_LoopEnd = e->ple_SourceEnd;
    }
}

// A tempo loop, with tempo matching on, is stretched from the tempo of its
// file name (120 when that is outside 10 to 200) to the arrangement's.
void MatchInsertedTempo(PlayListEntry* e, const ProjektInfo* a, ProjektInfo* src,
                        SampleInfo* sourceTrack) {
    if (!IsTempoLoop(sourceTrack) || !(OptionFlags & OPT_TEMPO_MATCHING) ||
        e->ple_Stretch != 1.0f) {
        return;
    }
    // GetTempoFromPath reads the last folder of the path and gives 120 when it finds no three
    // digits there; a find such as 999 is outside the range and becomes 120 as well.
    double tempo = GetTempoFromPath(src);
    if (tempo < 10.0 || tempo > 200.0) {
        tempo = 120.0;
    }
    // Above 1 when the arrangement is faster. At 150 against a source of 100, u is 1.5, so a span
    // of 48000 shrinks to 32000. Source and loop positions are divided too, which puts them on the
    // stretched scale, while ple_Start stays where the object was dropped.
    const double u = a->pi_Tempo / tempo;
    const int32_t span = e->ple_End - e->ple_Start;
    e->ple_SourceStart = static_cast<int32_t>(e->ple_SourceStart / u);
    e->ple_SourceEnd = static_cast<int32_t>(e->ple_SourceEnd / u);
    e->ple_LoopStart = static_cast<int32_t>(e->ple_LoopStart / u);
    e->ple_LoopEnd = static_cast<int32_t>(e->ple_LoopEnd / u);
    e->ple_End = static_cast<int32_t>(span / u + e->ple_Start);
    e->ple_Stretch = static_cast<float>(u);
}

// A synthesizer track's entry opens the instance (the first track) or shares
// the one of the entry before; false when the installed hooks fail.
bool OpenInsertedSynth(PlayListEntry* e, ProjektInfo* src, PlayListEntry* last, bool first) {
    int ok = 0;
    if (first || last == nullptr) {
        ok = gSynthHooks.open != nullptr && gSynthHooks.open(e, src);
    } else {
        ok = gSynthHooks.share != nullptr && gSynthHooks.share(e, last);
    }
    // With neither hook installed the entry is accepted without an instance; a failure counts only
    // when at least one hook is there.
    if (!ok && (gSynthHooks.open != nullptr || gSynthHooks.share != nullptr)) {
        return false;
    }
    // Sets the source and loop ends far out, while ple_End keeps the length the object has on the
    // track.
    e->ple_SourceEnd = kSynthSourceEnd;
    e->ple_LoopEnd = kSynthSourceEnd;
    return true;
}

// Links the whole entry after the last one that starts before p; the
// renderer may walk the track meanwhile.
void LinkInsertedEntry(SampleInfo* track, PlayListEntry* e, int32_t p) {
    EngineEditLock lock;
    ListNode* before = nullptr;
    // The track stays sorted by ple_Start, and the walk from the back stops soonest for objects
    // added near the end. An entry that starts exactly at p ends up behind the new one.
    for (PlayListEntry* x : Reversed(Entries(track))) {
        if (x->ple_Start < p) {
            before = &x->ple_Node;
            break;
        }
    }
    InsertNode(&track->si_Entries, &e->ple_Node, before);
    ++track->si_EntryCount;
}

} // namespace

// Puts one entry per source track on consecutive arrangement tracks starting at n. Entries of a
// source with several tracks share one group id, and the source must already be the active
// physical project.
PlayListEntry* InsertProjektIntoArrangement(ProjektInfo* a, int32_t p, int32_t n,
                                            uint32_t background, uint32_t foreground,
                                            uint32_t extraFlags) {
    int32_t groupId = NewUniqueEntryId();
    if (a == nullptr) {
        return nullptr;
    }
    if (n >= a->pi_TrackCount) {
        MessageBoxId(2211, kBoxOk);
        return nullptr;
    }
    if (a->pi_Kind != KIND_ARRANGEMENT) {
        MessageBoxId(1970, kBoxOk);
        return nullptr;
    }
    ProjektInfo* src = gAppState->as_ActivePhysicalProject;
    if (src == nullptr) {
        MessageBoxId(1814, kBoxOk);
        return nullptr;
    }
    if (src->pi_TrackCount == 1) {
        groupId = 0;
    }
    const int32_t oldSize = a->pi_Size;
    // Source tracks that would fall below the last arrangement track are left out: four tracks
    // dropped at n = 6 of 8 give min(10, 8) = 8, so two are placed.
    const int32_t limit = std::min(n + src->pi_TrackCount, a->pi_TrackCount);
    std::vector<Made> made;
    PlayListEntry* last = nullptr;
    int32_t largestEnd = oldSize;
    bool grew = false;
    int32_t firstQuiet = -1;
    int32_t lastQuiet = -1;
    int32_t i = 0;
    int32_t t = n;
    for (SampleInfo* sourceTrack = FirstTrack(src); t < limit && sourceTrack != nullptr;
         ++t, ++i, sourceTrack = Next(sourceTrack)) {
        SampleInfo* track = TrackAt(a, t);
        PlayListEntry* e = CreatePlayListEntry(kSource, __LINE__);
        if (e == nullptr) {
            TakeBackInsert(a, made, oldSize);
            return nullptr;
        }
        FillInsertedEntry(e, a, src, sourceTrack, p, background, foreground, extraFlags, groupId);
        LockSample(sourceTrack);
        MatchInsertedTempo(e, a, src, sourceTrack);
        if ((sourceTrack->si_Flags & SI_SYNTH) && !OpenInsertedSynth(e, src, last, i == 0)) {
            // This entry is neither linked nor in made yet, so it is released by hand before
            // TakeBackInsert deals with the earlier ones.
            UnLockSample(e->ple_Sample);
            FreePlayListEntry(e);
            TakeBackInsert(a, made, oldSize);
            return nullptr;
        }
        LinkInsertedEntry(track, e, p);
        made.push_back({e, track});
        if (e->ple_End > oldSize) {
            largestEnd = std::max(largestEnd, e->ple_End);
            grew = true;
        } else {
            if (firstQuiet < 0) {
                firstQuiet = t;
            }
            lastQuiet = t;
        }
        UpdateArrangementLength(a, 0);
        last = e;
    }
    if (grew) {
        CurrentServices().RedrawArrangement(a);
    } else if (firstQuiet >= 0) {
        CurrentServices().RedrawTrack(a, firstQuiet);
        if (lastQuiet != firstQuiet) {
            CurrentServices().RedrawTrack(a, lastQuiet);
        }
    }
    ++a->pi_Changes;
    return last;
}

PlayListEntry* InsertProjektAtCursor(ProjektInfo* arrangement) {
    if (arrangement == nullptr) {
        return nullptr;
    }
    const MarkedRange& m = arrangement->pi_MarkedRange;
    return InsertProjektIntoArrangement(arrangement, std::min(m.mr_Start, m.mr_End), 0, kWhite, 0,
                                        0);
}

// Empty means a source span of zero, whatever ple_Start and ple_End say. The nodes move to a local
// list while the lock is held and are freed after it, and RemovalSafe lets the walk go on past a
// node just unlinked.
void RemoveEmptyEntries(ProjektInfo* arrangement) {
    if (arrangement == nullptr || arrangement->pi_Kind != KIND_ARRANGEMENT) {
        return;
    }
    ListHead empty;
    NewList(&empty);
    {
        EngineEditLock lock;
        for (SampleInfo* track : Tracks(arrangement)) {
            for (PlayListEntry* e : RemovalSafe(Entries(track))) {
                if (e->ple_SourceEnd == e->ple_SourceStart) {
                    RemoveNode(&e->ple_Node);
                    --track->si_EntryCount;
                    AddTail(&empty, &e->ple_Node);
                }
            }
        }
    }
    FreePlayListEntries(&empty);
}
