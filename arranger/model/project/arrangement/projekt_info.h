#pragma once

// The project record: a physical project (kind 1) or an arrangement (kind 2)
// with its tracks, ranges, cursors, undo copies and settings, and the
// creation record that new projects are made from.

#include <cstdint>

#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/lists/lists.h"
#include "synth/host_record.h"

namespace platform {
class FrameWindow;
}

struct PlayListEntry;
struct AviVideoBlock;
struct PictureDrawing;
struct MixerChannelRow;

// pi_Kind
inline constexpr int32_t KIND_PHYSICAL = 1;
inline constexpr int32_t KIND_ARRANGEMENT = 2;

// pi_Flags2: one meaning per bit.
inline constexpr uint32_t PI2_REDRAW_PENDING = 0x2;
inline constexpr uint32_t PI2_NOTES_READ_ONLY = 0x4;
inline constexpr uint32_t PI2_SHOW_NOTES = 0x8;
// Write protection: the project's files are not written.
inline constexpr uint32_t PI2_NO_WRITE = 0x10;
// Read from a CD-ROM, which fixes the write protection.
inline constexpr uint32_t PI2_FROM_CD = 0x20;
// Takes recorded into the arrangement come with the lock mark.
inline constexpr uint32_t PI2_TAKES_MARKED = 0x80;
inline constexpr uint32_t PI2_PLAY_SESSION = 0x800;
inline constexpr uint32_t PI2_KEEP_FILES = 0x1000;
// The frames of a video export, one of them at most.
inline constexpr uint32_t PI2_VIDEO_FULL_FRAMES = 0x8000;
inline constexpr uint32_t PI2_VIDEO_FIELD_A = 0x10000;
inline constexpr uint32_t PI2_VIDEO_FIELD_B = 0x20000;

// pi_DropFlags: the first object arrived in the arrangement.
inline constexpr uint32_t PI_DROP_FIRST_OBJECT = 0x4;

inline constexpr int kInfoTextChars = 100;
inline constexpr int kAviFileChars = 260;
// The longest linked video name a project file keeps, with its end byte.
inline constexpr int kAviFileFieldChars = 120;
inline constexpr int kChannelDevices = 10;
inline constexpr int kSamplerHeaderBytes = 36;
inline constexpr int kInfoTexts = 9;
inline constexpr int kPrivateTexts = 3;
inline constexpr int kPrivateTextChars = 30;
inline constexpr int kPrivateBlockBytes = 124;
inline constexpr int kSpareText1Chars = 16;
inline constexpr int kSpareText2Chars = 128;
inline constexpr int kEffectListSlots = 20;
inline constexpr int kProjektCdLabelChars = 30; // as the project file stores it

// One applied offline effect; the first zero command marks the first free
// slot.
struct EffectListEntry {
    int32_t el_Command;
    float el_Parameter;
};

