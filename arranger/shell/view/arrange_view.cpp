/*
 * Turns window messages, menu commands and paints of a project window into calls on the model
 * functions that work on its ProjektInfo. Messages enter through onMessage and commands through
 * onCommand, which looks them up in tables filled by the constructor. Handlers fetch the project
 * anew through Projekt(), which gives null once the document has closed. Sizing and painting store
 * the view in pi_View and run RenderBackdrop, because redraws and drags between windows find a
 * view through that pointer. Focus and clicks move the shared current project, and
 * PendingInsertProjekt carries an armed project from one window's command to the next window's
 * focus.
 */
#include "arranger/shell/view/arrange_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/playback/engine_links.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/media_drag.h"
#include "arranger/model/edit/object_drag.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/edit/sample_edits.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/controls/owner_draw_menu.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/project_window.h"
#include "arranger/shell/messages/arranger_messages.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_ruler.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "arranger/shell/view/formatting.h"
#include "arranger/shell/view/view_cursor.h"
#include "arranger/shell/view/view_probes.h"
#include "platform/core/codepage.h"
#include "platform/ui/core/documents/file_drop.h"
#include "platform/ui/dialogs/standard_dialogs.h"
#include "platform/ui/drawing/cursor.h"
#include "platform/ui/windows/resources.h"
#include "resources/arranger/resource.h"

using namespace platform;

// The id that OnSetCursor chose last, stored before the cursor is shown; 0 stands for the arrow.
int LastViewCursor = 0;
// The resource id of the owner-drawn menu opened last, stored before the menu appears so that it
// is already right while the menu is open.
int LastViewMenu = 0;
// A borrowed pointer. The destructor of the armed project's view clears it, and OnSetFocus
// compares it with the open projects before using it.
ProjektInfo* PendingInsertProjekt = nullptr;

namespace {
// The bit in pi_Flags2 that OnDraw sets while the record dialog is open and clears after a paint
// without it.
constexpr uint32_t kRedrawPending = PI2_REDRAW_PENDING;

// The made picture of a cursor resource, read once per file; null when
// the current resources have none.
const CursorPicture* ProgramCursor(int id) {
    // Keyed by path, not by id, so resources that give the same id another path get their own
    // picture. A std::map keeps its elements in place, so pointers handed out earlier stay valid
    // as it grows.
    static std::map<std::string, CursorPicture> pictures;
    const std::string path = ResourceCursorPath(id);
    if (path.empty())
        return nullptr;
    auto it = pictures.find(path);
    if (it == pictures.end())
        it = pictures.emplace(path, LoadCursorFile(path)).first;
    // A picture that came out null stays in the map as well, so its file is not read again on the
    // next call.
    return it->second.isNull() ? nullptr : &it->second;
}

// The open physical projects, then the open arrangements.
std::vector<ProjektInfo*> OpenProjectsInSearchOrder() {
    std::vector<ProjektInfo*> out;
    if (gAppState == nullptr)
        return out;
    for (NodeRange<ProjektInfo> projects : {PhysicalProjects(), Arrangements()})
        for (ProjektInfo* p : projects)
            out.push_back(p);
    return out;
}

bool Playing() {
    return Playback().PlayingFlag.load() != 0;
}

void ShowOwnerDrawMenu(int menuId, Point screen, Window* owner) {
    LastViewMenu = menuId;
    ShowSkinnedMenu(menuId, screen, owner);
}

// Compares addresses and does not read through p, so it can be asked about a project that has
// already been freed.
bool IsOpenProjekt(const ProjektInfo* p) {
    if (p == nullptr || gAppState == nullptr)
        return false;
    for (NodeRange<ProjektInfo> projects : {PhysicalProjects(), Arrangements()})
        for (ProjektInfo* n : projects)
            if (n == p)
                return true;
    return false;
}

} // namespace

// The handlers bound here capture the view and look the project up when they run, so nothing is
// read from the document during construction.
CQav4View::CQav4View(Document& document) : document_(document) {
    acceptFiles(true);
    BindCommands();
}

CQav4View::~CQav4View() {
    // Another view may have put itself into pi_View since, and then the pointer must stay. After
    // DocumentClosed, Projekt() is null and the record is not touched at all.
    if (ProjektInfo* p = Projekt(); p && p->pi_View == this)
        p->pi_View = nullptr;
    if (ProjektInfo* p = Projekt(); p && p == PendingInsertProjekt)
        PendingInsertProjekt = nullptr;
    ForgetTrackSurfaces(this);
    // The members are still alive in this body, so a message sent by destroy() can still run
    // through this class's onMessage.
    if (exists())
        destroy();
}

// The cast is unchecked, so the document must be a CQav4Doc. Once documentGone_ is set, document_
// is not read here any more and may refer to a destroyed object.
ProjektInfo* CQav4View::Projekt() const {
    return documentGone_ ? nullptr : static_cast<CQav4Doc&>(document_).m_Projekt;
}

