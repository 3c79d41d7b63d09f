/*
 * Exercises clip and undo-clip projects, searches for where a project is used, online track files,
 * small import files and the saving of synthesizer state. The fixture builds projects from
 * creation records and places objects on tracks; the tests then write chunk files into the test's
 * folder and read them back into an arrangement that is already open. Results are checked in the
 * project, track and object fields and in the calls the recording services collected. A file is
 * closed after writing before it is opened again for reading, and several tests set program-wide
 * state such as folders, the player number or the synthesizer hooks.
 */
#include "arranger/model/project/clip_projects.h"

#include <gtest/gtest.h>

#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/chunk_io.h"
#include "arranger/model/files/import_folders.h"
#include "arranger/model/files/mmio_file.h"
#include "arranger/model/files/project_file_format.h"
#include "arranger/model/files/track_chunks.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/records.h"
#include "arranger/model/project/synth_instance.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/paths/paths.h"
#include "platform/mmio/mmio.h"
#include "project_file_fixture.h"

namespace {

// Builds the projects the tests start from. Sources run at 32000 and arrangements are made from
// records with 4, so the tests place objects on track indexes 0 to 3.
class ClipProjects : public ProjectFileTest {
protected:
    ProjektInfo* Physical(const char* name, uint32_t flags = MEM_RAM) {
        NewProjektParams r = PhysicalRecord(name, flags, 1000, 2, HDDirectory, 32000);
        return CreateProjekt(&r);
    }

    ProjektInfo* Arrangement(const char* name) {
        NewProjektParams r = ArrangementRecord(name, 4);
        return NewDocumentFromRecord(&r);
    }

    // Places an object that plays the first 500 samples of the source. Its end is start + 500, so
    // a start of 360000 ends at 360500.
    PlayListEntry* Place(ProjektInfo* a, int track, ProjektInfo* source, int32_t start) {
        ObjectRecord o;
        o.sourceEnd = 500;
        o.start = start;
        o.end = start + 500;
        return CreateEntryFromRecord(TrackAt(a, track), o, source);
    }
};

// The argument of FindClipProjekt picks the list: 1 finds the clip made from a physical project, 2
// the one made from an arrangement. A new clip replaces the earlier one of its own kind only.
TEST_F(ClipProjects, ClipsAreFoundByNameAndReplacedInTheirOwnList) {
    ProjektInfo* source = Physical("take.wav");
    ProjektInfo* clip = CreateClipProjekt(source, 300);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->pi_Size, 300);
    EXPECT_EQ(clip->pi_TrackCount, 2);
    EXPECT_EQ(clip->pi_Rate, 32000);
    EXPECT_EQ(FindClipProjekt(1), clip);
    ProjektInfo* arrangement = Arrangement("SONG.VIP");
    ProjektInfo* virtualClip = CreateClipProjekt(arrangement, 1000);
    ASSERT_NE(virtualClip, nullptr);
    EXPECT_EQ(FindClipProjekt(2), virtualClip);
    EXPECT_EQ(FindClipProjekt(1), clip) << "an arrangement clip leaves the physical one alone";

    // From here the pointer in clip must not be used, because the new physical clip takes its
    // place.
    ProjektInfo* second = CreateClipProjekt(source, 50);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FindClipProjekt(1), second);
    EXPECT_EQ(second->pi_Size, 50);
    int clips = 0;
    for (ProjektInfo* p : PhysicalProjects())
        clips += FindProjektByName("CLIP", 1) == p;
    EXPECT_EQ(clips, 1) << "names compare without case and there is one clip";

    // The undo clip takes over the marked range along with the full size of the source, unlike an
    // ordinary clip, whose size is passed in.
    source->pi_MarkedRange.mr_Start = 10;
    source->pi_MarkedRange.mr_End = 90;
    ProjektInfo* undo = CreateUndoClipProjekt(source);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(FindUndoClipProjekt(), undo);
    EXPECT_EQ(undo->pi_Size, source->pi_Size);
    EXPECT_EQ(undo->pi_MarkedRange.mr_End, 90);
}

