#pragma once

// The browser's temporary objects: a file clicked while an arrangement plays
// goes into it as a preview object, which the next preview or a drop takes
// out again and the transport's play toggle keeps as an ordinary object.

#include <cstdint>

#include "arranger/model/project/arrangement/play_list_entry.h"

struct ProjektInfo;
struct PlayListEntry;

// Loads the file (once) and puts it at position on the track FindEntryAtPosition
// chooses from track, selected, under name; the object is returned through
// entry (null when nothing was inserted). extra is left as the caller set it.
void InsertPreviewEntry(ProjektInfo* arrangement, PlayListEntry** entry, int32_t* extra,
                        const char* path, int32_t position, int32_t track, const char* name);
// Deletes the preview objects of every open arrangement; the given one is
// redrawn when any went. The number deleted.
int DeletePreviewEntries(ProjektInfo* arrangement);
// Every preview object of every arrangement becomes an ordinary object.
void ClearPreviewFlags();
// While the current arrangement plays, the file replaces the preview objects
// at the arrangement's marked start (a synthesizer plug-in does not).
void PreviewInPlayingArrangement(const char* path);