ProjektInfo* ProjektOfView(Window* view) {
    // dynamic_cast gives null for a null window as well as for a window of another class, so both
    // end in a null project.
    auto* v = dynamic_cast<CQav4View*>(view);
    return v ? v->Projekt() : nullptr;
}

// In a rotated project a click at client (30, 200) comes out as (200, 30). The result must not be
// swapped again: OnLButtonDown receives it ready, while OnMouseMove, OnRButtonDown and CursorAt
// take the raw client point and swap it themselves.
Point CQav4View::ViewPoint(LParam lp) const {
    Point p = PointFromLParam(lp);
    return IsRotated(Projekt()) ? Point{p.y, p.x} : p;
}

void CQav4View::OnDraw(Canvas& dc) {
    ProjektInfo* p = Projekt();
    if (p == nullptr)
        return;
    // The comparison ignores case. A frame that is already minimised, or that is no
    // ProjectWindowHost, is painted like any other.
    if (strcasecmp(p->pi_Name, "Undo") == 0) {
        if (auto* frame = dynamic_cast<ProjectWindowHost*>(p->pi_FrameWnd);
            frame && !frame->Minimised()) {
            // Minimising resizes the view and frees the image this paint
            // would draw on.
            frame->ShowMinimised();
            return;
        }
    }
    // Nothing is drawn while the record dialog is open; the flag remembers the paint that was left
    // out.
    if (RecordDialog != nullptr) {
        p->pi_Flags2 |= kRedrawPending;
        return;
    }
    p->pi_View = this;
    // The layout writes its geometry into the project record, which PaintArrangement then draws
    // from, so it has to come first.
    RenderBackdrop();
    PaintArrangement(p, dc);
    UpdateProjectInfoText(p);
    // RecordDialog is read again after drawing: if it has been set in the meantime, the paint
    // still counts as pending.
    if (RecordDialog != nullptr)
        p->pi_Flags2 |= kRedrawPending;
    else
        p->pi_Flags2 &= ~kRedrawPending;
}

// The project whose arrangement view lies under the cursor when a drag
// crosses windows, with the point in that view's coordinates; else the own.
ProjektInfo* CQav4View::TargetUnderCursor(Point& point, bool* overProject) const {
    // Set before the early return, so a drag that stays in this window reports that it is over a
    // project.
    if (overProject)
        *overProject = true;
    if (!dragCrossesWindows_)
        return Projekt();
    // Screen coordinates are the common ground between windows: the point leaves this view's
    // client space, is tested against the open views and is converted into the space of the one
    // that contains it. Without a match, point keeps its value.
    Point screen = clientToScreen(point);
    // The first view in list order that contains the point wins; the stacking of the windows plays
    // no part.
    for (ProjektInfo* p : OpenProjectsInSearchOrder()) {
        auto* view = static_cast<CQav4View*>(p->pi_View);
        if (view == nullptr || !view->exists() || !view->isVisible())
            continue;
        if (view->screenRect().contains(screen)) {
            point = view->screenToClient(screen);
            return p;
        }
    }
    if (overProject)
        *overProject = false;
    return Projekt();
}

void CQav4View::OnLButtonDown(Point p, uint32_t keys) {
    dragCrossesWindows_ = false;
    // With the capture, moves and the release keep coming here when the mouse leaves the view.
    // OnLButtonUp gives it back.
    setCapture();
    // Must precede the test below: taking the focus can run OnSetFocus, which sets
    // swallowNextLeftClick_ for this very click.
    OnMouseActivate();
    if (swallowNextLeftClick_) {
        swallowNextLeftClick_ = false;
        return;
    }
    ProjektInfo* projekt = Projekt();
    if (projekt == nullptr)
        return;
    // CursorAt passes this on, so the choice of cursor can depend on a held button.
    leftButtonDown_ = true;
    WindowDC dc(this, true);
    RangeViewOnLButtonDown(&dc, projekt, p.x, p.y, keys, nullptr);
}

void CQav4View::OnLButtonUp(Point client, uint32_t keys) {
    // Comes before the project check, so the mouse is freed even if the document closed during the
    // drag.
    releaseCapture();
    if (Projekt() == nullptr)
        return;
    ProjektInfo* target = TargetUnderCursor(client, nullptr);
    leftButtonDown_ = false;
    WindowDC dc(this, true);
    RangeViewOnLButtonUp(&dc, target, keys, nullptr);
    // The drag's marks leave the ruler with the release.
    ClearEditRulerMarks(target);
}

