/*
 * Copies the objects, envelope points and markers of tracks and projects, and works out which part
 * of each object sounds. The track copies are built in local lists and spliced into the target
 * under the engine lock, which is therefore not held for the whole copying.
 * UpdateEntryAudibleRanges stores audible ends and fades in the entries; the arrangement's end,
 * the search for a harmony object and the loop variations all rest on these stored values, so they
 * are refreshed before they are read.
 */
#include "arranger/model/project/arrangement/track_entries.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "arranger/model/core/engine_lock.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/lists/lists.h"

namespace {

constexpr char kSource[] = "BLOCK";

// A copy of the whole record that owns nothing of the original: no bitmaps,
// no drawing object; a synthesizer instance is shared.
PlayListEntry* CopyEntry(const PlayListEntry* e) {
    PlayListEntry* c = CreatePlayListEntry(kSource, __LINE__);
    if (c == nullptr) {
        return nullptr;
    }
    {
        // The renderer writes the audible range of objects it plays.
        EngineEditLock lock;
        std::memcpy(static_cast<void*>(c), e, sizeof *c);
    }
    ResetEntrySlots(c);
    // Cleared first, so the copy never holds an instance it was not counted for: share takes the
    // reference, and without that hook the copy stays without an instance.
    c->ple_Synth = nullptr;
    if (e->ple_Synth != nullptr && CurrentSynthInstanceHooks().share != nullptr) {
        CurrentSynthInstanceHooks().share(c, const_cast<PlayListEntry*>(e));
    }
    return c;
}

// Copies the records of from that meet [first, last] (every record with
// all) to the end of to, each locking its source; false when the pool is
// exhausted (what was copied stays in to).
bool CopyEntryList(ListHead* from, ListHead* to, int32_t* count, int32_t first, int32_t last,
                   bool all) {
    for (PlayListEntry* e : NodeRange<PlayListEntry>(from)) {
        // Both ends of the span count: with first 100 and last 200, an object over 50 to 100 is
        // copied and one over 50 to 99 is not.
        if (!all && (e->ple_End < first || e->ple_Start > last)) {
            continue;
        }
        PlayListEntry* c = CopyEntry(e);
        if (c == nullptr) {
            return false;
        }
        AddTail(to, &c->ple_Node);
        ++*count;
        LockSample(c->ple_Sample);
    }
    return true;
}

// Links copies made aside after the last record of a track's list.
void AppendCopies(ListHead* list, int32_t* count, ListHead* copies, int32_t copied) {
    EngineEditLock lock;
    AppendList(list, copies);
    *count += copied;
}

} // namespace

int CopyTrackEntries(SampleInfo* from, SampleInfo* to, int32_t first, int32_t last) {
    ListHead copies;
    NewList(&copies);
    int32_t copied = 0;
    const bool whole = CopyEntryList(&from->si_Entries, &copies, &copied, first, last, false);
    // Runs after a failure too, so a target can hold part of the span when 0 is returned.
    // ReplaceTrackEntries is the all-or-nothing form.
    AppendCopies(&to->si_Entries, &to->si_EntryCount, &copies, copied);
    return whole ? 1 : 0;
}

int CopyEnvelopePoints(SampleInfo* from, SampleInfo* to) {
    ListHead copies;
    NewList(&copies);
    int32_t copied = 0;
    // With all set, the zero span is not looked at.
    const bool whole = CopyEntryList(&from->si_PlayEntries, &copies, &copied, 0, 0, true);
    AppendCopies(&to->si_PlayEntries, &to->si_PlayEntryCount, &copies, copied);
    return whole ? 1 : 0;
}

int ReplaceTrackEntries(SampleInfo* from, SampleInfo* to, int32_t first, int32_t last) {
    ListHead entries;
    ListHead points;
    NewList(&entries);
    NewList(&points);
    int32_t entryCount = 0;
    int32_t pointCount = 0;
    if (!CopyEntryList(&from->si_Entries, &entries, &entryCount, first, last, false) ||
        !CopyEntryList(&from->si_PlayEntries, &points, &pointCount, 0, 0, true)) {
        FreePlayListEntries(&entries);
        FreePlayListEntries(&points);
        return 0;
    }
    // The old records are moved here instead of being freed in place, so that freeing them does
    // not lengthen the time the engine lock is held.
    ListHead oldEntries;
    ListHead oldPoints;
    NewList(&oldEntries);
    NewList(&oldPoints);
    {
        EngineEditLock lock;
        // The old records must leave the target before the new ones enter it, or both would end up
        // in the old lists and be freed.
        AppendList(&oldEntries, &to->si_Entries);
        AppendList(&oldPoints, &to->si_PlayEntries);
        AppendList(&to->si_Entries, &entries);
        AppendList(&to->si_PlayEntries, &points);
        to->si_EntryCount = entryCount;
        to->si_PlayEntryCount = pointCount;
    }
    FreePlayListEntries(&oldEntries);
    FreePlayListEntries(&oldPoints);
    return 1;
}

