#pragma once

// The sound track of a video dropped on an arrangement: the open HD project
// of the video's sound, or its audio decoded, at the arrangement's rate on
// the track below the video, grouped with it.

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// Installs AddVideoSoundTrack for the drops of the data model.
void InstallVideoSoundTrack();
// Adds the sound of the video (and of its separate sound file, when it
// names one) below object; GUI thread only.
void AddVideoSound(ProjektInfo* arrangement, ProjektInfo* video, PlayListEntry* object,
                   int32_t track, int32_t position);
