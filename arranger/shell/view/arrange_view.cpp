#include "arranger/shell/view/arrange_view.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "arranger/audio/engine_links.h"
#include "arranger/audio/play_unit.h"
#include "arranger/audio/realtime_effects.h"
#include "arranger/audio/synth_host.h"
#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/object_drag.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/edit/sample_edits.h"
#include "arranger/model/files/file_dialog.h"
#include "arranger/model/files/media_loader.h"
#include "arranger/model/files/project_io.h"
#include "arranger/model/project/document_core.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/project/ranges_cursors.h"
#include "arranger/model/project/records.h"
#include "arranger/model/project/view_entry_points.h"
#include "arranger/model/project/view_geometry.h"
#include "arranger/model/project/view_zoom.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/controls/owner_draw_menu.h"
#include "arranger/shell/frame/app.h"
#include "arranger/shell/frame/main_frame.h"
#include "arranger/shell/frame/neighbours.h"
#include "arranger/shell/frame/project_frame.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "arranger/shell/view/formatting.h"
#include "platform/core/codepage.h"
#include "platform/ui/core/file_drop.h"
#include "platform/ui/cursor.h"
#include "platform/ui/resources.h"
#include "platform/ui/standard_dialogs.h"
#include "resources/arranger/resource.h"

using namespace platform;

int LastViewCursor = 0;
int LastViewMenu = 0;
int DragCrossesWindows = 0;
int LeftButtonDown = 0;
int SwallowNextLeftClick = 0;
ProjektInfo* PendingInsertProjekt = nullptr;

namespace {
constexpr uint32_t kRedrawPending = 0x02; // of pi_Flags2
constexpr uint32_t WM_SETCURSOR = 0x0020;

// The made picture of a cursor resource, read once per file; null when
// the current resources have none.
const CursorPicture* ProgramCursor(int id) {
    static std::map<std::string, CursorPicture> pictures;
    const std::string path = ResourceCursorPath(id);
    if (path.empty())
        return nullptr;
    auto it = pictures.find(path);
    if (it == pictures.end())
        it = pictures.emplace(path, LoadCursorFile(path)).first;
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
    return PlayingFlag.load() != 0;
}

void ShowOwnerDrawMenu(int menuId, Point screen, Window* owner) {
    LastViewMenu = menuId;
    ShowSkinnedMenu(menuId, screen, owner);
}

bool IsOpenProjekt(const ProjektInfo* p) {
    if (p == nullptr || gAppState == nullptr)
        return false;
    for (NodeRange<ProjektInfo> projects : {PhysicalProjects(), Arrangements()})
        for (ProjektInfo* n : projects)
            if (n == p)
                return true;
    return false;
}

// The rows whose dialogs other windows will own: shown grey, they do nothing.
bool DialogNotBuilt(int id) {
    switch (id) {
    case 32937:
    case 32961:
    case 32966:
    case 32971:
        return true;
    default:
        return false;
    }
}

// The command ids whose handler ends in an entry point still empty.
bool WaitsForEntryPoint(int id) {
    switch (id) {
    case 32948:
        return !ViewEntryPointReady(ViewEntryPoint::DisplayOptions);
    default:
        return false;
    }
}
} // namespace

CQav4View::CQav4View(Document& document) : document_(document) {
    acceptFiles(true);
}

CQav4View::~CQav4View() {
    if (ProjektInfo* p = Projekt(); p && p->pi_View == this)
        p->pi_View = nullptr;
    if (ProjektInfo* p = Projekt(); p && p == PendingInsertProjekt)
        PendingInsertProjekt = nullptr;
    ForgetTrackSurfaces(this);
    if (exists())
        destroy();
}

ProjektInfo* CQav4View::Projekt() const {
    return documentGone_ ? nullptr : static_cast<CQav4Doc&>(document_).m_Projekt;
}

ProjektInfo* ProjektOfView(Window* view) {
    auto* v = dynamic_cast<CQav4View*>(view);
    return v ? v->Projekt() : nullptr;
}

Point CQav4View::ViewPoint(LParam lp) const {
    Point p = PointFromLParam(lp);
    return IsRotated(Projekt()) ? Point{p.y, p.x} : p;
}