void CQav4View::OnMouseMove(Point client, uint32_t keys) {
    if (Projekt() == nullptr)
        return;
    bool over = true;
    ProjektInfo* target = TargetUnderCursor(client, &over);
    if (!over)
        return;
    // The point is by now in the target's client space, so the target's rotation decides the swap,
    // not that of this view's own project.
    if (IsRotated(target))
        client = {client.y, client.x};
    WindowDC dc(this, true);
    RangeViewOnMouseMove(&dc, target, client.x, client.y, keys & MK_SHIFT, nullptr);
}

// Tries the targets in turn: a cursor under the mouse ends the press, a zoom button, page button
// or scroll bar opens the zoom menu, and the rest is played as a left click before MouseMode
// decides what follows.
void CQav4View::OnRButtonDown(Point client, uint32_t keys) {
    dragCrossesWindows_ = false;
    setCapture();
    OnMouseActivate();
    ProjektInfo* p = Projekt();
    if (p == nullptr)
        return;
    ActivateProjectWindow(p);
    const Point v = IsRotated(p) ? Point{client.y, client.x} : client;
    // The capture stays after a hit; OnRButtonUp releases it.
    if (FindCursorAtPoint(p, v.x, v.y, keys, 0, nullptr))
        return;
    WindowDC dc(this, true);
    // A stored count of 0 still tests the first section, and a count that is too large cannot take
    // the index j past kMaxViews - 1.
    const int views = std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews);
    for (int j = 0; j < views; ++j)
        for (int b : {kButtonZoomOut, kButtonZoomIn, kButtonPageLeft, kButtonPageRight})
            if (HitTestViewButton(&p->pi_ViewButtons[j][b], v.x, v.y)) {
                // Released before the menu opens, so that the menu and not this view receives the
                // mouse. The menu takes the unswapped client point, since it is converted to a
                // real screen position.
                releaseCapture();
                ShowZoomMenu(client);
                return;
            }
    if (FindScrollBarAtPoint(p, v.x, v.y) >= 3) {
        releaseCapture();
        ShowZoomMenu(client);
        return;
    }
    // The press first selects as a left click at the same point; the point
    // is swapped like every other one, so a rotated view selects what lies
    // under the mouse.
    RangeViewOnLButtonDown(&dc, p, v.x, v.y, keys, nullptr);
    RangeViewOnLButtonUp(&dc, p, keys, nullptr);
    if (p->pi_Kind != KIND_ARRANGEMENT)
        return;
    // MouseMode 0 keeps the capture and leaves the action open for OnRButtonUp, which ends it with
    // CommitDraggedClip. The other modes finish here with the menu of the object the click has
    // just selected.
    if (MouseMode == 0)
        RangeViewOnRButtonDown(&dc, p, v.x, v.y, keys);
    else {
        releaseCapture();
        ShowObjectMenu(client);
    }
}

void CQav4View::OnRButtonUp(Point client, uint32_t keys) {
    releaseCapture();
    if (Projekt() == nullptr)
        return;
    ProjektInfo* target = TargetUnderCursor(client, nullptr);
    if (MouseMode == 0) {
        WindowDC dc(this, true);
        CommitDraggedClip(&dc, target, keys);
    }
}

void CQav4View::ShowZoomMenu(Point client) {
    Point s = clientToScreen(client);
    // A click at screen (500, 300) places this menu at (490, 289). The object menu goes the other
    // way, to (510, 310), and belongs to the project's frame instead of the main frame.
    ShowOwnerDrawMenu(IDM_ZOOM, {s.x - 10, s.y - 11}, MainFrameWindow());
}

void CQav4View::ShowObjectMenu(Point client) {
    ProjektInfo* p = Projekt();
    // The menu serves the first selected entry, not the one at the point. It relies on the click
    // that OnRButtonDown plays beforehand to have set the selection.
    PlayListEntry* entry = p ? FindFirstSelectedEntry(p) : nullptr;
    if (entry == nullptr || entry->ple_Sample == nullptr)
        return;
    // A synthesizer object opens its editor instead of a menu.
    if (IsSynthSample(entry->ple_Sample)) {
        ShowSynthEditor(entry);
        return;
    }
    const bool picture = (entry->ple_Sample->si_Flags & SI_PICTURE) != 0;
    Point s = clientToScreen(client);
    ShowOwnerDrawMenu(IsVideoSource(entry) || picture ? IDM_VIDEO_OBJECT : IDM_AUDIO_OBJECT,
                      {s.x + 10, s.y + 10}, dynamic_cast<Window*>(p->pi_FrameWnd));
}

// Works without a project too: the point then stays unswapped and ChooseViewCursor receives null.
int CQav4View::CursorAt(Point client) const {
    ProjektInfo* p = Projekt();
    const Point v = p && IsRotated(p) ? Point{client.y, client.x} : client;
    return ChooseViewCursor(p, v.x, v.y, CurrentViewCursorInputs(leftButtonDown_));
}

