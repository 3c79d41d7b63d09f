#include "arranger/audio/engine_links.h"

int32_t StartPlaySessionRecording(ProjektInfo*) {
    return 0;
}

void WritePlaySessionBlock(PlayUnit*, const void*, int32_t) {}

void FinishPlaySessionRecording(PlayUnit*) {}

void PrepareMidiOutput(ProjektInfo*, int32_t, int32_t) {}

void StartMidiOutput() {}

void StopMidiOutput() {}

void MidiLoopWrap(int32_t, int32_t) {}

int32_t RenderMidiEntry(PlayListEntry*, PlayUnit*, int32_t) {
    return 1;
}
