#pragma once

// The records of the project file (RIFF form "ZORP"): every fixed-size chunk
// as a plain record with its encoder and decoder. Encoders write every byte
// of the record (reserved bytes zero); decoders read a whole record. A reader
// of a chunk encodes the record's defaults, lays the min(chunk size, record
// size) bytes of the file over them and decodes the result (DecodeOver).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "arranger/model/project/mixer/mixer_state.h"
#include "platform/mmio/mmio.h"

using platform::FourCC;
using platform::MakeFourCC;

inline constexpr FourCC kFormZorp = MakeFourCC('Z', 'O', 'R', 'P');
inline constexpr FourCC kChunkSvip = MakeFourCC('S', 'V', 'I', 'P');
inline constexpr FourCC kChunkShdp = MakeFourCC('S', 'H', 'D', 'P');
inline constexpr FourCC kChunkSrap = MakeFourCC('S', 'R', 'A', 'P');
inline constexpr FourCC kChunkSobj = MakeFourCC('S', 'O', 'B', 'J');
inline constexpr FourCC kChunkIntr = MakeFourCC('I', 'N', 'T', 'R');
inline constexpr FourCC kChunkInef = MakeFourCC('I', 'N', 'E', 'F');
inline constexpr FourCC kChunkInun = MakeFourCC('I', 'N', 'U', 'N');
inline constexpr FourCC kChunkTown = MakeFourCC('T', 'O', 'W', 'N');
inline constexpr FourCC kChunkIssb = MakeFourCC('I', 'S', 'S', 'B');
inline constexpr FourCC kChunkIbpm = MakeFourCC('I', 'B', 'P', 'M');
inline constexpr FourCC kChunkProi = MakeFourCC('P', 'R', 'O', 'I');
inline constexpr FourCC kChunkOfnm = MakeFourCC('o', 'f', 'n', 'm');
inline constexpr FourCC kChunkData = MakeFourCC('d', 'a', 't', 'a');
inline constexpr FourCC kChunkFile = MakeFourCC('f', 'i', 'l', 'e');
inline constexpr FourCC kListPhys = MakeFourCC('p', 'h', 'y', 's');
inline constexpr FourCC kListTrks = MakeFourCC('t', 'r', 'k', 's');
inline constexpr FourCC kListTrck = MakeFourCC('t', 'r', 'c', 'k');
inline constexpr FourCC kListRngs = MakeFourCC('r', 'n', 'g', 's');
inline constexpr FourCC kListCrss = MakeFourCC('c', 'r', 's', 's');
inline constexpr FourCC kListObjs = MakeFourCC('o', 'b', 'j', 's');
inline constexpr FourCC kChunkTrci = MakeFourCC('t', 'r', 'c', 'i');
inline constexpr FourCC kChunkCntr = MakeFourCC('c', 'n', 't', 'r');
inline constexpr FourCC kChunkRubb = MakeFourCC('r', 'u', 'b', 'b');
inline constexpr FourCC kChunkObjc = MakeFourCC('o', 'b', 'j', 'c');
inline constexpr FourCC kChunkOeff = MakeFourCC('o', 'e', 'f', 'f');
inline constexpr FourCC kChunkOtrn = MakeFourCC('o', 't', 'r', 'n');
inline constexpr FourCC kChunkSynt = MakeFourCC('s', 'y', 'n', 't');
inline constexpr FourCC kChunkRnge = MakeFourCC('r', 'n', 'g', 'e');
inline constexpr FourCC kChunkCrsr = MakeFourCC('c', 'r', 's', 'r');
inline constexpr FourCC kChunkComp = MakeFourCC('c', 'o', 'm', 'p');
inline constexpr FourCC kChunkTcmp = MakeFourCC('t', 'c', 'm', 'p');
inline constexpr FourCC kChunkTeco = MakeFourCC('t', 'e', 'c', 'o');
inline constexpr FourCC kChunkMdrx = MakeFourCC('m', 'd', 'r', 'x');
inline constexpr FourCC kChunkQ1dx = MakeFourCC('q', '1', 'd', 'x');
inline constexpr FourCC kChunkQ2dx = MakeFourCC('q', '2', 'd', 'x');
// teq1 .. teq5 and tpq1 .. tpq5.
constexpr FourCC MasterEqChunk(int band) {
    return MakeFourCC('t', 'e', 'q', static_cast<char>('1' + band));
}
constexpr FourCC MasterStageChunk(int stage) {
    return MakeFourCC('t', 'p', 'q', static_cast<char>('1' + stage));
}

inline constexpr int kArrangementHeaderBytes = 24;
inline constexpr int kPhysicalHeaderBytes = 552;
inline constexpr int kOwnerBytes = 264;
inline constexpr int kTempoBytes = 8;
inline constexpr int kTempoNoticeSkipBytes = 9584;
inline constexpr int kProjectInfoBytes = 712;
inline constexpr int kOriginalNameBytes = 260;
inline constexpr int kFileRecordBytes = 1204;
inline constexpr int kTrackInfoBytes = 116;
inline constexpr int kTrackInfoProvisionalBytes = 420;
inline constexpr int kCurveHeaderBytes = 16;
inline constexpr int kCurveNodeBytes = 24;
inline constexpr int kObjectBytes = 184;
inline constexpr int kObjectEffectBytes = 92;
inline constexpr int kObjectTempoBytes = 8;
inline constexpr int kRangeBytes = 96;
inline constexpr int kCursorBytes = 64;
inline constexpr int kEqBandBytes = 12;
inline constexpr int kEqStageBytes = 56;
inline constexpr int kCompBytes = 116;
inline constexpr int kTrackCompBytes = 116;
inline constexpr int kTrackEchoBytes = 28;

