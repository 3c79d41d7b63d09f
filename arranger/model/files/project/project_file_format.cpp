/*
 * Converts the records of a project file between structs and byte buffers, one fixed offset per
 * field, so the file layout does not depend on how the compiler pads the structs. Each encoder and
 * its decoder must name the same offsets and widths; moving a field in one alone makes existing
 * files read wrongly. No function here takes a file or reports failure: apart from the two track
 * readers that are given a length, the caller must supply a buffer of the whole record. Encoders
 * of records with gaps clear the buffer first, so unnamed bytes are written as zero, and decoders
 * skip those bytes.
 */
#include "arranger/model/files/project/project_file_format.h"

#include <cstring>

#include "arranger/model/core/record_bytes.h"

// The five fields fill bytes 0 to 23 without a gap: an eight-byte size, then four words.
void EncodeArrangementHeader(const ArrangementHeader& r, uint8_t* out) {
    std::memset(out, 0, kArrangementHeaderBytes);
    StoreI64(out, 0, r.size);
    StoreI32(out, 8, r.trackCount);
    StoreI32(out, 12, r.mixerRowIndex);
    StoreI32(out, 16, r.rate);
    StoreI32(out, 20, r.version);
}

// Values are passed on as they stand; a count or rate that makes no sense is for the caller to
// refuse.
void DecodeArrangementHeader(const uint8_t* in, ArrangementHeader* r) {
    r->size = LoadI64Low(in, 0);
    r->trackCount = LoadI32(in, 8);
    r->mixerRowIndex = LoadI32(in, 12);
    r->rate = LoadI32(in, 16);
    r->version = LoadI32(in, 20);
}

void EncodePhysicalHeader(const PhysicalHeader& r, uint8_t* out) {
    std::memset(out, 0, kPhysicalHeaderBytes);
    StoreI64(out, 0, r.size);
    StoreI32(out, 8, r.trackCount);
    StoreI32(out, 12, r.bits);
    StoreI32(out, 16, r.bytesPerValue);
    StoreI32(out, 20, r.reserved20);
    StoreI32(out, 24, r.rate);
    StoreU32(out, 28, r.flags);
    // The two texts lie back to back: 32 + 260 = 292, and 292 + 260 = 552 is the first byte after
    // them.
    StoreText(out, 32, 260, r.headerText1);
    StoreText(out, 292, 260, r.sourcePath);
}

void DecodePhysicalHeader(const uint8_t* in, PhysicalHeader* r) {
    r->size = LoadI64Low(in, 0);
    r->trackCount = LoadI32(in, 8);
    r->bits = LoadI32(in, 12);
    r->bytesPerValue = LoadI32(in, 16);
    r->reserved20 = LoadI32(in, 20);
    r->rate = LoadI32(in, 24);
    r->flags = LoadU32(in, 28);
    LoadText(in, 32, 260, r->headerText1);
    LoadText(in, 292, 260, r->sourcePath);
}

// The owner word ends where the name begins, at byte 4, and the name field runs to byte 263, so
// there is no gap to clear beforehand.
void EncodeOwner(const OwnerRecord& r, uint8_t* out) {
    StoreI32(out, 0, r.owner);
    StoreText(out, 4, 260, r.name);
}

void DecodeOwner(const uint8_t* in, OwnerRecord* r) {
    r->owner = LoadI32(in, 0);
    LoadText(in, 4, 260, r->name);
}

