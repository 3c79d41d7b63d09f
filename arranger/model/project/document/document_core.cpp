/*
 * Ties projects to their document windows and carries out the project-wide commands: opening,
 * closing, renaming, and converting between mono and stereo. The framework creates documents
 * without arguments, so the wanted project or its record travels through globals that are set
 * around openDocumentFile, read by onNewDocument and cleared afterwards. An arrangement in a
 * window is closed through its frame and deleted by its document's destructor, while a sample
 * project is detached from its document and deleted by CloseProjekt. Renaming records each file it
 * has renamed, so that a failure further on can be rolled back.
 */
#include "arranger/model/project/document/document_core.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/track_file_names.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/paths/paths.h"
#include "platform/core/fixed_text.h"

// Input of onNewDocument. It points to the caller's record, which may be a local variable as in
// ShowInOwnWindow, so it must not outlive the openDocumentFile call.
NewProjektParams* GlobalNewProjekt = nullptr;
// Output of onNewDocument and the way the new project gets back to NewDocumentFromRecord; null
// after a failed creation.
ProjektInfo* LastNewProjekt = nullptr;
ProjektInfo* CurrentProjekt = nullptr;

namespace {

constexpr char kSource[] = "QAV4DOC";
constexpr int32_t kFrameResource = 1;

CQavMultiDocTemplate* gTemplate = nullptr;
// An existing project that onNewDocument takes over instead of creating one. ShowInOwnWindow
// clears it again in case onNewDocument returned before using it.
ProjektInfo* gAdopted = nullptr;
// Documents that were given a project, entered by onNewDocument and removed by the destructor. The
// list does not own them.
std::vector<CQav4Doc*> gDocuments;

// The first track decides for the whole project; a project without tracks is not a disk project.
bool IsDiskProject(ProjektInfo* p) {
    SampleInfo* first = FirstTrack(p);
    return p->pi_Kind == KIND_PHYSICAL && first != nullptr && (first->si_Flags & MEM_DISK);
}

CQav4Doc* DocumentOf(ProjektInfo* p) {
    for (CQav4Doc* d : gDocuments) {
        if (d->m_Projekt == p) {
            return d;
        }
    }
    return nullptr;
}

// The save question of a changed arrangement or RAM sample project: false
// when the user keeps the window open.
// Whether closing the project would lose changes the user could save.
bool HoldsUnsavedChanges(ProjektInfo* p) {
    // A disk project is left out because the document's destructor saves it without a question,
    // unless it must not be written.
    const bool asked =
        p->pi_Kind == KIND_ARRANGEMENT || (p->pi_Kind == KIND_PHYSICAL && !IsDiskProject(p));
    if (!asked || p->pi_Changes == 0) {
        return false;
    }
    // Projects with these names, in upper or lower case, close without a question whatever their
    // change count.
    for (const char* name : {"Undo", "Clip", "VirtClip"}) {
        if (strcasecmp(p->pi_Name, name) == 0) {
            return false;
        }
    }
    return true;
}

bool AskToClose(ProjektInfo* p) {
    if (!HoldsUnsavedChanges(p)) {
        return true;
    }
    char format[kResStringBufferSize];
    std::snprintf(format, sizeof format, "%s", LoadResString(1859));
    char text[kResStringBufferSize];
    std::snprintf(text, sizeof text, format, p->pi_Name);
    // Answer 1 saves and then closes, 2 keeps the project open, and any other answer closes
    // without saving.
    const int16_t answer = AskThreeButtons(text, 1860, 1948, 1861);
    if (answer == 1) {
        // A save that failed has said why; closing now would lose the changes.
        if (!SaveProjekt(p, 0)) {
            return false;
        }
    } else if (answer == 2) {
        return false;
    }
    return true;
}

} // namespace