void CQav4View::OnDraw(Canvas& dc) {
    ProjektInfo* p = Projekt();
    if (p == nullptr)
        return;
    if (strcasecmp(p->pi_Name, "Undo") == 0) {
        if (auto* frame = dynamic_cast<CQavMDIChildWnd*>(p->pi_FrameWnd);
            frame && !frame->isIconic()) {
            // Minimising resizes the view and frees the image this paint
            // would draw on.
            frame->show(FrameShow::Minimised);
            return;
        }
    }
    if (RecordDialog != nullptr) {
        p->pi_Flags2 |= kRedrawPending;
        return;
    }
    p->pi_View = this;
    RenderBackdrop();
    PaintArrangement(p, dc);
    UpdateProjectInfoText(p);
    if (RecordDialog != nullptr)
        p->pi_Flags2 |= kRedrawPending;
    else
        p->pi_Flags2 &= ~kRedrawPending;
}

// The project whose arrangement view lies under the cursor when a drag
// crosses windows, with the point in that view's coordinates; else the own.
ProjektInfo* CQav4View::TargetUnderCursor(Point& point, bool* overProject) const {
    if (overProject)
        *overProject = true;
    if (!DragCrossesWindows)
        return Projekt();
    Point screen = clientToScreen(point);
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
    DragCrossesWindows = 0;
    setCapture();
    OnMouseActivate();
    if (SwallowNextLeftClick) {
        SwallowNextLeftClick = 0;
        return;
    }
    ProjektInfo* projekt = Projekt();
    if (projekt == nullptr)
        return;
    LeftButtonDown = 1;
    WindowDC dc(this, true);
    RangeViewOnLButtonDown(&dc, projekt, p.x, p.y, keys, nullptr);
}

void CQav4View::OnLButtonUp(Point client, uint32_t keys) {
    releaseCapture();
    if (Projekt() == nullptr)
        return;
    ProjektInfo* target = TargetUnderCursor(client, nullptr);
    LeftButtonDown = 0;
    WindowDC dc(this, true);
    RangeViewOnLButtonUp(&dc, target, keys, nullptr);
}

void CQav4View::OnMouseMove(Point client, uint32_t keys) {
    if (Projekt() == nullptr)
        return;
    bool over = true;
    ProjektInfo* target = TargetUnderCursor(client, &over);
    if (!over)
        return;
    if (IsRotated(target))
        client = {client.y, client.x};
    WindowDC dc(this, true);
    RangeViewOnMouseMove(&dc, target, client.x, client.y, keys & MK_SHIFT, nullptr);
}

void CQav4View::OnRButtonDown(Point client, uint32_t keys) {
    DragCrossesWindows = 0;
    setCapture();
    OnMouseActivate();
    ProjektInfo* p = Projekt();
    if (p == nullptr)
        return;
    ActivateProjectWindow(p);
    const Point v = IsRotated(p) ? Point{client.y, client.x} : client;
    if (FindCursorAtPoint(p, v.x, v.y, keys, 0, nullptr))
        return;
    WindowDC dc(this, true);
    const int views = std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews);
    for (int j = 0; j < views; ++j)
        for (int b : {kButtonZoomOut, kButtonZoomIn, kButtonPageLeft, kButtonPageRight})
            if (HitTestViewButton(&p->pi_ViewButtons[j][b], v.x, v.y)) {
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
    ShowOwnerDrawMenu(IDM_ZOOM, {s.x - 10, s.y - 11}, g_pMainFrame);
}

void CQav4View::ShowObjectMenu(Point client) {
    ProjektInfo* p = Projekt();
    PlayListEntry* entry = p ? FindFirstSelectedEntry(p) : nullptr;
    if (entry == nullptr || entry->ple_Sample == nullptr)
        return;
    // A synthesizer object opens its editor, which comes with the
    // synthesizer windows; until then it has no menu.
    if (IsSynthSample(entry->ple_Sample))
        return;
    const bool picture = (entry->ple_Sample->si_Flags & SI_PICTURE) != 0;
    Point s = clientToScreen(client);
    ShowOwnerDrawMenu(IsVideoSource(entry) || picture ? IDM_VIDEO_OBJECT : IDM_AUDIO_OBJECT,
                      {s.x + 10, s.y + 10}, dynamic_cast<Window*>(p->pi_FrameWnd));
}