// Bytes 60 to 83, 192 to 195, 468 to 471 and 492 to 499 belong to no field and stay zero from the
// clearing.
void EncodeProjectInfo(const ProjectInfoRecord& r, uint8_t* out) {
    std::memset(out, 0, kProjectInfoBytes);
    StoreI32(out, 0, r.viewCount);
    StoreI32(out, 4, r.activeView);
    StoreI32(out, 8, r.viewMode);
    StoreI32(out, 12, r.cursorStripRaised);
    StoreI32(out, 16, r.markFullHeight);
    StoreI32(out, 20, r.rate);
    StoreI32(out, 24, r.beatsPerBar);
    StoreI32(out, 28, r.gridDivisions);
    StoreF32(out, 32, r.tempo);
    StoreI32(out, 36, r.ticksPerBeat);
    StoreI32(out, 40, r.samplesPerBeat);
    StoreI32(out, 44, r.gridOffset);
    StoreI16(out, 48, r.snapOn);
    StoreI16(out, 50, r.snapMode);
    StoreI32(out, 52, r.spare2);
    StoreI32(out, 56, r.timeFormat);
    StoreI32(out, 84, r.dragLine);
    // Without views the 96 bytes from 88 to 183 stay zero, which keeps the later fields at their
    // offsets.
    if (r.hasViews) {
        for (int v = 0; v < 3; ++v) {
            // The views start at 88, 120 and 152. Each uses 24 of its 32 bytes, two words and two
            // eight-byte positions, and the last eight stay zero.
            int o = 88 + 32 * v;
            StoreI32(out, o, r.views[v].topValue);
            StoreI32(out, o + 4, r.views[v].bottomValue);
            StoreI64(out, o + 8, r.views[v].start);
            StoreI64(out, o + 16, r.views[v].end);
        }
    }
    StoreU32(out, 188, r.flags2);
    StoreI32(out, 196, r.spare1);
    StoreText(out, 200, 260, r.aviFile);
    StoreU32(out, 460, r.videoFlags);
    StoreI32(out, 464, r.videoOffset);
    // The eight-byte rate starts at 472, not straight after the offset word that ends at 467.
    StoreF64(out, 472, r.videoRate);
    StoreI32(out, 480, r.timeCreated);
    StoreI32(out, 484, r.timeSaved);
    StoreI32(out, 488, r.formatCode);
    StoreU32(out, 500, r.mbFlags);
    // Eight floats from 504 end at 535, right before spare3.
    for (int i = 0; i < 8; ++i)
        StoreF32(out, 504 + 4 * i, r.mbWords[i]);
    StoreI32(out, 536, r.spare3);
    StoreText(out, 540, 16, r.spareText1);
    StoreText(out, 556, 128, r.spareText2);
    StoreI32(out, 684, r.firstVisibleTrack);
    StoreI32(out, 688, r.visibleTrackEnd);
    StoreF32(out, 692, r.reverbDecayMs);
    StoreF32(out, 696, r.reverbDry);
    StoreF32(out, 700, r.reverbRoomSize);
    StoreF32(out, 704, r.reverbDamping);
}

// Bytes in the gaps are not kept, so a record that is decoded and encoded again has zeros there
// whatever it held before.
void DecodeProjectInfo(const uint8_t* in, ProjectInfoRecord* r) {
    r->viewCount = LoadI32(in, 0);
    r->activeView = LoadI32(in, 4);
    r->viewMode = LoadI32(in, 8);
    r->cursorStripRaised = LoadI32(in, 12);
    r->markFullHeight = LoadI32(in, 16);
    r->rate = LoadI32(in, 20);
    r->beatsPerBar = LoadI32(in, 24);
    r->gridDivisions = LoadI32(in, 28);
    r->tempo = LoadF32(in, 32);
    r->ticksPerBeat = LoadI32(in, 36);
    r->samplesPerBeat = LoadI32(in, 40);
    r->gridOffset = LoadI32(in, 44);
    r->snapOn = LoadI16(in, 48);
    r->snapMode = LoadI16(in, 50);
    r->spare2 = LoadI32(in, 52);
    r->timeFormat = LoadI32(in, 56);
    r->dragLine = LoadI32(in, 84);
    // The bytes carry no mark of whether views were stored, so this is set for every record; one
    // written without views comes back with three views of all zeros.
    r->hasViews = true;
    for (int v = 0; v < 3; ++v) {
        int o = 88 + 32 * v;
        r->views[v].topValue = LoadI32(in, o);
        r->views[v].bottomValue = LoadI32(in, o + 4);
        r->views[v].start = LoadI64Low(in, o + 8);
        r->views[v].end = LoadI64Low(in, o + 16);
    }
    r->flags2 = LoadU32(in, 188);
    r->spare1 = LoadI32(in, 196);
    LoadText(in, 200, 260, r->aviFile);
    r->videoFlags = LoadU32(in, 460);
    r->videoOffset = LoadI32(in, 464);
    r->videoRate = LoadF64(in, 472);
    r->timeCreated = LoadI32(in, 480);
    r->timeSaved = LoadI32(in, 484);
    r->formatCode = LoadI32(in, 488);
    r->mbFlags = LoadU32(in, 500);
    for (int i = 0; i < 8; ++i)
        r->mbWords[i] = LoadF32(in, 504 + 4 * i);
    r->spare3 = LoadI32(in, 536);
    LoadText(in, 540, 16, r->spareText1);
    LoadText(in, 556, 128, r->spareText2);
    r->firstVisibleTrack = LoadI32(in, 684);
    r->visibleTrackEnd = LoadI32(in, 688);
    r->reverbDecayMs = LoadF32(in, 692);
    r->reverbDry = LoadF32(in, 696);
    r->reverbRoomSize = LoadF32(in, 700);
    r->reverbDamping = LoadF32(in, 704);
}

