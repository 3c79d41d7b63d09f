/*
 * Turns the file records of an arrangement into open projects. ResolveProjectFiles runs passes
 * over the records: an automatic one through known folders and drives, then retries or folder
 * questions as the user answers, and last a pass that takes the unprocessed sources. Most attempts
 * end in OpenProjectFile, which detects what a file holds and chooses the loader and the folder
 * setting for it. The found flag lets a later pass skip what an earlier one settled, and the
 * search depth counter keeps arrangements from being opened inside a search.
 */
#include "arranger/model/files/paths/file_search.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/samples/mmio_file.h"
#include "libs/paths/paths.h"
#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/profile/folders.h"
#include "platform/ui/core/documents/document.h"
#include "resources/arranger/resource.h"

std::recursive_mutex ProjectFileLock;
ProjektInfo* (*ObjectEffectReplayer)(ProjektInfo*, ProjektInfo*, int32_t, int32_t) = nullptr;

// The last remaining character is kept, so the root "/" survives, while "/audio//" becomes
// "/audio".
std::string TrimmedSearchFolder(const char* folder) {
    std::string f = folder;
    while (f.size() > 1 && (f.back() == '/' || f.back() == '\\'))
        f.pop_back();
    return f;
}

std::string JoinSearchPath(const std::string& folder, const char* name) {
    char out[kMaxPath];
    if (!ConcatPath(out, folder.c_str(), name))
        return {};
    return out;
}

// A stored path made a path of this system: a drive letter through the
// drive table, '\' as '/'.
std::string TranslateStoredPath(const std::string& stored) {
    // The result of translate is not looked at; callers such as OpenCandidate test the returned
    // string for being empty instead.
    std::string out;
    platform::Drives().translate(stored, &out);
    return out;
}

// The setting of the kind (HDDirectory or ImportDirectory1) doubles as the dialog's folder buffer:
// it starts as the record's folder and comes back as the chosen one. It therefore stays changed
// after a cancel. A kind other than 0 or 1 gives null without a dialog.
ProjektInfo* AskForMissingFile(int kind, const char* folder, const char* storedName,
                               const std::function<ProjektInfo*(const std::string&)>& openImport) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", storedName);
    if (kind == 0) {
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", TrimmedSearchFolder(folder).c_str());
        if (!DoFileDialog(1854, HDDirectory, name, 1842))
            return nullptr;
        ProjektInfo* p = OpenMediaFile(JoinSearchPath(HDDirectory, name).c_str(), nullptr, 2, 1);
        // The alternative folder is stored only after the open succeeded, because FolderPass tries
        // it for the remaining records before it asks again.
        if (p != nullptr)
            std::snprintf(AltHDDirectory, sizeof AltHDDirectory, "%s", HDDirectory);
        return p;
    }
    if (kind == 1) {
        std::snprintf(ImportDirectory1, sizeof ImportDirectory1, "%s",
                      TrimmedSearchFolder(folder).c_str());
        if (!DoFileDialog(1855, ImportDirectory1, name, 1845))
            return nullptr;
        ProjektInfo* p = openImport(JoinSearchPath(ImportDirectory1, name));
        if (p != nullptr)
            std::snprintf(AlternateImportDirectory, sizeof AlternateImportDirectory, "%s",
                          ImportDirectory1);
        return p;
    }
    return nullptr;
}