int CQav4View::CursorAt(Point client) const {
    ProjektInfo* p = Projekt();
    if (p == nullptr)
        return 0;
    const Point v = IsRotated(p) ? Point{client.y, client.x} : client;
    if (MouseDragInProgress())
        return kCursorSizeWE;
    const int bar = FindScrollBarAtPoint(p, v.x, v.y);
    if (bar >= 3 && bar < 3 + kMaxViews) {
        const ScrollBarRect& r = p->pi_HScrollBars[bar - 3];
        SampleInfo* first = TrackAt(p, p->pi_FirstVisibleTrack);
        if (first == nullptr)
            return 0;
        ViewRect axis{};
        axis.vr_Left = r.left;
        axis.vr_Width = r.width;
        axis.vr_End = p->pi_Size;
        const int x0 = SampleToPixelX(&axis, first->si_Views[bar - 3].vr_Start);
        const int x1 = SampleToPixelX(&axis, first->si_Views[bar - 3].vr_End);
        if (ScrollBarDragType() != 0)
            return kCursorSizeWE;
        if (x1 - x0 > 7 && ((v.x >= x0 - 1 && v.x <= x0 + 3) || (v.x >= x1 - 3 && v.x <= x1 + 1)))
            return kCursorSizeWE;
        return 0;
    }
    if (p->pi_Kind != KIND_ARRANGEMENT || !(MouseMode & 0x0002) || ClipDragPending())
        return 0;
    const int trackIndex = FindTrackAtPoint(p, v.x, v.y);
    SampleInfo* track = trackIndex >= 0 ? TrackAt(p, trackIndex) : nullptr;
    ViewRect* view = FindViewRectAtPoint(p, v.x, v.y);
    if (track == nullptr || view == nullptr)
        return 0;
    const int32_t pos = PixelXToSample(view, v.x);
    const int32_t value = PixelYToValue(view, v.y);
    const uint32_t high = (MouseMode >> 8) & 0xFF;
    for (PlayListEntry* e : Entries(track)) {
        if (pos < e->ple_Start || pos > e->ple_End || value > EntryTopValue(*e))
            continue;
        if (high & 0x10)
            return 1012;
        if (high & 0x08)
            return 1013;
        if (high & 0x20)
            return 1014;
        if (high & 0x80)
            return 1015;
        if (high & 0x02)
            return 1016;
        if (high & 0x04)
            return 1017;
        auto on = [&](const EntryRect& r) { return InsideEntryHandle(*e, r, *view, v.x, v.y); };
        if (on(e->ple_FadeOutRect) || on(e->ple_VolumeRect))
            return 1009;
        if (on(e->ple_FadeInRect))
            return 1007;
        if (on(e->ple_LeftEdgeRect))
            return 1010;
        if (on(e->ple_RightEdgeRect)) {
            const bool video = IsVideoKind(e->ple_Sample);
            return ((high & 0x40) && video) || (e->ple_Flags & PLE_STRETCH_WITH_LENGTH) ? 1018
                                                                                        : 1010;
        }
        return LeftButtonDown ? 1011 : 1008;
    }
    return 0;
}

void ShowViewCursor(CQav4View* view, int cursor) {
    if (view == nullptr || !view->exists())
        return;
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
    return cursor != 0;
}

void CQav4View::OnMouseWheel(int delta, uint32_t keys) {
    ProjektInfo* p = Projekt();
    if (p == nullptr || delta == 0)
        return;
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

void CQav4View::OnMouseActivate() {
    if (!hasFocus())
        setFocus();
    ProjektInfo* p = Projekt();
    if (p == nullptr)
        return;
    if (p->pi_Kind == KIND_PHYSICAL && gAppState)
        gAppState->as_ActivePhysicalProject = p;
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
    if (PendingInsertProjekt != nullptr) {
        ProjektInfo* other = PendingInsertProjekt;
        PendingInsertProjekt = nullptr;
        // The click that brought this window forward is not an edit.
        SwallowNextLeftClick = 1;
        // The armed project may have closed since.
        if (IsOpenProjekt(other))
            InsertOtherProject(p, other);
    }
}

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
    p->pi_ViewCount = count;
    p->pi_View = this;
    RedrawProjectWindow(p);
}