// The widths of the first three texts come from constants, yet their offsets are plain numbers:
// the folder must fit in 130 bytes, the name in 98 (130 to 227) and the label in 30 (228 to 257),
// or neighbouring fields overlap.
void EncodeFileRecord(const FileRecord& r, uint8_t* out) {
    std::memset(out, 0, kFileRecordBytes);
    StoreText(out, 0, kFileFolderChars, r.folder);
    StoreText(out, 130, kFileNameChars, r.name);
    StoreText(out, 228, kCdLabelChars, r.cdLabel);
    StoreI16(out, 258, r.kind);
    StoreText(out, 260, 260, r.sourceFolder);
    StoreText(out, 520, 260, r.sourceName);
    StoreI16(out, 780, r.found);
    // The twenty effects are pairs of words, the command at 784 + 8i and its parameter four bytes
    // later. The last pair, i = 19, takes 936 to 943, so relPath can begin at 944.
    for (int i = 0; i < 20; ++i) {
        StoreI32(out, 784 + 8 * i, r.effects[i].command);
        StoreI32(out, 788 + 8 * i, r.effects[i].parameter);
    }
    StoreText(out, 944, 260, r.relPath);
}

void DecodeFileRecord(const uint8_t* in, FileRecord* r) {
    LoadText(in, 0, kFileFolderChars, r->folder);
    LoadText(in, 130, kFileNameChars, r->name);
    LoadText(in, 228, kCdLabelChars, r->cdLabel);
    r->kind = LoadI16(in, 258);
    LoadText(in, 260, 260, r->sourceFolder);
    LoadText(in, 520, 260, r->sourceName);
    r->found = LoadI16(in, 780);
    for (int i = 0; i < 20; ++i) {
        r->effects[i].command = LoadI32(in, 784 + 8 * i);
        r->effects[i].parameter = LoadI32(in, 788 + 8 * i);
    }
    LoadText(in, 944, 260, r->relPath);
}

// The fields follow one another without a gap up to byte 115: eight floats from 4 to 35, the
// 40-byte label from 44 to 83, and three band gains from 104.
void EncodeTrackInfo(const TrackInfoRecord& r, uint8_t* out) {
    std::memset(out, 0, kTrackInfoBytes);
    StoreU32(out, 0, r.csFlags);
    for (int i = 0; i < 8; ++i)
        StoreF32(out, 4 + 4 * i, r.csWords[i]);
    StoreI32(out, 36, r.volume);
    StoreU32(out, 40, r.trackFlags);
    StoreText(out, 44, 40, r.label);
    StoreI32(out, 84, r.spare1);
    StoreI32(out, 88, r.spare2);
    StoreI32(out, 92, r.send0);
    StoreI32(out, 96, r.send1);
    StoreF32(out, 100, r.pan);
    for (int i = 0; i < 3; ++i)
        StoreF32(out, 104 + 4 * i, r.bandGain[i]);
}

void DecodeTrackInfo(const uint8_t* in, TrackInfoRecord* r) {
    r->csFlags = LoadU32(in, 0);
    for (int i = 0; i < 8; ++i)
        r->csWords[i] = LoadF32(in, 4 + 4 * i);
    r->volume = LoadI32(in, 36);
    r->trackFlags = LoadU32(in, 40);
    LoadText(in, 44, 40, r->label);
    r->spare1 = LoadI32(in, 84);
    r->spare2 = LoadI32(in, 88);
    r->send0 = LoadI32(in, 92);
    r->send1 = LoadI32(in, 96);
    r->pan = LoadF32(in, 100);
    for (int i = 0; i < 3; ++i)
        r->bandGain[i] = LoadF32(in, 104 + 4 * i);
}

// Only the words at 0 and 12 carry data; bytes 4 to 11 are written as zero and ignored on reading.
void EncodeCurveHeader(const CurveHeader& r, uint8_t* out) {
    std::memset(out, 0, kCurveHeaderBytes);
    StoreI32(out, 0, r.curve);
    StoreI32(out, 12, r.target);
}

void DecodeCurveHeader(const uint8_t* in, CurveHeader* r) {
    r->curve = LoadI32(in, 0);
    r->target = LoadI32(in, 12);
}