struct ProjektInfo {
    ListNode pi_Node;
    char pi_Name[kPathChars];
    ListHead pi_Tracks; // SampleInfo records, in track order
    int32_t pi_TrackCount;
    ListHead pi_Ranges;
    int32_t pi_RangeCount;
    ListHead pi_Regions;
    int32_t pi_RegionCount;
    int32_t pi_IndexWords[2];
    ListHead pi_Cursors;
    int32_t pi_CursorCount;
    PlayListEntry* pi_CurrentRange;
    PlayListEntry* pi_CurrentCursor;
    ListHead pi_UndoCopies; // newest first
    int32_t pi_UndoCount;
    int32_t pi_UndoPosition;
    int32_t pi_FirstVisibleTrack;
    int32_t pi_VisibleTrackEnd;
    int32_t pi_ViewCount;
    int32_t pi_ActiveView;
    int32_t pi_ViewMode;
    int32_t pi_CursorStripRaised;
    int32_t pi_MarkFullHeight;
    int32_t pi_Size; // frames
    int32_t pi_BytesPerValue;
    int32_t pi_Kind;
    uint32_t pi_Flags;
    int32_t pi_Rate;
    int32_t pi_BeatsPerBar;
    int32_t pi_GridDivisions;
    double pi_Tempo;
    int32_t pi_TicksPerBeat;
    double pi_SamplesPerBeat;
    int32_t pi_GridOffset;
    int32_t pi_Spare1;
    int32_t pi_SnapOn;
    int32_t pi_SnapMode;
    int32_t pi_Spare2;
    int32_t pi_TimeFormat;
    uint32_t pi_PlayFlags;
    char pi_Folder[kPathChars];
    char pi_InfoText[kInfoTextChars];
    MarkedRange pi_MarkedRange;
    MarkedRange pi_PreviousMarkedRange;
    int32_t pi_Spare4;
    ScrollBarRect pi_VScrollBars[kMaxViews];
    ScrollBarRect pi_HScrollBars[kMaxViews];
    int32_t pi_Saved;
    // The file this project was read from was damaged: a save over it asks.
    int32_t pi_LoadedDamaged;
    int32_t pi_Changes;
    int32_t pi_NewFile;
    int32_t pi_DragLine;
    uint32_t pi_Flags2;
    // The media drop's own word, apart from the bits of pi_Flags2.
    uint32_t pi_DropFlags;
    void* pi_View;
    int32_t pi_TrackZoom;
    ViewButton pi_ViewButtons[kMaxViews][kViewButtonsPerView];
    platform::FrameWindow* pi_FrameWnd;
    // The video strip of the arrangement window: left, top, right, bottom.
    int32_t pi_VideoStrip[4];
    char pi_AviFile[kAviFileChars];
    uint32_t pi_VideoFlags;
    int32_t pi_VideoOffset;
    double pi_VideoRate;
    // The linked video's media device while it is open (0: none).
    int32_t pi_MciDevice;
    int32_t pi_MaxPlayChannels;
    int32_t pi_PlayEnable;
    int32_t pi_ChannelDevices[kChannelDevices];
    MixerChannelRow* pi_MixerRow;
    int32_t pi_MixerRowIndex;
    int32_t pi_FileNumber;
    int32_t pi_TimeCreated;
    int32_t pi_TimeSaved;
    int32_t pi_FormatCode;
    int32_t pi_CrossfadeMode;
    uint8_t pi_SamplerHeader[kSamplerHeaderBytes];
    char* pi_InfoTexts[kInfoTexts]; // memory type 12 each, or null
    char pi_PrivateTexts[kPrivateTexts][kPrivateTextChars];
    uint8_t pi_PrivateBlock[kPrivateBlockBytes];
    void* pi_MidiObject;
    int32_t pi_MidiEventBytes;
    void* pi_PictureBlock; // memory type 17
    int32_t pi_PictureBlockSize;
    MixerBlock pi_Mixer;
    int32_t pi_FirstMixerTrack;
    int32_t pi_EnvelopeMenuTrack;
    int32_t pi_Spare3;
    char pi_SpareText1[kSpareText1Chars];
    char pi_SpareText2[kSpareText2Chars];
    char pi_OriginalName[kPathChars];
    char pi_HeaderText1[kPathChars];
    char pi_MoviePath[kPathChars];
    char pi_SourcePath[kPathChars];
    char pi_SourceRelPath[kPathChars];
    float pi_VideoScale;
    int32_t pi_KeyLetter;
    int32_t pi_Variation;
    int32_t pi_KeyOffset;
    int32_t pi_DropPosition;
    PlayListEntry* pi_SynthEntry;
    PlayListEntry* pi_SynthEntry2;
    uint32_t pi_OnlineFlags;
    void* pi_SynthModule;
    TSynthEntry pi_SynthEntryPoint; // null when the export is missing
    int32_t pi_Online;
    EffectListEntry pi_EffectList[kEffectListSlots];
    int32_t pi_FitRows; // 1 while the track rows are sized to fill the window
    // The volume label of the CD-ROM the source was dropped from.
    char pi_CdLabel[kProjektCdLabelChars];
    // A video object's streams, decoders and thumbnails (arranger/video),
    // or null.
    AviVideoBlock* pi_Avi;
    // A picture object's thumbnail (memory type 19: a 40-byte header and
    // 24-bit rows) with its size in bytes, height, width and a zero word,
    // and its drawing handle, opened on first use (arranger/video/pictures).
    void* pi_Thumbnail;
    int32_t pi_ThumbnailSize;
    int32_t pi_ThumbnailHeight;
    int32_t pi_ThumbnailWidth;
    int32_t pi_ThumbnailZero;
    PictureDrawing* pi_PictureDrawing;
    // The play unit the project plays through: 0 the first (every project
    // plays through it), -1 none, for a picture object, which has no sound.
    // Kept in memory only.
    int32_t pi_PlayUnit;
    // 1 once the arrangement got its name for an online room; in memory only.
    int32_t pi_NamedForRoom;
};

// What a new project is made of. The first three fields double as the
// creation record of a sample.
struct NewProjektParams {
    int32_t np_Length; // values of one track
    int32_t np_Bits;
    uint32_t np_Flags; // sample flags
    int32_t np_TrackCount;
    const char* np_Name;
    const char* np_Folder;
    int32_t np_Kind;
    int32_t np_WindowFlag; // 0 opens the project's window minimised
    int32_t np_Rate;
    int32_t np_MaxPlayChannels;
    int32_t np_MixerRow; // index into MixerChannelTable
};
