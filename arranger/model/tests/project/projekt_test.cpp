/*
 * Runs projects through their whole life: creation, reopening from disk, inserting sample projects
 * into arrangements, undo and redo, and deletion. The model code works on real files and on shared
 * globals such as gAppState, OptionFlags and UndoDepth, while services records the message boxes
 * and saves that the tests count. ProjektTest cases build their own projects; ArrangementTest
 * cases start from a sample project and an arrangement made in SetUp. An insert takes its sound
 * from the active sample project in gAppState, so that pointer has to be set before the call.
 */
#include "arranger/model/project/arrangement/projekt.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "arranger/model/core/memory.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

SampleInfo* Track(ProjektInfo* p, int i) {
    return TrackAt(p, i);
}

// An empty list has to give null here, which the insert test uses to show that a track received
// nothing.
PlayListEntry* First(ListHead& list) {
    return NodeRange<PlayListEntry>(&list).front();
}

class ProjektTest : public ModelTest {};

// Takes the memory counters before anything exists and compares them after both projects are gone.
// The steps between create an object, a cursor and an undo copy, so that deleting the song has to
// give those back too.
TEST_F(ProjektTest, CreatingAndDeletingGivesEveryCounterBackExceptThePools) {
    std::array<int32_t, kMemTypeCount> start{};
    for (int t = 0; t < kMemTypeCount; ++t)
        start[t] = GetMemTypeCounter(t);

    NewProjektParams rp = Physical("Loop.HDP", MEM_DISK, 60000, 2);
    ProjektInfo* sample = CreateProjekt(&rp);
    NewProjektParams ra = Arrangement("Song.VIP", 2, 4);
    ProjektInfo* song = CreateProjekt(&ra);
    ASSERT_NE(sample, nullptr);
    ASSERT_NE(song, nullptr);
    gAppState->as_ActivePhysicalProject = sample;
    ASSERT_NE(InsertProjektIntoArrangement(song, 1000, 0, 0xFFFFFF, 0, 0), nullptr);
    CursorParams s{0, "S"};
    NewCursorEntry(song, s);
    CreateUndoProjekt(song);
    // The song is deleted first because its objects point to tracks of the sample project.
    DeleteProjekt(song);
    DeleteProjekt(sample);

    for (int t = 0; t < kMemTypeCount; ++t) {
        // This skips the whole span of pool types, both ends included, so it depends on the order
        // in which the memory types are numbered.
        if (t >= MemPlayListEntries && t <= MemBlockPool) {
            continue; // the pools stay for the run
        }
        EXPECT_EQ(GetMemTypeCounter(t), start[t]) << "memory type " << t;
    }
    EXPECT_EQ(gAppState->as_PageCount, 2);
    // A pool holds 50 entries, so the two counts agree only when no entry is still taken.
    EXPECT_EQ(gAppState->as_FreePlayListCount, gAppState->as_PlayListPoolCount * 50);
}

// Fifty entries use up the first pool. One more brings in a second pool of 50 and takes one from
// it, which leaves 49 free.
TEST_F(ProjektTest, The51stEntryMakesASecondPool) {
    std::vector<PlayListEntry*> taken;
    for (int i = 0; i < 50; ++i)
        taken.push_back(CreatePlayListEntry(__FILE__, __LINE__));
    EXPECT_EQ(gAppState->as_PlayListPoolCount, 1);
    EXPECT_EQ(gAppState->as_FreePlayListCount, 0);
    taken.push_back(CreatePlayListEntry(__FILE__, __LINE__));
    EXPECT_EQ(gAppState->as_PlayListPoolCount, 2);
    EXPECT_EQ(gAppState->as_FreePlayListCount, 49);
    // A fresh entry is not all zero: volume, colour, stretch and the video fields have starting
    // values of their own. They are read from the entry that came out of the second pool.
    const PlayListEntry* e = taken.back();
    EXPECT_EQ(e->ple_Volume, 65535);
    EXPECT_EQ(e->ple_Colour, 110u << 16);
    EXPECT_EQ(e->ple_VideoRect[3], -1);
    EXPECT_EQ(e->ple_VideoParams2[5], 100u);
    EXPECT_FLOAT_EQ(e->ple_Stretch, 1.0f);
    for (PlayListEntry* p : taken)
        FreePlayListEntry(p);
    // Freed entries go back to their pools and the pools themselves are kept, so 2 * 50 = 100 are
    // free.
    EXPECT_EQ(gAppState->as_FreePlayListCount, 100);
}