// A node's position takes eight bytes, so its value starts at 8, and the curve number in the last
// word ends at byte 19.
void EncodeCurveNode(const CurveNode& r, uint8_t* out) {
    std::memset(out, 0, kCurveNodeBytes);
    StoreI64(out, 0, r.position);
    StoreI32(out, 8, r.value);
    StoreU32(out, 12, r.flags);
    StoreI32(out, 16, r.curve);
}

void DecodeCurveNode(const uint8_t* in, CurveNode* r) {
    r->position = LoadI64Low(in, 0);
    r->value = LoadI32(in, 8);
    r->flags = LoadU32(in, 12);
    r->curve = LoadI32(in, 16);
}

// Bytes 32 to 35, 68 to 71, 104 to 107 and 152 to 159 belong to no field and stay zero.
void EncodeObject(const ObjectRecord& r, uint8_t* out) {
    std::memset(out, 0, kObjectBytes);
    StoreI32(out, 0, r.fileNumber);
    StoreI32(out, 4, r.sourceTrack);
    // The source range is stored in 32-bit words, while the object's own start and end below take
    // 64 bits each.
    StoreI32(out, 8, r.sourceStart);
    StoreI32(out, 12, r.sourceEnd);
    StoreI64(out, 16, r.start);
    StoreI64(out, 24, r.end);
    StoreI32(out, 36, r.onDisk);
    StoreI64(out, 40, r.snapOffset);
    StoreU32(out, 48, r.flags);
    StoreU32(out, 52, r.colour);
    StoreU32(out, 56, r.colour2);
    StoreI32(out, 60, r.groupId);
    StoreU32(out, 64, r.savedGroupId);
    StoreI64(out, 72, r.fadeIn);
    StoreI64(out, 80, r.fadeOut);
    StoreI32(out, 88, r.volume);
    StoreI32(out, 92, r.spare1);
    StoreI32(out, 96, r.loopStart);
    StoreI32(out, 100, r.loopEnd);
    StoreI32(out, 108, r.crossfadeParam);
    StoreI32(out, 112, r.fadeShape1);
    StoreI32(out, 116, r.fadeShape2);
    // The name field ends at byte 151; the words resume at 160, not directly behind it.
    StoreText(out, 120, 32, r.name);
    StoreI32(out, 160, r.word160);
    StoreI32(out, 164, r.eventChannel);
    StoreI32(out, 168, r.spare2);
    StoreI32(out, 172, r.spare3);
    StoreI32(out, 176, r.id);
}

// Nothing is resolved here: fileNumber, sourceTrack and groupId come back as the plain numbers of
// the file.
void DecodeObject(const uint8_t* in, ObjectRecord* r) {
    r->fileNumber = LoadI32(in, 0);
    r->sourceTrack = LoadI32(in, 4);
    r->sourceStart = LoadI32(in, 8);
    r->sourceEnd = LoadI32(in, 12);
    r->start = LoadI64Low(in, 16);
    r->end = LoadI64Low(in, 24);
    r->onDisk = LoadI32(in, 36);
    r->snapOffset = LoadI64Low(in, 40);
    r->flags = LoadU32(in, 48);
    r->colour = LoadU32(in, 52);
    r->colour2 = LoadU32(in, 56);
    r->groupId = LoadI32(in, 60);
    r->savedGroupId = LoadU32(in, 64);
    r->fadeIn = LoadI64Low(in, 72);
    r->fadeOut = LoadI64Low(in, 80);
    r->volume = LoadI32(in, 88);
    r->spare1 = LoadI32(in, 92);
    r->loopStart = LoadI32(in, 96);
    r->loopEnd = LoadI32(in, 100);
    r->crossfadeParam = LoadI32(in, 108);
    r->fadeShape1 = LoadI32(in, 112);
    r->fadeShape2 = LoadI32(in, 116);
    LoadText(in, 120, 32, r->name);
    r->word160 = LoadI32(in, 160);
    r->eventChannel = LoadI32(in, 164);
    r->spare2 = LoadI32(in, 168);
    r->spare3 = LoadI32(in, 172);
    r->id = LoadI32(in, 176);
}

