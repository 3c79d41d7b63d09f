#pragma once

// The program-wide state of the arranger: the record pools, the lists of
// open projects, the page cache, the queues of timed play events and a few
// values of the shell and the online mode.

#include <cstdint>

#include "libs/lists/lists.h"

struct ProjektInfo;
struct PlayListEntry;

inline constexpr int kSessionNameChars = 260;
inline constexpr int32_t kStartPageLimit = 8;
inline constexpr int32_t kCursorStripHeight = 22;

inline constexpr int kPreviewPathChars = 260;

// What the media browser previews, shared with the video preview window and
// the stream preview.
struct MediaPreviewState {
    ProjektInfo* mp_Projekt; // the video project played in the window, or null
    PlayListEntry* mp_Entry; // the object previewed; null for a file preview
    char mp_FileName[kPreviewPathChars];
    int32_t mp_StartTime;                         // system clock milliseconds
    int32_t mp_EndTime;                           // 0 stops the preview
    char mp_LastObjectPreview[kPreviewPathChars]; // file of the last object preview
};

// Memory type 0, zero-filled; one per run, reached through gAppState.
struct AppState {
    ListHead as_BlockPools;
    int32_t as_BlockPoolCount;
    ListHead as_FreeBlocks;
    int32_t as_FreeBlockCount;
    ListHead as_PlayListPools;
    int32_t as_PlayListPoolCount;
    ListHead as_FreePlayListEntries;
    int32_t as_FreePlayListCount;
    ListHead as_PhysicalProjects;
    int32_t as_PhysicalProjectCount;
    ProjektInfo* as_ActivePhysicalProject; // source of inserts into arrangements
    ListHead as_Arrangements;
    int32_t as_ArrangementCount;
    ListHead as_Pages; // the page cache, in creation order
    int32_t as_PageCount;
    int32_t as_PageLimit;       // pages made without force up to this number
    int32_t as_PageClock;       // least-recently-used clock of the pages
    ProjektInfo* as_UndoHolder; // the project whose undo copy is "Undo"
    void* as_LanguageModule;
    void* as_OwnResources;
    int32_t as_WindowsTiled;
    int32_t as_CursorStripHeight;
    int32_t as_PlayerNumber; // -1 outside an online session
    char as_SessionName[kSessionNameChars];
    ListHead as_PlayEvents;
    int32_t as_PlayEventCount;
    ListHead as_MeterEvents;
    int32_t as_MeterEventCount;
    int64_t as_RenderClock;
    int32_t as_RenderMs;
    int64_t as_EndPosition;
    int32_t as_StartTime;
    int32_t as_ClockTime;
    int32_t as_ClockMs;
    int64_t as_PlayedFrames;
    int64_t as_LastDevicePos;
    int32_t as_LastDeviceTime;
    int32_t as_ClockRate;
    int64_t as_PassedPosition;
    int32_t as_PassedMs;
    MediaPreviewState as_MediaPreview;
    int32_t as_ObjectIdCount; // running count of NewNetObjectId
};

extern AppState* gAppState;

// The program state is made and freed by InitDefaults and FreeAppState
// (arranger/model/project/document/model_start.h).
