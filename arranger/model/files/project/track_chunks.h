#pragma once

// The chunks inside the lists trks, objs, rngs and crss of a project file:
// track settings, envelope curves, objects with their video-effect, tempo and
// synthesizer data, ranges and cursors.

#include <cstdint>
#include <vector>

#include "platform/mmio/mmio.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct ChannelStrip;
struct ObjectRecord;
struct ObjectEffectRecord;
class ChunkWriter;
class ChunkReader;

// The video window the object rectangles are stored relative to.
extern int32_t VideoWindowWidth;
extern int32_t VideoWindowHeight;

// Redesigns a strip's three equaliser stages from its bands; the playback
// code installs it. Without one the stages stay as they are.
extern void (*TrackEqualizerLoader)(ChannelStrip* strip);

[[nodiscard]] int WriteTrackList(ProjektInfo* projekt, ChunkWriter& out);
[[nodiscard]] int WriteTrackChunks(ProjektInfo* projekt, SampleInfo* track, ChunkWriter& out);
[[nodiscard]] int WriteObjectChunks(PlayListEntry* entry, ChunkWriter& out);
[[nodiscard]] int WriteRangeList(ProjektInfo* projekt, ChunkWriter& out);
[[nodiscard]] int WriteCursorList(ProjektInfo* projekt, ChunkWriter& out);

// Reading. halfRate halves the positions of the objects read.
int ReadTrackChunks(ChunkReader& in, const platform::MmioChunk& list, SampleInfo* track,
                    ProjektInfo* projekt, int halfRate);
// The last object made, or null; *cancelled is set when the user ended the
// load.
PlayListEntry* ReadObjectChunks(ChunkReader& in, const platform::MmioChunk& list, SampleInfo* track,
                                ProjektInfo* arrangement, int32_t position, int halfRate,
                                bool* cancelled);
int ReadRangeList(ChunkReader& in, const platform::MmioChunk& list, ProjektInfo* projekt);
int ReadCursorList(ChunkReader& in, const platform::MmioChunk& list, ProjektInfo* projekt);

PlayListEntry* CreateEntryFromRecord(SampleInfo* track, const ObjectRecord& record,
                                     ProjektInfo* source);
void FillObjectEffectRecord(const PlayListEntry* entry, ObjectEffectRecord* record);
void ApplyObjectEffectRecord(PlayListEntry* entry, const ObjectEffectRecord& record);

// Sorted insert by start, behind entries of the same start.
void InsertEntrySorted(PlayListEntry* entry, SampleInfo* track);
// The mute and solo buttons of the track as its flags say.
void SyncTrackButtons(SampleInfo* track);
// The box saying that the file holds more tracks than the program loads.
void ReportTrackLimit();

// Chunks of a project that the program carries without using them yet (the
// plug-in chains of the mixer until the effects exist), kept as they were read
// and written back unchanged in their place. A chunk of the same id replaces
// the one kept before; deleting the project drops them.
void KeepProjectChunk(const ProjektInfo* projekt, platform::FourCC id, const uint8_t* data,
                      uint32_t size);
// The bytes kept for the id, or null.
const std::vector<uint8_t>* FindProjectChunk(const ProjektInfo* projekt, platform::FourCC id);
void DropProjectChunks(const ProjektInfo* projekt);

// The plug-in chains' chunks (mdrx, q1dx, q2dx) as the effects read and
// write them; without a codec they are kept as bytes.
struct PlugInChainCodec {
    // Builds the chain of the chunk's slot from its data.
    void (*load)(ProjektInfo* projekt, platform::FourCC id, const uint8_t* data, uint32_t size);
    // The chunk's data; false when the slot holds no chain.
    bool (*save)(ProjektInfo* projekt, platform::FourCC id, std::vector<uint8_t>& data);
};
void SetPlugInChainCodec(const PlugInChainCodec* codec);
const PlugInChainCodec* ChainCodec();