namespace {

// In the first effect slot this command is enough to make ResolveProjectFile fail.
constexpr int32_t kEffectNotReplayable = 33519;
// Searches under way; a file list names physical projects only, so an
// arrangement met during a search is refused instead of read inside it.
int gSearchDepth = 0;

// Opens one guess invisibly and with reporting off, since most guesses of a search may miss. The
// record's kind is passed on as openAsMedia: a WAVE of kind 0 is opened in place, one of any other
// kind as media.
ProjektInfo* OpenCandidate(const std::string& stored, const FileRecord& r, ProjektInfo* arrangement,
                           int reuse) {
    std::string path = TranslateStoredPath(stored);
    if (path.empty())
        return nullptr;
    return OpenProjectFile(path.c_str(), 0, 0, r.kind, arrangement, reuse, 120.0f);
}

// The folder with its drive replaced by every drive that exists, in letter
// order; a folder without a letter counts from the drive that holds it.
ProjektInfo* OpenOnDrives(const std::string& folder, const char* name, int kind,
                          ProjektInfo* arrangement, int reuse) {
    const platform::DriveTable& drives = platform::Drives();
    // The part of the folder behind the drive. From "D:\Audio" it is "\Audio", which is then tried
    // as "C:\Audio", "D:\Audio" and so on.
    std::string rest;
    if (folder.size() >= 2 && folder[1] == ':') {
        rest = folder.substr(2);
    } else {
        // Without a letter the drive is found from the path itself and its folder is cut off the
        // front: with a drive at "/media/disc", "/media/disc/Audio" leaves "/Audio". A path that
        // lies on no known drive ends the attempt.
        std::string linux = TranslateStoredPath(folder);
        char letter = drives.letterOf(linux);
        if (letter == 0)
            return nullptr;
        rest = linux.substr(drives.find(letter)->folder.size());
    }
    // OpenCandidate reads nothing but the kind from the record, so the other fields need no values
    // here.
    FileRecord r;
    r.kind = static_cast<int16_t>(kind);
    for (const platform::Drive& d : drives.drives()) {
        // Letters outside C to Y are passed over, and the free space query, made without asking
        // for the figure, serves as the test that the drive can be reached.
        if (d.letter < 'C' || d.letter > 'Y' || !drives.freeSpace(d.letter, nullptr))
            continue;
        std::string candidate = std::string(1, d.letter) + ":" + rest;
        if (ProjektInfo* p = OpenCandidate(JoinSearchPath(candidate, name), r, arrangement, reuse))
            return p;
    }
    return nullptr;
}

// Testing the first slot is enough for the effects, because the list ends at the first command
// that is 0.
bool HasSource(const FileRecord& r) {
    return r.effects[0].command != 0 || r.relPath[0] != 0;
}

// The length test comes first: for a name shorter than four characters, name + n - 4 would point
// before its start.
bool IsSynthName(const char* name) {
    size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".syn") == 0;
}

// The index must be the record's position in the record array, as it becomes the project's file
// number. The change count is cleared so that loading or replaying effects does not leave the
// project looking edited.
void MarkFound(FileRecord& r, int32_t index, ProjektInfo* p) {
    p->pi_FileNumber = index;
    p->pi_Changes = 0;
    p->pi_Saved = 1;
    r.found = 1;
}

// State shared by the passes. Each pass starts missing at 0 and counts again, so afterwards it is
// the number of records still open. lastMissing may be read only while missing is above 0;
// failedEffects keeps adding up until ReportEffectFailures clears it.
struct Search {
    ProjektInfo* arrangement;
    FileRecord* records;
    int32_t count;
    int32_t missing = 0;
    FileRecord* lastMissing = nullptr;
    int32_t failedEffects = 0;
    FileRecord* lastFailedEffect = nullptr;

    void CountMissing(FileRecord& r) {
        ++missing;
        lastMissing = &r;
    }
};

// Tries the places in a fixed order and returns the first hit, so a file in the stored folder wins
// over one of the same name in the arrangement's folder or on another drive.
ProjektInfo* AutomaticTry(Search& s, FileRecord& r) {
    // Records of kinds 2, 3 and 4 get a project of their own: two records of kind 3 naming one
    // file open it twice, while two of kind 1 share the project already open.
    const int reuse = (r.kind == 2 || r.kind == 3 || r.kind == 4) ? 0 : 1;
    if (reuse) {
        NewProjektParams q{};
        std::string folder = TrimmedSearchFolder(r.folder);
        std::string translated = TranslateStoredPath(folder);
        q.np_Name = r.name;
        q.np_Folder = translated.c_str();
        if (ProjektInfo* p = FindOpenProjekt(&q))
            return p;
    }
    std::string folder = TrimmedSearchFolder(r.folder);
    if (ProjektInfo* p = OpenCandidate(JoinSearchPath(folder, r.name), r, s.arrangement, reuse))
        return p;
    if (ProjektInfo* p = OpenCandidate(JoinSearchPath(s.arrangement->pi_Folder, r.name), r,
                                       s.arrangement, reuse))
        return p;
    // The program folder comes as UTF-8 and is converted to code page 1252 before the stored name
    // is joined to it.
    const std::string program = platform::Cp1252FromUtf8(platform::ProgramFolder());
    if (ProjektInfo* p =
            OpenCandidate(JoinSearchPath(program + "/PlugIns", r.name), r, s.arrangement, reuse))
        return p;
    if (ProjektInfo* p =
            OpenCandidate(JoinSearchPath(program + "/Titles", r.name), r, s.arrangement, reuse))
        return p;
    if (ProjektInfo* p = OpenOnDrives(folder, r.name, r.kind, s.arrangement, reuse))
        return p;
    if (InternetDirectory[0])
        if (ProjektInfo* p =
                OpenCandidate(JoinSearchPath(InternetDirectory, r.name), r, s.arrangement, reuse))
            return p;
    // Re-making is the last attempt, and its result stands even when it is null. A source that was
    // not found leaves ok at 1, so the record counts as missing but not as a failed effect; a
    // failed replay counts as both.
    if (HasSource(r)) {
        int ok = 1;
        ProjektInfo* p = ResolveProjectFile(&r, s.arrangement, reuse, &ok);
        if (!ok) {
            ++s.failedEffects;
            s.lastFailedEffect = &r;
        }
        return p;
    }
    return nullptr;
}

