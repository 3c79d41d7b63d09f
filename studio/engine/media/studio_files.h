#pragma once

#include "platform/mmio/mmio.h"

#include <cstddef>
#include <cstdint>

// Small file routines of the studio's setup code, renderers and windows:
// mmio error boxes, chunk writing, the WAVE frame of a render, path cutting,
// a play-time text and integer access to INI files. Paths are Windows-1252
// with '/' (or '\') as separator.
namespace studio {

void ShowMessageText(const char* text);
// Shows the text of an mmio error code; returns 0.
int ShowMmioError(int code);
// Leaves a chunk; an error shows "Ascend". Returns 0 either way, so callers
// carry on.
int AscendChunk(platform::MmioFile* file, platform::MmioChunk* chunk);
// Writes n bytes; fewer shows "Schreibfehler". Returns what was written.
[[nodiscard]] int32_t WriteChunkData(platform::MmioFile* file, const void* data, int32_t n);

// Opens the file of a render with the flags; a name ending in h0, h1, s0 or
// s1 is also tried with the degree sign appended, and a name ending in the
// degree sign or "x" without it (the name is changed in place). An open for
// writing that fails is not replaced by one for reading: null.
platform::MmioFile* OpenRenderFile(char* path, uint32_t flags);
// The RIFF "WAVE" form with its format (mono in output mode 4, else
// stereo, 16 bits at the rate) and the "data" chunk opened; false after an
// mmio error, which is shown.
bool BeginWaveFile(platform::MmioFile* file, uint32_t outputMode, uint32_t sampleRate);
// Fixes the sizes, leaves the chunks and closes the file (also after an
// error, which is shown and gives false).
bool FinishWaveFile(platform::MmioFile* file);

void ReplaceExtension(char* path, const char* extension);
void GetFolderOfPath(char* path);
void GetFileNameOfPath(char* path);
// The index after the last separator; 1 when there is none.
int GetFileNameOffset(const char* path);
bool IsCdromPath(const char* path);
// The drive of a drive-letter path, or of the drive table's folder that
// holds an absolute path of this system (C, the home folder's, when none
// does); -1 for other paths.
int GetPathDriveNumber(const char* path);

// "\t%.2d:%.2d", the minutes and seconds of the file's play time, into text
// (at least 16 bytes).
void FormatEntryPlayTime(const char* path, char* text);

[[nodiscard]] bool WritePrivateProfileInt(const char* section, const char* key, long value,
                                          const char* file);
long ReadPrivateProfileInt(const char* section, const char* key, long defaultValue,
                           const char* file);

} // namespace studio
