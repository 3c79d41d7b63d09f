/*
 * Checks the byte layout of the project file records against hand-written hex, in memory and
 * without a disk. Most tests fill a record, encode it into a raw buffer and hand that to
 * ExpectFields, which compares the listed fields and wants zero in the remaining bytes. The later
 * tests go the other way: they decode chunks shorter than their record, or texts without an end,
 * and check which values come from the bytes and which stay as they were in memory.
 */
#include "arranger/model/files/project/project_file_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/play_list_entry.h"

namespace {

// Prints bytes in memory order, so a little-endian number shows its lowest byte first: 44100 is
// 0xAC44 and reads "44ac0000".
std::string Hex(const uint8_t* b, int from, int n) {
    std::string s;
    // Two digits and the terminating zero that snprintf adds.
    char two[3];
    for (int i = from; i < from + n; ++i) {
        std::snprintf(two, sizeof two, "%02x", b[i]);
        s += two;
    }
    return s;
}

// An expected run of bytes. Its length follows from the hex text, so "ffff" claims two bytes and
// "ffff0000" four.
struct Field {
    int offset;
    const char* hex;
};

// The zero check on uncovered bytes catches a value written at a wrong offset even where no field
// is listed. It also proves that an encoder sets its whole record, because the tests reuse one
// uncleared buffer. A field must end within size, as covered is indexed by its offsets.
void ExpectFields(const uint8_t* b, int size, std::initializer_list<Field> fields) {
    std::vector<bool> covered(size, false);
    for (const Field& f : fields) {
        const int n = static_cast<int>(std::string(f.hex).size() / 2);
        EXPECT_EQ(Hex(b, f.offset, n), f.hex) << "offset " << f.offset;
        for (int i = 0; i < n; ++i)
            covered[f.offset + i] = true;
    }
    for (int i = 0; i < size; ++i)
        if (!covered[i]) {
            EXPECT_EQ(b[i], 0) << "byte " << i << " should be zero";
        }
}

TEST(ModelProjectFileFormat, HeaderRecordsHaveTheirFixedLayout) {
    uint8_t b[kPhysicalHeaderBytes];
    // The size takes eight bytes: 88200 is 0x15888, stored as 88 58 01 and five zeros. The other
    // four numbers take four bytes each, 24 in total.
    EncodeArrangementHeader({88200, 4, 2, 44100, 1}, b);
    EXPECT_EQ(Hex(b, 0, kArrangementHeaderBytes), "8858010000000000"
                                                  "04000000"
                                                  "02000000"
                                                  "44ac0000"
                                                  "01000000");

    PhysicalHeader h;
    // A negative size shows that the sign fills the upper four bytes too: fe, then seven times ff.
    h.size = -2;
    h.trackCount = 2;
    h.bits = 16;
    h.bytesPerValue = 2;
    h.reserved20 = 0;
    h.rate = 22050;
    h.flags = 0xA6;
    std::snprintf(h.sourcePath, sizeof h.sourcePath, "ab");
    EncodePhysicalHeader(h, b);
    ExpectFields(b, kPhysicalHeaderBytes,
                 {{0, "feffffffffffffff"},
                  {8, "02000000"},
                  {12, "10000000"},
                  {16, "02000000"},
                  {24, "22560000"},
                  {28, "a6000000"},
                  {292, "6162"}});

    OwnerRecord o;
    o.owner = 7;
    std::snprintf(o.name, sizeof o.name, "Zoe");
    EncodeOwner(o, b);
    ExpectFields(b, kOwnerBytes, {{0, "07000000"}, {4, "5a6f65"}});
}

TEST(ModelProjectFileFormat, TrackObjectRangeAndCursorRecords) {
    uint8_t b[kObjectBytes];
    ObjectRecord r;
    r.fileNumber = 1;
    r.sourceTrack = 1;
    r.sourceStart = 10;
    r.sourceEnd = 20;
    r.start = 1000;
    r.end = -1;
    r.flags = 0x40;
    r.fadeIn = 5;
    // The largest 16-bit value sits in a four-byte field, so it must come out as ffff0000 and not
    // turn negative.
    r.volume = 65535;
    r.fadeShape1 = -1;
    std::snprintf(r.name, sizeof r.name, "Kick");
    r.word160 = 0;
    // 100001 is 0x186A1, hence a1 86 01 00 at offset 176.
    r.id = 100001;
    EncodeObject(r, b);
    ExpectFields(b, kObjectBytes,
                 {{0, "01000000"},
                  {4, "01000000"},
                  {8, "0a000000"},
                  {12, "14000000"},
                  {16, "e803000000000000"},
                  {24, "ffffffffffffffff"},
                  {48, "40000000"},
                  {72, "0500000000000000"},
                  {88, "ffff0000"},
                  {112, "ffffffff"},
                  {120, "4b69636b"},
                  {176, "a1860100"}});

    CursorRecord c;
    c.position = 44100;
    c.flags = 0x200;
    // The name starts at 12 and the text at 42. One letter in each shows that both begin where
    // they should and leave the rest of their fields zero.
    std::snprintf(c.name, sizeof c.name, "S");
    std::snprintf(c.text, sizeof c.text, "t");
    EncodeCursor(c, b);
    ExpectFields(b, kCursorBytes,
                 {{0, "44ac000000000000"}, {8, "00020000"}, {12, "53"}, {42, "74"}});

    RangeRecord g;
    g.start = 1;
    g.end = 2;
    // -30000 is 0xFFFF8AD0 in two's complement, stored as d0 8a ff ff.
    g.bottomValue = -30000;
    g.topValue = 30000;
    g.eventChannel = -1;
    std::snprintf(g.name, sizeof g.name, "F1");
    EncodeRange(g, b);
    ExpectFields(b, kRangeBytes,
                 {{0, "0100000000000000"},
                  {8, "0200000000000000"},
                  {16, "d08affff"},
                  {20, "30750000"},
                  {40, "4631"},
                  {76, "ffffffff"}});

    EncodeCurveHeader({0, 3}, b);
    ExpectFields(b, kCurveHeaderBytes, {{12, "03000000"}});
    EncodeCurveNode({-1, 16384, 1, 0}, b);
    ExpectFields(b, kCurveNodeBytes, {{0, "ffffffffffffffff"}, {8, "00400000"}, {12, "01000000"}});

    TrackInfoRecord t;
    t.volume = 32767;
    t.pan = -32768.0f;
    // Index 2 rather than 0 checks the spacing of the array as well: 112 is 104 plus two floats of
    // four bytes.
    t.bandGain[2] = 1.0f;
    std::snprintf(t.label, sizeof t.label, "Bass");
    EncodeTrackInfo(t, b);
    ExpectFields(b, kTrackInfoBytes,
                 {{36, "ff7f0000"}, {44, "42617373"}, {100, "000000c7"}, {112, "0000803f"}});

    EncodeEqBand({6.0f, 1000.0f, 1.0f}, b);
    EXPECT_EQ(Hex(b, 0, kEqBandBytes), "0000c040"
                                       "00007a44"
                                       "0000803f");
}

TEST(ModelProjectFileFormat, ProjectInfoAndObjectEffectLayouts) {
    ProjectInfoRecord p;
    p.viewCount = 1;
    p.tempo = 120.0f;
    // Takes two bytes: ffff at 48, while bytes 50 and 51 must stay zero.
    p.snapOn = -1;
    p.hasViews = true;
    // The second view is filled to pin the array stride. It holds two four-byte and two eight-byte
    // numbers, from 120 to 143.
    p.views[1] = {100, -100, 5, -1};
    p.flags2 = 0x30;
    std::snprintf(p.aviFile, sizeof p.aviFile, "v");
    p.videoRate = 25.0;
    p.timeSaved = 1700000000;
    p.mbWords[7] = -6.0f;
    // Lies at 536, directly behind the part that a 536-byte chunk carries; the short-chunk test
    // below relies on this.
    p.spare3 = 1;
    p.visibleTrackEnd = 4;
    p.reverbDamping = 0.5f;
    uint8_t b[kProjectInfoBytes];
    EncodeProjectInfo(p, b);
    ExpectFields(b, kProjectInfoBytes,
                 {{0, "01000000"},
                  {32, "0000f042"},
                  {48, "ffff"},
                  {120, "64000000"},
                  {124, "9cffffff"},
                  {128, "0500000000000000"},
                  {136, "ffffffffffffffff"},
                  {188, "30000000"},
                  {200, "76"},
                  {472, "0000000000003940"},
                  {484, "00f15365"},
                  {532, "0000c0c0"},
                  {536, "01000000"},
                  {688, "04000000"},
                  {704, "0000003f"}});

    // Rectangles in thousandths of the video window; -1 stays -1.
    PlayListEntry e{};
    // 160 is stored as 500 and 240 as 1000, so index 0 is scaled against 320 and index 3 against
    // 240. The way back must give the same whole numbers.
    e.ple_VideoRect[0] = 160;
    e.ple_VideoRect[1] = -1;
    e.ple_VideoRect[3] = 240;
    e.ple_VideoParams2[5] = 7;
    e.ple_Stretch = 2.0f;
    ObjectEffectRecord r;
    FillObjectEffectRecord(&e, &r);
    EncodeObjectEffect(r, b);
    ExpectFields(
        b, kObjectEffectBytes,
        {{12, "f4010000"}, {16, "ffffffff"}, {24, "e8030000"}, {84, "07000000"}, {88, "00000040"}});
    PlayListEntry back{};
    ApplyObjectEffectRecord(&back, r);
    EXPECT_EQ(back.ple_VideoRect[0], 160);
    EXPECT_EQ(back.ple_VideoRect[1], -1);
    EXPECT_EQ(back.ple_VideoRect[3], 240);
}

TEST(ModelProjectFileFormat, FileRecordKeepsItsFieldsApart) {
    FileRecord f;
    std::snprintf(f.folder, sizeof f.folder, "/a");
    std::snprintf(f.name, sizeof f.name, "b.hdp");
    f.kind = 3;
    // The parameter is a raw 32-bit pattern, here that of 1.0f, and must pass through without
    // conversion.
    f.effects[0] = {33133, 0x3F800000};
    std::snprintf(f.relPath, sizeof f.relPath, "r");
    uint8_t b[kFileRecordBytes];
    EncodeFileRecord(f, b);
    ExpectFields(b, kFileRecordBytes,
                 {{0, "2f61"},
                  {130, "622e686470"},
                  {258, "0300"},
                  {784, "6d810000"},
                  {788, "0000803f"},
                  {944, "72"}});
    FileRecord back;
    DecodeFileRecord(b, &back);
    EXPECT_STREQ(back.name, "b.hdp");
    EXPECT_EQ(back.effects[0].parameter, 0x3F800000);
}

TEST(ModelProjectFileFormat, ShortChunksKeepTheDefaultsOfTheirTail) {
    // A 20-byte SVIP has no version and is refused by the reader.
    uint8_t svip[20] = {0x10, 0, 0, 0, 0, 0, 0, 0, 33, 0, 0, 0};
    ArrangementHeader h;
    // Takes the encoder as well as the decoder, because the record's present values stand in for
    // the bytes that the chunk lacks.
    DecodeOver<ArrangementHeader, kArrangementHeaderBytes>(
        svip, sizeof svip, &h, EncodeArrangementHeader, DecodeArrangementHeader);
    EXPECT_EQ(h.size, 16);
    EXPECT_EQ(h.trackCount, 33);
    EXPECT_EQ(h.rate, 0) << "bytes 16..19 of the file are zero";
    EXPECT_EQ(h.version, 0);

    // A PROI of 536 bytes leaves the texts, the window and the reverb alone.
    ProjectInfoRecord full;
    // Must not arrive: it lies at offset 536, the first byte that is not read, so r keeps its
    // default of 1.
    full.spare3 = 9;
    std::snprintf(full.spareText1, sizeof full.spareText1, "x");
    full.reverbDry = 0.5f;
    full.tempo = 98.5f;
    uint8_t bytes[kProjectInfoBytes];
    EncodeProjectInfo(full, bytes);
    ProjectInfoRecord r;
    // These differ from what the bytes hold (reverbDry is 0.5 there), so a read past the chunk's
    // end would show.
    r.visibleTrackEnd = 6;
    r.reverbDry = 0.25f;
    DecodeOver<ProjectInfoRecord, kProjectInfoBytes>(bytes, 536, &r, EncodeProjectInfo,
                                                     DecodeProjectInfo);
    EXPECT_FLOAT_EQ(r.tempo, 98.5f);
    EXPECT_EQ(r.spare3, 1);
    EXPECT_STREQ(r.spareText1, "");
    EXPECT_EQ(r.visibleTrackEnd, 6);
    EXPECT_FLOAT_EQ(r.reverbDry, 0.25f);

    // A 24-byte TOWN fills the player number and 20 characters of the name.
    OwnerRecord o;
    std::snprintf(o.name, sizeof o.name, "%s", "abcdefghijklmnopqrstuvwxyz");
    uint8_t town[kOwnerBytes];
    EncodeOwner(o, town);
    // Written over the encoded bytes, so the 4 can come from the chunk alone.
    StoreI32(town, 0, 4);
    OwnerRecord back;
    // Of the 24 bytes, four are the number and 20 the name: letters a to t, ended by the zero
    // already in back.
    DecodeOver<OwnerRecord, kOwnerBytes>(town, 24, &back, EncodeOwner, DecodeOwner);
    EXPECT_EQ(back.owner, 4);
    EXPECT_STREQ(back.name, "abcdefghijklmnopqrst");

    // The per-track chunks of older writers: the pointer slots inside them
    // keep their memory, a short chunk keeps the rest of the strip.
    ChannelStrip strip;
    // Its address is a recognisable pointer value; the test compares it and does not follow it.
    int marker = 0;
    strip.cs_PlugInBuffer = &marker;
    strip.cs_DelayBuffer = &marker;
    strip.cs_DelayBytes = 64;
    strip.cs_EqStage1.eq_C1 = 0.5f;
    uint8_t tcmp[kTrackCompBytes];
    for (int i = 0; i < 26; ++i)
        StoreF32(tcmp, 4 * i, static_cast<float>(i));
    // Follows the 26 floats, which fill bytes 0 to 103. It falls on a pointer slot, so -1 must not
    // replace the pointer in memory.
    StoreI32(tcmp, 104, -1);
    StoreI32(tcmp, 108, 11);
    StoreI32(tcmp, 112, 12);
    ReadTrackComp(tcmp, sizeof tcmp, &strip);
    EXPECT_FLOAT_EQ(strip.cs_Comp[25], 25.0f);
    EXPECT_EQ(strip.cs_PlugInBuffer, &marker);
    EXPECT_EQ(strip.cs_PlugInValue2, 12);
    uint8_t teco[kTrackEchoBytes] = {};
    StoreI32(teco, 0, 21);
    StoreI32(teco, 4, 22);
    // A stored delay length must be passed over: the strip keeps 64, which belongs to the buffer
    // it still holds.
    StoreI32(teco, 8, 9999);
    StoreF32(teco, 16, 0.75f);
    ReadTrackEcho(teco, 20, &strip);
    EXPECT_EQ(strip.cs_PlugInValue1, 21);
    EXPECT_EQ(strip.cs_DelayBytes, 64u);
    EXPECT_EQ(strip.cs_DelayBuffer, &marker);
    EXPECT_FLOAT_EQ(strip.cs_EqStage1.eq_InputGain, 0.75f);
    EXPECT_FLOAT_EQ(strip.cs_EqStage1.eq_C1, 0.5f) << "past the 20 bytes read";
}

TEST(ModelProjectFileFormat, TextFieldsEndAtTheirFieldAndLongNamesDoNotFit) {
    uint8_t b[kCursorBytes];
    // Leaves no terminating zero anywhere, so the decoder has to end both texts itself before
    // strlen may be used on them.
    std::memset(b, 'x', sizeof b);
    CursorRecord c;
    DecodeCursor(b, &c);
    EXPECT_EQ(std::strlen(c.name), static_cast<size_t>(kCursorNameKeep));
    EXPECT_EQ(std::strlen(c.text), 21u);

    uint8_t field[8];
    // Eight characters need nine bytes with their zero. The call reports the misfit but still ends
    // the text at index 7; seven characters fill the field exactly.
    EXPECT_FALSE(StoreText(field, 0, 8, "12345678"));
    EXPECT_EQ(field[7], 0);
    EXPECT_TRUE(StoreText(field, 0, 8, "1234567"));
}

} // namespace