TEST_F(ProjektTest, ADiskProjectOpenTwiceGivesTheMessage) {
    NewProjektParams r = Physical("Twice.HDP", MEM_DISK, 1000);
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::filesystem::exists(FilePath("Twice.HDP"))); // saved at once
    // The same record is used again while the first project is still open. The refusal is a null
    // result together with exactly one message, and the first project stays valid for the delete
    // below.
    EXPECT_EQ(CreateProjekt(&r), nullptr);
    ASSERT_EQ(services.Texts("MessageBox").size(), 1u);
    // The text is compared byte for byte in a single-byte encoding, where 0xEA is the e with
    // circumflex. The file names in the later tests use UTF-8 instead.
    EXPECT_EQ(services.Texts("MessageBox")[0], "Impossible d'ouvrir deux fois le m\xEAme projet");
    DeleteProjekt(p);
}

TEST_F(ProjektTest, TracksOfANewProjectAreLabelledAndPanned) {
    // With SI_LEFT, two tracks form a left and right pair: the first is panned to the lowest
    // 16-bit value and the second to the highest. Their labels count from 1, while the unflagged
    // project below gets a different label that counts from 0.
    NewProjektParams r = Physical("Stereo.RAP", MEM_RAM | SI_LEFT, 1000, 2);
    ProjektInfo* p = CreateProjekt(&r);
    EXPECT_STREQ(Track(p, 0)->si_TrackLabel, "L:  1");
    EXPECT_STREQ(Track(p, 1)->si_TrackLabel, "L:  2");
    EXPECT_EQ(Track(p, 0)->si_Pan, -32768);
    EXPECT_EQ(Track(p, 1)->si_Pan, 32767);
    // One overview value stands for 128 frames. The division drops the rest, so 1000 frames give 7
    // values and the last 104 frames add none.
    EXPECT_EQ(Track(p, 0)->si_Overview->si_Length, 1000 / 128);
    EXPECT_EQ(Track(p, 0)->si_Overview->si_OverviewLevel, 1);
    DeleteProjekt(p);
    NewProjektParams plain = Physical("Plain.RAP", MEM_RAM, 1000, 1);
    p = CreateProjekt(&plain);
    EXPECT_STREQ(Track(p, 0)->si_TrackLabel, "Igitt:  0");
    DeleteProjekt(p);
}

// PI2_KEEP_FILES decides what deleting a project does to its files on disk. A newly made project
// lacks it and loses its sample file; a project opened from existing files gets it by itself.
TEST_F(ProjektTest, ClosingKeepsFilesThatExistedAndDeletesNewOnes) {
    NewProjektParams made = Physical("Made.HDP", MEM_DISK, 1000);
    ProjektInfo* p = CreateProjekt(&made);
    // A sample file takes the project's name with the extension replaced by S, the track number
    // from 0 and a degree sign. The overview files in the tests below use H in place of S.
    const std::string sampleFile = FilePath("Made.S0\xC2\xB0"); // the degree sign in UTF-8
    ASSERT_TRUE(std::filesystem::exists(sampleFile));
    DeleteProjekt(p);
    EXPECT_FALSE(std::filesystem::exists(sampleFile));

    // The same files made again, then opened as existing files.
    p = CreateProjekt(&made);
    // Without the flag this close would delete the very files that the next creation has to open.
    p->pi_Flags2 |= PI2_KEEP_FILES;
    DeleteProjekt(p);
    NewProjektParams opened = Physical("Made.HDP", MEM_DISK | SI_OPEN_EXISTING, 1000);
    p = CreateProjekt(&opened);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->pi_Flags2 & PI2_KEEP_FILES);
    EXPECT_EQ(p->pi_NewFile, 0);
    DeleteProjekt(p);
    EXPECT_TRUE(std::filesystem::exists(sampleFile));
}

