/*
 * Keeps one process-wide set of MIDI object callbacks and uses its duplicate callback to give a
 * copied entry a source of its own.
 */
#include "arranger/model/project/arrangement/midi_object_hooks.h"

#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"

namespace {
MidiObjectHooks gMidiHooks;
} // namespace

MidiObjectHooks InstallMidiObjectHooks(const MidiObjectHooks& hooks) {
    MidiObjectHooks previous = gMidiHooks;
    gMidiHooks = hooks;
    return previous;
}

const MidiObjectHooks& CurrentMidiObjectHooks() {
    return gMidiHooks;
}

bool GiveCopyOwnMidiObject(PlayListEntry* copy) {
    // A null copy, a missing source, a source that is not MIDI and an absent duplicate callback
    // all count as success, and the entry keeps the source it has.
    ProjektInfo* source = copy != nullptr ? copy->ple_Projekt : nullptr;
    if (source == nullptr || !(source->pi_Flags & SI_MIDI_SOURCE) ||
        gMidiHooks.duplicate == nullptr)
        return true;
    ProjektInfo* duplicate = gMidiHooks.duplicate(source);
    if (duplicate == nullptr || FirstTrack(duplicate) == nullptr)
        return false;
    copy->ple_Projekt = duplicate;
    copy->ple_Sample = FirstTrack(duplicate);
    return true;
}