// Saves a writable disk project, then deletes the project the document still holds. CloseProjekt
// sets m_Projekt to null beforehand for a sample project, and then neither happens here.
CQav4Doc::~CQav4Doc() {
    // Done first, so that DocumentOf cannot find this document while the closing of hidden
    // projects below goes through CloseProjekt.
    gDocuments.erase(std::remove(gDocuments.begin(), gDocuments.end(), this), gDocuments.end());
    if (m_Projekt != nullptr) {
        ProjektInfo* p = m_Projekt;
        // The document goes either way; a failed write has said why.
        if (IsDiskProject(p) && !(p->pi_Flags2 & PI2_NO_WRITE)) {
            (void)SaveProjekt(p, 0);
        }
        gAppState->as_ActivePhysicalProject = nullptr;
        // Playback has to end before DeleteProjekt takes away the tracks it reads.
        if (CurrentServices().IsPlaying()) {
            CurrentServices().StopPlayback();
        }
        CurrentProjekt = nullptr;
        const bool arrangement = p->pi_Kind == KIND_ARRANGEMENT;
        m_Projekt = nullptr;
        DeleteProjekt(p);
        // Comes after the arrangement's deletion, because CloseProjekt leaves a project alone
        // while its samples are locked. A hidden project that another arrangement's objects still
        // use therefore stays.
        if (arrangement) {
            CloseHiddenSampleProjects();
        }
    }
    m_Projekt = nullptr;
    CurrentProjekt = nullptr;
}

// Answers false in every case, even when the file was opened; only a successful open enters the
// recent file list.
bool CQav4Doc::onOpenDocument(const char* path) {
    const std::string name = path != nullptr ? path : "";
    if (OpenProjectFile(name.c_str(), 1, 1, 0, m_Projekt, 1, 120.0f) != nullptr)
        CurrentServices().AddToRecentFileList(name.c_str());
    return false;
}

bool CQav4Doc::onNewDocument() {
    if (!Document::onNewDocument()) {
        return false;
    }
    // Cleared before the checks, so that a refusal below reaches NewDocumentFromRecord as null and
    // not as an earlier project.
    LastNewProjekt = nullptr;
    if (m_Projekt != nullptr) {
        return false;
    }
    if (GlobalNewProjekt == nullptr) {
        MessageBoxStr("No GlobalNewProjekt in OnNewDocument");
        return false;
    }
    m_Projekt = gAdopted != nullptr ? gAdopted : CreateProjekt(GlobalNewProjekt);
    gAdopted = nullptr;
    LastNewProjekt = m_Projekt;
    if (m_Projekt == nullptr) {
        return false;
    }
    gDocuments.push_back(this);
    // The window functions further down reach the frame only through pi_FrameWnd, so a frame
    // already recorded by onFrameCreated is handed on to the project.
    if (m_FrameWnd != nullptr) {
        m_Projekt->pi_FrameWnd = m_FrameWnd;
    }
    MarkActiveView(m_Projekt);
    ResetViewRanges(m_Projekt);
    CurrentServices().UpdateProjectInfoText(m_Projekt);
    setTitle(m_Projekt->pi_InfoText);
    return true;
}

// Reports success without writing anything; the saving on close is done by SaveProjekt, called
// from the closing question and the destructor.
bool CQav4Doc::onSaveDocument(const char*) {
    return true;
}

// The checks run from playback through locked samples to the question about changes, and each of
// them can keep the window open.
bool CQav4Doc::canCloseFrame(platform::FrameWindow* frame) {
    ProjektInfo* p = m_Projekt;
    if (p != nullptr) {
        // A close request during playback only stops the playback; closing takes a second request.
        if (CurrentServices().IsPlaying()) {
            CurrentServices().StopPlayback();
            return false;
        }
        // Locked samples are still in use, so the project must live on and its window is minimised
        // instead of closed.
        if (ProjektSamplesLocked(p)) {
            if (frame != nullptr) {
                frame->show(platform::FrameShow::Minimised);
            }
            return false;
        }
        if (!AskToClose(p)) {
            return false;
        }
        // Reached only when none of the checks above refused, so a window that stays open keeps
        // its session untouched.
        if (p->pi_Online) {
            CurrentServices().StartInternetMode(p, 0, gAppState->as_SessionName);
        }
    }
    return Document::canCloseFrame(frame);
}

CQavMultiDocTemplate::CQavMultiDocTemplate(int resourceId, platform::FrameFactory* frames)
    : DocumentTemplate(
          resourceId, [] { return std::make_unique<CQav4Doc>(); }, frames) {}

void CQavMultiDocTemplate::onFrameCreated(platform::Document& document,
                                          platform::FrameWindow* frame) {
    // The cast holds because the factory given to the base class makes nothing but CQav4Doc
    // objects.
    static_cast<CQav4Doc&>(document).m_FrameWnd = frame;
}

platform::FrameShow CQavMultiDocTemplate::initialShow(platform::Document&) {
    // Reads the record while openDocumentFile is still running. Without a record the window opens
    // at normal size.
    return GlobalNewProjekt != nullptr && GlobalNewProjekt->np_WindowFlag == 0
               ? platform::FrameShow::Minimised
               : platform::FrameShow::Normal;
}