TEST_F(ClipProjects, UsesOfAProjectAreFoundPerArrangementAndTrack) {
    ProjektInfo* used = Physical("used.wav");
    ProjektInfo* unused = Physical("other.wav");
    ProjektInfo* a = Arrangement("SONG.VIP");
    Place(a, 2, used, 0);
    EXPECT_EQ(ArrangementUsesProjekt(a, used), 1);
    EXPECT_EQ(ArrangementUsesProjekt(a, unused), 0);
    EXPECT_EQ(TrackUsesProjekt(a, used, 2), 1);
    EXPECT_EQ(TrackUsesProjekt(a, used, 1), 0);
    // The answer is the track's index within the given project. A track that belongs to another
    // project gives -1, and the test expects one internal error box by then.
    EXPECT_EQ(FindSampleInfoNum(used, TrackAt(used, 1)), 1);
    EXPECT_EQ(FindSampleInfoNum(used, TrackAt(a, 0)), -1);
    EXPECT_EQ(services.InternalErrors().size(), 1u);

    // Drops the calls made while building the projects, so the count below covers the refresh
    // alone.
    services.Clear();
    RefreshArrangementsUsing(used, 1);
    EXPECT_EQ(services.Count("RedrawArrangement"), 1);
    EXPECT_EQ(a->pi_Changes, 1);
    RefreshArrangementsUsing(a, 1);
    EXPECT_EQ(a->pi_Changes, 1) << "an arrangement as argument does nothing";
}

// The file is written with two objects and owner 3, then the track in memory is changed to three
// objects and owner 0. Reading has to bring back the written state, while track 3 keeps its one
// object.
TEST_F(ClipProjects, AnOnlineTrackFileReplacesOnlyItsTrack) {
    ProjektInfo* source = Physical("net.HDP", MEM_DISK);
    ProjektInfo* a = Arrangement("SONG.VIP");
    Place(a, 1, source, 100);
    Place(a, 1, source, 2000);
    Place(a, 3, source, 0);
    // Owner and name are set before writing so that the file carries them.
    TrackAt(a, 1)->si_Owner = 3;
    std::snprintf(TrackAt(a, 1)->si_OwnerName, kOwnerNameChars, "Ana");
    std::string path = Path("SONG01.ITR");
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    platform::MmioFile* f = OpenMmioFile(name, platform::kMmioCreate | platform::kMmioReadWrite, 1);
    ASSERT_EQ(WriteInternetTrackForm(a, TrackAt(a, 1), name, f, 1), 1);
    CloseMmioFile(f);
    Place(a, 1, source, 9000);
    TrackAt(a, 1)->si_Owner = 0;
    EXPECT_EQ(TrackAt(a, 1)->si_EntryCount, 3);

    f = OpenMmioFile(name, platform::kMmioRead, 1);
    EXPECT_EQ(ReadProject(name, f, 1, a, 0, 0, 0), a);
    CloseMmioFile(f);
    EXPECT_EQ(TrackAt(a, 1)->si_EntryCount, 2);
    EXPECT_EQ(TrackAt(a, 1)->si_Owner, 3);
    EXPECT_STREQ(TrackAt(a, 1)->si_OwnerName, "Ana");
    EXPECT_EQ(TrackAt(a, 3)->si_EntryCount, 1);

    // A track number outside the arrangement is refused.
    std::filesystem::copy_file(path, Path("SONG40.ITR"));
    // The bytes are the same as in SONG01.ITR, so only the name can cause the refusal: the digits
    // before the extension select the track.
    std::snprintf(name, sizeof name, "%s", Path("SONG40.ITR").c_str());
    f = OpenMmioFile(name, platform::kMmioRead, 1);
    services.Clear();
    EXPECT_EQ(ReadProject(name, f, 1, a, 0, 0, 0), nullptr);
    CloseMmioFile(f);
    EXPECT_EQ(services.Texts("MessageBox").at(0), "This is not a real Kelvor Brivio File!");
}

