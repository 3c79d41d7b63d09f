/*
 * Tests what a WAVE file carries beside its samples: markers, a loop range, info texts, a key and
 * a variation. Most tests make a project in memory, write it to disk and load it again with
 * LoadMediaFile, so writer and reader are checked against each other. The tools sndfile-info and
 * soxi read some of the files as well, to show that the chunks are understood elsewhere. One test
 * goes the other way and appends hand-built chunks to a file made by sox.
 */
#include "arranger/model/files/media/wave_metadata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/tests/project_file_fixture.h"
#include "libs/paths/paths.h"

namespace {

// Error output is merged in, because the tests search the text for error words. The exit status is
// not looked at.
std::string RunTool(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

class WaveMetadata : public ProjectFileTest {
protected:
    // Makes a 16-bit track at 22050 Hz in RAM whose samples rise by 11 per frame. With 2000 frames
    // the last value is 1999 * 11 = 21989, which still fits in 16 bits.
    ProjektInfo* MakeSample(const char* name, int32_t frames) {
        NewProjektParams r = PhysicalRecord(name, MEM_RAM, frames, 1, HDDirectory, 22050);
        ProjektInfo* p = CreateProjekt(&r);
        VPointer* w = CreateShortPointer(FirstTrack(p), 0, VP_WRITE, "TEST", __LINE__);
        for (int32_t i = 0; i < frames; ++i) {
            SetCurrentShort(w, static_cast<int16_t>(i * 11));
            // The pointer is not moved after the last frame, where no further sample exists to
            // write.
            if (i + 1 < frames)
                StepOn(w);
        }
        FreeVPointer(w, "TEST", __LINE__);
        return p;
    }

    // A WAVE with the marker chunks, as the HD writer's callers ask for them.
    void WriteWithMarkers(ProjektInfo* p, const std::string& path) {
        // OpenMmioFile takes a name it may edit, so the const path is copied to a buffer first.
        char name[kMaxPath];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        platform::MmioFile* f =
            OpenMmioFile(name, platform::kMmioCreate | platform::kMmioReadWrite, 1);
        ASSERT_NE(f, nullptr);
        // The chunks nest: fmt and data lie inside riff, which therefore stays open until the
        // marker chunks are written.
        platform::MmioChunk riff{}, fmt{}, data{};
        riff.formType = platform::MakeFourCC('W', 'A', 'V', 'E');
        ASSERT_EQ(platform::MmioCreateChunk(f, &riff, platform::kMmioCreateRiff), 0);
        fmt.id = platform::MakeFourCC('f', 'm', 't', ' ');
        EXPECT_EQ(platform::MmioCreateChunk(f, &fmt, 0), 0);
        // The 16 bytes of a PCM format: tag 1, one channel, 22050 frames a second, 22050 * 2 =
        // 44100 bytes a second, 2 bytes a frame, 16 bits. They must agree with the mono 16-bit
        // layout passed to WriteProjektData.
        uint8_t h[16] = {};
        StoreU16(h, 0, 1);
        StoreU16(h, 2, 1);
        StoreU32(h, 4, 22050);
        StoreU32(h, 8, 44100);
        StoreU16(h, 12, 2);
        StoreU16(h, 14, 16);
        EXPECT_EQ(platform::MmioWrite(f, h, 16), 16);
        // Leaving a chunk completes its size, so fmt has to be left before data is created beside
        // it.
        EXPECT_EQ(platform::MmioAscend(f, &fmt, 0), 0);
        data.id = platform::MakeFourCC('d', 'a', 't', 'a');
        EXPECT_EQ(platform::MmioCreateChunk(f, &data, 0), 0);
        ASSERT_EQ(WriteProjektData(p, f, kLayoutMono16Wave, name), 1);
        EXPECT_EQ(platform::MmioAscend(f, &data, 0), 0);
        // The marker chunks come after data has been left, or they would be counted as samples,
        // and before riff is left, so that its size covers them.
        ASSERT_EQ(WriteWaveInfoChunks(p, f, name, 1), 1);
        EXPECT_EQ(platform::MmioAscend(f, &riff, 0), 0);
        CloseMmioFile(f);
    }
};

TEST_F(WaveMetadata, MarkersTextsAndLoopAreReadByOtherTools) {
    ProjektInfo* p = MakeSample("meta.wav", 2000);
    // Slot 0 is the title, slot 1 the comment and slot 8 the artist.
    DupString(&p->pi_InfoTexts[0], "Morning Title");
    DupString(&p->pi_InfoTexts[1], "A comment");
    DupString(&p->pi_InfoTexts[8], "Some Artist");
    NewCursorEntry(p, {100, "first"});
    NewCursorEntry(p, {500, "second"});
    // The marked range travels in the file as the loop and must come back with the same start and
    // end.
    p->pi_MarkedRange.mr_Start = 200;
    p->pi_MarkedRange.mr_End = 800;
    const std::string path = Path("meta.wav");
    WriteWithMarkers(p, path);

    const std::string info = RunTool("sndfile-info " + path);
    // Leaving off the first letter finds both "Error" and "error".
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    EXPECT_NE(info.find("Morning Title"), std::string::npos) << info;
    EXPECT_NE(info.find("Some Artist"), std::string::npos) << info;
    EXPECT_NE(info.find("Cue ID"), std::string::npos) << info;
    EXPECT_NE(info.find("first"), std::string::npos) << info;
    EXPECT_NE(info.find("Frames      : 2000"), std::string::npos) << info;
    const std::string soxi = RunTool("soxi " + path);
    EXPECT_EQ(soxi.find("FAIL"), std::string::npos) << soxi;
    EXPECT_NE(soxi.find("2000 samples"), std::string::npos) << soxi;

    ProjektInfo* back = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(back, nullptr);
    // Stops the test unless both markers are there, because the entries are fetched by index next.
    ASSERT_EQ(back->pi_CursorCount, 2);
    EXPECT_STREQ(EntryAt(&back->pi_Cursors, 0)->ple_Name, "first");
    EXPECT_EQ(EntryAt(&back->pi_Cursors, 1)->ple_SourceStart, 500);
    EXPECT_EQ(back->pi_MarkedRange.mr_Start, 200);
    EXPECT_EQ(back->pi_MarkedRange.mr_End, 800);
    EXPECT_STREQ(back->pi_InfoTexts[0], "Morning Title");
    EXPECT_STREQ(back->pi_InfoTexts[8], "Some Artist");
}

// Chunks as other programs write them, built byte by byte.
void Put(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
    // A chunk is a four-letter id, the size in little endian and the data. It is appended, so
    // calls build up a list in order.
    out.insert(out.end(), id, id + 4);
    uint8_t size[4];
    StoreU32(size, 0, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), size, size + 4);
    out.insert(out.end(), data.begin(), data.end());
    // An odd chunk is padded to an even length, but the size written above does not count the pad
    // byte.
    if (data.size() & 1)
        out.push_back(0);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(words.size() * 4);
    int i = 0;
    for (uint32_t w : words)
        StoreU32(out.data(), 4 * i++, w);
    return out;
}

// The prefix has an explicit length because it may contain zero bytes. "Intro" behind a 4-byte id
// gives 4 + 5 + 1 = 10 bytes with its closing zero.
std::vector<uint8_t> Text(const char* prefix, size_t n, const char* text) {
    std::vector<uint8_t> out(prefix, prefix + n);
    out.insert(out.end(), text, text + std::strlen(text) + 1);
    return out;
}

TEST_F(WaveMetadata, AFileMadeBySoxAndChunksOfOtherWritersAreRead) {
    const std::string path = Path("sox.wav");
    RunTool("sox -n -r 22050 -c 2 -b 16 " + path + " synth 0.05 sine 440");
    std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), 44u);
    const uint32_t d = 0x61746164; // "data"
    // A count of 3, then six words for each point, beginning with its id and ending with its
    // sample offset. The ids are 0, 1 and 2, the offsets 10, 20 and 30.
    std::vector<uint8_t> cue =
        Words({3, 0, 10, d, 0, 0, 10, 1, 20, d, 0, 0, 20, 2, 30, d, 0, 0, 30});
    // The fixed part of a smpl chunk is 36 bytes, with the number of loops at offset 28. Each loop
    // adds six words, of which the third and fourth are start and end: 5 to 50, then 60 to 90.
    std::vector<uint8_t> smpl(36, 0);
    StoreU32(smpl.data(), 28, 2);
    for (uint32_t w : {0u, 0u, 5u, 50u, 0u, 0u, 1u, 0u, 60u, 90u, 0u, 0u}) {
        uint8_t b[4];
        StoreU32(b, 0, w);
        smpl.insert(smpl.end(), b, b + 4);
    }
    // A LIST chunk begins with its type, so these four letters go in before the first sub-chunk.
    std::vector<uint8_t> info = {'I', 'N', 'F', 'O'};
    Put(info, "INAM", Text("", 0, "Hand made"));
    Put(info, "ICMT", Text("", 0, "odd"));
    std::vector<uint8_t> adtl = {'a', 'd', 't', 'l'};
    // A label starts with the id of its cue point. Points 0 and 1 get one, while point 2 stays
    // without and is expected to be named by its number.
    Put(adtl, "labl", Text("\0\0\0\0", 4, "Intro"));
    Put(adtl, "labl", Text("\1\0\0\0", 4, "Verse"));
    // An ltxt chunk of just two words, an id and a length, lies among the labels and must not
    // disturb their names.
    Put(adtl, "ltxt", Words({0, 5}));
    std::vector<uint8_t> tail;
    Put(tail, "cue ", cue);
    Put(tail, "LIST", adtl);
    Put(tail, "LIST", info);
    Put(tail, "smpl", smpl);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // The RIFF size has to take in the added chunks, otherwise they would lie behind the end of
    // the form.
    StoreU32(bytes.data(), 4, static_cast<uint32_t>(bytes.size() - 8));
    WriteBytes(path, bytes);
    EXPECT_EQ(RunTool("sndfile-info " + path).find("rror"), std::string::npos);

    ProjektInfo* p = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_TrackCount, 2);
    // 0.05 seconds at 22050 Hz are 1102.5 frames, which sox rounds up to 1103.
    EXPECT_EQ(p->pi_Size, 1103);
    EXPECT_STREQ(p->pi_InfoTexts[0], "Hand made");
    EXPECT_STREQ(p->pi_InfoTexts[1], "odd");
    ASSERT_EQ(p->pi_CursorCount, 3);
    EXPECT_STREQ(EntryAt(&p->pi_Cursors, 0)->ple_Name, "Intro");
    EXPECT_STREQ(EntryAt(&p->pi_Cursors, 1)->ple_Name, "Verse");
    EXPECT_STREQ(EntryAt(&p->pi_Cursors, 2)->ple_Name, "2");
    EXPECT_EQ(EntryAt(&p->pi_Cursors, 2)->ple_SourceStart, 30);
    EXPECT_EQ(p->pi_MarkedRange.mr_Start, 60) << "the last loop wins";
    EXPECT_EQ(p->pi_MarkedRange.mr_End, 90);
    EXPECT_EQ(p->pi_KeyLetter, -1) << "no briv chunk, no key";
    EXPECT_EQ(LoadI32(p->pi_PrivateBlock, 4), -1);
}