void SetDocumentTemplate(CQavMultiDocTemplate* docTemplate) {
    gTemplate = docTemplate;
}

ProjektInfo* NewDocumentFromRecord(NewProjektParams* record) {
    if (gTemplate == nullptr) {
        return nullptr;
    }
    GlobalNewProjekt = record;
    gTemplate->openDocumentFile(nullptr);
    // The result is taken before both globals are cleared, so that a document opened later picks
    // up neither this record nor this project.
    ProjektInfo* p = LastNewProjekt;
    GlobalNewProjekt = nullptr;
    LastNewProjekt = nullptr;
    return p;
}

// Returns p whether or not a window was opened. A project that already has a frame or a document
// is left as it is, so it never gets two documents.
ProjektInfo* ShowInOwnWindow(ProjektInfo* p) {
    if (p == nullptr || p->pi_FrameWnd != nullptr || gTemplate == nullptr ||
        DocumentOf(p) != nullptr) {
        return p;
    }
    // The project comes from gAdopted, so CreateProjekt is not called and the record only supplies
    // the window flag. It is needed all the same, since onNewDocument refuses to work without one.
    NewProjektParams record{};
    record.np_WindowFlag = 1;
    gAdopted = p;
    GlobalNewProjekt = &record;
    gTemplate->openDocumentFile(nullptr);
    GlobalNewProjekt = nullptr;
    LastNewProjekt = nullptr;
    gAdopted = nullptr;
    return p;
}

// The user can keep an arrangement open. A sample project is deleted without a question, but stays
// open while any of its samples is locked, so callers cannot take its deletion for granted.
void CloseProjekt(ProjektInfo* p) {
    if (p == nullptr) {
        return;
    }
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        // Closed at once, so that the caller finds the project gone when it
        // was closed, whichever frame shows it.
        if (p->pi_FrameWnd != nullptr) {
            p->pi_FrameWnd->closeNow();
        } else if (DocumentOf(p) == nullptr && AskToClose(p)) {
            DeleteProjekt(p);
        }
        return;
    }
    if (ProjektSamplesLocked(p)) {
        return;
    }
    // A document showing the project lets go of it first, so the project is
    // deleted once.
    if (CQav4Doc* doc = DocumentOf(p)) {
        doc->m_Projekt = nullptr;
        if (doc->docTemplate() != nullptr) {
            doc->docTemplate()->closeDocument(doc);
        }
    }
    // The global must not go on pointing to a project that is about to be deleted.
    if (CurrentProjekt == p) {
        CurrentProjekt = nullptr;
    }
    DeleteProjekt(p);
}

void ActivateProjectWindow(ProjektInfo* p) {
    if (p != nullptr && p->pi_FrameWnd != nullptr) {
        p->pi_FrameWnd->activate();
    }
}

void ShowProjectWindow(ProjektInfo* p) {
    if (p != nullptr && p->pi_FrameWnd != nullptr) {
        p->pi_FrameWnd->show(platform::FrameShow::Normal);
        p->pi_FrameWnd->raise();
    }
}

void CloseSampleProjects() {
    // The projects are gathered first because closing one takes it out of the list being walked.
    std::vector<ProjektInfo*> open;
    for (ProjektInfo* n : PhysicalProjects()) {
        // The current project is spared here; CloseAllProjects closes it in a step of its own.
        if (n != CurrentProjekt) {
            open.push_back(n);
        }
    }
    for (ProjektInfo* p : open) {
        CloseProjekt(p);
    }
}

bool AnyProjectUnsaved() {
    if (gAppState == nullptr) {
        return false;
    }
    for (NodeRange<ProjektInfo> projects : {Arrangements(), PhysicalProjects()}) {
        for (ProjektInfo* p : projects) {
            // The same test as in AskToClose, so this answers true exactly when closing some
            // project would raise the question.
            if (HoldsUnsavedChanges(p)) {
                return true;
            }
        }
    }
    return false;
}

void CloseHiddenSampleProjects() {
    std::vector<ProjektInfo*> hidden;
    for (ProjektInfo* p : PhysicalProjects()) {
        if (p != CurrentProjekt && p->pi_FrameWnd == nullptr) {
            hidden.push_back(p);
        }
    }
    // CloseProjekt passes over those whose samples are still locked, so some hidden projects can
    // remain.
    for (ProjektInfo* p : hidden) {
        CloseProjekt(p);
    }
}

