/*
 * Puts a clicked file into an arrangement as a temporary object and later removes it or turns it
 * into an ordinary one. The PLE_PREVIEW bit in an entry's flags is the only record of such an
 * object, so deleting and keeping both scan the entries of every open arrangement instead of
 * holding pointers. PreviewInPlayingArrangement is the path for a file previewed during playback:
 * it checks that a mix is playing, deletes the old preview objects and inserts the new one at the
 * marked start.
 */
#include "arranger/shell/frame/file_panel/preview_objects.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/project/open_projects.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/view/arrange_objects.h"
#include "platform/ui/core/documents/document.h"

void InsertPreviewEntry(ProjektInfo* a, PlayListEntry** entry, int32_t* extra, const char* path,
                        int32_t position, int32_t track, const char* name) {
    (void)extra;
    // Cleared before the checks, so each early return below reports that nothing was inserted.
    if (entry != nullptr)
        *entry = nullptr;
    if (a == nullptr || path == nullptr)
        return;
    std::snprintf(SelectedFilePath, sizeof SelectedFilePath, "%s", path);
    const int32_t kind = DetectKindOfPath(SelectedFilePath);
    const int fit = kind == FK_MIDI || kind == FK_AVI ? 0 : 1;
    ProjektInfo* p = kind == FK_HD_PROJECT
                         ? OpenMediaFile(SelectedFilePath, nullptr, 2, 1)
                         : FindOrLoadMediaFile(SelectedFilePath, 0, a, fit, nullptr);
    if (p == nullptr)
        return;
    MoveMarkedRangeRight(p, 7, 0);
    if (p->pi_FrameWnd != nullptr)
        p->pi_FrameWnd->show(platform::FrameShow::Minimised);
    // The source becomes the active physical project with its whole length marked, 0 to pi_Size.
    // This happens before the insertion, which receives no source or range as an argument.
    gAppState->as_ActivePhysicalProject = p;
    p->pi_CurrentRange = nullptr;
    p->pi_MarkedRange.mr_Start = 0;
    p->pi_MarkedRange.mr_End = p->pi_Size;
    uint32_t colour = SourceObjectColour(p);
    uint32_t line = static_cast<uint32_t>(SourceLineColour(p));
    // A line colour of -1 means the source brings none of its own; both colours are then replaced
    // together, the object's by one derived from the path.
    if (SourceLineColour(p) == -1) {
        colour = ColorFromName(path);
        line = kDropLineColour;
    }
    // Copies, because FindEntryAtPosition gets their addresses and may change the place for an
    // object of pi_Size samples.
    int32_t at = position, onTrack = track;
    FindEntryAtPosition(a, &at, &onTrack, p->pi_Size);
    PlayListEntry* e = InsertProjektIntoArrangement(a, at, onTrack, colour, line,
                                                    PLE_PREVIEW | 0x40 | PLE_SELECTED);
    if (e == nullptr)
        return;
    std::snprintf(e->ple_Name, sizeof e->ple_Name, "%s", name != nullptr ? name : "");
    e->ple_Tempo = static_cast<float>(p->pi_Tempo);
    CurrentServices().RedrawProjectWindow(a);
    if (entry != nullptr)
        *entry = e;
}

int DeletePreviewEntries(ProjektInfo* arrangement) {
    int deleted = 0;
    for (ProjektInfo* p : Arrangements()) {
        // The matches are gathered first and deleted afterwards, so that no track's entry list
        // changes while it is being walked.
        std::vector<std::pair<SampleInfo*, PlayListEntry*>> previews;
        for (SampleInfo* track : Tracks(p))
            for (PlayListEntry* e : Entries(track))
                if (e->ple_Flags & PLE_PREVIEW)
                    previews.emplace_back(track, e);
        const SynthInstanceHooks& hooks = CurrentSynthInstanceHooks();
        for (auto& [track, e] : previews) {
            // A synthesizer's editor must not outlive its object.
            if (IsSynthSample(e->ple_Sample) && e->ple_Synth != nullptr &&
                hooks.hideEditor != nullptr)
                hooks.hideEditor(e);
            DeletePlayListEntry(track, e);
        }
        deleted += static_cast<int>(previews.size());
    }
    // The count covers all arrangements, so the given one is redrawn even when the deleted objects
    // lay in another.
    if (deleted > 0 && arrangement != nullptr)
        CurrentServices().RedrawProjectWindow(arrangement);
    return deleted;
}

void ClearPreviewFlags() {
    for (ProjektInfo* p : Arrangements())
        for (SampleInfo* track : Tracks(p))
            for (PlayListEntry* e : Entries(track))
                if (e->ple_Flags & PLE_PREVIEW) {
                    // The renderer reads the flags while it plays.
                    EngineEditLock lock;
                    e->ple_Flags &= ~PLE_PREVIEW;
                }
}

void PreviewInPlayingArrangement(const char* path) {
    ProjektInfo* a = CurrentProjekt;
    // All conditions are tested before anything is deleted: a refused file leaves the earlier
    // preview objects in place.
    if (a == nullptr || a->pi_Kind != KIND_ARRANGEMENT || !Neighbours().IsPlaying() ||
        Playback().PlayUnits[0].pu_SourceKind != SRC_MIX || ProbeSynthPlugin(path))
        return;
    // From here the old preview is gone, even if the new file then fails to load.
    DeletePreviewEntries(a);
    PlayListEntry* preview = nullptr;
    int32_t extra = 0;
    InsertPreviewEntry(a, &preview, &extra, path, a->pi_MarkedRange.mr_Start, 0, "Preview");
}