// Only the second track's sample file is removed, so the open can find the first track's files
// before it fails. The failure must neither save the project nor delete what was found.
TEST_F(ProjektTest, OpeningAProjectWithAMissingFileFailsWithoutWritingAnything) {
    NewProjektParams made = Physical("Pair.HDP", MEM_DISK, 1000, 2);
    ProjektInfo* p = CreateProjekt(&made);
    p->pi_Flags2 |= PI2_KEEP_FILES;
    DeleteProjekt(p);
    std::filesystem::remove(FilePath("Pair.S1\xC2\xB0"));
    // Forgets the calls recorded while the project was made, so the count below covers the failed
    // open alone.
    services.Clear();
    NewProjektParams opened = Physical("Pair.HDP", MEM_DISK | SI_OPEN_EXISTING, 1000, 2);
    EXPECT_EQ(CreateProjekt(&opened), nullptr);
    EXPECT_EQ(services.Count("SaveProjekt"), 0);
    EXPECT_TRUE(std::filesystem::exists(FilePath("Pair.S0\xC2\xB0")));
    EXPECT_TRUE(std::filesystem::exists(FilePath("Pair.H0\xC2\xB0")));
}

TEST_F(ProjektTest, OverviewsOfAnOpenedProjectAreComputedWhereNoFileHoldsThem) {
    NewProjektParams made = Physical("Peaks.HDP", MEM_DISK, 32768);
    ProjektInfo* p = CreateProjekt(&made);
    // A single value of 1000 is written at frame 20000, so each overview level has one known place
    // where that peak must show up.
    VPointer* w = CreateShortPointer(Track(p, 0), 20000, VP_WRITE, __FILE__, __LINE__);
    WriteSampleValue(w, 1000.0f);
    FreeVPointer(w, __FILE__, __LINE__);
    p->pi_Flags2 |= PI2_KEEP_FILES;
    DeleteProjekt(p);
    // With the overview file gone, the values read below can only come from the samples.
    std::filesystem::remove(FilePath("Peaks.H0\xC2\xB0"));

    NewProjektParams opened = Physical("Peaks.HDP", MEM_DISK | SI_OPEN_EXISTING, 32768);
    p = CreateProjekt(&opened);
    ASSERT_NE(p, nullptr);
    SampleInfo* first = Track(p, 0)->si_Overview;
    ASSERT_NE(first, nullptr);
    struct Level {
        SampleInfo* overview;
        int32_t index;
    };
    // Each level condenses the one under it by 128. Frame 20000 falls into value 156 of the first
    // level, and 156 / 128 puts it into value 1 of the second, so the peak has to pass through
    // both.
    for (const Level& l :
         {Level{first, 20000 / 128}, Level{first->si_Overview, 20000 / 128 / 128}}) {
        VPointer* r = CreateShortPointer(l.overview, l.index, VP_READ, __FILE__, __LINE__);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ReadSampleValue(r), 1000.0f) << l.overview->si_OverviewLevel;
        FreeVPointer(r, __FILE__, __LINE__);
    }
    DeleteProjekt(p);
}

// A swap exchanges the names of the two projects and of their files on disk. The undo project has
// two tracks, so several files have to be renamed and a failure may come after some have already
// moved. Names, files and the undo holder must then all be as they were before the call.
TEST_F(ProjektTest, SwappingWithTheUndoProjectRollsBackWhenARenameFails) {
    UndoSwitches |= UNDO_DISK_SAMPLES;
    NewProjektParams rt = Physical("Take.HDP", MEM_DISK, 1000);
    ProjektInfo* take = CreateProjekt(&rt);
    NewProjektParams ru = Physical("Undo", MEM_DISK, 1000, 2);
    ProjektInfo* undo = CreateProjekt(&ru);
    gAppState->as_UndoHolder = take;
    // The undo project's second sample file cannot take the project's name.
    std::filesystem::create_directory(FilePath("Take.S1\xC2\xB0"));
    EXPECT_EQ(SwapUndoProjekt(take), 0);
    EXPECT_STREQ(take->pi_Name, "Take.HDP");
    EXPECT_STREQ(undo->pi_Name, "Undo");
    for (const char* name : {"Take.S0\xC2\xB0", "Undo.S0\xC2\xB0", "Undo.S1\xC2\xB0"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(FilePath(name))) << name;
    }
    EXPECT_EQ(gAppState->as_UndoHolder, take);

    // The same call now succeeds, which also shows that the failed attempt left both projects in a
    // state that can still be swapped.
    std::filesystem::remove(FilePath("Take.S1\xC2\xB0"));
    EXPECT_EQ(SwapUndoProjekt(take), 1);
    EXPECT_STREQ(take->pi_Name, "Undo");
    EXPECT_STREQ(undo->pi_Name, "Take.HDP");
    // Take had one track and thus no second sample file before. This one came over from the undo
    // project, and the check for a regular file tells it from the directory that stood under the
    // same name.
    EXPECT_TRUE(std::filesystem::is_regular_file(FilePath("Take.S1\xC2\xB0")));
    // The holder follows the name and not the object: the structure that was the undo project is
    // now Take.HDP.
    EXPECT_EQ(gAppState->as_UndoHolder, undo);
    DeleteProjekt(take);
    DeleteProjekt(undo);
}

