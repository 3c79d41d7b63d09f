#pragma once

// The engine's calls into the play-session recording (the bounce; the MIDI
// objects are midi_object.h, the synthesizer host synth_host.h). That part
// is not part of the engine yet: the calls do nothing and report success, so
// a play runs without it. Each says which thread calls it.

#include <cstdint>

struct PlayUnit;
struct ProjektInfo;

// Play-session recording. Start: GUI thread, 0 when recording started
// (non-zero ends PlayDocument with that value). Write: mixing thread.
int32_t StartPlaySessionRecording(ProjektInfo* projekt);
void WritePlaySessionBlock(PlayUnit* unit, const void* block, int32_t bytes);
void FinishPlaySessionRecording(PlayUnit* unit);