void ShowViewCursor(CQav4View* view, int cursor) {
    if (view == nullptr || !view->exists())
        return;
    // The double arrow is a system shape and needs no resource. An id without a picture ends at
    // the plain arrow.
    if (cursor == kCursorSizeWE)
        SetWindowCursor(view, CursorShape::SizeWE);
    else if (const CursorPicture* picture = ProgramCursor(cursor))
        SetWindowCursor(view, *picture);
    else
        SetWindowCursor(view, CursorShape::Arrow);
}

bool CQav4View::OnSetCursor() {
    if (!exists())
        return false;
    const int cursor = CursorAt(CursorPosition());
    LastViewCursor = cursor;
    // Elsewhere the window's own cursor, the arrow, comes back.
    ShowViewCursor(this, cursor);
    // False makes onMessage hand WM_SETCURSOR on to the base class as well.
    return cursor != 0;
}

// Looks at nothing but the sign of delta, so a turn of 120 and one of 360 both give one step.
void CQav4View::OnMouseWheel(int delta, uint32_t keys) {
    ProjektInfo* p = Projekt();
    if (p == nullptr || delta == 0)
        return;
    // Tested before Ctrl, so with both keys held the wheel zooms vertically.
    if (keys & MK_SHIFT) {
        if (delta > 0)
            ZoomInVertical(p);
        else
            ZoomOutVertical(p);
    } else if (keys & MK_CONTROL) {
        if (delta > 0)
            ZoomInView(p);
        else
            ZoomOutView(p);
    } else if (delta > 0) {
        ScrollViewLeft(p);
    } else {
        ScrollViewRight(p);
    }
}

// Repeats much of OnSetFocus on purpose of effect: a click in a view that already has the focus
// brings no focus message, yet must make its project current, for example after playback has
// ended.
void CQav4View::OnMouseActivate() {
    if (!hasFocus())
        setFocus();
    ProjektInfo* p = Projekt();
    if (p == nullptr)
        return;
    if (p->pi_Kind == KIND_PHYSICAL && gAppState)
        gAppState->as_ActivePhysicalProject = p;
    // During playback CurrentProjekt and the mixer stay with the project they have, whichever
    // window is clicked; as_ActivePhysicalProject follows the click regardless.
    if (!Playing()) {
        CurrentProjekt = p;
        if (p->pi_Kind == KIND_ARRANGEMENT)
            AttachMixerToProject(p);
    }
    UpdateTempoDisplay(p);
}

void CQav4View::OnSetFocus() {
    ProjektInfo* p = Projekt();
    if (p == nullptr)
        return;
    if (p->pi_Kind == KIND_PHYSICAL && gAppState)
        gAppState->as_ActivePhysicalProject = p;
    if (p->pi_FrameWnd != nullptr)
        UpdateProjectInfoText(p);
    UpdateTempoDisplay(p);
    if (!Playing()) {
        CurrentProjekt = p;
        if (p->pi_Kind == KIND_ARRANGEMENT)
            AttachMixerToProject(p);
    }
    // The playback settings show the rate of the project that has the focus.
    Neighbours().ShowPlaybackRate();
    if (PendingInsertProjekt != nullptr) {
        ProjektInfo* other = PendingInsertProjekt;
        // Taken out before the insertion runs, so a focus change during InsertOtherProject cannot
        // start it a second time.
        PendingInsertProjekt = nullptr;
        // The click that brought this window forward is not an edit.
        swallowNextLeftClick_ = true;
        // The armed project may have closed since.
        if (IsOpenProjekt(other))
            InsertOtherProject(p, other);
    }
}

// Sections that appear start with the range of an existing one: going from one to three copies
// section 0 into 1 and 2, going from two to three copies section 1 into 2.
void CQav4View::SetSectionCount(int count) {
    ProjektInfo* p = Projekt();
    if (p == nullptr || p->pi_ViewCount == count)
        return;
    const int was = p->pi_ViewCount;
    if (count == 1) {
        p->pi_ActiveView = 0;
        MarkActiveView(p);
    } else if (count == 2) {
        if (was == 1)
            CopyViewRange(p, 0, 1);
        // Index 2 does not exist with two sections, so the active mark falls back to 0; an active
        // section 0 or 1 is kept.
        if (p->pi_ActiveView == 2) {
            p->pi_ActiveView = 0;
            MarkActiveView(p);
        }
    } else {
        if (was == 1) {
            CopyViewRange(p, 0, 1);
            CopyViewRange(p, 0, 2);
        } else if (was == 2) {
            CopyViewRange(p, 1, 2);
        }
    }
    // The redraw below paints at once and reaches the window through pi_View, so the count and the
    // pointer must both be stored before it.
    p->pi_ViewCount = count;
    p->pi_View = this;
    RedrawProjectWindow(p);
}