// Gives each test a sample project of two tracks as the active source and an arrangement of four
// tracks to insert it into. Tests may change both, since they are built anew each time.
class ArrangementTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        NewProjektParams rp = Physical("Drums.RAP", MEM_RAM, 44100, 2);
        source = CreateProjekt(&rp);
        // The marks are stored with the later position first, so an insert has to put them in
        // order. The span is 1000 to 4000, or 3000 frames, and most of the expected ends and
        // lengths below follow from it.
        source->pi_MarkedRange.mr_Start = 4000;
        source->pi_MarkedRange.mr_End = 1000;
        gAppState->as_ActivePhysicalProject = source;
        CurrentProjekt = source; // undo copies close every other unused sample project
        NewProjektParams ra = Arrangement("Song.VIP", 2, 4);
        song = CreateProjekt(&ra);
    }
    void TearDown() override {
        // The global is cleared before the project it points to is deleted, and the song goes
        // before the source because its objects refer to the source's tracks.
        CurrentProjekt = nullptr;
        DeleteProjekt(song);
        DeleteProjekt(source);
        ModelTest::TearDown();
    }
    ProjektInfo* source = nullptr;
    ProjektInfo* song = nullptr;
};

TEST_F(ArrangementTest, ResettingTheMixerStateFreesTheBuffersItReplaces) {
    const int32_t work = GetMemTypeCounter(MemWork);
    ChannelStrip& strip = FirstTrack(song)->si_Strip;
    // Both buffers are allocated as MemWork, so the counter comes back to its first value only if
    // the reset frees them. Setting the pointers to null without freeing would pass the first two
    // checks and fail the last.
    strip.cs_PlugInBuffer = MyGlobalAllocMemPtr(kEffectBufferBytes, MemWork);
    ReverbState& reverb = song->pi_Mixer.mb_Reverb;
    // 400 bytes hold 100 floats of 4 bytes, which matches the buffer length set next.
    reverb.rv_Buffer = static_cast<float*>(MyGlobalAllocMemPtr(400, MemWork));
    reverb.rv_BufferLength = 100;
    InitProjectMixerState(song);
    EXPECT_EQ(strip.cs_PlugInBuffer, nullptr);
    EXPECT_EQ(reverb.rv_Buffer, nullptr);
    EXPECT_EQ(GetMemTypeCounter(MemWork), work);
}

TEST_F(ArrangementTest, InsertMakesOneObjectPerSourceTrackWithTheMarkedSpan) {
    // Source track 0 goes to song track 1 and source track 1 to song track 2. The result is the
    // object made last, the one on track 2.
    PlayListEntry* last = InsertProjektIntoArrangement(song, 500, 1, 0xFFFFFF, 0x123456, 0);
    ASSERT_NE(last, nullptr);
    for (int t = 1; t <= 2; ++t) {
        PlayListEntry* e = First(Track(song, t)->si_Entries);
        ASSERT_NE(e, nullptr) << t;
        EXPECT_EQ(e->ple_SourceStart, 1000);
        EXPECT_EQ(e->ple_SourceEnd, 4000);
        // The position in the song is separate from the position in the source: the object starts
        // at 500 and ends at 500 + 3000 = 3500.
        EXPECT_EQ(e->ple_Start, 500);
        EXPECT_EQ(e->ple_End, 3500);
        EXPECT_EQ(e->ple_Sample, Track(source, t - 1));
        EXPECT_EQ(e->ple_Colour, 0x123456u);
        EXPECT_STREQ(e->ple_Name, "Drums.RAP");
        EXPECT_NE(e->ple_GroupId, 0);
    }
    EXPECT_EQ(First(Track(song, 0)->si_Entries), nullptr);
    // A source track counts the objects that use it, while the song counts the whole insert as one
    // change although it made two objects.
    EXPECT_EQ(Track(source, 0)->si_Users, 1);
    EXPECT_EQ(song->pi_Changes, 1);

    // From the last track only one object fits.
    InsertProjektIntoArrangement(song, 0, 3, 0, 0, 0);
    EXPECT_EQ(Track(song, 3)->si_EntryCount, 1);
    // A new object at a start already taken goes before the object there.
    PlayListEntry* again = InsertProjektIntoArrangement(song, 500, 1, 0, 0, 0);
    EXPECT_EQ(First(Track(song, 2)->si_Entries), again);
}

