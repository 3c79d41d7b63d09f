/*
 * Saves and loads one bank's setup as a RIFF file of form TOLV, with a MIDI sequence kept beside
 * it. SaveSetup writes the sequence and then a setup naming it by size and CRC-32, both under
 * temporary names, and renames them into place. LoadSetup goes the other way: ReadSetupFile
 * collects raw chunk bytes in a SetupImage, ApplySetupImage decodes them into the bank under the
 * engine lock, and then the slots' sample and video files and the matching sequence are loaded.
 * The Encode and Decode functions hold the byte layout, so an offset changed in one must change in
 * its partner. Slots, tracks and the sequence are shared with running code, hence the two
 * recursive locks.
 */
#include "studio/engine/setups/setup_file.h"

#include "libs/smf/midi_file.h"
#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/mmio/mmio.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/studio_files.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/engine_records.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace studio {

using platform::MakeFourCC;
using platform::MmioChunk;
using platform::MmioFile;

namespace {

// Held as a bare pointer and never deleted here: whoever sets it keeps ownership and has to clear
// it before the object goes away.
std::atomic<MissingFileSearch*> gMissingFileSearch{nullptr};
// Takes precedence over the program-wide search on the thread that set it; null means that thread
// falls back to the shared one.
thread_local MissingFileSearch* tThreadSearch = nullptr;
std::atomic<VideoSlotLoader*> gVideoSlotLoader{nullptr};

// The nesting is form TOLV, holding PROJ, LIST STUP and SMID. A STUP list holds SPLT, AVII, AVIF
// and WAVI for each slot, then the TRCK chunks, SCTL if there is one, and STNF. A bank file has a
// LIST STPS with several STUP lists inside.
constexpr platform::FourCC kTolv = MakeFourCC('T', 'O', 'L', 'V');
constexpr platform::FourCC kProj = MakeFourCC('P', 'R', 'O', 'J');
constexpr platform::FourCC kStup = MakeFourCC('S', 'T', 'U', 'P');
constexpr platform::FourCC kStps = MakeFourCC('S', 'T', 'P', 'S');
constexpr platform::FourCC kSplt = MakeFourCC('S', 'P', 'L', 'T');
constexpr platform::FourCC kAvii = MakeFourCC('A', 'V', 'I', 'I');
constexpr platform::FourCC kAvif = MakeFourCC('A', 'V', 'I', 'F');
constexpr platform::FourCC kWavi = MakeFourCC('W', 'A', 'V', 'I');
constexpr platform::FourCC kTrck = MakeFourCC('T', 'R', 'C', 'K');
constexpr platform::FourCC kSctl = MakeFourCC('S', 'C', 'T', 'L');
constexpr platform::FourCC kStnf = MakeFourCC('S', 'T', 'N', 'F');
constexpr platform::FourCC kSmid = MakeFourCC('S', 'M', 'I', 'D');

// Writes byte by byte, lowest first, so the file is little-endian on any host and p needs no
// alignment: 0x11223344 becomes 44 33 22 11.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Each byte is widened to uint32_t before the shift; a plain byte would promote to int, and
// shifting it by 24 could run into the sign bit.
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t GetI32(const uint8_t* p) {
    return static_cast<int32_t>(Get32(p));
}
// The bits are copied with memcpy, since reading a double through an integer pointer is undefined.
// The low word goes first, which makes the eight bytes little-endian as a whole.
void PutF64(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Put32(p, static_cast<uint32_t>(bits));
    Put32(p + 4, static_cast<uint32_t>(bits >> 32));
}
double GetF64(const uint8_t* p) {
    const uint64_t bits = uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
void PutF32(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put32(p, bits);
}

// A set takes 20 bytes: the count, then four words. All four are written whatever the count is, so
// the sets stay at a fixed stride.
void EncodeEffectSet(const CEffectSet& set, uint8_t* out) {
    Put32(out, set.count);
    for (int i = 0; i < 4; ++i)
        Put32(out + 4 + 4 * i, set.words[i]);
}
void DecodeEffectSet(const uint8_t* in, CEffectSet* set) {
    // The count comes from the file, so it is capped at the four words a set holds.
    set->count = std::min<uint32_t>(Get32(in), 4);
    for (int i = 0; i < 4; ++i)
        set->words[i] = Get32(in + 4 + 4 * i);
}

// Reads the layout EncodePlayerPart writes, but passes over the fixed words and the masks. The
// effect sets come only from the full sets at kPlayerSetsOffset; ReadStupList has already rebuilt
// sets 1 to 7 there from the masks when a file has no AVIF chunk.
void DecodePlayerPart(const uint8_t* in, SlotPlayerPart* p) {
    p->slotIndex = Get32(in);
    p->firstStream = GetI32(in + 4);
    p->streamEnd = GetI32(in + 8);
    p->firstFrame = GetI32(in + 12);
    p->lastFrame = GetI32(in + 16);
    p->currentFrame = GetI32(in + 20);
    p->restartFlag = Get32(in + 24);
    p->lastVelocity = Get32(in + 28);
    p->lastNote = Get32(in + 32);
    p->onCdrom = Get32(in + 36);
    p->speedAdd = GetI32(in + 40);
    p->jumpRequest = GetI32(in + 44);
    p->jumpFrame = GetI32(in + 48);
    p->playStart = GetI32(in + 52);
    p->playEnd = GetI32(in + 56);
    for (int i = 0; i < 8; ++i) {
        p->loopStart[i] = GetI32(in + 60 + 4 * i);
        p->loopEnd[i] = GetI32(in + 92 + 4 * i);
    }
    p->fadeLevel = Get32(in + 136);
    p->effectWords[0] = Get32(in + 140);
    p->effectWords[1] = Get32(in + 144);
    p->videoFlags = Get32(in + 128);
    p->videoState = Get32(in + 132);
    p->videoMode = Get32(in + 236);
    for (int i = 0; i < 8; ++i)
        p->effectSlotEnabled[i] = Get32(in + 240 + 4 * i);
    for (int i = 0; i < 8; ++i)
        DecodeEffectSet(in + kPlayerSetsOffset + 20 * i, &p->effectSets[i]);
    DecodeEffectSet(in + kPlayerSetsOffset + 160, &p->visualEffects);
}

// Leaves sampleBytes, stateFlags and voice alone although they are in the chunk, because they
// describe a sample that is loaded now. The volume is taken as raw bits; ApplySetupImage converts
// it for sample slots.
void DecodeWaveInfo(const uint8_t* in, WaveInfo* w) {
    w->volume = Get32(in + 12);
    w->sampleRate = Get32(in + 16);
    w->pan = Get32(in + 20);
    for (int i = 0; i < 3; ++i)
        w->reserved[i] = Get32(in + 24 + 4 * i);
    w->releaseTime = Get32(in + 36);
    w->reserved2 = Get32(in + 40);
    w->level = Get32(in + 44);
    w->playFlags = Get32(in + 48);
    w->engineTrack = Get32(in + 64);
}

// Cuts text that is too long and still ends it with a zero; a null text gives an empty string.
void CopyText(char* to, size_t size, const char* text) {
    std::snprintf(to, size, "%s", text ? text : "");
}

} // namespace

// Maps 0 to 65536 linearly onto -3000 to 3000, with 32768 in the middle at 0: 49152 gives 16384 *
// 3000 / 32768 = 1500. The 64-bit product cannot overflow for any 32-bit volume, and larger
// volumes are held at 3000.
int32_t VolumeToFile(uint32_t volume) {
    const int64_t v = (static_cast<int64_t>(volume) - 32768) * 3000 / 32768;
    return static_cast<int32_t>(std::clamp<int64_t>(v, -3000, 3000));
}

// Clamps first, so any stored value gives a result from 0 to 65536; 1500 gives 16384 + 32768 =
// 49152. The file's scale is coarser and both divisions cut toward zero, so a round trip can move
// a volume toward the middle: 100 is stored as -2990 and comes back as 110.
uint32_t VolumeFromFile(int32_t stored) {
    const int64_t v = static_cast<int64_t>(std::clamp(stored, -3000, 3000)) * 32768 / 3000;
    return static_cast<uint32_t>(v + 32768);
}

// Clears the whole part before filling it, so gaps between fields reach the file as zeros and not
// as leftover memory.
void EncodePlayerPart(const SlotPlayerPart& p, uint8_t out[kPlayerPartBytes]) {
    std::memset(out, 0, kPlayerPartBytes);
    Put32(out, p.slotIndex);
    Put32(out + 4, static_cast<uint32_t>(p.firstStream));
    Put32(out + 8, static_cast<uint32_t>(p.streamEnd));
    Put32(out + 12, static_cast<uint32_t>(p.firstFrame));
    Put32(out + 16, static_cast<uint32_t>(p.lastFrame));
    Put32(out + 20, static_cast<uint32_t>(p.currentFrame));
    Put32(out + 24, p.restartFlag);
    Put32(out + 28, p.lastVelocity);
    Put32(out + 32, p.lastNote);
    Put32(out + 36, p.onCdrom);
    Put32(out + 40, static_cast<uint32_t>(p.speedAdd));
    Put32(out + 44, static_cast<uint32_t>(p.jumpRequest));
    Put32(out + 48, static_cast<uint32_t>(p.jumpFrame));
    Put32(out + 52, static_cast<uint32_t>(p.playStart));
    Put32(out + 56, static_cast<uint32_t>(p.playEnd));
    for (int i = 0; i < 8; ++i) {
        Put32(out + 60 + 4 * i, static_cast<uint32_t>(p.loopStart[i]));
        Put32(out + 92 + 4 * i, static_cast<uint32_t>(p.loopEnd[i]));
    }
    Put32(out + 128, p.videoFlags);
    Put32(out + 132, p.videoState);
    Put32(out + 136, p.fadeLevel);
    Put32(out + 140, p.effectWords[0]);
    Put32(out + 144, p.effectWords[1]);
    // From here to offset 203, and again at 272, the words are the same for every slot.
    // DecodePlayerPart does not read them, so they carry nothing back into the bank.
    Put32(out + 148, 0x4000000);
    std::memset(out + 152, 0xFF, 16);
    Put32(out + 168, 5);
    Put32(out + 172, 200);
    Put32(out + 176, 200);
    for (int i = 0; i < 3; ++i)
        Put32(out + 180 + 8 * i, 255);
    // The single-word masks older readers take the effect sets from.
    for (int i = 0; i < 8; ++i)
        Put32(out + kPlayerMasksOffset + 4 * i, p.effectSets[i].GetWord(0));
    Put32(out + 236, p.videoMode);
    for (int i = 0; i < 8; ++i)
        Put32(out + 240 + 4 * i, p.effectSlotEnabled[i]);
    Put32(out + 272, 0xFFFFFFFFu);
    for (int i = 0; i < 8; ++i)
        EncodeEffectSet(p.effectSets[i], out + kPlayerSetsOffset + 20 * i);
    EncodeEffectSet(p.visualEffects, out + kPlayerSetsOffset + 160);
}

// With fileForm the volume goes out on the -3000 to 3000 scale and the track relative to its bank,
// so the setup can be loaded into another bank: track 21 is stored as 5. Without it both are
// written as they are in memory. The sample, format and stream pointers are not written, as they
// mean nothing in a file.
void EncodeWaveInfo(const WaveInfo& w, bool fileForm, uint8_t out[kWaveChunkBytes]) {
    std::memset(out, 0, kWaveChunkBytes);
    Put32(out + 4, w.sampleBytes);
    Put32(out + 12, fileForm ? static_cast<uint32_t>(VolumeToFile(w.volume)) : w.volume);
    Put32(out + 16, w.sampleRate);
    Put32(out + 20, w.pan);
    for (int i = 0; i < 3; ++i)
        Put32(out + 24 + 4 * i, w.reserved[i]);
    Put32(out + 36, w.releaseTime);
    Put32(out + 40, w.reserved2);
    Put32(out + 44, w.level);
    Put32(out + 48, w.playFlags);
    Put32(out + 52, w.stateFlags);
    Put16(out + 56, static_cast<uint16_t>(w.voice));
    Put32(out + 64, fileForm ? w.engineTrack % 16 : w.engineTrack);
}

// The slot chunk contains the player part, the wave part and the head of the file entry at fixed
// offsets. WriteSetupChunks writes the first two again as chunks of their own from the same
// buffer. ResetImage calls this with fileForm false to lay out default slots in memory.
void EncodeSlotChunk(const SetupSlot& s, bool fileForm, uint8_t out[kSlotChunkBytes]) {
    std::memset(out, 0, kSlotChunkBytes);
    Put32(out + 0, s.active);
    Put32(out + 4, s.engineWord);
    Put32(out + 8, s.midiInChannel);
    Put32(out + 12, s.midiOutChannel);
    Put32(out + 16, static_cast<uint32_t>(s.transpose));
    Put32(out + 20, static_cast<uint32_t>(s.velocityOffset));
    Put32(out + 24, s.velocityLow);
    Put32(out + 28, s.velocityHigh);
    Put32(out + 32, s.keyLow);
    Put32(out + 36, s.keyHigh);
    Put32(out + 40, s.zoneWord);
    Put32(out + 44, s.zoneWord2);
    Put32(out + 48, s.sfxFlags);
    std::memcpy(out + 52, s.velocityMap, 128);
    Put32(out + 180, s.oneWord);
    std::memcpy(out + 184, s.comment, sizeof s.comment);
    Put32(out + 204, s.showComment);
    Put32(out + 228, static_cast<uint32_t>(s.noteCounter));
    Put32(out + 232, s.playingMannerValue);
    Put32(out + 236, s.noteNumberX);
    Put32(out + 240, s.noteNumberCounter);
    Put32(out + 244, s.noteNumberRestart);
    out[248] = s.controllerTarget;
    out[249] = s.aftertouchController;
    out[250] = s.pitchWheelController;
    out[251] = s.noteController;
    out[252] = s.velocityController;
    out[254] = s.storedValueIndex;
    std::memcpy(out + 255, s.storedValues, sizeof s.storedValues);
    Put32(out + 276, s.monophonyActive);
    Put32(out + 280, s.pedalActive);
    Put32(out + 284, s.noteNumberActive);
    Put32(out + 288, s.playingMannerActive);
    Put32(out + 292, s.triggerMode);
    Put32(out + 296, s.sampleLoaded);
    Put32(out + 300, s.rootNote);
    std::memcpy(out + 304, s.filePath, sizeof s.filePath);
    Put32(out + 564, s.fileNameOffset);
    Put32(out + 568, s.kind);
    Put32(out + 576, s.splitWord);
    Put32(out + 580, s.sampleTempo);
    Put32(out + 584, s.legacyTempo);
    Put32(out + 588, s.legacyValue);
    Put32(out + 592, s.crossfadePosition);
    Put32(out + 596, s.slotIndex);
    // The mark bit is stripped from every slot and set only in slot 0 of a file. ApplySetupImage
    // looks for it there, and a bit left over from memory would otherwise make a false claim about
    // the form.
    uint32_t mode = s.outputMode & ~kFileFormVolumes;
    if (fileForm && s.slotIndex == 0)
        mode |= kFileFormVolumes;
    Put32(out + 600, mode);
    Put32(out + 608, s.bankNumber);
    Put32(out + 612, static_cast<uint32_t>(s.startOffsetMs));
    Put32(out + 616, s.startOffsetValid);
    EncodePlayerPart(s.player, out + kSlotPlayerOffset);
    // Only sample slots use the file's volume scale and bank-relative track. The loader converts
    // the volume for that same kind alone, so the two conditions have to stay in step.
    EncodeWaveInfo(s.wave, fileForm && s.kind == kSlotSample, out + kSlotWaveOffset);
    // The encoded entry is larger than the room in the slot chunk, so it is built in full here and
    // only its head is copied.
    uint8_t entry[kFileEntryBytes];
    EncodeFileEntry(s.file, entry);
    std::memcpy(out + kSlotEntryOffset, entry, kSlotEntryBytes);
}

// Decodes without checking, so SlotFieldsValid has to run before the fields are relied on. The
// stored sampleLoaded, slotIndex and bankNumber are not read: they depend on where the slot is
// loaded, and ApplySetupImage sets them.
void DecodeSlotChunk(const uint8_t in[kSlotChunkBytes], SetupSlot* s) {
    s->active = Get32(in + 0);
    s->engineWord = Get32(in + 4);
    s->midiInChannel = Get32(in + 8);
    s->midiOutChannel = Get32(in + 12);
    s->transpose = GetI32(in + 16);
    s->velocityOffset = GetI32(in + 20);
    s->velocityLow = Get32(in + 24);
    s->velocityHigh = Get32(in + 28);
    s->keyLow = Get32(in + 32);
    s->keyHigh = Get32(in + 36);
    s->zoneWord = Get32(in + 40);
    s->zoneWord2 = Get32(in + 44);
    s->sfxFlags = Get32(in + 48);
    std::memcpy(s->velocityMap, in + 52, 128);
    s->oneWord = Get32(in + 180);
    std::memcpy(s->comment, in + 184, sizeof s->comment);
    // Text from a file may fill the field without a terminator, so the last byte is forced to
    // zero.
    s->comment[sizeof s->comment - 1] = 0;
    s->showComment = Get32(in + 204);
    s->noteCounter = GetI32(in + 228);
    s->playingMannerValue = Get32(in + 232);
    s->noteNumberX = Get32(in + 236);
    s->noteNumberCounter = Get32(in + 240);
    s->noteNumberRestart = Get32(in + 244);
    s->controllerTarget = in[248];
    s->aftertouchController = in[249];
    s->pitchWheelController = in[250];
    s->noteController = in[251];
    s->velocityController = in[252];
    s->storedValueIndex = in[254];
    std::memcpy(s->storedValues, in + 255, sizeof s->storedValues);
    s->monophonyActive = Get32(in + 276);
    s->pedalActive = Get32(in + 280);
    s->noteNumberActive = Get32(in + 284);
    s->playingMannerActive = Get32(in + 288);
    s->triggerMode = Get32(in + 292);
    s->rootNote = Get32(in + 300);
    std::memcpy(s->filePath, in + 304, sizeof s->filePath);
    // SlotFieldsValid calls strlen on this path, which would run past the field if the file gave
    // no zero.
    s->filePath[sizeof s->filePath - 1] = 0;
    s->fileNameOffset = Get32(in + 564);
    s->kind = Get32(in + 568);
    s->splitWord = Get32(in + 576);
    s->sampleTempo = Get32(in + 580);
    s->legacyTempo = Get32(in + 584);
    s->legacyValue = Get32(in + 588);
    s->crossfadePosition = Get32(in + 592);
    s->outputMode = Get32(in + 600);
    s->startOffsetMs = GetI32(in + 612);
    s->startOffsetValid = Get32(in + 616);
    // DecodePlayerPart overwrites the index with the file's value, so the slot's own one is put
    // aside and restored.
    const uint32_t index = s->player.slotIndex;
    DecodePlayerPart(in + kSlotPlayerOffset, &s->player);
    s->player.slotIndex = index;
    DecodeWaveInfo(in + kSlotWaveOffset, &s->wave);
    // Only the head of the entry is in the chunk. The rest of the buffer is zero, so the tail
    // decodes from zeros and not from stack contents.
    uint8_t entry[kFileEntryBytes] = {};
    std::memcpy(entry, in + kSlotEntryOffset, kSlotEntryBytes);
    DecodeFileEntry(entry, &s->file);
}

// Writes the track's whole state, though ApplySetupImage takes back only volume, pan,
// filterController and cutoff.
void EncodeTrackChunk(const EngineTrack& t, uint8_t out[kTrackChunkBytes]) {
    std::memset(out, 0, kTrackChunkBytes);
    Put32(out + 4, t.ringSize);
    Put32(out + 20, t.trackNumber);
    Put32(out + 28, static_cast<uint32_t>(t.volume));
    Put32(out + 32, static_cast<uint32_t>(t.pan));
    Put32(out + 36, static_cast<uint32_t>(t.filterController));
    Put32(out + 40, static_cast<uint32_t>(t.cutoff));
    Put32(out + 44, static_cast<uint32_t>(t.previousCutoff));
    const Resonator& r = t.resonator;
    PutF32(out + 48, r.centreFrequency);
    PutF32(out + 52, r.bandwidth);
    // Seven doubles of 8 bytes from offset 56 end at 112, where the reserved bytes start; adding a
    // value here would overlap them.
    const double values[7] = {r.gain, r.a1, r.a2, r.lastLeft, r.lastRight, r.prevLeft, r.prevRight};
    for (int i = 0; i < 7; ++i)
        PutF64(out + 56 + 8 * i, values[i]);
    std::memcpy(out + 112, t.reserved, sizeof t.reserved);
    Put32(out + 120, t.channelNumber);
    Put32(out + 124, t.reserved2);
}

// Sets bit 0 of the flags, which tells the loader to take the tempo from this header and not from
// slot 0. The base tempo is stored twice, at 8 and at 40, and the loader reads them as tempo and
// baseTempo. The bank's current tempo is not saved, so a setup loads at its base tempo.
void EncodeHeaderChunk(const SetupData& d, uint8_t out[kHeaderChunkBytes]) {
    std::memset(out, 0, kHeaderChunkBytes);
    Put32(out, d.startTick);
    PutF64(out + 8, d.baseTempo);
    PutF64(out + 16, d.headerValue);
    Put32(out + 24, d.headerFlags | 1u);
    PutF64(out + 32, d.spareValue);
    PutF64(out + 40, d.baseTempo);
}

void SetMissingFileSearch(MissingFileSearch* search) {
    gMissingFileSearch = search;
}
void SetThreadMissingFileSearch(MissingFileSearch* search) {
    tThreadSearch = search;
}
MissingFileSearch* GetMissingFileSearch() {
    return tThreadSearch ? tThreadSearch : gMissingFileSearch.load();
}
// Passes over any search set for the calling thread, unlike GetMissingFileSearch.
MissingFileSearch* GetProgramMissingFileSearch() {
    return gMissingFileSearch;
}
void SetVideoSlotLoader(VideoSlotLoader* loader) {
    gVideoSlotLoader = loader;
}
VideoSlotLoader* GetVideoSlotLoader() {
    return gVideoSlotLoader;
}

// Writing.

namespace {

// The chunk helpers stop at the first failure and leave the message to the
// save, which names the file and the reason once.
bool CreateChunk(MmioFile* file, MmioChunk* chunk, platform::FourCC id, uint32_t flags) {
    *chunk = {};
    // For a RIFF or LIST the id names the form type, since the chunk's own id is then RIFF or
    // LIST; only a plain chunk carries it as its id.
    if (flags != 0)
        chunk->formType = id;
    else
        chunk->id = id;
    return platform::MmioCreateChunk(file, chunk, flags) == 0;
}

// A chunk is created before its length is known. The dirty mark has the ascend put the real size
// into the chunk's header.
bool Ascend(MmioFile* file, MmioChunk* chunk) {
    chunk->flags |= platform::kMmioChunkDirty;
    return platform::MmioAscend(file, chunk, 0) == 0;
}

bool WriteChunk(MmioFile* file, platform::FourCC id, const void* data, size_t size) {
    MmioChunk chunk;
    if (!CreateChunk(file, &chunk, id, 0))
        return false;
    // A short write counts as failure, since the chunk would otherwise claim data it does not
    // hold.
    if (platform::MmioWrite(file, data, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
        return false;
    return Ascend(file, &chunk);
}

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t n) {
    // The table for the common reflected CRC-32 is built on the first call; initialising a
    // function-local static is thread-safe in C++.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Undoes the final inversion of the previous call, so blocks can be chained by passing the
    // last result back in. Starting from 0, the result is the same as for one pass over the whole
    // file, whatever the block size.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace

// Reads the file in 16 KB blocks to get its length and checksum, and takes the part after the last
// slash as its name. The link is filled only on success.
bool ReadSequenceLink(const char* file, SequenceLink* link) {
    MmioFile* f = platform::MmioOpen(file, platform::kMmioRead);
    if (!f)
        return false;
    uint8_t buffer[16384];
    uint32_t crc = 0;
    uint64_t size = 0;
    int32_t n = 0;
    while ((n = platform::MmioRead(f, buffer, sizeof buffer)) > 0) {
        crc = Crc32(crc, buffer, static_cast<size_t>(n));
        size += static_cast<uint64_t>(n);
    }
    platform::MmioClose(f);
    // A negative count is a read error. A file of 4 GB or more is refused too, because the link
    // has only 32 bits for the size.
    if (n < 0 || size > UINT32_MAX)
        return false;
    link->size = static_cast<uint32_t>(size);
    link->crc = crc;
    const char* slash = std::strrchr(file, '/');
    link->name = slash ? slash + 1 : file;
    return true;
}

// Tries the .mid beside the setup, then the same name with .new, which a save stopped before its
// last rename leaves behind, then the name stored in the link, which helps when the setup was
// renamed. The first one with the link's size and checksum wins. Without a link the plain .mid is
// returned unchecked, and an untranslatable path gives an empty string.
std::string FindSetupSequence(const char* setupFile, const SequenceLink* link) {
    char plain[260];
    CopyText(plain, sizeof plain, setupFile);
    ReplaceExtension(plain, "mid");
    std::string found;
    if (!platform::Drives().translateExisting(plain, &found))
        return {};
    if (!link)
        return found;
    std::vector<std::string> candidates = {found, found + ".new"};
    const size_t slash = found.find_last_of('/');
    // A stored name with a slash in it is not tried. Any other is joined to the folder of the
    // sequence beside the setup, so the search stays in that folder.
    if (!link->name.empty() && link->name.find('/') == std::string::npos)
        candidates.push_back(found.substr(0, slash == std::string::npos ? 0 : slash + 1) +
                             link->name);
    for (const std::string& c : candidates) {
        SequenceLink seen;
        if (ReadSequenceLink(c.c_str(), &seen) && seen.size == link->size && seen.crc == link->crc)
            return c;
    }
    // A sequence changed outside the studio: no save of ours wrote it, so it
    // is the file beside the setup.
    return found;
}

// The order of chunks matters to ReadStupList. SPLT must come first, because the chunks after it
// are put into the latest slot. AVII must come before AVIF, because reading AVII rebuilds sets 1
// to 7 from the single-word masks and AVIF then replaces them with the full sets.
bool CSetupBank::WriteSetupChunks(MmioFile* file) {
    SetupData& d = *data_;
    MmioChunk list;
    if (!CreateChunk(file, &list, kStup, platform::kMmioCreateList))
        return false;
    // One buffer serves all slots: the three chunks after SPLT are ranges of the same encoded
    // slot, so they cannot disagree with it.
    std::vector<uint8_t> slot(kSlotChunkBytes);
    for (SetupSlot& s : d.slots) {
        EncodeSlotChunk(s, true, slot.data());
        if (!WriteChunk(file, kSplt, slot.data(), kSlotChunkBytes) ||
            !WriteChunk(file, kAvii, slot.data() + kSlotPlayerOffset, kPlayerChunkBytes) ||
            !WriteChunk(file, kAvif, slot.data() + kSlotPlayerOffset + kPlayerSetsOffset,
                        kEffectChunkBytes) ||
            !WriteChunk(file, kWavi, slot.data() + kSlotWaveOffset, kWaveChunkBytes))
            return false;
    }
    CSoundEngine* engine = GetMainEngine();
    // Each bank owns 16 of the engine's 32 tracks: for bank 1, n = 3 is track 19. Without an
    // engine or a track the defaults are written, so a file still gets 16 TRCK chunks, in order.
    for (int n = 0; n < 16; ++n) {
        uint8_t track[kTrackChunkBytes];
        EngineTrack defaults;
        defaults.trackNumber = d.bankNumber * 16 + n;
        {
            // The lock covers only the copy into the local buffer. The write to disk comes after
            // it is released, so the engine does not wait for the file.
            std::lock_guard<std::recursive_mutex> lock(gEngineLock);
            const EngineTrack* t =
                engine ? engine->GetTrack(static_cast<int>(d.bankNumber * 16 + n) % 32) : nullptr;
            EncodeTrackChunk(t ? *t : defaults, track);
        }
        if (!WriteChunk(file, kTrck, track, kTrackChunkBytes))
            return false;
    }
    // Left out when the bank has no control block; on loading, the absence of SCTL empties every
    // entry.
    if (d.controlBlockPresent && !WriteChunk(file, kSctl, d.controlBlock, kControlChunkBytes))
        return false;
    uint8_t header[kHeaderChunkBytes];
    EncodeHeaderChunk(d, header);
    return WriteChunk(file, kStnf, header, kHeaderChunkBytes) && Ascend(file, &list);
}

// Writes the whole RIFF form. SMID stands beside the STUP list and not in it, so
// ReadSetupSequenceLink can find it without going through the slots. With a null link no SMID is
// written.
bool CSetupBank::WriteSetupRiff(MmioFile* file, const SequenceLink* link) {
    MmioChunk form;
    if (!CreateChunk(file, &form, kTolv, platform::kMmioCreateRiff))
        return false;
    const uint8_t project[4] = {1, 0, 0, 0};
    if (!WriteChunk(file, kProj, project, sizeof project) || !WriteSetupChunks(file))
        return false;
    if (link) {
        // Four bytes of size, four of checksum, then the name with its zero: song.mid makes 8 + 8
        // + 1 = 17 bytes.
        std::vector<uint8_t> smid(8 + link->name.size() + 1, 0);
        Put32(smid.data(), link->size);
        Put32(smid.data() + 4, link->crc);
        std::memcpy(smid.data() + 8, link->name.data(), link->name.size());
        if (!WriteChunk(file, kSmid, smid.data(), smid.size()))
            return false;
    }
    return Ascend(file, &form);
}

// Writes the sequence to one track, holding its mutex throughout so that events cannot change
// between the first and the last. Returns false if opening, any event or the close fails.
bool CSetupBank::SaveMidiFile(const char* path) {
    SetupSequence& q = data_->sequence;
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    MidiFileHandle* h = nullptr;
    int32_t format = 0;
    if (OpenMidiFile(&h, path, &format, 'w') != 0)
        return false;
    // The file exists by now, so a failure here leaves it behind; SaveSetup removes it along with
    // its other temporary.
    if (!q.events) {
        (void)CloseMidiFile(&h);
        return false;
    }
    // The call returns the division it took, so anything other than the value asked for is a
    // failure.
    bool ok = SmfSetDivision(h, q.ticksPerQuarter) == q.ticksPerQuarter;
    const uint32_t perBar = GetTicksPerBar();
    uint32_t previous = 0;
    // Track 1 is begun even for an empty sequence, so the file says format 0
    // with one track and the sequence's division.
    ok = ok && SmfWriteEvent(h, 1, nullptr, 0) == 0;
    for (uint32_t i = 0; ok && i < q.eventCount; ++i) {
        const SequenceEvent& e = q.events[i];
        // Absolute time in ticks. With 384 ticks to the bar and 96 to the quarter, bar 2, beat 1,
        // tick 10 is 768 + 96 + 10 = 874; after an event at 850 the stored delta is 24.
        const uint32_t time = e.bar * perBar + e.beat * q.ticksPerQuarter + e.tick;
        // An event earlier than the one before gets delta 0, since the unsigned difference would
        // wrap to a huge time. The message holds the status in its lowest byte and the two data
        // bytes above it, which are cut to the 7 bits MIDI allows.
        const MidiFileEvent m = {time >= previous ? time - previous : 0,
                                 static_cast<uint8_t>(e.message & 0xFF),
                                 {static_cast<uint8_t>(e.message >> 8 & 0x7F),
                                  static_cast<uint8_t>(e.message >> 16 & 0x7F), 0}};
        // Stays at the latest time written, so one event out of order does not shift those after
        // it.
        previous = std::max(previous, time);
        ok = SmfWriteEvent(h, 1, &m, 1) == 1;
    }
    // The close stands first so that it runs even after a failed write.
    return CloseMidiFile(&h) == 0 && ok;
}

namespace {

// The caller must have checked that the chunk has at least 8 bytes, or the subtraction for the
// name's length would wrap. At most 268 bytes are read, and strnlen bounds the name in case the
// file gives no zero.
bool ReadLinkChunk(MmioFile* file, const MmioChunk& chunk, SequenceLink* link) {
    std::vector<uint8_t> data(std::min<uint32_t>(chunk.size, 8 + 260));
    if (platform::MmioRead(file, data.data(), static_cast<int32_t>(data.size())) !=
        static_cast<int32_t>(data.size()))
        return false;
    link->size = Get32(data.data());
    link->crc = Get32(data.data() + 4);
    const char* name = reinterpret_cast<const char*>(data.data() + 8);
    link->name.assign(name, strnlen(name, data.size() - 8));
    return true;
}

} // namespace

// Reads only the SMID chunk, leaving the bank untouched. Returns false for a file that does not
// open, is not a TOLV form or has no SMID of at least 8 bytes.
bool ReadSetupSequenceLink(const char* setupFile, SequenceLink* link) {
    MmioFile* file = platform::MmioOpen(setupFile, platform::kMmioRead);
    if (!file)
        return false;
    MmioChunk form;
    form.formType = kTolv;
    bool found = false;
    if (platform::MmioDescend(file, &form, nullptr, platform::kMmioFindRiff) == 0) {
        MmioChunk chunk;
        chunk.id = kSmid;
        found = platform::MmioDescend(file, &chunk, &form, platform::kMmioFindChunk) == 0 &&
                chunk.size >= 8 && ReadLinkChunk(file, chunk, link);
    }
    platform::MmioClose(file);
    return found;
}

namespace {

// Has to be called before any further file operation, which could replace the error. Falls back to
// a general cannot-write text when no system error is recorded.
std::string ReasonOfLastFailure() {
    const int error = platform::MmioLastError();
    return error != 0 ? std::strerror(error)
                      : platform::MmioErrorText(platform::kMmioErrCannotWrite);
}

void ShowSetupNotWritten(const char* path, const std::string& reason) {
    char text[1200];
    std::snprintf(text, sizeof text, LoadResString(IDS_SETUP_NOT_WRITTEN), path,
                  platform::Cp1252FromUtf8(reason).c_str());
    MessageBoxStr(text);
}

// What an earlier save that stopped half way left beside the setup: a
// sequence the setup already names is put in its place, anything else goes.
void FinishEarlierSave(const std::string& setup, const std::string& mid) {
    // A temporary setup is dropped because a setup counts only once it is renamed. A temporary
    // sequence is kept only if the setup in place names its size and checksum, which is the state
    // after a stop between the two renames.
    const std::string setupTemp = setup + ".new", midTemp = mid + ".new";
    if (platform::MmioFileExists(setupTemp.c_str()))
        (void)platform::MmioDelete(setupTemp.c_str());
    if (!platform::MmioFileExists(midTemp.c_str()))
        return;
    SequenceLink named, pending;
    if (ReadSetupSequenceLink(setup.c_str(), &named) &&
        ReadSequenceLink(midTemp.c_str(), &pending) && named.size == pending.size &&
        named.crc == pending.crc) {
        if (platform::MmioReplace(midTemp.c_str(), mid.c_str()))
            return;
    }
    (void)platform::MmioDelete(midTemp.c_str());
}

} // namespace

// Returns true once the setup has been renamed into place, even if the sequence's own rename then
// fails. Failures before that show a message and remove the temporaries; an empty or null path
// returns false without one.
bool CSetupBank::SaveSetup(const char* path) {
    if (!path || !*path)
        return false;
    char mid[260];
    CopyText(mid, sizeof mid, path);
    ReplaceExtension(mid, "mid");
    std::string setupTarget, midTarget;
    const platform::DriveTable& drives = platform::Drives();
    if (!drives.translateExisting(path, &setupTarget) ||
        !drives.translateExisting(mid, &midTarget)) {
        ShowSetupNotWritten(path, std::strerror(ENOENT));
        return false;
    }
    // The new sequence and setup go to temporaries; renaming the setup over
    // the old one is the moment the save takes place, because the setup
    // names the sequence it was saved with by its size and checksum. A
    // stop before it leaves the old pair, after it the new one (its
    // sequence still under the temporary name until the last rename).
    FinishEarlierSave(setupTarget, midTarget);
    const std::string setupTemp = setupTarget + ".new";
    const std::string midTemp = midTarget + ".new";
    const auto removeTemporaries = [&] {
        (void)platform::MmioDelete(setupTemp.c_str());
        (void)platform::MmioDelete(midTemp.c_str());
    };
    // Takes the reason as a finished string: it is built before the call, so deleting the
    // temporaries cannot change the error it reports.
    const auto fail = [&](const std::string& reason) {
        removeTemporaries();
        ShowSetupNotWritten(path, reason);
        return false;
    };
    // Cleared first so that an error from earlier work is not blamed on this save, and copied
    // right after the failure because the deletes may set it again.
    errno = 0;
    if (!SaveMidiFile(midTemp.c_str())) {
        const int error = errno;
        removeTemporaries();
        std::string text = LoadResString(IDS_SEQUENCE_NOT_SAVED);
        if (error != 0)
            text += " (" + platform::Cp1252FromUtf8(std::strerror(error)) + ")";
        MessageBoxStr(text.c_str());
        return false;
    }
    // The link is read back from the file just written, so the checksum covers the bytes in it and
    // not the events in memory.
    SequenceLink link;
    if (!ReadSequenceLink(midTemp.c_str(), &link))
        return fail(ReasonOfLastFailure());
    // The setup names the sequence as it will be called.
    const size_t slash = midTarget.find_last_of('/');
    // ReadSequenceLink set the temporary name, for example song.mid.new; the setup has to store
    // song.mid, the name after the last rename.
    link.name = midTarget.substr(slash == std::string::npos ? 0 : slash + 1);
    MmioFile* file =
        platform::MmioOpen(setupTemp.c_str(), platform::kMmioCreate | platform::kMmioReadWrite);
    if (!file)
        return fail(ReasonOfLastFailure());
    // The contents are flushed before the rename, so the setup does not take the old one's place
    // while its data is still waiting to be written.
    bool ok = WriteSetupRiff(file, &link) && platform::MmioFlush(file);
    std::string reason = ok ? std::string() : ReasonOfLastFailure();
    // A close can fail as well, when the last data is written out. Its reason is taken only if
    // nothing failed before it, so the message names the first cause.
    if (platform::MmioClose(file) != 0 && ok) {
        ok = false;
        reason = ReasonOfLastFailure();
    }
    if (!ok)
        return fail(reason);
    // A save over the deck's own file replaces it.
    if (!platform::MmioReplace(setupTemp.c_str(), setupTarget.c_str()))
        return fail(ReasonOfLastFailure());
    // Flushing the folder between the renames is meant to get the setup's new name to disk first.
    // The sequence must not replace the old one while the old setup could still come back.
    const std::string folder = std::filesystem::path(setupTarget).parent_path().string();
    (void)platform::MmioFlushFolder(folder.c_str());
    // Saved: a sequence left under its temporary name is still found by
    // loads and put in its place by the next save.
    if (platform::MmioReplace(midTemp.c_str(), midTarget.c_str()))
        (void)platform::MmioFlushFolder(folder.c_str());
    return true;
}

// Reading.

namespace {

// The reading of one LIST STUP, aside from the bank: applied only when the
// whole list was read.
struct SetupImage {
    // Raw chunk bytes in the layout of EncodeSlotChunk. ResetImage fills them with default slots,
    // so slots or trailing bytes that the file does not give decode as defaults.
    uint8_t slots[kSlotsPerBank][kSlotChunkBytes];
    int slotCount = 0;
    // Only the first trackCount entries hold something from the file.
    uint8_t tracks[16][kTrackChunkBytes];
    int trackCount = 0;
    bool controlPresent = false;
    // Has meaning only when controlPresent is set.
    char control[kProgramEntries][260];
    bool headerPresent = false;
    uint8_t header[kHeaderChunkBytes] = {};
};

// Up to size bytes of the chunk's data at target; false when the file gave
// fewer than it holds.
bool ReadChunkInto(MmioFile* file, const MmioChunk& chunk, void* target, size_t size) {
    // Of a longer chunk only the part that fits is read, and the caller's ascend skips the rest.
    // After a shorter one the end of the target keeps what it held, which for slots is the
    // defaults.
    const auto n = static_cast<int32_t>(std::min<size_t>(chunk.size, size));
    return platform::MmioRead(file, target, n) == n;
}

// Has to run before each STUP list is read, or slots and chunks from the list before would show
// through wherever the new one has none. The defaults are encoded without the file-form mark, so
// that mark can only come from the file.
void ResetImage(SetupImage* image, const SetupData& d) {
    image->slotCount = 0;
    image->trackCount = 0;
    image->controlPresent = false;
    image->headerPresent = false;
    auto slot = std::make_unique<SetupSlot>();
    for (int i = 0; i < kSlotsPerBank; ++i) {
        slot->slotIndex = static_cast<uint32_t>(i);
        slot->player.slotIndex = static_cast<uint32_t>(i);
        slot->bankNumber = d.bankNumber;
        InitSlotDefaults(slot.get());
        EncodeSlotChunk(*slot, false, image->slots[i]);
    }
}

// The children of one LIST STUP into the image. A 25th slot and what
// follows it for that slot are ignored.
bool ReadStupList(MmioFile* file, const MmioChunk& list, SetupImage* image) {
    const uint32_t end = list.dataOffset + list.size;
    // The list's data begins with its four-byte type, so the first child is 4 bytes further on.
    if (platform::MmioSeek(file, list.dataOffset + 4, platform::kMmioSeekSet) < 0)
        return false;
    int slot = -1;
    for (;;) {
        const int64_t at = platform::MmioSeek(file, 0, platform::kMmioSeekCur);
        // Fewer than 8 bytes left cannot hold another id and size, so this is the normal end of
        // the list.
        if (at < 0 || at + 8 > end)
            return true;
        MmioChunk chunk;
        if (platform::MmioDescend(file, &chunk, &list, 0) != 0)
            return false;
        // A chunk reaching past its list means a damaged file. The sum is made in 64 bits, so a
        // huge size cannot wrap round and pass the test.
        if (chunk.dataOffset + static_cast<uint64_t>(chunk.size) > end)
            return false;
        // The slot opened by the latest SPLT, or null before the first SPLT and past the last
        // slot; AVII, AVIF and WAVI are then skipped.
        uint8_t* image_slot = slot >= 0 && slot < kSlotsPerBank ? image->slots[slot] : nullptr;
        bool ok = true;
        if (chunk.id == kSplt) {
            ++slot;
            if (slot < kSlotsPerBank) {
                image->slotCount = slot + 1;
                ok = ReadChunkInto(file, chunk, image->slots[slot], kSlotChunkBytes);
                std::memset(image->slots[slot] + kSlotWaveOffset + 60, 0, 4);
            }
        } else if (chunk.id == kAvii && image_slot) {
            uint8_t* player = image_slot + kSlotPlayerOffset;
            ok = ReadChunkInto(file, chunk, player, kPlayerChunkBytes);
            // Sets 1 to 7 from the masks, for a file without AVIF.
            for (int i = 1; i < 8; ++i) {
                // Each set becomes a count of 4, the mask as its first word and three zero words.
                // Set 0 is left as it is, and an AVIF chunk after this one writes over the result.
                uint8_t* set = player + kPlayerSetsOffset + 20 * i;
                std::memset(set, 0, 20);
                Put32(set, 4);
                std::memcpy(set + 4, player + kPlayerMasksOffset + 4 * i, 4);
            }
        } else if (chunk.id == kAvif && image_slot) {
            ok = ReadChunkInto(file, chunk, image_slot + kSlotPlayerOffset + kPlayerSetsOffset,
                               kEffectChunkBytes);
        } else if (chunk.id == kWavi && image_slot) {
            ok = ReadChunkInto(file, chunk, image_slot + kSlotWaveOffset, kWaveChunkBytes);
        } else if (chunk.id == kTrck && image->trackCount < 16) {
            ok = ReadChunkInto(file, chunk, image->tracks[image->trackCount++], kTrackChunkBytes);
        } else if (chunk.id == kSctl) {
            // Cleared first so that a short chunk leaves its missing entries empty.
            std::memset(image->control, 0, sizeof image->control);
            ok = ReadChunkInto(file, chunk, image->control, kControlChunkBytes);
            image->controlPresent = true;
        } else if (chunk.id == kStnf) {
            ok = ReadChunkInto(file, chunk, image->header, kHeaderChunkBytes);
            image->headerPresent = true;
        }
        // Ascending goes to the chunk's end however much of it was read, which is also how chunks
        // with other ids are passed over.
        if (!ok || platform::MmioAscend(file, &chunk, 0) != 0)
            return false;
    }
}

// A slot's fields as a reader may take them.
bool SlotFieldsValid(const SetupSlot& s) {
    // Slot 0 of a file carries the form mark in outputMode, so it is taken off before the mode is
    // compared; what is left must be exactly 1, 2 or 4. An offset equal to the path's length is
    // accepted and stands for an empty file name.
    const uint32_t mode = s.outputMode & ~kFileFormVolumes;
    return s.kind >= kSlotMidiZone && s.kind <= kSlotVideo &&
           (mode == 1 || mode == 2 || mode == 4) && s.midiInChannel < 16 && s.midiOutChannel < 16 &&
           s.keyLow <= s.keyHigh && s.keyHigh < 128 && s.rootNote < 128 &&
           s.velocityLow <= s.velocityHigh && s.velocityHigh < 128 &&
           s.fileNameOffset <= std::strlen(s.filePath);
}

// Stores the same text HasStoredFile compares with, so the slot afterwards counts as one without a
// file and later loads pass it by.
void EmptySlot(SetupSlot* s) {
    ResetSlot(s);
    CopyText(s->filePath, sizeof s->filePath, LoadResString(IDS_NO_SAMPLE_LOADED));
    s->fileNameOffset = 0;
    s->sampleLoaded = 0;
}

// A slot that was never given a file stores the no-sample text.
bool HasStoredFile(const SetupSlot& s) {
    return s.filePath[0] && std::strcmp(s.filePath, LoadResString(IDS_NO_SAMPLE_LOADED)) != 0;
}

// NaN, infinity, zero and negative tempos all become 120, so a damaged header cannot put such a
// value into the bank.
double TempoOrDefault(double tempo) {
    return std::isfinite(tempo) && tempo > 0 ? tempo : 120.0;
}

// Slots count from 0 in the code and from 1 in the messages.
void ShowSlotMessage(int id, int slot) {
    char text[512];
    std::snprintf(text, sizeof text, LoadResString(id), slot + 1);
    MessageBoxStr(text);
}

} // namespace

// The image into the bank: the bank's samples are freed (their voices
// stopped under the engine lock) and the new fields published under it.
// True when the file is in the current save's form.
bool ApplySetupImage(CSetupBank* bank, const SetupImage& image) {
    SetupData& d = *bank->GetData();
    bank->FreeAllSlots();
    // Taken from the raw bytes of slot 0, because the decoded outputMode loses the mark in the
    // loop below.
    const bool fileForm = (Get32(image.slots[0] + 600) & kFileFormVolumes) != 0;
    // Bad slots are only noted under the lock and reported at the end; a message box waits for the
    // user and would hold up the engine meanwhile.
    std::vector<int> bad;
    {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        bank->InitSlots();
        for (int i = 0; i < kSlotsPerBank; ++i) {
            SetupSlot& s = d.slots[i];
            DecodeSlotChunk(image.slots[i], &s);
            // Index and bank come from where the setup is loaded. The sample fields are cleared
            // because nothing is loaded yet; LoadSlotFiles fills them later from the stored path.
            s.slotIndex = static_cast<uint32_t>(i);
            s.bankNumber = d.bankNumber;
            s.sampleLoaded = 0;
            s.recording = 0;
            s.wave.sampleData = nullptr;
            s.wave.sampleBytes = 0;
            s.wave.format = nullptr;
            s.wave.streamRequest = nullptr;
            s.wave.stateFlags = 0;
            s.wave.voice = 0;
            s.wave.loopPosition = 0;
            // One bad slot is emptied and the load goes on with the others.
            if (!SlotFieldsValid(s)) {
                bad.push_back(i);
                EmptySlot(&s);
            }
            s.outputMode &= ~kFileFormVolumes;
            if (s.kind == kSlotSample) {
                // Without the mark the stored track is not used, and slots are spread over the
                // bank's 16 tracks by index: slot 18 gets track 2.
                if (!fileForm)
                    s.wave.engineTrack = s.slotIndex % 16;
                // Decoding kept the raw bits as unsigned, so the cast brings back the sign of a
                // stored value such as -1500.
                s.wave.volume = VolumeFromFile(static_cast<int32_t>(s.wave.volume));
            }
            // Turns the bank-relative track into an engine track: track 5 in bank 1 becomes 21.
            // The remainder keeps any value from a file below 32.
            s.wave.engineTrack = (d.bankNumber * 16 + s.wave.engineTrack) % 32;
        }
        // Only the four mixer fields are taken; the rest of the engine's track, its resonator
        // state included, stays as it is.
        if (CSoundEngine* engine = GetMainEngine())
            for (int n = 0; n < image.trackCount; ++n)
                if (EngineTrack* t =
                        engine->GetTrack(static_cast<int>(d.bankNumber * 16 + n) % 32)) {
                    const uint8_t* in = image.tracks[n];
                    t->volume = GetI32(in + 28);
                    t->pan = GetI32(in + 32);
                    t->filterController = GetI32(in + 36);
                    t->cutoff = GetI32(in + 40);
                }
    }
    d.controlBlockPresent = image.controlPresent ? 1 : 0;
    for (int i = 0; i < kProgramEntries; ++i) {
        if (image.controlPresent)
            std::memcpy(d.controlBlock[i], image.control[i], 260);
        else
            d.controlBlock[i][0] = 0;
        // An entry from the file may lack a terminator, so the last byte is set to zero in either
        // case.
        d.controlBlock[i][259] = 0;
    }
    if (image.headerPresent) {
        const uint8_t* h = image.header;
        d.startTick = Get32(h);
        d.tempo = TempoOrDefault(GetF64(h + 8));
        d.headerValue = GetF64(h + 16);
        d.headerFlags = Get32(h + 24);
        d.spareValue = GetF64(h + 32);
        d.baseTempo = TempoOrDefault(GetF64(h + 40));
    }
    // Headers from EncodeHeaderChunk have bit 0 set. Otherwise slot 0 supplies the tempo, and a
    // legacyTempo of 0 becomes 120.
    if (!(d.headerFlags & 1)) {
        // An older file: the tempo is slot 0's.
        d.tempo = d.baseTempo = TempoOrDefault(d.slots[0].legacyTempo);
        d.headerValue = d.slots[0].legacyValue;
    }
    d.pitch = 0;
    for (int i : bad)
        ShowSlotMessage(IDS_SETUP_BAD_SLOT, i);
    return fileForm;
}

// Parses the whole file into an image on the side, so a file that cannot be opened, is damaged or
// holds no setup leaves the bank as it was. It shows its own error messages. If the file has no
// SMID, the link is emptied so that the caller sees size and checksum 0.
bool CSetupBank::ReadSetupFile(const char* path, bool* bankFile, bool* fileForm,
                               SequenceLink* link) {
    std::string local;
    platform::Drives().translateExisting(path, &local);
    MmioFile* file =
        local.empty() ? nullptr : platform::MmioOpen(local.c_str(), platform::kMmioRead);
    if (!file) {
        char text[600];
        std::snprintf(text, sizeof text, LoadResString(IDS_SETUP_NOT_OPENED), path);
        MessageBoxStr(text);
        return false;
    }
    auto image = std::make_unique<SetupImage>();
    ResetImage(image.get(), *data_);
    MmioChunk form;
    form.formType = kTolv;
    int error = platform::MmioDescend(file, &form, nullptr, platform::kMmioFindRiff);
    bool read = false;
    bool hasLink = false;
    *bankFile = false;
    if (error == 0) {
        // Each walk is bounded by the size its parent states, and a child that reaches past it is
        // treated as unreadable.
        const int64_t end = form.dataOffset + static_cast<int64_t>(form.size);
        while (error == 0) {
            const int64_t at = platform::MmioSeek(file, 0, platform::kMmioSeekCur);
            if (at < 0 || at + 8 > end)
                break;
            MmioChunk chunk;
            if ((error = platform::MmioDescend(file, &chunk, &form, 0)) != 0)
                break;
            if (chunk.dataOffset + static_cast<int64_t>(chunk.size) > end) {
                error = platform::kMmioErrCannotRead;
                break;
            }
            if (chunk.id == kSmid && link && chunk.size >= 8) {
                if (!ReadLinkChunk(file, chunk, link))
                    error = platform::kMmioErrCannotRead;
                else
                    hasLink = true;
            } else if (chunk.id == platform::kFourCCList && chunk.formType == kStup) {
                // Reset before every list; if a file has several, the last one is used whole and
                // not mixed with those before it.
                ResetImage(image.get(), *data_);
                if (!ReadStupList(file, chunk, image.get()))
                    error = platform::kMmioErrCannotRead;
                read = error == 0;
            } else if (chunk.id == platform::kFourCCList && chunk.formType == kStps) {
                *bankFile = true;
                // Every setup of the bank in turn; the last one stays.
                const int64_t listEnd = chunk.dataOffset + static_cast<int64_t>(chunk.size);
                // The same walk one level down. Each inner setup is ascended here, and the STPS
                // list itself by the outer loop.
                while (error == 0) {
                    const int64_t inner = platform::MmioSeek(file, 0, platform::kMmioSeekCur);
                    if (inner < 0 || inner + 8 > listEnd)
                        break;
                    MmioChunk setup;
                    if ((error = platform::MmioDescend(file, &setup, &chunk, 0)) != 0)
                        break;
                    if (setup.dataOffset + static_cast<int64_t>(setup.size) > listEnd)
                        error = platform::kMmioErrCannotRead;
                    else if (setup.id == platform::kFourCCList && setup.formType == kStup) {
                        ResetImage(image.get(), *data_);
                        if (!ReadStupList(file, setup, image.get()))
                            error = platform::kMmioErrCannotRead;
                        read = error == 0;
                    }
                    if (error == 0)
                        error = platform::MmioAscend(file, &setup, 0);
                }
            }
            if (error == 0)
                error = platform::MmioAscend(file, &chunk, 0);
        }
    }
    platform::MmioClose(file);
    // A well-formed file without a STUP list is an error too; otherwise the bank would be replaced
    // by defaults.
    if (error == 0 && !read)
        error = platform::kMmioErrChunkNotFound;
    if (error != 0) {
        ShowMmioError(error);
        return false;
    }
    if (link && !hasLink)
        *link = SequenceLink{};
    *fileForm = ApplySetupImage(this, *image);
    return true;
}

// Gathers the channel messages of all tracks, sorts them by time into one list and rescales them
// from the file's ticks to the sequence's. The old events are left alone until reading is done.
bool CSetupBank::LoadMidiFile(const char* path) {
    SetupSequence& q = data_->sequence;
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    MidiFileHandle* h = nullptr;
    int32_t format = 0;
    // A negative count means the file did not open; at most 256 tracks are read.
    const int32_t tracks = std::min(OpenMidiFile(&h, path, &format, 'r'), 256);
    if (tracks < 0)
        return false;
    const uint32_t division = static_cast<uint32_t>(GetMidiDivision(h));
    // File ticks per bar: a division of 480 with 4 beats gives 1920. If either is 0 no track is
    // read and the load fails, which also avoids dividing by zero below.
    const uint64_t fileBar = uint64_t{division} * q.beatsPerBar;
    struct Timed {
        uint64_t time;
        int32_t track;
        uint32_t order;
        uint32_t message;
    };
    std::vector<Timed> all;
    uint64_t last = 0;
    for (int32_t t = 0; fileBar > 0 && t < tracks; ++t) {
        uint64_t time = 0;
        MidiFileEvent e;
        uint32_t order = 0;
        while (ReadTrackEvents(h, t, &e, 1) == 1) {
            time += e.delta;
            // Counts events of every kind, including those dropped below, so the length also
            // covers time after the last note.
            last = std::max(last, time);
            // The sequence plays channel messages; tempo, sysex and system
            // events have no place in it.
            if (e.status >= 0x80 && e.status < 0xF0)
                all.push_back({time, t, order++,
                               e.status | uint32_t{e.data[0]} << 8 | uint32_t{e.data[1]} << 16});
        }
    }
    (void)CloseMidiFile(&h);
    if (!q.events || fileBar == 0)
        return fileBar > 0;
    // Events at the same time go in track order. The sort is stable, so those of one track keep
    // the order they were read in, which matters for a controller set just before its note.
    std::stable_sort(all.begin(), all.end(), [](const Timed& a, const Timed& b) {
        return a.time != b.time ? a.time < b.time : a.track < b.track;
    });
    const uint32_t perBar = GetTicksPerBar();
    uint32_t count = 0;
    for (const Timed& t : all) {
        if (count == kSequenceEvents)
            break;
        const uint64_t bar = t.time / fileBar;
        // Bars are stored in 16 bits. The list is sorted, so everything after this event would be
        // too late as well.
        if (bar > 0xFFFF)
            break;
        SequenceEvent& e = q.events[count++];
        e = SequenceEvent{};
        e.bar = static_cast<uint16_t>(bar);
        e.beat = 0;
        // The tick counts from the start of the bar, which is why beat is 0. With 1920 file ticks
        // and 384 sequence ticks to the bar, time 2400 is bar 1 with 480 left, and 480 * 384 /
        // 1920 = 96.
        e.tick = static_cast<uint16_t>((t.time % fileBar) * perBar / fileBar);
        e.message = t.message;
    }
    q.eventCount = count;
    q.eventIndex = 0;
    q.current = q.events;
    // The length is rounded up to whole bars: a last time of 2400 at 1920 to the bar gives 2 bars,
    // while exactly 1920 gives 1. A file without channel messages leaves the length unchanged.
    if (count > 0)
        q.lengthTicks = double(perBar) * double((last + fileBar - 1) / fileBar);
    return true;
}

// Run only for setups without the file-form mark: a sample slot with either bit of 0x18 also gets
// kPlayLatching.
void CSetupBank::UpgradePlayFlags() {
    for (SetupSlot& s : data_->slots)
        if (s.kind == kSlotSample && (s.wave.playFlags & 0x18))
            s.wave.playFlags |= kPlayLatching;
}

// Checks the stored path and, if the file is missing, asks the search once for another. On success
// the slot holds the path that was found. Otherwise a message is shown and the slot emptied, and a
// cancel also sets abortLoad, which LoadSlotFiles acts on.
bool CSetupBank::FindSlotFile(int n, bool video) {
    SetupSlot& s = data_->slots[n];
    std::string path = s.filePath;
    int offset = static_cast<int>(s.fileNameOffset);
    for (int attempt = 0;; ++attempt) {
        std::string local;
        if (platform::Drives().translateExisting(path, &local) &&
            platform::MmioFileExists(local.c_str()))
            break;
        // Only the first round asks. If the answer does not exist either, the second round has no
        // search and ends as a skip, so the loop cannot go on for ever.
        MissingFileSearch* search = attempt == 0 ? GetMissingFileSearch() : nullptr;
        const MissingFileSearch::Answer answer =
            search ? search->Find(n, video, &path, &offset) : MissingFileSearch::kSkip;
        if (answer == MissingFileSearch::kFound)
            continue;
        if (answer == MissingFileSearch::kCancel) {
            abortLoad = 1;
            ShowSlotMessage(IDS_LOAD_CANCELLED, n);
        } else {
            ShowSlotMessage(video ? IDS_VIDEO_SKIPPED : IDS_SAMPLE_SKIPPED, n);
        }
        EmptySlot(&s);
        return false;
    }
    CopyText(s.filePath, sizeof s.filePath, path.c_str());
    // The search may have changed the offset, and a negative one would turn into a huge unsigned
    // value.
    s.fileNameOffset =
        static_cast<uint32_t>(std::clamp<int>(offset, 0, static_cast<int>(path.size())));
    return true;
}

// Loads one slot's sample from its stored path. A slot without a stored file returns false
// unchanged apart from its cleared pointers; a file that is missing or fails to load empties the
// slot.
bool CSetupBank::LoadSlotSampleFile(int n) {
    if (n < 0 || n >= kSlotsPerBank)
        return false;
    SetupSlot& s = data_->slots[n];
    // Cleared ahead of the returns below, so a slot that gets no sample keeps no pointers to an
    // earlier one.
    s.wave.sampleData = nullptr;
    s.wave.format = nullptr;
    s.wave.streamRequest = nullptr;
    if (!HasStoredFile(s))
        return false;
    if (!FindSlotFile(n, false))
        return false;
    // Only the head of the file entry is stored: the whole entry is made
    // again from the path.
    CMediaIO* io = GetMediaIO();
    ClearFileEntry(&s.file);
    if (!io || io->FillFileEntry(s.filePath, &s.file) == 0 ||
        !LoadSlotSample(&s, nullptr, nullptr, 5)) {
        EmptySlot(&s);
        return false;
    }
    // No voice has played the new sample yet, so a flag left set would say otherwise.
    s.wave.stateFlags &= ~kStateVoiceStarted;
    return true;
}

bool CSetupBank::LoadSlotVideoFile(int n, int mode) {
    if (n < 0 || n >= kSlotsPerBank)
        return false;
    SetupSlot& s = data_->slots[n];
    if (s.player.videoFlags & kVideoRearm) {
        EmptySlot(&s);
        return false;
    }
    if (!HasStoredFile(s))
        return false;
    // Mode 1 starts afresh: the stream range is forgotten and the file looked for again. Other
    // modes use the stored path and range as they are.
    if (mode == 1) {
        s.player.firstStream = s.player.streamEnd = -1;
        if (!FindSlotFile(n, true))
            return false;
    }
    // With no loader set the video is not opened, but the slot keeps its file and still gets a
    // tempo.
    if (VideoSlotLoader* video = GetVideoSlotLoader()) {
        std::string local;
        platform::Drives().translateExisting(s.filePath, &local);
        // A file the AVI layer refuses gives up the slot at once, so it is
        // not tested again.
        if (!video->CheckAviFile(local.c_str()) || !video->OpenVideoSlot(data_, n, local.c_str())) {
            ShowSlotMessage(IDS_VIDEO_REFUSED, n);
            EmptySlot(&s);
            return false;
        }
        s.player.videoState |= 0x4;
    }
    const float tempo = GetSampleTempo(s.filePath);
    // The setup's tempo stands in when none is found for the file, so ApplySetupImage must have
    // run first. The fraction is cut off: 127.9 becomes 127.
    s.sampleTempo = static_cast<uint32_t>(tempo > 0 ? tempo : data_->tempo);
    return true;
}

// Results of single slots are ignored, since a failed one has already dealt with itself. Only a
// cancel stops the run and makes this return false.
bool CSetupBank::LoadSlotFiles(int first, int last) {
    for (int i = first; i <= last && i < kSlotsPerBank; ++i) {
        const uint32_t kind = data_->slots[i].kind;
        if (kind == kSlotVideo)
            LoadSlotVideoFile(i, 1);
        else if (kind == kSlotSample)
            LoadSlotSampleFile(i);
        // After a cancel the slots not yet reached are emptied, since they would otherwise name
        // files that were never loaded. The flag is then cleared so that the next load does not
        // stop at once.
        if (abortLoad) {
            ResetSlots(i);
            for (int k = i + 1; k < kSlotsPerBank; ++k)
                EmptySlot(&data_->slots[k]);
            abortLoad = 0;
            return false;
        }
    }
    return true;
}

// Fails only when the setup file itself cannot be read. A cancelled slot load or a missing
// sequence still counts as loaded, with empty slots or an empty sequence.
bool CSetupBank::LoadSetup(const char* path) {
    bool bankFile = false;
    bool fileForm = false;
    SequenceLink link;
    if (!path || !ReadSetupFile(path, &bankFile, &fileForm, &link))
        return false;
    SetupData& d = *data_;
    d.tempoFromSetup = 1;
    // For a bank file only the fields of its last setup are taken; the sample and video files are
    // not opened here.
    if (!bankFile)
        LoadSlotFiles(0, kSlotsPerBank - 1);
    ResetNoteLists();
    CopyText(d.setupPath, sizeof d.setupPath, path);
    // The later of the two kinds of separator ends the folder, so paths written in either style
    // give the bare file name.
    const char* slash = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
    CopyText(d.setupName, sizeof d.setupName, slash ? slash + 1 : path);
    {
        SetupSequence& q = d.sequence;
        // Held from the clearing to the new start tick, so no other holder of the lock sees a
        // half-loaded sequence. LoadMidiFile locks it again, which the recursive mutex allows.
        std::lock_guard<std::recursive_mutex> lock(q.mutex);
        ClearSequence(false);
        // Size and checksum both 0 mean the setup named no sequence, so the .mid beside it is
        // taken without a check.
        const std::string mid = FindSetupSequence(path, link.size || link.crc ? &link : nullptr);
        if (!mid.empty())
            LoadMidiFile(mid.c_str());
        q.tickDurationUs = static_cast<int32_t>(GetTickDuration());
        q.startTick = d.startTick;
    }
    if (!fileForm) {
        NormalizeSequence();
        UpgradePlayFlags();
    }
    loadedFlag = 1;
    return true;
}

} // namespace studio