TEST_F(WaveMetadata, KeyAndVariationComeFromTheTextAndTheFileName) {
    // The key is a single letter counted from A = 0, so D is 3 and "Dm" gives -1. The variation
    // comes from the last character before the extension and counts from 0: both "3" and "c" give
    // 2, "1" gives 0, while "0" and the s of "Bass" give -1.
    struct Case {
        const char* key;
        const char* file;
        int32_t letter;
        int32_t offset;
        int32_t variation;
    } cases[] = {
        {"D", "Bass3.wav", 3, 2, 2},  {"D", "Bassc.wav", 3, 2, 2}, {"D", "Bass.wav", 3, 2, -1},
        {"B", "Lead0.wav", 1, 0, -1}, {"A", "x1.wav", 0, -3, 0},   {"Dm", "x.wav", -1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ProjektInfo* p = MakeSample(c.file, 10);
        // The key text lies at byte 34 of the private block and has room for 29 characters and the
        // closing zero.
        std::snprintf(reinterpret_cast<char*>(p->pi_PrivateBlock + 34), 30, "%s", c.key);
        StoreI32(p->pi_PrivateBlock, 16, 128);
        const std::string path = Path(c.file);
        ASSERT_EQ(SaveWaveFile(path.c_str(), p), 1);
        // The first project is deleted before the load, so what is checked below has to come from
        // the file.
        DeleteProjekt(p);
        ProjektInfo* back = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->pi_KeyLetter, c.letter);
        if (c.letter >= 0) {
            // An offset is compared just for a recognised key, for example 2 for D and -3 for A.
            EXPECT_EQ(back->pi_KeyOffset, c.offset);
        }
        EXPECT_EQ(back->pi_Variation, c.variation);
        EXPECT_EQ(LoadI32(back->pi_PrivateBlock, 16), 128);
        EXPECT_EQ(LoadI32(back->pi_PrivateBlock, 24), 4) << "beats per bar";
        DeleteProjekt(back);
    }
}

