#pragma once

// Media dropped on an arrangement: where the object of the active physical
// project lands, how an empty arrangement takes the tempo of its first
// object, and the tempo guessed for an object of a source. The view's entry
// points (view_entry_points.h) run the drops; GUI thread only.

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// The track under the last drag over an arrangement from the media browser,
// -1 when none; the browser clears it at each press.
extern int32_t DragOverTrack;
// The object colour (0x00BBGGRR) of the next object a drop makes; the
// browser derives it from the dropped file's name.
extern uint32_t NextObjectColour;
// The colour (0x00BBGGRR) a name gives an object without colours of its own.
uint32_t ColorFromName(const char* name);

inline constexpr uint32_t kDropLineColour = 0x006E0000;    // RGB(0, 0, 110)
inline constexpr uint32_t kSynthObjectColour = 0x00C8DCC8; // RGB(200, 220, 200)

// The private block's words of a sample project: object colour, line
// colour (-1: no colour pair) and the stored tempo (0 or 120: none).
uint32_t SourceObjectColour(const ProjektInfo* source);
int32_t SourceLineColour(const ProjektInfo* source);
int32_t SourceTempo(const ProjektInfo* source);

// The first of 80, 90 ... 180 within one percent of value, else -1.
int SnapTempo(double value);
// The tempo to assume for an object of source in the arrangement.
long double GetObjectTempo(const ProjektInfo* arrangement, const ProjektInfo* source);
// An empty arrangement takes the source's tempo (its stored value, or the
// source taken as a beat, a bar or a few bars) with a fitting grid.
void AdoptSourceTempo(ProjektInfo* arrangement, const ProjektInfo* source);

// Whether the span's first and last track are free from position for nine
// tenths of length: 1 when they are.
int TracksHaveRoom(ProjektInfo* arrangement, int32_t position, int32_t firstTrack,
                   int32_t trackCount, int32_t length);
// Moves track to the first one from it downward with room; without one the
// track stays and position moves to the latest end on the span's outer
// tracks.
void FindDropTracks(ProjektInfo* arrangement, int32_t* position, int32_t* track, int32_t trackCount,
                    int32_t length);
// The object made from the other track of the same stereo source with the
// same span and group, or null.
PlayListEntry* FindStereoPartner(ProjektInfo* arrangement, const PlayListEntry* entry);
// A source on a CD-ROM drive keeps the drive's volume label.
void StoreCdVolumeLabel(ProjektInfo* source);

// The active physical project inserted on track at position as a drop puts
// it there: the same tempo, colours, track and room rules.
void InsertSourceAt(ProjektInfo* arrangement, int32_t track, int32_t position);
// The sound track of a video object just dropped on track at position: the
// video code installs it; without it a video comes without its sound.
using VideoSoundTrackHook = void (*)(ProjektInfo* arrangement, ProjektInfo* video,
                                     PlayListEntry* object, int32_t track, int32_t position);
extern VideoSoundTrackHook AddVideoSoundTrack;
// The finishing of a dropped video object: a video from the program's
// "Plugins" folder becomes a special video, and its sound track follows
// unless the settings forbid it.
void FinishVideoDrop(ProjektInfo* arrangement, ProjektInfo* video, PlayListEntry* object,
                     int32_t track, int32_t position);

// Makes a sample project of source at rate that sounds as source does; the
// effects install it. Null when it cannot be made.
using SourceResamplerHook = ProjektInfo* (*)(ProjektInfo* source, int32_t rate);
extern SourceResamplerHook ResampleSourceToRate;
// The source as it goes into the arrangement: a sample source of another
// rate is resampled to the arrangement's, so that it keeps its pitch and
// length; objects without sample data and sources at the rate stay as they
// are. The marked span of the source follows into the new project.
ProjektInfo* SourceAtArrangementRate(ProjektInfo* arrangement, ProjektInfo* source);

// Files dropped from the desktop at a client point.
void InsertDroppedFiles(ProjektInfo* arrangement, const char* const* paths, int32_t count,
                        int32_t x, int32_t y);
