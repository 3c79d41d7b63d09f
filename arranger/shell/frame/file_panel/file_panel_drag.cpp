/*
 * Follows a dragged list entry across arrangement windows and turns its release into media placed
 * in one of them. OnDragMove finds the view under the mouse, sets the cursor and reports the
 * position with WM_DRAG_MEDIA_OVER. OnDrop finds the view again, resolves the entry to
 * SelectedFilePath, gets a project for that path and sends WM_DROP_MEDIA. Both messages carry only
 * a screen point, so the file's format, colour and project are left in globals before they are
 * sent.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/edit/mouse_editing.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/project/open_projects.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/file_panel/preview_objects.h"
#include "arranger/shell/frame/media/cd_drop.h"
#include "arranger/shell/messages/arranger_messages.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/arrange_view.h"
#include "libs/paths/paths.h"
#include "platform/ui/core/documents/document.h"
#include "platform/ui/drawing/cursor.h"
#include "platform/ui/windows/window_services.h"

// The media browser's side of a drag onto an arrangement: the feedback
// while the mouse is over one and the drop of the file's project.

using namespace platform;

namespace {

// A null window gives null, because dynamic_cast passes null through; so does a view whose project
// is missing or not an arrangement.
CQav4View* ArrangementViewIn(Window* w) {
    if (auto* view = dynamic_cast<CQav4View*>(w)) {
        ProjektInfo* p = view->Projekt();
        return p != nullptr && p->pi_Kind == KIND_ARRANGEMENT ? view : nullptr;
    }
    return nullptr;
}

} // namespace

// Climbs from the innermost window under the point and tests each window, then its direct
// children, so a hit on a caption still finds the view beside it.
Window* FindArrangementWindowAt(Point screen) {
    // The view itself, or a window of its child frame (the frame, its
    // caption and borders): the frame's view takes the messages.
    for (Window* w = WindowFromPoint(screen); w != nullptr; w = w->parent()) {
        if (CQav4View* view = ArrangementViewIn(w))
            return view;
        for (Window* c : w->children())
            if (CQav4View* view = ArrangementViewIn(c))
                return view;
        // A window without WS_CHILD ends the climb, but only after it and its children have been
        // tested.
        if (!(w->style() & WS_CHILD))
            break;
    }
    return nullptr;
}

ProjektInfo* FindArrangementOfWindow(Window* window) {
    CQav4View* view = ArrangementViewIn(window);
    return view != nullptr ? view->Projekt() : nullptr;
}

void CFilePanelList::OnDragMove(Point client) {
    if (clientRect().contains(client) || client.x == clientRect().right ||
        client.y == clientRect().bottom) {
        // Clearing the flag makes the next exit from the list set the drag cursor and read the
        // file's format again.
        dragCursor_ = false;
        SetWindowCursor(this, CursorShape::Arrow);
        return;
    }
    const Point screen = clientToScreen(client);
    Window* target = FindArrangementWindowAt(screen);
    const int sel = getCurSel();
    if (target == nullptr || sel < 0)
        return;
    const std::string text = EntryText(sel);
    const int kind = GetListEntryKind(text);
    if (kind == kEntryCdTrack) {
        if (!dragCursor_) {
            dragCursor_ = true;
            SetWindowCursor(this, CursorShape::SizeWE);
        }
        // The view shows a stereo object of the track's length.
        CurrentFileFormat.channels = 2;
        // Minutes stand at characters 6 and 7 of the track text, seconds at 9 and 10. A track of
        // 03:25 gives (3 * 60 + 25) * 44100 = 9040500 sample frames.
        CurrentFileFormat.length =
            (std::atoi(text.substr(6, 2).c_str()) * 60 + std::atoi(text.substr(9, 2).c_str())) *
            44100;
    } else if (kind != kEntryFile) {
        return;
    } else if (!dragCursor_) {
        dragCursor_ = true;
        // Read once per exit from the list, not on every mouse move, since it opens the file.
        ReadFileFormat(SelectedFilePath);
        SetWindowCursor(this, CursorShape::SizeWE);
    }
    target->sendMessage(WM_DRAG_MEDIA_OVER, static_cast<WParam>(screen.x), screen.y);
}

void CFilePanelList::OnDrop(Point client) {
    dragCursor_ = false;
    const Point screen = clientToScreen(client);
    // A synthesizer's editor under the point takes the file itself.
    if (Window* under = WindowFromPoint(screen)) {
        const Point at = under->screenToClient(screen);
        if (DropFileOnSynthEditor(CurrentProjekt, at.x, at.y, under, SelectedFilePath))
            return;
    }
    Window* target = FindArrangementWindowAt(screen);
    if (target == nullptr) {
        if (gAppState->as_ArrangementCount > 0 && CurrentProjekt != nullptr)
            FinishPendingDrag(CurrentProjekt);
        return;
    }
    const int sel = getCurSel();
    if (sel < 0)
        return;
    // A drop ends the preview of the file the press started; an arrangement
    // playing keeps its MIDI output.
    if (!Playback().PlayingFlag.load())
        StopMidiPlayback();
    const std::string text = EntryText(sel);
    if (GetListEntryKind(text) == kEntryCdTrack) {
        // A CD track has no file path, so it is dropped by its text and drive letter. A folder
        // that is not on a CD-ROM drive gives letter 0 and nothing is dropped.
        if (const char letter = CdLetterOf(PanelFileFolder(PanelIndex())))
            DropCdTrack(text, letter, PanelIndex(), target, screen);
        return;
    }
    // Besides checking the kind, ChangeListFolder makes the entry the current file, so
    // SelectedFilePath names it from here on.
    if (GetListEntryKind(text) != kEntryFile || ChangeListFolder(text, PanelIndex()) != kEntryFile)
        return;
    // A server's file is dropped as its local copy.
    const FtpFolderKeeper keep(*this);
    // A fetch points SelectedFilePath at the local copy, which the code below loads. The keeper
    // restores the panel's server folder on each return after this point.
    if (FtpMode() && !FetchFtpEntry(sel, text))
        return;
    ProjektInfo* arrangement = FindArrangementOfWindow(target);
    Point point = target->screenToClient(screen);
    int fit = 1;
    const int32_t kind = DetectKindOfPath(SelectedFilePath);
    if (kind == FK_MIDI || kind == FK_AVI || kind == FK_PICTURE)
        fit = 0;
    ProjektInfo* p = nullptr;
    // An HD project that is already open is found by name and folder and used again; it is opened
    // only when that search fails.
    if (kind == FK_HD_PROJECT) {
        char folder[kMaxPath];
        char name[kMaxPath];
        GetFolderPart(SelectedFilePath, folder);
        GetFileNamePart(SelectedFilePath, name);
        p = FindProject(name, folder, 3);
        if (p == nullptr)
            p = OpenMediaFile(SelectedFilePath, nullptr, 2, 1);
    } else {
        p = FindOrLoadMediaFile(SelectedFilePath, PanelIndex(), arrangement, fit, &point);
    }
    // Without a project no drop message is sent, so the drag is ended and the target repainted
    // here.
    if (p == nullptr) {
        FinishPendingDrag(nullptr);
        target->invalidate(false);
        return;
    }
    NextObjectColour = ColorFromName(SelectedFilePath);
    MoveMarkedRangeRight(p, 7, 0);
    if (p->pi_FrameWnd != nullptr)
        p->pi_FrameWnd->show(FrameShow::Minimised);
    // The message has no room for the project, so this must be set before it is sent.
    gAppState->as_ActivePhysicalProject = p;
    target->sendMessage(WM_DROP_MEDIA, static_cast<WParam>(screen.x), screen.y);
    DeletePreviewEntries(arrangement);
}