void CQav4View::Transport(int id) {
    ProjektInfo* p = Projekt();
    // This id stops whether or not anything plays, and notifies the synths first.
    if (id == 32958) {
        NotifyAllSynths(10);
        StopPlayback();
        return;
    }
    // The other transport commands act as switches: sent while playing, they stop instead of
    // starting anew. Sending 102 twice therefore starts and then stops.
    if (Playing() || p == nullptr) {
        StopPlayback();
        return;
    }
    // The bits 0x08 and 0x40 exclude each other. With 102, flags of 0x41 become 0x09; with 32957,
    // 0x09 becomes 0x41; otherwise both bits are cleared and the rest is kept. PlayDocument comes
    // afterwards, so the flags are in place when it starts.
    if (id == 102)
        p->pi_PlayFlags = (p->pi_PlayFlags | 0x08) & ~0x40u;
    else if (id == 32957)
        p->pi_PlayFlags = (p->pi_PlayFlags | 0x40) & ~0x08u;
    else
        p->pi_PlayFlags &= ~(0x08u | 0x40u);
    if (ProfileNumber("Special", "AudioCDFileManager", 0))
        CurrentServices().StopCdAudio();
    NotifyAllSynths(8);
    PlayDocument(p, 0, 0);
}

CommandMap::UpdateHandler CQav4View::WithProject() {
    // Asks for the project at every update, so the item turns grey once the document has closed.
    return [this](int, CmdUI& ui) { ui.enable(Projekt() != nullptr); };
}

CommandMap::Handler CQav4View::OnProject(std::function<void(ProjektInfo*, int)> action) {
    // The project is looked up per call, not captured, and the action can rely on a non-null
    // pointer.
    return [this, action = std::move(action)](int id) {
        if (ProjektInfo* p = Projekt())
            action(p, id);
    };
}

void CQav4View::BindCommands() {
    BindDisplayCommands();
    BindProjectCommands();
    // Kept in a map of their own so that HandlesCommand and onUpdateCommandUI, which ask commands_
    // alone, do not count these ids.
    swallowed_.ignore({ID_IGNORED_32897, ID_IGNORED_32907, ID_IGNORED_32865, ID_IGNORED_32905,
                       ID_IGNORED_32906, ID_IGNORED_32917, ID_IGNORED_32932, ID_ESCAPE,
                       ID_IGNORED_32972, ID_IGNORED_32982});
}

