/*
 * Leaves every MIDI call empty; RenderMidiEntry answers 1, which callers take as success.
 */
#include "arranger/audio/engine_links.h"

void PrepareMidiOutput(ProjektInfo*, int32_t, int32_t) {}

void StartMidiOutput() {}

void StopMidiOutput() {}

void MidiLoopWrap(int32_t, int32_t) {}

int32_t RenderMidiEntry(PlayListEntry*, PlayUnit*, int32_t) {
    return 1;
}
