#pragma once

// Takes and record targets: the record project a take is written into, the
// end of a take (kept or discarded), the object a kept take becomes in the
// arrangement, the track it goes to, and take names and colours.

#include <cstddef>
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;
struct RecordUnit;
class RecordSession;

inline constexpr int kTakeColourTracks = 16;
// si_TrackFlags: the track a take is meant for, and a track linked with its
// partner.
inline constexpr uint32_t TF_RECORD_TARGET = 0x100;
inline constexpr uint32_t TF_LINKED_PAIR = 0x8000;
// Cursor flag of the "S" and "E" cursors of a record project.
inline constexpr uint32_t kTakeCursorFlag = 0x200;

[[nodiscard]] int PrepareTakeTarget(RecordUnit* unit, ProjektInfo* projekt);
void FinishTake(RecordUnit* unit, RecordSession* dialog);
// Discards the last take of the run: the tracks back to its start, its
// range and its objects removed; earlier takes stay.
void DiscardLastTake(RecordUnit* unit, RecordSession* dialog);
void ClearTakeRange(ProjektInfo* arrangement, int32_t firstTrack, int32_t trackCount,
                    int32_t position, int32_t takeStart, int32_t takeEnd);
void ChooseRecordTrack(ProjektInfo* arrangement, int32_t position);
int32_t GetFirstVisibleTrack(const ProjektInfo* projekt);
int32_t GetRecordChannelMode(ProjektInfo* arrangement);
void MakeRecordFileName(ProjektInfo* arrangement, char* name, size_t size, int32_t count,
                        uint32_t flags);
int IsPositionOccupied(ProjektInfo* arrangement, int32_t track, int32_t position);
int32_t LastEntryEnd(SampleInfo* track);
int32_t TakeNumberOf(const PlayListEntry* entry);
int32_t MaxTakeNumber(ProjektInfo* projekt);
// 0x00BBGGRR of entry 20 + 16 x row + column of the program palette.
uint32_t GetPaletteColor(int32_t row, int32_t column);
// The shell installs the palette's reader (index to 0x00BBGGRR).
using PaletteReader = uint32_t (*)(int32_t index);
PaletteReader InstallPaletteReader(PaletteReader reader);
PlayListEntry* FindTwinEntry(ProjektInfo* arrangement, PlayListEntry* entry);
void StoreRecordVideoSettings(ProjektInfo* projekt);
// Redraws every track of the project that holds one of the two objects,
// once per match.
void RedrawTracksOfEntries(ProjektInfo* projekt, PlayListEntry* first, PlayListEntry* second);
void RestoreProjectWindow(ProjektInfo* projekt);

// The tempo in whole beats per minute a sample was made at, and the colour
// of the objects made from a project (both kept in the private block).
int32_t SampleTempoOf(const ProjektInfo* projekt);
void SetSampleTempo(ProjektInfo* projekt, int32_t bpm);
uint32_t ObjectColourOf(const ProjektInfo* projekt);
void SetObjectColour(ProjektInfo* projekt, uint32_t colour);
