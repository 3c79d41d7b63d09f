#pragma once

// The data model's road to the MIDI objects of the audio engine: loading a
// MIDI file, re-timing an object for the tempo a read entry was stored with,
// and duplicating an object when its entry is copied. The engine installs
// them at start; without them a MIDI file is refused and copies share their
// object.

struct PlayListEntry;
struct ProjektInfo;

struct MidiObjectHooks {
    ProjektInfo* (*load)(const char* path, ProjektInfo* arrangement) = nullptr;
    void (*retimeLoaded)(PlayListEntry* entry) = nullptr;
    ProjektInfo* (*duplicate)(ProjektInfo* object) = nullptr;
};

// Returns the previous hooks.
MidiObjectHooks InstallMidiObjectHooks(const MidiObjectHooks& hooks);
const MidiObjectHooks& CurrentMidiObjectHooks();

// A copy of an entry whose source is a MIDI object gets a duplicate of the
// object of its own (its first track). False when duplicating failed; the
// copy is then unchanged.
bool GiveCopyOwnMidiObject(PlayListEntry* copy);