inline constexpr int kMaxTracks = 32;
inline constexpr int32_t kFormatVersion = 1;
inline constexpr int kFileFolderChars = 130;
inline constexpr int kFileNameChars = 98;
inline constexpr int kCdLabelChars = 30;
inline constexpr int kCursorNameKeep = 29;

// Reads a record from the first n bytes of a chunk over its defaults.
template <class R, int N>
void DecodeOver(const uint8_t* data, size_t n, R* record, void (*encode)(const R&, uint8_t*),
                void (*decode)(const uint8_t*, R*)) {
    uint8_t bytes[N];
    encode(*record, bytes);
    std::memcpy(bytes, data, n < static_cast<size_t>(N) ? n : static_cast<size_t>(N));
    decode(bytes, record);
}

// SVIP and INTR.
struct ArrangementHeader {
    int32_t size = 44100;
    int32_t trackCount = 2;
    int32_t mixerRowIndex = 9;
    int32_t rate = 44100;
    int32_t version = 0;
};
void EncodeArrangementHeader(const ArrangementHeader& r, uint8_t* out);
void DecodeArrangementHeader(const uint8_t* in, ArrangementHeader* r);

// SHDP and SRAP; the two texts are reserved (zero) in SRAP.
struct PhysicalHeader {
    int32_t size = 44100;
    int32_t trackCount = 1;
    int32_t bits = 0;
    int32_t bytesPerValue = 0;
    int32_t reserved20 = 9;
    int32_t rate = 44100;
    uint32_t flags = 0;
    char headerText1[260] = {};
    char sourcePath[260] = {};
};
void EncodePhysicalHeader(const PhysicalHeader& r, uint8_t* out);
void DecodePhysicalHeader(const uint8_t* in, PhysicalHeader* r);

struct OwnerRecord {
    int32_t owner = 0;
    char name[260] = {};
};
void EncodeOwner(const OwnerRecord& r, uint8_t* out);
void DecodeOwner(const uint8_t* in, OwnerRecord* r);

struct ViewRecord {
    int32_t topValue = 0;
    int32_t bottomValue = 0;
    int32_t start = 0;
    int32_t end = 0;
};

// PROI.
struct ProjectInfoRecord {
    int32_t viewCount = 0;
    int32_t activeView = 0;
    int32_t viewMode = 0;
    int32_t cursorStripRaised = 0;
    int32_t markFullHeight = 0;
    int32_t rate = 0;
    int32_t beatsPerBar = 0;
    int32_t gridDivisions = 0;
    float tempo = 0;
    int32_t ticksPerBeat = 0;
    int32_t samplesPerBeat = 0;
    int32_t gridOffset = 0;
    int16_t snapOn = 0;
    int16_t snapMode = 0;
    int32_t spare2 = 0;
    int32_t timeFormat = 0;
    int32_t dragLine = 0;
    bool hasViews = false; // the writer leaves the views zero without tracks
    ViewRecord views[3];
    uint32_t flags2 = 0;
    int32_t spare1 = 0;
    char aviFile[260] = {};
    uint32_t videoFlags = 0;
    int32_t videoOffset = 0;
    double videoRate = 0;
    int32_t timeCreated = 0;
    int32_t timeSaved = 0;
    int32_t formatCode = 0;
    uint32_t mbFlags = 0;
    float mbWords[8] = {}; // gain L/R, fader L/R, return 0/1, return 0/1 dB
    int32_t spare3 = 1;
    char spareText1[16] = {};
    char spareText2[128] = {};
    int32_t firstVisibleTrack = 0;
    int32_t visibleTrackEnd = 0;
    float reverbDecayMs = 0;
    float reverbDry = 0;
    float reverbRoomSize = 0;
    float reverbDamping = 0;
};
void EncodeProjectInfo(const ProjectInfoRecord& r, uint8_t* out);
void DecodeProjectInfo(const uint8_t* in, ProjectInfoRecord* r);

struct EffectSlot {
    int32_t command = 0;
    int32_t parameter = 0; // a float's bits for the stretching commands
};

// One file of the LIST phys.
struct FileRecord {
    char folder[kFileFolderChars] = {};
    char name[kFileNameChars] = {};
    char cdLabel[kCdLabelChars] = {};
    int16_t kind = 0;
    char sourceFolder[260] = {};
    char sourceName[260] = {};
    int16_t found = 0;
    EffectSlot effects[20];
    char relPath[260] = {};
};
void EncodeFileRecord(const FileRecord& r, uint8_t* out);
void DecodeFileRecord(const uint8_t* in, FileRecord* r);