TEST_F(WaveMetadata, ChunkCountsAreLimitedByTheChunkSize) {
    ProjektInfo* p = MakeSample("count.wav", 100);
    NewCursorEntry(p, {10, "a"});
    const std::string path = Path("count.wav");
    WriteWithMarkers(p, path);
    std::vector<uint8_t> bytes = ReadBytes(path);
    // The count is the first word after the id and the size, hence the 8. It now claims a million
    // points, while the chunk still has room for the single one written, and one marker is what
    // the load must give.
    for (size_t i = 0; i + 8 < bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "cue ", 4) == 0)
            StoreU32(bytes.data(), static_cast<int>(i + 8), 1000000);
    WriteBytes(path, bytes);
    ProjektInfo* back = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pi_CursorCount, 1);
}

TEST_F(WaveMetadata, ExportWritesWhatAWaveHoldsAndRefusesTheRest) {
    NewProjektParams r = PhysicalRecord("three", MEM_RAM, 10, 3, HDDirectory, 22050);
    ProjektInfo* three = CreateProjekt(&r);
    // Three tracks do not fit the export, so it returns 0 and shows the text of resource 1797.
    EXPECT_EQ(SaveProjektAsWave(three, Path("three.wav").c_str()), 0);
    EXPECT_EQ(services.Texts("MessageBox").at(0), LoadResString(1797));

    r = PhysicalRecord("eight", MEM_RAM, 4, 1, HDDirectory, 11025);
    // The width must be set before CreateProjekt reads the parameters.
    r.np_Bits = 8;
    ProjektInfo* eight = CreateProjekt(&r);
    VPointer* w = CreateBytePointer(FirstTrack(eight), 0, VP_WRITE, "TEST", __LINE__);
    for (int v : {-128, -1, 0, 127}) {
        SetCurrentByte(w, static_cast<int8_t>(v));
        StepOn(w);
    }
    FreeVPointer(w, "TEST", __LINE__);
    ASSERT_EQ(SaveProjektAsWave(eight, Path("eight.wav").c_str()), 1);
    const std::vector<uint8_t> b = ReadBytes(Path("eight.wav"));
    // The header takes 44 bytes and the four samples end at 48, so this keeps the reads below
    // inside the buffer.
    ASSERT_GT(b.size(), 48u);
    EXPECT_EQ(LoadU16(b.data(), 22), 1) << "channels";
    EXPECT_EQ(LoadU32(b.data(), 28), 11025u) << "bytes per second";
    EXPECT_EQ(LoadU16(b.data(), 32), 1) << "block align";
    // Bytes are signed in the project but unsigned in a WAVE, so each value is raised by 128: -128
    // becomes 0, -1 becomes 127, 0 becomes 128 and 127 becomes 255.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.begin() + 48),
              (std::vector<uint8_t>{0, 127, 128, 255}));
    const std::string info = RunTool("sndfile-info " + Path("eight.wav"));
    EXPECT_NE(info.find("Frames      : 4"), std::string::npos) << info;
}

} // namespace