// Arrangements go first, because their objects lock the samples of the sample projects and
// CloseProjekt refuses a locked one. Returns 0 when anything stayed open, for example because the
// user cancelled a question.
int CloseAllProjects() {
    std::vector<ProjektInfo*> open;
    for (ProjektInfo* n : Arrangements()) {
        open.push_back(n);
    }
    for (ProjektInfo* p : open) {
        CloseProjekt(p);
    }
    CloseSampleProjects();
    // The sample project of the focused window is closed too: closing all
    // leaves none behind.
    if (CurrentProjekt != nullptr && CurrentProjekt->pi_Kind == KIND_PHYSICAL) {
        CloseProjekt(CurrentProjekt);
    }
    return gAppState->as_ArrangementCount == 0 && gAppState->as_PhysicalProjectCount == 0;
}

namespace {

// Renames the track's file to the new name and opens it under that name
// (the old file again when the rename failed). The file is renamed while it
// is open and the new handle replaces the old one under the file lock, so a
// render on the timer thread always finds an open handle; the boxes of a
// failure come before the lock.
int RenameAndReopen(SampleInfo* track, const char* newName) {
    SIExtension* sx = track->si_Extension;
    char name[kPathChars];
    std::snprintf(name, sizeof name, "%s", newName);
    // RenameFileChecked reports success as -1; any other value is a failure.
    const bool renamed = RenameFileChecked(sx->sx_FileName, name) == -1;
    // The name the file was opened under: without its degree sign when only
    // that form exists.
    char opened[kPathChars];
    std::snprintf(opened, sizeof opened, "%s", renamed ? name : sx->sx_FileName);
    platform::MmioFile* fresh = OpenMmioFile(opened, platform::kMmioReadWrite, 1);
    // Held for the change of name and handle together, so that a reader under the same lock never
    // sees one without the other.
    std::lock_guard<std::recursive_mutex> hold(SampleFileLock());
    std::snprintf(sx->sx_FileName, sizeof sx->sx_FileName, "%s", opened);
    // A file that could not be opened again keeps its old handle, which
    // still reaches it under the new name.
    if (fresh != nullptr) {
        if (sx->sx_File != nullptr) {
            CloseMmioFile(sx->sx_File);
        }
        sx->sx_File = fresh;
    }
    return renamed && fresh != nullptr ? 1 : 0;
}

// Picks the sample for which 0 and its overview otherwise. Null means that there is no file to
// rename, which the callers treat as nothing to do and not as an error.
SampleInfo* FileSample(SampleInfo* track, int which) {
    SampleInfo* s = which == 0 ? track : track->si_Overview;
    if (s == nullptr || !(s->si_Flags & MEM_DISK) || s->si_Extension == nullptr) {
        return nullptr;
    }
    return s;
}

// One renamed file, so a failure later on can give it its old name back.
struct Renamed {
    SampleInfo* sample;
    // A copy and not a pointer, because RenameAndReopen overwrites sx_FileName.
    char oldName[kPathChars];
};

void RollBack(std::vector<Renamed>& done) {
    // Goes backwards, since a later file may have taken an earlier one's old name. After A became
    // B and C became A, the second file must return to C before the first can be A again.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        RenameAndReopen(it->sample, it->oldName);
    }
    done.clear();
}

// Renames the sample and overview files of every track to the names of
// the new project name (or path); on a failure every file renamed so far
// gets its old name back.
template <typename MakeName>
bool RenameAllTrackFiles(ProjektInfo* p, MakeName makeName, std::vector<Renamed>& done) {
    for (auto [node, n] : Indexed(Tracks(p))) {
        for (int which = 0; which < 2; ++which) {
            SampleInfo* s = FileSample(node, which);
            if (s == nullptr) {
                continue;
            }
            char name[kPathChars];
            if (!makeName(node, n, which, name)) {
                RollBack(done);
                return false;
            }
            Renamed r{s, {}};
            std::snprintf(r.oldName, sizeof r.oldName, "%s", s->si_Extension->sx_FileName);
            if (!RenameAndReopen(s, name)) {
                RollBack(done);
                return false;
            }
            // Entered only once the rename has succeeded. The list stays filled on success, so the
            // caller can still roll back when saving or renaming the header fails.
            done.push_back(r);
        }
    }
    return true;
}

} // namespace