// The arrays follow each other closely: rect from 12 to 27, params from 28 to 63, params2 from 64
// to 87, then stretch at 88. A longer array would run into the next one.
void EncodeObjectEffect(const ObjectEffectRecord& r, uint8_t* out) {
    std::memset(out, 0, kObjectEffectBytes);
    StoreU32(out, 0, r.effects);
    StoreI32(out, 4, r.special);
    StoreU32(out, 8, r.filters);
    for (int i = 0; i < 4; ++i)
        StoreI32(out, 12 + 4 * i, r.rect[i]);
    for (int i = 0; i < 9; ++i)
        StoreI32(out, 28 + 4 * i, r.params[i]);
    for (int i = 0; i < 6; ++i)
        StoreI32(out, 64 + 4 * i, r.params2[i]);
    StoreF32(out, 88, r.stretch);
}

void DecodeObjectEffect(const uint8_t* in, ObjectEffectRecord* r) {
    r->effects = LoadU32(in, 0);
    r->special = LoadI32(in, 4);
    r->filters = LoadU32(in, 8);
    for (int i = 0; i < 4; ++i)
        r->rect[i] = LoadI32(in, 12 + 4 * i);
    for (int i = 0; i < 9; ++i)
        r->params[i] = LoadI32(in, 28 + 4 * i);
    for (int i = 0; i < 6; ++i)
        r->params2[i] = LoadI32(in, 64 + 4 * i);
    r->stretch = LoadF32(in, 88);
}

// Two words fill bytes 0 to 7 completely, so nothing has to be cleared first.
void EncodeObjectTempo(const ObjectTempoRecord& r, uint8_t* out) {
    StoreF32(out, 0, r.tempo);
    StoreI32(out, 4, r.transpose);
}

void DecodeObjectTempo(const uint8_t* in, ObjectTempoRecord* r) {
    r->tempo = LoadF32(in, 0);
    r->transpose = LoadI32(in, 4);
}

// Bytes 28 to 39, between the colour and the name, belong to no field and stay zero.
void EncodeRange(const RangeRecord& r, uint8_t* out) {
    std::memset(out, 0, kRangeBytes);
    StoreI64(out, 0, r.start);
    StoreI64(out, 8, r.end);
    StoreI32(out, 16, r.bottomValue);
    StoreI32(out, 20, r.topValue);
    StoreU32(out, 24, r.colour);
    StoreText(out, 40, 32, r.name);
    StoreI32(out, 72, r.spare1);
    StoreI32(out, 76, r.eventChannel);
    StoreI32(out, 80, r.spare2);
    StoreI32(out, 84, r.spare3);
    StoreI32(out, 88, r.rangeWord);
    StoreI32(out, 92, r.loopStart);
}

// The order of start and end and of the bottom and top values is not checked; they are returned as
// stored.
void DecodeRange(const uint8_t* in, RangeRecord* r) {
    r->start = LoadI64Low(in, 0);
    r->end = LoadI64Low(in, 8);
    r->bottomValue = LoadI32(in, 16);
    r->topValue = LoadI32(in, 20);
    r->colour = LoadU32(in, 24);
    LoadText(in, 40, 32, r->name);
    r->spare1 = LoadI32(in, 72);
    r->eventChannel = LoadI32(in, 76);
    r->spare2 = LoadI32(in, 80);
    r->spare3 = LoadI32(in, 84);
    r->rangeWord = LoadI32(in, 88);
    r->loopStart = LoadI32(in, 92);
}

void EncodeCursor(const CursorRecord& r, uint8_t* out) {
    std::memset(out, 0, kCursorBytes);
    StoreI64(out, 0, r.position);
    StoreU32(out, 8, r.flags);
    // The name's 30 bytes end at 41 and the text's 22 bytes end at 63, so the two fields touch
    // without a gap.
    StoreText(out, 12, 30, r.name);
    StoreText(out, 42, 22, r.text);
}

void DecodeCursor(const uint8_t* in, CursorRecord* r) {
    r->position = LoadI64Low(in, 0);
    r->flags = LoadU32(in, 8);
    // The width read follows kCursorNameKeep, not the 30 bytes the encoder gives the field; the
    // text still starts at 42 whatever that constant is.
    LoadText(in, 12, kCursorNameKeep + 1, r->name);
    LoadText(in, 42, 22, r->text);
}

// Three floats fill bytes 0 to 11, so a run of bands can be laid out 12 bytes apart.
void EncodeEqBand(const EqBand& band, uint8_t* out) {
    StoreF32(out, 0, band.gainDb);
    StoreF32(out, 4, band.centreHz);
    StoreF32(out, 8, band.q);
}

void DecodeEqBand(const uint8_t* in, EqBand* band) {
    band->gainDb = LoadF32(in, 0);
    band->centreHz = LoadF32(in, 4);
    band->q = LoadF32(in, 8);
}

