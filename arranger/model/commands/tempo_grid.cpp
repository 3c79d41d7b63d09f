/*
 * Sets the tempo, the snap grid and the time format of a project and keeps pi_SamplesPerBeat in
 * step with them. The commands share one order: write the divisions, tempo or mode, recompute the
 * grid step, redraw, then focus the project's window. One table, indexed by the grid index,
 * supplies the divisions and the texts for the transport and the menu. The tempo presets, the
 * tempo box and the tempo menu meet in ApplyTempoPreset, which differs for them only in what is
 * redrawn.
 */
#include "arranger/model/commands/tempo_grid.h"

#include <cstdio>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_entry_points.h"

namespace {

struct GridRow {
    int32_t divisions; // 0: not a bar grid
    const char* transportText;
    const char* menuText;
};

// The row number is the grid index and also the offset from the first grid menu id, so rows must
// keep their places. The bar rows must also stay in ascending order of divisions, because
// BarGridIndex takes the last one that fits.
constexpr GridRow kGridRows[] = {
    {1, " 1  Bar", "1 Bar"},      {2, "1/2 Bar", "1/2 Bar"},
    {4, "1/4 Bar", "1/4 Bar"},    {6, "1/4 Triplet", "1/4 Triplet"},
    {8, "1/8 Bar", "1/8 Bar"},    {12, "1/8 Triplet", "1/8 Triplet"},
    {16, "1/16 Bar", "1/16 Bar"}, {0, " Time ", "Time (SMPTE)"},
    {0, " none ", "None"},
};
constexpr int32_t kGridRowCount = static_cast<int32_t>(sizeof kGridRows / sizeof kGridRows[0]);

constexpr uint32_t kGridMenuFirst = 33451;
constexpr uint32_t kTempoMenuFirst = 33435;
constexpr int32_t kTempoPresets = 15; // 60 to 200 BPM
constexpr int32_t kTempoOther = kTempoOtherPreset;

bool InTable(int32_t index) {
    return index >= 0 && index < kGridRowCount;
}

int32_t BarGridIndex(int32_t divisions) {
    int32_t index = 0;
    for (int32_t i = 0; i < kGridBarIndices; ++i) {
        // The last row that is not larger wins: 10 divisions give index 4, the row of 8. Values
        // below 1 fall back to index 0, and values above 16 give index 6.
        if (kGridRows[i].divisions <= divisions) {
            index = i;
        }
    }
    return index;
}

void RaiseRulerAndSnap(ProjektInfo* p) {
    p->pi_CursorStripRaised = 1;
    p->pi_SnapOn = 1;
}

void SetTimeGridStep(ProjektInfo* p) {
    // One step is one time-code frame: a rate of 44100 at 25 frames gives 1764 samples.
    p->pi_SamplesPerBeat = static_cast<double>(p->pi_Rate) / TimeCodeFrameRate;
}

} // namespace

int32_t GridDivisionsOfIndex(int32_t index) {
    return InTable(index) ? kGridRows[index].divisions : 0;
}

const char* GridTransportText(int32_t index) {
    return InTable(index) ? kGridRows[index].transportText : "";
}

const char* GridMenuText(int32_t index) {
    return InTable(index) ? kGridRows[index].menuText : "";
}

int32_t GetGridIndex(const ProjektInfo* p) {
    if (p->pi_SnapOn == 0 || p->pi_TimeFormat != kTimeBars) {
        return p->pi_SnapOn == 1 ? kGridTimeIndex : kGridNoneIndex;
    }
    return BarGridIndex(p->pi_GridDivisions);
}

int32_t GetGridMenuIndex(const ProjektInfo* p) {
    if (p->pi_SnapOn == 0 || p->pi_TimeFormat != kTimeBars) {
        // OnGridMenu leaves pi_SnapOn at 1 for its last row too, so pi_SnapMode has to tell the
        // time row (2) from the none row (1).
        return p->pi_SnapMode == 2 ? kGridTimeIndex : kGridNoneIndex;
    }
    return BarGridIndex(p->pi_GridDivisions);
}

