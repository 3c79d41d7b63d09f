/*
 * Helpers for rendering WAVE files, editing path strings in place and reading or writing integers
 * in profile files. A render opens its target with OpenRenderFile, calls BeginWaveFile, appends
 * samples, then calls FinishWaveFile; the last two share the file-level chunk records, so two
 * renders must not overlap. Failures in the chunk helpers are shown to the user as a message. The
 * path editors split a path, blank or replace parts and copy the joined result over the caller's
 * buffer.
 */
#include "studio/engine/media/studio_files.h"

#include "libs/paths/paths.h"
#include "platform/drives/drives.h"
#include "platform/profile/profile.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_shell.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace studio {

namespace {

using platform::MakeFourCC;

// The chunks of the WAVE file being rendered (one render at a time).
platform::MmioChunk gRiffChunk;
platform::MmioChunk gFormatChunk;
// Stays open from BeginWaveFile to FinishWaveFile, nested in gRiffChunk, while the samples are
// written.
platform::MmioChunk gDataChunk;

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Opens the file under the name the drive table gives for it; null when there is no translation or
// the open fails.
platform::MmioFile* OpenTranslated(const char* name, uint32_t flags) {
    std::string file;
    if (!platform::Drives().translate(name, &file) || file.empty())
        return nullptr;
    return platform::MmioOpen(file.c_str(), flags);
}

// True for names longer than two characters that end in h0, h1, s0 or s1, the letter in either
// case: "TakeS1" matches, "s1" alone does not.
bool EndsWithPair(const char* name) {
    const size_t n = std::strlen(name);
    if (n <= 2)
        return false;
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n - 2])));
    const char b = name[n - 1];
    return (a == 'h' || a == 's') && (b == '0' || b == '1');
}

// Gives an empty string when the parts do not fit kMaxPath, terminator included.
std::string Join(const PathParts& parts) {
    char out[kMaxPath];
    if (!MakePath(out, sizeof out, parts))
        return {};
    return out;
}

// Copies the terminator too and knows no buffer size: path must have room for text.size() + 1
// bytes. A buffer of kMaxPath holds whatever Join returns.
void Assign(char* path, const std::string& text) {
    std::memmove(path, text.c_str(), text.size() + 1);
}

} // namespace

void ShowMessageText(const char* text) {
    MessageBoxStr(text ? text : "");
}

int ShowMmioError(int code) {
    ShowMessageText(platform::MmioErrorText(code));
    return 0;
}

// Returns 0 on failure as well; only the message tells of it.
int AscendChunk(platform::MmioFile* file, platform::MmioChunk* chunk) {
    if (platform::MmioAscend(file, chunk, 0) != 0)
        ShowMessageText("Ascend");
    return 0;
}

int32_t WriteChunkData(platform::MmioFile* file, const void* data, int32_t n) {
    const int32_t written = platform::MmioWrite(file, data, n);
    if (written < n)
        ShowMessageText("Schreibfehler");
    return written;
}

// Tries up to three spellings and edits path in place, so on success the caller's buffer holds the
// name that opened. The buffer must be kMaxPath long, as the second try can lengthen the name.
platform::MmioFile* OpenRenderFile(char* path, uint32_t flags) {
    if (!path)
        return nullptr;
    // No read-only open stands in for a failed one: a render would get a
    // handle it cannot write.
    if (platform::MmioFile* f = OpenTranslated(path, flags))
        return f;
    if (EndsWithPair(path) && std::strlen(path) + 1 < kMaxPath) {
        const size_t n = std::strlen(path);
        path[n] = kDegreeSign;
        path[n + 1] = 0;
        if (platform::MmioFile* f = OpenTranslated(path, flags))
            return f;
    }
    // Measured again because the step above may have appended the degree sign. "Takeh0" is then
    // tried as "Takeh0", with the sign, and once more without it.
    const size_t n = std::strlen(path);
    if (n > 0 && (path[n - 1] == kDegreeSign || path[n - 1] == 'x')) {
        path[n - 1] = 0;
        if (platform::MmioFile* f = OpenTranslated(path, flags))
            return f;
    }
    return nullptr;
}

// On success the file stands at the start of the open data chunk. On failure it is left open, and
// closing it is up to the caller.
bool BeginWaveFile(platform::MmioFile* file, uint32_t outputMode, uint32_t sampleRate) {
    if (!file)
        return false;
    const uint16_t channels = outputMode == 4 ? 1 : 2;
    gRiffChunk = {};
    gRiffChunk.formType = MakeFourCC('W', 'A', 'V', 'E');
    if (int e = platform::MmioCreateChunk(file, &gRiffChunk, platform::kMmioCreateRiff))
        return ShowMmioError(e), false;
    gFormatChunk = {};
    gFormatChunk.id = MakeFourCC('f', 'm', 't', ' ');
    gFormatChunk.size = 16;
    if (int e = platform::MmioCreateChunk(file, &gFormatChunk, 0))
        return ShowMmioError(e), false;
    uint8_t format[16];
    PutLe16(format, 1);
    PutLe16(format + 2, channels);
    PutLe32(format + 4, sampleRate);
    // Bytes per second, two bytes a sample: 44100 Hz in stereo gives 176400, in mono 88200.
    PutLe32(format + 8, sampleRate * channels * 2);
    PutLe16(format + 12, static_cast<uint16_t>(channels * 2));
    PutLe16(format + 14, 16);
    if (platform::MmioWrite(file, format, 16) != 16)
        return ShowMmioError(platform::kMmioErrCannotWrite), false;
    if (int e = platform::MmioAscend(file, &gFormatChunk, 0))
        return ShowMmioError(e), false;
    gDataChunk = {};
    gDataChunk.id = MakeFourCC('d', 'a', 't', 'a');
    if (int e = platform::MmioCreateChunk(file, &gDataChunk, 0))
        return ShowMmioError(e), false;
    return true;
}

