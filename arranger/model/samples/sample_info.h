#pragma once

// The sample record (one physical sample or one track) and the file side of
// a disk sample.

#include <cstdint>

#include "arranger/model/core/owned_object.h"
#include "arranger/model/samples/channel_strip.h"
#include "arranger/model/samples/track_view.h"
#include "libs/lists/lists.h"
#include "platform/mmio/mmio.h"

inline constexpr int kPathChars = 260;

// si_Flags bits
inline constexpr uint32_t MEM_RAM = 0x1;
inline constexpr uint32_t MEM_DISK = 0x2;
inline constexpr uint32_t SI_OPEN_EXISTING = 0x4; // only while creating
// Objects made from a tempo loop are fitted to the arrangement's tempo.
inline constexpr uint32_t SI_TEMPO_LOOP = 0x10;
inline constexpr uint32_t SI_WAVE = 0x20;
inline constexpr uint32_t SI_MONO = 0x40;
inline constexpr uint32_t SI_STEREO = 0x80;
inline constexpr uint32_t SI_MID = 0x200;
inline constexpr uint32_t SI_LEFT = 0x800;
inline constexpr uint32_t SI_RIGHT = 0x1000;
// Samples without data: the whole si_Flags word is one of these kinds.
// A MIDI object's source (pi_Flags of a MIDI project has the same bit).
inline constexpr uint32_t SI_MIDI_SOURCE = 0x8;
inline constexpr uint32_t SI_KIND_VIDEO = 0x10;
inline constexpr uint32_t SI_PICTURE = 0x2000;
inline constexpr uint32_t SI_SYNTH = 0x8000;

// si_TrackFlags
inline constexpr uint32_t TF_MUTED = 0x1;
inline constexpr uint32_t TF_SOLO = 0x4;
inline constexpr uint32_t TF_LOCKED = 0x40;
inline constexpr uint32_t TF_LAYOUT_PAIR = 0x100;
inline constexpr uint32_t TF_ENVELOPE_TARGET = 0x4000;
inline constexpr uint32_t TF_FROM_CD = 0x20000;
inline constexpr uint32_t TF_INITIAL = 0x3000;

// The PCM format as stored in a "fmt " chunk (16 bytes in the file).
struct PcmFormat {
    uint16_t pf_FormatTag = 0;
    uint16_t pf_Channels = 0;
    uint32_t pf_SamplesPerSec = 0;
    uint32_t pf_BytesPerSec = 0;
    uint16_t pf_BlockAlign = 0;
    uint16_t pf_BitsPerSample = 0;
};

inline constexpr int kPcmFormatBytes = 16;

// The file side of a disk sample (memory type 9).
struct SIExtension {
    char sx_FileName[kPathChars];
    platform::MmioFile* sx_File;
    int32_t sx_DataOffset;
    platform::MmioChunk sx_RiffChunk;
    platform::MmioChunk sx_FormatChunk;
    platform::MmioChunk sx_DataChunk;
    PcmFormat sx_Format;
};

// The resonator state of a track's envelope effect channel.
struct FilterState {
    double fs_Unused;
    double fs_A0;
    double fs_B1;
    double fs_B2;
    double fs_Y1;
    double fs_Y2;
};

inline constexpr int kTrackPeakSlots = 10;
inline constexpr int kTrackLabelChars = 40;
inline constexpr int kOwnerNameChars = 260;

// One physical sample or one track (memory type 8, zero-filled: the
// allocator's zeros are the start values of every field not set by
// CreateSample).
struct SampleInfo {
    ListNode si_Node;
    ListHead si_Blocks; // BlockEntry records, in sample order
    int32_t si_BlockCount;
    int32_t si_Length; // values: frames times channels
    int32_t si_BytesPerValue;
    int32_t si_Bits;
    int32_t si_MinValue;
    int32_t si_MaxValue;
    uint32_t si_Flags;
    int32_t si_Rate;
    int32_t si_Channels;
    int32_t si_OverviewLevel;
    int32_t si_Users;
    int32_t si_Volume;
    int32_t si_Pan;
    ListHead si_VPointers;
    int32_t si_VPointerCount;
    SampleInfo* si_Overview;
    ViewRect si_Views[kMaxViews];
    PictureObject* si_Picture;
    OwnedObject* si_Helper;
    uint32_t si_PendingRedraw;
    SIExtension* si_Extension;
    ListHead si_Entries; // objects, sorted by ple_Start
    int32_t si_EntryCount;
    ListHead si_MoveList;
    int32_t si_MoveCount;
    ListHead si_Markers;
    int32_t si_MarkerCount;
    ListHead si_PlayEntries; // envelope points
    int32_t si_PlayEntryCount;
    int32_t si_EnvelopeTarget;
    ViewButton si_PlayButton;
    ViewButton si_SoloButton;
    ViewButton si_RequestButton;
    // The track header's Send button and the panel behind the header buttons.
    ViewButton si_SendButton;
    ViewButton si_PanelButton;
    char si_TrackLabel[kTrackLabelChars];
    uint32_t si_TrackFlags;
    int32_t si_PeaksL[kTrackPeakSlots];
    int32_t si_PeaksR[kTrackPeakSlots];
    int32_t si_Send0;
    int32_t si_Send1;
    int32_t si_Spare1;
    int32_t si_Spare2;
    ChannelStrip si_Strip;
    FilterState si_EffectFilter;
    int32_t si_Owner;
    char si_OwnerName[kOwnerNameChars];
    // Read and written through SampleDataStamp and MarkSampleDataChanged.
    uint64_t si_DataStamp;
};
