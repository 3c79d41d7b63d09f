#pragma once

// The host side of synthesizer plug-ins: probing a plug-in file, the
// synthesizer object made from it (a physical project whose tracks the
// plug-in renders), the host record that the entries of one instance share,
// every message as the host sends it, the plug-in's callback, the per-block
// render and the transport notices.
//
// Threads: message 7 runs on the rendering thread (the output timer in ring
// mode) inside the refill's hold of the engine lock, on a copy of the record
// that only that thread writes; everything else runs on the GUI thread. The
// last release of a record runs after its entry was unlinked under the lock.

#include <cstdint>

#include "synth/host_record.h"

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;
struct ViewRect;

// Installs the host's functions as the data model's synthesizer hooks.
void InstallSynthHost();
// The answer of the window tree for drops: the parent of a window, null at
// the top. The shell installs its own; without one a window has no parent.
void InstallSynthWindowParent(void* (*parent)(void* window));
// The host's main window (a platform::Window*) that every record carries in
// sh_MainWindow as the owner of the plug-in's editor. The shell installs
// its own at start; without one the field is null.
void InstallSynthMainWindow(void* (*mainWindow)());

// Only a bare *.syn ELF file of the program's Synth folder is loaded; any
// other path is a missing plug-in (0 or null).
int ProbeSynthPlugin(const char* path);
ProjektInfo* CreateSynthObject(const char* path, ProjektInfo* current);
[[nodiscard]] int OpenSynthInstance(PlayListEntry* entry);
int ShareSynthInstance(PlayListEntry* entry, PlayListEntry* source);
void RelinkSynthInstances(ProjektInfo* arrangement);
// Messages 5 and 6 on the open project file (the reader has it inside the
// state chunk, the writer inside the chunk it just began).
int LoadSynthState(PlayListEntry* entry, void* mmioFile, int32_t size);
[[nodiscard]] int SaveSynthState(PlayListEntry* entry, void* mmioFile);
void ShowSynthEditor(PlayListEntry* entry);
// Message 7 for count values at buffer + offset from source position
// position; without an instance the values become 0. Always 1.
int32_t RenderSynthBlock(ProjektInfo* projekt, SampleInfo* track, PlayListEntry* entry,
                         int16_t* buffer, int32_t offset, int32_t count, int32_t position,
                         int32_t rate, double tempo);
int32_t DrawSynthObject(void* dc, ProjektInfo* arrangement, SampleInfo* track, const ViewRect* area,
                        PlayListEntry* entry);
int DropFileOnSynthEditor(ProjektInfo* projekt, int32_t x, int32_t y, void* window,
                          const char* file);
// The code (8 start, 10 stop) once to every instance of the open
// arrangements.
void NotifyAllSynths(int32_t code);
int32_t PlaySynthPattern(PlayListEntry* entry);
int16_t SynthHostCallback(int32_t code, TSynthNotice* block);
ProjektInfo* FindProjectOfEntry(PlayListEntry* entry);
PlayListEntry* FindEntryOfSynthRecord(const TSynthHostRecord* record);
// Sixteen beats: rate x 960 / tempo, truncated.
int32_t FourBarLength(float tempo, int32_t rate);
void SwitchAcceleratorTable(int32_t id);
void MakeUniqueSynthName(PlayListEntry* entry);
