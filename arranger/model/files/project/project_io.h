#pragma once

// Saving and loading project files (RIFF form "ZORP"): arrangements with the
// RAM projects they use, HD and RAM projects, one track for the online mode,
// and the reading of a project form of any kind into a new or an existing
// project. GUI thread only.

#include <cstdint>

#include "platform/mmio/mmio.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct ProjectInfoRecord;

// The clock that stamps the time of a save into PROI (seconds since 1970);
// tests put a fixed clock here.
extern int32_t (*ProjectSaveClock)();

// Saves an arrangement: its changed RAM projects as WAVE files, then the
// arrangement file. 1 when everything was written.
[[nodiscard]] int SaveProject(int32_t legacy, ProjektInfo* projekt);
// Writes the form of the project's kind through a temporary file renamed
// over path; 1/0.
[[nodiscard]] int WriteProjectFile(ProjektInfo* projekt, const char* path, int force);
// The form writers, into an open file at its position.
[[nodiscard]] int WriteArrangementForm(ProjektInfo* projekt, const char* path,
                                       platform::MmioFile* file);
[[nodiscard]] int WriteHDProjectForm(ProjektInfo* projekt, const char* path,
                                     platform::MmioFile* file, int force);
[[nodiscard]] int WriteRAMProjectForm(ProjektInfo* projekt, const char* path,
                                      platform::MmioFile* file);
// The online track file of track trackIndex; every writer's result counts.
[[nodiscard]] int WriteInternetTrackForm(ProjektInfo* projekt, SampleInfo* track, const char* path,
                                         platform::MmioFile* file, int32_t trackIndex);

// The user's load command; the loaded project or null.
ProjektInfo* LoadProject(const char* path, ProjektInfo* target, int tile);
// Links a video file to the project (pi_AviFile); a path the field cannot
// hold is refused with message 3101 and 0, never cut.
int SetProjektAviFile(ProjektInfo* projekt, const char* path);
// Reads a project form from an open file; the project that received the data
// or null. A project created before a failure stays open.
ProjektInfo* ReadProject(const char* path, platform::MmioFile* file, int32_t openMode,
                         ProjektInfo* target, int32_t trackIndex, int32_t position,
                         int interactive);
void ApplyProjectInfo(ProjektInfo* projekt, const ProjectInfoRecord& record);
// Loads track trackIndex of the online arrangement from its file in the
// internet folder (the arrangement's name, the index as two digits, ".ITR"),
// grows the arrangement to its objects, gives the program a new player number
// when the track was its own and greys the track when another player owns it.
// 0 for an index outside the arrangement's tracks or a file that is missing
// or damaged, else 1.
int LoadInternetProject(ProjektInfo* arrangement, int32_t trackIndex);
// Every selected object of every track is remembered as received (0x400000)
// instead of selected, so a received selection does not become the local one.
void MarkSelectedEntries(ProjektInfo* arrangement);
// The last object of the last track, or null.
PlayListEntry* FindLastEntry(ProjektInfo* arrangement);
// Greys the objects of another player's track: each keeps its colours in
// ple_SavedColour and ple_SavedColour2 and is drawn dark and marked.
void GreyTrackObjects(SampleInfo* track);

// query 1 track count, 2 HD project flags, 4 HD project length; out (may be
// null) gets bits, track count, length and rate of an HD project.
// sourcePath: the file the project was made from, as stored.
struct ProjectHeaderInfo {
    int32_t bits;
    int32_t trackCount;
    int32_t length;
    int32_t rate;
    char sourcePath[260];
};
int32_t ReadProjectFormHeader(const char* path, platform::MmioFile* file, int query,
                              ProjectHeaderInfo* out);
// 1 when the source project of every object of the track is saved; else
// string 1822 names the first that is not.
int CheckTrackSourcesSaved(SampleInfo* track);

// A path on a CD-ROM drive of the drive table; never an "ftp://" address.
bool IsCdRomPath(const char* path);
// 1 when drive n (0 = A:) is a CD-ROM drive of the drive table, else 0.
int IsCdRomDrive(int32_t n);
