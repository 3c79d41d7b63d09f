/*
 * Saves a project under its own name or a newly chosen one and binds the save, save-as and WAVE
 * export ids. SaveProjektAs picks the filter and extension by the project's kind, asks for a file,
 * checks the target and then either copies a disk project or gives the project its new name and
 * saves it. SaveDocumentProjekt goes through the same path when an arrangement has never been
 * saved. The handlers fetch their project from DocumentCommandProjekt when they run, not when they
 * are bound.
 */
#include "arranger/model/commands/document_save.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/paths/paths.h"
#include "resources/arranger/resource.h"

int32_t ConfirmSaveTarget(const char* path) {
    // Room for the message text plus a whole path; snprintf cuts off anything longer.
    char text[kResStringBufferSize + kMaxPath];
    if (IsCdRomPath(path)) {
        std::snprintf(text, sizeof text, LoadResString(IDS_CD_ROM_TARGET), path);
        MessageBoxStr(text);
        return 1;
    }
    // The open call works on a copy, so the question below shows the caller's path whatever
    // happens to this buffer.
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path);
    // The file is opened only to learn whether it exists and is closed before the question; a path
    // that cannot be opened passes without one.
    if (platform::MmioFile* f = OpenMmioFile(name, platform::kMmioExist, 0)) {
        CloseMmioFile(f);
        std::snprintf(text, sizeof text, LoadResString(IDS_REPLACE_ARRANGEMENT), path);
        // Any answer but 1 counts as keeping the old file.
        if (AskOkCancel(text, IDS_REPLACE, IDS_CANCEL) != 1) {
            return 1;
        }
    }
    return 0;
}

namespace {

// Both tests are needed: an arrangement with MEM_DISK set must not take the copy path.
bool IsHdProject(const ProjektInfo* p) {
    return p->pi_Kind == KIND_PHYSICAL && (p->pi_Flags & MEM_DISK) != 0;
}

using SetExtension = bool (*)(char*, std::size_t, int);

} // namespace

int32_t SaveProjektAs(ProjektInfo* p, int32_t legacy) {
    if (p == nullptr || (p->pi_Kind != KIND_PHYSICAL && p->pi_Kind != KIND_ARRANGEMENT)) {
        return 0;
    }
    char fileName[kMaxPath];
    char folder[kMaxPath];
    // The dialog works on copies, so a cancel leaves the project's name and folder as they were.
    std::snprintf(fileName, sizeof fileName, "%s", p->pi_Name);
    std::snprintf(folder, sizeof folder, "%s", p->pi_Folder);
    const bool arrangement = p->pi_Kind == KIND_ARRANGEMENT;
    const uint32_t filter = arrangement      ? IDS_ARRANGEMENT_FILTER
                            : IsHdProject(p) ? IDS_HD_PROJECT_FILTER
                                             : IDS_RAM_PROJECT_FILTER;
    const SetExtension extension = arrangement      ? static_cast<SetExtension>(SetVipExtension)
                                   : IsHdProject(p) ? static_cast<SetExtension>(SetHdpExtension)
                                                    : static_cast<SetExtension>(SetRapExtension);
    if (!DoFileDialog(IDS_SAVE_PROJECT_AS, folder, fileName, filter)) {
        return 0;
    }
    // The extension comes first so that the file asked about is the one
    // written.
    extension(LastChosenPath, sizeof LastChosenPath, 1);
    // The bare name needs the same extension as the full path, because it becomes pi_Name below.
    extension(fileName, sizeof fileName, 1);
    char target[kMaxPath];
    std::snprintf(target, sizeof target, "%s", LastChosenPath);
    if (ConfirmSaveTarget(target)) {
        return 0;
    }
    if (IsHdProject(p)) {
        // The copy replaces the project, which is closed: p is gone after
        // a successful copy.
        return SaveProjectCopyAs(p, target) ? 1 : 0;
    }
    // This runs while the project still carries its old name and folder.
    if (arrangement) {
        RenameNewArrangementSamples(p, target);
    }
    char oldName[kPathChars];
    char oldFolder[kPathChars];
    // Whole arrays are copied here and back, so kPathChars must not exceed the size of pi_Name or
    // pi_Folder.
    std::memcpy(oldName, p->pi_Name, sizeof oldName);
    std::memcpy(oldFolder, p->pi_Folder, sizeof oldFolder);
    std::snprintf(p->pi_Name, sizeof p->pi_Name, "%s", fileName);
    std::snprintf(p->pi_Folder, sizeof p->pi_Folder, "%s", folder);
    // SaveProjekt is handed no path, so the new name and folder must be in the project before the
    // call and are put back if it fails.
    if (!SaveProjekt(p, legacy)) {
        std::memcpy(p->pi_Name, oldName, sizeof oldName);
        std::memcpy(p->pi_Folder, oldFolder, sizeof oldFolder);
        return 0;
    }
    // Set only after a successful save; from then on SaveDocumentProjekt saves an arrangement
    // without asking for a name.
    p->pi_Saved = 1;
    Services& services = CurrentServices();
    services.AddToRecentFileList(target);
    if (arrangement) {
        services.RedrawArrangement(p);
    }
    RefreshArrangementsUsing(p, 1);
    services.UpdateProjectInfoText(p);
    return 1;
}

int32_t SaveDocumentProjekt(ProjektInfo* p) {
    // A null project fails this test too and is passed on to SaveProjekt.
    if (p != nullptr && p->pi_Kind == KIND_ARRANGEMENT && !p->pi_Saved) {
        return SaveProjektAs(p, 0);
    }
    return SaveProjekt(p, 0);
}

void AddSaveCommands(platform::CommandMap& m) {
    // A command has no one to give its result to: a failed save has shown
    // its message and left the project changed.
    for (int id : {57603, 33072}) {
        m.on(id, [](int) { (void)SaveDocumentProjekt(DocumentCommandProjekt()); });
    }
    // The file menu's "save as" item is 33106.
    for (int id : {57604, 33106}) {
        m.on(id, [](int) { (void)SaveProjektAs(DocumentCommandProjekt(), 0); });
    }
    m.on(33038, [](int) { (void)SaveProjektAs(DocumentCommandProjekt(), 1); });
    m.on(33070, [](int) { CurrentServices().RunNewProjectDialog(); });
    m.on(33071, [](int) { CurrentServices().LoadArrangementWithDialog(); });
    for (int id : {33070, 33071, 33072, 57604}) {
        m.onUpdate(id, [](int, platform::CmdUI& ui) { RuleAny(DocumentCommandProjekt(), ui); });
    }
    m.on(33003, [](int) {
        ProjektInfo* p = DocumentCommandProjekt();
        // The guard tests the kind again when the command runs and shows its message for a null
        // project or one of another kind.
        if (CurrentServices().RequirePhysicalProject(p)) {
            (void)SaveProjektAsWave(p, nullptr);
        }
    });
    m.onUpdate(33003, [](int, platform::CmdUI& ui) { RulePda(DocumentCommandProjekt(), ui); });
}
