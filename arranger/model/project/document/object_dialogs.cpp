/*
 * Carries out what the object dialogs ask for: repeating the selected objects, naming them, and
 * moving option bits to and from arrays of checks. A repeat measures the selection with
 * GetRepeatSpan, keeps step, count and total in agreement through RepeatValues, and then
 * RepeatSelectedObjects makes the copies track by track. Changes to entries in the play lists are
 * made under an EngineEditLock held for short stretches.
 */
#include "arranger/model/project/document/object_dialogs.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/entry_ids.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/selected_audio.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"

// Copy k lies k steps after the original: with start 1000, step 500 and count 3 the copies start
// at 1500, 2000 and 2500. A count of 0 makes none and still returns 1.
int MakeRepeatCopies(SampleInfo* track, PlayListEntry* object, int32_t step, int32_t count) {
    for (int32_t k = 1; k <= count; ++k) {
        PlayListEntry* c = CreatePlayListEntry("REPEAT", __LINE__);
        if (c == nullptr) {
            return 0;
        }
        // Mode 0: a synthesizer object's copy shares the instance, counted.
        if (!CopyPlayListEntry(c, object, 0)) {
            FreePlayListEntry(c);
            return 0;
        }
        c->ple_Flags &= ~PLE_SELECTED;
        c->ple_SavedGroupId = 0;
        // The product is formed in 64 bits, so it cannot overflow before the start or end is
        // added.
        const int64_t shift = static_cast<int64_t>(k) * step;
        c->ple_Start = static_cast<int32_t>(object->ple_Start + shift);
        c->ple_End = static_cast<int32_t>(object->ple_End + shift);
        LockSample(c->ple_Sample);
        // The lock covers only the insertion; the copy is prepared beforehand, while it is in no
        // track's list.
        EngineEditLock lock;
        InsertEntrySorted(c, track);
    }
    return 1;
}

RepeatSpan GetRepeatSpan(ProjektInfo* p) {
    // The span starts inverted, low at the project's length and high at 0, so that bounds found in
    // a track can replace both.
    RepeatSpan span{p->pi_Size, 0};
    for (SampleInfo* t : Tracks(p)) {
        GetSelectionBounds(t, span.lo, span.hi);
    }
    return span;
}

void RepeatValues::SetStep(int32_t value) {
    step = value;
    total = static_cast<int32_t>(static_cast<int64_t>(step) * count);
}

// The division drops the remainder but the total stays as entered: 1000 with count 3 gives step
// 333, and a later SetCount(3) turns the total into 999. A count of 0 leaves the step alone.
void RepeatValues::SetTotal(int32_t value) {
    total = value;
    if (count != 0) {
        step = total / count;
    }
}

void RepeatValues::SetCount(int32_t value) {
    count = value;
    total = static_cast<int32_t>(static_cast<int64_t>(step) * count);
}

// One fresh group id ties originals and copies together, and the selection is rebuilt from it at
// the end. The span must be measured before the call, since its low end decides how far the
// project grows.
int RepeatSelectedObjects(ProjektInfo* p, const RepeatSpan& span, int32_t step, int32_t count) {
    const int32_t group = NewUniqueEntryId();
    for (SampleInfo* t : Tracks(p)) {
        // The copies go into the list being walked: take the originals first.
        std::vector<PlayListEntry*> selected;
        for (PlayListEntry* e : Entries(t)) {
            if (IsSelected(e)) {
                selected.push_back(e);
            }
        }
        for (PlayListEntry* e : selected) {
            {
                EngineEditLock lock;
                // The original's former group is saved before the new id replaces it, and the id
                // must be set before copying so that the copies can carry it.
                e->ple_SavedGroupId = e->ple_GroupId;
                e->ple_GroupId = group;
            }
            if (!MakeRepeatCopies(t, e, step, count)) {
                return 0;
            }
        }
    }
    {
        EngineEditLock lock;
        for (auto [track, e] : Objects(p)) {
            e->ple_Flags = WithSelection(e->ple_Flags, e->ple_GroupId == group);
        }
    }
    const int32_t oldLength = p->pi_Size;
    // Room is kept for count + 2 steps from the selection's start: low 1000, step 500 and count 3
    // give 3500, while the last copy starts at 2500. The project never shrinks here, and a length
    // beyond 32 bits is not applied.
    const int64_t grown = static_cast<int64_t>(span.lo) + static_cast<int64_t>(step) * (count + 2);
    if (grown > oldLength && grown <= INT32_MAX) {
        p->pi_Size = static_cast<int32_t>(grown);
        AdjustViewsAndMarkers(p, oldLength, span.lo + step, p->pi_Size, 2, 0);
    }
    ++p->pi_Changes;
    CreateUndoProjekt(p);
    CurrentServices().RedrawArrangement(p);
    return 1;
}