int RenameTrackFile(ProjektInfo* p, SampleInfo* track, int32_t n, const char* newName, int which) {
    SampleInfo* s = FileSample(track, which);
    // Having no file counts as success, so a RAM sample or a track without an overview does not
    // stop the caller.
    if (s == nullptr) {
        return 1;
    }
    char name[kPathChars];
    const bool made = which == 0 ? MakeSampleFileName(p->pi_Folder, newName, n, name, p->pi_Flags,
                                                      p->pi_TrackCount)
                                 : MakeOverviewFileName(p->pi_Folder, newName, n, name);
    return made ? RenameAndReopen(s, name) : 0;
}

// Works from a complete path instead of the project's folder, and takes the flags from the track
// instead of the project.
int RenameTrackFileFor(SampleInfo* track, int32_t n, const char* newPath, int which,
                       int32_t trackCount) {
    SampleInfo* s = FileSample(track, which);
    if (s == nullptr) {
        return 1;
    }
    char name[kPathChars];
    const bool made = which == 0
                          ? MakeSampleFileNameFor(newPath, n, name, track->si_Flags, trackCount)
                          : MakeOverviewFileNameFor(newPath, n, name);
    return made ? RenameAndReopen(s, name) : 0;
}

// The track files are renamed first, then the header is saved and renamed, and pi_Name follows at
// the very end. Each failure rolls the track files back and leaves pi_Name as it was.
int RenameProjekt(ProjektInfo* p, const char* newName) {
    std::vector<Renamed> done;
    auto makeName = [p, newName](SampleInfo*, int32_t n, int which, char* out) {
        return which == 0 ? MakeSampleFileName(p->pi_Folder, newName, n, out, p->pi_Flags,
                                               p->pi_TrackCount)
                          : MakeOverviewFileName(p->pi_Folder, newName, n, out);
    };
    if (!RenameAllTrackFiles(p, makeName, done)) {
        return 0;
    }
    if (IsDiskProject(p)) {
        // The header must name the renamed track files before it is renamed.
        if (!SaveProjekt(p, 0)) {
            RollBack(done);
            return 0;
        }
        char from[kPathChars];
        char to[kPathChars];
        ConcatPath(from, p->pi_Folder, p->pi_Name);
        ConcatPath(to, p->pi_Folder, newName);
        std::snprintf(LastChosenPath, sizeof LastChosenPath, "%s", from);
        // A header that does not exist yet needs no renaming and is not a failure.
        if (platform::MmioFileExists(from) && RenameFileChecked(from, to) != -1) {
            RollBack(done);
            return 0;
        }
    }
    // Changed only now, because the path of the old header above is built from it.
    std::snprintf(p->pi_Name, sizeof p->pi_Name, "%s", newName);
    return 1;
}

// Leaves pi_Name and pi_Folder alone; RenameProjektAs sets the name once this has succeeded. For
// an arrangement, the numbered sample projects are renamed before its own track files.
int RenameProjektFiles(ProjektInfo* p, const char* newPath) {
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        RenameNewArrangementSamples(p, newPath);
    }
    std::vector<Renamed> done;
    const int32_t count = p->pi_TrackCount;
    auto makeName = [newPath, count](SampleInfo* track, int32_t n, int which, char* out) {
        return which == 0 ? MakeSampleFileNameFor(newPath, n, out, track->si_Flags, count)
                          : MakeOverviewFileNameFor(newPath, n, out);
    };
    if (!RenameAllTrackFiles(p, makeName, done)) {
        return 0;
    }
    SampleInfo* first = FirstTrack(p);
    if (first != nullptr && (first->si_Flags & MEM_DISK)) {
        if (!SaveProjekt(p, 0)) {
            RollBack(done);
            return 0;
        }
        char from[kPathChars];
        ConcatPath(from, p->pi_Folder, p->pi_Name);
        if (platform::MmioFileExists(from) && RenameFileChecked(from, newPath) != -1) {
            RollBack(done);
            return 0;
        }
    }
    return 1;
}

