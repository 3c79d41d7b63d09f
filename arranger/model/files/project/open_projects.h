#pragma once

// Finding the open project of a file, and loading a file once, for the
// media browser's drops.

#include <cstdint>
#include <string>

struct ProjektInfo;

// The folder and the name joined with one '\' between them ("\" then the
// name for an empty folder).
std::string MakePath(const char* folder, const char* name);
// 0 when the two joined paths are the same, case ignored.
int SamePath(const char* name1, const char* folder1, const char* name2, const char* folder2);
// The open project of that folder and name: flag 1 looks among the sample
// projects, flag 2 among the arrangements, in that order; null when none.
ProjektInfo* FindProject(const char* name, const char* folder, int32_t flags);
// The open sample project made from the file at path (case ignored), or
// null.
ProjektInfo* FindSampleProjectByName(const char* path);
// The project of the file: with fit an open sample project of that folder
// and name, else one made from the file, else the file loaded into a new
// one at the arrangement's tempo.
ProjektInfo* FindOrLoadMediaFile(const char* path, int32_t panel, ProjektInfo* arrangement, int fit,
                                 void* point);