bool TimeFormatChecked(const ProjektInfo* p, int32_t mode) {
    switch (mode) {
    case kTimeCode24:
    case kTimeCode25:
    case kTimeCode30: {
        const int32_t rate = mode == kTimeCode24 ? 24 : mode == kTimeCode25 ? 25 : 30;
        // The three time-code modes share the stored format kTimeCode24; the global frame rate
        // tells them apart.
        return p->pi_TimeFormat == kTimeCode24 && TimeCodeFrameRate == rate;
    }
    default:
        return p->pi_TimeFormat == mode;
    }
}

void UpdateGridStep(ProjektInfo* p) {
    // A bar lasts 240 / tempo seconds, four beats of 60 / tempo. At rate 44100, 120 BPM and 4
    // divisions the step is 22050 samples. Neither the divisions nor the tempo may be zero.
    p->pi_SamplesPerBeat =
        static_cast<double>(p->pi_Rate) * 240.0 / (p->pi_GridDivisions * p->pi_Tempo);
}

void SetGridIndex(int32_t index) {
    ProjektInfo* p = CurrentProjekt;
    if (p == nullptr) {
        return;
    }
    p->pi_CursorStripRaised = 1;
    if (index >= 0 && index < kGridBarIndices) {
        p->pi_GridDivisions = kGridRows[index].divisions;
        p->pi_SnapOn = 1;
        SetTimeGridMode(p, kTimeBars);
        UpdateGridStep(p);
    } else if (index == kGridTimeIndex) {
        p->pi_SnapOn = 1;
        SetTimeGridMode(p, kTimeCode25);
        SetTimeGridStep(p);
    } else {
        // Index 8 and any index outside the table end here. The step is still computed, from the
        // divisions set last.
        p->pi_SnapOn = 0;
        SetTimeGridMode(p, kTimeCode25);
        UpdateGridStep(p);
    }
    CurrentServices().RedrawArrangement(p);
    CurrentServices().FocusProjectWindow(p);
}

void SelectCoarserGrid(ProjektInfo* p) {
    const int32_t i = GetGridIndex(p);
    if (i > 0) {
        SetGridIndex(i - 1);
        // SetGridIndex does not touch the transport text, so the step commands write it
        // themselves.
        UpdateGridText(i - 1);
    }
}

void SelectFinerGrid(ProjektInfo* p) {
    const int32_t i = GetGridIndex(p);
    // Stepping finer runs past the bar grids: after index 6 comes the time grid, then none, where
    // it stops.
    if (i < kGridNoneIndex) {
        SetGridIndex(i + 1);
        UpdateGridText(i + 1);
    }
}

void OnGridMenu(ProjektInfo* p, uint32_t id) {
    // The offset is made signed so that an id below the first turns negative and fails the table
    // test; 33453 gives 2, the quarter bar.
    const int32_t k = static_cast<int32_t>(id - kGridMenuFirst);
    if (!InTable(k)) {
        return;
    }
    RaiseRulerAndSnap(p);
    // 2 holds for the bar rows and the time row; the none row lowers it to 1 below.
    p->pi_SnapMode = 2;
    if (k < kGridBarIndices) {
        p->pi_GridDivisions = kGridRows[k].divisions;
        SetTimeGridMode(p, kTimeBars);
        UpdateGridStep(p);
    } else if (k == kGridTimeIndex) {
        SetTimeGridMode(p, kTimeCode25);
        SetTimeGridStep(p);
    } else {
        SetTimeGridMode(p, kTimeCode25);
        p->pi_SnapMode = 1;
        UpdateGridStep(p);
    }
    CurrentServices().RedrawArrangement(p);
    CurrentServices().FocusProjectWindow(p);
    UpdateGridText(k);
}

bool GridMenuChecked(const ProjektInfo* p, uint32_t id) {
    return static_cast<int32_t>(id - kGridMenuFirst) == GetGridMenuIndex(p);
}

