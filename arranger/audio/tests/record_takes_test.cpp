/*
 * Tests how recorded takes are kept, discarded, numbered, coloured and placed on tracks. Most
 * tests feed buffers through the dialog with Take, then look at the record project in
 * TheRecordUnit.ru_PPI and, where Song was called first, at the objects on the song's tracks.
 * Other tests call the helpers for file names, free tracks, range clearing and redrawing directly
 * on a hand-made arrangement. Song has to come before the first Take of a test, because it tells
 * both the dialog and the record unit where takes go.
 */
#include "arranger/model/project/entry_operations.h"
#include "arranger/model/project/view_geometry.h"
#include "record_fixture.h"

namespace {

// Hands the index back as the colour, so a test can read from an entry's colour which palette
// entry was chosen.
uint32_t PaletteIndex(int32_t index) {
    return static_cast<uint32_t>(index);
}

class TakeTest : public RecordTest {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        previousPalette = InstallPaletteReader(PaletteIndex);
    }
    void TearDown() override {
        // The reader is global state, so the earlier one goes back in before the base fixture is
        // taken down.
        InstallPaletteReader(previousPalette);
        RecordTest::TearDown();
    }

    // One mono take of buffers record buffers; answer 1 keeps it.
    void Take(int buffers, int32_t answer = 1) {
        // The answer is queued before recording starts, so it is waiting when the take's question
        // comes up. A failed ASSERT below ends only this helper; the calling test goes on with its
        // next line.
        services.AnswerNext(answer);
        ASSERT_EQ(dialog.StartRecording(), 1);
        ASSERT_EQ(RecordActive, 1);
        for (int b = 0; b < buffers; ++b) {
            // Storage 0 gets buffers of 8192 frames, other storage 16384, which is why the tests
            // expect sizes in multiples of one or the other.
            Buffer(dialog.m_nStorage == 0 ? 8192 : 16384);
        }
        dialog.StopRecording();
        mainFrame.pump();
    }

    // Names and source starts in list order. Comparing the whole vector also catches a range too
    // many or too few.
    std::vector<std::pair<std::string, int32_t>> RangeStarts(ProjektInfo* p) {
        std::vector<std::pair<std::string, int32_t>> out;
        for (PlayListEntry* r : Ranges(p)) {
            out.emplace_back(r->ple_Name, r->ple_SourceStart);
        }
        return out;
    }

    // A song of four tracks, two pairs, receiving the takes.
    ProjektInfo* Song() {
        // The source goes after the song, whose objects lock its track.
        source = Physical("SRC.WAV", 8192, MEM_RAM);
        ProjektInfo* a = Arrangement(2, 4, 44100);
        a->pi_Size = 0;
        OptionFlags |= OPT_RECORD_VIRTUAL;
        dialog.m_pProjekt = a;
        TheRecordUnit.ru_Arrangement = a;
        return a;
    }

    // Puts an object at start .. end that plays the source from frame 0, so a later change of its
    // source start shows how much was cut off its front. The source is made on first use when Song
    // did not do it.
    PlayListEntry* Object(ProjektInfo* a, int track, int32_t start, int32_t end,
                          const char* name = "") {
        if (source == nullptr) {
            source = Physical("SRC.WAV", 8192, MEM_RAM);
        }
        PlayListEntry* e = Place(a, track, source, start, 0, end - start);
        e->ple_PlayEnd = end;
        std::snprintf(e->ple_Name, sizeof e->ple_Name, "%s", name);
        ++e->ple_Sample->si_Users;
        return e;
    }

    std::vector<std::pair<int32_t, int32_t>> Spans(ProjektInfo* a, int track) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (PlayListEntry* e : Entries(TrackAt(a, track))) {
            out.emplace_back(e->ple_Start, e->ple_End);
        }
        return out;
    }

    PaletteReader previousPalette = nullptr;
    ProjektInfo* source = nullptr;
};

