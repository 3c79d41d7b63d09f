#include "arranger/audio/engine_links.h"

int32_t StartPlaySessionRecording(ProjektInfo*) {
    return 0;
}

void WritePlaySessionBlock(PlayUnit*, const void*, int32_t) {}

void FinishPlaySessionRecording(PlayUnit*) {}
