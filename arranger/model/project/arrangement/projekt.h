#pragma once

// Creation and deletion of projects, their length bookkeeping and the tempo
// of a sample's folder.

#include <cstdint>

struct ProjektInfo;
struct NewProjektParams;

ProjektInfo* CreateProjekt(const NewProjektParams* record);
// The one-track project of an object made from the file at path (a video,
// a picture): named and placed as the file, length values (at least 1) at
// the arrangement's rate, 44,100 Hz without one.
ProjektInfo* CreateFileObjectProjekt(const char* path, uint32_t flags, int32_t length,
                                     const ProjektInfo* arrangement);
void DeleteProjekt(ProjektInfo* projekt);
// The open physical project of the record's name and folder (case ignored).
ProjektInfo* FindOpenProjekt(const NewProjektParams* record);
// With no project open, frees pages from the front until two remain.
void TrimPageList();
// The length becomes the larger of the objects' end and four bars when that
// is larger, or always with force; the markers "S" and "E" follow.
void UpdateArrangementLength(ProjektInfo* projekt, int force);
// The tempo that three-digit runs of the name of the project's own folder
// give (the last run wins), 120.0 without one.
double GetTempoFromPath(ProjektInfo* projekt);
int ProjektUsesHdSamples(ProjektInfo* projekt);

// The program's save of a project: a physical project's file, or an
// arrangement with the RAM projects it uses. 1 on success (pi_Changes then 0).
[[nodiscard]] int32_t SaveProjekt(ProjektInfo* projekt, int32_t legacyFlag);