// The file's owner, 5, is also the program's own player number at the time of loading. The clash
// is settled by choosing a new number, here 77: the program's track 3 moves to 77, while the
// loaded track keeps 5.
TEST_F(ClipProjects, AnotherPlayersTrackLoadsGreyedAndAnOwnTrackTakesANewNumber) {
    std::filesystem::create_directories(folder / "internet");
    // LoadInternetProject gets only the arrangement and a track index, so the file must lie in
    // this program-wide folder under the name SONG01.ITR.
    std::snprintf(InternetDirectory, sizeof InternetDirectory, "%s", (folder / "internet").c_str());
    ProjektInfo* source = Physical("net.HDP", MEM_DISK);
    ProjektInfo* a = Arrangement("SONG.VIP");
    Place(a, 1, source, 100)->ple_Colour = 0x123456;
    // This object lies far out so that its end, 360000 + 500, sets the arrangement size checked
    // below.
    Place(a, 1, source, 360000);
    TrackAt(a, 1)->si_Owner = 5;
    TrackAt(a, 3)->si_Owner = 5;
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", Path("internet/SONG01.ITR").c_str());
    platform::MmioFile* f = OpenMmioFile(name, platform::kMmioCreate | platform::kMmioReadWrite, 1);
    ASSERT_EQ(WriteInternetTrackForm(a, TrackAt(a, 1), name, f, 1), 1);
    CloseMmioFile(f);
    // Only the entry list is passed here, so the track's count is reset separately to keep the two
    // in step. The two objects found later can then only come from the file.
    FreePlayListEntries(&TrackAt(a, 1)->si_Entries);
    TrackAt(a, 1)->si_EntryCount = 0;

    gAppState->as_PlayerNumber = 5;
    services.SetPlayerNumber(77);
    services.Clear();
    // Taken just before loading, so the check below measures the increase and does not depend on
    // how the setup counted.
    const int32_t changes = a->pi_Changes;
    EXPECT_EQ(LoadInternetProject(a, 1), 1);
    EXPECT_EQ(services.Count("ChoosePlayerNumber"), 1);
    EXPECT_EQ(gAppState->as_PlayerNumber, 77);
    EXPECT_EQ(TrackAt(a, 3)->si_Owner, 77) << "the program's other tracks pass to the new number";
    EXPECT_EQ(TrackAt(a, 1)->si_Owner, 5);
    ASSERT_EQ(TrackAt(a, 1)->si_EntryCount, 2);
    PlayListEntry* e = Entries(TrackAt(a, 1)).front();
    ASSERT_NE(e, nullptr);
    // The object's own colour is kept aside before grey replaces it, and the mask requires both
    // bits of 0x1800 to be set.
    EXPECT_EQ(e->ple_SavedColour, 0x123456u);
    EXPECT_EQ(e->ple_Colour, 0x1F1F1Fu);
    EXPECT_EQ(e->ple_Colour2, 0x7F7F7Fu);
    EXPECT_EQ(e->ple_Flags & 0x1800u, 0x1800u);
    EXPECT_EQ(a->pi_Size, 360500) << "the arrangement grows to its last object";
    EXPECT_EQ(a->pi_Changes, changes + 1);
    EXPECT_EQ(services.Count("RedrawTrack"), 1);

    EXPECT_EQ(LoadInternetProject(a, 4), 0);
}

TEST_F(ClipProjects, ObjectTempoAndNoticeFilesActOnTheOpenArrangement) {
    ProjektInfo* source = Physical("obj.wav");
    source->pi_FileNumber = 0;
    ProjektInfo* a = Arrangement("SONG.VIP");
    PlayListEntry* selected = Place(a, 0, source, 0);
    selected->ple_Flags |= PLE_SELECTED;
    // Wraps the body's chunks in one form. The End here closes that form, so a body must close
    // every list or chunk it begins itself.
    const auto write = [this](const char* file, auto body) {
        char name[kMaxPath];
        std::snprintf(name, sizeof name, "%s", Path(file).c_str());
        platform::MmioFile* f =
            OpenMmioFile(name, platform::kMmioCreate | platform::kMmioReadWrite, 1);
        ChunkWriter out(f, name);
        EXPECT_TRUE(out.BeginForm(kFormZorp));
        body(out);
        EXPECT_TRUE(out.End());
        CloseMmioFile(f);
    };
    // Returns what ReadProject gives: the open arrangement after an object file, null after a
    // tempo file. Track and position say where an object is dropped.
    const auto read = [this, a](const char* file, int32_t track, int32_t position) {
        char name[kMaxPath];
        std::snprintf(name, sizeof name, "%s", Path(file).c_str());
        platform::MmioFile* f = OpenMmioFile(name, platform::kMmioRead, 1);
        ProjektInfo* p = ReadProject(name, f, 1, a, track, position, 1);
        CloseMmioFile(f);
        return p;
    };

    // An object file dropped at 1000 on track 2: the object keeps its length.
    write("drop.obj", [](ChunkWriter& out) {
        out.Chunk(kChunkSobj, nullptr, 0);
        ObjectRecord o;
        o.sourceEnd = 400;
        o.start = 50;
        o.end = 450;
        uint8_t b[kObjectBytes];
        EncodeObject(o, b);
        out.BeginList(kListObjs);
        out.Chunk(kChunkObjc, b, kObjectBytes);
        out.End();
    });
    EXPECT_EQ(read("drop.obj", 2, 1000), a);
    ASSERT_EQ(TrackAt(a, 2)->si_EntryCount, 1);
    PlayListEntry* dropped = Entries(TrackAt(a, 2)).front();
    ASSERT_NE(dropped, nullptr);
    // The stored span 50 to 450 is 400 long, so the object now covers 1000 to 1400. The stored
    // start of 50 is replaced, not added.
    EXPECT_EQ(dropped->ple_Start, 1000);
    EXPECT_EQ(dropped->ple_End, 1400);

    // The tempo file: the skipped sub-chunk, then the tempo and its grid.
    const auto tempoFile = [](double bpm) {
        // Captures bpm by value because the returned writer runs after tempoFile has returned.
        return [bpm](ChunkWriter& out) {
            uint8_t skipped[16] = {};
            uint8_t tempo[kTempoBytes];
            StoreF64(tempo, 0, bpm);
            out.Begin(kChunkInun);
            out.Chunk(kChunkIssb, skipped, sizeof skipped);
            out.Chunk(kChunkIbpm, tempo, kTempoBytes);
            out.End();
        };
    };
    a->pi_GridDivisions = 4;
    write("tempo.iun", tempoFile(140.0));
    EXPECT_EQ(read("tempo.iun", 0, 0), nullptr) << "a tempo file makes no project";
    EXPECT_DOUBLE_EQ(a->pi_Tempo, 140.0);
    // With 4 grid divisions at 140 this is 10584000 / 560 = 18900 samples. The marked range below
    // ends at 42336000 / 140 = 302400, which is 16 such beats.
    EXPECT_DOUBLE_EQ(a->pi_SamplesPerBeat, 44100 * 240.0 / (4 * 140.0));
    EXPECT_EQ(a->pi_SnapOn, 1);
    EXPECT_EQ(a->pi_SnapMode, 2);
    EXPECT_EQ(a->pi_MarkedRange.mr_End, static_cast<int32_t>(44100 * 960.0 / 140.0));
    write("bad.iun", tempoFile(-5.0));
    read("bad.iun", 0, 0);
    // A negative tempo falls back to 120; the 140 from the previous file is not kept.
    EXPECT_DOUBLE_EQ(a->pi_Tempo, 120.0);

    // The notice file marks the selected objects.
    write("notice.ief", [](ChunkWriter& out) {
        uint8_t notice[24] = {};
        out.Chunk(kChunkInef, notice, sizeof notice);
    });
    read("notice.ief", 0, 0);
    // Testing both bits together shows that the selection is cleared as well as the mark being
    // set.
    EXPECT_EQ(selected->ple_Flags & (PLE_SELECTED | 0x400000u), 0x400000u);
}

