#pragma once

// The engine's calls into the play-session recording (the bounce), the
// synthesizer host and the MIDI objects. Those parts are not part of the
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

// Synthesizer host: "start" (8) and "stop" (10) to every synthesizer object
// (GUI thread); one block of a synthesizer source, already silenced by the
// caller (mixing thread), 1 on success.
void NotifyAllSynths(int32_t code);
int32_t RenderSynthBlock(SampleInfo* source, int16_t* destination, int32_t values, int32_t rate,
                         double tempo);

// MIDI output of MIDI objects: prepared from the play range and started with
// the play (GUI thread); told of a loop wrap and handed MIDI objects while
// rendering (mixing thread).
void PrepareMidiOutput(ProjektInfo* projekt, int32_t start, int32_t end);
void StartMidiOutput();
void StopMidiOutput();
void MidiLoopWrap(int32_t loopEnd, int32_t loopLength);
int32_t RenderMidiEntry(PlayListEntry* entry, PlayUnit* unit, int32_t frames);