// Two buffers are kept and three more are discarded by answer 2. Size and track length must fall
// back to 2 * 16384 = 32768 frames, with the samples equal to the copy made before the second
// take.
TEST_F(TakeTest, DiscardingATakeLeavesTheRecordProjectAsBefore) {
    dialog.m_nStorage = 1;
    Take(2);
    ProjektInfo* p = TheRecordUnit.ru_PPI;
    ASSERT_NE(p, nullptr);
    const std::vector<int16_t> kept = Values(FirstTrack(p));
    Take(3, 2);
    EXPECT_EQ(p->pi_Size, 2 * 16384);
    EXPECT_EQ(FirstTrack(p)->si_Length, 2 * 16384);
    EXPECT_EQ(Values(FirstTrack(p)), kept);
    EXPECT_EQ(RangeStarts(p), (std::vector<std::pair<std::string, int32_t>>{{"Take1", 0}}));
}

// The offset moves the second range but not the data: Take2 starts at 8192 + 1000 = 9192, while
// the project holds just the three buffers, 24576 frames, without a gap.
TEST_F(TakeTest, ASecondTakeAppendsAfterTheFirstPlusTheOffsetWhilePlaying) {
    dialog.m_nStorage = 0;
    Take(1);
    ProjektInfo* p = TheRecordUnit.ru_PPI;
    ASSERT_NE(p, nullptr);
    // Set only after the first take, which therefore starts at 0 without an offset.
    OptionFlags |= OPT_RECORD_WHILE_PLAYING;
    dialog.offsetText = "1.000";
    services.AnswerNext(1);
    ASSERT_EQ(dialog.StartRecording(), 1);
    Buffer(8192);
    Buffer(8192);
    dialog.StopRecording();
    mainFrame.pump();
    EXPECT_EQ(RecordOffset, 1000);
    EXPECT_EQ(p->pi_Size, 3 * 8192);
    EXPECT_EQ(RangeStarts(p),
              (std::vector<std::pair<std::string, int32_t>>{{"Take1", 0}, {"Take2", 8192 + 1000}}));
    EXPECT_EQ(Values(FirstTrack(p)), Fed(0, 3 * 8192)) << "written through the page cache";
}

// Two buffers and then one must read back as a single run of 24576 fed frames, so the second take
// neither overwrites the first nor leaves a hole after it.
TEST_F(TakeTest, ASecondHdTakeGoesOnAtTheEndOfTheFirstInTheFile) {
    dialog.m_nStorage = 0;
    Take(2);
    Take(1);
    ProjektInfo* p = TheRecordUnit.ru_PPI;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Size, 3 * 8192);
    EXPECT_EQ(Values(FirstTrack(p)), Fed(0, 3 * 8192));
}

// The song's object "take7" is the highest number while the record project has no take yet, so the
// new one is Take8. The lower-case name shows that case does not matter in the search.
TEST_F(TakeTest, TakesAreNumberedAfterTheHighestTakeOfEitherProject) {
    ProjektInfo* a = Song();
    Object(a, 2, 0, 100, "take7");
    dialog.m_nStorage = 1;
    Take(1);
    ProjektInfo* p = TheRecordUnit.ru_PPI;
    ASSERT_NE(p, nullptr);
    ASSERT_FALSE(RangeStarts(p).empty());
    EXPECT_EQ(RangeStarts(p).front().first, "Take8");
    EXPECT_STREQ(p->pi_InfoTexts[0], "Take8");
}

