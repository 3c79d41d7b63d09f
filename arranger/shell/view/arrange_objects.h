#pragma once

// The objects of an arrangement track: automatic colours, the cached
// picture of every object (box, contents, frame, outline) copied while it
// still matches, the pending frame and diagonal requests of the data model,
// and the free place for a new object.

#include <cstdint>

#include "platform/ui/drawing/canvas.h"

struct ProjektInfo;
struct SampleInfo;
struct ViewRect;
struct PlayListEntry;

// What the drawing reads of an entry, taken under the engine lock together
// with the audible ranges the renderer also writes.
struct EntrySnapshot {
    PlayListEntry* entry = nullptr;
    int32_t start = 0, end = 0, playEnd = 0;
    int32_t fadeIn = 0, fadeOut = 0; // in effect after the next object
    int32_t nextStart = -1;          // -1 without a next object
    uint32_t flags = 0;
    uint32_t nextFlags = 0;
};

// The header our object pictures keep before their pixels.
struct ObjectBitmap {
    int32_t ob_Format; // the pixel format of the image
    int32_t ob_Width;
    int32_t ob_Height;
    int32_t ob_BytesPerRow;
    int16_t ob_Planes;
    int16_t ob_BitsPerPixel;
    int32_t ob_Reserved;
};
static_assert(sizeof(ObjectBitmap) == 24);

// Replaces the slot's record by the image's header and pixels (memory type
// 21); 0, with the slot empty, when the memory cannot be had.
int StoreBitmapBits(void** slot, const platform::Image& image);
void FreeObjectBitmap(void* bitmap);
// The image of a record (its own copy of the pixels); null image for null.
platform::Image ObjectBitmapImage(const void* bitmap);
// The same pixels read in place, valid while the record lives.
platform::Image ObjectBitmapPixels(const void* bitmap);

// 50 per channel, the name's characters added in turn, each channel at most
// 255 (0x00BBGGRR).
uint32_t ColorFromName(const char* name);

void DrawSectionObjects(platform::Canvas& dc, ProjektInfo* projekt, SampleInfo* track,
                        const ViewRect& view, int32_t flags);
void DrawObjectBox(platform::Canvas& dc, const ProjektInfo* projekt, const platform::Rect& r,
                   uint32_t colour);
// The contents of a source sample over the view's span; an overview stands
// in above 128 values per pixel. A synthesizer object's contents are its
// plug-in's preview of the entry's pattern (nothing without the entry).
void DrawObjectContents(platform::Canvas& dc, ProjektInfo* source, SampleInfo* sample,
                        const ViewRect& view, uint32_t colour, int quick,
                        PlayListEntry* entry = nullptr);
// A MIDI object's notes over the view's span: one pixel (or 2 x 2 block) per
// note-on.
void DrawMidiObject(platform::Canvas& dc, const ProjektInfo* object, const ViewRect& view);
int UpdatePendingEntryBitmaps(ProjektInfo* projekt);
void RedrawChangedTracks(ProjektInfo* projekt);
void XorEntryDiagonal(platform::Canvas* dc, ProjektInfo* projekt, PlayListEntry* entry,
                      const ViewRect& view);
void RefreshEntryFrame(ProjektInfo* projekt, SampleInfo* track, PlayListEntry* entry,
                       const ViewRect& view);
// The current video frame composed into an arrangement's window while its
// video strip is shown; 0 otherwise.
int DrawVideoPreviewFrame(ProjektInfo* projekt, int32_t flag);
// A track pair with room for length at position (position unchanged), else
// track 0 and the arrangement's end. Returns the track index.
int32_t FindEntryAtPosition(ProjektInfo* projekt, int32_t* position, int32_t* track,
                            int32_t length);

// Bytes of the tracks' drawing surfaces (memory type 20 of the overview).
int64_t TrackSurfaceBytes();
void CountTrackSurface(int64_t bytes);
// Objects rendered into their pictures since the start (for tests).
int64_t ObjectRenderCount();
