#pragma once

// The selected objects that the commands and the effect dialogs work on.

struct ProjektInfo;
struct PlayListEntry;

// The first selected entry, tracks and their entries in order, whose
// source is a RAM or HD sample; null when none.
PlayListEntry* FindFirstSelectedAudioEntry(ProjektInfo* arrangement);

// The first selected entry, tracks and their entries in order; null when
// none.
PlayListEntry* FindFirstSelectedEntry(ProjektInfo* projekt);
// The selected object of the other track of entry's stereo source over the
// same span; null when the source is not stereo or none is selected.
PlayListEntry* FindSelectedStereoPartner(ProjektInfo* arrangement, PlayListEntry* entry);