TEST_F(ArrangementTest, GrowingMovesTheViewsAndTheEndMarker) {
    const int32_t size = song->pi_Size;
    // A cursor keeps its position in ple_SourceStart. Only the one flagged to follow the length
    // may move when the song grows; the plain one, 10 frames before the old end, must stay.
    PlayListEntry* end = NewCursorEntry(song, {size, "E"});
    end->ple_Flags |= kCursorFollowsLength;
    NewCursorEntry(song, {size - 10, "M"});
    // Inserting right at the end makes the song longer by the full span of 3000 frames.
    InsertProjektIntoArrangement(song, size, 0, 0, 0, 0);
    EXPECT_EQ(song->pi_Size, size + 3000);
    EXPECT_EQ(Track(song, 3)->si_Views[0].vr_End, size + 3000);
    EXPECT_EQ(end->ple_SourceStart, size + 3000);
    EXPECT_EQ(FindCursorEntry(song, "M")->ple_SourceStart, size - 10);
    EXPECT_EQ(song->pi_MarkedRange.mr_End, size + 3000);
}

TEST_F(ArrangementTest, AFailedInsertLeavesNothingBehind) {
    const int32_t size = song->pi_Size;
    // The view must end at the song's length beforehand, or the same check after the failed insert
    // would prove nothing.
    ASSERT_EQ(Track(song, 1)->si_Views[0].vr_End, size);
    // The pool is empty after these, and no new pool can be had.
    std::vector<PlayListEntry*> taken;
    // At most one entry stays free, while the insert needs two, one for each source track. It has
    // to ask for a new pool, and that allocation is made to fail. An object already made for the
    // first track must then be taken back.
    while (gAppState->as_FreePlayListCount > 1)
        taken.push_back(CreatePlayListEntry(__FILE__, __LINE__));
    FailAllocationAfter(0);
    // The position lies far beyond the song's 352800 frames, so a successful insert would also
    // have lengthened it. The checks on size and view show that no such growth is left over.
    EXPECT_EQ(InsertProjektIntoArrangement(song, 2000000, 0, 0, 0, 0), nullptr);
    // Minus one lets allocations succeed again, before the cleanup runs.
    FailAllocationAfter(-1);
    EXPECT_EQ(Track(song, 0)->si_EntryCount, 0);
    EXPECT_EQ(Track(song, 1)->si_EntryCount, 0);
    EXPECT_EQ(Track(source, 0)->si_Users, 0);
    EXPECT_EQ(song->pi_Size, size);
    EXPECT_EQ(Track(song, 1)->si_Views[0].vr_End, size);
    for (PlayListEntry* e : taken)
        FreePlayListEntry(e);
}

