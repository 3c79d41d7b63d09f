#pragma once

// Song parts: named ranges of an arrangement, each a number of loops of a
// length in bars, appended behind the last part or inserted at the marked
// start (which opens a gap of the part's length).

#include <cstdint>
#include <string>

struct ProjektInfo;
struct PlayListEntry;

// One bar of the arrangement in samples: its grid's bar, or four beats at
// its tempo when it has no grid; 0 without either.
int32_t SongBarLength(const ProjektInfo* projekt);

// Adds a part of loopCount loops of loopLength bars named after type (made
// unique), marks it and returns its range (null when none was made); name
// receives the name given.
PlayListEntry* AddSongPart(ProjektInfo* projekt, const char* type, int32_t loopCount,
                           int32_t loopLength, bool insert, std::string* name);
