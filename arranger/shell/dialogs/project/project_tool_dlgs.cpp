/*
 * Runs the dialogs for tempo, grid, undo settings, project information and arrangement
 * information, and one that asks about applying to all projects. The tempo, undo and project
 * information dialogs work on copies of the settings, which their Run functions write back only
 * after OK. The grid dialog differs: its buttons and tempo field change the project while it is
 * open, and both ways out pass through Leave. Project and arrangement information share the
 * controls for name, folder and times.
 */
#include "arranger/shell/dialogs/project/project_tool_dlgs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/node_range.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "arranger/shell/view/formatting.h"
#include "libs/paths/paths.h"
#include "platform/ui/controls/controls.h"

using namespace platform;

namespace {

// The button ids are consecutive because the code counts with them: id - 150 is the choice, and
// the choice plus 1 is pi_SnapMode. Button 152 is choice 2 and snap mode 3.
constexpr int kRadioFirst = 150; // 150 arrangement, 151 defined grid, 152 tempo, 153
constexpr int kRadioDefined = 151;
constexpr int kRadioTempo = 152;
constexpr int kRadioLast = 153;
constexpr int kTempoEdit = 160;
constexpr int kDivideButton = 170;
constexpr int kTempoButton = 172;
constexpr int kRangeButton = 173;
constexpr int kStepsEdit = 174;

// Protection is kept twice, as this bit in the project's flags and as kTrackProtected in each
// track's flags. RunProjectInfoDlg changes both together.
constexpr uint32_t kWriteProtected = PI2_NO_WRITE;
constexpr uint32_t kProtectionFixed = PI2_FROM_CD;
constexpr uint32_t kTrackProtected = 0x20000;

// Equal ends mean that no range is marked.
bool RangeEmpty(const ProjektInfo* p) {
    return p->pi_MarkedRange.mr_Start == p->pi_MarkedRange.mr_End;
}

void EnableItem(Dialog& dlg, int id, bool on) {
    if (Window* w = dlg.getItem(id))
        w->enableWindow(on);
}

// The C library's text of a calendar time, without its line end.
std::string CalendarText(int32_t seconds) {
    // ctime wants a pointer to time_t, so the 32-bit value is widened first. It may return null,
    // and its text lies in a static buffer that the next call overwrites, hence the copy into a
    // string.
    const std::time_t t = seconds;
    const char* text = std::ctime(&t);
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

std::string Thousands(int64_t n) {
    char text[kFormatChars];
    FormatThousands64(n, text);
    return text;
}

std::string Number(long n) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", n);
    return text;
}

// Serves both information dialogs, so their templates must keep these four ids in common.
void ShowNameAndTimes(Dialog& dlg, const ProjektInfo* p) {
    dlg.setItemText(252, p->pi_Name);
    dlg.setItemText(253, p->pi_Folder);
    dlg.setItemText(256, CalendarText(p->pi_TimeCreated));
    dlg.setItemText(257, CalendarText(p->pi_TimeSaved));
}

} // namespace

CBpmSettingsDlg::CBpmSettingsDlg(Window* parent) : CPaintedDlg(IDD_BPM_SETTINGS, parent) {}

void CBpmSettingsDlg::doDataExchange(DataExchange& dx) {
    // A tempo of 1 or less would make the grid step endless, as in the grid
    // dialog.
    ddxDouble(dx, 103, m_Tempo, 2.0, 999.0);
}

// The tempo is input and output: it supplies the start value and is changed only after OK. The
// project itself is not touched here; the caller stores the result.
bool RunBpmSettingsDlg(ProjektInfo* projekt, double& tempo) {
    if (projekt == nullptr)
        return false;
    CBpmSettingsDlg dlg(MainFrameWindow());
    dlg.m_Tempo = tempo;
    if (dlg.doModal() != IDOK)
        return false;
    tempo = dlg.m_Tempo;
    return true;
}

CGridSettingsDlg::CGridSettingsDlg(ProjektInfo* projekt, Window* parent)
    : CPaintedDlg(IDD_GRID_SETTINGS, parent), projekt_(projekt) {
    // Snap modes 1 to 4 become choices 0 to 3, and values outside are pulled to the nearest, so
    // mode 0 also gives choice 0.
    m_Choice = std::clamp(projekt->pi_SnapMode - 1, 0, 3);
    // The last valid tempo starts as the project's own, so there is something to fall back on
    // before a usable number is typed.
    m_Tempo = m_LastValidTempo = projekt->pi_Tempo;
}

