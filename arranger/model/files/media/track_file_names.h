#pragma once

// The names of a project's sample and overview files.

#include <cstdint>

// File names of track n: the sample "name.S%1lx°" (raw), "name.WAV" (the
// only track of a WAVE project) or "name.WA%1lx", the overview "name.H%1lx°",
// in folder. false when the name does not fit.
bool MakeSampleFileName(const char* folder, const char* projectName, int32_t n, char* out,
                        uint32_t projectFlags, int32_t trackCount);
bool MakeOverviewFileName(const char* folder, const char* projectName, int32_t n, char* out);
bool MakeSampleFileNameFor(const char* projectPath, int32_t n, char* out, uint32_t flags,
                           int32_t trackCount);
bool MakeOverviewFileNameFor(const char* projectPath, int32_t n, char* out);