bool FinishWaveFile(platform::MmioFile* file) {
    if (!file)
        return false;
    // Both chunks were created before their length was known; the dirty flag has the ascend write
    // the final size into the header.
    gDataChunk.flags |= platform::kMmioChunkDirty;
    gRiffChunk.flags |= platform::kMmioChunkDirty;
    // The inner chunk must be closed before the RIFF chunk that contains it.
    int e = platform::MmioAscend(file, &gDataChunk, 0);
    if (!e)
        e = platform::MmioAscend(file, &gRiffChunk, 0);
    // The file is closed even after a failed ascend, so the handle is dead whatever the result;
    // the first error is the one reported.
    const int closed = platform::MmioClose(file);
    if (!e)
        e = closed;
    if (e)
        return ShowMmioError(e), false;
    return true;
}

void ReplaceExtension(char* path, const char* extension) {
    PathParts parts;
    if (!SplitPath(path, &parts))
        return;
    std::snprintf(parts.ext, sizeof parts.ext, "%s", extension);
    // An empty join leaves the path as it was, whereas the two functions below would clear it.
    const std::string out = Join(parts);
    if (!out.empty())
        Assign(path, out);
}

void GetFolderOfPath(char* path) {
    PathParts parts;
    if (!SplitPath(path, &parts))
        return;
    parts.name[0] = 0;
    parts.ext[0] = 0;
    Assign(path, Join(parts));
}

void GetFileNameOfPath(char* path) {
    PathParts parts;
    if (!SplitPath(path, &parts))
        return;
    parts.drive[0] = 0;
    parts.dir[0] = 0;
    Assign(path, Join(parts));
}

int GetFileNameOffset(const char* path) {
    const char* a = std::strrchr(path, '\\');
    const char* b = std::strrchr(path, '/');
    const char* last = a > b ? a : b;
    return last ? static_cast<int>(last - path) + 1 : 1;
}

bool IsCdromPath(const char* path) {
    if (!path || !path[0] || path[1] != ':')
        return false;
    return platform::Drives().type(path[0]) == platform::DriveType::CdRom;
}

// Zero-based drive number, so "C:\a.wav" gives 2; -1 for null, empty or relative paths.
int GetPathDriveNumber(const char* path) {
    if (!path || !path[0])
        return -1;
    const unsigned char first = static_cast<unsigned char>(path[0]);
    if (path[1] == ':' && std::isalpha(first))
        return std::tolower(first) - 'a';
    if (path[0] != '/')
        return -1;
    // A path of this system: the drive whose folder holds it, else the
    // drive of the home folder, whose fill thread reads any local file.
    const char letter = platform::Drives().letterOf(path);
    return std::tolower(static_cast<unsigned char>(letter ? letter : 'C')) - 'a';
}

void FormatEntryPlayTime(const char* path, char* text) {
    FileEntry entry;
    ClearFileEntry(&entry);
    // A file that cannot be read keeps the cleared entry's play time: 00:00.
    if (CMediaIO* io = GetMediaIO())
        (void)io->FillFileEntry(path, &entry);
    // Whole seconds, the rest cut off: 215900 ms gives a tab and "03:35". Minutes run on past 59,
    // and text needs room for 16 bytes.
    const uint32_t seconds = entry.playTime / 1000;
    std::snprintf(text, 16, "\t%.2d:%.2d", static_cast<int>(seconds / 60),
                  static_cast<int>(seconds % 60));
}

bool WritePrivateProfileInt(const char* section, const char* key, long value, const char* file) {
    const std::string path = SystemFilePath(file);
    return !path.empty() && platform::ProfileWriteInt(path, section, key, value);
}

long ReadPrivateProfileInt(const char* section, const char* key, long defaultValue,
                           const char* file) {
    const std::string path = SystemFilePath(file);
    char fallback[32];
    // The default goes in as text, so a missing key parses back to it.
    std::snprintf(fallback, sizeof fallback, "%ld", defaultValue);
    const std::string text =
        path.empty() ? std::string(fallback)
                     : platform::ProfileReadString(path, section, key, fallback).substr(0, 100);
    long value = 0;
    // Reads a leading number and ignores what follows, so "12abc" gives 12; text without one gives
    // the default.
    if (std::sscanf(text.c_str(), "%ld", &value) != 1)
        return defaultValue;
    return value;
}

} // namespace studio