void CQav4View::BindDisplayCommands() {
    CommandMap& m = commands_;

    // The count comes from the distance to the first id, so the ids must be consecutive:
    // ID_ONE_SECTION + 2 gives three sections.
    m.onRange(ID_ONE_SECTION, ID_THREE_SECTIONS,
              [this](int id) { SetSectionCount(id - ID_ONE_SECTION + 1); });
    m.onUpdateRange(ID_ONE_SECTION, ID_THREE_SECTIONS, [this](int id, CmdUI& ui) {
        ProjektInfo* p = Projekt();
        ui.enable(p != nullptr);
        ui.setCheck(p && p->pi_ViewCount == id - ID_ONE_SECTION + 1 ? 1 : 0);
    });
    m.on(ID_INSERT_PROJECT_AT_CURSOR, [this](int) {
        if (ProjektInfo* p = Projekt(); RequireArrangement(p))
            InsertProjektAtCursor(p);
    });
    m.onRange(ID_SNAP_START_RIGHT, ID_SNAP_END_LEFT, [this](int id) {
        // Indexed by the distance from ID_SNAP_START_RIGHT, so the order must follow the ids: the
        // third id, at distance 2, passes 3.
        static const int32_t kKinds[] = {1, 0, 3, 2};
        if (ProjektInfo* p = Projekt(); RequirePhysicalProject(p))
            SnapRangeToZeroCrossing(p, kKinds[id - ID_SNAP_START_RIGHT]);
    });
    m.onUpdateRange(ID_SNAP_START_RIGHT, ID_SNAP_END_LEFT, [this](int, CmdUI& ui) {
        ProjektInfo* p = Projekt();
        ui.enable(p != nullptr && p->pi_Kind == KIND_PHYSICAL);
    });
    // Stays armed until a project window takes the focus or this project's view is destroyed.
    // Arming another project replaces it.
    m.on(ID_ARM_PROJECT_INSERT, OnProject([](ProjektInfo* p, int) { PendingInsertProjekt = p; }));
    using Offer = ShellNeighbours::Offer;
    // The inner lambda copies what, since it is called after this function has returned, and it
    // asks the neighbours afresh at each call.
    const auto offered = [](Offer what) { return [what] { return Neighbours().Offers(what); }; };
    m.onOffered(
        ID_PLAYBACK_SETTINGS, [](int) { Neighbours().TogglePlaybackParamsDlg(); },
        offered(Offer::PlaybackSettings));
    m.onOffered(
        ID_MEMORY_OVERVIEW, [](int) { Neighbours().RunMemoryInfoDlg(); },
        offered(Offer::MemoryInfo));
    m.on(ID_RULER, OnProject([](ProjektInfo* p, int) {
             p->pi_CursorStripRaised = !p->pi_CursorStripRaised;
             RedrawProjectWindow(p);
         }));
    m.onUpdate(ID_RULER, [this](int, CmdUI& ui) {
        ProjektInfo* p = Projekt();
        ui.enable(p != nullptr);
        ui.setCheck(p && p->pi_CursorStripRaised ? 1 : 0);
    });
    m.on(ID_THREE_SECTION_ZOOM, OnProject([this](ProjektInfo* p, int) {
             const bool changed = p->pi_ViewCount != 3;
             if (changed) {
                 p->pi_ViewCount = 3;
                 // The third section needs its geometry before SetThreeViewZoom works on it; the
                 // redraw further down would come too late for that.
                 RenderBackdrop();
             }
             SetThreeViewZoom(p, changed ? 1 : 0);
             if (changed)
                 RedrawProjectWindow(p);
         }));
    // The pen styles in the order of the items: solid, dash, dot,
    // dash-dot-dot, dash-dot.
    static constexpr int kPenStyles[] = {0, 1, 2, 4, 3};
    m.onRange(ID_RULER_PEN_FIRST, ID_RULER_PEN_LAST,
              [](int id) { RulerPenStyle = kPenStyles[id - ID_RULER_PEN_FIRST]; });
    m.onUpdateRange(ID_RULER_PEN_FIRST, ID_RULER_PEN_LAST, [](int id, CmdUI& ui) {
        // The pen style is one value for the program and not part of a project, so the items work
        // without one.
        ui.enable(true);
        ui.setCheck(RulerPenStyle == kPenStyles[id - ID_RULER_PEN_FIRST] ? 1 : 0);
    });
    m.onRange(ID_VIEW_STYLE_FIRST, ID_VIEW_STYLE_SECOND, OnProject([](ProjektInfo* p, int id) {
                  p->pi_ViewMode = id - ID_VIEW_STYLE_FIRST;
                  RedrawProjectWindow(p);
              }));
    m.onUpdateRange(ID_VIEW_STYLE_FIRST, ID_VIEW_STYLE_SECOND, [this](int id, CmdUI& ui) {
        ProjektInfo* p = Projekt();
        ui.enable(p != nullptr);
        // Compares the lowest bit alone, so other bits in pi_ViewMode do not disturb the check
        // mark.
        ui.setCheck(p && (p->pi_ViewMode & 1) == id - ID_VIEW_STYLE_FIRST ? 1 : 0);
    });
    m.onOffered(ID_VIEW_STYLE, OnProject([](ProjektInfo* p, int) { RunDisplayOptionsDialog(p); }),
                [] { return ViewEntryPointReady(ViewEntryPoint::DisplayOptions); });
    m.on(ID_TOGGLE_VIEW_STYLE, OnProject([](ProjektInfo* p, int) {
             // Flips the lowest bit and keeps the others. The entry bitmaps are marked stale
             // before the redraw, so that it does not reuse pictures made in the former style.
             p->pi_ViewMode ^= 1;
             MarkAllEntryBitmapsStale(p);
             RedrawArrangement(p);
         }));
}

