/*
 * Asks for the track layout and mix volume of a new arrangement and builds it with its window,
 * start and end markers and grid. RunNewProjectDialog takes a name first, fills the dialog from
 * the remembered choices and stores them again only after OK. NewArrangementWithLastChoices takes
 * the same path without the dialog. Both end in MakeNewArrangement, which needs the document to
 * exist before its tracks are marked and its window is placed.
 */
#include "arranger/shell/dialogs/project/new_project_dlg.h"

#include <cstdio>

#include "arranger/model/commands/tempo_grid.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/host/frame_host.h"
#include "resources/arranger/resource.h"

using namespace platform;

int NewProjectTrackChoice = 2;
int NewProjectVolumeChoice = 1;
// The first name is NEW1.VIP. A cancelled dialog uses its number up, so the next arrangement is
// then NEW2.VIP.
long NewProjectCounter = 1;

namespace {

constexpr int kTrackRadios[] = {295, 294, 298, 299, 301, 300};
constexpr int kVolumeRadios[] = {293, 157, 154};
constexpr int kRateRadios[] = {290, 291};
constexpr int kChannelRadios[] = {296, 297};
// Mixer table rows, indexed by the position of the chosen track button: the default choice 2 gives
// row 8.
constexpr int kRowOfChoice[] = {2, 3, 8, 12};
// Bits of OptionFlags. The dialog shows them as choice 1 of the rate and channel groups, and
// MakeNewArrangement clears both.
constexpr uint32_t kFlagRate22 = 1u << 19;
constexpr uint32_t kFlagMono = 1u << 20;
constexpr uint32_t kLayoutTrack = 0x100;
constexpr uint32_t kFollowsLength = 0x200;

int CountArrangements() {
    return CountOf(Arrangements());
}

} // namespace

CNewProjectDlg::CNewProjectDlg(Window* parent) : CBackgroundDlg(IDD_NEW_PROJECT, parent) {}

// The fields hold positions counted from zero, not control ids; RowOfChoice uses m_TrackChoice as
// a table index.
void CNewProjectDlg::doDataExchange(DataExchange& dx) {
    ddxRadio(dx, 295, m_TrackChoice);
    ddxRadio(dx, 293, m_VolumeChoice);
    ddxRadio(dx, 290, m_RateChoice);
    ddxRadio(dx, 296, m_ChannelChoice);
}

bool CNewProjectDlg::onInitDialog() {
    CBackgroundDlg::onInitDialog();
    SkinDialogButton(*this, ok_, IDOK);
    SkinDialogButton(*this, cancel_, IDCANCEL);
    SkinDialogButton(*this, help_, 57670);
    // kRowOfChoice has four rows, so these two track buttons have no layout behind them and stay
    // hidden.
    for (int id : {301, 300}) {
        if (Window* w = getItem(id))
            w->showWindow(SW_HIDE);
    }
    // The rate and channel of a new arrangement are fixed; the buttons only
    // show the settings.
    for (int id : {290, 291, 296, 297}) {
        if (Window* w = getItem(id))
            w->enableWindow(false);
    }
    centerWindow(parentWindow());
    return true;
}

// A click on a track button also selects a volume: 299 checks 154, while 295, 294 and 298 check
// 157. Other buttons give 0 and leave the volume alone, so the user can still pick another one
// afterwards. The message goes on to the base class in either case.
LResult CNewProjectDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && HiWord(wp) == BN_CLICKED) {
        const int id = static_cast<int>(LoWord(wp));
        const int volume = id == 299 ? 154 : (id == 295 || id == 294 || id == 298) ? 157 : 0;
        if (volume != 0) {
            for (int v : kVolumeRadios)
                checkButton(v, v == volume ? 1 : 0);
        }
    }
    return CBackgroundDlg::onMessage(msg, wp, lp);
}

// Rows 1, 2, 3, 8, 12 and 13 get the layout flag on every track, other rows on the first track
// alone. The four rows of kRowOfChoice are all in the list, so arrangements made here have it on
// all their tracks.
void MarkLayoutTracks(ProjektInfo* p) {
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT || Tracks(p).empty())
        return;
    const int row = p->pi_MixerRowIndex;
    const bool pairs = row == 1 || row == 2 || row == 3 || row == 8 || row == 12 || row == 13;
    for (SampleInfo* track : Tracks(p)) {
        track->si_TrackFlags |= kLayoutTrack;
        if (!pairs)
            break;
    }
}

