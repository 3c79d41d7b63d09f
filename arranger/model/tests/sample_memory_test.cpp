/*
 * Tests how the memory and files of a sample follow its length. Samples are filled with a pattern
 * that depends only on the position, so after growing, cutting or a failed allocation any
 * misplaced or stale value can be found by its index. Block sizes, memory counters and the number
 * of reported internal errors show whether the bookkeeping kept up with the data. Further tests
 * cover file names, value formats and the WAVE file as soxi sees it.
 */
#include "arranger/model/samples/sample_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "arranger/model/project/projekt.h"
#include "arranger/model/samples/sample.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/paths/paths.h"
#include "model_fixture.h"

namespace {

class SampleMemoryTest : public ModelTest {
protected:
    // Sixteen bits throughout, which Fill, FirstMismatch and BlockSizes rely on when they use
    // short pointers and two bytes per value.
    SampleInfo* Make(uint32_t flags, int32_t values, const std::string& name) {
        NewProjektParams r{};
        r.np_Length = values;
        r.np_Bits = 16;
        r.np_Flags = flags;
        return CreateSample(&r, FilePath(name.c_str()).c_str());
    }

    // Writes value i % 30000 at every position from `from`.
    static void Fill(SampleInfo* s, int32_t from) {
        VPointer* w = CreateShortPointer(s, from, VP_WRITE, __FILE__, __LINE__);
        ASSERT_NE(w, nullptr);
        for (int32_t i = from; i < s->si_Length; ++i) {
            // Writing also moves the pointer on, so the loop needs no StepOn. Staying below 30000
            // keeps the pattern inside the 16-bit range.
            WriteSampleValue(w, static_cast<float>(i % 30000));
        }
        FreeVPointer(w, __FILE__, __LINE__);
    }

    // Index of the first value that differs from the pattern, -1 when none.
    static int32_t FirstMismatch(SampleInfo* s, int32_t from, int32_t to, bool zeros = false) {
        VPointer* r = CreateShortPointer(s, from, VP_READ, __FILE__, __LINE__);
        for (int32_t i = from; i < to; ++i) {
            const float want = zeros ? 0.0f : static_cast<float>(i % 30000);
            if (ReadSampleValue(r) != want) {
                // Freed on this early exit as well, because GrowShrink compares the count of
                // VPointers at its end.
                FreeVPointer(r, __FILE__, __LINE__);
                return i;
            }
        }
        FreeVPointer(r, __FILE__, __LINE__);
        return -1;
    }