// Right tracks are not counted. Of the first three tracks one is a right one, which leaves 2; of
// the first twelve, 11 are left, written as b.
TEST_F(TakeTest, RecordFileNamesCountTheLeftTracksInHexAndAvoidOpenNames) {
    NewProjektParams r = ArrangementRecord("SONG.VIP", 8, 16);
    ProjektInfo* a = CreateProjekt(&r);
    ASSERT_NE(a, nullptr);
    projects.push_back(a);
    int i = 0;
    for (SampleInfo* t : Tracks(a)) {
        // Tracks 1 and 2 form a pair, then single tracks, then pairs again.
        t->si_Flags = i == 0 ? SI_LEFT : i == 1 ? SI_RIGHT : 0;
        ++i;
    }
    char name[260];
    MakeRecordFileName(a, name, sizeof name, 3, MEM_DISK);
    EXPECT_STREQ(name, "SONG2.HDP");
    MakeRecordFileName(a, name, sizeof name, 12, MEM_DISK);
    EXPECT_STREQ(name, "SONGb.HDP");
    MakeRecordFileName(a, name, sizeof name, 3, MEM_RAM);
    EXPECT_STREQ(name, "SONG2.WAV");
    // An open project of that name is enough to block it, even one of length 0 in RAM when a disk
    // name is asked for. The name then gets a three-digit number, from 000 upwards.
    Physical("SONG2.HDP", 0, MEM_RAM);
    MakeRecordFileName(a, name, sizeof name, 3, MEM_DISK);
    EXPECT_STREQ(name, "SONG2000.HDP");
    Physical("SONG2000.HDP", 0, MEM_RAM);
    MakeRecordFileName(a, name, sizeof name, 3, MEM_DISK);
    EXPECT_STREQ(name, "SONG2001.HDP");
}

