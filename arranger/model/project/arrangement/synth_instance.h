#pragma once

// The data model's one road to the synthesizer host: probing plug-in files,
// making synthesizer objects, opening, sharing and releasing the instance
// that the objects of one insert share, its saved state and its editor. The
// host installs its functions at start; without them a plug-in file is a
// missing plug-in and synthesizer objects get no instance.

#include <cstdint>

struct PlayListEntry;
struct ProjektInfo;
struct TSynthHostRecord;

namespace platform {
class MmioFile;
}

struct SynthInstanceHooks {
    // Loads the plug-in file, asks its track count and fills the current file
    // format; 1, or 0 for a missing plug-in.
    int (*probe)(const char* path) = nullptr;
    // The synthesizer object (a physical project) of the plug-in file, or
    // null.
    ProjektInfo* (*create)(const char* path, ProjektInfo* current) = nullptr;
    // Opens a new instance of the project's plug-in for the entry (sets
    // ple_Synth, reference count 1); 0 on failure.
    int (*open)(PlayListEntry* entry, ProjektInfo* source) = nullptr;
    // A new instance for the entry from a copy of another's record.
    int (*openCopy)(PlayListEntry* entry, const TSynthHostRecord* record) = nullptr;
    // The entry takes the source entry's instance (reference count + 1).
    int (*share)(PlayListEntry* entry, PlayListEntry* source) = nullptr;
    // Counts the entry's reference down; at 0 unlinks nothing (the caller
    // did), hides the editor, closes the instance, frees its record. Clears
    // ple_Synth.
    void (*release)(PlayListEntry* entry) = nullptr;
    // Every synthesizer entry of the arrangement without an instance takes
    // its stereo partner's.
    void (*relink)(ProjektInfo* arrangement) = nullptr;
    // The plug-in's state read from (size bytes) or written to the open file.
    int (*loadState)(PlayListEntry* entry, platform::MmioFile* file, int32_t size) = nullptr;
    int (*saveState)(PlayListEntry* entry, platform::MmioFile* file) = nullptr;
    void (*showEditor)(PlayListEntry* entry) = nullptr;
    void (*hideEditor)(PlayListEntry* entry) = nullptr;
    // Transport code (8 start, 10 stop) to every instance once.
    void (*notifyAll)(int32_t code) = nullptr;
    // Frees the loaded plug-in of a synthesizer object that is deleted.
    void (*unload)(ProjektInfo* object) = nullptr;
};

// Returns the previous hooks.
SynthInstanceHooks InstallSynthInstanceHooks(const SynthInstanceHooks& hooks);
const SynthInstanceHooks& CurrentSynthInstanceHooks();