void CQav4View::Transport(int id) {
    ProjektInfo* p = Projekt();
    if (id == 32958) {
        NotifyAllSynths(10);
        StopPlayback();
        return;
    }
    if (Playing() || p == nullptr) {
        StopPlayback();
        return;
    }
    if (id == 102)
        p->pi_PlayFlags = (p->pi_PlayFlags | 0x08) & ~0x40u;
    else if (id == 32957)
        p->pi_PlayFlags = (p->pi_PlayFlags | 0x40) & ~0x08u;
    else
        p->pi_PlayFlags &= ~(0x08u | 0x40u);
    if (theApp.GetProfileNumber("Special", "AudioCDFileManager", 0))
        CurrentServices().StopCdAudio();
    NotifyAllSynths(8);
    PlayDocument(p, 0, 0);
}

void RunViewFileLoad(int id) {
    char folder[kMaxPath];
    char name[kMaxPath] = "";
    const bool arrangement = id == 32899;
    std::snprintf(folder, sizeof folder, "%s", arrangement ? VipDirectory : HDDirectory);
    const uint32_t title = id == 32898 ? 1854 : id == 32899 ? 1852 : 1855;
    const uint32_t filter = id == 32898 ? 1842 : id == 32899 ? 1844 : 1845;
    if (!DoFileDialog(title, folder, sizeof folder, name, sizeof name, filter))
        return;
    if (arrangement)
        LoadProject(LastChosenPath, nullptr, 0);
    else
        ShowInOwnWindow(OpenMediaFile(LastChosenPath, nullptr, id == 32898 ? 2 : 32, 1));
}

void LoadArrangementWithDialog() {
    char folder[kMaxPath];
    char name[kMaxPath] = "";
    std::snprintf(folder, sizeof folder, "%s", VipDirectory);
    if (!DoFileDialog(1852, folder, name, 1844))
        return;
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%s", LastChosenPath);
    ChangeFileExtension(path, ".VIP", 1);
    LoadProject(path, nullptr, 1);
}

void CQav4View::ChooseColour(int id) {
    uint32_t& colour = id == 32930   ? WaveformColour()
                       : id == 32931 ? SectionBackgroundColour()
                                     : RulerTickColour();
    ColorRef chosen = colour;
    if (!ChooseColourDialog(this, chosen) || chosen == colour)
        return;
    colour = chosen;
    for (ProjektInfo* p : OpenProjectsInSearchOrder()) {
        const bool physical = p->pi_Kind == KIND_PHYSICAL;
        const bool redraw = id == 32930   ? physical
                            : id == 32931 ? true
                                          : p->pi_CursorStripRaised != 0;
        if (redraw)
            RedrawArrangement(p);
    }
}

void CQav4View::ChooseFont() {
    LogFont lf = theApp.ProgramFont().description();
    if (!ChooseFontDialog(this, lf, 11))
        return;
    theApp.SetProgramFont(lf);
    if (ProjektInfo* p = Projekt())
        RedrawArrangement(p);
}