// The number of arrangements decides the placement: a single one is shown, tiled and pulled in by
// 15 on each side, while several are only tiled. With none, the function returns before the
// markers and the undo step.
void PlaceNewArrangementWindow(ProjektInfo* p) {
    const int open = CountArrangements();
    if (open == 0)
        return;
    if (open == 1) {
        ShowProjectWindow(p);
        if (MainFrameWindow())
            TileProjectWindows();
        if (auto* frame = dynamic_cast<Window*>(p->pi_FrameWnd)) {
            Rect r = frame->windowRect();
            frame->moveWindow(Rect{r.left + 15, r.top + 15, r.right - 15, r.bottom - 15});
        }
    } else if (MainFrameWindow()) {
        TileProjectWindows();
    }
    // The "S" marker goes to 0 and "E" to the full length. Each end of the marked range is set
    // only when its marker could be made.
    if (PlayListEntry* s = NewCursorEntry(p, CursorParams{0, "S"})) {
        s->ple_Flags |= kFollowsLength;
        p->pi_MarkedRange.mr_Start = 0;
    }
    if (PlayListEntry* e = NewCursorEntry(p, CursorParams{p->pi_Size, "E"})) {
        e->ple_Flags |= kFollowsLength;
        p->pi_MarkedRange.mr_End = p->pi_Size;
    }
    // Comes last, so the markers and the range are already in place when it runs.
    CreateUndoProjekt(p);
}

namespace {

// An arrangement of eight seconds at 44,100 Hz of the mixer-table row, in
// its own window with a grid of sixteen steps.
ProjektInfo* MakeNewArrangement(int row, int volumeChoice, char* name) {
    NewProjektParams r{};
    r.np_Bits = 16;
    r.np_Flags = 1;
    // The row is used as an index without a check here; RowOfChoice only hands out rows from its
    // table.
    r.np_TrackCount = MixerChannelTable[row].mc_TrackCount;
    r.np_Name = name;
    r.np_Folder = VipDirectory;
    r.np_Kind = KIND_ARRANGEMENT;
    r.np_WindowFlag = 1;
    r.np_Rate = 44100;
    r.np_MaxPlayChannels = r.np_TrackCount;
    r.np_MixerRow = row;
    OptionFlags &= ~(kFlagRate22 | kFlagMono);
    // 44,100 * 8 gives 352,800 samples.
    r.np_Length = r.np_Rate * 8;
    ProjektInfo* p = NewDocumentFromRecord(&r);
    if (p == nullptr)
        return nullptr;
    p->pi_ViewCount = 1;
    p->pi_CursorStripRaised = 1;
    p->pi_ActiveView = 0;
    // 352,800 / 16 gives 22,050 samples a step, half a second each or 120 steps a minute.
    p->pi_SamplesPerBeat = static_cast<double>(r.np_Length / 16);
    p->pi_Saved = 0;
    p->pi_SnapOn = 1;
    p->pi_SnapMode = 2;
    p->pi_FormatCode = volumeChoice;
    MarkLayoutTracks(p);
    MarkActiveView(p);
    ResetViewRanges(p);
    SetTimeFormat(p, kTimeBars);
    PlaceNewArrangementWindow(p);
    if (MainFrameWindow()) {
        TileProjectWindows();
        FocusFrameProjectWindow(p->pi_FrameWnd ? dynamic_cast<Window*>(p->pi_FrameWnd) : nullptr);
    }
    return p;
}

// A choice outside 0 to 3 falls back to row 2, the same row as choice 0.
int RowOfChoice(int choice) {
    return choice >= 0 && choice < 4 ? kRowOfChoice[choice] : 2;
}

// The next name, counted on whether or not the arrangement is made.
void NextArrangementName(char* name, size_t size) {
    std::snprintf(name, size, "NEW%ld.VIP", NewProjectCounter++);
}

} // namespace

void RunNewProjectDialog() {
    char name[32];
    NextArrangementName(name, sizeof name);
    CNewProjectDlg dlg(MainFrameWindow());
    dlg.m_TrackChoice = NewProjectTrackChoice;
    dlg.m_VolumeChoice = NewProjectVolumeChoice;
    dlg.m_RateChoice = (OptionFlags & kFlagRate22) ? 1 : 0;
    dlg.m_ChannelChoice = (OptionFlags & kFlagMono) ? 1 : 0;
    // Cancel returns before the remembered choices are touched.
    if (dlg.doModal() != IDOK)
        return;
    NewProjectTrackChoice = dlg.m_TrackChoice;
    NewProjectVolumeChoice = dlg.m_VolumeChoice;
    MakeNewArrangement(RowOfChoice(dlg.m_TrackChoice), dlg.m_VolumeChoice, name);
}

ProjektInfo* NewArrangementWithLastChoices() {
    char name[32];
    NextArrangementName(name, sizeof name);
    return MakeNewArrangement(RowOfChoice(NewProjectTrackChoice), NewProjectVolumeChoice, name);
}