// The first arrangement in list order with a selected entry wins. The out parameter may be null
// and is written only on a hit, so a caller must not read it after a null result.
PlayListEntry* FindSelectedEntryInArrangements(ProjektInfo** arrangement) {
    if (gAppState == nullptr) {
        return nullptr;
    }
    for (ProjektInfo* a : Arrangements()) {
        if (PlayListEntry* e = FindFirstSelectedEntry(a)) {
            if (arrangement != nullptr) {
                *arrangement = a;
            }
            return e;
        }
    }
    return nullptr;
}

void NameSelectedObjects(ProjektInfo* p, const char* name) {
    char text[kObjectNameChars + 1];
    // Longer names are cut to kObjectNameChars before they are handed on.
    std::snprintf(text, sizeof text, "%s", name);
    RenameSelectedEntries(p, text);
}

namespace {

void NameEntry(PlayListEntry* e, const char* name) {
    EngineEditLock lock;
    e->ple_Flags |= PLE_REDRAW_SECTION;
    std::snprintf(e->ple_Name, sizeof e->ple_Name, "%s", name);
}

} // namespace

// A selected stereo partner gets the same name, so both halves stay alike. Without an arrangement
// only the object itself is renamed.
void RenameInfoObject(ProjektInfo* arrangement, PlayListEntry* object, const char* name) {
    NameEntry(object, name);
    if (arrangement != nullptr) {
        if (PlayListEntry* partner = FindSelectedStereoPartner(arrangement, object)) {
            NameEntry(partner, name);
        }
    }
}

void ReadOptionFlagChecks(int checks[4]) {
    for (int i = 0; i < 4; ++i) {
        checks[i] = static_cast<int>(OptionFlags >> kOptionFlagBits[i] & 1u);
    }
}

void WriteOptionFlagChecks(const int checks[4]) {
    for (int i = 0; i < 4; ++i) {
        const uint32_t bit = 1u << kOptionFlagBits[i];
        // Only the four listed bits change; all other option flags keep their value.
        OptionFlags = checks[i] != 0 ? OptionFlags | bit : OptionFlags & ~bit;
    }
}

void ReadDisplayOptionChecks(int checks[16]) {
    for (int i = 0; i < 16; ++i) {
        // Checks 0 to 7 come from the first word and 8 to 15 from the second, so check 10 is bit 2
        // of word 1.
        checks[i] = static_cast<int>(ObjectDisplayOptions[i / 8] >> (i % 8) & 1u);
    }
}

void WriteDisplayOptionChecks(const int checks[16]) {
    for (int w = 0; w < 2; ++w) {
        uint32_t low = 0;
        for (int b = 0; b < 8; ++b) {
            low |= checks[w * 8 + b] != 0 ? 1u << b : 0u;
        }
        // Only the low byte is replaced and the upper 24 bits survive. With checks 0 and 3 set,
        // the new byte is 1 + 8 = 9.
        ObjectDisplayOptions[w] = (ObjectDisplayOptions[w] & ~0xFFu) | low;
    }
    // The options are already stored at this point; without a program state there are no project
    // lists to walk for redrawing.
    if (gAppState == nullptr) {
        return;
    }
    for (NodeRange<ProjektInfo> projects : {Arrangements(), PhysicalProjects()}) {
        for (ProjektInfo* p : projects) {
            CurrentServices().RedrawProjectWindow(p);
        }
    }
}