int CopyMarkerRecords(ProjektInfo* from, ProjektInfo* to, int32_t size) {
    struct List {
        ListHead* from;
        ListHead* to;
        int32_t* count;
    };
    for (const List& l : {List{&from->pi_Ranges, &to->pi_Ranges, &to->pi_RangeCount},
                          List{&from->pi_Cursors, &to->pi_Cursors, &to->pi_CursorCount}}) {
        const bool cursors = l.from == &from->pi_Cursors;
        for (PlayListEntry* e : NodeRange<PlayListEntry>(l.from)) {
            // A cursor is a single position, a range has two ends to check. With size 1000, a
            // cursor at 1000 is copied and a range from 900 to 1001 is left out.
            const int32_t end = cursors ? e->ple_SourceStart : e->ple_SourceEnd;
            if (e->ple_SourceStart < 0 || end > size) {
                continue;
            }
            PlayListEntry* c = CopyEntry(e);
            if (c == nullptr) {
                return 0;
            }
            AddTail(l.to, &c->ple_Node);
            ++*l.count;
        }
    }
    return 1;
}

void UpdateEntryAudibleRanges(ProjektInfo*, SampleInfo* track) {
    // Runs backwards because an object in a crossfade takes its fade-out from the next object's
    // ple_FadeInLen, which this pass must have settled already.
    for (PlayListEntry* e : Reversed(Entries(track))) {
        int32_t playEnd = e->ple_End;
        int32_t fadeOutLen = e->ple_FadeOut;
        if (PlayListEntry* next = Next(e)) {
            if (next->ple_Start < e->ple_End) {
                if (next->ple_Flags & PLE_CROSSFADE) {
                    // The object sounds until the next one has faded in: if that starts at 1000
                    // and fades in over 200, the audible end is 1200 and the fade-out 200.
                    fadeOutLen = next->ple_FadeInLen;
                    playEnd = next->ple_Start + next->ple_FadeInLen;
                } else {
                    playEnd = next->ple_Start;
                    // A hard cut leaves only the part of the fade-out before it. An object ending
                    // at 1000 with a fade-out of 300 starts fading at 700; a cut at 800 leaves
                    // 100, a cut at 600 leaves 0.
                    const int32_t fadeStart = e->ple_End - e->ple_FadeOut;
                    fadeOutLen = next->ple_Start > fadeStart ? next->ple_Start - fadeStart : 0;
                }
            }
        }
        // The fade-in gets at most what the fade-out leaves over: 700 for an object from 0 to 1000
        // that fades out over 300.
        int32_t fadeInLen = std::min(e->ple_FadeIn, playEnd - fadeOutLen - e->ple_Start);
        PlayListEntry* prev = (e->ple_Flags & PLE_CROSSFADE) ? Previous(e) : nullptr;
        if (prev != nullptr && e->ple_Start < prev->ple_End) {
            // Limited to the overlap, so that the previous object's audible end, computed from
            // this fade-in, cannot pass its own ple_End.
            fadeInLen = std::min(prev->ple_End - e->ple_Start, fadeInLen);
        }
        // Stored only when they change: the mixer's threads read these
        // entries block after block, and a store of the same value would
        // still take each entry's line from their caches.
        if (e->ple_PlayEnd != playEnd || e->ple_FadeOutLen != fadeOutLen ||
            e->ple_FadeInLen != fadeInLen) {
            e->ple_PlayEnd = playEnd;
            e->ple_FadeOutLen = fadeOutLen;
            e->ple_FadeInLen = fadeInLen;
        }
    }
}

int32_t GetArrangementEnd(ProjektInfo* p) {
    EngineEditLock lock;
    int32_t end = 0;
    for (SampleInfo* track : Tracks(p)) {
        UpdateEntryAudibleRanges(p, track);
        for (PlayListEntry* e : Entries(track)) {
            end = std::max(end, e->ple_PlayEnd);
        }
    }
    return end;
}

PlayListEntry* FindHarmonyEntryAt(ProjektInfo* p, int32_t position) {
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT)
        return nullptr;
    EngineEditLock lock;
    for (SampleInfo* track : Tracks(p))
        UpdateEntryAudibleRanges(p, track);
    for (SampleInfo* track : Tracks(p)) {
        for (PlayListEntry* e : Entries(track)) {
            // Both ends are included, so where one object ends at 1000 and the next starts there,
            // position 1000 finds the earlier one. A variation of -1 marks a source that carries
            // none.
            if (e->ple_Start <= position && position <= e->ple_PlayEnd &&
                e->ple_Projekt != nullptr && e->ple_Projekt->pi_Variation != -1)
                return e;
        }
    }
    return nullptr;
}

int32_t GetVariationAt(ProjektInfo* p, int32_t /*loop*/, int32_t position, int32_t current) {
    const PlayListEntry* e = FindHarmonyEntryAt(p, position);
    if (e == nullptr)
        return current;
    return std::clamp<int32_t>(e->ple_Projekt->pi_Variation, 0, 6);
}

bool ReadLoopVariations(ProjektInfo* p, int32_t start, int32_t bars, int32_t variations[8]) {
    // Written as a negation so that a tempo that is not a number is turned away as well.
    if (p == nullptr || !(p->pi_Tempo > 0.0))
        return false;
    if (bars < 1 || bars > 8)
        bars = 1;
    // A bar lasts 240 / tempo seconds: at tempo 120 and a rate of 44100, one bar is 88200 frames.
    const double length = static_cast<double>(bars) * p->pi_Rate * 240.0 / p->pi_Tempo;
    // Each loop is probed 1000 frames after its start, because exactly on the start an object
    // ending there would still be found.
    double position = static_cast<double>(start) + 1000.0;
    for (int i = 0; i < 8; ++i) {
        const int32_t at =
            static_cast<int32_t>(std::clamp(position, 0.0, static_cast<double>(INT32_MAX)));
        // The old value goes in as current, so a loop without a harmony object keeps its
        // variation.
        variations[i] = GetVariationAt(p, i, at, variations[i]);
        position += length;
    }
    return true;
}
