#pragma once

// The classification of every file that reaches the arranger, and the format
// record the probe fills. Classification only reads bytes; it never loads
// code.

#include <cstdint>

#include "platform/mmio/mmio.h"

// Seven 32-bit words; the older raw files hold this record as their header.
struct FileFormat {
    int32_t kind;
    int32_t bits;
    int32_t bytesPerValue;
    int32_t channels;
    int32_t length; // data bytes, later values per channel
    int32_t rate;
    int32_t formatFlags; // 0x20 WAVE, 0x40 mono, 0x80 stereo, 1 RAM / 2 HD
};
extern FileFormat CurrentFileFormat;
// File offset of the sample data of the last PCM WAVE probed.
extern int64_t CurrentDataOffset;

// Kind codes.
inline constexpr int32_t FK_EMPTY = 0;
inline constexpr int32_t FK_RAW = 2;
inline constexpr int32_t FK_OLD_HD = 32;
inline constexpr int32_t FK_OLD_PLAYLIST = 34;
inline constexpr int32_t FK_OLD_RAM = 37;
inline constexpr int32_t FK_WAVE = 40;
inline constexpr int32_t FK_OLD_VIP = 41;
inline constexpr int32_t FK_AVI = 45;
inline constexpr int32_t FK_MIDI = 48;
inline constexpr int32_t FK_PICTURE = 51;
inline constexpr int32_t FK_OLD_BRV1 = 52;
inline constexpr int32_t FK_ARRANGEMENT = 100;
inline constexpr int32_t FK_HD_PROJECT = 101;
inline constexpr int32_t FK_RAM_PROJECT = 102;
inline constexpr int32_t FK_OBJECTS = 103;
inline constexpr int32_t FK_STREAM = 105;
inline constexpr int32_t FK_MOVIE = 106;
inline constexpr int32_t FK_SYNTH = 107;
inline constexpr int32_t FK_NET_TRACK = 108;
inline constexpr int32_t FK_NET_NOTICE = 109;
inline constexpr int32_t FK_NET_TEMPO = 110;

// The rates the program plays.
inline constexpr int64_t kMinFileRate = 1;
inline constexpr int64_t kMaxFileRate = 384000;
// True for a rate the program plays; otherwise the file is refused with one
// message naming it.
bool CheckFileRate(const char* path, int64_t rate);
// Tells that a file's data run past its end.
void ReportDataOutsideFile(const char* path);

// kind 0, 8 bits, 1 byte, 1 channel, length 0, 22050 Hz, flags 0.
void ResetFileFormat();

// The kind of an open file; the file is left at its start.
int32_t DetectFileKind(platform::MmioFile* file, const char* path);
// 100-103 and 108-110 for a project form, 40 for a usable PCM WAVE (filling
// CurrentFileFormat and CurrentDataOffset), else 0.
int32_t ReadProjectChunkKind(platform::MmioFile* file);

// The probes, in the order DetectFileKind runs them (IsMidiFile first, of
// the MIDI file library).
bool IsAviFile(platform::MmioFile* file);
// Installed by the picture readers (arranger/video/pictures); until then no
// file is a picture.
extern bool (*PictureKindProbe)(platform::MmioFile* file, const char* path);
bool IsPictureFile(platform::MmioFile* file, const char* path);
// A shared library (ELF) with the ".syn" extension in the program's Synth
// folder.
bool IsSynthPluginFile(platform::MmioFile* file, const char* path);
bool IsAiffFileName(const char* path);
bool IsMovFileName(const char* path);
// Compressed audio that the stream import reads, by extension.
bool IsDirectShowFile(const char* path);
// The Synth folder of the program folder.
const char* SynthFolder();