TEST_F(ArrangementTest, InsertTakesTheRangeCrossfadeLoopAndTempoOfItsSettings) {
    PlayListEntry* range = CreatePlayListEntry(__FILE__, __LINE__);
    range->ple_SourceStart = 200;
    range->ple_SourceEnd = 800;
    range->ple_Colour = 0x00FF00;
    std::snprintf(range->ple_Name, sizeof range->ple_Name, "%s", "Verse");
    const int32_t savedOptions = OptionFlags;
    const int32_t savedCrossfade = CrossfadeMs;
    CrossfadeMs = 10;
    // 10 milliseconds are a hundredth of a second, so the expected fade is the song's rate divided
    // by 100, for example 441 frames at 44100.
    const int32_t fade = song->pi_Rate / 100;
    struct Case {
        const char* name;
        // Applies the settings of one case before the insert. The lambdas capture nothing, which
        // is what lets them convert to a plain function pointer.
        void (*set)(ProjektInfo* song, ProjektInfo* source, PlayListEntry* range);
        uint32_t extraFlags;
        // The expected end is always 500 plus the stored source span. A current range takes
        // precedence over the marked one and also supplies the name: 200 to 800 gives 500 + 600 =
        // 1100.
        int32_t sourceStart, sourceEnd, end, loopStart, loopEnd;
        bool crossfade;
        float stretch;
        const char* entryName;
    } cases[] = {
        {"marked range", [](ProjektInfo*, ProjektInfo*, PlayListEntry*) {}, 0, 1000, 4000, 3500, 0,
         0, false, 1.0f, "Drums.RAP"},
        {"current range",
         [](ProjektInfo*, ProjektInfo* source, PlayListEntry* r) { source->pi_CurrentRange = r; },
         0, 200, 800, 1100, 0, 0, false, 1.0f, "Verse"},
        {"crossfade",
         [](ProjektInfo* song, ProjektInfo*, PlayListEntry*) { song->pi_CrossfadeMode = 1; }, 0,
         1000, 4000, 3500, 0, 0, true, 1.0f, "Drums.RAP"},
        {"looped", [](ProjektInfo*, ProjektInfo*, PlayListEntry*) {}, PLE_LOOPED, 1000, 4000, 3500,
         1000, 4000, false, 1.0f, "Drums.RAP"},
        // A loop of 60 BPM (from its folder's name) in a song of 120.
        {"tempo loop",
         [](ProjektInfo* song, ProjektInfo* source, PlayListEntry*) {
             // The stretch is the song's tempo over the loop's, 120 / 60 = 2, and the source
             // positions are stored divided by it. The marks at 1000 and 4000 become 500 and 2000,
             // so the object ends at 500 + 1500 = 2000.
             song->pi_Tempo = 120.0;
             std::snprintf(source->pi_Folder, sizeof source->pi_Folder, "%s", "/loops/Beats060");
             for (int t = 0; t < 2; ++t)
                 Track(source, t)->si_Flags |= SI_TEMPO_LOOP;
             OptionFlags |= OPT_TEMPO_MATCHING;
         },
         PLE_LOOPED, 500, 2000, 2000, 500, 2000, false, 2.0f, "Drums.RAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewProjektParams ra = Arrangement("Case.VIP", 3, 4);
        // Each case gets a new song, so a crossfade mode or tempo set on it cannot reach the next
        // case. What was set on the source and in the options is put back at the end of the loop.
        ProjektInfo* target = CreateProjekt(&ra);
        c.set(target, source, range);
        PlayListEntry* e = InsertProjektIntoArrangement(target, 500, 1, 0, 0x123456, c.extraFlags);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ple_SourceStart, c.sourceStart);
        EXPECT_EQ(e->ple_SourceEnd, c.sourceEnd);
        EXPECT_EQ(e->ple_Start, 500);
        EXPECT_EQ(e->ple_End, c.end);
        EXPECT_FLOAT_EQ(e->ple_Stretch, c.stretch);
        EXPECT_STREQ(e->ple_Name, c.entryName);
        EXPECT_EQ((e->ple_Flags & PLE_LOOPED) != 0, c.extraFlags == PLE_LOOPED);
        // Loop positions are compared only for looped objects, where they have to equal the source
        // span.
        if (c.extraFlags == PLE_LOOPED) {
            EXPECT_EQ(e->ple_LoopStart, c.loopStart);
            EXPECT_EQ(e->ple_LoopEnd, c.loopEnd);
        }
        EXPECT_EQ((e->ple_Flags & PLE_CROSSFADE) != 0, c.crossfade);
        EXPECT_EQ(e->ple_FadeIn, c.crossfade ? fade : 0);
        EXPECT_EQ(e->ple_FadeOut, c.crossfade ? fade : 0);
        DeleteProjekt(target);
        // Goes back to the marked range for the next case, and drops the pointer before the range
        // entry is freed after the loop.
        source->pi_CurrentRange = nullptr;
        OptionFlags = savedOptions;
        for (int t = 0; t < 2; ++t)
            Track(source, t)->si_Flags &= ~SI_TEMPO_LOOP;
    }
    CrossfadeMs = savedCrossfade;
    FreePlayListEntry(range);
}

TEST_F(ArrangementTest, AnEmptyArrangementIsFourBarsLong) {
    // 352800 frames are 16 beats of 22050, which is 120 beats per minute at a rate of 44100. The
    // update below finds no object to measure and sets 16000, so it can also shorten a song.
    EXPECT_EQ(song->pi_Size, 352800);
    UpdateArrangementLength(song, 1);
    EXPECT_EQ(song->pi_Size, 4 * 1000 * 4);
}

