#pragma once

// Standard MIDI files: one handle opens a file for reading or writing; the
// reader delivers the events of any track in file order with running status
// and variable-length numbers resolved, finds meta events by type, and the
// writer makes header, track chunks and meta and channel events. The arranger
// and the studio both read MIDI files through these functions.
//
// Every operation reports failure by its result and never shows a message.

#include <cstdint>

namespace platform {
class MmioFile;
}

inline constexpr int32_t kMidiTrackBufferBytes = 8192;
inline constexpr int kMidiMetaTypes = 128;

// One track chunk being read.
struct MidiTrackReader {
    int64_t tr_Length;
    uint8_t tr_RunningStatus;
    uint8_t* tr_Buffer;
    int32_t tr_BufferSize;
    int32_t tr_BufferPos;
    int64_t tr_BufferFilePos; // file position of the byte at tr_BufferPos
    int32_t tr_BufferLeft;
    int32_t tr_SysexLeft;
    uint8_t tr_SkipStatus;
    int64_t* tr_MetaNext; // per meta type: where its next search starts, -1 when none is left
    int32_t tr_Ended;
    int32_t tr_InSysex;
    uint32_t tr_SkippedDelta;
    int64_t* tr_MetaTime; // per meta type: tick time of the last one found
    int64_t tr_DataStart; // first byte of the chunk's data
};

struct MidiFileHandle {
    char mf_Mode; // 'r' or 'w'
    int mf_File;
    int32_t mf_Format;
    int32_t mf_TrackCount;
    int32_t mf_Division;
    int64_t mf_OpenInfo; // size of the file when it was opened for reading
    MidiTrackReader* mf_Tracks;
    int32_t mf_CurrentTrack;
    uint8_t* mf_MetaData;
    int64_t mf_FilePos;
    int64_t mf_TrackChunkPos;
    int64_t mf_TrackBytes;
    int32_t mf_MetaDataSize;
    uint8_t mf_RunningStatus; // last channel status written to the current track, 0 for none
    uint32_t mf_SysexLength;  // bytes of the system-exclusive message being collected
    uint32_t mf_SysexCapacity;
    uint8_t* mf_SysexBuffer; // null while no message is open
    uint32_t mf_SysexDelta;  // delta of the open message's begin event
};

// An event as delivered: the delta time in ticks, the status and three data
// bytes. Status 0 is a Set Tempo event with its three bytes; status F0 is one
// byte of a system-exclusive message (data1), from F0 to F7.
struct MidiFileEvent {
    uint32_t delta;
    uint8_t status;
    uint8_t data[3];
};

// True when the open file starts with "MThd"; the file is left at its start.
bool IsMidiFile(platform::MmioFile* file, const char* name);

// Reading ('r'): the number of tracks, the format through format (a format 2
// file is reported as 1), -1 on any failure: no header, a truncated header,
// a division without ticks (0) or a time-code rate other than 24, 25, 29 and
// 30 frames per second. Writing ('w'): format is recorded; 0 or -1. The name
// goes through the drive table.
int32_t OpenMidiFile(MidiFileHandle** handle, const char* name, int32_t* format, char mode);
// Finishes a file being written, closes it, frees everything, clears the
// handle. -1 when finishing a written file failed.
int32_t CloseMidiFile(MidiFileHandle** handle);
void RewindMidiFile(MidiFileHandle* handle);
// Up to count events of the track; fewer when the track ended. A track ends
// at its End of Track, at its chunk length or at the end of the file.
int32_t ReadTrackEvents(MidiFileHandle* handle, int32_t track, MidiFileEvent* events,
                        int32_t count);
int32_t GetMidiDivision(const MidiFileHandle* handle);
// The next meta event of type in the track: its absolute tick time, with its
// data and length (data null for length 0); -1 when none is left.
int64_t FindMidiMeta(MidiFileHandle* handle, int32_t track, int32_t type, const uint8_t** data,
                     int32_t* length);
// A meta event into the track. The length must fit the type: 2 for 0x00 and
// 0x59; any for the texts 0x01 to 0x07 and 0x7F; 1 for 0x20; 3 for 0x51; 5
// for 0x54; 4 for 0x58; 0 for the others. End of Track (0x2F) is the
// writer's own. -1, with nothing written, when it does not fit or a write
// fails.
int32_t WriteMidiMeta(MidiFileHandle* handle, int32_t track, uint32_t delta, int32_t type,
                      const uint8_t* data, int32_t length);
// A channel event (status 0x80 to 0xEF) with the data bytes its status has.
int32_t WriteMidiEvent(MidiFileHandle* handle, int32_t track, uint32_t delta, uint8_t status,
                       uint8_t data1, uint8_t data2);

// The division the header will carry, for a file being written: returns it,
// or 0 (nothing changed) for a file read or a division outside 1 to 32767.
int32_t SmfSetDivision(MidiFileHandle* handle, int32_t division);
// Events in the form the reader delivers, written in order into the track
// (selected even for count 0), with running status for channel messages. A
// system-exclusive message goes out whole at its end event (data1 F7) as the
// begin's delta, F0, length, bytes and F7; one never ended, an end or inner
// byte with no begin, are dropped and count nothing. Returns count, 0 for a
// file read, -1 when a write failed or an event has no defined form.
int32_t SmfWriteEvent(MidiFileHandle* handle, int32_t track, const MidiFileEvent* events,
                      uint32_t count);
// One event into the current track: the bytes written (0 for a collected
// byte), -1 on failure. The track length is the caller's.
int32_t SmfWriteOneEvent(MidiFileHandle* handle, const MidiFileEvent& event);
// One byte at the current file position: 0, or -1 when it did not go out.
int32_t SmfWriteByte(MidiFileHandle* handle, uint8_t byte);

// Data bytes that follow a status byte in a file.
int MidiDataBytes(uint8_t status);
