/*
 * Writes projects to real files, closes them, loads them again and compares both the bytes and the
 * fields in memory. The fixture builds a disk project and an arrangement that draws on it; tests
 * save these, call CloseAll so that the load has to read from disk, and then load. The damage
 * tests patch a saved file at offsets given by FindChunk and check the message, the return value
 * and which projects stay open. Dialogs do not appear: services records their texts and gives the
 * answers that a test queued before the load.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/close_projects.h"
#include "arranger/model/tests/project_file_fixture.h"

namespace {

// Gives sample i the value (i * 37 + seed) % 30000 - 15000, between -15000 and 14999 for the small
// seeds used here. Tests work out the same formula to check a sample after loading. Neighbours
// differ and each track gets its own seed, so a shift by one sample or a swapped track shows up.
void Fill(SampleInfo* track, int32_t seed) {
    VPointer* w = CreateShortPointer(track, 0, VP_WRITE, "TEST", __LINE__);
    // A fatal assertion leaves this function but not the calling test, which goes on with an
    // unfilled track.
    ASSERT_NE(w, nullptr);
    for (int32_t i = 0; i < track->si_Length; ++i) {
        SetCurrentShort(w, static_cast<int16_t>((i * 37 + seed) % 30000 - 15000));
        // No step after the last sample, so the pointer does not move beyond the track's end.
        if (i + 1 < track->si_Length)
            StepOn(w);
    }
    FreeVPointer(w, "TEST", __LINE__);
}

// Opens and frees a pointer for one sample, so none is left on the track when the test closes the
// project.
int16_t ValueAt(SampleInfo* track, int32_t position) {
    VPointer* w = CreateShortPointer(track, position, VP_READ, "TEST", __LINE__);
    int16_t v = CurrentShort(w);
    FreeVPointer(w, "TEST", __LINE__);
    return v;
}

// Finds the data of the first chunk with this id in a file's bytes.
size_t FindChunk(const std::vector<uint8_t>& bytes, const char* id) {
    // Starts behind the 12 bytes of the form header (id, size, type) and compares at every byte
    // offset, not from chunk to chunk. The result points at the data: the size word is 4 bytes
    // before it and the id 8 bytes before it.
    for (size_t i = 12; i + 8 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], id, 4) == 0)
            return i + 8;
    // Cannot be mistaken for a hit, as the smallest offset found is 12 + 8 = 20.
    return 0;
}

// Holds the builders shared by the tests below. They return open projects, and a test decides
// itself when to save and when to close.
class ProjectRoundTrip : public ProjectFileTest {
protected:
    // Makes a disk project of two tracks with 5000 samples each and one cursor, and writes its
    // project file into the given folder. The tracks are filled with seeds 1 and 2, which tests
    // use to tell them apart after loading.
    ProjektInfo* MakeHd(const char* name, const std::string& where) {
        std::filesystem::create_directories(where);
        NewProjektParams r = PhysicalRecord(name, MEM_DISK, 5000, 2, where.c_str());
        ProjektInfo* p = CreateProjekt(&r);
        EXPECT_NE(p, nullptr);
        Fill(TrackAt(p, 0), 1);
        Fill(TrackAt(p, 1), 2);
        // Tests close this project and then open it again from its files, so its sample files have
        // to outlast the close.
        p->pi_Flags2 |= PI2_KEEP_FILES;
        NewCursorEntry(p, {1200, "hit"});
        std::string path = where + "/" + name;
        EXPECT_EQ(WriteProjectFile(p, path.c_str(), 0), 1);
        return p;
    }

    // Builds an unsaved arrangement of four tracks: two objects from wave on track 0, an envelope
    // on track 1 and one object from hd on track 2. Track 3 stays without objects. Many tests pass
    // the same project twice; hd needs two tracks, because its object reads the second one.
    ProjektInfo* MakeArrangement(ProjektInfo* wave, ProjektInfo* hd) {
        NewProjektParams r = ArrangementRecord("SONG.VIP", 4);
        ProjektInfo* a = NewDocumentFromRecord(&r);
        EXPECT_NE(a, nullptr);
        ObjectRecord o;
        o.sourceEnd = 900;
        o.start = 1000;
        o.end = 1900;
        o.fadeIn = 100;
        o.fadeOut = 50;
        o.volume = 40000;
        o.colour = 0x00102030;
        o.fadeShape1 = 2;
        std::snprintf(o.name, sizeof o.name, "Loop");
        o.id = 100001;
        CreateEntryFromRecord(TrackAt(a, 0), o, wave);
        // The record is used again, so the second object keeps the fades, volume, colour and name
        // of the first. Its 4000 samples are longer than the 900 of its source, which is why it
        // loops from 100 to 800.
        o.start = 5000;
        o.end = 9000;
        o.flags = PLE_LOOPED;
        o.loopStart = 100;
        o.loopEnd = 800;
        o.id = 100002;
        CreateEntryFromRecord(TrackAt(a, 0), o, wave);
        ObjectRecord h;
        // Counted from 0, so this is the track filled with seed 2.
        h.sourceTrack = 1;
        h.sourceStart = 10;
        h.sourceEnd = 4000;
        h.start = 20000;
        // 23990 - 20000 equals the 3990 samples between source positions 10 and 4000. Start, end
        // and source start are even, so the half-rate test can halve them without a remainder.
        h.end = 23990;
        h.volume = 65535;
        h.id = 100003;
        std::snprintf(h.name, sizeof h.name, "Drum");
        CreateEntryFromRecord(TrackAt(a, 2), h, hd);
        for (int t = 0; t < 4; ++t) {
            SampleInfo* s = TrackAt(a, t);
            s->si_Pan = t * 1000 - 2000;
            // Keeps the float pan in step with the integer one: -32768 gives 0, the middle about
            // 1. Track 0 has -2000, so 30768 * 3.0518509e-05 is about 0.939.
            s->si_Strip.cs_Pan = static_cast<float>((s->si_Pan + 32768) * 3.0518509e-05);
            s->si_Volume = 20000 + t;
            std::snprintf(s->si_TrackLabel, sizeof s->si_TrackLabel, "Track %d", t);
        }
        TrackAt(a, 1)->si_Strip.cs_EqBand2.gainDb = -3.5f;
        TrackAt(a, 1)->si_EnvelopeTarget = 2;
        // Three envelope points at 0, 1000 and 2000 with the values -5000, 3000 and 11000.
        for (int k = 0; k < 3; ++k) {
            PlayListEntry* node = CreatePlayListEntry("TEST", __LINE__);
            node->ple_Start = 1000 * k;
            node->ple_TopValue = 8000 * k - 5000;
            node->ple_Flags = k;
            AddTail(&TrackAt(a, 1)->si_PlayEntries, &node->ple_Node);
            // The count stands beside the list and AddTail gets the list alone, so it has to be
            // raised with each node.
            ++TrackAt(a, 1)->si_PlayEntryCount;
        }
        PlayListEntry* range = NewRangeEntry(a, {500, 7000, -30000, 30000, "Chorus"});
        range->ple_Colour = 0xFF;
        range->ple_EventChannel = -1;
        // The cursors named S and E come back after loading as the marked range, 44100 to 88200,
        // and still count as cursors.
        NewCursorEntry(a, {44100, "S"});
        NewCursorEntry(a, {88200, "E"});
        PlayListEntry* c = NewCursorEntry(a, {3000, "1"});
        std::snprintf(c->ple_CursorText, sizeof c->ple_CursorText, "intro");
        a->pi_Tempo = 98.5;
        a->pi_BeatsPerBar = 3;
        a->pi_SamplesPerBeat = 27000;
        a->pi_Mixer.mb_GainL = 0.75f;
        a->pi_Mixer.mb_EqBands[4] = {4.0f, 12000.0f, 0.7f};
        a->pi_Mixer.mb_EqStages[1].eq_C1 = 0.125f;
        a->pi_Mixer.mb_Comp[3] = 2.5f;
        a->pi_Mixer.mb_Reverb.rv_RoomSize = 0.6f;
        a->pi_VisibleTrackEnd = 3;
        a->pi_TimeCreated = 1600000000;
        return a;
    }

    // Called between a save and a load, so that the load reads the files and does not meet the
    // projects still in memory.
    void CloseAll() { CloseEveryProject(docTemplate); }
};

// Equal bytes after a second save cover fields that are not checked one by one. The field checks
// after it are still needed: a value lost in the first save would be missing from both files and
// leave them equal.
TEST_F(ProjectRoundTrip, AnArrangementSavedLoadedAndSavedAgainGivesTheSameBytes) {
    std::filesystem::create_directories(folder / "samples");
    const std::string samples = (folder / "samples").string();
    NewProjektParams r = PhysicalRecord("loop.wav", MEM_RAM, 1000, 1, samples.c_str());
    ProjektInfo* wave = CreateProjekt(&r);
    ASSERT_NE(wave, nullptr);
    Fill(TrackAt(wave, 0), 7);
    // Marks the RAM project as changed. Its wave file does not exist yet, so saving the
    // arrangement has to write it, which the check after the save confirms.
    wave->pi_Changes = 1;
    std::snprintf(wave->pi_SourcePath, kPathChars, "%s", Path("samples/loop.wav").c_str());
    ProjektInfo* hd = MakeHd("drum.HDP", (folder / "hdp").string());
    ProjektInfo* a = MakeArrangement(wave, hd);
    // Plug-in chains are carried as they are until the effects can build them.
    const std::vector<uint8_t> master = {'c', 'h', 'a', 'i', 'n', 0, 7};
    // Four bytes against seven in master: one even and one odd length. The pad byte behind an odd
    // chunk must not come back as part of the data.
    const std::vector<uint8_t> aux = {9, 8, 7, 6};
    KeepProjectChunk(a, kChunkMdrx, master.data(), static_cast<uint32_t>(master.size()));
    KeepProjectChunk(a, kChunkQ2dx, aux.data(), static_cast<uint32_t>(aux.size()));

    const std::string first = std::string(VipDirectory) + "/SONG.VIP";
    ASSERT_EQ(SaveProject(0, a), 1) << ::testing::PrintToString(services.Texts("MessageBox"));
    EXPECT_TRUE(std::filesystem::exists(Path("samples/loop.wav"))) << "a changed RAM source";
    const std::vector<uint8_t> saved = ReadBytes(first);
    // Before this the sources are still open, and the load below could find them without reading
    // anything.
    CloseAll();
    ASSERT_EQ(gAppState->as_PhysicalProjectCount, 0);

    services.Clear();
    ProjektInfo* loaded = LoadProject(first.c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr) << ::testing::PrintToString(services.Texts("MessageBox"));
    EXPECT_TRUE(services.Texts("MessageBox").empty());
    EXPECT_EQ(services.Texts("AddToRecentFileList"), std::vector<std::string>{first});
    // Three objects but two sources: the two objects made from loop.wav share one project.
    ASSERT_EQ(gAppState->as_PhysicalProjectCount, 2);

    ASSERT_EQ(SaveProject(0, loaded), 1) << "the save replaces the file it was loaded from";
    EXPECT_EQ(ReadBytes(first), saved);
    ASSERT_NE(FindProjectChunk(loaded, kChunkMdrx), nullptr);
    EXPECT_EQ(*FindProjectChunk(loaded, kChunkMdrx), master);
    ASSERT_NE(FindProjectChunk(loaded, kChunkQ2dx), nullptr);
    EXPECT_EQ(*FindProjectChunk(loaded, kChunkQ2dx), aux);
    // A chunk that was not kept must stay absent and not appear as an empty one.
    EXPECT_EQ(FindProjectChunk(loaded, kChunkQ1dx), nullptr);
    // Fixes the order of the chunks in the file. A missing mdrx or q2dx gives 0 and fails here as
    // well.
    EXPECT_LT(FindChunk(saved, "comp"), FindChunk(saved, "mdrx"));
    EXPECT_LT(FindChunk(saved, "mdrx"), FindChunk(saved, "q2dx"));

    EXPECT_EQ(loaded->pi_TrackCount, 4);
    EXPECT_DOUBLE_EQ(loaded->pi_Tempo, 98.5);
    EXPECT_EQ(loaded->pi_BeatsPerBar, 3);
    EXPECT_EQ(loaded->pi_VisibleTrackEnd, 3);
    // The save time comes from the fixture's fixed clock, so it cannot make the two saved files
    // differ.
    EXPECT_EQ(loaded->pi_TimeSaved, FixedClock());
    EXPECT_FLOAT_EQ(loaded->pi_Mixer.mb_EqBands[4].centreHz, 12000.0f);
    EXPECT_FLOAT_EQ(loaded->pi_Mixer.mb_EqStages[1].eq_C1, 0.125f);
    EXPECT_FLOAT_EQ(loaded->pi_Mixer.mb_Comp[3], 2.5f);
    EXPECT_FLOAT_EQ(loaded->pi_Mixer.mb_Reverb.rv_RoomSize, 0.6f);
    ASSERT_EQ(TrackAt(loaded, 0)->si_EntryCount, 2);
    PlayListEntry* e = EntryAt(&TrackAt(loaded, 0)->si_Entries, 0);
    EXPECT_EQ(e->ple_Start, 1000);
    EXPECT_EQ(e->ple_FadeIn, 100);
    EXPECT_EQ(e->ple_FadeOut, 50);
    EXPECT_EQ(e->ple_Volume, 40000);
    EXPECT_EQ(e->ple_FadeShape1, 2);
    EXPECT_STREQ(e->ple_Name, "Loop");
    EXPECT_EQ(EntryAt(&TrackAt(loaded, 0)->si_Entries, 1)->ple_LoopEnd, 800);
    EXPECT_TRUE(EntryAt(&TrackAt(loaded, 0)->si_Entries, 1)->ple_Flags & PLE_LOOPED);
    PlayListEntry* d = EntryAt(&TrackAt(loaded, 2)->si_Entries, 0);
    // The object must point into the track list of the reopened project, not merely at a track
    // with the same content.
    EXPECT_EQ(d->ple_Sample, TrackAt(d->ple_Projekt, 1)) << "the second track of the HD project";
    EXPECT_EQ(ValueAt(d->ple_Sample, 3), ValueAt(TrackAt(d->ple_Projekt, 1), 3));
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(TrackAt(loaded, t)->si_Pan, t * 1000 - 2000);
        EXPECT_FLOAT_EQ(TrackAt(loaded, t)->si_Strip.cs_Pan,
                        static_cast<float>((t * 1000 - 2000 + 32768) * 3.0518509e-05));
    }
    EXPECT_FLOAT_EQ(TrackAt(loaded, 1)->si_Strip.cs_EqBand2.gainDb, -3.5f);
    EXPECT_EQ(TrackAt(loaded, 1)->si_EnvelopeTarget, 2);
    ASSERT_EQ(TrackAt(loaded, 1)->si_PlayEntryCount, 3);
    // The last point, 8000 * 2 - 5000, shows that the order and the values of the envelope
    // survive.
    EXPECT_EQ(EnvelopePoints(TrackAt(loaded, 1)).back()->ple_TopValue, 11000);
    EXPECT_EQ(loaded->pi_RangeCount, 1);
    EXPECT_EQ(loaded->pi_CursorCount, 3);
    EXPECT_EQ(loaded->pi_MarkedRange.mr_Start, 44100);
    EXPECT_EQ(loaded->pi_MarkedRange.mr_End, 88200);
    ProjektInfo* loop = FindProjektByName("loop.wav", 1);
    ASSERT_NE(loop, nullptr);
    // The last sample of 1000, so the whole length was read: 999 * 37 + 7 = 36970, modulo 30000 is
    // 6970, less 15000 is -8030.
    EXPECT_EQ(ValueAt(TrackAt(loop, 0), 999), static_cast<int16_t>((999 * 37 + 7) % 30000 - 15000));
}

// The disk project keeps its samples in files of their own, the RAM project inside its project
// file. Both are loaded and written under a second name, and the copy must have the same bytes.
TEST_F(ProjectRoundTrip, HdAndRamProjectsRoundTripWithTheirSampleData) {
    MakeHd("take.HDP", (folder / "hdp").string());
    const std::string hdPath = Path("hdp/take.HDP");
    const std::vector<uint8_t> hdSaved = ReadBytes(hdPath);

    std::filesystem::create_directories(folder / "ram");
    const std::string ramFolder = (folder / "ram").string();
    NewProjektParams r = PhysicalRecord("pad.RAP", MEM_RAM, 3000, 2, ramFolder.c_str());
    ProjektInfo* ram = CreateProjekt(&r);
    Fill(TrackAt(ram, 0), 3);
    Fill(TrackAt(ram, 1), 4);
    NewRangeEntry(ram, {10, 20, -100, 100, "cut"});
    const std::string ramPath = Path("ram/pad.RAP");
    ASSERT_EQ(WriteProjectFile(ram, ramPath.c_str(), 0), 1);
    const std::vector<uint8_t> ramSaved = ReadBytes(ramPath);
    // Both are closed before either is opened, so the samples checked below come from disk.
    CloseAll();

    ProjektInfo* hd = OpenMediaFile(hdPath.c_str(), nullptr, 2, 1);
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(hd->pi_CursorCount, 1);
    // The last sample of the second track: 4999 * 37 + 2 = 184965, modulo 30000 is 4965, less
    // 15000 is -10035.
    EXPECT_EQ(ValueAt(TrackAt(hd, 1), 4999), static_cast<int16_t>((4999 * 37 + 2) % 30000 - 15000));
    // Goes into the same folder under another name, so equal bytes also mean that the file's own
    // name does not enter its content.
    ASSERT_EQ(WriteProjectFile(hd, Path("hdp/copy.HDP").c_str(), 0), 1);
    EXPECT_EQ(ReadBytes(Path("hdp/copy.HDP")), hdSaved);

    ProjektInfo* back = OpenMediaFile(ramPath.c_str(), nullptr, 1, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pi_TrackCount, 2);
    EXPECT_EQ(back->pi_RangeCount, 1);
    EXPECT_EQ(ValueAt(TrackAt(back, 1), 2999),
              static_cast<int16_t>((2999 * 37 + 4) % 30000 - 15000));
    ASSERT_EQ(WriteProjectFile(back, Path("ram/copy.RAP").c_str(), 0), 1);
    EXPECT_EQ(ReadBytes(Path("ram/copy.RAP")), ramSaved);
    CloseAll();

    // A stated length beyond the data is refused before memory is taken.
    std::vector<uint8_t> bytes = ramSaved;
    // The first word of the SRAP data is the length. 3001 is one sample more than was saved, the
    // smallest overrun there can be.
    StoreI32(bytes.data(), static_cast<int>(FindChunk(bytes, "SRAP")), 3001);
    WriteBytes(Path("ram/long.RAP"), bytes);
    services.Clear();
    EXPECT_EQ(OpenMediaFile(Path("ram/long.RAP").c_str(), nullptr, 1, 1), nullptr);
    EXPECT_EQ(services.Texts("MessageBox").at(0), "This is not a real Kelvor Brivio File!");
    // The refusal must not leave a half-made project open.
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 0);
}

TEST_F(ProjectRoundTrip, ANameTooLongForItsFieldIsRefusedWhenSaving) {
    // 98 letters and the ending make 102 characters. MakeHd still writes the project itself under
    // this name, so the limit is met when the arrangement has to list it.
    const std::string name = std::string(98, 'n') + ".HDP";
    ProjektInfo* hd = MakeHd(name.c_str(), (folder / "hdp").string());
    ProjektInfo* a = MakeArrangement(hd, hd);
    services.Clear();
    EXPECT_EQ(SaveProject(0, a), 0);
    ASSERT_FALSE(services.Texts("MessageBox").empty());
    // The message has to contain the name, so that the user can tell which source stops the save.
    EXPECT_NE(services.Texts("MessageBox")[0].find(name), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::string(VipDirectory) + "/SONG.VIP"));
}

// A linked video path longer than the project can hold is refused when it
// is linked and when a file brings it, never cut to the path of another
// file; one that fits goes through a save and a load unchanged.
TEST_F(ProjectRoundTrip, ALinkedVideoPathTooLongIsRefusedNotCut) {
    ProjektInfo* hd = MakeHd("A.HDP", (folder / "hdp").string());
    ProjektInfo* a = MakeArrangement(hd, hd);
    // 8 + 100 + 4 = 112 characters, which fit; the longer one has 8 + 150 + 4 = 162 and does not.
    const std::string fits = "/videos/" + std::string(100, 'v') + ".avi";
    const std::string longer = "/videos/" + std::string(150, 'w') + ".avi";
    services.Clear();
    EXPECT_EQ(SetProjektAviFile(a, longer.c_str()), 0);
    ASSERT_EQ(services.Texts("MessageBox").size(), 1u);
    EXPECT_NE(services.Texts("MessageBox")[0].find(longer), std::string::npos);
    // A refused link leaves the path empty. The shorter one is set after that, so the saved file
    // has a path to replace further down.
    EXPECT_EQ(std::string(a->pi_AviFile), "");
    ASSERT_EQ(SetProjektAviFile(a, fits.c_str()), 1);
    ASSERT_EQ(SaveProject(0, a), 1);
    const std::string path = std::string(VipDirectory) + "/SONG.VIP";
    CloseAll();
    ProjektInfo* loaded = LoadProject(path.c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::string(loaded->pi_AviFile), fits);
    CloseAll();
    // A file (of another writer) whose stored path is longer.
    std::vector<uint8_t> bytes = ReadBytes(path);
    const size_t proi = FindChunk(bytes, "PROI");
    ASSERT_NE(proi, 0u);
    // Offset 200 in PROI is where the video path starts. With its zero the long path takes 163
    // bytes and ends at 363, well before the video rate at 472, so the patch changes nothing but
    // the path.
    std::memcpy(&bytes[proi + 200], longer.c_str(), longer.size() + 1);
    WriteBytes(path, bytes);
    services.Clear();
    loaded = LoadProject(path.c_str(), nullptr, 0);
    // The arrangement loads without its video; the path is dropped and reported, not the whole
    // file.
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::string(loaded->pi_AviFile), "");
    ASSERT_FALSE(services.Texts("MessageBox").empty());
    EXPECT_NE(services.Texts("MessageBox")[0].find(longer), std::string::npos);
}

TEST_F(ProjectRoundTrip, AMovedHdProjectIsFoundOnAnotherDrive) {
    // Two folders play the drives D and E, so a move between drives is a plain rename here.
    drives.setDrive('D', (folder / "d").string());
    drives.setDrive('E', (folder / "e").string());
    std::filesystem::create_directories(folder / "e");
    ProjektInfo* hd = MakeHd("A.HDP", (folder / "d/SONGS").string());
    ProjektInfo* a = MakeArrangement(hd, hd);
    ASSERT_EQ(SaveProject(0, a), 1);
    CloseAll();
    // Moves the folder with the project and its sample files. The saved arrangement still holds
    // the path on D, but the folder keeps its name SONGS on E, which gives the search something to
    // match.
    std::filesystem::rename(folder / "d/SONGS", folder / "e/SONGS");

    services.Clear();
    ProjektInfo* loaded =
        LoadProject((std::string(VipDirectory) + "/SONG.VIP").c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(services.Count("MessageHelpDlg"), 0) << "found without asking";
    ASSERT_EQ(TrackAt(loaded, 2)->si_EntryCount, 1);
    ProjektInfo* found = EntryAt(&TrackAt(loaded, 2)->si_Entries, 0)->ple_Projekt;
    EXPECT_EQ(std::string(found->pi_Folder), (folder / "e/SONGS").string());
    // Reading a sample shows that the track files were found at the new place too: 10 * 37 + 1 -
    // 15000 = -14629.
    EXPECT_EQ(ValueAt(TrackAt(found, 0), 10), static_cast<int16_t>((10 * 37 + 1) % 30000 - 15000));
}

TEST_F(ProjectRoundTrip, AMissingFileIsReportedAndTheArrangementLoadsWithoutIt) {
    ProjektInfo* hd = MakeHd("gone.HDP", (folder / "hdp").string());
    ProjektInfo* a = MakeArrangement(hd, hd);
    ASSERT_EQ(SaveProject(0, a), 1);
    CloseAll();
    std::filesystem::remove_all(folder / "hdp");
    services.Clear();
    // Has to be queued before the load, because the question comes up inside that call.
    services.AnswerNext(2); // "Annuler"
    ProjektInfo* loaded =
        LoadProject((std::string(VipDirectory) + "/SONG.VIP").c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    // One question, though three objects use the missing file.
    ASSERT_EQ(services.Count("MessageHelpDlg"), 1);
    EXPECT_NE(services.Texts("MessageHelpDlg")[0].find("gone.HDP"), std::string::npos);
    EXPECT_EQ(TrackAt(loaded, 2)->si_EntryCount, 0);
}

TEST_F(ProjectRoundTrip, AFailedSaveKeepsThePreviousFile) {
    ProjektInfo* hd = MakeHd("keep.HDP", (folder / "hdp").string());
    ProjektInfo* a = MakeArrangement(hd, hd);
    ASSERT_EQ(SaveProject(0, a), 1);
    const std::string path = std::string(VipDirectory) + "/SONG.VIP";
    const std::vector<uint8_t> good = ReadBytes(path);
    // An object whose source track is not in its project stops the save.
    PlayListEntry* e = EntryAt(&TrackAt(a, 0)->si_Entries, 0);
    SampleInfo* real = e->ple_Sample;
    // Track 3 belongs to the arrangement itself and not to the object's project, so no source
    // track number can be written for it.
    e->ple_Sample = TrackAt(a, 3);
    services.Clear();
    EXPECT_EQ(SaveProject(0, a), 0);
    EXPECT_EQ(services.Texts("MessageBox").back(), LoadResString(1968));
    // Undoes the damage so that the arrangement is whole again when the fixture closes it.
    e->ple_Sample = real;
    // The failing save had the same target as the good one, so unchanged bytes mean that the old
    // file is not replaced before the new one is complete.
    EXPECT_EQ(ReadBytes(path), good);
    for (const auto& f : std::filesystem::directory_iterator(VipDirectory))
        EXPECT_EQ(f.path().filename(), "SONG.VIP") << "no temporary file is left";
}

// Saves one good file, then loads a damaged copy for each case. Damage to the structure must be
// refused with a message; a bad single value must be replaced by a usable one while the rest
// loads.
TEST_F(ProjectRoundTrip, DamagedFilesAreRefusedOrMadeSafe) {
    ProjektInfo* hd = MakeHd("d.HDP", (folder / "hdp").string());
    ProjektInfo* a = MakeArrangement(hd, hd);
    ASSERT_EQ(SaveProject(0, a), 1);
    const std::vector<uint8_t> good = ReadBytes(std::string(VipDirectory) + "/SONG.VIP");
    CloseAll();
    const size_t svip = FindChunk(good, "SVIP");
    const size_t proi = FindChunk(good, "PROI");
    const size_t objc = FindChunk(good, "objc");
    // The name field starts 130 bytes into the file record, behind the folder.
    const size_t name = FindChunk(good, "file") + 130;
    ASSERT_TRUE(svip && proi && objc);
    const char* bad = "This is not a real Kelvor Brivio File!";

    // One kind of damage and the expected result. The message is compared for refused files; the
    // cases that load leave it empty.
    struct Case {
        const char* what;
        // Gets the bytes and the offsets of SVIP, PROI, the first objc and the first file name. It
        // is a plain function pointer, so the lambdas capture nothing and need the offsets as
        // arguments. These were taken from the good file and fit each copy until it is changed.
        void (*damage)(std::vector<uint8_t>&, size_t, size_t, size_t, size_t);
        bool loads;
        std::string message;
    };
    // In SVIP the track count is at 8 and the version at 20. The word before the data is the chunk
    // size: setting it to 20 cuts off the version, so that chunk is refused. The unterminated name
    // fills the whole field with x and leaves no zero to end it.
    const Case cases[] = {
        {"truncated", [](auto& b, size_t, size_t, size_t, size_t) { b.resize(b.size() / 2); },
         false, bad},
        {"33 tracks",
         [](auto& b, size_t s, size_t, size_t, size_t) { StoreI32(b.data(), s + 8, 33); }, false,
         LoadResString(3100)},
        {"version 2",
         [](auto& b, size_t s, size_t, size_t, size_t) { StoreI32(b.data(), s + 20, 2); }, false,
         bad},
        {"short SVIP",
         [](auto& b, size_t s, size_t, size_t, size_t) { StoreU32(b.data(), s - 4, 20); }, false,
         bad},
        {"unterminated name",
         [](auto& b, size_t, size_t, size_t, size_t n) { std::memset(&b[n], 'x', kFileNameChars); },
         true, ""},
        {"tempo not a number",
         [](auto& b, size_t, size_t p, size_t, size_t) {
             // Offset 32 holds the tempo. NaN fails every ordered comparison, so a plain range
             // check written the wrong way round would let it through.
             StoreF32(b.data(), p + 32, std::numeric_limits<float>::quiet_NaN());
         },
         true, ""},
        {"empty loop",
         [](auto& b, size_t, size_t, size_t o, size_t) {
             // The flags are at 48, the loop start at 96 and the loop end at 100. Start and end
             // are both 50, a loop without length that playing could not advance through.
             StoreU32(b.data(), o + 48, PLE_LOOPED);
             StoreI32(b.data(), o + 96, 50);
             StoreI32(b.data(), o + 100, 50);
         },
         true, ""},
        {"gain out of range",
         [](auto& b, size_t, size_t, size_t o, size_t) {
             // The object's volume at 88 must come back as at most 65535.
             StoreI32(b.data(), o + 88, 0x7FFFFFFF);
             // The track's volume at 36 of the first trci chunk, driven to the other extreme; it
             // must come back as at least -32768.
             StoreI32(b.data(), FindChunk(b, "trci") + 36, -0x7FFFFFFF);
         },
         true, ""},
        {"view index out of range",
         [](auto& b, size_t, size_t p, size_t, size_t) {
             // The first word is the number of views. The loop below asks that the count stays
             // within kMaxViews, the active view below the count and the view mode below 2.
             StoreI32(b.data(), p, 7);
             StoreI32(b.data(), p + 4, 9);
             StoreI32(b.data(), p + 8, 1000);
         },
         true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes, svip, proi, objc, name);
        const std::string path = Path("damaged.VIP");
        WriteBytes(path, bytes);
        services.Clear();
        // Answers for the questions a damaged file name can bring up. They are queued for every
        // case, whether one is asked or not.
        services.AnswerNext(2);
        services.AnswerNext(2);
        ProjektInfo* p = LoadProject(path.c_str(), nullptr, 0);
        if (!c.loads) {
            EXPECT_EQ(p, nullptr);
            std::vector<std::string> boxes = services.Texts("MessageBox");
            // Searches all boxes, since a case may show others besides the expected one.
            EXPECT_NE(std::find(boxes.begin(), boxes.end(), c.message), boxes.end())
                << ::testing::PrintToString(boxes);
        } else {
            ASSERT_NE(p, nullptr);
            // A tempo that is not a number falls back to 120; the other cases keep the saved 98.5,
            // so repairing one value leaves its neighbours alone.
            EXPECT_DOUBLE_EQ(p->pi_Tempo,
                             std::string(c.what) == "tempo not a number" ? 120.0 : 98.5);
            EXPECT_LT(p->pi_ActiveView, p->pi_ViewCount);
            EXPECT_LE(p->pi_ViewCount, kMaxViews);
            EXPECT_LT(p->pi_ViewMode, 2);
            for (SampleInfo* t : Tracks(p)) {
                EXPECT_GE(t->si_Volume, -32768);
                for (PlayListEntry* entry : Entries(t)) {
                    // Both repairs are accepted: clearing the loop flag, or keeping it with an end
                    // behind the start.
                    if (entry->ple_Flags & PLE_LOOPED) {
                        EXPECT_GT(entry->ple_LoopEnd, entry->ple_LoopStart);
                    }
                    EXPECT_LE(entry->ple_Volume, 65535);
                }
            }
        }
        // Each case starts with nothing open, also after a refusal, so one damaged file cannot
        // influence the next.
        CloseAll();
    }
}

// Rewrites the first file record so that the arrangement lists itself as a source. Following that
// entry would load the same file again inside its own load.
TEST_F(ProjectRoundTrip, AFileListNamingAnArrangementDoesNotReadItInside) {
    ProjektInfo* hd = MakeHd("self.HDP", (folder / "hdp").string());
    ProjektInfo* a = MakeArrangement(hd, hd);
    ASSERT_EQ(SaveProject(0, a), 1);
    CloseAll();
    const std::string path = std::string(VipDirectory) + "/SONG.VIP";
    std::vector<uint8_t> bytes = ReadBytes(path);
    const size_t record = FindChunk(bytes, "file");
    // Clears both fields first, because the copies below bring no terminating zero and would leave
    // the end of a longer old name behind them.
    std::memset(&bytes[record], 0, kFileFolderChars + kFileNameChars);
    std::memcpy(&bytes[record], VipDirectory, std::strlen(VipDirectory));
    std::memcpy(&bytes[record + kFileFolderChars], "SONG.VIP", 8);
    // The kind is a two-byte field at 258, right behind the name, so a four-byte store would spill
    // into what follows.
    StoreI16(bytes.data(), static_cast<int>(record + 258), 1);
    WriteBytes(path, bytes);
    services.AnswerNext(2);
    ProjektInfo* loaded = LoadProject(path.c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    // One arrangement: the entry was not opened as a second one. The objects that depended on it
    // are left out.
    EXPECT_EQ(gAppState->as_ArrangementCount, 1);
    EXPECT_EQ(TrackAt(loaded, 2)->si_EntryCount, 0);
}

TEST_F(ProjectRoundTrip, AListedFileThatBecameAnArrangementLeavesTheLoadedOneAlive) {
    ProjektInfo* hd = MakeHd("B.HDP", (folder / "hdp").string());
    ProjektInfo* a = MakeArrangement(hd, hd);
    ASSERT_EQ(SaveProject(0, a), 1);
    CloseAll();
    // B.HDP rewritten since the arrangement was saved: still an HD project by
    // its first header, with an arrangement header after it.
    const std::string song = std::string(VipDirectory) + "/SONG.VIP";
    const std::string b = (folder / "hdp/B.HDP").string();
    const std::vector<uint8_t> songBytes = ReadBytes(song);
    const size_t header = FindChunk(songBytes, "SVIP");
    ASSERT_GT(header, 0u);
    const uint32_t size = LoadU32(songBytes.data(), static_cast<int>(header - 4));
    std::vector<uint8_t> bytes = ReadBytes(b);
    // The size at offset 4 counts what follows the first 8 bytes. The append below lands directly
    // behind the last chunk only if the form ends with the file.
    ASSERT_EQ(LoadU32(bytes.data(), 4) + 8, bytes.size()) << "the form ends the file";
    // Copies the whole chunk: 8 bytes of id and size before the data, the data, and the pad byte
    // that follows an odd size.
    bytes.insert(bytes.end(), songBytes.begin() + static_cast<long>(header - 8),
                 songBytes.begin() + static_cast<long>(header + size + (size & 1)));
    // The form has to grow with the file, or the added chunk would lie outside it and not be read
    // as part of it.
    StoreI32(bytes.data(), 4, static_cast<int32_t>(bytes.size() - 8));
    WriteBytes(b, bytes);

    services.Clear();
    ProjektInfo* loaded = LoadProject(song.c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(gAppState->as_ArrangementCount, 1);
    // Checks the list and not just the returned pointer: the stray header in B.HDP must neither
    // close nor replace the arrangement being loaded.
    EXPECT_EQ(Arrangements().front(), loaded) << "the loaded one is listed";
    EXPECT_STREQ(loaded->pi_Name, "SONG.VIP");
    EXPECT_EQ(services.Texts("MessageBox"),
              std::vector<std::string>{"This is not a real Kelvor Brivio File!"});
    // The half-read B.HDP is not left open; the project is made again from
    // its sample file, as for any project file that cannot be read.
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 1);
    ASSERT_EQ(TrackAt(loaded, 2)->si_EntryCount, 1);
    EXPECT_EQ(EntryAt(&TrackAt(loaded, 2)->si_Entries, 0)->ple_Projekt, PhysicalProjects().front());
}

// The window of a loaded arrangement is made while its project is still
// empty; once read, the arrangement is drawn again with its objects.
TEST_F(ProjectRoundTrip, ALoadedArrangementIsDrawnAgainOnceRead) {
    ProjektInfo* hd = MakeHd("D.HDP", (folder / "hdp").string());
    ASSERT_EQ(SaveProject(0, MakeArrangement(hd, hd)), 1);
    CloseAll();
    services.Clear();
    ProjektInfo* loaded =
        LoadProject((std::string(VipDirectory) + "/SONG.VIP").c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    std::vector<int64_t> drawn;
    // Keeps the arguments of the last redraw, so an early one for the still empty arrangement does
    // not decide the result.
    for (const auto& call : services.Calls())
        if (call.what == "RedrawArrangement")
            drawn = call.args;
    ASSERT_FALSE(drawn.empty());
    // The recorded arguments are 64-bit integers; the project is recognised by its address.
    EXPECT_EQ(drawn[0], static_cast<int64_t>(reinterpret_cast<intptr_t>(loaded)));
}

// Found by fuzzing: the second header closed the empty arrangement the first
// had made, and the reading went on in the freed record.
TEST_F(ProjectRoundTrip, AnArrangementFileWithItsHeaderTwiceIsRefused) {
    ProjektInfo* hd = MakeHd("C.HDP", (folder / "hdp").string());
    ASSERT_EQ(SaveProject(0, MakeArrangement(hd, hd)), 1);
    CloseAll();
    const std::string song = std::string(VipDirectory) + "/SONG.VIP";
    std::vector<uint8_t> bytes = ReadBytes(song);
    const size_t header = FindChunk(bytes, "SVIP");
    ASSERT_GT(header, 0u);
    const uint32_t size = LoadU32(bytes.data(), static_cast<int>(header - 4));
    const auto first = bytes.begin() + static_cast<long>(header - 8);
    // A separate copy, because inserting a range of a vector into that same vector is not allowed
    // and may move the bytes being read.
    const std::vector<uint8_t> chunk(first, first + 8 + size + (size & 1));
    // Placed directly behind the original, so the second header arrives before any track or object
    // has been read.
    bytes.insert(bytes.begin() + static_cast<long>(header + size + (size & 1)), chunk.begin(),
                 chunk.end());
    StoreI32(bytes.data(), 4, static_cast<int32_t>(bytes.size() - 8));
    WriteBytes(song, bytes);

    services.Clear();
    EXPECT_EQ(LoadProject(song.c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(services.Texts("MessageBox"),
              std::vector<std::string>{"This is not a real Kelvor Brivio File!"});
    // What the first header made stays listed, as after any damaged
    // arrangement, and is still whole.
    ASSERT_EQ(gAppState->as_ArrangementCount, 1);
    EXPECT_EQ(Arrangements().front()->pi_Kind, KIND_ARRANGEMENT);
}

TEST_F(ProjectRoundTrip, AnHdProjectIsDeletedWithItsTrackFiles) {
    MakeHd("bin.HDP", (folder / "hdp").string());
    CloseAll();
    // Counts the directory afresh at each call, so the same lambda serves before and after the
    // deletion.
    const auto count = [this] {
        return std::distance(std::filesystem::directory_iterator(folder / "hdp"),
                             std::filesystem::directory_iterator());
    };
    EXPECT_EQ(count(), 5) << "project file, two sample and two overview files";
    EXPECT_EQ(DeleteHdProjektFiles(Path("hdp/bin.HDP").c_str()), 1);
    // The sample and overview files go with the project file; the folder itself stays, or listing
    // it would throw.
    EXPECT_EQ(count(), 0);
    WriteBytes(Path("plain.wav"), {'R', 'I', 'F', 'F'});
    services.Clear();
    // Returns 1 here as well, so the result alone does not tell that the file was spared. The
    // message and the file still on disk do.
    EXPECT_EQ(DeleteHdProjektFiles(Path("plain.wav").c_str()), 1);
    EXPECT_EQ(services.Texts("MessageBox").at(0), LoadResString(1839));
    EXPECT_TRUE(std::filesystem::exists(Path("plain.wav")));
}

TEST_F(ProjectRoundTrip, ALowRateArrangementSwitchesHalfRateModeOn) {
    ProjektInfo* hd = MakeHd("half.HDP", (folder / "hdp").string());
    ProjektInfo* a = MakeArrangement(hd, hd);
    ASSERT_EQ(SaveProject(0, a), 1);
    // Changes the rate alone and saves under a second name. Both files now hold the same
    // positions, SONG.VIP at the original rate and LOW.VIP at 22050.
    a->pi_Rate = 22050;
    std::snprintf(a->pi_Name, kPathChars, "LOW.VIP");
    ASSERT_EQ(SaveProject(0, a), 1);
    CloseAll();

    // An arrangement without objects, open when the load starts. The load is expected to close it,
    // which leaves one arrangement instead of two.
    NewProjektParams empty = ArrangementRecord("NEW.VIP", 2);
    ASSERT_NE(NewDocumentFromRecord(&empty), nullptr);
    ProjektInfo* low = LoadProject((std::string(VipDirectory) + "/LOW.VIP").c_str(), nullptr, 0);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(gAppState->as_ArrangementCount, 1) << "the empty new arrangement was closed";
    EXPECT_TRUE(OptionFlags & 0x80000);
    // Stored at 22050 already, so its positions are taken as they are.
    EXPECT_EQ(EntryAt(&TrackAt(low, 2)->si_Entries, 0)->ple_Start, 20000);

    // Loaded while the mode is on, so it is converted to 22050. Positions are halved: 20000 to
    // 10000, 23990 to 11995, and the source start from 10 to 5.
    ProjektInfo* high = LoadProject((std::string(VipDirectory) + "/SONG.VIP").c_str(), nullptr, 0);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->pi_Rate, 22050);
    PlayListEntry* e = EntryAt(&TrackAt(high, 2)->si_Entries, 0);
    EXPECT_EQ(e->ple_Start, 10000);
    EXPECT_EQ(e->ple_End, 11995);
    EXPECT_EQ(e->ple_SourceStart, 5);
}

} // namespace

namespace {
// A WAVE file loaded into memory and placed on an arrangement is its own
// saved copy: the arrangement saves and reopens without touching it.
TEST_F(ProjectRoundTrip, AWaveLoadedIntoMemorySavesWithTheArrangementAndStaysUntouched) {
    std::filesystem::create_directories(folder / "samples");
    const std::string samples = (folder / "samples").string();
    const std::string path = Path("samples/tone.wav");
    {
        NewProjektParams r = PhysicalRecord("tone.wav", MEM_RAM, 1000, 1, samples.c_str());
        ProjektInfo* made = CreateProjekt(&r);
        ASSERT_NE(made, nullptr);
        Fill(TrackAt(made, 0), 3);
        ASSERT_EQ(SaveWaveFile(path.c_str(), made), 1);
        // Removes the project the file was made from, so LoadMediaFile below has to read the file
        // and cannot return the open project.
        DeleteProjekt(made);
    }
    const std::vector<uint8_t> file = ReadBytes(path);
    // Taken besides the bytes, since a rewrite with the same content would change nothing but the
    // time.
    const auto time = std::filesystem::last_write_time(path);
    // Unlike the changed RAM source in the first test, this project is as its file holds it, so
    // saving the arrangement has no reason to write it.
    ProjektInfo* wave = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(wave, nullptr);
    ProjektInfo* hd = MakeHd("drum.HDP", (folder / "hdp").string());
    ProjektInfo* a = MakeArrangement(wave, hd);
    ASSERT_EQ(SaveProject(0, a), 1) << ::testing::PrintToString(services.Texts("MessageBox"));
    EXPECT_TRUE(services.Texts("MessageBox").empty());
    EXPECT_EQ(ReadBytes(path), file);
    EXPECT_EQ(std::filesystem::last_write_time(path), time);
    const std::string vip = std::string(VipDirectory) + "/SONG.VIP";
    CloseAll();
    ProjektInfo* loaded = LoadProject(vip.c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr) << ::testing::PrintToString(services.Texts("MessageBox"));
    // The wave that the arrangement's own load brought in must count as saved too, not just one
    // opened by hand.
    ASSERT_EQ(SaveProject(0, loaded), 1) << "saved again as loaded";
}
} // namespace