    static std::vector<int32_t> BlockSizes(SampleInfo* s) {
        std::vector<int32_t> out;
        for (BlockEntry* b : Blocks(s)) {
            // be_Size counts bytes; halved it gives 16-bit values, so a full block of 32,768 bytes
            // shows as 16384.
            out.push_back(b->be_Size / 2);
        }
        return out;
    }
};

struct Kind {
    const char* name;
    uint32_t flags;
};

class GrowShrink : public SampleMemoryTest, public ::testing::WithParamInterface<Kind> {};

// Takes one sample through growing, two cuts and growing again, for RAM, raw and WAVE storage
// alike.
TEST_P(GrowShrink, KeepsDataAcrossBlockBordersAndServesNoStaleData) {
    // The counters are compared with their state before the test rather than with zero, as the
    // fixture may hold memory of its own.
    const std::array<int32_t, kMemTypeCount> start = [] {
        std::array<int32_t, kMemTypeCount> a{};
        for (int t = 0; t < kMemTypeCount; ++t)
            a[t] = GetMemTypeCounter(t);
        return a;
    }();
    SampleInfo* s = Make(GetParam().flags, 40000, std::string("grow.S0") + kDegreeSign);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(BlockSizes(s), (std::vector<int32_t>{16384, 16384, 7232}));
    Fill(s, 0);

    ASSERT_EQ(SetSampleSize(s, 50000), 1);
    // Growth adds a block and leaves the partly filled third one at 7232, so blocks in the middle
    // may be shorter than 16384. Code that finds a position must add up the sizes, not divide.
    EXPECT_EQ(BlockSizes(s), (std::vector<int32_t>{16384, 16384, 7232, 10000}));
    Fill(s, 40000);
    EXPECT_EQ(FirstMismatch(s, 0, 50000), -1);

    ASSERT_EQ(SetSampleSize(s, 32768), 1); // the first value of the third block
    // A cut exactly on a border drops the third block entirely instead of leaving an empty one.
    EXPECT_EQ(BlockSizes(s), (std::vector<int32_t>{16384, 16384}));
    ASSERT_EQ(SetSampleSize(s, 20000), 1); // cuts the second block
    EXPECT_EQ(BlockSizes(s), (std::vector<int32_t>{16384, 3616}));
    EXPECT_EQ(FirstMismatch(s, 0, 20000), -1);

    ASSERT_EQ(SetSampleSize(s, 45000), 1);
    // Only disk samples promise zeros in the regrown part; for RAM just the 20000 kept values are
    // checked.
    if (GetParam().flags & MEM_DISK) {
        // The released blocks' pages were detached: the file's zeros show.
        EXPECT_EQ(FirstMismatch(s, 20000, 45000, true), -1);
    }
    EXPECT_EQ(FirstMismatch(s, 0, 20000), -1);

    FreeAllPagesForSI(s);
    DeleteSample(nullptr, s);
    for (int t : {MemSample, MemSIExtension, MemRamBlock, MemVPointer}) {
        EXPECT_EQ(GetMemTypeCounter(t), start[t]) << "memory type " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GrowShrink,
                         ::testing::Values(Kind{"Ram", MEM_RAM}, Kind{"RawDisk", MEM_DISK},
                                           Kind{"WaveDisk", MEM_DISK | SI_WAVE | SI_MONO}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cut must succeed even when no smaller block can be allocated: the old memory stays, and only
// the recorded size shrinks to 17000 - 16384 = 616 values.
TEST_F(SampleMemoryTest, RamCutWithoutNewMemoryKeepsOldMemoryButStopsAtTheNewEnd) {
    const int32_t ramBefore = GetMemTypeCounter(MemRamBlock);
    SampleInfo* s = Make(MEM_RAM, 20000, "");
    Fill(s, 0);
    // 0 makes the very next allocation fail; -1 below lets allocations succeed again.
    FailAllocationAfter(0);
    ASSERT_EQ(SetSampleSizeSub(s, 17000), 1);
    FailAllocationAfter(-1);
    EXPECT_EQ(s->si_Length, 17000);
    EXPECT_EQ(BlockSizes(s), (std::vector<int32_t>{16384, 616}));
    VPointer* r = CreateShortPointer(s, 16999, VP_READ, __FILE__, __LINE__);
    // Reads the last value; moving on from it hits the new end, although the memory behind it
    // still exists.
    ReadSampleValue(r);
    EXPECT_EQ(r->vp_Overruns, 1); // stopped at the block's byte range
    FreeVPointer(r, __FILE__, __LINE__);
    EXPECT_EQ(FirstMismatch(s, 0, 17000), -1);
    DeleteSample(nullptr, s);
    // The kept memory is larger than the block's recorded size, yet deleting the sample must bring
    // the counter fully back.
    EXPECT_EQ(GetMemTypeCounter(MemRamBlock), ramBefore);
}

TEST_F(SampleMemoryTest, FailedGrowthShrinksBackToTheOldLength) {
    // 50 blocks use up the first pool, so growing needs a second one.
    SampleInfo* s = Make(MEM_RAM, 50 * 16384, "");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(gAppState->as_FreeBlockCount, 0);
    Fill(s, 0);
    FailAllocationAfter(0);
    // Five more values need a new block, and with no free entry left that needs a new pool, whose
    // allocation fails.
    EXPECT_EQ(SetSampleSizeAdd(s, 50 * 16384 + 5), 0);
    FailAllocationAfter(-1);
    EXPECT_EQ(s->si_Length, 50 * 16384);
    EXPECT_EQ(s->si_BlockCount, 50);
    EXPECT_EQ(FirstMismatch(s, 50 * 16384 - 100, 50 * 16384), -1);

    // Entries are there now, but the memory of the new block is not.
    ASSERT_EQ(CreateBlockPool(), 1);
    FailAllocationAfter(0);
    // 20000 values would need two more blocks, 16384 and 3616; the entry already taken must be
    // given back as well.
    EXPECT_EQ(SetSampleSizeAdd(s, 50 * 16384 + 20000), 0);
    FailAllocationAfter(-1);
    EXPECT_EQ(s->si_Length, 50 * 16384);
    EXPECT_EQ(s->si_BlockCount, 50);
    EXPECT_EQ(services.InternalErrors().size(), 3u); // pool record, entry, memory
    DeleteSample(nullptr, s);
}

TEST_F(SampleMemoryTest, FileNamesOfTracks) {
    char out[kMaxPath];
    struct Case {
        uint32_t flags;
        int32_t track;
        int32_t tracks;
        std::string expected;
    };
    // The last character of the extension is the track number, going on with letters after 9, so
    // 10 gives a and 11 gives b. In WAVE names the first track keeps the plain WAV and the second
    // becomes WA1.
    const Case cases[] = {
        {MEM_DISK, 10, 12, std::string("/h/Song.Sa") + kDegreeSign},
        {MEM_DISK, 0, 1, std::string("/h/Song.S0") + kDegreeSign},
        {MEM_DISK | SI_WAVE, 0, 1, "/h/Song.WAV"},
        {MEM_DISK | SI_WAVE, 1, 2, "/h/Song.WA1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(MakeSampleFileName("/h", "Song.HDP", c.track, out, c.flags, c.tracks));
        EXPECT_EQ(std::string(out), c.expected);
    }
    // A folder that already ends in a slash gets no second one.
    ASSERT_TRUE(MakeOverviewFileName("/h/", "Song.HDP", 11, out));
    EXPECT_EQ(std::string(out), std::string("/h/Song.Hb") + kDegreeSign);
    ASSERT_TRUE(MakeOverviewFileNameFor("/h/Song.HDP", 2, out));
    EXPECT_EQ(std::string(out), std::string("/h/Song.H2") + kDegreeSign);

    // A name that would not fit is refused, never shortened.
    const std::string longName(300, 'x');
    EXPECT_FALSE(MakeSampleFileName("/h", longName.c_str(), 0, out, MEM_DISK, 1));
    EXPECT_FALSE(MakeOverviewFileName("/h", (std::string(256, 'y') + ".HDP").c_str(), 0, out));
    // Each refusal reports one internal error, and the valid names before reported none.
    EXPECT_EQ(services.InternalErrors().size(), 2u);
}

TEST_F(SampleMemoryTest, BitResolutionAndValueRange) {
    EXPECT_EQ(BitsToBytes(12), 2);
    // 24 bits take four bytes, not three; anything above is refused with 0 and an internal error.
    EXPECT_EQ(BitsToBytes(24), 4);
    EXPECT_EQ(BitsToBytes(25), 0);
    EXPECT_EQ(services.InternalErrors().size(), 1u);
    SampleInfo s{};
    SetSampleFormat(&s, 8, 1);
    EXPECT_EQ(s.si_MinValue, -128);
    EXPECT_EQ(s.si_MaxValue, 127);
    SetSampleFormat(&s, 16, 2);
    EXPECT_EQ(s.si_MinValue, -32768);
    EXPECT_EQ(s.si_MaxValue, 32767);
}

// soxi's answer for one of its options on a file, without the line end.
std::string Soxi(const char* option, const std::string& path) {
    // The path stands between single quotes, so it may hold spaces but no single quote. Error
    // output is dropped: if soxi fails, the result is empty and the comparison in the test fails.
    std::string command = std::string("soxi ") + option + " '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[128];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

TEST_F(SampleMemoryTest, WaveFileOfADiskProjectReadsRightOpenAndAfterAKeepingClose) {
    NewProjektParams r = Physical("Take.HDP", MEM_DISK | SI_WAVE | SI_MONO, 30000);
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    SampleInfo* track = FirstTrack(p);
    Fill(track, 0);
    // The pages must be written out first, since soxi reads the file and not the project's memory.
    // The header has to be right already while the project is open.
    ASSERT_EQ(WriteAllPagesForPI(p), 1);
    const std::string wav = FilePath("Take.WAV");
    EXPECT_EQ(Soxi("-r", wav), "44100");
    EXPECT_EQ(Soxi("-c", wav), "1");
    EXPECT_EQ(Soxi("-b", wav), "16");
    EXPECT_EQ(Soxi("-s", wav), "30000");

    // Set before the deletion, because the file has to survive it for the last two queries.
    p->pi_Flags2 |= PI2_KEEP_FILES;
    DeleteProjekt(p);
    EXPECT_EQ(Soxi("-s", wav), "30000");
    EXPECT_EQ(Soxi("-r", wav), "44100");
}

} // namespace