// Only the name part of newPath is used, and the project stays in its own folder. The new name is
// made of up to seven characters of the stem, the number in hexadecimal and an extension: "Morning
// Song.VIP" with 3 becomes "Morning3.HDP" for a disk project and "Morning3.RAP" otherwise.
int RenameProjektAs(ProjektInfo* p, const char* newPath, int digit) {
    char fileName[kPathChars];
    GetFileNamePart(newPath, fileName);
    if (char* dot = std::strrchr(fileName, '.')) {
        *dot = 0;
    }
    fileName[std::min<size_t>(7, std::strlen(fileName))] = 0;
    SampleInfo* first = FirstTrack(p);
    char name[kPathChars];
    char hex[9];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(digit));
    platform::CopyCut(name,
                      std::string(fileName) + hex +
                          (first != nullptr && (first->si_Flags & MEM_DISK) ? ".HDP" : ".RAP"));
    char path[kPathChars];
    if (!ConcatPath(path, p->pi_Folder, name) || !RenameProjektFiles(p, path)) {
        return 0;
    }
    std::snprintf(p->pi_Name, sizeof p->pi_Name, "%s", name);
    const size_t len = std::strlen(p->pi_Folder);
    // The length test keeps room for both the slash and the terminating zero; a folder that fills
    // its field stays without the slash.
    if (len > 0 && p->pi_Folder[len - 1] != '/' && len + 1 < sizeof p->pi_Folder) {
        p->pi_Folder[len] = '/';
        p->pi_Folder[len + 1] = 0;
    }
    CurrentServices().UpdateProjectInfoText(p);
    return 1;
}

int RenameNumberedProjekt(ProjektInfo* p, ProjektInfo* a, const char* newPath) {
    const size_t len = std::strlen(p->pi_Name);
    // Five characters are the digit and a four-character extension; a shorter name would make the
    // unsigned subtraction below wrap around.
    if (len < 5) {
        return 0;
    }
    // For "NEW3.HDP" the length is 8, so the stem is 3 characters long and the digit is '3'. The
    // stem "NEW" is then compared with the start of the arrangement's name, ignoring case.
    const size_t stem = len - 5;
    const char digit = p->pi_Name[len - 5];
    if (strncasecmp(p->pi_Name, a->pi_Name, stem) != 0 || digit < '1' || digit > '8') {
        return 0;
    }
    return RenameProjektAs(p, newPath, digit - '0');
}

void RenameNewArrangementSamples(ProjektInfo* a, const char* newPath) {
    // Only an arrangement still called NEW.VIP passes its new name on; under any other name its
    // sources keep theirs.
    if (strcasecmp(a->pi_Name, "NEW.VIP") != 0) {
        return;
    }
    // Each source is listed once, however many objects play it, so none is renamed twice.
    // Gathering them first also keeps the renaming out of the walk over the entries.
    std::vector<ProjektInfo*> used;
    for (SampleInfo* track : Tracks(a)) {
        for (PlayListEntry* e : Entries(track)) {
            ProjektInfo* source = e->ple_Projekt;
            if (source != nullptr && source->pi_Kind == KIND_PHYSICAL &&
                std::find(used.begin(), used.end(), source) == used.end()) {
                used.push_back(source);
            }
        }
    }
    // Each source that cannot follow the new name has said why; the others
    // still follow it.
    for (ProjektInfo* p : used) {
        (void)RenameNumberedProjekt(p, a, newPath);
    }
}

namespace {

// Mixes the second track into the first over the project's length.
int MixSecondIntoFirst(ProjektInfo* p, SampleInfo* first, SampleInfo* second) {
    const int32_t length = std::min({first->si_Length, second->si_Length, p->pi_Size});
    // Nothing to mix counts as success, so an empty project still loses its second track.
    if (length <= 0) {
        return 1;
    }
    VPointer* a = CreateSamplePointer(first, 0, VP_WRITE, kSource, __LINE__);
    VPointer* b = CreateSamplePointer(second, 0, VP_READ, kSource, __LINE__);
    VPointer* r = CreateSamplePointer(first, 0, VP_READ, kSource, __LINE__);
    const int ok = a != nullptr && b != nullptr && r != nullptr;
    // A width of 2 is handled as 16-bit integers, a whole span at a time. Other widths go value by
    // value through the reading and writing functions below.
    const bool spans = ok && a->vp_Width == 2 && b->vp_Width == 2;
    for (int32_t i = 0; spans && i < length;) {
        // a and r walk the same values: each is read before it is written.
        const int32_t n = std::min({SpanCount(a), SpanCount(b), SpanCount(r), length - i});
        uint8_t* out = SpanData(a);
        const uint8_t* x = SpanData(r);
        const uint8_t* y = SpanData(b);
        for (int32_t k = 0; k < n; ++k) {
            int16_t u, v;
            // Copied bytewise because the span is a byte pointer, with no promise that it is
            // aligned for a 16-bit read.
            std::memcpy(&u, x + 2 * k, sizeof u);
            std::memcpy(&v, y + 2 * k, sizeof v);
            const float mixed = (static_cast<float>(u) + static_cast<float>(v)) * 0.5f;
            // Half the sum of two 16-bit values fits the range again. The fraction is cut off
            // towards zero: 3 and 4 give 3, and -3 and -4 give -3.
            const auto w = static_cast<int16_t>(std::trunc(std::clamp(mixed, -32768.0f, 32767.0f)));
            std::memcpy(out + 2 * k, &w, sizeof w);
        }
        // All three pointers advance by the same count; otherwise the reading and writing
        // positions in the first track would drift apart.
        SpanOn(r, n);
        SpanOn(b, n);
        WriteSpanOn(a, n);
        i += n;
    }
    for (int32_t i = 0; ok && !spans && i < length; ++i) {
        const float mixed = (ReadSampleValue(r) + ReadSampleValue(b)) * 0.5f;
        WriteSampleValue(a, mixed);
    }
    FreeVPointer(r, kSource, __LINE__);
    FreeVPointer(b, kSource, __LINE__);
    FreeVPointer(a, kSource, __LINE__);
    return ok;
}

} // namespace

