#pragma once

// The object that the effect dialogs work on.

struct ProjektInfo;
struct PlayListEntry;

// The first selected entry, tracks and their entries in order, whose
// source is a RAM or HD sample; null when none.
PlayListEntry* FindFirstSelectedAudioEntry(ProjektInfo* arrangement);
