#pragma once

// Finding the files an arrangement's objects play when the arrangement is
// read: the stored folder, the arrangement's folder, the program's folders,
// the same folder on every drive, the internet folder, and the re-making of a
// processed file from its source. Stored paths with a drive letter are
// translated through the drive table.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct ProjektInfo;
struct FileRecord;

// Held for one whole search; a search may open an HD project whose reading
// takes it again on the same thread.
extern std::recursive_mutex ProjectFileLock;

// The searches' path pieces: a folder without its trailing separators, a
// name joined to a folder (empty when too long), and a stored path made a
// path of this system (a drive letter through the drive table, '\' as '/').
std::string TrimmedSearchFolder(const char* folder);
std::string JoinSearchPath(const std::string& folder, const char* name);
std::string TranslateStoredPath(const std::string& stored);
// Asks the user for a file the search did not find: an HD project (kind 0)
// through dialog 1854 in the HD folder, an imported file (kind 1) through
// dialog 1855, opened by openImport; the folder that worked becomes the
// alternative folder of its kind. Null on a cancel or a failed open.
ProjektInfo* AskForMissingFile(int kind, const char* folder, const char* storedName,
                               const std::function<ProjektInfo*(const std::string&)>& openImport);

void ResolveProjectFiles(ProjektInfo* arrangement, FileRecord* records, const char* path,
                         int32_t count, int interactive);
// Whether a search runs: its arrangement is being read, and the files a file
// list names are physical projects, so no arrangement is read inside it.
bool FileSearchRunning();
// Marks a search as running for its lifetime (the older arrangements' own
// search uses it too).
struct FileSearchScope {
    FileSearchScope();
    ~FileSearchScope();
    FileSearchScope(const FileSearchScope&) = delete;
    FileSearchScope& operator=(const FileSearchScope&) = delete;
};
// The project re-made from the record's source by replaying its effects, or
// null; ok is 0 when an effect could not be replayed.
ProjektInfo* ResolveProjectFile(FileRecord* record, ProjektInfo* arrangement, int reuse, int* ok);

// Opens a file as the project it holds: HD projects in HD mode, RAM projects
// in memory, arrangements, WAVE files as media with openAsMedia, else in
// place, other media into the arrangement at the tempo. With reuse a project
// already open under the path is returned. The kind's folder setting follows
// the path. Null when it cannot be opened or has another kind (1850).
ProjektInfo* OpenProjectFile(const char* path, int visible, int report, int openAsMedia,
                             ProjektInfo* arrangement, int reuse, float tempo);

// Replays one offline effect on a project for the search; the effects code
// installs it. Without one, no processed file can be re-made.
extern ProjektInfo* (*ObjectEffectReplayer)(ProjektInfo* arrangement, ProjektInfo* projekt,
                                            int32_t command, int32_t parameter);