int MixChannelsToMono(ProjektInfo* p) {
    SampleInfo* first = p != nullptr ? FirstTrack(p) : nullptr;
    // A first track that holds two channels itself is refused, since the mix needs its second
    // channel in a track of its own.
    if (p == nullptr || p->pi_Kind == KIND_ARRANGEMENT || first == nullptr ||
        first->si_Channels == 2 || p->pi_TrackCount < 2) {
        return 0;
    }
    SampleInfo* second = TrackOf(first->si_Node.succ);
    // Mixed while both tracks are still in the project, so that a failure leaves the track list as
    // it was.
    if (!MixSecondIntoFirst(p, first, second)) {
        return 0;
    }
    SampleInfo* last = nullptr;
    {
        EngineEditLock lock;
        // ToMonoCommand comes here only with two tracks, so the tail is the track just mixed in.
        // List and count change under one lock, so the engine never meets a count that does not
        // fit the list.
        last = TrackOf(RemTail(&p->pi_Tracks));
        p->pi_TrackCount = 1;
    }
    // The names are saved because DeleteOneSample frees the records that hold them. The files
    // themselves are deleted after it, once the sample no longer uses them.
    char sampleName[kPathChars] = {};
    char overviewName[kPathChars] = {};
    if (last->si_Extension != nullptr) {
        std::snprintf(sampleName, sizeof sampleName, "%s", last->si_Extension->sx_FileName);
    }
    if (last->si_Overview != nullptr && last->si_Overview->si_Extension != nullptr) {
        std::snprintf(overviewName, sizeof overviewName, "%s",
                      last->si_Overview->si_Extension->sx_FileName);
    }
    DeleteOneSample(p, last);
    for (char* name : {sampleName, overviewName}) {
        if (name[0] != 0) {
            DeleteMmioFile(name, 0);
        }
    }
    // A track file that keeps its old name has said why, and the track
    // still reads from it.
    if (first->si_Flags & SI_WAVE) {
        (void)RenameTrackFile(p, first, 0, p->pi_Name, 0);
        (void)RenameTrackFile(p, first, 0, p->pi_Name, 1);
    }
    p->pi_FirstVisibleTrack = 0;
    p->pi_VisibleTrackEnd = 1;
    return 1;
}

int MakeStereo(ProjektInfo* p) {
    SampleInfo* first = p != nullptr ? FirstTrack(p) : nullptr;
    if (first == nullptr || first->si_Channels > 1) {
        return 0;
    }
    // Raised before the second track is created and taken back if that fails, because track file
    // names are built with this count.
    p->pi_TrackCount = 2;
    SampleInfo* second = CreateTrackSample(p, first, 1);
    if (second == nullptr) {
        p->pi_TrackCount = 1;
        return 0;
    }
    // Filled before it is linked, so the engine cannot come across a track that is still being
    // copied.
    CopyTrackContents(p, first, second);
    {
        EngineEditLock lock;
        AddTail(&p->pi_Tracks, &second->si_Node);
    }
    std::snprintf(second->si_TrackLabel, sizeof second->si_TrackLabel, "%s", first->si_TrackLabel);
    if (first->si_Flags & SI_WAVE) {
        (void)RenameTrackFile(p, first, 0, p->pi_Name, 0); // keeps its file on failure
    }
    p->pi_FirstVisibleTrack = 0;
    p->pi_VisibleTrackEnd = 2;
    for (int v = 0; v < kMaxViews; ++v) {
        second->si_Views[v] = first->si_Views[v];
    }
    MarkActiveView(p);
    return 1;
}