void AutomaticPass(Search& s) {
    s.missing = 0;
    for (int32_t i = 0; i < s.count; ++i) {
        FileRecord& r = s.records[i];
        if (r.found)
            continue;
        ProjektInfo* p = nullptr;
        if (IsSynthName(r.name)) {
            // A plug-in is only ever taken by its bare name from the Synth folder.
            char bare[kMaxPath];
            GetFileNamePart(r.name, bare);
            // A name with a folder in it, such as "sub/x.syn", differs from its bare part; p then
            // stays null and the record counts as missing.
            if (std::strcmp(bare, r.name) == 0)
                p = OpenCandidate(JoinSearchPath(SynthFolder(), r.name), r, s.arrangement, 1);
        } else {
            p = AutomaticTry(s, r);
        }
        if (p != nullptr)
            MarkFound(r, i, p);
        else
            s.CountMissing(r);
    }
}

// One failure is reported with the file's name, several with a single general message. Clearing
// the count keeps the next call from reporting the same failures again.
void ReportEffectFailures(Search& s) {
    if (s.failedEffects == 1) {
        char text[kResStringBufferSize + 64];
        std::snprintf(text, sizeof text, LoadResString(2208), s.lastFailedEffect->name);
        MessageBoxStr(text);
    } else if (s.failedEffects > 1) {
        MessageBoxId(2207, kBoxOk);
    }
    s.failedEffects = 0;
}

// Needs at least one missing record, because lastMissing is dereferenced at once. The question
// names just the last missing file, even when several are missing.
int32_t Prompt(const Search& s, int interactive) {
    const FileRecord& r = *s.lastMissing;
    std::string path = JoinSearchPath(TrimmedSearchFolder(r.folder), r.name);
    char text[kResStringBufferSize + 2 * kMaxPath];
    if (r.cdLabel[0])
        std::snprintf(text, sizeof text, LoadResString(305), path.c_str(), r.cdLabel);
    else
        std::snprintf(text, sizeof text, LoadResString(306), path.c_str());
    // The value 2 is neither of the answers the caller acts on (1 retries, 5 asks for folders), so
    // a search without the user leaves the question loop immediately.
    if (!interactive)
        return 2;
    int32_t answer = AskThreeButtons(text, 1946, 1828, 2013);
    for (ProjektInfo* p : Arrangements())
        CurrentServices().RedrawArrangement(p);
    return answer;
}

// Repeats just the stored folder and the same folder on the other drives, which finds a file whose
// disc was inserted while the question was shown.
void RetryPass(Search& s) {
    s.missing = 0;
    for (int32_t i = 0; i < s.count; ++i) {
        FileRecord& r = s.records[i];
        if (r.found)
            continue;
        std::string folder = TrimmedSearchFolder(r.folder);
        ProjektInfo* p = OpenCandidate(JoinSearchPath(folder, r.name), r, s.arrangement, 1);
        if (p == nullptr)
            p = OpenOnDrives(folder, r.name, r.kind, s.arrangement, 1);
        if (p != nullptr)
            MarkFound(r, i, p);
        else
            s.CountMissing(r);
    }
}

ProjektInfo* AskForFile(FileRecord& r, ProjektInfo* arrangement) {
    std::snprintf(CurrentFileName, sizeof CurrentFileName, "%s", r.name);
    // The lambda captures by reference, which holds because AskForMissingFile calls it before
    // returning and does not keep it.
    return AskForMissingFile(r.kind, r.folder, r.name, [&](const std::string& path) {
        return OpenCandidate(path, r, arrangement, 1);
    });
}

