#pragma once

// The older raw arrangement files ("ZORP" followed by "PLAY", "VIP " or
// "BRV1"), the lists and the project information record that end them and
// the older raw HD and RAM projects, and the "PLAY" writer. Every count,
// size and text width a file states is checked against the bytes it holds
// before anything is made from it. GUI thread only.

#include <cstdint>

#include "platform/mmio/mmio.h"

struct ProjektInfo;
struct SampleInfo;

inline constexpr int kLegacyEntryBytes = 344;
inline constexpr int kLegacyInfoBytes = 488;
inline constexpr int kOlderFileBytes = 260;
inline constexpr int kOlderTrackHeaderBytes = 46;
// The length of an entry record of the "VIP " and "BRV1" files for its version.
int32_t OlderEntryBytes(int32_t version);

// The readers take the file positioned after the eight tag bytes; the new
// arrangement or null. A file whose counts or texts do not fit it is refused
// with 1850 and makes no arrangement.
ProjektInfo* ReadLegacyPlayList(platform::MmioFile* file, const char* path, ProjektInfo* target);
ProjektInfo* ReadLegacyArrangement(platform::MmioFile* file, const char* path, ProjektInfo* target);
// A "PLAY" entry record on the track; 1 added, 0 refused after 1823.
int AddLegacyEntry(SampleInfo* track, const uint8_t* record, ProjektInfo* source);
// A "VIP " or "BRV1" entry record of its version on the track; 1 added or
// passed over, 0 when the user cancelled the load or no entry could be had.
int AddOlderEntry(SampleInfo* track, const uint8_t* record, ProjektInfo* source, int halfRate,
                  int32_t version);
// The 488-byte record at the file position. Without target it restores the
// project's beats per bar, grid divisions, tempo and ticks per beat; with
// target only target's pi_Flags2, pi_TimeCreated and pi_TimeSaved, and only
// from a whole record. 1.
int ReadLegacyProjectInfo(ProjektInfo* projekt, platform::MmioFile* file, const char* path,
                          ProjektInfo* target);
// The range list, the second list and the cursor list of the older raw
// files at the file position, into projekt. 1 when all three were read; a
// list whose count does not fit the bytes left ends the reading with 0.
int ReadOlderRawLists(ProjektInfo* projekt, platform::MmioFile* file, const char* path);

// Writes the arrangement as a "PLAY" file at pi_Folder/pi_Name through a
// temporary file: 1 written, 0 not (the earlier file stays as it was).
int WriteLegacyPlayList(ProjektInfo* arrangement);
int WriteLegacyMagic(ProjektInfo* projekt, platform::MmioFile* file, const char* path);
int WriteLegacyTrack(ProjektInfo* arrangement, platform::MmioFile* file, SampleInfo* track,
                     const char* path);
int WriteLegacyProjectInfo(ProjektInfo* projekt, platform::MmioFile* file, const char* path);