TEST_F(ArrangementTest, UndoDepthRestoreAndRedoDroppedAfterAChange) {
    // Four copies are made, holding 0, 1, 2 and 3 objects, and a depth of 3 drops the oldest. The
    // newest copy equals the current state, which is why three copies allow only two steps back.
    UndoDepth = 3;
    CreateUndoProjekt(song); // the state after loading
    for (int32_t start : {100, 200, 300}) {
        InsertProjektIntoArrangement(song, start, 0, 0, 0, 0);
        CreateUndoProjekt(song);
    }
    EXPECT_EQ(song->pi_UndoCount, 3);
    EXPECT_EQ(Track(song, 0)->si_EntryCount, 3);

    UndoProjekt(song);
    EXPECT_EQ(Track(song, 0)->si_EntryCount, 2);
    UndoProjekt(song);
    EXPECT_EQ(Track(song, 0)->si_EntryCount, 1);
    UndoProjekt(song); // only two steps back are kept
    EXPECT_EQ(services.Texts("MessageBox").back(), "Annuler n'est plus possible!");
    // The refused undo changed nothing, so one step forward leads from one object to two.
    RedoProjekt(song);
    EXPECT_EQ(Track(song, 0)->si_EntryCount, 2);

    // This change is made one step behind the newest copy. The new copy discards the state ahead
    // of it and sets the position back to 0, so the three objects now start at 100, 200 and 400
    // and nothing is left to redo.
    InsertProjektIntoArrangement(song, 400, 0, 0, 0, 0);
    CreateUndoProjekt(song);
    EXPECT_EQ(song->pi_UndoPosition, 0);
    RedoProjekt(song);
    EXPECT_EQ(services.Texts("MessageBox").back(), "Refaire n'est plus possible!");
    EXPECT_EQ(Track(song, 0)->si_EntryCount, 3);
}

TEST_F(ArrangementTest, EnvelopePointsRangesAndCursorsSurviveUndo) {
    NewRangeEntry(song, {0, song->pi_Size, -100, 100, "All"});
    PlayListEntry* cursor = NewCursorEntry(song, {100, "Intro"});
    std::snprintf(cursor->ple_CursorText, sizeof cursor->ple_CursorText, "%s", "verse");
    SampleInfo* t = Track(song, 1);
    for (int32_t at : {0, 5000}) {
        PlayListEntry* point = CreatePlayListEntry(__FILE__, __LINE__);
        point->ple_Start = at;
        point->ple_TopValue = at == 0 ? -1000 : 2000;
        // The points are linked by hand, so the list and its count have to be changed together.
        // They are added in ascending order of start, and the check after the undo expects the one
        // at 0 to come first.
        AddTail(&t->si_PlayEntries, &point->ple_Node);
        ++t->si_PlayEntryCount;
    }
    // Two copies are needed: this one is the state to return to, and the one after the insert is
    // the current state that the undo steps away from.
    CreateUndoProjekt(song);
    InsertProjektIntoArrangement(song, 0, 0, 0, 0, 0);
    CreateUndoProjekt(song);
    UndoProjekt(song);
    ASSERT_EQ(t->si_PlayEntryCount, 2);
    EXPECT_EQ(First(t->si_PlayEntries)->ple_TopValue, -1000);
    EXPECT_EQ(Track(song, 0)->si_EntryCount, 0);
    EXPECT_NE(FindRangeEntry(song, "All"), nullptr);
    // Looked up again by name, so the check does not depend on the undo keeping the old cursor
    // object.
    ASSERT_NE(FindCursorEntry(song, "Intro"), nullptr);
    EXPECT_STREQ(FindCursorEntry(song, "Intro")->ple_CursorText, "verse");
}

TEST_F(ArrangementTest, TempoFromThreeDigitRunsOfTheFoldersOwnName) {
    struct Case {
        const char* folder;
        double tempo;
    };
    // Only the last folder of the path counts, with or without a slash at its end, and its last
    // run of three digits wins: 090-128x gives 128. Digits in a parent folder or runs of two are
    // ignored, and the tempo is then 120.
    for (const Case& c : {Case{"/loops/100", 100.0}, Case{"/a/b/090-128x", 128.0},
                          Case{"/take325/loops/100/", 100.0}, Case{"/take325/loops", 120.0},
                          Case{"/no/digits/here/", 120.0}, Case{"/12/34/", 120.0}}) {
        std::snprintf(source->pi_Folder, sizeof source->pi_Folder, "%s", c.folder);
        EXPECT_DOUBLE_EQ(GetTempoFromPath(source), c.tempo) << c.folder;
    }
}

} // namespace