TEST_F(TakeTest, ClearingTheTakeRangeKeepsSplitsCutsOrDeletes) {
    ProjektInfo* a = Song();
    // An object that starts before the take and ends inside it keeps its full span, overlap
    // included. One reaching beyond both ends is split: 500 .. 4000 becomes 500 .. 1000 and 3000
    // .. 4000, the second part playing from source frame 3000 - 500 = 2500. A last source start of
    // -1 means that no object is left to check.
    struct Case {
        const char* what;
        int32_t start, end;
        std::vector<std::pair<int32_t, int32_t>> after;
        int32_t sourceStartOfLast;
    } cases[] = {
        {"before", 0, 900, {{0, 900}}, 0},
        {"ending inside", 500, 1500, {{500, 1500}}, 0},
        {"across", 500, 4000, {{500, 1000}, {3000, 4000}}, 2500},
        {"inside", 1200, 2000, {}, -1},
        {"ending after", 1500, 3500, {{3000, 3500}}, 1500},
        {"after", 3000, 3600, {{3000, 3600}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayListEntry* e = Object(a, 0, c.start, c.end);
        // The take is 2000 frames long and goes to 1000 .. 3000.
        ClearTakeRange(a, 0, 2, 1000, 5000, 7000);
        EXPECT_EQ(Spans(a, 0), c.after);
        if (c.sourceStartOfLast >= 0) {
            EXPECT_EQ(Entries(TrackAt(a, 0)).back()->ple_SourceStart, c.sourceStartOfLast);
        }
        (void)e;
        // Empties the track for the next case, reading the list again after each deletion.
        while (TrackAt(a, 0)->si_EntryCount > 0) {
            DeletePlayListEntry(TrackAt(a, 0), Entries(TrackAt(a, 0)).front());
        }
    }
}

// Each take adds an object to track 2 and moves one palette entry on. After sixteen entries the
// row starts over, and the record project carries the colour of its latest take.
TEST_F(TakeTest, TheSeventeenthTakeOnATrackTakesTheFirstColourAgain) {
    ProjektInfo* a = Song();
    dialog.pairTrack = 2;
    dialog.m_nStorage = 1;
    std::vector<uint32_t> colours;
    for (int take = 0; take < 17; ++take) {
        Take(1);
        ASSERT_NE(dialog.m_pTakeEntry1, nullptr);
        colours.push_back(dialog.m_pTakeEntry1->ple_Colour2);
        EXPECT_EQ(ObjectColourOf(TheRecordUnit.ru_PPI), colours.back());
    }
    // Row (track 2 / 2) mod 4 = 1: entries 36 .. 51, then 36 again.
    for (int take = 0; take < 16; ++take) {
        EXPECT_EQ(colours[static_cast<size_t>(take)], static_cast<uint32_t>(36 + take));
    }
    EXPECT_EQ(colours[16], colours[0]);
    EXPECT_EQ(TrackAt(a, 2)->si_EntryCount, 17);
}

// At position 100 both pairs are occupied, up to 5000 and up to 3000. The second pair is free
// first, so it becomes the target and the cursor S moves from 100 to 3000 along with the marked
// range; a cursor count of 1 shows that it was moved, not added. At 5500 both pairs are free, the
// first one wins and the old target flags go.
TEST_F(TakeTest, WithEveryPairTakenTheStartCursorMovesToTheEarliestFreeEnd) {
    ProjektInfo* a = Song();
    Object(a, 0, 0, 5000);
    Object(a, 2, 0, 3000);
    a->pi_Size = 6000;
    NewCursorEntry(a, {100, "S"});
    ChooseRecordTrack(a, 100);
    std::vector<bool> targets;
    for (SampleInfo* t : Tracks(a)) {
        targets.push_back((t->si_TrackFlags & TF_RECORD_TARGET) != 0);
    }
    EXPECT_EQ(targets, (std::vector<bool>{false, false, true, true}));
    PlayListEntry* s = FindCursorEntry(a, "S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ple_SourceStart, 3000);
    EXPECT_EQ(a->pi_MarkedRange.mr_Start, 3000);
    EXPECT_EQ(a->pi_CursorCount, 1);
    // A free pair at the position is taken as it is.
    ChooseRecordTrack(a, 5500);
    EXPECT_TRUE(TrackAt(a, 0)->si_TrackFlags & TF_RECORD_TARGET);
    EXPECT_FALSE(TrackAt(a, 2)->si_TrackFlags & TF_RECORD_TARGET);
}

// Of 3 * 16384 frames the last two buffers go, together with their range and their object. Only
// the latest take can be taken back, so a second call leaves Take1 alone.
TEST_F(TakeTest, DiscardingTheLastTakeOfARunKeepsTheEarlierOnes) {
    ProjektInfo* a = Song();
    dialog.m_nStorage = 1;
    Take(1);
    PlayListEntry* first = dialog.m_pTakeEntry1;
    ASSERT_NE(first, nullptr);
    Take(2);
    ProjektInfo* p = TheRecordUnit.ru_PPI;
    ASSERT_EQ(p->pi_Size, 3 * 16384);
    ASSERT_EQ(TrackAt(a, 0)->si_EntryCount, 2);
    DiscardLastTake(&TheRecordUnit, &dialog);
    EXPECT_EQ(p->pi_Size, 16384);
    EXPECT_EQ(FirstTrack(p)->si_Length, 16384);
    EXPECT_EQ(RangeStarts(p), (std::vector<std::pair<std::string, int32_t>>{{"Take1", 0}}));
    ASSERT_EQ(TrackAt(a, 0)->si_EntryCount, 1);
    EXPECT_EQ(Entries(TrackAt(a, 0)).front(), first) << "the first take's object stays";
    EXPECT_EQ(first->ple_SourceEnd - first->ple_SourceStart, 16384);
    // A second discard has nothing left to take back.
    DiscardLastTake(&TheRecordUnit, &dialog);
    EXPECT_EQ(p->pi_Size, 16384);
}

TEST_F(TakeTest, TheTracksHoldingEitherTakeObjectAreRedrawnOncePerMatch) {
    ProjektInfo* a = Song();
    PlayListEntry* left = Object(a, 0, 0, 100);
    Object(a, 1, 0, 100);
    PlayListEntry* right = Object(a, 2, 0, 100);
    // Drops the calls logged while the objects were placed, so only those of the redraw are
    // counted.
    services.Clear();
    RedrawTracksOfEntries(a, left, right);
    std::vector<int64_t> tracks;
    for (const RecordingServices::Call& c : services.Calls()) {
        if (c.what == "RedrawTrack") {
            tracks.push_back(c.args[1]);
        }
    }
    EXPECT_EQ(tracks, (std::vector<int64_t>{0, 2}));
}

} // namespace
