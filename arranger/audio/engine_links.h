#pragma once

// The engine's calls into the play-session recording (the bounce) and the
// MIDI objects (the synthesizer host is synth_host.h). Those parts are not part of the
// engine yet: the calls do nothing and report success, so a play runs
// without them. Each says which thread calls it.

#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;

// Play-session recording. Start: GUI thread, 0 when recording started
// (non-zero ends PlayDocument with that value). Write: mixing thread.
int32_t StartPlaySessionRecording(ProjektInfo* projekt);
void WritePlaySessionBlock(PlayUnit* unit, const void* block, int32_t bytes);
void FinishPlaySessionRecording(PlayUnit* unit);

// MIDI output of MIDI objects: prepared from the play range and started with
// the play (GUI thread); told of a loop wrap and handed MIDI objects while
// rendering (mixing thread).
void PrepareMidiOutput(ProjektInfo* projekt, int32_t start, int32_t end);
void StartMidiOutput();
void StopMidiOutput();
void MidiLoopWrap(int32_t loopEnd, int32_t loopLength);
int32_t RenderMidiEntry(PlayListEntry* entry, PlayUnit* unit, int32_t frames);
