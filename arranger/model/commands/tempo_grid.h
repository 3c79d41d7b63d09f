#pragma once

// The tempo, the snap grid and the time format of a project: the commands of
// the transport bar, the tempo and grid menus, the time-format items and the
// tempo box, and the two transport texts they keep up to date.

#include <cstdint>

#include "arranger/model/project/view/time_format.h"

struct ProjektInfo;

// Grid indices 0..6 are bar grids, 7 the time grid, 8 none.
inline constexpr int32_t kGridBarIndices = 7;
inline constexpr int32_t kGridTimeIndex = 7;
inline constexpr int32_t kGridNoneIndex = 8;

// Divisions per bar of a bar-grid index (0..6), 0 otherwise.
int32_t GridDivisionsOfIndex(int32_t index);
// The transport text of an index, "" outside 0..8.
const char* GridTransportText(int32_t index);
// The grid menu text of an index, "" outside 0..8.
const char* GridMenuText(int32_t index);

// For the transport display and the step commands. Divisions that are not in
// the table (only a loaded file holds them) take the nearest smaller entry.
int32_t GetGridIndex(const ProjektInfo* projekt);
// For the grid menu's check mark: outside a bar grid, by the snap mode.
int32_t GetGridMenuIndex(const ProjektInfo* projekt);

// Whether the time-format command of a mode (1..6) shows its check mark.
bool TimeFormatChecked(const ProjektInfo* projekt, int32_t mode);

// pi_SamplesPerBeat from the rate, divisions and tempo.
void UpdateGridStep(ProjektInfo* projekt);

// On the current project; none: nothing.
void SetGridIndex(int32_t index);
void SelectCoarserGrid(ProjektInfo* projekt);
void SelectFinerGrid(ProjektInfo* projekt);
// A grid menu command 33451..33459.
void OnGridMenu(ProjektInfo* projekt, uint32_t id);
bool GridMenuChecked(const ProjektInfo* projekt, uint32_t id);

// The index of "Autres...", which asks for another tempo.
inline constexpr int32_t kTempoOtherPreset = 15;

// The transport's own tempo list (on the current project) and the tempo box
// of the main frame's bar (the selection index, -1 none).
void SetTempoPreset(int32_t index);
// A tempo of the transport's list, also one beyond the presets (the sound
// search lists 60 to 310 BPM), on the current project as a preset sets it.
void SetListedTempo(int32_t bpm);
void OnTempoComboSelChange(ProjektInfo* projekt, int32_t selection);
// A tempo menu command 33435..33450 ("Autres..." the last).
void OnTempoMenu(ProjektInfo* projekt, uint32_t id);
bool TempoMenuChecked(const ProjektInfo* projekt, uint32_t id);

void TempoUp(ProjektInfo* projekt);
void TempoDown(ProjektInfo* projekt);

void UpdateTempoText(const ProjektInfo* projekt);
void UpdateGridText(int32_t index);
