#pragma once

// The play-list entry: an object on an arrangement track, a range or cursor
// of a project, an envelope point or a timed play event, taken from pools of
// 50 records.

#include <cstdint>

#include "arranger/model/core/owned_object.h"
#include "libs/lists/lists.h"

struct SampleInfo;
struct ProjektInfo;
struct TSynthHostRecord;

inline constexpr int kEntryNameChars = 32;
inline constexpr int kEntryNameMax = 29; // characters the program writes
inline constexpr int kCursorTextChars = 22;
inline constexpr int kEntryBitmaps = 7;
inline constexpr int kPlayListPoolEntries = 50;

// ple_Flags
// ple_Flags: one meaning per bit.
inline constexpr uint32_t PLE_SELECTED = 0x1;
inline constexpr uint32_t PLE_RERENDER = 0x2;
// Set and cleared by the entry operations; the object drag reads it.
inline constexpr uint32_t PLE_LOCK_MARK = 0x4;
inline constexpr uint32_t PLE_BOUNDARY = 0x8;
inline constexpr uint32_t PLE_FRESH_COPY = 0x10;
inline constexpr uint32_t PLE_LOOPED = 0x40;
inline constexpr uint32_t PLE_CROSSFADE = 0x100;
inline constexpr uint32_t PLE_FOLLOWS_LENGTH = 0x200;
// A temporary mark of the offline effects on the objects they work on.
inline constexpr uint32_t PLE_PROCESSING = 0x400;
inline constexpr uint32_t PLE_REDRAW_SECTION = 0x800;
inline constexpr uint32_t PLE_REDRAW = 0x1000;
// A bounced mix-down, which went through the track volumes and the mix
// shift when it was rendered: it plays at the volume a track is created
// with, and its track is added unshifted while it sounds.
inline constexpr uint32_t PLE_FINISHED_MIX = 0x10000;
// A selection remembered over a ripple drag or a file's effect chunk.
inline constexpr uint32_t PLE_RIPPLE_KEPT = 0x400000;
// The rear handle changes the playing speed instead of the length.
inline constexpr uint32_t PLE_TEMPO_HANDLE = 0x1000000;
// A preview object of the file browser: a temporary object, which a
// selection makes an ordinary one; never written to a file.
inline constexpr uint32_t PLE_PREVIEW = 0x2000000;
// A video object drawn by the special-video path (videos of the "Plugins"
// folder).
inline constexpr uint32_t PLE_SPECIAL_VIDEO = 0x8000000;

// The flags with the selection set or cleared; a change asks for the
// object's picture to be drawn again, which shows the selected look.
constexpr uint32_t WithSelection(uint32_t flags, bool selected) {
    const uint32_t now = selected ? flags | PLE_SELECTED : flags & ~PLE_SELECTED;
    return now == flags ? now : now | PLE_RERENDER;
}

// An object-local rectangle of a handle, in pixels.
struct EntryRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct PlayListEntry {
    ListNode ple_Node;
    SampleInfo* ple_Sample;
    ProjektInfo* ple_Projekt;
    int32_t ple_SourceStart;
    int32_t ple_SourceEnd;
    int32_t ple_Start;
    int32_t ple_End;
    int32_t ple_PlayEnd;
    int32_t ple_FadeOutLen;
    int32_t ple_FadeInLen;
    int32_t ple_BottomValue;
    int32_t ple_TopValue;
    uint32_t ple_RangeWord;
    int32_t ple_SnapOffset;
    char ple_Name[kEntryNameChars];
    uint32_t ple_Colour; // 0x00BBGGRR
    uint32_t ple_Colour2;
    uint32_t ple_SavedColour;
    uint32_t ple_SavedColour2;
    uint32_t ple_Flags;
    int32_t ple_GroupId;
    int32_t ple_SavedGroupId; // 32 bits: group ids pass 65535
    uint32_t ple_Id;
    int32_t ple_FadeIn;
    int32_t ple_FadeOut;
    int32_t ple_Volume;
    uint32_t ple_Spare1;
    int32_t ple_LoopStart;
    int32_t ple_LoopEnd;
    int32_t ple_CrossfadeParam;
    uint8_t ple_FadeShape1;
    uint8_t ple_FadeShape2;
    int32_t ple_EventChannel;
    char ple_CursorText[kCursorTextChars];
    uint32_t ple_Spare2;
    uint32_t ple_Spare3;
    int32_t ple_Transpose;
    float ple_Tempo;
    uint32_t ple_VideoEffects;
    uint32_t ple_VideoSpecial;
    uint32_t ple_VideoFilters;
    int32_t ple_VideoRect[4];
    uint32_t ple_VideoParams[9];
    uint32_t ple_VideoParams2[6];
    float ple_Stretch;
    void* ple_Bitmap; // memory type 21
    OwnedObject* ple_DrawObject;
    int32_t ple_IndexWords[2];
    int32_t ple_PreviousPosition;
    void* ple_Bitmaps[kEntryBitmaps]; // memory type 21
    EntryRect ple_VolumeRect;
    EntryRect ple_FadeInRect;
    EntryRect ple_FadeOutRect;
    EntryRect ple_LeftEdgeRect;
    EntryRect ple_RightEdgeRect;
    TSynthHostRecord* ple_Synth; // shared by the entries of one instance
    int32_t ple_SavedLoopStart;
    int32_t ple_SavedLoopEnd;
};

// A pool page: 50 entries in one array (memory type 1); the record itself is
// memory type 2.
struct PlayListPool {
    ListNode plp_Node;
    PlayListEntry* plp_Entries;
    PlayListEntry* plp_End;
};

// Returns a new entry with its defaults, or null; file and line name the
// caller in the reports.
PlayListEntry* CreatePlayListEntry(const char* file, int line);
// Returns an unlinked entry to the pool after releasing what it owns.
void FreePlayListEntry(PlayListEntry* entry);
// Empties the list under the engine lock, then unlocks the source of every
// entry and frees it.
void FreePlayListEntries(ListHead* list);
int CreatePLPool();
// Clears the slots that every new record and every copy starts without:
// bitmaps and drawing object null, the two index words -1.
void ResetEntrySlots(PlayListEntry* entry);

// Places the tracks of the active physical project as objects; returns the
// last object made, or null (then nothing of the insert is left behind).
PlayListEntry* InsertProjektIntoArrangement(ProjektInfo* arrangement, int32_t position,
                                            int32_t firstTrack, uint32_t background,
                                            uint32_t foreground, uint32_t extraFlags);
PlayListEntry* InsertProjektAtCursor(ProjektInfo* arrangement);
void RemoveEmptyEntries(ProjektInfo* arrangement);

// Crossfade settings that inserted objects and splits take over.
extern int32_t CrossfadeMs;
extern uint8_t CrossfadeShape1;
extern uint8_t CrossfadeShape2;