// Asks for a file only after the open projects and the alternative folder of its kind gave
// nothing. If ten imported files moved together to one new folder, the user picks the first and
// the other nine open from AlternateImportDirectory without a question.
void FolderPass(Search& s) {
    s.missing = 0;
    for (int32_t i = 0; i < s.count; ++i) {
        FileRecord& r = s.records[i];
        if (r.found)
            continue;
        ProjektInfo* p = FindProjektByName(r.name, 1);
        if (p == nullptr && r.kind == 0 && AltHDDirectory[0]) {
            std::snprintf(HDDirectory, sizeof HDDirectory, "%s", AltHDDirectory);
            // Reporting is off here because this is still a guess; a miss leads on to the dialog
            // below.
            p = OpenMediaFile(JoinSearchPath(AltHDDirectory, r.name).c_str(), nullptr, 2, 0);
        } else if (p == nullptr && r.kind == 1 && AlternateImportDirectory[0]) {
            std::snprintf(ImportDirectory1, sizeof ImportDirectory1, "%s",
                          AlternateImportDirectory);
            p = OpenCandidate(JoinSearchPath(AlternateImportDirectory, r.name), r, s.arrangement,
                              1);
        }
        if (p == nullptr)
            p = AskForFile(r, s.arrangement);
        if (p != nullptr && HasSource(r)) {
            int ok = 1;
            p = ResolveProjectFile(&r, s.arrangement, 1, &ok);
        }
        if (p != nullptr)
            MarkFound(r, i, p);
        else
            s.CountMissing(r);
    }
}

// Takes the unprocessed source in place of a processed file that could not be found or re-made; no
// effects are replayed on it.
void SourcePass(Search& s) {
    s.missing = 0;
    for (int32_t i = 0; i < s.count; ++i) {
        FileRecord& r = s.records[i];
        if (r.found)
            continue;
        // The kind is changed on a copy, so that the source opens as media while the arrangement's
        // own record keeps its kind.
        FileRecord wave = r;
        wave.kind = 1;
        std::string folder = TrimmedSearchFolder(r.sourceFolder);
        ProjektInfo* p = nullptr;
        if (r.sourceName[0]) {
            p = OpenCandidate(JoinSearchPath(folder, r.sourceName), wave, s.arrangement, 1);
            if (p == nullptr)
                p = OpenOnDrives(folder, r.sourceName, 1, s.arrangement, 1);
        }
        if (p != nullptr) {
            p->pi_Flags2 |= PI2_KEEP_FILES;
            MarkFound(r, i, p);
        } else {
            s.CountMissing(r);
        }
    }
}

} // namespace