// trci.
struct TrackInfoRecord {
    uint32_t csFlags = 0;
    float csWords[8] = {}; // gain, fader, pan, spare, send 0/1, meter L/R dB
    int32_t volume = 0;
    uint32_t trackFlags = 0;
    char label[40] = {};
    int32_t spare1 = 0;
    int32_t spare2 = 0;
    int32_t send0 = 0;
    int32_t send1 = 0;
    float pan = 0;
    float bandGain[3] = {};
};
void EncodeTrackInfo(const TrackInfoRecord& r, uint8_t* out);
void DecodeTrackInfo(const uint8_t* in, TrackInfoRecord* r);

// cntr and rubb.
struct CurveHeader {
    int32_t curve = 0;
    int32_t target = 0;
};
void EncodeCurveHeader(const CurveHeader& r, uint8_t* out);
void DecodeCurveHeader(const uint8_t* in, CurveHeader* r);
struct CurveNode {
    int32_t position = 0;
    int32_t value = 0;
    uint32_t flags = 0;
    int32_t curve = 0;
};
void EncodeCurveNode(const CurveNode& r, uint8_t* out);
void DecodeCurveNode(const uint8_t* in, CurveNode* r);

// objc.
struct ObjectRecord {
    int32_t fileNumber = 0;
    int32_t sourceTrack = 0;
    int32_t sourceStart = 0;
    int32_t sourceEnd = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t onDisk = 0; // 0x80 for a source on hard disk; not read
    int32_t snapOffset = 0;
    uint32_t flags = 0;
    uint32_t colour = 0;
    uint32_t colour2 = 0;
    int32_t groupId = 0;
    uint32_t savedGroupId = 0;
    int32_t fadeIn = 0;
    int32_t fadeOut = 0;
    int32_t volume = 0;
    int32_t spare1 = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t crossfadeParam = 0;
    int32_t fadeShape1 = 0;
    int32_t fadeShape2 = 0;
    char name[32] = {};
    int32_t word160 = 0x42C80000; // f32 100.0 in a reader's defaults; written 0
    int32_t eventChannel = 0;
    int32_t spare2 = 0;
    int32_t spare3 = 0;
    int32_t id = -1;
};
void EncodeObject(const ObjectRecord& r, uint8_t* out);
void DecodeObject(const uint8_t* in, ObjectRecord* r);

// oeff.
struct ObjectEffectRecord {
    uint32_t effects = 0;
    int32_t special = 0;
    uint32_t filters = 0;
    int32_t rect[4] = {};
    int32_t params[9] = {};
    int32_t params2[6] = {};
    float stretch = 0;
};
void EncodeObjectEffect(const ObjectEffectRecord& r, uint8_t* out);
void DecodeObjectEffect(const uint8_t* in, ObjectEffectRecord* r);

struct ObjectTempoRecord {
    float tempo = 0;
    int32_t transpose = 0;
};
void EncodeObjectTempo(const ObjectTempoRecord& r, uint8_t* out);
void DecodeObjectTempo(const uint8_t* in, ObjectTempoRecord* r);

// rnge.
struct RangeRecord {
    int32_t start = 0;
    int32_t end = 0;
    int32_t bottomValue = 0;
    int32_t topValue = 0;
    uint32_t colour = 0;
    char name[32] = {};
    int32_t spare1 = 0;
    int32_t eventChannel = -1;
    int32_t spare2 = 0;
    int32_t spare3 = 0;
    int32_t rangeWord = 0;
    int32_t loopStart = 0;
};
void EncodeRange(const RangeRecord& r, uint8_t* out);
void DecodeRange(const uint8_t* in, RangeRecord* r);

// crsr.
struct CursorRecord {
    int32_t position = 0;
    uint32_t flags = 0;
    char name[30] = {};
    char text[22] = {};
};
void EncodeCursor(const CursorRecord& r, uint8_t* out);
void DecodeCursor(const uint8_t* in, CursorRecord* r);

// teq (12 bytes), tpq (56 bytes), comp (116 bytes) and the per-track tcmp
// and teco of older writers.
void EncodeEqBand(const EqBand& band, uint8_t* out);
void DecodeEqBand(const uint8_t* in, EqBand* band);
void EncodeEqStage(const EqStage& stage, uint8_t* out);
void DecodeEqStage(const uint8_t* in, EqStage* stage);
// mb_Comp as 29 words; word 26 (the effect buffer's slot) is written 0 and
// not read.
void EncodeMixerComp(const MixerBlock& block, uint8_t* out);
void DecodeMixerComp(const uint8_t* in, MixerBlock* block);
// Read only: tcmp holds cs_Comp, the buffer slot (the pointer keeps its
// value) and cs_PlugInValue1/2; teco holds cs_PlugInValue1/2 and the delay
// line's slots (which keep their values). n is the chunk's size.
void ReadTrackComp(const uint8_t* in, size_t n, ChannelStrip* strip);
void ReadTrackEcho(const uint8_t* in, size_t n, ChannelStrip* strip);

// A zeroed field of 260 bytes holding text (ofnm).
void StoreTextField(uint8_t* field, const char* text);
