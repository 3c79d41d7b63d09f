/*
 * Replaces and looks up the projects with reserved names, and finds which arrangements play from a
 * given physical project. CreateClipProjekt and CreateUndoClipProjekt both look up the project
 * holding their name, close it through CloseReserved and then build an empty successor in
 * MakeReserved, copying format and view settings from the source but no audio or entries. Lookups
 * by name go through FindProjektByName, which reads the two project lists in gAppState. Closing a
 * reserved project and rewriting a project file both overwrite the shared LastChosenPath.
 */
#include "arranger/model/project/arrangement/clip_projects.h"

#include <strings.h>

#include <cstdio>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/paths/paths.h"
#include "platform/ui/core/documents/document.h"

namespace {

constexpr char kSource[] = "GAD";

// Returns the first match in list order. Case is ignored, so "clip" also answers to the reserved
// name "Clip".
ProjektInfo* FindIn(ListHead* list, const char* name) {
    for (ProjektInfo* p : NodeRange<ProjektInfo>(list))
        if (strcasecmp(p->pi_Name, name) == 0)
            return p;
    return nullptr;
}

// Compares pointers, so an entry counts only if it plays from this very project object, not from
// another one of the same name.
bool TrackUses(SampleInfo* track, ProjektInfo* projekt) {
    for (PlayListEntry* e : Entries(track))
        if (e->ple_Projekt == projekt)
            return true;
    return false;
}

// Closes the project of that name when it exists; false when it is still
// open afterwards.
bool CloseReserved(ProjektInfo* old) {
    // With no project under the name there is nothing to close, so callers can pass a lookup
    // result straight in.
    if (old == nullptr)
        return true;
    ConcatPath(LastChosenPath, old->pi_Folder, old->pi_Name);
    CloseProjekt(old);
    const int which = old->pi_Kind == KIND_ARRANGEMENT ? 2 : 1;
    for (ProjektInfo* p : which == 2 ? Arrangements() : PhysicalProjects())
        if (p == old)
            return false;
    return true;
}

// Builds the new project in two stages: a parameter record for NewDocumentFromRecord, then view
// and device settings that are set on the finished project. Returns null if no storage could be
// had; the project it replaces has been dealt with by the caller before this point.
ProjektInfo* MakeReserved(ProjektInfo* source, int32_t length, const char* name, bool undo) {
    SampleInfo* first = FirstTrack(source);
    const bool arrangement = source->pi_Kind == KIND_ARRANGEMENT;
    NewProjektParams r{};
    r.np_Length = length;
    // A source without tracks has no sample to take the bit depth from, so 16 is used.
    r.np_Bits = first ? first->si_Bits : 16;
    r.np_TrackCount = source->pi_TrackCount;
    r.np_Kind = source->pi_Kind;
    r.np_Rate = source->pi_Rate;
    r.np_Name = name;
    r.np_WindowFlag = 1;
    r.np_MaxPlayChannels = source->pi_TrackCount;
    if (arrangement) {
        r.np_Flags = MEM_RAM;
        r.np_Folder = VipDirectory;
        r.np_MixerRow = source->pi_MixerRowIndex;
        r.np_MaxPlayChannels = 100;
    } else {
        // The first track's storage flags carry over, minus SI_OPEN_EXISTING, because the new
        // project needs fresh storage rather than an existing file.
        r.np_Flags = first ? (first->si_Flags & ~SI_OPEN_EXISTING) : MEM_RAM;
        r.np_Folder = source->pi_Folder;
    }
    ProjektInfo* p = NewDocumentFromRecord(&r);
    // A project that did not fit in memory is tried once more on disk, in HDDirectory. If the
    // first attempt did not ask for MEM_RAM there is no second one.
    if (p == nullptr && (r.np_Flags & MEM_RAM)) {
        r.np_Flags = (r.np_Flags & ~MEM_RAM) | MEM_DISK;
        r.np_Folder = HDDirectory;
        p = NewDocumentFromRecord(&r);
    }
    if (p == nullptr)
        return nullptr;
    p->pi_ViewCount = 1;
    p->pi_ActiveView = 0;
    p->pi_ViewMode = source->pi_ViewMode;
    p->pi_CursorStripRaised = source->pi_CursorStripRaised;
    p->pi_Rate = source->pi_Rate;
    if (arrangement) {
        p->pi_PlayEnable = source->pi_PlayEnable;
        for (int i = 0; i < 3; ++i)
            p->pi_ChannelDevices[i] = source->pi_ChannelDevices[i];
    }
    MarkActiveView(p);
    ResetViewRanges(p);
    // The undo project takes over the source's marked range. A clip project instead has its whole
    // length marked as changed, and the window of an arrangement clip is minimised.
    if (undo) {
        p->pi_MarkedRange = source->pi_MarkedRange;
        CurrentServices().MinimizeActiveChild();
    } else {
        MarkProjektBlocksChanged(p, 0, length);
        if (arrangement && p->pi_FrameWnd != nullptr)
            p->pi_FrameWnd->show(platform::FrameShow::Minimised);
    }
    return p;
}

} // namespace