bool CQav4View::onCommand(int id) {
    ProjektInfo* p = Projekt();
    switch (id) {
    case 32787:
    case 32788:
    case 32789:
        SetSectionCount(id - 32786);
        return true;
    case 32809:
        if (RequireArrangement(p))
            InsertProjektAtCursor(p);
        return true;
    case 32877:
    case 32878:
    case 32879:
    case 32880: {
        static const int32_t kKinds[] = {1, 0, 3, 2};
        if (RequirePhysicalProject(p))
            SnapRangeToZeroCrossing(p, kKinds[id - 32877]);
        return true;
    }
    case 33058:
        if (p)
            PendingInsertProjekt = p;
        return true;
    case 32954:
        Neighbours().TogglePlaybackParamsDlg();
        return true;
    case 32882:
        if (p) {
            p->pi_CursorStripRaised = !p->pi_CursorStripRaised;
            RedrawProjectWindow(p);
        }
        return true;
    case 32890:
        if (p) {
            const bool changed = p->pi_ViewCount != 3;
            if (changed) {
                p->pi_ViewCount = 3;
                RenderBackdrop();
            }
            SetThreeViewZoom(p, changed ? 1 : 0);
            if (changed)
                RedrawProjectWindow(p);
        }
        return true;
    case 32892:
    case 32893:
    case 32894:
    case 32895:
    case 32896: {
        static const int kStyles[] = {0, 1, 2, 4, 3};
        RulerPenStyle = kStyles[id - 32892];
        return true;
    }
    case 32897:
    case 32907:
    case 32865:
    case 32905:
    case 32906:
    case 32917:
    case 32932:
    case 32959:
    case 32972:
    case 32982:
        return true;
    case 32898:
    case 32899:
    case 32983:
        RunViewFileLoad(id);
        return true;
    case 32930:
    case 32931:
    case 32965:
        ChooseColour(id);
        return true;
    case 32946:
    case 32947:
        if (p) {
            p->pi_ViewMode = id - 32946;
            RedrawProjectWindow(p);
        }
        return true;
    case 32948:
        if (p)
            RunDisplayOptionsDialog(p);
        return true;
    case 32949:
        if (p) {
            p->pi_ViewMode ^= 1;
            MarkAllEntryBitmapsStale(p);
            RedrawArrangement(p);
        }
        return true;
    case 32950:
        ChooseFont();
        return true;
    case 102:
    case 32956:
    case 32957:
    case 32958:
        Transport(id);
        return true;
    case 33460:
    case 33461:
    case 33462:
    case 33463:
    case 33464:
        if (p) {
            static const double kSeconds[] = {1, 10, 60, 600, 1800};
            ZoomViewToSeconds(p, kSeconds[id - 33460]);
        }
        return true;
    case 33465:
        if (p)
            ShowMarkedRange(p, 1);
        return true;
    case 32975:
        Neighbours().RunMemoryInfoDlg();
        return true;
    case 32937:
    case 32961:
    case 32966:
    case 32971:
        return true;
    case 32980:
        CloseAllProjects();
        return true;
    case 57607:
    case 57609: {
        if (p == nullptr)
            return true;
        auto page = [this](Canvas& dc, const Rect&) {
            OnEraseBkgnd(dc);
            OnDraw(dc);
        };
        if (id == 57607)
            PrintDocument(this, p->pi_InfoText, page);
        else
            PrintPreview(this, p->pi_InfoText, page);
        return true;
    }
    default:
        return RunModelViewCommand(p, id);
    }
}

bool CQav4View::HandlesCommand(int id) {
    using Offer = ShellNeighbours::Offer;
    if (id == 32954)
        return Neighbours().Offers(Offer::PlaybackSettings);
    if (id == 32975)
        return Neighbours().Offers(Offer::MemoryInfo);
    static const int kIds[] = {32787, 32788, 32789, 32809, 32877, 32878, 32879, 32880, 32882,
                               32890, 32892, 32893, 32894, 32895, 32896, 32898, 32899, 32983,
                               32930, 32931, 32965, 32946, 32947, 32948, 32949, 32950, 102,
                               32956, 32957, 32958, 32980, 33058, 57607, 57609};
    return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds) ||
           (id >= 33460 && id <= 33465) || RunsModelViewCommand(id);
}

bool CQav4View::onUpdateCommandUI(int id, CmdUI& ui) {
    if (WaitsForEntryPoint(id)) {
        ui.enable(false);
        return true;
    }
    ProjektInfo* p = Projekt();
    static const int kStyles[] = {0, 1, 2, 4, 3};
    switch (id) {
    case 32787:
    case 32788:
    case 32789:
        ui.enable(p != nullptr);
        ui.setCheck(p && p->pi_ViewCount == id - 32786 ? 1 : 0);
        return true;
    case 32882:
        ui.enable(p != nullptr);
        ui.setCheck(p && p->pi_CursorStripRaised ? 1 : 0);
        return true;
    case 32892:
    case 32893:
    case 32894:
    case 32895:
    case 32896:
        ui.enable(true);
        ui.setCheck(RulerPenStyle == kStyles[id - 32892] ? 1 : 0);
        return true;
    case 32946:
    case 32947:
        ui.enable(p != nullptr);
        ui.setCheck(p && (p->pi_ViewMode & 1) == id - 32946 ? 1 : 0);
        return true;
    case 32809:
    case 32890:
    case 32898:
    case 32899:
    case 32983:
    case 32930:
    case 32931:
    case 32965:
    case 32949:
    case 32950:
    case 102:
    case 32956:
    case 32957:
    case 32958:
    case 32980:
    case 57607:
    case 57609:
    case 33058:
        ui.enable(true);
        return true;
    case 32877:
    case 32878:
    case 32879:
    case 32880:
        ui.enable(p != nullptr && p->pi_Kind == KIND_PHYSICAL);
        return true;
    case 32954:
        ui.enable(Neighbours().Offers(ShellNeighbours::Offer::PlaybackSettings));
        return true;
    case 32975:
        ui.enable(Neighbours().Offers(ShellNeighbours::Offer::MemoryInfo));
        return true;
    default:
        break;
    }
    if (DialogNotBuilt(id)) {
        ui.enable(false);
        return true;
    }
    if ((id >= 33460 && id <= 33465) || RunsModelViewCommand(id)) {
        ui.enable(p != nullptr);
        return true;
    }
    return false;
}

