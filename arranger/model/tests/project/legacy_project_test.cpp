/*
 * Loads project files of older layouts and checks the arrangements that come out of them, and
 * writes and reads back the "PLAY" layout. Builders write a file field by field from plain
 * structs, Load stores it in the folder for arrangements and calls the loader, and the tests
 * compare tracks, objects, cursors and grid with what went in. Source projects are made on disk
 * and closed again before a load, so the loader has to find and open them itself. Answers to
 * prompts are queued before the load that asks for them. Damaged files must be refused with no
 * arrangement left open.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/project/legacy_project.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/close_projects.h"
#include "arranger/model/tests/project_file_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes go through StoreI32 at an offset, so the vector has to grow first.
void PutI32(Bytes& b, int32_t v) {
    const size_t at = b.size();
    b.resize(at + 4);
    StoreI32(b.data(), static_cast<int>(at), v);
}

// Appends a field of fixed width, padding shorter text with zeros and cutting longer text. Text
// that fills the field gets no terminating zero, as with a four-letter tag.
void PutText(Bytes& b, const std::string& text, size_t width) {
    const size_t at = b.size();
    b.resize(at + width, 0);
    std::memcpy(&b[at], text.data(), std::min(text.size(), width));
}

// The parts of an older "VIP " or "BRV1" file, written field by field in
// the file's own layout.
struct OlderEntry {
    std::string name = "Obj";
    // Index into the arrangement's file records, with 0 for the first.
    uint16_t file = 0;
    // A track of the source project, not of the arrangement.
    uint16_t track = 0;
    int32_t sourceStart = 0;
    int32_t sourceEnd = 1000;
    int32_t start = 0;
    int32_t end = 1000;
    int32_t snap = 0;
    uint32_t flags = 0;
    int32_t fadeIn = 0;
    int32_t fadeOut = 0;
    int32_t volume = 30000;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    float tempo = 98.5f;
    int32_t transpose = 3;
    // Thousandths of the video window, by its width at [0] and by its height at [1] and [3]. In a
    // window of 320 x 240 the 500 becomes 160, 250 becomes 60 and 1000 becomes 240, while -1 is
    // kept.
    int32_t rect[4] = {500, 250, -1, 1000};
};

struct OlderTrack {
    std::string label;
    int32_t volume = 20000;
    uint32_t flags = 0;
    std::vector<OlderEntry> entries;
    // How many extra records follow the entries; the arrangement's extraBytes gives the size of
    // one.
    int32_t extras = 1;
};

struct OlderFileRecord {
    std::string folder;
    std::string name;
    std::string label;
    int16_t kind = 0;
};

struct OlderArrangement {
    std::string tag = "VIP ";
    // Decides how much of an entry the file holds, through entryBytes in Build.
    int32_t version = 262;
    int32_t extraBytes = 12;
    int32_t mixerRow = 2;
    int32_t length = 100000;
    int32_t rate = 44100;
    std::vector<OlderFileRecord> files;
    std::vector<OlderTrack> tracks;
    std::vector<std::pair<int32_t, std::string>> cursors;
    float infoTempo = 90.0f;
    int32_t infoDivisions = 4;

    // Writes the parts in reading order: a header of 48 bytes, file records of 260, then for each
    // track a header of 50 with its entries and extra bytes, and at the end the ranges, a second
    // list, the cursors and an information record of 488. A change to a width here also moves the
    // offsets that the damage cases use.
    Bytes Build() const {
        Bytes b;
        PutText(b, "ZORP", 4);
        PutText(b, tag, 4);
        PutI32(b, 0);
        PutI32(b, 0);
        PutI32(b, 0);
        PutI32(b, extraBytes);
        PutI32(b, version);
        PutI32(b, mixerRow);
        PutI32(b, static_cast<int32_t>(tracks.size()));
        PutI32(b, length);
        PutI32(b, static_cast<int32_t>(files.size()));
        PutI32(b, rate);
        for (const OlderFileRecord& f : files) {
            PutText(b, f.folder, 130);
            PutText(b, f.name, 98);
            PutText(b, f.label, 30);
            b.push_back(static_cast<uint8_t>(f.kind));
            b.push_back(0);
        }
        // The older versions hold a shorter front part of the same record. A size of 106 ends just
        // before the tempo, 114 takes in tempo and transpose, and only 262 reaches the rectangle
        // at 126.
        const size_t entryBytes = version <= 106 ? 106 : version <= 114 ? 114 : 262;
        for (const OlderTrack& t : tracks) {
            PutI32(b, static_cast<int32_t>(t.entries.size()));
            PutI32(b, t.extras);
            PutI32(b, t.volume);
            PutI32(b, static_cast<int32_t>(t.flags));
            PutText(b, t.label, 30);
            PutI32(b, 0);
            for (const OlderEntry& e : t.entries) {
                // The record is filled at its full size and cut when it is appended, so one set of
                // offsets serves the three sizes.
                Bytes r(262, 0);
                std::memcpy(r.data(), e.name.data(), std::min<size_t>(e.name.size(), 30));
                StoreU16(r.data(), 30, e.file);
                StoreU16(r.data(), 32, e.track);
                StoreI32(r.data(), 34, e.sourceStart);
                StoreI32(r.data(), 38, e.sourceEnd);
                StoreI32(r.data(), 42, e.start);
                StoreI32(r.data(), 46, e.end);
                StoreI32(r.data(), 52, e.snap);
                StoreU32(r.data(), 56, e.flags);
                StoreU32(r.data(), 60, 0x112233);
                StoreI32(r.data(), 72, e.fadeIn);
                StoreI32(r.data(), 76, e.fadeOut);
                StoreI32(r.data(), 80, e.volume);
                StoreI32(r.data(), 88, e.loopStart);
                StoreI32(r.data(), 92, e.loopEnd);
                StoreF32(r.data(), 106, e.tempo);
                StoreI32(r.data(), 110, e.transpose);
                for (int i = 0; i < 4; ++i)
                    StoreI32(r.data(), 126 + 4 * i, e.rect[i]);
                b.insert(b.end(), r.begin(), r.begin() + static_cast<long>(entryBytes));
            }
            // The filler is not zero, so a reader that failed to skip it would take 0xEE bytes for
            // the next track's header.
            b.resize(b.size() + static_cast<size_t>(t.extras * extraBytes), 0xEE);
        }
        // One range, an empty second list, the cursors.
        PutI32(b, 1);
        // A range record has 62 bytes, with the start at 0, the end at 4 and the name at 32. A
        // cursor record below has 50, with the position at 0 and the name at 20.
        const size_t range = b.size();
        b.resize(range + 62, 0);
        StoreI32(b.data(), static_cast<int>(range), 100);
        StoreI32(b.data(), static_cast<int>(range + 4), 900);
        std::memcpy(&b[range + 32], "Verse", 5);
        PutI32(b, 0);
        PutI32(b, static_cast<int32_t>(cursors.size()));
        for (const auto& [position, name] : cursors) {
            const size_t at = b.size();
            b.resize(at + 50, 0);
            StoreI32(b.data(), static_cast<int>(at), position);
            std::memcpy(&b[at + 20], name.data(), name.size());
        }
        // Only the grid fields at 24 to 36 are set in this record: beats per bar, divisions, tempo
        // and ticks per beat. The rest stays zero.
        const size_t info = b.size();
        b.resize(info + 488, 0);
        StoreI32(b.data(), static_cast<int>(info + 24), 3);
        StoreI32(b.data(), static_cast<int>(info + 28), infoDivisions);
        StoreF32(b.data(), static_cast<int>(info + 32), infoTempo);
        StoreI32(b.data(), static_cast<int>(info + 36), 192);
        return b;
    }
};

// Offsets in a built file.
constexpr size_t kTracksAt = 32;
constexpr size_t kFilesAt = 40;
constexpr size_t kRateAt = 44;
constexpr size_t kExtraBytesAt = 20;
// The header is twelve fields of four bytes. With one file record of 260 bytes the first track
// header lies at 308, and its first entry 50 bytes later at 358.
constexpr size_t kFirstFileAt = 48;

class LegacyProject : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        // A window size that turns the stored thousandths into whole pixels, so the expected
        // rectangles need no rounding.
        VideoWindowWidth = 320;
        VideoWindowHeight = 240;
    }

    // A saved two-track HD project of length frames in folder/where.
    ProjektInfo* MakeHd(const char* name, const std::string& where, int32_t length = 5000,
                        int32_t rate = 44100) {
        std::filesystem::create_directories(where);
        NewProjektParams r = PhysicalRecord(name, MEM_DISK, length, 2, where.c_str(), rate);
        ProjektInfo* p = CreateProjekt(&r);
        EXPECT_NE(p, nullptr);
        // The tests close this project and load it again from its folder, so its files must
        // outlast CloseAll. The returned pointer does not.
        p->pi_Flags2 |= PI2_KEEP_FILES;
        EXPECT_EQ(WriteProjectFile(p, (where + "/" + name).c_str(), 0), 1);
        p->pi_Saved = 1;
        return p;
    }

    // Tests also call this in the middle, between making a source and loading an arrangement, so
    // that the loader has to go to the disk for the source.
    void CloseAll() { CloseEveryProject(docTemplate); }

    ProjektInfo* Load(const Bytes& bytes, const char* name = "OLD.VIP") {
        const std::string path = std::string(VipDirectory) + "/" + name;
        WriteBytes(path, bytes);
        return LoadProject(path.c_str(), nullptr, 0);
    }

    // Searches the text of the calls recorded in services, so a test clears them before the load
    // it asks about.
    bool Said(const std::string& part) const {
        for (const RecordingServices::Call& c : services.Calls())
            if (c.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    // An arrangement of one track with one object on an HD project A.HDP.
    OlderArrangement OneObject() {
        MakeHd("A.HDP", (folder / "hdp").string());
        CloseAll();
        OlderArrangement f;
        f.files.push_back({(folder / "hdp").string(), "A.HDP", "", 0});
        OlderTrack t;
        t.label = "Bass";
        OlderEntry e;
        e.start = 1000;
        e.end = 2000;
        t.entries.push_back(e);
        f.tracks.push_back(t);
        return f;
    }

    // Gives null for a missing track and for one with no entry or several, so a null check on the
    // result also checks the count.
    static PlayListEntry* Only(ProjektInfo* a, int track) {
        SampleInfo* t = TrackAt(a, track);
        return t != nullptr && t->si_EntryCount == 1 ? EntryAt(&t->si_Entries, 0) : nullptr;
    }
};

// The same two-track arrangement goes through three entry sizes and two tags, and must come out
// alike except for the fields that a shorter entry cuts off. Those are compared with a newly made
// entry, since the file has nothing to say about them.
TEST_F(LegacyProject, EveryOlderLayoutLoadsTracksLabelsVolumesAndObjects) {
    struct Case {
        const char* tag;
        int32_t version;
        float tempo;
        int32_t rect[4];
    };
    const Case cases[] = {
        {"VIP ", 106, 120.0f, {0, 0, 0, 0}},
        {"VIP ", 114, 98.5f, {0, 0, 0, 0}},
        {"VIP ", 262, 98.5f, {160, 60, -1, 240}},
        {"BRV1", 262, 98.5f, {160, 60, -1, 240}},
    };
    MakeHd("A.HDP", (folder / "hdp").string());
    CloseAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + std::to_string(c.version));
        // The defaults of a new entry stand where the version holds no field.
        PlayListEntry* fresh = CreatePlayListEntry("TEST", __LINE__);
        const float defaultTempo = fresh->ple_Tempo;
        int32_t defaultRect[4];
        std::memcpy(defaultRect, fresh->ple_VideoRect, sizeof defaultRect);
        FreePlayListEntry(fresh);

        OlderArrangement f;
        f.tag = c.tag;
        f.version = c.version;
        f.files.push_back({(folder / "hdp").string(), "A.HDP", "", 0});
        for (int i = 0; i < 2; ++i) {
            OlderTrack t;
            t.label = "Track " + std::to_string(i);
            t.volume = 10000 + i;
            OlderEntry e;
            e.name = "Obj" + std::to_string(i);
            e.start = 1000 * (i + 1);
            e.end = e.start + 500;
            e.fadeIn = 100;
            e.fadeOut = 600; // longer than the object: dropped
            t.entries.push_back(e);
            f.tracks.push_back(t);
        }
        services.Clear();
        ProjektInfo* a = Load(f.Build());
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(Said("Faux format"));
        ASSERT_EQ(a->pi_TrackCount, 2);
        for (int i = 0; i < 2; ++i) {
            SampleInfo* t = TrackAt(a, i);
            EXPECT_EQ(std::string(t->si_TrackLabel), "Track " + std::to_string(i));
            EXPECT_EQ(t->si_Volume, 10000 + i);
            PlayListEntry* e = Only(a, i);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(std::string(e->ple_Name), "Obj" + std::to_string(i));
            EXPECT_EQ(e->ple_Start, 1000 * (i + 1));
            EXPECT_EQ(e->ple_FadeIn, 100);
            EXPECT_EQ(e->ple_FadeOut, 0);
            EXPECT_EQ(e->ple_Colour, 0x112233u);
            EXPECT_EQ(std::string(e->ple_Projekt->pi_Name), "A.HDP");
            EXPECT_FLOAT_EQ(e->ple_Tempo, c.version == 106 ? defaultTempo : c.tempo);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(e->ple_VideoRect[k], c.version > 114 ? c.rect[k] : defaultRect[k]);
        }
        EXPECT_EQ(a->pi_Rate, 44100);
        EXPECT_DOUBLE_EQ(a->pi_Tempo, 90.0);
        EXPECT_EQ(a->pi_BeatsPerBar, 3);
        EXPECT_EQ(a->pi_TicksPerBeat, 192);
        CloseProjekt(a);
    }
}

// The two string literals are joined by the compiler, so BRIVIO_SOURCE_DIR has to be defined as a
// quoted string.
const std::string kOlderProjects = BRIVIO_SOURCE_DIR "/arranger/model/tests/older_projects.py";

// The same arrangements as above, written by an outside script from the
// layouts alone, so that a reader and the builder above cannot share a slip.
TEST_F(LegacyProject, FilesWrittenByAnOutsideScriptLoadTheirObjectsAndFields) {
    struct Case {
        const char* file;
        int32_t version; // 0: a "PLAY" file
        float tempo;
        int32_t rect[4];
    };
    const Case cases[] = {
        {"VIP106.VIP", 106, 120.0f, {0, 0, 0, 0}},
        {"VIP114.VIP", 114, 98.5f, {0, 0, 0, 0}},
        {"VIP262.VIP", 262, 98.5f, {160, 60, -1, 240}},
        {"BRV262.VIP", 262, 98.5f, {160, 60, -1, 240}},
        {"SONG.PLY", 0, 0.0f, {0, 0, 0, 0}},
    };
    const std::string hd = (folder / "hdp").string();
    const std::filesystem::path out = folder / "older";
    std::filesystem::create_directories(out);
    // The script gets the output folder and the folder of the HD project, which the loaded objects
    // must later lead to. A status other than 0 stops the test before the first load.
    ASSERT_EQ(std::system(
                  ("/usr/bin/python3 '" + kOlderProjects + "' '" + out.string() + "' '" + hd + "'")
                      .c_str()),
              0);
    PlayListEntry* fresh = CreatePlayListEntry("TEST", __LINE__);
    const float defaultTempo = fresh->ple_Tempo;
    const int32_t defaultTranspose = fresh->ple_Transpose;
    int32_t defaultRect[4];
    std::memcpy(defaultRect, fresh->ple_VideoRect, sizeof defaultRect);
    FreePlayListEntry(fresh);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MakeHd("A.HDP", hd);
        CloseAll(); // every file finds its source on its own
        services.Clear();
        ProjektInfo* a = LoadProject((out / c.file).c_str(), nullptr, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(Said("Faux format"));
        ASSERT_EQ(a->pi_TrackCount, 2);
        EXPECT_NE(FindCursorEntry(a, "S"), nullptr);
        EXPECT_NE(FindCursorEntry(a, "E"), nullptr);
        // The "PLAY" file holds other objects and a rate of 32000, so it has checks of its own and
        // leaves the loop body before those of the other layouts.
        if (c.version == 0) {
            EXPECT_EQ(a->pi_Rate, 32000);
            EXPECT_EQ(a->pi_Size, 100000);
            PlayListEntry* drum = Only(a, 0);
            PlayListEntry* bass = Only(a, 1);
            ASSERT_NE(drum, nullptr);
            ASSERT_NE(bass, nullptr);
            EXPECT_EQ(std::string(drum->ple_Name), "Drum");
            EXPECT_EQ(drum->ple_SourceStart, 10);
            EXPECT_EQ(drum->ple_SourceEnd, 4000);
            EXPECT_EQ(drum->ple_Start, 2000);
            EXPECT_EQ(drum->ple_End, 5990);
            EXPECT_EQ(drum->ple_FadeIn, 100);
            EXPECT_EQ(drum->ple_Volume, 40000);
            EXPECT_EQ(drum->ple_Colour, 0x445566u);
            EXPECT_EQ(std::string(bass->ple_Name), "Bass");
            EXPECT_EQ(bass->ple_Volume, 20000);
            // Both objects must share one opened project, and take their samples from its tracks 0
            // and 1.
            ASSERT_EQ(drum->ple_Projekt, bass->ple_Projekt);
            EXPECT_EQ(std::string(drum->ple_Projekt->pi_Folder), hd);
            EXPECT_EQ(drum->ple_Sample, TrackAt(drum->ple_Projekt, 0));
            EXPECT_EQ(bass->ple_Sample, TrackAt(bass->ple_Projekt, 1));
            CloseAll();
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            SampleInfo* t = TrackAt(a, i);
            EXPECT_EQ(std::string(t->si_TrackLabel), "Track " + std::to_string(i));
            EXPECT_EQ(t->si_Volume, 10000 + i);
            PlayListEntry* e = Only(a, i);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(std::string(e->ple_Name), "Obj" + std::to_string(i));
            EXPECT_EQ(e->ple_Start, 1000 * (i + 1));
            EXPECT_EQ(e->ple_End, 1000 * (i + 1) + 500);
            EXPECT_EQ(e->ple_SourceEnd, 1000);
            EXPECT_EQ(e->ple_FadeIn, 100);
            EXPECT_EQ(e->ple_FadeOut, 0); // longer than the object
            EXPECT_EQ(e->ple_Volume, 30000);
            EXPECT_EQ(e->ple_Colour, 0x112233u);
            EXPECT_EQ(std::string(e->ple_Projekt->pi_Name), "A.HDP");
            EXPECT_FLOAT_EQ(e->ple_Tempo, c.version == 106 ? defaultTempo : c.tempo);
            EXPECT_EQ(e->ple_Transpose, c.version == 106 ? defaultTranspose : 3);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(e->ple_VideoRect[k], c.version > 114 ? c.rect[k] : defaultRect[k]);
        }
        EXPECT_EQ(a->pi_Rate, 44100);
        EXPECT_EQ(a->pi_Size, 100000);
        EXPECT_DOUBLE_EQ(a->pi_Tempo, 90.0);
        EXPECT_EQ(a->pi_BeatsPerBar, 3);
        EXPECT_EQ(a->pi_GridDivisions, 4);
        EXPECT_EQ(a->pi_TicksPerBeat, 192);
        PlayListEntry* verse = FindRangeEntry(a, "Verse");
        ASSERT_NE(verse, nullptr);
        EXPECT_EQ(verse->ple_SourceStart, 100);
        EXPECT_EQ(verse->ple_SourceEnd, 900);
        CloseAll();
    }
}

// Option 0x80000 loads a file of 44100 at 22050 and halves its positions, fades, loop and snap
// offset, dropping the remainder: 3 becomes 1, 2007 becomes 1003, 101 becomes 50 and the length
// 100001 becomes 50000. The source is made at 22050, already the halved rate.
TEST_F(LegacyProject, HalfRateModeHalvesEveryPositionAndKeepsObjectsOfTheSecondHalf) {
    MakeHd("A.HDP", (folder / "hdp").string(), 5000, 22050);
    CloseAll();
    OptionFlags |= 0x80000;
    OlderArrangement f;
    f.rate = 44100;
    f.length = 100001;
    f.files.push_back({(folder / "hdp").string(), "A.HDP", "", 0});
    OlderTrack t;
    OlderEntry odd;
    odd.start = 3;
    odd.end = 2003;
    odd.sourceStart = 7;
    odd.sourceEnd = 2007;
    odd.snap = 5;
    odd.loopStart = 9;
    odd.loopEnd = 11;
    odd.fadeIn = 101;
    odd.fadeOut = 99;
    t.entries.push_back(odd);
    // Stored at the file's rate beyond the halved source; halved inside it.
    OlderEntry late;
    late.start = 4000;
    late.end = 10000;
    late.sourceStart = 4000;
    late.sourceEnd = 10000;
    t.entries.push_back(late);
    f.tracks.push_back(t);
    services.Clear();
    ProjektInfo* a = Load(f.Build());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pi_Rate, 22050);
    EXPECT_EQ(a->pi_Size, 50000);
    // The span has to be compared with the source after the halving. The second object's end of
    // 10000 becomes 5000, exactly the source's length, and compared before that it would bring up
    // the question.
    EXPECT_FALSE(Said("plus longue")) << "no question for an object inside its source";
    ASSERT_EQ(TrackAt(a, 0)->si_EntryCount, 2);
    PlayListEntry* e = EntryAt(&TrackAt(a, 0)->si_Entries, 0);
    EXPECT_EQ(e->ple_Start, 1);
    EXPECT_EQ(e->ple_End, 1001);
    EXPECT_EQ(e->ple_SourceStart, 3);
    EXPECT_EQ(e->ple_SourceEnd, 1003);
    EXPECT_EQ(e->ple_SnapOffset, 2);
    EXPECT_EQ(e->ple_LoopStart, 4);
    EXPECT_EQ(e->ple_LoopEnd, 5);
    EXPECT_EQ(e->ple_FadeIn, 50);
    EXPECT_EQ(e->ple_FadeOut, 49);
    PlayListEntry* second = EntryAt(&TrackAt(a, 0)->si_Entries, 1);
    EXPECT_EQ(second->ple_SourceStart, 2000);
    EXPECT_EQ(second->ple_SourceEnd, 5000);
}

// The source has two tracks of 5000 frames. A span up to 9000 is taken without a question when
// flag 0x40 is set; otherwise the user is asked, and answer 1 leaves the object out and goes on
// loading. Under option 0x100000 an object on the source's second track is left out silently.
// Track number 7, beyond the two, falls back to track 0.
TEST_F(LegacyProject, ObjectsAreTakenOrLeftAsTheirSourceAndOptionsSay) {
    struct Case {
        const char* what;
        uint32_t options;
        uint16_t track;
        int32_t sourceEnd;
        uint32_t flags;
        int answer; // to the question about a span past the source
        int objects;
        int sourceTrack;
        bool asked;
    };
    const Case cases[] = {
        {"looped past its source", 0, 0, 9000, 0x40, 1, 1, 0, false},
        {"past its source, Continuer", 0, 0, 9000, 0, 1, 0, 0, true},
        {"second track with Mono", 0x100000, 1, 1000, 0, 1, 0, 0, false},
        {"second track without Mono", 0, 1, 1000, 0, 1, 1, 1, false},
        {"track past the source's tracks", 0, 7, 1000, 0, 1, 1, 0, false},
    };
    MakeHd("A.HDP", (folder / "hdp").string());
    CloseAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptionFlags = c.options;
        OlderArrangement f;
        f.files.push_back({(folder / "hdp").string(), "A.HDP", "", 0});
        OlderTrack t;
        OlderEntry e;
        e.track = c.track;
        e.sourceEnd = c.sourceEnd;
        e.end = c.sourceEnd;
        e.flags = c.flags;
        e.loopEnd = 500;
        t.entries.push_back(e);
        f.tracks.push_back(t);
        services.Clear();
        // The answer is queued even where no question is expected, and the recorded texts show
        // whether one was asked.
        services.AnswerNext(c.answer);
        ProjektInfo* a = Load(f.Build());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Said("plus longue"), c.asked);
        ASSERT_EQ(TrackAt(a, 0)->si_EntryCount, c.objects);
        if (c.objects == 1) {
            PlayListEntry* entry = Only(a, 0);
            EXPECT_EQ(entry->ple_Sample, TrackAt(entry->ple_Projekt, c.sourceTrack));
        }
        CloseProjekt(a);
    }
}

// Answer 2 gives up the whole load, where answer 1 in the cases above gave up only the object. The
// span of 9000 passes the 5000 frames of the source and so brings up the question.
TEST_F(LegacyProject, AnnulerAtTheQuestionEndsTheLoad) {
    OlderArrangement f = OneObject();
    f.tracks[0].entries[0].sourceEnd = 9000;
    services.AnswerNext(2);
    EXPECT_EQ(Load(f.Build()), nullptr);
}

// The file has no "E", yet the arrangement gets one at its length of 100000, and the marked range
// runs from S to E. Other cursors keep their stored position, like "1" at 3000.
TEST_F(LegacyProject, TheStartAndEndCursorsCarryTheListFlagAndBoundTheMarkedRange) {
    OlderArrangement f = OneObject();
    f.cursors = {{500, "S"}, {3000, "1"}};
    ProjektInfo* a = Load(f.Build());
    ASSERT_NE(a, nullptr);
    // The file's "S" is passed over: the arrangement makes its own at 0.
    PlayListEntry* s = FindCursorEntry(a, "S");
    PlayListEntry* e = FindCursorEntry(a, "E");
    PlayListEntry* one = FindCursorEntry(a, "1");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(s->ple_SourceStart, 0);
    EXPECT_EQ(e->ple_SourceStart, a->pi_Size);
    EXPECT_EQ(one->ple_SourceStart, 3000);
    for (PlayListEntry* c : {s, e, one})
        EXPECT_NE(c->ple_Flags & 0x200, 0u);
    EXPECT_EQ(a->pi_MarkedRange.mr_Start, 0);
    EXPECT_EQ(a->pi_MarkedRange.mr_End, a->pi_Size);
    PlayListEntry* verse = FindRangeEntry(a, "Verse");
    ASSERT_NE(verse, nullptr);
    EXPECT_EQ(verse->ple_SourceStart, 100);
    EXPECT_EQ(verse->ple_SourceEnd, 900);
}

TEST_F(LegacyProject, AMissingFileIsFoundByRepertoireInTheAlternateHdFolder) {
    MakeHd("A.HDP", (folder / "alt").string());
    CloseAll();
    std::snprintf(AltHDDirectory, sizeof AltHDDirectory, "%s", (folder / "alt").c_str());
    OlderArrangement f;
    // This folder is not created, so the stored path fails, and the project is reached through the
    // alternate folder after the prompt is answered.
    f.files.push_back({(folder / "gone").string(), "A.HDP", "", 0});
    OlderTrack t;
    t.entries.push_back(OlderEntry{});
    f.tracks.push_back(t);
    services.AnswerNext(5); // "Répertoire"
    ProjektInfo* a = Load(f.Build());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(services.Count("MessageHelpDlg"), 1);
    EXPECT_TRUE(Said("A.HDP"));
    PlayListEntry* e = Only(a, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->ple_Projekt->pi_Folder), (folder / "alt").string());
}

// Services whose prompt first runs a step of the test, as a user who
// inserts the medium before answering would.
class PromptServices : public RecordingServices {
public:
    std::function<void()> atPrompt;
    // The step is taken out of atPrompt before it runs, so a second prompt in the same load does
    // not run it again. The base call comes afterwards, so the step has done its work by the time
    // the loader gets the answer.
    int32_t MessageHelpDlg(const char* text, const char* first, const char* second,
                           const char* third) override {
        if (atPrompt)
            std::exchange(atPrompt, nullptr)();
        return RecordingServices::MessageHelpDlg(text, first, second, third);
    }
};

// One search for a missing HD project: where the record says it lies, where it
// really lies, the answers given to the prompts and where it is found.
struct SearchCase {
    const char* what;
    std::string stored; // the record's folder
    const char* label;
    std::string madeIn;  // where the HD project lies at the load; "" for nowhere
    std::string movedIn; // where it appears while the prompt is shown
    // One answer for each prompt, in order: 1 searches again, and 2 gives the file up and goes on
    // without it.
    std::vector<int32_t> answers;
    int prompts;
    // Has to occur in each prompt that is shown, and is not looked at when prompts is 0.
    const char* promptText;
    std::string foundIn; // "" for not found
};

// The drives D, E and Z as folders, and services whose prompt can run a step.
class LegacySearch : public LegacyProject {
protected:
    void SetUp() override {
        LegacyProject::SetUp();
        for (char letter : {'D', 'E', 'Z'}) {
            // Adding 32 to an ASCII capital gives the small letter, so drive D becomes the folder
            // d inside the temporary one.
            const std::filesystem::path root =
                folder / std::string(1, static_cast<char>(letter + 32));
            std::filesystem::create_directories(root);
            drives.setDrive(letter, root.string());
        }
        // Installed after the base SetUp and taken out before the base TearDown, so both run with
        // the services they expect. From here on the calls are recorded in prompting, which is why
        // Search reads that and not services.
        previous = InstallServices(&prompting);
    }
    void TearDown() override {
        InstallServices(previous);
        LegacyProject::TearDown();
    }

    void Search(const SearchCase& c) {
        SCOPED_TRACE(c.what);
        const std::string f = folder.string();
        // A project left behind by one case would be found by the next, so the places the cases
        // use are emptied first, the arrangement's own folder included.
        for (const char* sub : {"store", "e/SONGS", "z/SONGS", "away"})
            std::filesystem::remove_all(folder / sub);
        std::filesystem::remove(folder / "vip" / "A.HDP");
        if (!c.madeIn.empty())
            MakeHd("A.HDP", c.madeIn);
        if (!c.movedIn.empty()) {
            // The project is prepared in a folder that the search does not reach and moved into
            // place by the prompt. The target's parent is made first, because rename does not
            // create folders.
            MakeHd("A.HDP", f + "/away");
            prompting.atPrompt = [&] {
                std::filesystem::create_directories(std::filesystem::path(c.movedIn).parent_path());
                std::filesystem::rename(folder / "away", c.movedIn);
            };
        }
        CloseAll();
        OlderArrangement a;
        a.files.push_back({c.stored, "A.HDP", c.label, 0});
        OlderTrack t;
        t.entries.push_back(OlderEntry{});
        a.tracks.push_back(t);
        prompting.Clear();
        for (int32_t answer : c.answers)
            prompting.AnswerNext(answer);
        const std::string path = std::string(VipDirectory) + "/OLD.VIP";
        WriteBytes(path, a.Build());
        ProjektInfo* loaded = LoadProject(path.c_str(), nullptr, 0);
        ASSERT_NE(loaded, nullptr);
        const std::vector<std::string> prompts = prompting.Texts("MessageHelpDlg");
        ASSERT_EQ(static_cast<int>(prompts.size()), c.prompts);
        for (const std::string& text : prompts) {
            EXPECT_NE(text.find(c.promptText), std::string::npos) << text;
            EXPECT_NE(text.find("A.HDP"), std::string::npos) << text;
            EXPECT_NE(text.find("Recommencer"), std::string::npos) << text;
        }
        // Giving a file up still loads the arrangement, but with an empty track, so a null entry
        // is the right result when foundIn is empty.
        PlayListEntry* e = Only(loaded, 0);
        if (c.foundIn.empty()) {
            EXPECT_EQ(e, nullptr);
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(std::string(e->ple_Projekt->pi_Folder), c.foundIn);
        }
        // The step refers to c, which belongs to the caller's loop, and it would stay behind if no
        // prompt had come.
        prompting.atPrompt = nullptr;
        CloseAll();
    }

    PromptServices prompting;
    Services* previous = nullptr;
};

// The first four cases find the project without a prompt. A record that names D:\SONGS is
// satisfied by the same path on E, so the search keeps the path and changes the letter. In the
// last case the project lies at that path on Z, which is not tried, so the prompt comes and answer
// 2 ends the search.
TEST_F(LegacySearch, TheSearchTriesTheStoredFolderTheArrangementsFolderAndTheDrives) {
    const std::string f = folder.string();
    const SearchCase cases[] = {
        {"stored folder with a trailing separator",
         f + "/store/",
         "",
         f + "/store",
         "",
         {},
         0,
         "",
         f + "/store"},
        {"stored folder on a drive", "C:\\store\\", "", f + "/store", "", {}, 0, "", f + "/store"},
        {"the arrangement's folder", f + "/gone", "", f + "/vip", "", {}, 0, "", f + "/vip"},
        {"another drive", "D:\\SONGS", "", f + "/e/SONGS", "", {}, 0, "", f + "/e/SONGS"},
        {"drive Z is not searched",
         "D:\\SONGS",
         "",
         f + "/z/SONGS",
         "",
         {2},
         1,
         "Impossible de trouver le fichier",
         ""},
    };
    for (const SearchCase& c : cases)
        Search(c);
}

// Answer 1 repeats the search with the drives included: a project that turns up on E during the
// prompt is found although the record names D. If it is still missing the prompt comes again, as
// the case with two answers shows. A record with a disc label gets a prompt that names the disc.
TEST_F(LegacySearch, AFileNotFoundIsAskedForUntilRecommencerFindsItOrTheUserGivesUp) {
    const std::string f = folder.string();
    const SearchCase cases[] = {
        {"a CD-ROM label asks for the disc",
         f + "/gone",
         "DISC1",
         "",
         "",
         {2},
         1,
         "CD-ROM 'DISC1'",
         ""},
        {"Recommencer finds it in the stored folder",
         f + "/store",
         "",
         "",
         f + "/store",
         {1},
         1,
         "Impossible de trouver le fichier",
         f + "/store"},
        {"Recommencer finds it on a drive",
         "D:\\SONGS",
         "",
         "",
         f + "/e/SONGS",
         {1},
         1,
         "Impossible de trouver le fichier",
         f + "/e/SONGS"},
        {"Recommencer without it asks again",
         f + "/gone",
         "",
         "",
         "",
         {1, 2},
         2,
         "Impossible de trouver le fichier",
         ""},
    };
    for (const SearchCase& c : cases)
        Search(c);
}

TEST_F(LegacyProject, ARecordOfAnOlderRawHdProjectOpensIt) {
    // The sample files of an HD project, described by an older raw header.
    ProjektInfo* hd = MakeHd("Q.HDP", (folder / "hdp").string(), 4000);
    CloseAll();
    (void)hd;
    Bytes q;
    PutText(q, "ZORP", 4);
    PutText(q, "QAVH", 4);
    // The fourth of these values is the track count, the fifth the number of frames and the sixth
    // the rate.
    for (int32_t v : {11, 16, 2, 2, 4000, 44100, 0x42})
        PutI32(q, v);
    PutI32(q, 0); // ranges
    PutI32(q, 0); // second list
    PutI32(q, 1); // one cursor
    const size_t at = q.size();
    q.resize(at + 50, 0);
    StoreI32(q.data(), static_cast<int>(at), 1234);
    std::memcpy(&q[at + 20], "hit", 3);
    const size_t info = q.size();
    q.resize(info + 488, 0);
    // The creation time lies at byte 352 of the information record, which the check of
    // pi_TimeCreated below depends on.
    StoreI32(q.data(), static_cast<int>(info + 352), 1500000000);
    // Replaces the header that MakeHd wrote and leaves the sample files beside it, since a "QAVH"
    // file carries no values of its own.
    WriteBytes((folder / "hdp" / "Q.HDP").string(), q);

    OlderArrangement f;
    f.files.push_back({(folder / "hdp").string(), "Q.HDP", "", 0});
    OlderTrack t;
    t.entries.push_back(OlderEntry{});
    f.tracks.push_back(t);
    services.Clear();
    ProjektInfo* a = Load(f.Build());
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(Said("Faux format"));
    PlayListEntry* e = Only(a, 0);
    ASSERT_NE(e, nullptr);
    ProjektInfo* source = e->ple_Projekt;
    EXPECT_EQ(source->pi_Size, 4000);
    EXPECT_EQ(source->pi_TrackCount, 2);
    EXPECT_EQ(source->pi_TimeCreated, 1500000000);
    PlayListEntry* hit = FindCursorEntry(source, "hit");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->ple_SourceStart, 1234);
}

// An older raw project file: tags, the 28-byte format header, the values of
// each track in turn (value i of track t is 7 i + t), a range, an empty
// second list, the cursors "S" and "hit", and the information record.
Bytes OlderRawProject(const char* tag, int32_t tracks, int32_t frames, bool withData) {
    Bytes q;
    PutText(q, "ZORP", 4);
    PutText(q, tag, 4);
    for (int32_t v : {11, 16, 2, tracks, frames, 44100, 0x41})
        PutI32(q, v);
    // With two tracks of 400 frames the values take 1600 bytes, from 36 to 1636, and the range
    // list follows directly. A reader that passed over a wrong number of bytes would misread the
    // lists.
    if (withData) {
        for (int32_t t = 0; t < tracks; ++t) {
            for (int32_t i = 0; i < frames; ++i) {
                // The low byte goes first, and one whole track follows the other. The largest
                // value used here is 7 * 399 + 1 = 2794, far from the 16-bit limit.
                const auto v = static_cast<uint16_t>(7 * i + t);
                q.push_back(static_cast<uint8_t>(v & 0xFF));
                q.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
    }
    PutI32(q, 1);
    const size_t range = q.size();
    q.resize(range + 62, 0);
    StoreI32(q.data(), static_cast<int>(range), 100);
    StoreI32(q.data(), static_cast<int>(range + 4), 300);
    std::memcpy(&q[range + 32], "Verse", 5);
    PutI32(q, 0);
    PutI32(q, 2);
    for (const auto& [position, name] : {std::pair{50, "S"}, std::pair{1234, "hit"}}) {
        const size_t at = q.size();
        q.resize(at + 50, 0);
        StoreI32(q.data(), static_cast<int>(at), position);
        std::memcpy(&q[at + 20], name, std::strlen(name));
    }
    const size_t info = q.size();
    q.resize(info + 488, 0);
    StoreI32(q.data(), static_cast<int>(info + 352), 1500000000);
    return q;
}

// The same ranges, cursors and creation time must come out whether a file is opened as a project
// or loaded as media. The 400 frames stored inside the "QAVR" file end up in memory, while the
// 4000 frames of the "QAVH" project stay on disk, as MEM_DISK shows.
TEST_F(LegacyProject, AnOlderRawProjectReadsItsValuesRangesCursorsAndRecordOnEveryRoad) {
    MakeHd("Q.HDP", (folder / "hdp").string(), 4000);
    CloseAll();
    const std::string qavh = (folder / "hdp" / "Q.HDP").string();
    WriteBytes(qavh, OlderRawProject("QAVH", 2, 4000, false));
    const std::string qavr = (folder / "R.RAW").string();
    WriteBytes(qavr, OlderRawProject("QAVR", 2, 400, true));
    struct Case {
        const char* what;
        std::string path;
        bool strict;
        int32_t frames;
        bool ram;
    };
    for (const Case& c : {Case{"QAVR opened as a RAM project", qavr, true, 400, true},
                          Case{"QAVR loaded as media into memory", qavr, false, 400, true},
                          Case{"QAVH loaded as media", qavh, false, 4000, false}}) {
        SCOPED_TRACE(c.what);
        services.Clear();
        services.AnswerNext(0); // "Projet RAM"
        ProjektInfo* p = c.strict ? OpenMediaFile(c.path.c_str(), nullptr, 1, 1)
                                  : LoadMediaFile(c.path.c_str(), 0, nullptr, 0.0f, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(Said("Faux format"));
        EXPECT_EQ(p->pi_Size, c.frames);
        EXPECT_EQ(p->pi_TrackCount, 2);
        EXPECT_EQ((p->pi_Flags & MEM_DISK) == 0, c.ram);
        EXPECT_EQ(p->pi_TimeCreated, 1500000000);
        PlayListEntry* verse = FindRangeEntry(p, "Verse");
        ASSERT_NE(verse, nullptr);
        EXPECT_EQ(verse->ple_SourceStart, 100);
        EXPECT_EQ(verse->ple_SourceEnd, 300);
        PlayListEntry* hit = FindCursorEntry(p, "hit");
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->ple_SourceStart, 1234);
        EXPECT_NE(hit->ple_Flags & 0x200, 0u);
        if (c.strict) {
            for (int32_t t = 0; t < 2; ++t) {
                // Frame 399 is the last one, so a track read too short would show here: 2793 is
                // expected on track 0 and 2794 on track 1. The pointer is freed before CloseAll
                // closes the project it reads.
                VPointer* w = CreateShortPointer(TrackAt(p, t), 399, VP_READ, "T", 1);
                EXPECT_EQ(CurrentShort(w), 399 * 7 + t) << "track " << t;
                FreeVPointer(w, "T", 1);
            }
        }
        CloseAll();
    }
}

// The arrangement is saved while its source is open and read back after CloseAll, so the file
// alone has to lead to the source. The object lies on track 1 and uses the source's track 1, which
// makes a fallback to track 0 visible on either side.
TEST_F(LegacyProject, APlayFileWrittenAndReadBackKeepsItsObjectsAndRate) {
    ProjektInfo* hd = MakeHd("P.HDP", (folder / "hdp").string());
    NewProjektParams r = ArrangementRecord("SONG.PLY", 2);
    r.np_Rate = 32000;
    ProjektInfo* a = NewDocumentFromRecord(&r);
    ASSERT_NE(a, nullptr);
    a->pi_Rate = 32000;
    ObjectRecord o;
    // The numbers agree with one another: the source span 10 to 4000 and the place 2000 to 5990
    // are both 3990 long, so the object lies inside its source of 5000 frames.
    o.sourceTrack = 1;
    o.sourceStart = 10;
    o.sourceEnd = 4000;
    o.start = 2000;
    o.end = 5990;
    o.fadeIn = 100;
    o.volume = 40000;
    std::snprintf(o.name, sizeof o.name, "Drum");
    CreateEntryFromRecord(TrackAt(a, 1), o, hd);
    ASSERT_EQ(SaveProject(1, a), 1);
    const std::string path = std::string(a->pi_Folder) + "/SONG.PLY";
    const Bytes bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "ZORPPLAY");
    CloseAll();

    services.Clear();
    ProjektInfo* back = LoadProject(path.c_str(), nullptr, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pi_Rate, 32000);
    EXPECT_EQ(TrackAt(back, 0)->si_EntryCount, 0);
    PlayListEntry* e = Only(back, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->ple_Name), "Drum");
    EXPECT_EQ(e->ple_SourceStart, 10);
    EXPECT_EQ(e->ple_End, 5990);
    EXPECT_EQ(e->ple_FadeIn, 100);
    EXPECT_EQ(e->ple_Volume, 40000);
    // The HD project was not open: it was loaded from the record's folder.
    EXPECT_EQ(std::string(e->ple_Projekt->pi_Folder), (folder / "hdp").string());
    EXPECT_EQ(e->ple_Sample, TrackAt(e->ple_Projekt, 1));
    EXPECT_NE(FindCursorEntry(back, "S"), nullptr);
    EXPECT_NE(FindCursorEntry(back, "E"), nullptr);
}

// The grid step is rate * 240 / (divisions * tempo). At 44100 the defaults of 4 and 120 give
// 22050, and 4 with 90 gives 29400. A tempo of NaN, infinity or 0 would leave no usable step, so
// it is read as 120, and 0 divisions are read as 4.
TEST_F(LegacyProject, ATempoOrGridTheDivisionCannotUseIsReadAsTheDefault) {
    struct Case {
        float tempo;
        int32_t divisions;
        double wantTempo;
        int32_t wantDivisions;
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 4, 120.0, 4},
        {std::numeric_limits<float>::infinity(), 4, 120.0, 4},
        {0.0f, 4, 120.0, 4},
        {90.0f, 0, 90.0, 4},
    };
    // One arrangement serves the whole loop, and only its two grid fields change between the
    // cases.
    OlderArrangement f = OneObject();
    for (const Case& c : cases) {
        f.infoTempo = c.tempo;
        f.infoDivisions = c.divisions;
        ProjektInfo* a = Load(f.Build());
        ASSERT_NE(a, nullptr);
        EXPECT_DOUBLE_EQ(a->pi_Tempo, c.wantTempo);
        EXPECT_EQ(a->pi_GridDivisions, c.wantDivisions);
        EXPECT_TRUE(std::isfinite(a->pi_SamplesPerBeat));
        EXPECT_DOUBLE_EQ(a->pi_SamplesPerBeat, 44100 * 240.0 / (c.wantDivisions * c.wantTempo));
        CloseProjekt(a);
    }
}

// A row is kept when it holds at least the file's tracks; otherwise the smallest row that does
// takes its place, so row 3 with twelve tracks gives row 8. Row numbers outside the table, -1 and
// 99, are replaced in the same way. A "PLAY" file stores no row, and its row comes from the track
// count alone.
TEST_F(LegacyProject, AMixerRowOfTooFewTracksGivesWayToTheSmallestRowThatHoldsThem) {
    struct Case {
        const char* tag;
        int32_t row;
        int tracks;
        int32_t wantRow;
    };
    const Case cases[] = {
        {"VIP ", 2, 3, 2},                       // four tracks hold three
        {"VIP ", 10, 3, 10},                     // so does another row of four
        {"VIP ", 0, 3, 2},                       // one track does not
        {"BRV1", 1, 3, 2},   {"VIP ", 13, 2, 1}, // a row of no tracks
        {"VIP ", -1, 1, 0},  {"VIP ", 99, 5, 3}, {"BRV1", 3, 12, 8},  {"VIP ", 0, 20, 12},
        {"PLAY", 0, 3, 2},   {"PLAY", 0, 12, 8}, {"PLAY", 0, 32, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " row " + std::to_string(c.row) + ", " +
                     std::to_string(c.tracks) + " tracks");
        Bytes b;
        // A "PLAY" file without objects: the track count, the length, an entry count of 0 for each
        // track and the rate.
        if (std::string(c.tag) == "PLAY") {
            PutText(b, "ZORP", 4);
            PutText(b, "PLAY", 4);
            PutI32(b, c.tracks);
            PutI32(b, 1000);
            for (int t = 0; t < c.tracks; ++t)
                PutI32(b, 0);
            PutI32(b, 44100);
        } else {
            OlderArrangement f;
            f.tag = c.tag;
            f.mixerRow = c.row;
            f.tracks.resize(static_cast<size_t>(c.tracks));
            for (OlderTrack& t : f.tracks)
                t.extras = 0;
            b = f.Build();
        }
        services.Clear();
        ProjektInfo* a = Load(b);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->pi_TrackCount, c.tracks);
        EXPECT_EQ(a->pi_MixerRow, &MixerChannelTable[c.wantRow]);
        EXPECT_NE(TrackAt(a, c.tracks - 1), nullptr);
        CloseProjekt(a);
    }
}

// Each case breaks one thing in a copy of a well-formed file, so a load that succeeds points to
// the check concerned. The offsets hold for exactly one file record, which puts the first track
// header at kFirstFileAt + 260 and the first entry 50 bytes further on.
TEST_F(LegacyProject, AFileWhoseCountsDoNotFitIsRefusedAndMakesNoArrangement) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; the offsets they use are
        // constants and need no capture.
        void (*damage)(Bytes&);
    };
    const Case cases[] = {
        {"no tracks", [](Bytes& b) { StoreI32(b.data(), kTracksAt, 0); }},
        {"33 tracks", [](Bytes& b) { StoreI32(b.data(), kTracksAt, 33); }},
        {"2^31 tracks", [](Bytes& b) { StoreU32(b.data(), kTracksAt, 0x80000000u); }},
        {"file count past the end", [](Bytes& b) { StoreI32(b.data(), kFilesAt, 5000); }},
        {"negative file count", [](Bytes& b) { StoreI32(b.data(), kFilesAt, -1); }},
        {"entry count past the end",
         [](Bytes& b) { StoreI32(b.data(), kFirstFileAt + 260, 0x01000000); }},
        {"extra records overflowing",
         [](Bytes& b) {
             // The count times the size is 2^60, which a multiplication in 32 bits would turn into
             // 0, as if there were nothing to skip. The loader has to notice that the product does
             // not fit in the file.
             StoreI32(b.data(), kFirstFileAt + 260 + 4, 0x40000000);
             StoreI32(b.data(), kExtraBytesAt, 0x40000000);
         }},
        {"negative extra size", [](Bytes& b) { StoreI32(b.data(), kExtraBytesAt, -12); }},
        {"rate 0", [](Bytes& b) { StoreI32(b.data(), kRateAt, 0); }},
        {"file number past the records",
         [](Bytes& b) { StoreU16(b.data(), kFirstFileAt + 260 + 50 + 30, 1); }},
        {"unterminated object name",
         [](Bytes& b) { std::memset(&b[kFirstFileAt + 260 + 50], 'x', 30); }},
        {"unterminated file name", [](Bytes& b) { std::memset(&b[kFirstFileAt + 130], 'n', 98); }},
        {"cut short", [](Bytes& b) { b.resize(kFirstFileAt + 260 + 20); }},
    };
    OlderArrangement f = OneObject();
    const Bytes good = f.Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        c.damage(b);
        services.Clear();
        EXPECT_EQ(Load(b), nullptr);
        EXPECT_TRUE(Said("Faux format"));
        // The count shows that no half-read arrangement stays open, even where the damage lies in
        // an entry, behind a sound header and file record.
        EXPECT_EQ(gAppState->as_ArrangementCount, 0);
    }
}

// The file claims more than eight million entries and then holds just the four bytes of the rate,
// so the count has to be checked against the bytes that are left.
TEST_F(LegacyProject, APlayFileWhoseCountsDoNotFitIsRefused) {
    Bytes b;
    PutText(b, "ZORP", 4);
    PutText(b, "PLAY", 4);
    PutI32(b, 1);
    PutI32(b, 1000);
    PutI32(b, 0x00800000); // entries the file does not hold
    PutI32(b, 44100);
    services.Clear();
    EXPECT_EQ(Load(b, "BAD.PLY"), nullptr);
    EXPECT_TRUE(Said("Faux format"));
    EXPECT_EQ(gAppState->as_ArrangementCount, 0);
}

// The save runs in a child process with a limit of 2048 bytes on the size of a file. The limit
// ends with the child, so the parent can go on to read the result and run further tests.
TEST_F(LegacyProject, APlayWriteCutShortKeepsTheEarlierFile) {
    ProjektInfo* hd = MakeHd("P.HDP", (folder / "hdp").string());
    NewProjektParams r = ArrangementRecord("CUT.PLY", 2);
    ProjektInfo* a = NewDocumentFromRecord(&r);
    ASSERT_NE(a, nullptr);
    ObjectRecord o;
    o.sourceEnd = 1000;
    o.end = 1000;
    // The write fails only if the file outgrows the limit of 2048 bytes, hence twenty objects.
    for (int i = 0; i < 20; ++i) {
        o.start = 1000 * i;
        o.end = o.start + 1000;
        CreateEntryFromRecord(TrackAt(a, 0), o, hd);
    }
    const std::string path = std::string(a->pi_Folder) + "/CUT.PLY";
    // Longer than the limit and filled with one value, so a file that was cut or partly
    // overwritten would differ from it.
    const Bytes earlier(5000, 0x5A);
    WriteBytes(path, earlier);
    // Empties the stdio buffers before the fork; otherwise both processes would hold the same
    // pending text and could print it twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A write past the limit raises SIGXFSZ, which by default ends the process. When the
        // signal is ignored the write fails with an error instead, and SaveProject gets to return
        // its result.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{2048, 2048};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The status 0 stands for a save that reported failure. _exit skips the exit handlers and
        // the stdio buffers inherited from the parent, so the child leaves no traces in the test's
        // output.
        _exit(SaveProject(1, a) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a cut write gives 0";
    // The return value alone is not enough: the earlier contents must still be there under the
    // same name, byte for byte.
    EXPECT_EQ(ReadBytes(path), earlier);
}

} // namespace
