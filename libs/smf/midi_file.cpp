/*
 * Reads and writes Standard MIDI Files through a MidiFileHandle. Opening for reading decodes the
 * MThd header and locates the MTrk chunks; after that each track has its own place, so
 * ReadTrackEvents can serve tracks in turns and FindMidiMeta can scan a track without moving its
 * reading place. Writing appends to the file: a track chunk begins with length 0 and gets its real
 * length when another track is selected or the file is closed, and closing also rewrites the
 * header. System exclusive messages travel as one event per byte in both directions.
 */
#include "libs/smf/midi_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/mmio/mmio.h"

namespace {

constexpr int32_t kChunkBlock = 8192;
// A tag may straddle two blocks: each block after the first starts this many
// bytes before the end of the one before.
constexpr int32_t kTagOverlap = 3;
constexpr uint32_t kNewFileDivision = 480;

// Builds a big-endian number from at most 4 bytes, as v holds 32 bits: 00 00 01 E0 gives 480.
uint32_t LoadBE(const uint8_t* b, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | b[i];
    }
    return v;
}

// pread leaves the descriptor's own offset alone, so the tracks can share one file. Short reads
// are repeated; a result below count means the end of the file or an error.
int64_t ReadAt(int fd, void* out, int64_t count, int64_t position) {
    auto* p = static_cast<uint8_t*>(out);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, p + done, static_cast<size_t>(count - done), position + done);
        if (n <= 0) {
            break;
        }
        done += n;
    }
    return done;
}

int64_t FindTagInBuffer(const uint8_t* buffer, int64_t count, const char* tag) {
    for (int64_t i = 0; i + 4 <= count; ++i) {
        if (std::memcmp(buffer + i, tag, 4) == 0) {
            return i;
        }
    }
    return -1;
}

// Looks for tag from *position; on success *position is the first data byte
// and *length the chunk's declared length.
bool FindMidiChunk(MidiFileHandle* h, const char* tag, int64_t* position, int64_t* length) {
    uint8_t block[kChunkBlock];
    // The tag is searched byte by byte instead of by following chunk lengths, so foreign data
    // ahead of it is passed over.
    int64_t at = std::max<int64_t>(*position, 0);
    for (;;) {
        const int64_t n = ReadAt(h->mf_File, block, kChunkBlock, at);
        if (n < 4) {
            return false;
        }
        const int64_t i = FindTagInBuffer(block, n, tag);
        if (i >= 0) {
            uint8_t size[4];
            // Read from the file and not from block, because a tag near the block's end has its
            // length bytes outside it.
            if (ReadAt(h->mf_File, size, 4, at + i + 4) != 4) {
                return false;
            }
            *length = LoadBE(size, 4);
            *position = at + i + 8;
            return true;
        }
        // A short block was the end of the file, and it has been searched.
        if (n < kChunkBlock) {
            return false;
        }
        // A full block moves the search on by 8189 bytes, so a tag starting at offset 8190 stands
        // whole at index 1 of the next block.
        at += n - kTagOverlap;
    }
}

// Microseconds of one frame of a time-code division, 0 for a rate without one.
int32_t FrameMicroseconds(int rate) {
    // The values are 1000000 divided by the rate, rounded; 29 stands for 29.97 frames a second,
    // hence 33367.
    switch (rate) {
    case 24:
        return 41667;
    case 25:
        return 40000;
    case 29:
        return 33367;
    case 30:
        return 33333;
    default:
        return 0;
    }
}

bool ReadMidiHeader(MidiFileHandle* h) {
    int64_t position = 0;
    int64_t length = 0;
    if (!FindMidiChunk(h, "MThd", &position, &length) || length < 6) {
        return false;
    }
    uint8_t header[6];
    if (ReadAt(h->mf_File, header, 6, position) != 6) {
        return false;
    }
    const auto format = static_cast<int32_t>(LoadBE(header, 2));
    // Format 2 is treated as 1, and OpenMidiFile reports it to its caller as 1.
    h->mf_Format = format == 2 ? 1 : format;
    h->mf_TrackCount = static_cast<int32_t>(LoadBE(header + 2, 2));
    const uint32_t division = LoadBE(header + 4, 2);
    // Bit 15 marks a time-code division: the high byte is the negated frame rate, the low byte the
    // ticks per frame.
    if (division & 0x8000) {
        const int rate = -static_cast<int8_t>(division >> 8);
        const int32_t us = FrameMicroseconds(rate);
        if (us == 0) {
            return false;
        }
        // Turns ticks per frame into ticks per half second, the length of a quarter note at 120
        // beats a minute. 0xE728 means 25 frames of 40 ticks: 40 * 500000 / 40000 gives 500.
        h->mf_Division = static_cast<int32_t>((division & 0xFF) * 500000 / us);
    } else {
        h->mf_Division = static_cast<int32_t>(division);
    }
    h->mf_FilePos = position + length;
    // A division of 0, or a time code with 0 ticks per frame, fails the open, so a file open for
    // reading has a positive mf_Division.
    return h->mf_Division > 0;
}

int64_t TrackEnd(const MidiFileHandle* h, const MidiTrackReader* t) {
    // mf_OpenInfo holds the file size found at open, so a chunk that declares more than the file
    // has ends with the file.
    return std::min(t->tr_DataStart + t->tr_Length, h->mf_OpenInfo);
}

