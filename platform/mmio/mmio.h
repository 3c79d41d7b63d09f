#pragma once

// Multimedia file access: plain files with one file position per handle and
// RIFF chunk navigation (create, descend, ascend). Names are Windows-1252 byte
// strings with '/' as separator; they are converted to UTF-8 at the system
// call, so a name byte 0xB0 is the degree sign on disk.
//
// Every call on a handle is serialised by the handle's own lock, so two
// threads may share a handle; a seek followed by a transfer is only atomic
// through MmioReadAt / MmioWriteAt.

#include <cstdint>
#include <string>

namespace platform {

// A four-character code as stored in a file: the first character in the
// lowest byte.
using FourCC = uint32_t;

constexpr FourCC MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint8_t>(a) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

inline constexpr FourCC kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');
inline constexpr FourCC kFourCCList = MakeFourCC('L', 'I', 'S', 'T');

// Open flags. The values are those that stored settings and callers use.
inline constexpr uint32_t kMmioRead = 0x0;
inline constexpr uint32_t kMmioWrite = 0x1;
inline constexpr uint32_t kMmioReadWrite = 0x2;
inline constexpr uint32_t kMmioDenyNone = 0x40; // accepted; every open shares the file
inline constexpr uint32_t kMmioCreate = 0x1000; // create, or cut an existing file to 0
inline constexpr uint32_t kMmioExist = 0x4000;  // test only, see MmioOpen

// Seek origins of MmioSeek.
inline constexpr int kMmioSeekSet = 0;
inline constexpr int kMmioSeekCur = 1;
inline constexpr int kMmioSeekEnd = 2;

// Flags of MmioDescend and MmioCreateChunk.
inline constexpr uint32_t kMmioFindChunk = 0x10; // a chunk of the given id
inline constexpr uint32_t kMmioFindRiff = 0x20;  // a "RIFF" chunk of the given form type
inline constexpr uint32_t kMmioFindList = 0x40;  // a "LIST" chunk of the given list type
inline constexpr uint32_t kMmioCreateRiff = 0x20;
inline constexpr uint32_t kMmioCreateList = 0x40;

// MmioChunk::flags: the size must be fixed when the chunk is ascended.
inline constexpr uint32_t kMmioChunkDirty = 0x10000000;

// Error codes (0 is success).
enum MmioError : int {
    kMmioOk = 0,
    kMmioErrFileNotFound = 257,
    kMmioErrOutOfMemory = 258,
    kMmioErrCannotOpen = 259,
    kMmioErrCannotClose = 260,
    kMmioErrCannotRead = 261,
    kMmioErrCannotWrite = 262,
    kMmioErrCannotSeek = 263,
    kMmioErrCannotExpand = 264,
    kMmioErrChunkNotFound = 265,
    kMmioErrUnbuffered = 266,
};

// The text of an error code for the message box that reports it:
// "MIOERROR:\tFILENOTFOUND" and so on ("MIOERROR: CANNOTWRITE" with a blank),
// "MIOERROR:\tUNKNOWN" for any other code.
const char* MmioErrorText(int code);

// One chunk. dataOffset is the file offset of the chunk's data (for RIFF and
// LIST chunks the data begins with the form or list type); size counts the
// data bytes without the pad byte of an odd size.
struct MmioChunk {
    FourCC id = 0;
    uint32_t size = 0;
    FourCC formType = 0;
    uint32_t dataOffset = 0;
    uint32_t flags = 0;
};

class MmioFile;

// Opens a file (kMmioRead, kMmioWrite or kMmioReadWrite, with kMmioCreate to
// create it). A name holding a backslash or a drive letter with its colon is
// never created: such a stored path must pass the drive table first. Returns null on failure and,
// when error is given, stores kMmioErrFileNotFound or kMmioErrCannotOpen there. With kMmioExist
// nothing is opened: the result is MmioExistMarker() when a file of that name exists, else null.
// Closing the marker does nothing.
[[nodiscard]] MmioFile* MmioOpen(const char* name, uint32_t flags, int* error = nullptr);
MmioFile* MmioExistMarker();

// Closes a handle; returns 0 or kMmioErrCannotClose.
int MmioClose(MmioFile* file);

// Transfers at the current position and moves it on. Return the count
// transferred (short at the end of the file) or -1 on an error.
int32_t MmioRead(MmioFile* file, void* buffer, int32_t count);
[[nodiscard]] int32_t MmioWrite(MmioFile* file, const void* data, int32_t count);

// Moves the position (kMmioSeekSet, kMmioSeekCur, kMmioSeekEnd); a position
// past the end is allowed and a later write fills the gap with zeros.
// Returns the new position or -1.
int64_t MmioSeek(MmioFile* file, int64_t offset, int origin);

// Seek and transfer as one step, so that no other user of the handle comes
// between them. The position is left after the bytes transferred.
int32_t MmioReadAt(MmioFile* file, int64_t position, void* buffer, int32_t count);
[[nodiscard]] int32_t MmioWriteAt(MmioFile* file, int64_t position, const void* data,
                                  int32_t count);

// Descends into the chunk at the current position, or with a find flag into
// the first matching chunk from the current position on (chunk->id or
// chunk->formType says what to find), never past the end of parent when it is
// given. Afterwards the position is at the chunk's data (after the form type
// of a RIFF or LIST chunk). Returns 0 or kMmioErrChunkNotFound.
int MmioDescend(MmioFile* file, MmioChunk* chunk, const MmioChunk* parent, uint32_t flags);

// Writes a chunk header at the current position (chunk->id, chunk->size and,
// with kMmioCreateRiff or kMmioCreateList, chunk->formType) and marks the
// chunk dirty, so that MmioAscend writes its real size.
// Returns 0, kMmioErrCannotSeek or kMmioErrCannotWrite.
[[nodiscard]] int MmioCreateChunk(MmioFile* file, MmioChunk* chunk, uint32_t flags);

// Leaves a chunk. A dirty chunk gets its size from the current position
// written into its header and a zero pad byte when that size is odd. The
// position ends after the chunk and its pad byte.
// Returns 0, kMmioErrCannotSeek or kMmioErrCannotWrite.
[[nodiscard]] int MmioAscend(MmioFile* file, MmioChunk* chunk, uint32_t flags);

// Plain file operations on names.
bool MmioFileExists(const char* name);
bool MmioDelete(const char* name);
[[nodiscard]] bool MmioRename(const char* from, const char* to);
// Renames from to to in one step, replacing a file of that name; false
// with both files as they were when it cannot.
[[nodiscard]] bool MmioReplace(const char* from, const char* to);
[[nodiscard]] bool MmioClearReadOnly(const char* name);
[[nodiscard]] bool MmioSetFileLength(const char* name, int64_t length);

// The name of an existing file that equals name but for the case of its
// letters: name itself when that exists, else the first such file of its
// folder; empty when there is none. Stored names come from a system whose
// file names ignore case.
std::string MmioFindAnyCase(const char* name);

// Whether a handle takes writes. MmioMakeWritable opens the handle's file
// (named name) again for reading and writing under the same handle, for a
// file that was opened for reading until it is first written; false when the
// file cannot be written.
bool MmioIsWritable(MmioFile* file);
[[nodiscard]] bool MmioMakeWritable(MmioFile* file, const char* name);
// Whether a file can be opened for writing, tested without writing to it.
bool MmioCanWrite(const char* name);

// Flushes a file's data to the disk (fsync); false on failure.
[[nodiscard]] bool MmioFlush(MmioFile* file);
// Flushes a folder's entries to the disk, so that a file created or renamed
// in it survives a power failure; false on failure.
[[nodiscard]] bool MmioFlushFolder(const char* folder);

// The system's error number of the last failed call of this thread (0 when
// none failed), for the reason shown beside a failure.
int MmioLastError();

// Tests: after the given number of further bytes every write fails with the
// error number (ENOSPC for a full disk); a negative count ends the failure.
void MmioFailWritesAfter(int64_t bytes, int error);
// Tests: the file layer stops as a killed process would, at the given
// further rename or replace (0: the next one): that one and every later
// rename, replace, delete, write and open for writing fails (EIO) until the
// next call; a negative count ends the stop.
void MmioStopAtRename(int renames);
// Whether the injected stop has been reached.
bool MmioStopped();

} // namespace platform