ProjektInfo* FindProjektByName(const char* name, int which) {
    if (gAppState == nullptr || name == nullptr)
        return nullptr;
    // The physical projects are searched first, so with which set to 3 a physical project wins
    // over an arrangement of the same name.
    ProjektInfo* p = nullptr;
    if (which & 1)
        p = FindIn(&gAppState->as_PhysicalProjects, name);
    if (p == nullptr && (which & 2))
        p = FindIn(&gAppState->as_Arrangements, name);
    return p;
}

ProjektInfo* FindClipProjekt(int kind) {
    if (kind == 1)
        return FindProjektByName("Clip", 1);
    if (kind == 2)
        return FindProjektByName("VirtClip", 2);
    return nullptr;
}

ProjektInfo* FindUndoClipProjekt() {
    return FindProjektByName("Undo", 1);
}

ProjektInfo* CreateClipProjekt(ProjektInfo* source, int32_t length) {
    if (source == nullptr)
        return nullptr;
    // The source's kind picks the reserved project: an arrangement replaces "VirtClip", anything
    // else replaces "Clip", so the two can exist side by side.
    const bool arrangement = source->pi_Kind == KIND_ARRANGEMENT;
    if (!CloseReserved(FindClipProjekt(arrangement ? 2 : 1))) {
        MessageBoxId(1978, kBoxOk);
        return nullptr;
    }
    return MakeReserved(source, length, arrangement ? "VirtClip" : "Clip", false);
}

ProjektInfo* CreateUndoClipProjekt(ProjektInfo* source) {
    // Undo clips exist for physical projects only; an arrangement gets null here.
    if (source == nullptr || source->pi_Kind != KIND_PHYSICAL)
        return nullptr;
    CloseReserved(FindUndoClipProjekt());
    return MakeReserved(source, source->pi_Size, "Undo", true);
}

int ArrangementUsesProjekt(ProjektInfo* arrangement, ProjektInfo* projekt) {
    for (SampleInfo* track : Tracks(arrangement))
        if (TrackUses(track, projekt))
            return 1;
    return 0;
}

// Walks to the track by index; an index outside the arrangement's tracks gives 0, the same answer
// as a track that does not use the project.
int TrackUsesProjekt(ProjektInfo* arrangement, ProjektInfo* projekt, int32_t track) {
    for (auto [t, i] : Indexed(Tracks(arrangement)))
        if (i == track)
            return TrackUses(t, projekt) ? 1 : 0;
    return 0;
}

// Redraws the arrangements that play from a physical project after it was altered. Their change
// count rises only when countChange is nonzero, so a purely visual refresh does not mark them as
// modified.
void RefreshArrangementsUsing(ProjektInfo* projekt, int countChange) {
    if (projekt == nullptr || projekt->pi_Kind != KIND_PHYSICAL)
        return;
    for (ProjektInfo* a : Arrangements()) {
        if (ArrangementUsesProjekt(a, projekt)) {
            CurrentServices().RedrawArrangement(a);
            if (countChange)
                ++a->pi_Changes;
        }
    }
}

int32_t FindSampleInfoNum(ProjektInfo* projekt, SampleInfo* sample) {
    for (auto [track, i] : Indexed(Tracks(projekt)))
        if (track == sample)
            return i;
    InternalError("No SI in FindSampleInfoNum", kSource, __LINE__);
    return -1;
}

int RewriteProjektFile(ProjektInfo* projekt) {
    if (projekt == nullptr)
        return 0;
    if (!ConcatPath(LastChosenPath, projekt->pi_Folder, projekt->pi_Name))
        return 0;
    char path[kMaxPath];
    // LastChosenPath is a shared buffer, so the path is copied to keep it fixed while the project
    // is written.
    std::snprintf(path, sizeof path, "%s", LastChosenPath);
    return WriteProjectFile(projekt, path, 0);
}
