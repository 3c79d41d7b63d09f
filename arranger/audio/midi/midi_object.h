#pragma once

// MIDI objects: a Standard MIDI file merged into one time-ordered array of
// timed events at the arrangement's tempo, held by a sample-less physical
// project. During playback the mixer hands each MIDI entry of a buffer to
// RenderMidiEntry, which queues the entry's events of that span on the
// program's MIDI player with the entry's volume, fades and transposition;
// the audio and the MIDI clock start together. Also: drawing an object's
// notes, previewing a file, re-timing for a new tempo and copying objects.
//
// Threads: scheduling (RenderMidiEntry and the note-offs) runs on the mixing
// thread and allocates nothing; loading, preview, drawing, re-timing and
// duplicating on the GUI thread. Re-timing changes the event array under the
// engine lock, and the array is freed under it (DeleteProjekt).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/midi/midi_player.h"

struct PlayListEntry;
struct PlayUnit;
struct ProjektInfo;
struct SampleInfo;
struct ViewRect;

namespace platform {
class Clock;
}

using platform::MidiEventRecord;

// Tracks whose sounding notes are counted: the tracks the mixer plays.
inline constexpr int kMidiTracks = 32;
inline constexpr int32_t kMidiBatch = 100;
inline constexpr uint32_t kMidiTransposeCommand = 33136;
inline constexpr uint32_t kMidiTempoCommand = 33138;

// The player that MIDI objects and previews play on: the program's (RtMidi
// on the ALSA sequencer, made when first used; the port opens on the first
// play) unless one is installed. Tests install a player on the loop-back
// port with the clock it runs on. Returns the previous one.
platform::MidiPlayer* InstallMidiPlayer(platform::MidiPlayer* player, platform::Clock* clock);
platform::MidiPlayer& CurrentMidiPlayer();

// The model's hooks (loading, re-timing a read entry, duplicating).
void InstallMidiObjects();

// A MIDI object built from the file at the arrangement's tempo (120 without
// one); null when the file cannot be read, its division gives no tick per
// second at that tempo or memory runs out.
ProjektInfo* LoadMidiObject(const char* path, ProjektInfo* arrangement);

void PrepareMidiPlayback(ProjektInfo* document);
void StartMidiClock();
void StopMidiPlayback();

// The entry's events of the buffer [play position, + frames) of the unit.
int32_t RenderMidiEntry(PlayUnit* state, PlayListEntry* entry, int32_t frames, SampleInfo* track,
                        int32_t trackIndex);
// The events of one piece of the entry (the piece gives the source and
// arrangement span, the entry its volume, fades and transposition) whose
// arrangement position lies in [windowStart, windowEnd). peak: the track's
// peak slot of the buffer, or null.
void ScheduleMidiEvents(ProjektInfo* arrangement, SampleInfo* track, const PlayListEntry* entry,
                        const PlayListEntry* piece, int32_t windowStart, int32_t windowEnd,
                        int32_t pieceEnd, int32_t trackIndex, int32_t* peak);
// Index of the first event at or after that time, -1 when none.
int32_t FindFirstMidiEvent(const MidiEventRecord* events, int32_t count, int32_t seconds,
                           int32_t milliseconds);
void SendNoteOffs(int32_t trackIndex, int32_t seconds, int32_t milliseconds);
void NoteOffsAt(ProjektInfo* arrangement, int32_t position, int32_t trackIndex);
void AllTracksNoteOffs(ProjektInfo* arrangement, int32_t position);
void NoteOffsAtEntryEnd(ProjektInfo* arrangement, const PlayListEntry* entry, int32_t entryEnd,
                        int32_t windowStart, int32_t windowEnd, int32_t trackIndex);
// A play range wrapped from its end back by length frames: note-offs at the
// end, and later events are sent that much later.
void MidiRangeWrap(ProjektInfo* arrangement, int32_t rangeEnd, int32_t length);
// Note-offs at position for a track that holds notes but met no MIDI object
// in the buffer (the object was deleted, moved or muted while its notes
// sounded).
void ReleaseOrphanNotes(ProjektInfo* arrangement, int32_t trackIndex, int32_t position);
int32_t CountSoundingNotes(int32_t trackIndex);

// Pixels of the notes, one per note-on; plot gets x, y, the block size (1 or
// 2) and the colour 0x00BBGGRR.
struct MidiNotePlotter {
    virtual ~MidiNotePlotter() = default;
    virtual void plot(int x, int y, int size, uint32_t colour) = 0;
};
void DrawMidiNotes(const ProjektInfo* object, const ViewRect& view, MidiNotePlotter& dc);

// The names of the MIDI output ports, numbered as MidiPlayDevice counts them;
// empty without a sequencer. GUI thread.
std::vector<std::string> MidiOutputPortNames();

// Plays the file as a preview; its length in samples at 44100 Hz, 0 when it
// cannot be read or holds nothing to play.
int32_t PreviewMidiFile(ProjektInfo* document, const char* path);
bool IsMidiFilePlaying(const char* path);

// Times multiplied by oldTempo / newTempo.
void ScaleMidiEventTimes(MidiEventRecord* events, int32_t count, double oldTempo, double newTempo);
void RetimeMidiEntry(PlayListEntry* entry, ProjektInfo* project);
void ApplyMidiEffectCommand(ProjektInfo* document, PlayListEntry* entry, uint32_t command,
                            float parameter);
ProjektInfo* DuplicateMidiObject(ProjektInfo* object);
// Drive and directory into folder, name and extension into name (each of
// kPathChars bytes).
void SplitFolderAndFileName(const char* path, char* folder, char* name);
