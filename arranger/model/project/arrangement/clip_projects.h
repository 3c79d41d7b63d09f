#pragma once

// The projects with reserved names that the range commands keep their
// material in ("Clip", "VirtClip", "Undo"), and the lookups of projects by
// name and by use.

#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

// Bit 1 of which searches the physical projects, bit 2 the arrangements.
ProjektInfo* FindProjektByName(const char* name, int which);
// 1: the physical "Clip"; 2: the arrangement "VirtClip".
ProjektInfo* FindClipProjekt(int kind);
ProjektInfo* FindUndoClipProjekt();
// A new empty clip project of the source's format and the given length,
// replacing the one before; null when the old one cannot be closed (1978) or
// the new one cannot be made.
ProjektInfo* CreateClipProjekt(ProjektInfo* source, int32_t length);
ProjektInfo* CreateUndoClipProjekt(ProjektInfo* source);

int ArrangementUsesProjekt(ProjektInfo* arrangement, ProjektInfo* projekt);
int TrackUsesProjekt(ProjektInfo* arrangement, ProjektInfo* projekt, int32_t track);
void RefreshArrangementsUsing(ProjektInfo* projekt, int countChange);
// The index of a track sample in the project, -1 (an internal error) when it
// is none of its tracks.
int32_t FindSampleInfoNum(ProjektInfo* projekt, SampleInfo* sample);
// Writes the project file at the project's folder and name.
[[nodiscard]] int RewriteProjektFile(ProjektInfo* projekt);