// Works in three steps: find and open the source, run the stored effects over it, then write the
// record's name, source and effect list into the result. ok is written only once a source was
// opened, so the caller must set it beforehand.
ProjektInfo* ResolveProjectFile(FileRecord* record, ProjektInfo* arrangement, int reuse, int* ok) {
    std::string remembered;
    const std::string folder = TrimmedSearchFolder(record->sourceFolder);
    if (record->sourceName[0]) {
        std::string rest = folder.size() >= 2 && folder[1] == ':' ? folder.substr(2) : folder;
        const platform::DriveTable& drives = platform::Drives();
        for (const platform::Drive& d : drives.drives()) {
            if (d.letter < 'C' || d.letter > 'Y' || !drives.freeSpace(d.letter, nullptr))
                continue;
            std::string candidate = TranslateStoredPath(
                JoinSearchPath(std::string(1, d.letter) + ":" + rest, record->sourceName));
            // Testing for existence avoids opening a project on every drive; the first drive that
            // has the file ends the loop.
            if (!candidate.empty() && platform::MmioFileExists(candidate.c_str())) {
                remembered = candidate;
                break;
            }
        }
        // The folder as stored is the fallback. It serves folders without a drive letter, since
        // the loop above puts a letter in front of every folder.
        if (remembered.empty()) {
            std::string direct = TranslateStoredPath(JoinSearchPath(folder, record->sourceName));
            if (!direct.empty() && platform::MmioFileExists(direct.c_str()))
                remembered = direct;
        }
    }
    ProjektInfo* current = nullptr;
    // The path below the internet folder is tried first; the source found above is opened only
    // when this gives nothing.
    if (record->relPath[0] && InternetDirectory[0])
        current = OpenCandidate(JoinSearchPath(InternetDirectory, record->relPath), *record,
                                arrangement, reuse);
    bool internetOnly = false;
    if (current == nullptr && !remembered.empty()) {
        current =
            OpenProjectFile(remembered.c_str(), 0, 0, record->kind, arrangement, reuse, 120.0f);
        internetOnly = strcasecmp(folder.c_str(), InternetDirectory) == 0;
    }
    if (current == nullptr)
        return nullptr;
    int replayed = 1;
    if (record->effects[0].command == kEffectNotReplayable)
        replayed = 0;
    bool anyEffect = false;
    // The effects form a chain in which each one works on the result of the one before. With the
    // commands 5, 7, 0 the source goes through 5, that result through 7, and the 0 ends the list.
    // The order of the slots must therefore be kept.
    for (int i = 0; i < 20 && record->effects[i].command != 0; ++i) {
        if (record->effects[i].command == kEffectNotReplayable)
            continue;
        anyEffect = true;
        ProjektInfo* next =
            ObjectEffectReplayer
                ? ObjectEffectReplayer(arrangement, current, record->effects[i].command,
                                       record->effects[i].parameter)
                : nullptr;
        // A missing replayer also ends up here, so a record with an effect to replay then fails,
        // while one without effects still succeeds.
        if (next == nullptr) {
            replayed = 0;
            break;
        }
        current = next;
    }
    *ok = replayed;
    if (!replayed)
        return nullptr;
    std::snprintf(current->pi_SourcePath, kPathChars, "%s",
                  remembered.empty() ? JoinSearchPath(InternetDirectory, record->relPath).c_str()
                                     : remembered.c_str());
    std::snprintf(current->pi_OriginalName, kPathChars, "%s", record->sourceName);
    std::snprintf(current->pi_SourceRelPath, kPathChars, "%s", record->relPath);
    for (int i = 0; i < kEffectListSlots; ++i) {
        current->pi_EffectList[i].el_Command = record->effects[i].command;
        // The parameter is copied as four raw bytes, so its bits arrive unconverted whatever type
        // the project's field has.
        std::memcpy(&current->pi_EffectList[i].el_Parameter, &record->effects[i].parameter, 4);
    }
    // The result takes the name of the processed file, not of the source, and the current HD
    // folder as its place.
    std::snprintf(current->pi_Name, kPathChars, "%s", record->name);
    std::snprintf(current->pi_Folder, kPathChars, "%s", HDDirectory);
    // A source opened straight out of the internet folder that went through no effect is not
    // handed back. ok is already 1 by then, so AutomaticTry counts the record as missing without a
    // failed effect.
    if (internetOnly && !anyEffect)
        return nullptr;
    return current;
}

// A counter rather than a flag lets scopes nest: when an inner search ends, the depth goes from 2
// to 1 and the outer search still counts as running.
FileSearchScope::FileSearchScope() {
    ++gSearchDepth;
}

FileSearchScope::~FileSearchScope() {
    --gSearchDepth;
}

bool FileSearchRunning() {
    return gSearchDepth > 0;
}

void ResolveProjectFiles(ProjektInfo* arrangement, FileRecord* records, const char* path,
                         int32_t count, int interactive) {
    std::lock_guard<std::recursive_mutex> hold(ProjectFileLock);
    FileSearchScope scope;
    Search s{arrangement, records, count};
    for (;;) {
        AutomaticPass(s);
        ReportEffectFailures(s);
        // Each pass counts the missing files anew, so the loop ends by itself once all are found.
        // Any answer other than 1 or 5 gives up asking and goes on to the sources.
        while (s.missing > 0) {
            const int32_t answer = Prompt(s, interactive);
            if (answer == 1)
                RetryPass(s);
            else if (answer == 5)
                FolderPass(s);
            else
                break;
            ReportEffectFailures(s);
        }
        if (s.missing == 0)
            return;
        SourcePass(s);
        // With the user present nothing more is said about files still missing, as the question
        // was already declined; their records keep found unset.
        if (interactive || s.missing == 0)
            return;
        // A load without the user (a peer's track file) never waits on a
        // question: what is missing is left out and told once, in the status
        // field, when the search ends.
        char text[kResStringBufferSize + kMaxPath];
        std::snprintf(text, sizeof text, LoadResString(IDS_FILES_LEFT_OUT),
                      static_cast<long>(s.missing), arrangement ? arrangement->pi_Name : path);
        CurrentServices().ShowStatusText(text);
        return;
    }
}