bool CGridSettingsDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    // Showing the start values is no edit of the tempo: the grid stays.
    initialising_ = true;
    for (int id = kRadioFirst; id <= kRadioLast; ++id)
        checkButton(id, id - kRadioFirst == m_Choice ? 1 : 0);
    setItemInt(kStepsEdit, m_Steps);
    char text[64];
    std::snprintf(text, sizeof text, "%g", m_Tempo);
    setItemText(kTempoEdit, text);
    initialising_ = false;
    const bool range = !RangeEmpty(projekt_);
    EnableItem(*this, kRangeButton, range);
    EnableItem(*this, kDivideButton, range);
    // A step of 0.0 stands for a grid not yet defined, and the two buttons that depend on one stay
    // disabled until EnableDefinedGrid.
    const bool defined = projekt_->pi_SamplesPerBeat != 0.0;
    EnableItem(*this, kRadioDefined, defined);
    EnableItem(*this, kRadioLast, defined);
    EnableItem(*this, kRadioFirst, projekt_->pi_Kind == KIND_ARRANGEMENT);
    return true;
}

LResult CGridSettingsDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND) {
        const int id = static_cast<int>(LoWord(wp));
        const int code = static_cast<int>(HiWord(wp));
        // Every change of the tempo text takes effect at once, without waiting for OK.
        if (code == EN_CHANGE && id == kTempoEdit) {
            if (!initialising_)
                ApplyTempoText();
            return 0;
        }
        if (code == BN_CLICKED) {
            switch (id) {
            case kRadioFirst:
            case kRadioDefined:
            case kRadioTempo:
            case kRadioLast:
                OnRadio(id);
                return 0;
            case kRangeButton:
                GridFromRange();
                return 0;
            case kDivideButton:
                DivideRange();
                return 0;
            case kTempoButton: {
                double tempo = projekt_->pi_Tempo;
                if (RunBpmSettingsDlg(projekt_, tempo))
                    projekt_->pi_Tempo = tempo;
                return 0;
            }
            default:
                break;
            }
        }
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

void CGridSettingsDlg::OnRadio(int id) {
    int choice = id - kRadioFirst;
    // Without a defined grid the user is told so and the choice falls back to 0.
    if (id == kRadioDefined && projekt_->pi_SamplesPerBeat == 0.0) {
        MessageBoxId(IDS_GRID_NOT_DEFINED, kBoxOk);
        choice = 0;
    }
    m_Choice = choice;
    // All four buttons are set from m_Choice, because the choice may differ from the button that
    // was clicked.
    for (int r = kRadioFirst; r <= kRadioLast; ++r)
        checkButton(r, r - kRadioFirst == m_Choice ? 1 : 0);
    if (id == kRadioTempo)
        ApplyTempoText();
}

// Makes the marked range one grid step and shifts the grid so that a line falls on the range
// start. A range from 50,000 to 72,050 gives a step of 22,050 and an offset of 50,000 % 22,050 =
// 5,900; two steps after that lies 50,000 again.
void CGridSettingsDlg::GridFromRange() {
    if (RangeEmpty(projekt_))
        return;
    const MarkedRange r = projekt_->pi_MarkedRange;
    projekt_->pi_SamplesPerBeat = static_cast<double>(r.mr_End) - r.mr_Start;
    const int32_t step = static_cast<int32_t>(projekt_->pi_SamplesPerBeat);
    projekt_->pi_GridOffset = step != 0 ? r.mr_Start % step : 0;
    EnableDefinedGrid();
}

// Splits the marked range into n steps and derives the tempo from one of them. At 44,100 Hz a
// range from 50,000 to 138,200 with n = 4 gives s = 22,050 and a tempo of 120. Two whole steps fit
// before the start, so e = 2 and the offset is 50,000 - 44,100 = 5,900.
void CGridSettingsDlg::DivideRange() {
    if (RangeEmpty(projekt_))
        return;
    bool ok = false;
    const int n = getItemInt(kStepsEdit, &ok);
    // The count is checked only on OK; until then a count below 1 divides
    // nothing.
    if (!ok || n < 1)
        return;
    const MarkedRange r = projekt_->pi_MarkedRange;
    const double s = (static_cast<double>(r.mr_End) - r.mr_Start) / n;
    projekt_->pi_SamplesPerBeat = s;
    const int32_t e = static_cast<int32_t>(r.mr_Start / s);
    projekt_->pi_Tempo = projekt_->pi_Rate * 60.0 / s;
    char text[64];
    std::snprintf(text, sizeof text, "%f", projekt_->pi_Tempo);
    setItemText(kTempoEdit, text);
    // This recomputes the step from the text and sets the offset to 0, so the offset of the range
    // has to be assigned after it. For a tempo of 1 or less it changes neither, and the step from
    // s remains.
    ApplyTempoText();
    projekt_->pi_GridOffset = r.mr_Start - static_cast<int32_t>(s * e);
    EnableDefinedGrid();
}

// Runs on each keystroke, so it meets half-typed numbers. At 44,100 Hz, typing 120 passes "1",
// which is ignored, then "12" with a step of 220,500, and ends at 22,050. Empty text or text
// without a number reads as 0 and is ignored too. Only the first nine characters count.
void CGridSettingsDlg::ApplyTempoText() {
    const std::string text = getItemText(kTempoEdit).substr(0, 9);
    const double x = std::atof(text.c_str());
    if (x > 1.0) {
        projekt_->pi_SamplesPerBeat = projekt_->pi_Rate * 60.0 / x;
        // A grid made from a tempo starts at sample 0, so an offset taken from a range is dropped.
        projekt_->pi_GridOffset = 0;
        projekt_->pi_Tempo = x;
        m_LastValidTempo = x;
    } else {
        m_Tempo = m_LastValidTempo;
    }
}

// Called once a range has given the project a step, which is what both buttons were waiting for.
void CGridSettingsDlg::EnableDefinedGrid() {
    EnableItem(*this, kRadioDefined, true);
    EnableItem(*this, kRadioLast, true);
}

void CGridSettingsDlg::onOK() {
    DataExchange dx{this, true};
    // A step count outside 1 to 32 stops here with the dialog still open and nothing handed over
    // by Leave.
    ddxInt(dx, kStepsEdit, m_Steps, 1, 32);
    if (dx.failed)
        return;
    const double x = std::atof(getItemText(kTempoEdit).substr(0, 9).c_str());
    // An unusable text gives way to the last tempo that was accepted, so Leave never stores 0 from
    // an empty field.
    m_Tempo = x > 1.0 ? x : m_LastValidTempo;
    Leave(true);
    endDialog(IDOK);
}

void CGridSettingsDlg::onCancel() {
    Leave(false);
    CPaintedDlg::onCancel();
}

// The argument decides only whether snapping is on: OK turns it on, cancel turns it off. The
// choice and m_Tempo are stored in both cases. The redraw needs a view, which a project may not
// have.
void CGridSettingsDlg::Leave(bool ok) {
    projekt_->pi_SnapOn = ok ? 1 : 0;
    projekt_->pi_SnapMode = m_Choice + 1;
    projekt_->pi_Tempo = m_Tempo;
    if (projekt_->pi_View != nullptr)
        RedrawArrangement(projekt_);
}

void RunGridSettingsDlg(ProjektInfo* projekt) {
    if (projekt == nullptr)
        return;
    // The result of the dialog is not needed, since it has already written to the project itself.
    CGridSettingsDlg dlg(projekt, MainFrameWindow());
    (void)dlg.doModal();
}

CUndoSettingsDlg::CUndoSettingsDlg(Window* parent) : CPaintedDlg(IDD_UNDO_SETTINGS, parent) {}

void CUndoSettingsDlg::doDataExchange(DataExchange& dx) {
    ddxCheck(dx, 175, m_Arrangements);
    ddxCheck(dx, 178, m_RamSamples);
    ddxCheck(dx, 176, m_DiskSamples);
    ddxInt(dx, 177, m_Depth, 1, 100);
}

void RunUndoSettingsDlg() {
    CUndoSettingsDlg dlg(MainFrameWindow());
    dlg.m_Arrangements = (UndoSwitches & UNDO_ARRANGEMENTS) ? 1 : 0;
    dlg.m_RamSamples = (UndoSwitches & UNDO_RAM_SAMPLES) ? 1 : 0;
    dlg.m_DiskSamples = (UndoSwitches & UNDO_DISK_SAMPLES) ? 1 : 0;
    // Brings a depth from outside the limits into the range that doDataExchange accepts, so 0 is
    // shown as 1 and 500 as 100.
    dlg.m_Depth = std::clamp(UndoDepth, 1, 100);
    if (dlg.doModal() != IDOK)
        return;
    // Only the three bits shown in the dialog are rebuilt; other bits of UndoSwitches pass through
    // unchanged.
    uint32_t switches = UndoSwitches & ~(UNDO_ARRANGEMENTS | UNDO_RAM_SAMPLES | UNDO_DISK_SAMPLES);
    if (dlg.m_Arrangements)
        switches |= UNDO_ARRANGEMENTS;
    if (dlg.m_RamSamples)
        switches |= UNDO_RAM_SAMPLES;
    if (dlg.m_DiskSamples)
        switches |= UNDO_DISK_SAMPLES;
    UndoSwitches = switches;
    UndoDepth = dlg.m_Depth;
}

CProjectInfoDlg::CProjectInfoDlg(ProjektInfo* projekt, Window* parent)
    : CPaintedDlg(IDD_PROJECT_INFO, parent), projekt_(projekt) {
    m_Protected = (projekt->pi_Flags2 & kWriteProtected) ? 1 : 0;
}

bool CProjectInfoDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    ShowNameAndTimes(*this, projekt_);
    setItemText(254, Number(projekt_->pi_RangeCount));
    setItemText(255, Number(projekt_->pi_CursorCount));
    setItemText(258, Thousands(projekt_->pi_Size));
    setItemText(259, Thousands(GetProjectSizeBytes(projekt_)));
    checkButton(262, m_Protected);
    // For a project with PI2_FROM_CD the box only shows the state. onOK still reads it, which then
    // returns the value it was given.
    EnableItem(*this, 262, (projekt_->pi_Flags2 & kProtectionFixed) == 0);
    return true;
}

