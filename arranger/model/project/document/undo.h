#pragma once

// Undo copies of arrangements (snapshots of the objects, envelope points,
// ranges and cursors after every change) and the swap of a physical project
// with its "Undo" project.

#include <cstdint>

struct ProjektInfo;

// Takes a copy of the arrangement's present state (when undo of
// arrangements is on), dropping redo steps and the oldest copy beyond the
// undo depth. Returns the copy or null.
ProjektInfo* CreateUndoProjekt(ProjektInfo* arrangement);
// Restores the copy at pi_UndoPosition; 1 when the view count changed.
int RestoreUndoProjekt(ProjektInfo* arrangement);
void UndoProjekt(ProjektInfo* projekt);
void RedoProjekt(ProjektInfo* projekt);
// Swaps a physical project with the open project named "Undo"; 1 on success.
int SwapUndoProjekt(ProjektInfo* projekt);
void DeleteUndoProjekt(ProjektInfo* copy, ProjektInfo* owner);
void DeleteAllUndoProjekts(ProjektInfo* projekt);
void DropRedoSteps(ProjektInfo* projekt);
void FreeUndoCopies(ProjektInfo* projekt);
// Four words of each track's view records (value and position range) for
// each view of the source.
void CopyTrackSettings(ProjektInfo* source, ProjektInfo* target);
