#pragma once

// WAVE files of physical projects and the metadata chunks that WAVE and
// project files carry: cue points with labels (the cursors), a sampler loop
// (the marked range), nine INFO texts and the private "briv" chunk with the
// sample's tempo, key and object colours.

#include <cstdint>

#include "platform/mmio/mmio.h"

struct ProjektInfo;
struct PlayListEntry;

inline constexpr int kInfoTextReadBytes = 400;

// The INFO ids in the order of pi_InfoTexts.
extern const char* const kInfoTextIds[9];

// Writes the RIFF form "WAVE" (fmt, data, INFO, briv) into an open file; 1,
// or 0 after the failure was reported.
[[nodiscard]] int WriteWaveFile(ProjektInfo* projekt, platform::MmioFile* file, const char* path);
// Writes the project's changed pages back, then the WAVE file at path through
// a temporary file renamed over it; 1 on success.
[[nodiscard]] int SaveWaveFile(const char* path, ProjektInfo* projekt);
// The export command: refuses what a WAVE cannot hold (1796, 1797), asks for
// a name when path is null; 0 when refused or not written (reported), else 1
// (also when the user cancels the name).
[[nodiscard]] int SaveProjektAsWave(ProjektInfo* projekt, const char* path);

// Inside an open RIFF form after the sample data: "smpl", "cue " and LIST
// "adtl" when withMarkers is 1, then LIST "INFO" and "briv". 1, or 0 after
// reporting the first failed chunk operation.
[[nodiscard]] int WriteWaveInfoChunks(ProjektInfo* projekt, platform::MmioFile* file,
                                      const char* path, int withMarkers);
// Reads the metadata of a WAVE form, else of a "ZORP" form; 0 when the file
// has neither.
int ReadWaveInfoChunks(ProjektInfo* projekt, platform::MmioFile* file, const char* path);

// What the file information dialog shows of a WAVE file.
struct WaveInfoSummary {
    char name[kInfoTextReadBytes + 1];
    char copyright[kInfoTextReadBytes + 1];
    char software[kInfoTextReadBytes + 1];
    char comment[kInfoTextReadBytes + 1];
    char key[31];
    char tempo[16];
};
int ReadWaveInfoSummary(WaveInfoSummary* info, platform::MmioFile* file, const char* path);

// The bars of a PCM WAVE file at the tempo of its "briv" chunk (four beats
// to the bar), rounded: 0 when it is no PCM WAVE (a short format chunk is
// reported with message 1972), -1 when the chunk, the data, the rate or the
// block align is missing or 0. The tempo and the chunk's 124 bytes go to the
// caller when given.
int32_t ReadWaveBars(platform::MmioFile* file, int32_t* tempo, uint8_t* briv);

void CopyInfoTexts(ProjektInfo* target, const ProjektInfo* source);
// Frees the nine INFO texts.
void FreeInfoTexts(ProjektInfo* projekt);
PlayListEntry* FindCursorById(ProjektInfo* projekt, int32_t id);
PlayListEntry* FindRangeById(ProjektInfo* projekt, int32_t id);
// Stores a new copy of text (memory type 12) in *out; a null text stores
// nothing.
void DupString(char** out, const char* text);