void CQav4View::BindProjectCommands() {
    CommandMap& m = commands_;
    const auto withProject = WithProject();

    for (int id : {ID_PLAY, ID_LOOP, ID_PLAY_INTO_LOOP, ID_STOP})
        m.on(id, [this](int which) { Transport(which); });
    m.onRange(ID_ZOOM_1S, ID_ZOOM_30MIN, OnProject([](ProjektInfo* p, int id) {
                  // One entry for each id from ID_ZOOM_1S on, in id order: the fourth id shows 600
                  // seconds, ten minutes.
                  static const double kSeconds[] = {1, 10, 60, 600, 1800};
                  ZoomViewToSeconds(p, kSeconds[id - ID_ZOOM_1S]);
              }));
    m.on(ID_ZOOM_MARKED, OnProject([](ProjektInfo* p, int) { ShowMarkedRange(p, 1); }));
    // This range runs on past ID_ZOOM_30MIN, so ID_ZOOM_MARKED has to be numbered after the fixed
    // times.
    m.onUpdateRange(ID_ZOOM_1S, ID_ZOOM_MARKED, withProject);
    m.on(ID_CLOSE_ALL_PROJECTS, [](int) { CloseAllProjects(); });
    for (int id : {ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW})
        m.on(id, OnProject([this](ProjektInfo* p, int which) { Print(p, which); }));
    // The table supplies the ids, so a range added to it is bound and enabled here without further
    // code.
    for (const ViewCommandRange& r : kModelViewCommands) {
        m.onRange(r.first, r.last, [this](int id) { RunModelViewCommand(Projekt(), id); });
        m.onUpdateRange(r.first, r.last, withProject);
    }
    m.on(ID_BPM_SETTINGS, OnProject([](ProjektInfo* p, int) {
             // The dialog edits a copy; when it returns false, this handler leaves pi_Tempo alone.
             double tempo = p->pi_Tempo;
             if (Neighbours().RunBpmSettingsDlg(p, tempo))
                 p->pi_Tempo = tempo;
         }));
    m.on(ID_GRID_SETTINGS,
         OnProject([](ProjektInfo* p, int) { Neighbours().RunGridSettingsDlg(p); }));
    m.onUpdate(ID_BPM_SETTINGS, withProject);
    m.onUpdate(ID_GRID_SETTINGS, withProject);
    m.on(ID_POSITION_ENTRY,
         OnProject([](ProjektInfo* p, int) { Neighbours().RunPositionEntryDlg(p); }));
    m.onUpdate(ID_POSITION_ENTRY, withProject);
    m.on(ID_OBJECT_OPTIONS, OnProject([](ProjektInfo* p, int) {
             // onCommand does not consult the update handler below, so the kind is tested here as
             // well.
             if (p->pi_Kind != KIND_PHYSICAL) {
                 MessageBoxId(IDS_ONLY_PHYSICAL_PROJECTS, kBoxOk);
                 return;
             }
             Neighbours().RunObjectOptionsDlg();
         }));
    m.onUpdate(ID_OBJECT_OPTIONS, [this](int, CmdUI& ui) {
        ui.enable(Projekt() != nullptr && Projekt()->pi_Kind == KIND_PHYSICAL);
    });
}

void CQav4View::Print(ProjektInfo* p, int id) {
    // Paper and screen share the same drawing path, backdrop first and tracks over it. The page
    // rectangle is not used.
    auto page = [this](Canvas& dc, const Rect&) {
        OnEraseBkgnd(dc);
        OnDraw(dc);
    };
    if (id == ID_FILE_PRINT)
        PrintDocument(this, p->pi_InfoText, page);
    else
        PrintPreview(this, p->pi_InfoText, page);
}

bool CQav4View::onCommand(int id) {
    // A true result ends the command's route; the swallowed ids are tried after commands_ has
    // declined.
    return commands_.dispatch(id) || swallowed_.dispatch(id);
}

bool CQav4View::HandlesCommand(int id) const {
    return commands_.hasHandler(id);
}

bool CQav4View::onUpdateCommandUI(int id, CmdUI& ui) {
    // The swallowed ids keep the state the rest of the route gives them.
    return commands_.dispatchUpdate(id, ui);
}

