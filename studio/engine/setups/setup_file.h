#pragma once

// The setup file (".tvs", RIFF form TOLV) chunk by chunk: each record is
// coded field by field, little-endian, at its file offsets. Pointer words and
// list heads are written as 0 and ignored on reading.

#include "studio/engine/setups/setup_bank.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace studio {

struct EngineTrack;

inline constexpr size_t kSlotChunkBytes = 1612;
inline constexpr size_t kPlayerChunkBytes = 300; // AVII: the player part's head
inline constexpr size_t kEffectChunkBytes = 160; // AVIF: the eight effect sets
inline constexpr size_t kWaveChunkBytes = 72;
inline constexpr size_t kTrackChunkBytes = 128;
inline constexpr size_t kControlChunkBytes = kProgramEntries * 260;
inline constexpr size_t kHeaderChunkBytes = 48;
inline constexpr size_t kPlayerPartBytes = 460;
inline constexpr size_t kSlotPlayerOffset = 624;
inline constexpr size_t kSlotWaveOffset = 1084;
inline constexpr size_t kSlotEntryOffset = 1156;
inline constexpr size_t kSlotEntryBytes = 456;
inline constexpr size_t kPlayerSetsOffset = 280; // the eight effect sets in the player part
inline constexpr size_t kPlayerMasksOffset = 204;

// Bit of slot 0's outputMode in a file: volumes are -3000..3000 and tracks
// relative to the bank.
inline constexpr uint32_t kFileFormVolumes = 0x8;

// SPLT: the slot with its player part, wave part and the head of its file
// entry. fileForm gives the saved form: volume -3000..3000, engineTrack mod
// 16 and, for slot 0, kFileFormVolumes in outputMode.
void EncodeSlotChunk(const SetupSlot& slot, bool fileForm, uint8_t out[kSlotChunkBytes]);
// The fields of an SPLT image into the slot; runtime words stay as they are.
void DecodeSlotChunk(const uint8_t in[kSlotChunkBytes], SetupSlot* slot);
void EncodePlayerPart(const SlotPlayerPart& player, uint8_t out[kPlayerPartBytes]);
void EncodeWaveInfo(const WaveInfo& wave, bool fileForm, uint8_t out[kWaveChunkBytes]);
void EncodeTrackChunk(const EngineTrack& track, uint8_t out[kTrackChunkBytes]);
void EncodeHeaderChunk(const SetupData& data, uint8_t out[kHeaderChunkBytes]);

// The stored volume of a sample slot from its running value, and back.
int32_t VolumeToFile(uint32_t volume);
uint32_t VolumeFromFile(int32_t stored);

// The link of a file as a setup names it (size, CRC-32, name without its
// folder); false when the file cannot be read. Names are mmio names.
bool ReadSequenceLink(const char* file, SequenceLink* link);
// The link stored in a setup file; false when it has none.
bool ReadSetupSequenceLink(const char* setupFile, SequenceLink* link);
// The sequence file to load with a setup (a studio path): of the ".mid"
// beside it, that name with ".new" (a save stopped before its last rename)
// and the name the link gives, the one the link describes; the ".mid"
// beside it when there is no link or none matches. Empty for a drive the
// table lacks.
std::string FindSetupSequence(const char* setupFile, const SequenceLink* link);

// Finds a slot's file that is not where the setup says: the shell's file
// finder steps and missing-file dialog. Called on the thread that loads; an
// implementation for the loader thread hands the dialog to the GUI thread
// and waits for its answer.
class MissingFileSearch {
public:
    enum Answer { kFound, kSkip, kCancel };
    virtual ~MissingFileSearch() = default;
    // path and nameOffset name the stored file; on kFound they name the file
    // found.
    virtual Answer Find(int slot, bool video, std::string* path, int* nameOffset) = 0;
};
// Null (the default) answers every search with kSkip.
void SetMissingFileSearch(MissingFileSearch* search);
// The calling thread's own search (null: the program's again).
void SetThreadMissingFileSearch(MissingFileSearch* search);
MissingFileSearch* GetMissingFileSearch();
MissingFileSearch* GetProgramMissingFileSearch();

// What loading a video slot needs of the video engine, which fills it; until
// one is installed a video slot keeps its fields and opens nothing.
class VideoSlotLoader {
public:
    virtual ~VideoSlotLoader() = default;
    // Tests that the AVI layer accepts the file; false with its error shown.
    virtual bool CheckAviFile(const char* path) = 0;
    // Opens the file into the bank's stream tables for the slot.
    virtual bool OpenVideoSlot(SetupData* data, int slot, const char* path) = 0;
};
void SetVideoSlotLoader(VideoSlotLoader* loader);
VideoSlotLoader* GetVideoSlotLoader();

} // namespace studio
