#pragma once

// The engine's calls into the MIDI objects (the synthesizer host is
// synth_host.h, the play-session file mix_to_file.h). That part is not part
// of the engine yet: the calls do nothing and report success, so a play runs
// without them. Each says which thread calls it.

#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;

// The play-session file: start 0 when recording started (non-zero ends
// PlayDocument with that value).
#include "arranger/audio/mix_to_file.h"

// MIDI output of MIDI objects: prepared from the play range and started with
// the play (GUI thread); told of a loop wrap and handed MIDI objects while
// rendering (mixing thread).
void PrepareMidiOutput(ProjektInfo* projekt, int32_t start, int32_t end);
void StartMidiOutput();
void StopMidiOutput();
void MidiLoopWrap(int32_t loopEnd, int32_t loopLength);
int32_t RenderMidiEntry(PlayListEntry* entry, PlayUnit* unit, int32_t frames);