namespace {

enum class TempoRedraw { ProjectWindow, Arrangement };

void FinishTempoChange(ProjektInfo* p, TempoRedraw redraw) {
    // The step depends on the tempo, so it is recomputed before anything is redrawn.
    UpdateGridStep(p);
    if (redraw == TempoRedraw::ProjectWindow) {
        CurrentServices().RedrawProjectWindow(p);
    } else {
        CurrentServices().RedrawArrangement(p);
    }
    UpdateTempoDisplay(p);
    CurrentServices().FocusProjectWindow(p);
}

// The shared body of the presets, the tempo box and the tempo menu.
void ApplyTempoPreset(ProjektInfo* p, int32_t index, TempoRedraw redraw) {
    if (index >= 0 && index < kTempoPresets) {
        // Index 0 is 60 BPM, 6 is 120 and 14 is 200.
        p->pi_Tempo = 60.0 + 10.0 * index;
        RaiseRulerAndSnap(p);
    } else if (index == kTempoOther) {
        RaiseRulerAndSnap(p);
        // The dialog gets a copy, so a cancel leaves the project's tempo alone.
        double tempo = p->pi_Tempo;
        if (CurrentServices().RunBpmSettingsDialog(p, tempo)) {
            p->pi_Tempo = tempo;
        }
    }
    // An index that is neither a preset nor the other-tempo row changes no tempo but still
    // refreshes the display.
    FinishTempoChange(p, redraw);
}

void StepTempo(ProjektInfo* p, double step) {
    p->pi_Tempo += step;
    RaiseRulerAndSnap(p);
    UpdateGridStep(p);
    CurrentServices().RedrawArrangement(p);
    UpdateTempoDisplay(p);
    CurrentServices().FocusProjectWindow(p);
    UpdateTempoText(p);
}

} // namespace

// The transport finds the row that asks for another tempo by what the row
// holds and passes that row as "Autres..."; its other rows are tempos.
void SetTempoPreset(int32_t index) {
    if (CurrentProjekt != nullptr) {
        ApplyTempoPreset(CurrentProjekt, index, TempoRedraw::ProjectWindow);
    }
}

void SetListedTempo(int32_t bpm) {
    // Zero must be kept out, because the tempo is a divisor in UpdateGridStep.
    if (CurrentProjekt != nullptr && bpm > 0) {
        CurrentProjekt->pi_Tempo = bpm;
        RaiseRulerAndSnap(CurrentProjekt);
        FinishTempoChange(CurrentProjekt, TempoRedraw::ProjectWindow);
    }
}

void OnTempoComboSelChange(ProjektInfo* p, int32_t selection) {
    // The box's other-tempo row is passed as -1, so from here it opens no dialog and only
    // refreshes.
    ApplyTempoPreset(p, selection == kTempoOther ? -1 : selection, TempoRedraw::ProjectWindow);
}

void OnTempoMenu(ProjektInfo* p, uint32_t id) {
    // 33441 gives index 6, which is 120 BPM, and 33450 gives 15, which opens the dialog.
    ApplyTempoPreset(p, static_cast<int32_t>(id - kTempoMenuFirst), TempoRedraw::Arrangement);
    UpdateTempoText(p);
}

bool TempoMenuChecked(const ProjektInfo* p, uint32_t id) {
    // The comparison is exact: a tempo between two presets, such as 125, marks no item.
    return static_cast<double>(id - kTempoMenuFirst) * 10.0 + 60.0 == p->pi_Tempo;
}

void TempoUp(ProjektInfo* p) {
    // The limit is tested before the step, so 200 stays while 195 becomes 205.
    if (p->pi_Tempo < 200.0) {
        StepTempo(p, 10.0);
    }
}

void TempoDown(ProjektInfo* p) {
    // Likewise 70 stays while 75 becomes 65.
    if (p->pi_Tempo > 70.0) {
        StepTempo(p, -10.0);
    }
}

void UpdateTempoText(const ProjektInfo* p) {
    Services& services = CurrentServices();
    if (!services.HasTransportBar()) {
        return;
    }
    char text[32];
    // The text drops the fraction, so 99.9 reads 99; SetTransportTempo below receives the full
    // value.
    std::snprintf(text, sizeof text, "%3ld BPM", static_cast<long>(p->pi_Tempo));
    services.SetTransportBpmText(text);
    services.SetTransportTempo(p->pi_Tempo);
}

void UpdateGridText(int32_t index) {
    Services& services = CurrentServices();
    if (services.HasTransportBar()) {
        services.SetTransportGridText(GridTransportText(index));
    }
}

void UpdateTempoDisplay(ProjektInfo* p) {
    if (p != nullptr) {
        UpdateGridText(GetGridIndex(p));
        UpdateTempoText(p);
    }
}