void SamplesInUseMessage() {
    MessageBoxId(1914, kBoxOk);
}

namespace {

// tracks is the track count the conversion starts from: 2 for mono, 1 for stereo. The lock test
// concerns only a physical project, whose own sample data would change underneath the objects that
// use it.
void ConvertCommand(ProjektInfo* p, int32_t tracks, int (*convert)(ProjektInfo*)) {
    if (p == nullptr) {
        return;
    }
    if (p->pi_Kind == KIND_PHYSICAL && ProjektSamplesLocked(p)) {
        SamplesInUseMessage();
        return;
    }
    if (p->pi_TrackCount == tracks) {
        if (convert(p)) {
            ++p->pi_Changes;
        }
        return;
    }
    ++p->pi_Changes;
}

} // namespace

void ToMonoCommand(ProjektInfo* p) {
    ConvertCommand(p, 2, MixChannelsToMono);
}

void ToStereoCommand(ProjektInfo* p) {
    ConvertCommand(p, 1, MakeStereo);
}

// The kind is tested before the write protection, so a project that fails both gets only the first
// message.
int CheckPhysicalEditable(ProjektInfo* p) {
    if (p == nullptr || p->pi_Kind != KIND_PHYSICAL) {
        MessageBoxId(1834, kBoxOk);
        return 0;
    }
    if (p->pi_Flags2 & PI2_NO_WRITE) {
        MessageBoxId(1949, kBoxOk);
        return 0;
    }
    return 1;
}

int CheckWritable(ProjektInfo* p) {
    // Refused without a message, unlike in CheckPhysicalEditable.
    if (p == nullptr) {
        return 0;
    }
    if (p->pi_Flags2 & PI2_NO_WRITE) {
        MessageBoxId(1949, kBoxOk);
        return 0;
    }
    return 1;
}

// Write protection counts only for a disk project; a RAM project with the same flag stays enabled.
// Without OPT_COMMAND_UPDATES the command's state is not touched, here or in the three functions
// that follow.
void EnableForPhysicalEdit(ProjektInfo* p, platform::CmdUI& ui) {
    if (OptionFlags & OPT_COMMAND_UPDATES) {
        ui.enable(p != nullptr && p->pi_Kind == KIND_PHYSICAL && p->pi_Size > 0 &&
                  !(IsDiskProject(p) && (p->pi_Flags2 & PI2_NO_WRITE)));
    }
}

// Having no project leaves the command enabled, whereas the other enabling functions disable it in
// that case.
void EnableUnlessLockedHd(ProjektInfo* p, platform::CmdUI& ui) {
    if (OptionFlags & OPT_COMMAND_UPDATES) {
        ui.enable(!(p != nullptr && IsDiskProject(p) && (p->pi_Flags2 & PI2_NO_WRITE)));
    }
}

// Asks only for data and ignores write protection, so it suits commands that leave the project
// unchanged.
void EnableForPhysicalWithData(ProjektInfo* p, platform::CmdUI& ui) {
    if (OptionFlags & OPT_COMMAND_UPDATES) {
        ui.enable(p != nullptr && p->pi_Kind == KIND_PHYSICAL && p->pi_Size > 0);
    }
}

void EnableForSelectedKind(ProjektInfo* p, platform::CmdUI& ui, int mode) {
    if (!(OptionFlags & OPT_COMMAND_UPDATES)) {
        return;
    }
    int midi = 0;
    int audio = 0;
    if (p != nullptr && p->pi_Kind == KIND_ARRANGEMENT) {
        for (SampleInfo* track : Tracks(p)) {
            for (PlayListEntry* e : Entries(track)) {
                if (!IsSelected(e) || e->ple_Projekt == nullptr) {
                    continue;
                }
                const uint32_t f = e->ple_Projekt->pi_Flags;
                // Tested before the audio flags, so a source that carries both counts as midi
                // only.
                if (f & 8) {
                    ++midi;
                } else if (f & (MEM_RAM | MEM_DISK)) {
                    ++audio;
                }
            }
        }
    }
    // Mode 8 needs at least one selected midi object, any other mode at least one audio object.
    // Outside an arrangement both counts stay 0 and the command is disabled.
    ui.enable((mode == 8 ? midi : audio) != 0);
}