void CProjectInfoDlg::onOK() {
    // This dialog has no data exchange for the box, so its state is fetched before the base class
    // handles OK.
    m_Protected = isButtonChecked(262) ? 1 : 0;
    CPaintedDlg::onOK();
}

void RunProjectInfoDlg(ProjektInfo* projekt) {
    if (projekt == nullptr)
        return;
    CProjectInfoDlg dlg(projekt, MainFrameWindow());
    if (dlg.doModal() != IDOK)
        return;
    const bool on = dlg.m_Protected != 0;
    projekt->pi_Flags2 =
        on ? projekt->pi_Flags2 | kWriteProtected : projekt->pi_Flags2 & ~kWriteProtected;
    // Every track takes the project's state, whatever its own bit was before, even when the box
    // was not changed.
    for (SampleInfo* track : NodeRange<SampleInfo>(&projekt->pi_Tracks))
        track->si_TrackFlags =
            on ? track->si_TrackFlags | kTrackProtected : track->si_TrackFlags & ~kTrackProtected;
}

CArrangementInfoDlg::CArrangementInfoDlg(ProjektInfo* arrangement, Window* parent)
    : CPaintedDlg(IDD_ARRANGEMENT_INFO, parent), arrangement_(arrangement) {}

// Lists the full paths of the physical projects that the arrangement uses. Without an application
// state the list stays empty, while the name, times and object count are still shown.
bool CArrangementInfoDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    ShowNameAndTimes(*this, arrangement_);
    setItemText(258, Number(CountArrangementObjects(arrangement_)));
    std::vector<std::string> files;
    if (gAppState != nullptr) {
        for (ProjektInfo* p : NodeRange<ProjektInfo>(&gAppState->as_PhysicalProjects)) {
            if (!ArrangementUsesProjekt(arrangement_, p))
                continue;
            char path[kMaxPath];
            ConcatPath(path, p->pi_Folder, p->pi_Name);
            files.emplace_back(path);
        }
    }
    // Plain byte order, so names with capitals come before those in small letters.
    std::sort(files.begin(), files.end());
    if (auto* list = dynamic_cast<ListBoxControl*>(getItem(260)))
        for (const std::string& f : files)
            list->addString(f);
    return true;
}

void RunArrangementInfoDlg(ProjektInfo* arrangement) {
    if (arrangement == nullptr)
        return;
    CArrangementInfoDlg dlg(arrangement, MainFrameWindow());
    (void)dlg.doModal();
}

// Hands back the dialog's own result code; the caller has to compare it with the button ids.
int32_t ConfirmApplyToAllProjects() {
    CPaintedDlg dlg(IDD_APPLY_TO_ALL, MainFrameWindow());
    return dlg.doModal();
}