namespace {

float* StageWords(EqStage* s) {
    // The stage is walked as 14 consecutive floats beginning at eq_InputGain. The assertion
    // catches a change of size but not of order: eq_InputGain has to stay the first member, and
    // reordering the others would change the file layout.
    static_assert(sizeof(EqStage) == 14 * sizeof(float));
    return &s->eq_InputGain;
}

} // namespace

void EncodeEqStage(const EqStage& stage, uint8_t* out) {
    // The const is cast away only because StageWords takes a mutable pointer; the stage is read
    // here, not changed.
    const float* w = StageWords(const_cast<EqStage*>(&stage));
    for (int i = 0; i < 14; ++i)
        StoreF32(out, 4 * i, w[i]);
}

void DecodeEqStage(const uint8_t* in, EqStage* stage) {
    float* w = StageWords(stage);
    for (int i = 0; i < 14; ++i)
        w[i] = LoadF32(in, 4 * i);
}

void EncodeMixerComp(const MixerBlock& block, uint8_t* out) {
    // Word 26, at bytes 104 to 107, is written as zero whatever the block holds, so its value in
    // memory never reaches the file.
    for (int i = 0; i < kMixerCompWords; ++i)
        StoreF32(out, 4 * i, i == 26 ? 0.0f : block.mb_Comp[i]);
}

void DecodeMixerComp(const uint8_t* in, MixerBlock* block) {
    for (int i = 0; i < kMixerCompWords; ++i)
        if (i != 26)
            block->mb_Comp[i] = LoadF32(in, 4 * i);
}

// Takes a record of any length n. The buffer is first filled with the strip's present values, the
// file's bytes are laid over it, and the whole is loaded back, so fields beyond the end of a short
// record keep what they had. With n = 108 the words below that offset are replaced and both
// plug-in values stay.
void ReadTrackComp(const uint8_t* in, size_t n, ChannelStrip* strip) {
    uint8_t b[kTrackCompBytes] = {};
    // The words must end by byte 108, so kStripCompWords may be at most 27; beyond that the
    // plug-in values stored next would overwrite some of them.
    for (int i = 0; i < kStripCompWords; ++i)
        StoreF32(b, 4 * i, strip->cs_Comp[i]);
    StoreI32(b, 108, strip->cs_PlugInValue1);
    StoreI32(b, 112, strip->cs_PlugInValue2);
    // The copy stops at the buffer's size, so the surplus bytes of a longer record are ignored. A
    // length ending inside a field would mix old and new bytes in that one value.
    std::memcpy(b, in, n < sizeof b ? n : sizeof b);
    for (int i = 0; i < kStripCompWords; ++i)
        strip->cs_Comp[i] = LoadF32(b, 4 * i);
    strip->cs_PlugInValue1 = LoadI32(b, 108);
    strip->cs_PlugInValue2 = LoadI32(b, 112);
}

// Works by the same overlay as ReadTrackComp, but with the two plug-in values at 0 and 4. Both
// readers set those same strip members, so when both are run on a strip the later one decides
// them.
void ReadTrackEcho(const uint8_t* in, size_t n, ChannelStrip* strip) {
    // Bytes 16 to 27 are the first three words of the strip's first
    // equaliser stage, which follows the delay line's slots.
    EqStage& stage = strip->cs_EqStage1;
    // Bytes 8 to 15 have no member behind them: they start as zero, may be overwritten from the
    // record, and are never loaded back.
    uint8_t b[kTrackEchoBytes] = {};
    StoreI32(b, 0, strip->cs_PlugInValue1);
    StoreI32(b, 4, strip->cs_PlugInValue2);
    StoreF32(b, 16, stage.eq_InputGain);
    StoreF32(b, 20, stage.eq_MinusCos);
    StoreF32(b, 24, stage.eq_C1);
    // With n = 16 only the plug-in values change and the equaliser words return as they were; with
    // n = 28 all five are replaced.
    std::memcpy(b, in, n < sizeof b ? n : sizeof b);
    strip->cs_PlugInValue1 = LoadI32(b, 0);
    strip->cs_PlugInValue2 = LoadI32(b, 4);
    stage.eq_InputGain = LoadF32(b, 16);
    stage.eq_MinusCos = LoadF32(b, 20);
    stage.eq_C1 = LoadF32(b, 24);
}

// The field must have room for kOriginalNameBytes, as that width is passed on whatever the length
// of the text.
void StoreTextField(uint8_t* field, const char* text) {
    StoreText(field, 0, kOriginalNameBytes, text);
}