LResult CQav4View::onMessage(uint32_t msg, WParam wp, LParam lp) {
    ProjektInfo* p = Projekt();
    const uint32_t keys = static_cast<uint32_t>(wp);
    switch (msg) {
    case WM_SIZE: {
        LResult r = Window::onMessage(msg, wp, lp);
        if (p) {
            p->pi_View = this;
            RenderBackdrop();
        }
        return r;
    }
    case WM_PAINT:
        if (auto* dc = reinterpret_cast<Canvas*>(lp))
            OnDraw(*dc);
        return 0;
    case WM_ERASEBKGND:
        if (auto* dc = reinterpret_cast<Canvas*>(wp))
            return OnEraseBkgnd(*dc);
        return 1;
    case WM_LBUTTONDOWN:
        Window::onMessage(msg, wp, lp);
        OnLButtonDown(ViewPoint(lp), keys);
        return 0;
    case WM_LBUTTONUP:
        Window::onMessage(msg, wp, lp);
        OnLButtonUp(PointFromLParam(lp), keys);
        return 0;
    case WM_MOUSEMOVE:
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
        if (p && wp == VK_SPACE && !(lp & kKeyPreviousState)) {
            TogglePlayback(p, 0);
            return Window::onMessage(msg, wp, lp);
        }
        return 0;
    case WM_KEYUP:
        return 0;
    case WM_DROPFILES:
        if (p && wp)
            OnDropFiles(p, *reinterpret_cast<const platform::DroppedFiles*>(wp));
        return 0;
    case WM_SETCURSOR:
        if (lp != 0)
            cursorPosition_ = PointFromLParam(lp);
        return OnSetCursor() ? 1 : Window::onMessage(msg, wp, lp);
    case WM_MOUSEWHEEL:
        OnMouseWheel(static_cast<int16_t>(wp >> 16), keys & 0xFFFF);
        return 0;
    case WM_USER + 50:
        if (p) {
            Point v = ViewPoint(LParamFromPoint(screenToClient({int32_t(wp), int32_t(lp)})));
            DropMediaOnView(p, v.x, v.y);
        }
        return 1;
    case WM_USER + 51:
        return 1;
    case WM_USER + 52:
        if (p) {
            Point v = ViewPoint(LParamFromPoint(screenToClient({int32_t(wp), int32_t(lp)})));
            DragMediaOverView(p, v.x, v.y);
        }
        return 1;
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

void CQav4View::OnDropFiles(ProjektInfo* p, const platform::DroppedFiles& drop) {
    if (!drop.refused.empty()) {
        std::string names;
        for (const std::string& name : drop.refused)
            names += "\n" + platform::Cp1252FromUtf8(name);
        const std::string text = "Ces noms de fichiers ont des caract\xE8res que le programme ne "
                                 "peut pas garder; ils ne sont pas ouverts:" +
                                 names;
        CurrentServices().MessageBox(text.c_str(), kBoxOk | kBoxIconExclamation);
    }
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
    view->updateWindow();
    return 1;
}

int RequirePhysicalProject(ProjektInfo* p) {
    return CurrentServices().RequirePhysicalProject(p);
}

int RequireArrangement(ProjektInfo* p) {
    return CurrentServices().RequireArrangement(p);
}