// Allocates on the first use of a track, so a track nobody reads costs no buffer. Later calls find
// the memory in place and change nothing.
bool EnsureTrackMemory(MidiTrackReader* t) {
    if (t->tr_Buffer == nullptr) {
        t->tr_Buffer = static_cast<uint8_t*>(std::calloc(kMidiTrackBufferBytes, 1));
        t->tr_BufferSize = kMidiTrackBufferBytes;
    }
    if (t->tr_MetaNext == nullptr) {
        t->tr_MetaNext = static_cast<int64_t*>(std::calloc(kMidiMetaTypes, sizeof(int64_t)));
        t->tr_MetaTime = static_cast<int64_t*>(std::calloc(kMidiMetaTypes, sizeof(int64_t)));
        if (t->tr_MetaNext != nullptr) {
            // The search for each type starts at the track's first byte; calloc has already set
            // the times to 0.
            std::fill_n(t->tr_MetaNext, kMidiMetaTypes, t->tr_DataStart);
        }
    }
    return t->tr_Buffer != nullptr && t->tr_MetaNext != nullptr && t->tr_MetaTime != nullptr;
}

void FreeTracks(MidiFileHandle* h) {
    // A file open for writing counts its tracks in mf_TrackCount but has no reader array, so this
    // test must come before the loop.
    if (h->mf_Tracks == nullptr) {
        return;
    }
    for (int32_t i = 0; i < h->mf_TrackCount; ++i) {
        MidiTrackReader& t = h->mf_Tracks[i];
        std::free(t.tr_Buffer);
        std::free(t.tr_MetaNext);
        std::free(t.tr_MetaTime);
    }
    std::free(h->mf_Tracks);
    h->mf_Tracks = nullptr;
}

void SeekTrack(MidiTrackReader* t, int64_t position) {
    // tr_BufferFilePos is the file position of the next byte to read and tr_BufferPos its index in
    // the buffer. With 100 bytes loaded from 1000 and 30 read, the buffer covers 1000 to 1099; a
    // seek to 1010 has delta -20 and leaves index 10 with 90 bytes to go.
    const int64_t bufferStart = t->tr_BufferFilePos - t->tr_BufferPos;
    const int64_t bufferEnd = t->tr_BufferFilePos + t->tr_BufferLeft;
    if (position >= bufferStart && position < bufferEnd) {
        const auto delta = static_cast<int32_t>(position - t->tr_BufferFilePos);
        t->tr_BufferPos += delta;
        t->tr_BufferLeft -= delta;
    } else {
        // Outside the buffer its contents are given up. Nothing is read here: ReadTrackByte
        // refills from the new position when it finds no bytes left.
        t->tr_BufferPos = 0;
        t->tr_BufferLeft = 0;
    }
    t->tr_BufferFilePos = position;
}

void SkipTrackBytes(MidiTrackReader* t, int64_t count) {
    // The target may lie beyond the track; the next ReadTrackByte then answers -1.
    SeekTrack(t, t->tr_BufferFilePos + count);
}

// The next byte of the track, -1 at its chunk length or the end of the file.
int ReadTrackByte(const MidiFileHandle* h, MidiTrackReader* t) {
    // Tested before the buffer is used, because a fill can reach past this track into the chunk
    // behind it.
    if (t->tr_BufferFilePos >= TrackEnd(h, t)) {
        return -1;
    }
    if (t->tr_BufferLeft <= 0) {
        const int64_t n = ReadAt(h->mf_File, t->tr_Buffer, t->tr_BufferSize, t->tr_BufferFilePos);
        if (n <= 0) {
            return -1;
        }
        t->tr_BufferPos = 0;
        t->tr_BufferLeft = static_cast<int32_t>(n);
    }
    // The three values move together; SeekTrack works out the buffer's start and end from them.
    --t->tr_BufferLeft;
    ++t->tr_BufferFilePos;
    return t->tr_Buffer[t->tr_BufferPos++];
}