TEST_F(ClipProjects, ASynthesizerWritesItsStateIntoTheOpenChunk) {
    NewProjektParams r{};
    r.np_Length = 1000;
    r.np_Bits = 16;
    r.np_Flags = SI_SYNTH;
    r.np_TrackCount = 1;
    r.np_Name = "Bass.syn";
    r.np_Folder = HDDirectory;
    r.np_Kind = KIND_PHYSICAL;
    r.np_Rate = 44100;
    ProjektInfo* synth = CreateProjekt(&r);
    ASSERT_NE(synth, nullptr);
    synth->pi_Saved = 1;
    ProjektInfo* a = Arrangement("SONG.VIP");
    PlayListEntry* e = Place(a, 0, synth, 0);
    // Static, so the hook below can use it without a capture.
    static const uint8_t state[5] = {1, 2, 3, 4, 5};
    SynthInstanceHooks hooks;
    // Reports success as 1 only when all five bytes were written. The hook writes just the raw
    // state; the chunk around it comes from the saving code.
    hooks.saveState = [](PlayListEntry*, platform::MmioFile* file) {
        return platform::MmioWrite(file, state, sizeof state) == 5 ? 1 : 0;
    };
    hooks.release = [](PlayListEntry* entry) { entry->ple_Synth = nullptr; };
    const SynthInstanceHooks previous = InstallSynthInstanceHooks(hooks);
    TSynthHostRecord record{};
    // The record lives on the test's stack, so the release hook only clears the pointer and frees
    // nothing.
    e->ple_Synth = &record;
    ASSERT_EQ(SaveProject(0, a), 1);
    std::vector<uint8_t> bytes = ReadBytes(std::string(VipDirectory) + "/SONG.VIP");
    bool found = false;
    for (size_t i = 0; i + 13 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "synt", 4) == 0) {
            // The id takes bytes 0 to 3, the length 4 to 7 and the state 8 to 12. The length
            // counts the 5 state bytes without the padding byte at 13.
            EXPECT_EQ(LoadU32(bytes.data(), static_cast<int>(i + 4)), 5u);
            EXPECT_EQ(std::memcmp(&bytes[i + 8], state, 5), 0);
            EXPECT_EQ(bytes[i + 13], 0) << "the odd chunk is padded";
            found = true;
        }
    EXPECT_TRUE(found);
    // Cleared before the record goes out of scope, so the object does not keep a dangling pointer
    // into teardown. The earlier hooks are put back because the installed set outlives the test.
    e->ple_Synth = nullptr;
    InstallSynthInstanceHooks(previous);
}

} // namespace
