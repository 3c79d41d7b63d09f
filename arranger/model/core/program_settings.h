#pragma once

// The program-wide settings that InitDefaults gives their start values. The
// shell's settings loader is the one reader of the profile: it replaces them
// from the profile where it names them.

#include <cstdint>

#include "libs/mix_pool/mix_pool.h"

inline constexpr int kSettingsPathChars = 260;
inline constexpr int kViewColours = 6;
inline constexpr int kObjectDisplayWords = 2;

// Undo switches: which kinds of project keep undo copies.
inline constexpr uint32_t UNDO_ARRANGEMENTS = 0x1;
inline constexpr uint32_t UNDO_RAM_SAMPLES = 0x2;
inline constexpr uint32_t UNDO_DISK_SAMPLES = 0x4;

// Play buffer lengths in frames: single document, single document with
// disk samples (wave-out, DirectSound), arrangements (wave-out, DirectSound).
extern int32_t PlayBufferLength;
extern int32_t TestBuffer1;
extern int32_t TestBuffer2;
extern int32_t StudioBuffer;
extern int32_t StudioBufferDirectSound;
extern int32_t PlayBufferNumber;
extern int32_t RecordBufferLength;
extern int32_t RecordBufferNumber;
extern int32_t PreviewBufferLength; // preview and stretch buffers
extern int32_t RecordDevice;
extern int32_t PlayDevice;
// Index into 48000, 44100, 32000, 22050, 16000 and 11025 Hz.
extern int32_t RecordRateIndex;
extern int32_t UndoDepth; // undo copies kept per arrangement
extern uint32_t UndoSwitches;
extern int32_t TimeCodeFrameRate;
extern int32_t MaxWaveLen;                                 // longest wave file in values
extern uint32_t ObjectDisplayOptions[kObjectDisplayWords]; // indexed by pi_ViewMode
extern int32_t NormalizeLevel;                             // percent
extern int32_t ReverbParams[3];
extern int32_t EchoParams[2];
extern int32_t FilterFrequency;
extern int32_t FilterBandwidth;
// Sample format of the mixer, sends and level meters; 1 is 16-bit integers.
extern int32_t MixSampleFormat;
extern int32_t ObjectOptionsField181;
extern double VideoFactor; // copied into the video settings of new projects
extern double SyncFX;
extern int32_t MidiPlayDevice; // MIDI output port of MIDI objects and previews
extern int32_t VideoPixelSize; // of video frames drawn into an arrangement
extern int32_t ThumbnailDisplayOption;
extern int32_t ListBoxNumber;
extern int32_t MSAParamSet;
extern int32_t CodecFlags;
// The option words stored under the profile keys "Flags" and "Flags2".
extern uint32_t OptionFlags;
extern uint32_t OptionFlags2;
extern uint32_t ViewColours[kViewColours]; // 0x00BBGGRR
extern char HDDirectory[kSettingsPathChars];
extern char VipDirectory[kSettingsPathChars];
extern char MP3EncoderPath[kSettingsPathChars];
extern char PlaySessionFile[kSettingsPathChars];
// The folders of the main window's two file lists.
extern char ImportDirectory1[kSettingsPathChars];
extern char ImportDirectory2[kSettingsPathChars];

// Option bits the data model reads.
inline constexpr uint32_t OPT_COMMAND_UPDATES = 0x80;
inline constexpr uint32_t OPT_KEEP_PAN_CENTRED = 1u << 20;
inline constexpr uint32_t OPT_TEMPO_MATCHING = 1u << 21;
// A video dropped on an arrangement comes without its sound track.
inline constexpr uint32_t OPT_NO_VIDEO_SOUND = 1u << 28;

// Start values of the settings above. The folder of disk projects is the
// "hdp" folder of the user's data folder, the play-session file lies in its
// "HDP" folder, and the encoder path is made from the program folder.
void SetDefaultSettings();