bool ReadVarLen(const MidiFileHandle* h, MidiTrackReader* t, uint32_t* value) {
    // Seven bits per byte, highest group first; a set top bit announces another byte. 83 60 gives
    // 3 * 128 + 96 = 480. A fourth byte that still announces another fails, as does the end of the
    // track.
    uint32_t v = 0;
    // Four bytes hold the largest number a file may store.
    for (int i = 0; i < 4; ++i) {
        const int b = ReadTrackByte(h, t);
        if (b < 0) {
            return false;
        }
        v = (v << 7) | static_cast<uint32_t>(b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

int EndTrack(MidiTrackReader* t) {
    // From here ReadMidiEvent answers 0 until RewindMidiFile clears the mark. The 0 returned lets
    // callers end the track and report it in one statement.
    t->tr_Ended = 1;
    t->tr_SysexLeft = 0;
    t->tr_InSysex = 0;
    return 0;
}

// A meta event after its 0xFF: the tempo gives an event, End of Track ends
// the track, others are passed over (-1) with their delta kept.
int ReadMetaEvent(const MidiFileHandle* h, MidiTrackReader* t, MidiFileEvent* e, uint32_t delta) {
    const int type = ReadTrackByte(h, t);
    uint32_t length = 0;
    if (type < 0 || !ReadVarLen(h, t, &length)) {
        return EndTrack(t);
    }
    if (type == 0x2F) {
        return EndTrack(t);
    }
    if (type == 0x51) {
        // data holds 3 bytes: a shorter tempo leaves the rest at 0 and a longer one has its
        // surplus skipped. The status stays 0, which is how SmfWriteOneEvent recognises a tempo.
        for (uint32_t i = 0; i < std::min<uint32_t>(length, 3); ++i) {
            const int d = ReadTrackByte(h, t);
            if (d < 0) {
                return EndTrack(t);
            }
            e->data[i] = static_cast<uint8_t>(d);
        }
        if (length > 3) {
            SkipTrackBytes(t, length - 3);
        }
        t->tr_SkippedDelta = 0;
        e->delta = delta;
        return 1;
    }
    // The ticks of an event passed over go to the one after it: a text at delta 10 and then a note
    // at delta 5 give the note delta 15.
    t->tr_SkippedDelta = delta;
    SkipTrackBytes(t, length);
    return -1;
}

// A system exclusive message (0xF0) starts; an escaped packet (0xF7) gives
// its bytes as they stand, an empty one is passed over (-1).
int ReadSysexStart(const MidiFileHandle* h, MidiTrackReader* t, MidiFileEvent* e, int b,
                   uint32_t delta) {
    uint32_t length = 0;
    if (!ReadVarLen(h, t, &length)) {
        return EndTrack(t);
    }
    e->status = 0xF0;
    e->delta = delta;
    // The 0xF0 goes out as an event of its own, and ReadMidiEvent then gives the counted bytes one
    // per event with delta 0. F0 03 43 12 F7 becomes four events with F0, 43, 12 and F7 in
    // data[0].
    if (b == 0xF0) {
        t->tr_SkippedDelta = 0;
        // The counter is signed, so a larger length is clamped instead of turning negative.
        t->tr_SysexLeft = static_cast<int32_t>(std::min<uint32_t>(length, INT32_MAX));
        t->tr_InSysex = 1;
        e->data[0] = 0xF0;
        return 1;
    }
    // An escaped packet: its bytes go out as they stand.
    if (length == 0) {
        t->tr_SkippedDelta = delta;
        return -1;
    }
    const int first = ReadTrackByte(h, t);
    if (first < 0) {
        return EndTrack(t);
    }
    t->tr_SkippedDelta = 0;
    // One less, because the first byte goes out with this event, which also carries the delta.
    t->tr_SysexLeft = static_cast<int32_t>(std::min<uint32_t>(length, INT32_MAX)) - 1;
    t->tr_InSysex = t->tr_SysexLeft > 0 ? 1 : 0;
    e->data[0] = static_cast<uint8_t>(first);
    return 1;
}

// A channel event from its status byte b, or from its first data byte under
// the running status; a data byte before any status is passed over (-1).
int ReadChannelEvent(const MidiFileHandle* h, MidiTrackReader* t, MidiFileEvent* e, int b,
                     uint32_t delta) {
    int firstData = -1;
    if (b & 0x80) {
        t->tr_RunningStatus = static_cast<uint8_t>(b);
    } else if (t->tr_RunningStatus == 0) {
        // A data byte before any status: nothing to give it to.
        t->tr_SkippedDelta = delta;
        return -1;
    } else {
        // Under the running status b is already the first data byte: after 90 3C 40, a delta and
        // then 3E 40 give another event with status 0x90 and data 3E 40.
        firstData = b;
    }
    const uint8_t status = t->tr_RunningStatus;
    const int count = MidiDataBytes(status);
    for (int i = 0; i < count; ++i) {
        const int d = i == 0 && firstData >= 0 ? firstData : ReadTrackByte(h, t);
        if (d < 0) {
            return EndTrack(t);
        }
        e->data[i] = static_cast<uint8_t>(d);
    }
    t->tr_SkippedDelta = 0;
    e->delta = delta;
    e->status = status;
    return 1;
}

// One event of the track into e: 1, or 0 when the track has ended.
int ReadMidiEvent(const MidiFileHandle* h, MidiTrackReader* t, MidiFileEvent* e) {
    if (t->tr_Ended) {
        return 0;
    }
    for (;;) {
        uint32_t delta = 0;
        // No delta times stand between the bytes of a system exclusive message, so none is read
        // while some are left, and delta stays 0.
        if (t->tr_SysexLeft <= 0) {
            t->tr_InSysex = 0;
            if (!ReadVarLen(h, t, &delta)) {
                return EndTrack(t);
            }
            delta += t->tr_SkippedDelta;
        }
        const int b = ReadTrackByte(h, t);
        if (b < 0) {
            return EndTrack(t);
        }
        *e = MidiFileEvent{0, 0x00, {0, 0, 0}};
        // Must come before the tests of b below: inside a message 0xF7 is its end, not the start
        // of an escaped packet.
        if (t->tr_SysexLeft > 0) {
            e->status = 0xF0;
            e->data[0] = static_cast<uint8_t>(b);
            if (b == 0xF7) {
                t->tr_SysexLeft = 0;
                t->tr_InSysex = 0;
            } else if (--t->tr_SysexLeft == 0) {
                t->tr_InSysex = 0;
            }
            return 1;
        }
        const int got = b == 0xFF                ? ReadMetaEvent(h, t, e, delta)
                        : b == 0xF0 || b == 0xF7 ? ReadSysexStart(h, t, e, b, delta)
                                                 : ReadChannelEvent(h, t, e, b, delta);
        // -1 stands for an event passed over, so reading goes on; the caller sees 1 or 0.
        if (got >= 0) {
            return got;
        }
    }
}
// Scans from the type's next position to a meta event of that type: its data
// length with the reader at its data and the ticks passed in *ticks; -1 at
// the End of Track or the end of the track's data.
int64_t ScanToMeta(const MidiFileHandle* h, MidiTrackReader* t, int type, int64_t* ticks) {
    SeekTrack(t, t->tr_MetaNext[type]);
    // The scan keeps its own running status. tr_RunningStatus belongs to ReadMidiEvent and must
    // survive a FindMidiMeta call made between two reads.
    t->tr_SkipStatus = 0;
    *ticks = 0;
    for (;;) {
        uint32_t delta = 0;
        if (!ReadVarLen(h, t, &delta)) {
            return -1;
        }
        *ticks += delta;
        const int b = ReadTrackByte(h, t);
        if (b < 0) {
            return -1;
        }
        uint32_t length = 0;
        if (b == 0xFF) {
            const int found = ReadTrackByte(h, t);
            // End of Track is tested before the wanted type, so a search for 0x2F gives -1 too.
            if (found < 0 || !ReadVarLen(h, t, &length) || found == 0x2F) {
                return -1;
            }
            if (found == type) {
                return length;
            }
            SkipTrackBytes(t, length);
        } else if (b == 0xF0 || b == 0xF7) {
            if (!ReadVarLen(h, t, &length)) {
                return -1;
            }
            SkipTrackBytes(t, length);
        } else if (b & 0x80) {
            t->tr_SkipStatus = static_cast<uint8_t>(b);
            SkipTrackBytes(t, MidiDataBytes(t->tr_SkipStatus));
        } else if (t->tr_SkipStatus != 0) {
            // b was itself the first data byte, hence one less: under 0x90 one more byte is
            // skipped, under 0xC0 none.
            SkipTrackBytes(t, MidiDataBytes(t->tr_SkipStatus) - 1);
        }
    }
}

// Writing.

int32_t WriteRaw(MidiFileHandle* h, const uint8_t* bytes, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = write(h->mf_File, bytes + done, static_cast<size_t>(count - done));
        if (n <= 0) {
            return -1;
        }
        done += n;
    }
    // Chunk positions are taken from mf_FilePos, so it must follow the descriptor's offset; bytes
    // written past this function would put later length corrections in the wrong place.
    h->mf_FilePos += count;
    return 0;
}

// Bytes of one event collected before they go to the file in one write.
struct EventBytes {
    // The longest use is the head of a meta event: 5 bytes of delta, 0xFF, the type and 5 bytes of
    // length make 12. WriteMidiByte does not check the limit, so new uses must stay within it.
    uint8_t bytes[32];
    int32_t count = 0;
};

void WriteMidiByte(EventBytes* out, uint8_t b) {
    out->bytes[out->count++] = b;
}

void WriteVarLen(EventBytes* out, uint32_t value) {
    // Five groups of seven bits cover a 32-bit value.
    uint8_t groups[5];
    int n = 0;
    // Takes the low groups first and writes them in reverse, with the top bit set on all but the
    // last: 480 splits into 60 and 03 and is written as 83 60. Testing at the end gives the value
    // 0 its one byte.
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0) {
        WriteMidiByte(out, static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    }
}

// Fills from the last byte backwards; value bits beyond the given bytes are dropped. 480 in 2
// bytes gives 01 E0.
void WriteBigEndian(uint8_t* out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

int32_t WriteChunkHeader(MidiFileHandle* h, const char* tag, uint32_t length) {
    uint8_t b[8];
    std::memcpy(b, tag, 4);
    WriteBigEndian(b + 4, length, 4);
    return WriteRaw(h, b, 8);
}

// Runs at open to take up the first 14 bytes of the file, with a track count of 0, and at close to
// overwrite them with the final numbers. Its size must therefore stay the same.
int32_t WriteMidiHeader(MidiFileHandle* h) {
    uint8_t b[6];
    WriteBigEndian(b, static_cast<uint32_t>(h->mf_Format), 2);
    WriteBigEndian(b + 2, static_cast<uint32_t>(h->mf_TrackCount), 2);
    WriteBigEndian(b + 4, static_cast<uint32_t>(h->mf_Division), 2);
    if (WriteChunkHeader(h, "MThd", 6) != 0) {
        return -1;
    }
    return WriteRaw(h, b, 6);
}

int32_t SeekWrite(MidiFileHandle* h, int64_t position) {
    if (lseek(h->mf_File, position, SEEK_SET) != position) {
        return -1;
    }
    h->mf_FilePos = position;
    return 0;
}

// End of Track into the current track and its length into its header; the
// file is left at its end.
int32_t FinishWriteTrack(MidiFileHandle* h) {
    static constexpr uint8_t kEnd[4] = {0x00, 0xFF, 0x2F, 0x00};
    if (WriteRaw(h, kEnd, 4) != 0) {
        return -1;
    }
    // The End of Track belongs to the chunk's length, so it is counted before the header is
    // written again. A track holding just 00 90 3C 40 gets the length 8.
    h->mf_TrackBytes += 4;
    // Kept because rewriting the header moves mf_FilePos back to the head of the track.
    const int64_t end = h->mf_FilePos;
    if (SeekWrite(h, h->mf_TrackChunkPos) != 0 ||
        WriteChunkHeader(h, "MTrk", static_cast<uint32_t>(h->mf_TrackBytes)) != 0) {
        return -1;
    }
    return SeekWrite(h, end);
}

// One chunk is open at a time, the last in the file. Another track number finishes it and begins a
// new one behind it, so the numbers 0, 1, 0 give three chunks; to get one chunk per track, its
// events must come in one run.
int32_t SelectWriteTrack(MidiFileHandle* h, int32_t track) {
    if (track == h->mf_CurrentTrack) {
        return 0;
    }
    if (h->mf_CurrentTrack != -1) {
        if (FinishWriteTrack(h) != 0) {
            return -1;
        }
        // Format 0 allows a single track, so a second chunk makes the file format 1. The header in
        // the file learns of it at close.
        h->mf_Format = 1;
    }
    h->mf_TrackChunkPos = h->mf_FilePos;
    // The 0 holds the place until FinishWriteTrack knows the length.
    if (WriteChunkHeader(h, "MTrk", 0) != 0) {
        return -1;
    }
    ++h->mf_TrackCount;
    h->mf_TrackBytes = 0;
    h->mf_CurrentTrack = track;
    // A new chunk must not lean on the status of the one before, so its first event carries a
    // status byte.
    h->mf_RunningStatus = 0;
    return 0;
}

int32_t WriteEventBytes(MidiFileHandle* h, int32_t track, const EventBytes& head,
                        const uint8_t* data, int32_t length) {
    // The track is selected first, since that may finish another chunk and set mf_TrackBytes to 0.
    // The bytes are counted once head and data are both written.
    if (SelectWriteTrack(h, track) != 0 || WriteRaw(h, head.bytes, head.count) != 0 ||
        (length > 0 && WriteRaw(h, data, length) != 0)) {
        return -1;
    }
    h->mf_TrackBytes += head.count + length;
    return 0;
}

// The data length a meta type takes: the exact count, or -1 for any.
int32_t MetaLength(int32_t type) {
    switch (type) {
    case 0x00:
    case 0x59:
        return 2;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x7F:
        return -1;
    case 0x20:
        return 1;
    case 0x51:
        return 3;
    case 0x54:
        return 5;
    case 0x58:
        return 4;
    default:
        return 0;
    }
}

// The file system's UTF-8 name of a path in the code page.
std::string SystemPath(const char* name) {
    std::string path;
    // The empty result makes OpenMidiFile fail without calling open.
    if (!platform::Drives().translateExisting(name, &path)) {
        return {};
    }
    return platform::Utf8FromCp1252(path);
}

} // namespace

// Reading, scanning and writing take the size of a message from here, so a wrong count would shift
// everything behind it in a track.
int MidiDataBytes(uint8_t status) {
    if (status < 0x80) {
        return 0;
    }
    if (status < 0xF0) {
        // The low four bits are the channel and do not affect the size: 0xC5 gives 1, 0x95 gives
        // 2.
        const uint8_t kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    }
    if (status == 0xF1 || status == 0xF3) {
        return 1;
    }
    return status == 0xF2 ? 2 : 0;
}

bool IsMidiFile(platform::MmioFile* file, const char* /*name*/) {
    if (file == nullptr || platform::MmioSeek(file, 0, platform::kMmioSeekSet) != 0) {
        return false;
    }
    char b[4];
    const bool midi = platform::MmioRead(file, b, 4) == 4 && std::memcmp(b, "MThd", 4) == 0;
    // Back to the start whatever was found, so the caller can read the file from its first byte.
    platform::MmioSeek(file, 0, platform::kMmioSeekSet);
    return midi;
}

// Returns the track count from the header when reading, 0 when writing and -1 on failure. For 'w'
// format is an input, with null meaning 0; for 'r' it is an output and may be null.
int32_t OpenMidiFile(MidiFileHandle** handle, const char* name, int32_t* format, char mode) {
    if (handle == nullptr) {
        return -1;
    }
    *handle = nullptr;
    if ((mode != 'r' && mode != 'w') || name == nullptr) {
        return -1;
    }
    auto* h = static_cast<MidiFileHandle*>(std::calloc(1, sizeof(MidiFileHandle)));
    if (h == nullptr) {
        return -1;
    }
    h->mf_Mode = mode;
    h->mf_CurrentTrack = -1;
    const std::string path = SystemPath(name);
    if (mode == 'w') {
        h->mf_File = path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // Stands unless SmfSetDivision changes it before the close.
        h->mf_Division = kNewFileDivision;
        h->mf_Format = format != nullptr ? *format : 0;
        if (h->mf_File < 0 || WriteMidiHeader(h) != 0) {
            if (h->mf_File >= 0) {
                close(h->mf_File);
            }
            std::free(h);
            return -1;
        }
        *handle = h;
        return 0;
    }
    h->mf_File = path.empty() ? -1 : open(path.c_str(), O_RDONLY);
    struct stat info {};
    if (h->mf_File < 0 || fstat(h->mf_File, &info) != 0) {
        if (h->mf_File >= 0) {
            close(h->mf_File);
        }
        std::free(h);
        return -1;
    }
    h->mf_OpenInfo = info.st_size;
    const bool header = ReadMidiHeader(h);
    if (header && h->mf_TrackCount > 0) {
        h->mf_Tracks =
            static_cast<MidiTrackReader*>(std::calloc(h->mf_TrackCount, sizeof(MidiTrackReader)));
    }
    // In either case mf_Tracks is null, so the descriptor and the handle are all there is to
    // release.
    if (!header || (h->mf_TrackCount > 0 && h->mf_Tracks == nullptr)) {
        close(h->mf_File);
        std::free(h);
        return -1;
    }
    // Each track's place: the next MTrk after the chunk before it (the
    // first from the file start). A track the file lacks is empty: a header
    // that counts more tracks than the file holds must not have the same
    // data read again for each of them.
    int64_t from = 0;
    bool searching = true;
    for (int32_t i = 0; i < h->mf_TrackCount; ++i) {
        int64_t position = from;
        int64_t size = 0;
        // After the first miss searching stays false, so the remaining tracks get start 0 and
        // length 0 without another pass over the file. Their TrackEnd is 0, and the first read
        // ends them.
        searching = searching && FindMidiChunk(h, "MTrk", &position, &size);
        h->mf_Tracks[i].tr_DataStart = searching ? position : 0;
        h->mf_Tracks[i].tr_Length = searching ? size : 0;
        h->mf_Tracks[i].tr_BufferSize = kMidiTrackBufferBytes;
        if (searching) {
            from = position + size;
        }
    }
    h->mf_MetaData = nullptr;
    // Must follow the loop: it moves the readers, which calloc left at position 0, to the starts
    // just found.
    RewindMidiFile(h);
    if (format != nullptr) {
        *format = h->mf_Format;
    }
    *handle = h;
    return h->mf_TrackCount;
}

int32_t CloseMidiFile(MidiFileHandle** handle) {
    if (handle == nullptr || *handle == nullptr) {
        return -1;
    }
    // From here the handle is released and the caller's pointer cleared even if writing or closing
    // fails; the -1 then tells that the file may be incomplete. A system exclusive message without
    // its 0xF7 is dropped.
    MidiFileHandle* h = *handle;
    int32_t result = 0;
    if (h->mf_Mode == 'w') {
        // Without a track the header of the open stands.
        if (h->mf_CurrentTrack != -1 &&
            (FinishWriteTrack(h) != 0 || SeekWrite(h, 0) != 0 || WriteMidiHeader(h) != 0)) {
            result = -1;
        }
    }
    if (h->mf_File >= 0 && close(h->mf_File) != 0) {
        result = -1;
    }
    FreeTracks(h);
    std::free(h->mf_MetaData);
    std::free(h->mf_SysexBuffer);
    std::free(h);
    *handle = nullptr;
    return result;
}

void RewindMidiFile(MidiFileHandle* h) {
    if (h == nullptr || h->mf_Mode != 'r') {
        return;
    }
    for (int32_t i = 0; i < h->mf_TrackCount; ++i) {
        MidiTrackReader& t = h->mf_Tracks[i];
        t.tr_RunningStatus = 0;
        // An empty buffer makes the next read fetch from tr_DataStart; the memory itself is kept.
        t.tr_BufferPos = 0;
        t.tr_BufferLeft = 0;
        t.tr_BufferFilePos = t.tr_DataStart;
        t.tr_SysexLeft = 0;
        t.tr_SkipStatus = 0;
        t.tr_Ended = 0;
        t.tr_InSysex = 0;
        t.tr_SkippedDelta = 0;
        // The tables exist once a track has been used; for the others EnsureTrackMemory sets them
        // later. The refill also revives types marked -1 as exhausted.
        if (t.tr_MetaNext != nullptr) {
            std::fill_n(t.tr_MetaNext, kMidiMetaTypes, t.tr_DataStart);
        }
        if (t.tr_MetaTime != nullptr) {
            std::fill_n(t.tr_MetaTime, kMidiMetaTypes, int64_t{0});
        }
    }
    h->mf_CurrentTrack = 0;
    h->mf_FilePos = h->mf_TrackCount > 0 ? h->mf_Tracks[0].tr_DataStart : 0;
}

// Tracks keep separate places and may be read in turns. With valid arguments, fewer events than
// count mean that the track has ended; 0 is also the answer to bad arguments or failed memory.
int32_t ReadTrackEvents(MidiFileHandle* h, int32_t track, MidiFileEvent* events, int32_t count) {
    if (h == nullptr || h->mf_Mode != 'r' || track < 0 || track >= h->mf_TrackCount ||
        events == nullptr) {
        return 0;
    }
    MidiTrackReader* t = &h->mf_Tracks[track];
    if (!EnsureTrackMemory(t)) {
        return 0;
    }
    h->mf_CurrentTrack = track;
    int32_t n = 0;
    while (n < count && ReadMidiEvent(h, t, &events[n])) {
        ++n;
    }
    h->mf_FilePos = t->tr_BufferFilePos;
    return n;
}

int32_t GetMidiDivision(const MidiFileHandle* h) {
    return h != nullptr && h->mf_Mode == 'r' ? h->mf_Division : 0;
}

// Gives one event of the type per call and returns its time in ticks from the track's start. Tempo
// events at ticks 0 and 960 make the calls return 0, 960 and then -1 until RewindMidiFile. *data
// points into mf_MetaData, which the handle's tracks share, so it must be copied before the next
// call.
int64_t FindMidiMeta(MidiFileHandle* h, int32_t track, int32_t type, const uint8_t** data,
                     int32_t* length) {
    if (data != nullptr) {
        *data = nullptr;
    }
    if (length != nullptr) {
        *length = 0;
    }
    if (h == nullptr || h->mf_Mode != 'r' || track < 0 || track >= h->mf_TrackCount || type < 0 ||
        type >= kMidiMetaTypes) {
        return -1;
    }
    MidiTrackReader* t = &h->mf_Tracks[track];
    if (!EnsureTrackMemory(t) || t->tr_MetaNext[type] < 0) {
        return -1;
    }
    // The scan moves the same buffer and position that ReadMidiEvent uses, so the place is put
    // back on each way out below.
    const int64_t saved = t->tr_BufferFilePos;
    int64_t ticks = 0;
    int64_t size = ScanToMeta(h, t, type, &ticks);
    int64_t result = -1;
    if (size >= 0) {
        const int64_t left = TrackEnd(h, t) - t->tr_BufferFilePos;
        // Data that would run past the track is treated as no event, which also ends the search
        // for this type.
        if (size > left || size > INT32_MAX) {
            size = -1;
        } else if (size > 0) {
            if (size > h->mf_MetaDataSize) {
                void* grown = std::realloc(h->mf_MetaData, static_cast<size_t>(size));
                if (grown == nullptr) {
                    // tr_MetaNext is still unchanged, so a later call tries the same event again.
                    SeekTrack(t, saved);
                    return -1;
                }
                h->mf_MetaData = static_cast<uint8_t*>(grown);
                h->mf_MetaDataSize = static_cast<int32_t>(size);
            }
            for (int64_t i = 0; i < size; ++i) {
                h->mf_MetaData[i] = static_cast<uint8_t>(ReadTrackByte(h, t));
            }
        }
    }
    if (size < 0) {
        t->tr_MetaNext[type] = -1;
    } else {
        // The reader now stands behind the data, where the next delta begins, so the ticks of the
        // next scan can simply be added to tr_MetaTime.
        t->tr_MetaNext[type] = t->tr_BufferFilePos;
        t->tr_MetaTime[type] += ticks;
        result = t->tr_MetaTime[type];
        // An event without data leaves *data null; the returned time shows that it was found.
        if (data != nullptr && size > 0) {
            *data = h->mf_MetaData;
        }
        if (length != nullptr) {
            *length = static_cast<int32_t>(size);
        }
    }
    SeekTrack(t, saved);
    return result;
}

int32_t WriteMidiMeta(MidiFileHandle* h, int32_t track, uint32_t delta, int32_t type,
                      const uint8_t* data, int32_t length) {
    // 0x2F is refused because FinishWriteTrack writes the End of Track itself.
    if (h == nullptr || h->mf_Mode != 'w' || type < 0 || type > 0xFF || type == 0x2F ||
        length < 0 || (length > 0 && data == nullptr)) {
        return -1;
    }
    // A tempo needs exactly 3 bytes and a text takes any number. Types that MetaLength does not
    // list, and those from 0x80 up, must come without data.
    const int32_t wanted = type & 0x80 ? 0 : MetaLength(type);
    if (wanted >= 0 && length != wanted) {
        return -1;
    }
    EventBytes head;
    WriteVarLen(&head, delta);
    WriteMidiByte(&head, 0xFF);
    WriteMidiByte(&head, static_cast<uint8_t>(type));
    WriteVarLen(&head, static_cast<uint32_t>(length));
    if (WriteEventBytes(h, track, head, data, length) != 0) {
        return -1;
    }
    // Makes the next SmfWriteOneEvent write its status byte.
    h->mf_RunningStatus = 0;
    return 0;
}

int32_t WriteMidiEvent(MidiFileHandle* h, int32_t track, uint32_t delta, uint8_t status,
                       uint8_t data1, uint8_t data2) {
    if (h == nullptr || h->mf_Mode != 'w' || status < 0x80 || status >= 0xF0) {
        return -1;
    }
    EventBytes head;
    WriteVarLen(&head, delta);
    WriteMidiByte(&head, status);
    // The mask keeps the top bit clear; a set one would read as a status byte.
    WriteMidiByte(&head, data1 & 0x7F);
    if (MidiDataBytes(status) == 2) {
        WriteMidiByte(&head, data2 & 0x7F);
    }
    if (WriteEventBytes(h, track, head, nullptr, 0) != 0) {
        return -1;
    }
    // Set after the write, because SelectWriteTrack clears it when it begins a chunk. An
    // SmfWriteOneEvent with the same status may then leave the byte out.
    h->mf_RunningStatus = status;
    return 0;
}

int32_t SmfSetDivision(MidiFileHandle* h, int32_t division) {
    // From 0x8000 on, bit 15 would mark a time-code division. An accepted value reaches the file
    // when CloseMidiFile rewrites the header, which it does once a track was begun.
    if (h == nullptr || h->mf_Mode != 'w' || division <= 0 || division > 0x7FFF) {
        return 0;
    }
    h->mf_Division = division;
    return division;
}

int32_t SmfWriteByte(MidiFileHandle* h, uint8_t byte) {
    return WriteRaw(h, &byte, 1);
}

namespace {

constexpr uint32_t kSysexBlock = 1024;

void DropSysex(MidiFileHandle* h) {
    std::free(h->mf_SysexBuffer);
    // A null buffer is the sign that no message is being collected.
    h->mf_SysexBuffer = nullptr;
    h->mf_SysexLength = 0;
    h->mf_SysexCapacity = 0;
}

int32_t WriteBlock(MidiFileHandle* h, const EventBytes& bytes) {
    // The byte count, and not 0, is the success value here, as SmfWriteEvent adds it to
    // mf_TrackBytes.
    return WriteRaw(h, bytes.bytes, bytes.count) == 0 ? bytes.count : -1;
}

int32_t WriteSysexEnd(MidiFileHandle* h) {
    EventBytes head;
    WriteVarLen(&head, h->mf_SysexDelta);
    WriteMidiByte(&head, 0xF0);
    // The length stands before the data, so the message has to be complete first; the added 1 is
    // the closing 0xF7. With 43 12 collected and delta 0 the file gets 00 F0 03 43 12 F7, and the
    // result is 6.
    WriteVarLen(&head, h->mf_SysexLength + 1);
    const uint32_t length = h->mf_SysexLength;
    const uint8_t end = 0xF7;
    const bool ok = WriteRaw(h, head.bytes, head.count) == 0 &&
                    (length == 0 || WriteRaw(h, h->mf_SysexBuffer, length) == 0) &&
                    WriteRaw(h, &end, 1) == 0;
    DropSysex(h);
    // Whatever follows a system-exclusive message carries its status byte.
    h->mf_RunningStatus = 0;
    return ok ? head.count + static_cast<int32_t>(length) + 1 : -1;
}

int32_t CollectSysexByte(MidiFileHandle* h, uint8_t byte) {
    // A byte outside a message is passed over, and the 0 says that nothing was written.
    if (h->mf_SysexBuffer == nullptr) {
        return 0;
    }
    if (h->mf_SysexLength == h->mf_SysexCapacity) {
        void* grown = std::realloc(h->mf_SysexBuffer, h->mf_SysexCapacity + kSysexBlock);
        if (grown == nullptr) {
            // The whole message goes, so its 0xF7 finds no buffer and no partial message reaches
            // the file.
            DropSysex(h);
            return 0;
        }
        h->mf_SysexBuffer = static_cast<uint8_t*>(grown);
        h->mf_SysexCapacity += kSysexBlock;
    }
    h->mf_SysexBuffer[h->mf_SysexLength++] = byte;
    return 0;
}

} // namespace

// Takes events in the form ReadMidiEvent gives them and returns the bytes written, 0 while a
// message is being collected, -1 on failure. It writes at the current end of the open chunk, so
// SelectWriteTrack must have run before.
int32_t SmfWriteOneEvent(MidiFileHandle* h, const MidiFileEvent& e) {
    if (h == nullptr || h->mf_Mode != 'w') {
        return -1;
    }
    if (e.data[0] == 0xF0) {
        DropSysex(h);
        h->mf_SysexBuffer = static_cast<uint8_t*>(std::calloc(kSysexBlock, 1));
        if (h->mf_SysexBuffer != nullptr) {
            h->mf_SysexCapacity = kSysexBlock;
            // The message's time comes with its first event, while writing waits for the last, so
            // the delta is kept until then.
            h->mf_SysexDelta = e.delta;
        }
        return 0;
    }
    if (e.data[0] == 0xF7) {
        return h->mf_SysexBuffer != nullptr ? WriteSysexEnd(h) : 0;
    }
    if (e.status == 0xF0) {
        return CollectSysexByte(h, e.data[0]);
    }
    EventBytes out;
    WriteVarLen(&out, e.delta);
    if (e.status == 0) {
        // A tempo of 500000 microseconds has the data 07 A1 20 and at delta 0 is written as 00 FF
        // 51 03 07 A1 20.
        const uint8_t tempo[6] = {0xFF, 0x51, 0x03, e.data[0], e.data[1], e.data[2]};
        for (uint8_t b : tempo) {
            WriteMidiByte(&out, b);
        }
        const int32_t written = WriteBlock(h, out);
        h->mf_RunningStatus = 0;
        return written;
    }
    // Below 0x80 is no status; FF in a track is a meta event, not a message.
    if (e.status < 0x80 || e.status == 0xFF) {
        return -1;
    }
    // A repeated status is left out: after 90 3C 40, a 90 3E 40 at delta 0 is written as 00 3E 40.
    if (e.status != h->mf_RunningStatus) {
        WriteMidiByte(&out, e.status);
    }
    const int data = MidiDataBytes(e.status);
    if (data >= 1) {
        WriteMidiByte(&out, e.data[0] & 0x7F);
    }
    if (data == 2) {
        WriteMidiByte(&out, e.data[1] & 0x7F);
    }
    const int32_t written = WriteBlock(h, out);
    // System messages do not carry running status.
    h->mf_RunningStatus = e.status < 0xF0 ? e.status : 0;
    return written;
}

int32_t SmfWriteEvent(MidiFileHandle* h, int32_t track, const MidiFileEvent* events,
                      uint32_t count) {
    if (h == nullptr || h->mf_Mode != 'w') {
        return 0;
    }
    // Selecting comes first, so a count of 0 still begins the track's chunk.
    if (SelectWriteTrack(h, track) != 0 || (count > 0 && events == nullptr)) {
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t written = SmfWriteOneEvent(h, events[i]);
        if (written < 0) {
            return -1;
        }
        // SmfWriteOneEvent does not count its own bytes; without this sum the chunk length would
        // be too small.
        h->mf_TrackBytes += written;
    }
    return static_cast<int32_t>(count);
}