LResult CQav4View::onMessage(uint32_t msg, WParam wp, LParam lp) {
    ProjektInfo* p = Projekt();
    const uint32_t keys = static_cast<uint32_t>(wp);
    switch (msg) {
    case WM_SIZE: {
        // The base class handles the new size before the layout is computed for it.
        LResult r = Window::onMessage(msg, wp, lp);
        if (p) {
            p->pi_View = this;
            RenderBackdrop();
        }
        return r;
    }
    // The canvas comes in lParam here, but in wParam for WM_ERASEBKGND.
    case WM_PAINT:
        if (auto* dc = CanvasFromParam(lp))
            OnDraw(*dc);
        return 0;
    case WM_ERASEBKGND:
        if (auto* dc = CanvasFromParam(wp))
            return OnEraseBkgnd(*dc);
        // Nonzero reports the background as erased.
        return 1;
    case WM_LBUTTONDOWN:
        Window::onMessage(msg, wp, lp);
        OnLButtonDown(ViewPoint(lp), keys);
        return 0;
    case WM_LBUTTONUP:
        Window::onMessage(msg, wp, lp);
        // Unlike the press, the release hands over the raw client point: TargetUnderCursor
        // converts it to screen coordinates, which a swapped point would put in the wrong place.
        OnLButtonUp(PointFromLParam(lp), keys);
        return 0;
    case WM_MOUSEMOVE:
        // Stored before OnSetCursor below reads it, and unswapped, because CursorAt does the swap.
        cursorPosition_ = PointFromLParam(lp);
        Window::onMessage(msg, wp, lp);
        OnMouseMove(PointFromLParam(lp), keys);
        OnSetCursor();
        return 0;
    case WM_SETFOCUS:
        Window::onMessage(msg, wp, lp);
        OnSetFocus();
        return 0;
    case WM_RBUTTONDOWN:
        Window::onMessage(msg, wp, lp);
        OnRButtonDown(PointFromLParam(lp), keys);
        return 0;
    case WM_RBUTTONUP:
        Window::onMessage(msg, wp, lp);
        OnRButtonUp(PointFromLParam(lp), keys);
        return 0;
    case WM_RBUTTONDBLCLK:
        if (p && MouseMode == 0) {
            Point v = ViewPoint(lp);
            OpenObjectAtPoint(p, v.x, v.y, keys);
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        if (p) {
            Point v = ViewPoint(lp);
            WindowDC dc(this, true);
            RangeViewOnLButtonDblClk(&dc, p, v.x, v.y, keys);
        }
        return 0;
    case WM_MBUTTONDOWN:
        Window::onMessage(msg, wp, lp);
        if (p)
            TogglePlayback(p, 0);
        return 0;
    case WM_KEYDOWN:
        // The previous-state bit marks an auto-repeated key, so holding the space bar toggles
        // playback once. Other keys end here with 0.
        if (p && wp == VK_SPACE && !(lp & kKeyPreviousState)) {
            TogglePlayback(p, 0);
            return Window::onMessage(msg, wp, lp);
        }
        return 0;
    case WM_KEYUP:
        return 0;
    // wParam holds the address of a DroppedFiles record, which is read during the call and not
    // freed here.
    case WM_DROPFILES:
        if (p && wp)
            OnDropFiles(p, *reinterpret_cast<const platform::DroppedFiles*>(wp));
        return 0;
    case WM_SETCURSOR:
        // A zero lParam brings no position, so the one from the last mouse message stays in use.
        if (lp != 0)
            cursorPosition_ = PointFromLParam(lp);
        return OnSetCursor() ? 1 : Window::onMessage(msg, wp, lp);
    case WM_MOUSEWHEEL:
        // The high word is a signed turn: 0xFF88 becomes -120 through the cast. The low word holds
        // the keys.
        OnMouseWheel(static_cast<int16_t>(wp >> 16), keys & 0xFFFF);
        return 0;
    case WM_DROP_MEDIA:
    case WM_IGNORED_51:
    case WM_DRAG_MEDIA_OVER:
        // These messages carry the screen x in wParam and y in lParam, not both packed into one
        // value.
        return OnMediaBrowserMessage(p, msg, {int32_t(wp), int32_t(lp)});
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

LResult CQav4View::OnMediaBrowserMessage(ProjektInfo* p, uint32_t msg, Point screen) {
    if (p == nullptr || msg == WM_IGNORED_51)
        return 1;
    // Packed into an LParam again because ViewPoint takes one and does the swap for rotated
    // projects.
    const Point v = ViewPoint(LParamFromPoint(screenToClient(screen)));
    if (msg == WM_DROP_MEDIA)
        DropMediaOnView(p, v.x, v.y);
    else
        DragMediaOverView(p, v.x, v.y);
    return 1;
}

void CQav4View::OnDropFiles(ProjektInfo* p, const platform::DroppedFiles& drop) {
    // Refused names do not stop the drop; the accepted paths are still handed on below.
    if (!drop.refused.empty()) {
        // One message names every file of the drop the code page cannot hold.
        std::string names;
        for (const std::string& name : drop.refused)
            names += (names.empty() ? "" : "\n") + platform::Cp1252FromUtf8(name);
        char text[kResStringBufferSize + 1024];
        // The resource string is the format and takes the names as its argument. A list too long
        // for the buffer is cut off, still with its terminating zero.
        std::snprintf(text, sizeof text, LoadResString(IDS_NAME_OUTSIDE_CODE_PAGE), names.c_str());
        CurrentServices().MessageBox(text, kBoxOk | kBoxIconExclamation);
    }
    // Builds one block of zero-terminated paths closed by an extra zero: a.wav and b.wav become
    // a.wav, 0, b.wav, 0, 0. This is why c_str() is passed on without a length, and why the parts
    // are joined with explicit zeros.
    std::string paths;
    for (const std::string& path : drop.paths)
        paths.append(path).push_back('\0');
    paths.push_back('\0');
    const Point v = ViewPoint(LParamFromPoint(drop.point));
    DropFilesOnView(p, paths.c_str(), v.x, v.y);
}

int RedrawProjectWindow(ProjektInfo* p) {
    auto* view = p ? static_cast<CQav4View*>(p->pi_View) : nullptr;
    if (view == nullptr || !view->exists() || p->pi_FrameWnd == nullptr)
        return 0;
    view->invalidate(true);
    // Paints before returning instead of waiting for the next paint message, so callers must have
    // stored their changes first.
    view->updateWindow();
    return 1;
}

int RequirePhysicalProject(ProjektInfo* p) {
    return CurrentServices().RequirePhysicalProject(p);
}

int RequireArrangement(ProjektInfo* p) {
    return CurrentServices().RequireArrangement(p);
}
