/*
 * Linear searches over a project's tracks and entries for objects the user has selected. The two
 * first-entry searches stop at the first match in track order, so a late object on the first track
 * wins over an early object on the second. The partner search recognises the other half of a
 * stereo pair by comparing the source project, the sample and the source span.
 */
#include "arranger/model/project/arrangement/selected_audio.h"

#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"

PlayListEntry* FindFirstSelectedAudioEntry(ProjektInfo* a) {
    if (a == nullptr)
        return nullptr;
    for (auto [track, e] : Objects(a)) {
        if (IsSelected(e) && e->ple_Sample != nullptr &&
            (e->ple_Sample->si_Flags & (MEM_RAM | MEM_DISK)) != 0)
            return e;
    }
    return nullptr;
}

PlayListEntry* FindFirstSelectedEntry(ProjektInfo* p) {
    for (auto [track, e] : Objects(p)) {
        if (IsSelected(e)) {
            return e;
        }
    }
    return nullptr;
}

PlayListEntry* FindSelectedStereoPartner(ProjektInfo* a, PlayListEntry* entry) {
    if (a == nullptr || entry == nullptr || entry->ple_Projekt == nullptr ||
        entry->ple_Projekt->pi_TrackCount != 2) {
        return nullptr;
    }
    PlayListEntry* found = nullptr;
    // The callbacks return nothing and so cannot end the walk; found doubles as the stop
    // condition, and the first match is kept.
    ForEachTrack(a, [&](SampleInfo* t, int32_t) {
        ForEachEntry(t, [&](PlayListEntry* o) {
            if (found == nullptr && o != entry && IsSelected(o) &&
                o->ple_Projekt == entry->ple_Projekt && o->ple_Sample != entry->ple_Sample &&
                o->ple_SourceStart == entry->ple_SourceStart &&
                o->ple_SourceEnd == entry->ple_SourceEnd) {
                found = o;
            }
        });
    });
    return found;
}
