#pragma once

// The data model's calls into the synthesizer host: opening, sharing and
// releasing the plug-in instance that the objects of one insert share. The
// host installs its functions at start; without them synthesizer objects get
// no instance.

struct PlayListEntry;
struct ProjektInfo;

struct SynthInstanceHooks {
    // Opens a new instance of the project's plug-in for the entry (sets
    // ple_Synth, reference count 1); 0 on failure.
    int (*open)(PlayListEntry* entry, ProjektInfo* source);
    // The entry takes the source entry's instance (reference count + 1).
    int (*share)(PlayListEntry* entry, PlayListEntry* source);
    // Counts the entry's reference down; at 0 hides the editor, closes the
    // instance, frees its record and clears ple_Synth.
    void (*release)(PlayListEntry* entry);
};

// Returns the previous hooks.
SynthInstanceHooks InstallSynthInstanceHooks(const SynthInstanceHooks& hooks);
const SynthInstanceHooks& CurrentSynthInstanceHooks();