namespace {

ProjektInfo* FindOpenProject(ListHead& list, const char* folder, const char* file,
                             const char* path) {
    for (ProjektInfo* open : NodeRange<ProjektInfo>(&list)) {
        // A project matches by name and folder together, or by the source it was made from. Asking
        // for a source file can thus return the processed project made from it. Case is ignored in
        // all three comparisons.
        if ((strcasecmp(open->pi_Name, file) == 0 && strcasecmp(open->pi_Folder, folder) == 0) ||
            strcasecmp(open->pi_SourcePath, path) == 0)
            return open;
    }
    return nullptr;
}

// Only a pointer arrives here, so the setting passed in must have room for kSettingsPathChars
// characters; a longer folder is cut.
void SetFolderSetting(char* setting, const char* folder) {
    std::snprintf(setting, kSettingsPathChars, "%s", folder);
}

// A project the user opens gets its own window; one opened invisible shows
// its window minimised.
ProjektInfo* Shown(ProjektInfo* p, int visible) {
    // A null project passes through untouched, which lets the callers wrap the open call directly.
    if (p != nullptr && visible)
        ShowInOwnWindow(p);
    if (p != nullptr && !visible && p->pi_FrameWnd != nullptr)
        p->pi_FrameWnd->show(platform::FrameShow::Minimised);
    return p;
}

} // namespace

ProjektInfo* OpenProjectFile(const char* path, int visible, int report, int openAsMedia,
                             ProjektInfo* arrangement, int reuse, float tempo) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path);
    char folder[kMaxPath];
    char file[kMaxPath];
    GetFolderPart(name, folder);
    GetFileNamePart(name, file);
    char bareFolder[kMaxPath];
    std::snprintf(bareFolder, sizeof bareFolder, "%s", folder);
    size_t n = std::strlen(bareFolder);
    // The comparison with open projects needs the folder without its trailing separator, while
    // folder itself stays as it was split for the settings. The root "/" is kept.
    while (n > 1 && bareFolder[n - 1] == '/')
        bareFolder[--n] = 0;
    if (reuse) {
        for (ListHead* list : {&gAppState->as_PhysicalProjects, &gAppState->as_Arrangements}) {
            if (ProjektInfo* open = FindOpenProject(*list, bareFolder, file, name))
                return open;
        }
    }
    platform::MmioFile* handle = OpenMmioFile(name, platform::kMmioRead, report);
    if (handle == nullptr)
        return nullptr;
    // The file is opened here just to learn its kind and is closed again before a loader opens it
    // by name, so that two handles are not held on it at once.
    const int32_t kind = DetectFileKind(handle, name);
    CloseMmioFile(handle);
    SetFolderSetting(CurrentFileName, file);
    // The import folder follows the path only when a file is really loaded as media, which is why
    // it is set in here and not before the switch.
    const auto media = [&](ProjektInfo* into, float t) {
        SetFolderSetting(ImportDirectory1, folder);
        return LoadMediaFile(name, 0, into, t, nullptr);
    };
    switch (kind) {
    case FK_OLD_HD:
    case FK_HD_PROJECT:
        SetFolderSetting(HDDirectory, folder);
        return Shown(OpenMediaFile(name, nullptr, 2, report), visible);
    case FK_OLD_RAM:
    case FK_RAM_PROJECT:
        SetFolderSetting(HDDirectory, folder);
        return Shown(OpenMediaFile(name, nullptr, 1, report), visible);
    case FK_OLD_PLAYLIST:
    case FK_OLD_VIP:
    case FK_OLD_BRV1:
    case FK_ARRANGEMENT:
        // Refusing gives a plain null without a message, so the search treats the arrangement like
        // a file that was not found and goes on.
        if (gSearchDepth > 0)
            return nullptr;
        SetFolderSetting(VipDirectory, folder);
        return Shown(LoadProject(name, nullptr, 0), visible);
    case FK_WAVE:
        // As media a WAVE gets neither the arrangement nor the tempo, unlike the streams and the
        // other media below.
        if (openAsMedia)
            return media(nullptr, 0.0f);
        // The project of a WAVE opened in place lies beside the file: the
        // HD folder of new projects stays where the user has it.
        return Shown(OpenMediaFile(name, nullptr, 0x20, report), visible);
    case FK_STREAM:
        // A compressed file opened as a document shows its new sample
        // project, as a WAVE file does.
        if (!openAsMedia)
            return Shown(media(arrangement, tempo), visible);
        // As media the project is returned without passing through Shown, so no window is opened
        // or minimised for it.
        return media(arrangement, tempo);
    case FK_AVI:
    case FK_MIDI:
    case FK_PICTURE:
    case FK_SYNTH:
        // These kinds are loaded into the arrangement whatever openAsMedia and visible say.
        return media(arrangement, tempo);
    default:
        MessageBoxId(1850, kBoxOk);
        return nullptr;
    }
}
