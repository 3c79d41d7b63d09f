/*
 * Opens files that the user picks in a dialog or names directly. The dialog commands choose
 * folder, title and filter by command id and hand the chosen path on. OpenMediaForUser detects the
 * kind of the file first and then decides between a refusal, a document, a window of its own and
 * an object in an arrangement. The last case passes the loaded source on through shared program
 * state, so the order of its steps matters.
 */
#include "arranger/shell/frame/windows/load_commands.h"

#include <algorithm>
#include <cstdio>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/files/project/open_projects.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/shell/dialogs/project/new_project_dlg.h"
#include "arranger/shell/dialogs/project/project_notes_dlg.h"
#include "resources/arranger/resource.h"

namespace {

bool IsObjectKind(int32_t kind) {
    return kind == FK_MIDI || kind == FK_AVI || kind == FK_PICTURE || kind == FK_SYNTH ||
           kind == FK_MOVIE;
}

bool IsSoundKind(int32_t kind) {
    return kind == FK_WAVE || kind == FK_STREAM || kind == FK_RAW;
}

// The arrangement in front, else the first one open.
ProjektInfo* ActiveArrangement() {
    if (CurrentProjekt != nullptr && CurrentProjekt->pi_Kind == KIND_ARRANGEMENT)
        return CurrentProjekt;
    // Returns in its first round, so this yields the first entry, or falls through to null when
    // the list is empty.
    for (ProjektInfo* a : Arrangements())
        return a;
    return nullptr;
}

void ReportWrongFormat(const char* path) {
    char text[kResStringBufferSize + kMaxPath];
    std::snprintf(text, sizeof text, "%s\n%s", LoadResString(IDS_WRONG_FILE_FORMAT), path);
    MessageBoxStr(text);
}

} // namespace

ProjektInfo* OpenMediaForUser(const char* path, bool soundsInPlace) {
    char name[kMaxPath];
    // RunFileLoadCommand passes the shared LastChosenPath itself; the copy keeps the name even if
    // a later call changes that.
    std::snprintf(name, sizeof name, "%s", path);
    platform::MmioFile* file = OpenMmioFile(name, platform::kMmioRead, 1);
    if (file == nullptr)
        return nullptr;
    const int32_t kind = DetectFileKind(file, name);
    // CurrentFileFormat is shared state, so it is read here, straight after the detection. A
    // 16-bit stereo WAVE counts as plain, a 24-bit one does not.
    const bool plainWave = kind == FK_WAVE &&
                           (CurrentFileFormat.bits == 8 || CurrentFileFormat.bits == 16) &&
                           (CurrentFileFormat.channels == 1 || CurrentFileFormat.channels == 2);
    // Closed before one of the loaders below opens the same file by its name.
    CloseMmioFile(file);
    if (!IsObjectKind(kind) && !IsSoundKind(kind)) {
        // The last test is a range: each kind from FK_NET_TRACK upwards is refused. What is left
        // after this block is opened as a project file.
        if (kind == FK_EMPTY || kind == FK_OLD_PLAYLIST || kind >= FK_NET_TRACK) {
            ReportWrongFormat(name);
            return nullptr;
        }
        return OpenProjectFile(name, 1, 1, 0, nullptr, 1, 120.0f);
    }
    ProjektInfo* a = ActiveArrangement();
    if (a == nullptr && !IsObjectKind(kind)) {
        // A sound without an arrangement opens in its own window.
        if (plainWave && soundsInPlace)
            return OpenProjectFile(name, 1, 1, 0, nullptr, 1, 120.0f);
        return ShowInOwnWindow(LoadMediaFile(name, 0, nullptr, 0.0f, nullptr));
    }
    // Sounds without an arrangement have returned above, so a new arrangement is made for object
    // kinds alone.
    if (a == nullptr)
        a = NewArrangementWithLastChoices();
    if (a == nullptr)
        return nullptr;
    const int fit = IsObjectKind(kind) ? 0 : 1;
    ProjektInfo* p = FindOrLoadMediaFile(name, 0, a, fit, nullptr);
    if (p == nullptr)
        return nullptr;
    NextObjectColour = ColorFromName(name);
    MoveMarkedRangeRight(p, 7, 0);
    if (p->pi_FrameWnd != nullptr)
        p->pi_FrameWnd->show(platform::FrameShow::Minimised);
    // InsertSourceAt is given no source, so the active project is set before that call. A range
    // start below zero is taken as 0.
    gAppState->as_ActivePhysicalProject = p;
    // It goes where the arrangement's edit position is, on the first track
    // with room from the top.
    InsertSourceAt(a, 0, std::max(0, a->pi_MarkedRange.mr_Start));
    return p;
}

void RunFileLoadCommand(int id) {
    char folder[kMaxPath];
    char name[kMaxPath] = "";
    const bool arrangement = id == ID_LOAD_ARRANGEMENT;
    std::snprintf(folder, sizeof folder, "%s", arrangement ? VipDirectory : HDDirectory);
    const uint32_t title = id == ID_LOAD_HD_PROJECT ? 1854 : arrangement ? 1852 : 1855;
    const uint32_t filter = id == ID_LOAD_HD_PROJECT ? 1842 : arrangement ? 1844 : IDS_MEDIA_FILTER;
    // Replaces the folder set above, which for this command was the one for HD projects.
    if (id == ID_LOAD_WAVE)
        std::snprintf(folder, sizeof folder, "%s", ImportDirectory1);
    if (!DoFileDialog(title, folder, sizeof folder, name, sizeof name, filter))
        return;
    // Every kind a drop takes opens here too: onto the arrangement in front,
    // or in its own window.
    if (id == ID_LOAD_WAVE) {
        OpenMediaForUser(LastChosenPath, true);
        return;
    }
    ProjektInfo* opened =
        arrangement ? LoadProject(LastChosenPath, nullptr, 0)
                    : OpenMediaFile(LastChosenPath, nullptr, id == ID_LOAD_HD_PROJECT ? 2 : 32, 1);
    // An HD project gets its window here, and the result of that call, not the loaded project,
    // goes on to the notes.
    if (!arrangement)
        opened = ShowInOwnWindow(opened);
    if (id != ID_LOAD_WAVE)
        ShowProjectNotesIfAsked(opened);
}

void LoadArrangementWithDialog() {
    char folder[kMaxPath];
    char name[kMaxPath] = "";
    std::snprintf(folder, sizeof folder, "%s", VipDirectory);
    if (!DoFileDialog(1852, folder, name, 1844))
        return;
    char path[kMaxPath];
    // The extension is changed in this copy, so LastChosenPath keeps the name as it was chosen.
    std::snprintf(path, sizeof path, "%s", LastChosenPath);
    // A chosen "three.vip" is opened as it is named, not as another "three.VIP".
    if (!EndsInExtension(path, ".VIP"))
        ChangeFileExtension(path, ".VIP", 1);
    LoadProject(path, nullptr, 1);
}
