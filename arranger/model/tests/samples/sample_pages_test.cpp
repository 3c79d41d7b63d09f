/*
 * Tests the page cache that maps blocks of disk samples into memory, and the walkers (VPointer)
 * that step through samples over it. TestSample builds a sample and its block list by hand, and
 * walkers then read or write it. Changed pages reach the file when a page is reused or when a
 * write-back call is made. TestSample::Stored looks at the file or RAM directly, so a test can
 * tell what is still only in a page. The cache lives in the global gAppState, which SetUp creates
 * and TearDown frees, so page counts start afresh in each test. A replaced pwrite records the
 * order of writes on request.
 */
#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/samples/sample_records.h"
#include "arranger/model/testing/recording_services.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_name.h"
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Every write of the file layer goes through pwrite; the tests see the order
// in which the page cache writes pages back.
namespace {
// Null means that nothing is recorded. Tests point it at a local vector, so it must be null again
// before that vector goes out of scope.
std::vector<int64_t>* gWriteOffsets = nullptr;
}

// A definition in the test program takes the place of the C library's pwrite for calls resolved by
// the dynamic linker. The signature has to match the library's exactly.
extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
    using Real = ssize_t (*)(int, const void*, size_t, off_t);
    // RTLD_NEXT finds the definition after this one; an ordinary lookup could return this function
    // and recurse without end. The static keeps the result, so the lookup runs once.
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pwrite"));
    if (gWriteOffsets)
        gWriteOffsets->push_back(offset);
    return real(fd, buf, n, offset);
}

namespace {

// The value stored at index i of a test sample (8 or 16 bits).
int32_t Pattern(int32_t i, int32_t width) {
    // Here width counts bytes. Both forms wrap through the cast: at width 1 index 18 gives 129,
    // stored as -127, and at width 2 index 4060 gives 32780, stored as -32756.
    return width == 1 ? static_cast<int8_t>(i * 7 + 3) : static_cast<int16_t>(i * 13 - 20000);
}

// A sample with blocks of the given byte sizes: RAM blocks, or disk blocks
// of a raw file that holds the pattern.
class TestSample {
public:
    // blocks_ gets its full size here, because si_Blocks links the entries by address; growing the
    // vector later would move them and break the list.
    TestSample(const fs::path& file, int32_t width, std::vector<int32_t> blockBytes, bool disk)
        : blocks_(blockBytes.size()) {
        sample_ = std::make_unique<SampleInfo>();
        NewList(&sample_->si_Blocks);
        NewList(&sample_->si_VPointers);
        sample_->si_BytesPerValue = width;
        sample_->si_Channels = 1;
        sample_->si_Flags = disk ? MEM_DISK : MEM_RAM;
        int32_t start = 0;
        for (std::size_t i = 0; i < blockBytes.size(); ++i) {
            BlockEntry& b = blocks_[i];
            b = BlockEntry{};
            // Sizes and the Byte fields count bytes, while be_Start and be_End count values, and
            // the ends are exclusive. For {4, 4} at width 2 the second block has values 2..4 and
            // bytes 4..8. Block sizes must be multiples of the width, or the division loses a
            // byte.
            b.be_Size = blockBytes[i];
            b.be_Start = start;
            b.be_End = start + blockBytes[i] / width;
            b.be_ByteStart = start * width;
            b.be_ByteEnd = b.be_End * width;
            start = b.be_End;
            AddTail(&sample_->si_Blocks, &b.be_Node);
            ++sample_->si_BlockCount;
        }
        sample_->si_Length = start;
        std::vector<uint8_t> bytes(static_cast<std::size_t>(start) * width);
        for (int32_t i = 0; i < start; ++i)
            Store(bytes.data() + static_cast<std::size_t>(i) * width, Pattern(i, width), width);
        if (disk) {
            ext_ = std::make_unique<SIExtension>();
            std::snprintf(ext_->sx_FileName, sizeof ext_->sx_FileName, "%s", file.c_str());
            // The handle stays open for the life of the TestSample, as the cache, Stored and
            // StoreInFile all use it.
            ext_->sx_File = platform::MmioOpen(ext_->sx_FileName,
                                               platform::kMmioCreate | platform::kMmioReadWrite);
            EXPECT_EQ(platform::MmioWrite(ext_->sx_File, bytes.data(),
                                          static_cast<int32_t>(bytes.size())),
                      static_cast<int32_t>(bytes.size()));
            sample_->si_Extension = ext_.get();
        } else {
            // ram_ must have its final contents before the blocks take pointers into it, and must
            // not be resized afterwards.
            ram_ = bytes;
            for (BlockEntry& b : blocks_) {
                b.be_Flags = BE_RAM;
                b.be_Memory = ram_.data() + b.be_ByteStart;
            }
        }
    }
    ~TestSample() {
        if (ext_)
            platform::MmioClose(ext_->sx_File);
    }

    SampleInfo* get() { return sample_.get(); }
    BlockEntry& block(int i) { return blocks_[i]; }

    // The value at index i as the file (or RAM) holds it now.
    int32_t Stored(int32_t i) {
        int32_t w = sample_->si_BytesPerValue;
        uint8_t b[2] = {};
        if (ext_)
            platform::MmioReadAt(ext_->sx_File, static_cast<int64_t>(i) * w, b, w);
        else
            std::memcpy(b, ram_.data() + static_cast<std::size_t>(i) * w, w);
        return w == 1 ? static_cast<int8_t>(b[0]) : static_cast<int16_t>(b[0] | (b[1] << 8));
    }
    // For disk samples only, since it needs ext_. It changes the file behind the cache, so a page
    // that is already mapped keeps the old value.
    void StoreInFile(int32_t i, int32_t value) {
        uint8_t b[2];
        Store(b, value, sample_->si_BytesPerValue);
        EXPECT_EQ(platform::MmioWriteAt(ext_->sx_File,
                                        static_cast<int64_t>(i) * sample_->si_BytesPerValue, b,
                                        sample_->si_BytesPerValue),
                  sample_->si_BytesPerValue);
    }

private:
    static void Store(uint8_t* at, int32_t v, int32_t width) {
        at[0] = static_cast<uint8_t>(v);
        if (width == 2)
            at[1] = static_cast<uint8_t>(v >> 8);
    }

    std::unique_ptr<SampleInfo> sample_;
    std::unique_ptr<SIExtension> ext_;
    std::vector<BlockEntry> blocks_;
    std::vector<uint8_t> ram_;
};

class SamplePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitDefaults(), 1);
        // The process id and the test's name keep runs in different processes from sharing a
        // folder.
        dir_ = fs::temp_directory_path() / ("sample_pages_" + std::to_string(::getpid()) + "_" +
                                            platform::testing::TestFileName());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A failed ASSERT can leave a test before it stops recording, so the pointer to its dead
        // vector is cleared before the calls below can cause a write.
        gWriteOffsets = nullptr;
        FreeAppState();
        fs::remove_all(dir_);
    }

    std::unique_ptr<TestSample> Disk(int blocks, int32_t width = 2, const char* name = "s.raw") {
        // Every block is a full kBlockSize bytes. Two samples alive in one test need different
        // names, or they would share one file.
        return std::make_unique<TestSample>(dir_ / name, width,
                                            std::vector<int32_t>(blocks, kBlockSize), true);
    }

    // The page that holds block i of the sample, or null.
    static PageEntry* PageOf(SampleInfo* sample, const BlockEntry& block) {
        // Idle pages count as well: a page keeps its sample and start after its last walker
        // leaves, until it is detached or reused.
        for (PageEntry* page : Pages()) {
            if (page->pe_Sample == sample && page->pe_Start == block.be_Start)
                return page;
        }
        return nullptr;
    }

    // Maps block i with a walker of the mode and releases it again.
    static void Touch(TestSample& s, int i, int32_t mode) {
        // Maps with a width of 2, so it suits 16-bit samples only. In write mode the block's first
        // value becomes 1000 + i, which later shows in the file whether that page was written
        // back.
        VPointer* vp = CreateVPointer(s.get(), s.block(i).be_Start, mode, 2, "TEST", 1);
        ASSERT_NE(vp, nullptr);
        if (mode == VP_WRITE)
            SetCurrentShort(vp, static_cast<int16_t>(1000 + i));
        FreeVPointer(vp, "TEST", 2);
    }

    fs::path dir_;
    RecordingServices services_;
};

TEST_F(SamplePagesTest, WalkersCrossBlockBordersBothWays) {
    struct Case {
        int32_t width;
        bool disk;
        std::vector<int32_t> blocks; // bytes; short blocks inside and at the end
    };
    const Case cases[] = {
        {1, false, {kBlockSize, 1001, kBlockSize, 77}},
        {2, false, {kBlockSize, 1000, kBlockSize, 78}},
        {1, true, {kBlockSize, 1001, kBlockSize, 77}},
        {2, true, {kBlockSize, 1000, kBlockSize, 78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << (c.disk ? " disk" : " ram"));
        TestSample s(dir_ / "walk.raw", c.width, c.blocks, c.disk);
        const int32_t length = s.get()->si_Length;

        VPointer* vp = CreateSamplePointer(s.get(), 0, VP_READ, "TEST", __LINE__);
        ASSERT_NE(vp, nullptr);
        int32_t mismatches = 0;
        for (int32_t i = 0; i < length; ++i) {
            int32_t v = c.width == 1 ? CurrentByte(vp) : CurrentShort(vp);
            mismatches += v != Pattern(i, c.width);
            // length steps are taken from value 0, so the last one has nowhere to go and counts as
            // an overrun. The walk back can therefore start on the last value at once.
            StepOn(vp);
        }
        EXPECT_EQ(mismatches, 0);
        // The step past the end leaves the walker on the last value.
        EXPECT_EQ(vp->vp_Overruns, 1);
        EXPECT_EQ(vp->vp_Block, &s.block(3));
        for (int32_t i = length - 1; i >= 0; --i) {
            int32_t v = c.width == 1 ? CurrentByte(vp) : CurrentShort(vp);
            mismatches += v != Pattern(i, c.width);
            StepBack(vp);
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(vp->vp_Overruns, 2);
        EXPECT_EQ(vp->vp_Cur, vp->vp_BlockBegin);
        EXPECT_EQ(vp->vp_Block, &s.block(0));

        // Moves and advances across borders; an exact hit of a block end
        // lands on the next block's first value.
        const int32_t secondStart = s.block(1).be_Start;
        EXPECT_EQ(MovePointer(vp, secondStart - 1), 1);
        // The read steps on after fetching, which carries the walker from the last value of block
        // 0 into block 1.
        EXPECT_EQ(ReadSampleValue(vp), Pattern(secondStart - 1, c.width));
        EXPECT_EQ(vp->vp_Block, &s.block(1));
        if (c.width == 2)
            AdvancePointer16(vp, s.block(1).be_End - secondStart);
        else
            AdvancePointer(vp, s.block(1).be_End - secondStart);
        EXPECT_EQ(vp->vp_Block, &s.block(2));
        EXPECT_EQ(vp->vp_Cur, vp->vp_BlockBegin);
        // The position just past the last value is refused, and the walker stays where it was.
        EXPECT_EQ(MovePointer(vp, length), 0);
        EXPECT_EQ(vp->vp_Block, &s.block(2));
        // Going back a page lands on the last value of the previous block, not on its first.
        EXPECT_EQ(PrevPage(vp), 1);
        EXPECT_EQ(ReadSampleValue(vp), Pattern(s.block(1).be_End - 1, c.width));

        FreeVPointer(vp, "TEST", __LINE__);
        EXPECT_EQ(s.get()->si_VPointerCount, 0);
    }
    EXPECT_TRUE(services_.InternalErrors().empty());
}

TEST_F(SamplePagesTest, WriteWalkerClampsAndTruncates) {
    // Two blocks of two 16-bit values, so the four writes also cross a border.
    TestSample s(dir_ / "w.raw", 2, {4, 4}, false);
    VPointer* vp = CreateShortPointer(s.get(), 0, VP_WRITE, "TEST", __LINE__);
    // Values beyond the 16-bit range are clamped, and fractions are cut toward zero: -2.9 is
    // stored as -2, where rounding down would give -3.
    for (float v : {40000.5f, -2.9f, 2.9f, -40000.0f})
        WriteSampleValue(vp, v);
    EXPECT_EQ(s.Stored(0), 32767);
    EXPECT_EQ(s.Stored(1), -2);
    EXPECT_EQ(s.Stored(2), 2);
    EXPECT_EQ(s.Stored(3), -32768);
    FreeVPointer(vp, "TEST", __LINE__);
    // A byte walker does not fit a 16-bit sample, and position 4 is one past the last of its 4
    // values. Both calls return null, and the report names the file and line the caller passed in.
    EXPECT_EQ(CreateBytePointer(s.get(), 0, VP_READ, "PLAY", 77), nullptr);
    EXPECT_EQ(CreateVPointer(s.get(), 4, VP_READ, 2, "PLAY", 78), nullptr);
    auto errors = services_.InternalErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Sorry, Internal Error!\n Cannot allocate BytePointer for other "
                         "sample\nFile: PLAY\nLine: 77\n");
    EXPECT_EQ(errors[1], "Sorry, Internal Error!\n AdressError in CreateVPointer\nFile: "
                         "PLAY\nLine: 78\n");
}

TEST_F(SamplePagesTest, OverrunsAreReportedOnceWhenTheWalkerIsReleased) {
    TestSample s(dir_ / "o.raw", 2, {8}, false);
    VPointer* vp = CreateShortPointer(s.get(), 3, VP_READ, "TEST", __LINE__);
    SkipSample(vp);
    SkipSample(vp);
    EXPECT_EQ(CurrentShort(vp), Pattern(3, 2));
    EXPECT_EQ(vp->vp_Overruns, 2);
    FreeVPointer(vp, "PROC", 10);
    EXPECT_TRUE(services_.InternalErrors().empty());

    vp = CreateShortPointer(s.get(), 3, VP_READ, "TEST", __LINE__);
    // Two overruns above passed in silence, while 101 give one report. It carries the file and
    // line of the release, not those of the creation.
    for (int i = 0; i < 101; ++i)
        SkipSample(vp);
    FreeVPointer(vp, "PROC", 11);
    EXPECT_EQ(services_.InternalErrors(),
              std::vector<std::string>{
                  "Sorry, Internal Error!\n ReadErrors in NextPage\nFile: PROC\nLine: 11\n"});
}

TEST_F(SamplePagesTest, CacheGrowsToTheLimitThenReusesTheLeastRecentlyUsedPage) {
    auto s = Disk(12);
    EXPECT_EQ(gAppState->as_PageCount, 2);
    // The cache starts with 2 pages and adds more up to 8, although each page is idle again by the
    // time the next block is mapped.
    for (int i = 0; i < 8; ++i)
        Touch(*s, i, VP_READ);
    EXPECT_EQ(gAppState->as_PageCount, 8);

    // Block 1 is mapped again without a read: the file's change is not seen.
    s->StoreInFile(s->block(1).be_Start, 4242);
    // Besides showing that the page is still there, this use gives block 1 a newer stamp than
    // blocks 2 to 7, which decides the second reuse below.
    VPointer* vp = CreateShortPointer(s->get(), s->block(1).be_Start, VP_READ, "TEST", 1);
    EXPECT_EQ(CurrentShort(vp), Pattern(s->block(1).be_Start, 2));
    FreeVPointer(vp, "TEST", 2);

    // Block 8 takes the page of block 0, the least recently used.
    PageEntry* oldest = PageOf(s->get(), s->block(0));
    Touch(*s, 8, VP_READ);
    EXPECT_EQ(gAppState->as_PageCount, 8);
    EXPECT_EQ(PageOf(s->get(), s->block(0)), nullptr);
    EXPECT_EQ(PageOf(s->get(), s->block(8)), oldest);
    // Then block 2 (block 1 was used more recently).
    PageEntry* next = PageOf(s->get(), s->block(2));
    Touch(*s, 9, VP_READ);
    EXPECT_EQ(PageOf(s->get(), s->block(9)), next);
    EXPECT_NE(PageOf(s->get(), s->block(1)), nullptr);
}

TEST_F(SamplePagesTest, CacheGrowsPastTheLimitOnlyWhileEveryPageIsInUse) {
    auto s = Disk(10);
    std::vector<VPointer*> held;
    for (int i = 0; i < 8; ++i)
        held.push_back(CreateShortPointer(s->get(), s->block(i).be_Start, VP_READ, "TEST", 1));
    EXPECT_EQ(gAppState->as_PageCount, 8);
    // All 8 pages have a walker on them, so none can be taken and a ninth is added instead of the
    // call failing.
    held.push_back(CreateShortPointer(s->get(), s->block(8).be_Start, VP_READ, "TEST", 1));
    EXPECT_EQ(gAppState->as_PageCount, 9);

    // With one page idle again, the next block reuses it instead.
    FreeVPointer(held[3], "TEST", 2);
    // The new walker takes the freed slot in held, so the loop at the end releases it with the
    // others.
    held[3] = CreateShortPointer(s->get(), s->block(9).be_Start, VP_READ, "TEST", 1);
    EXPECT_EQ(gAppState->as_PageCount, 9);
    EXPECT_EQ(PageOf(s->get(), s->block(3)), nullptr);

    // Two walkers on one block share its page; it is stamped when the
    // second one leaves.
    VPointer* twin = CreateShortPointer(s->get(), s->block(0).be_Start + 5, VP_READ, "TEST", 3);
    PageEntry* shared = PageOf(s->get(), s->block(0));
    EXPECT_EQ(shared->pe_Users, 2);
    FreeVPointer(held[0], "TEST", 4);
    // Read between the two releases: the last walker to leave stamps the page with this clock
    // value and then advances the clock by one.
    int32_t clock = gAppState->as_PageClock;
    EXPECT_EQ(shared->pe_Users, 1);
    FreeVPointer(twin, "TEST", 5);
    EXPECT_EQ(shared->pe_Users, 0);
    EXPECT_EQ(shared->pe_Stamp, clock);
    EXPECT_EQ(gAppState->as_PageClock, clock + 1);
    // Starts at 1 because held[0] has already been released.
    for (std::size_t i = 1; i < held.size(); ++i)
        FreeVPointer(held[i], "TEST", 6);
}

TEST_F(SamplePagesTest, ReusedChangedPageIsWrittenWithItsChainInFileOrder) {
    auto s = Disk(12);
    // Blocks 1..5 and 7 changed, the rest read; block 3 is the oldest idle
    // page, so its whole run 1..5 goes back to the file before the reuse.
    for (int i : {3, 0, 2, 1, 6, 4, 7, 5})
        Touch(*s, i, i == 0 || i == 6 ? VP_READ : VP_WRITE);
    ASSERT_EQ(gAppState->as_PageCount, 8);
    PageEntry* oldest = PageOf(s->get(), s->block(3));
    std::vector<int64_t> writes;
    // Recording covers just this one Touch, so writes made while setting up the file and the pages
    // are left out.
    gWriteOffsets = &writes;
    Touch(*s, 8, VP_READ);
    gWriteOffsets = nullptr;

    std::vector<int64_t> expected;
    for (int i = 1; i <= 5; ++i)
        expected.push_back(s->block(i).be_ByteStart);
    EXPECT_EQ(writes, expected);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(s->Stored(s->block(i).be_Start), 1000 + i);
    // Block 7 was not part of the run: the file still has its old value, and its page stays marked
    // as changed.
    EXPECT_EQ(s->Stored(s->block(7).be_Start), Pattern(s->block(7).be_Start, 2));
    EXPECT_TRUE(PageOf(s->get(), s->block(7))->pe_Flags & PE_CHANGED);
    EXPECT_EQ(PageOf(s->get(), s->block(8)), oldest);
}

TEST_F(SamplePagesTest, BlockMarkedChangedIsNotReadUntilWrittenBack) {
    // The first page is left holding the pattern of another sample.
    auto other = Disk(1, 2, "other.raw");
    Touch(*other, 0, VP_READ);
    FreeAllPagesForSI(other->get());

    auto s = Disk(2);
    // The file now differs at value 5 from what the other sample left in the page, so the check
    // below can tell a read from no read.
    s->StoreInFile(5, 555);
    MarkBlocksChanged(s->get(), 0, s->block(0).be_End + 10);
    EXPECT_EQ(s->block(0).be_Flags, BE_NOT_READ);
    EXPECT_EQ(s->block(1).be_Flags, 0u); // only whole blocks inside the range
    VPointer* vp = CreateShortPointer(s->get(), 0, VP_WRITE, "TEST", 1);
    SetCurrentShort(vp, 1);
    AdvancePointer16(vp, 5);
    // Pattern(5, 2) = -19935 is left over from the other sample's page. Had the block been read,
    // this would be 555.
    EXPECT_EQ(CurrentShort(vp), Pattern(5, 2)); // not read from the file
    FreeVPointer(vp, "TEST", 2);
    PageEntry* page = PageOf(s->get(), s->block(0));
    EXPECT_TRUE(page->pe_Flags & PE_CHANGED);
    ASSERT_EQ(WriteAllPagesForSI(s->get()), 1);
    EXPECT_EQ(s->block(0).be_Flags, 0u);
    EXPECT_FALSE(page->pe_Flags & PE_CHANGED);

    // A new mapping of the block reads what the file now holds.
    FreeAllPagesForSI(s->get());
    s->StoreInFile(1, 777);
    vp = CreateShortPointer(s->get(), 1, VP_READ, "TEST", 1);
    EXPECT_EQ(CurrentShort(vp), 777);
    FreeVPointer(vp, "TEST", 2);
}

TEST_F(SamplePagesTest, FreeAllPagesForSIDetachesEveryPageWithoutWriting) {
    auto s = Disk(4);
    Touch(*s, 0, VP_WRITE);
    Touch(*s, 1, VP_READ);
    Touch(*s, 2, VP_WRITE);
    Touch(*s, 3, VP_READ);
    std::vector<int64_t> writes;
    gWriteOffsets = &writes;
    // Blocks 0 and 2 have unsaved changes, so the call returns 0 and drops them. It still detaches
    // all four pages and reports one error for the two.
    EXPECT_EQ(FreeAllPagesForSI(s->get()), 0);
    gWriteOffsets = nullptr;
    EXPECT_TRUE(writes.empty());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PageOf(s->get(), s->block(i)), nullptr);
    EXPECT_EQ(services_.InternalErrors().size(), 1u);
    EXPECT_NE(services_.InternalErrors()[0].find("Page not written in FreeAllPagesForSI"),
              std::string::npos);
    // The detached pages are free; none of them is written on reuse.
    auto other = Disk(1, 2, "other.raw");
    // Recording resumes only after Disk has written its own file, so that this setup does not show
    // up among the writes.
    gWriteOffsets = &writes;
    Touch(*other, 0, VP_READ);
    gWriteOffsets = nullptr;
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(s->Stored(0), Pattern(0, 2));
}

TEST_F(SamplePagesTest, WriteAllPagesForPIHonoursProjectsThatMustNotBeWritten) {
    auto s = Disk(2);
    auto projekt = std::make_unique<ProjektInfo>();
    NewList(&projekt->pi_Tracks);
    AddTail(&projekt->pi_Tracks, &s->get()->si_Node);
    Touch(*s, 1, VP_WRITE);

    projekt->pi_Flags2 = PI2_NO_WRITE;
    // The call reports success although it writes nothing. The page stays changed, which is why
    // the same call writes 1001 once the flag is cleared.
    EXPECT_EQ(WriteAllPagesForPI(projekt.get()), 1);
    EXPECT_EQ(s->Stored(s->block(1).be_Start), Pattern(s->block(1).be_Start, 2));
    projekt->pi_Flags2 = 0;
    EXPECT_EQ(WriteAllPagesForPI(projekt.get()), 1);
    EXPECT_EQ(s->Stored(s->block(1).be_Start), 1001);
}

} // namespace

namespace {

// What a walk read and where it stopped. Blocks are compared by address, so two results can be
// compared only if both walks ran over the same TestSample.
struct WalkEnd {
    std::vector<int32_t> values;
    const BlockEntry* block;
    int64_t offset; // of the cursor in its block
    int32_t overruns;
};

int32_t ValueAt(const uint8_t* p, int32_t width) {
    return width == 1 ? static_cast<int8_t>(p[0]) : static_cast<int16_t>(p[0] | (p[1] << 8));
}

// Reads `count` values from `start` on (or back) one StepOn or StepBack at a
// time, then through spans taken in pieces of varying size.
WalkEnd StepWalk(SampleInfo* s, int32_t start, int32_t count, bool back) {
    VPointer* vp = CreateSamplePointer(s, start, VP_READ, "TEST", __LINE__);
    WalkEnd end;
    for (int32_t i = 0; i < count; ++i) {
        end.values.push_back(ValueAt(vp->vp_Cur, vp->vp_Width));
        back ? StepBack(vp) : StepOn(vp);
    }
    // The walker's final state has to be copied before the walker is released.
    end = {end.values, vp->vp_Block, vp->vp_Cur - vp->vp_BlockBegin, vp->vp_Overruns};
    FreeVPointer(vp, "TEST", __LINE__);
    return end;
}

WalkEnd SpanWalk(SampleInfo* s, int32_t start, int32_t count, bool back) {
    VPointer* vp = CreateSamplePointer(s, start, VP_READ, "TEST", __LINE__);
    WalkEnd end;
    const int32_t pieces[] = {1, 7, 1000, 100000};
    // The loop gets on only if each span holds at least one value, also at the sample's ends.
    // There a piece of one value counts as an overrun, just as a single step does.
    for (int32_t done = 0, k = 0; done < count; ++k) {
        const int32_t span = back ? BackSpanCount(vp) : SpanCount(vp);
        const int32_t n = std::min({span, pieces[k % 4], count - done});
        const uint8_t* at = SpanData(vp);
        const int32_t w = vp->vp_Width;
        // SpanData is the address of the current value. A backward span runs down from there,
        // hence the negative offsets.
        for (int32_t i = 0; i < n; ++i)
            end.values.push_back(ValueAt(at + (back ? -i : i) * w, w));
        back ? SpanBack(vp, n) : SpanOn(vp, n);
        done += n;
    }
    end = {end.values, vp->vp_Block, vp->vp_Cur - vp->vp_BlockBegin, vp->vp_Overruns};
    FreeVPointer(vp, "TEST", __LINE__);
    return end;
}

} // namespace

TEST_F(SamplePagesTest, SpansGiveTheValuesAndEndsOfSteps) {
    for (const int32_t width : {1, 2}) {
        for (const bool disk : {false, true}) {
            // A short block inside and one at the end.
            TestSample s(dir_ / "spans.raw", width, {kBlockSize, 1000, kBlockSize, 78}, disk);
            const int32_t length = s.get()->si_Length;
            const int32_t b1 = s.block(1).be_Start, b2 = s.block(2).be_Start;
            const int32_t b3 = s.block(3).be_Start;
            // Starting points on and next to block borders and at both ends, where a span and a
            // series of steps could most easily part.
            for (const int32_t start :
                 {0, 1, b1 - 1, b1, b1 + 1, b2 - 1, b2, b3 - 1, b3, length - 1}) {
                for (const bool back : {false, true}) {
                    // To the sample's end and two steps past it.
                    const int32_t count = (back ? start + 1 : length - start) + 2;
                    SCOPED_TRACE(::testing::Message()
                                 << "width " << width << (disk ? " disk" : " ram") << " from "
                                 << start << (back ? " back" : " on"));
                    const WalkEnd steps = StepWalk(s.get(), start, count, back);
                    const WalkEnd spans = SpanWalk(s.get(), start, count, back);
                    EXPECT_EQ(steps.values, spans.values);
                    EXPECT_EQ(steps.block, spans.block);
                    EXPECT_EQ(steps.offset, spans.offset);
                    EXPECT_EQ(steps.overruns, spans.overruns);
                    // The two extra steps repeat the end value, so index count - 3 is the first
                    // visit to it. Starting at length - 1 going on, count is 3 and the index is 0.
                    EXPECT_EQ(steps.values[static_cast<size_t>(count - 3)],
                              Pattern(back ? 0 : length - 1, width));
                }
            }
        }
    }
    EXPECT_TRUE(services_.InternalErrors().empty());
}

TEST_F(SamplePagesTest, SpanWritesLeaveTheBytesOfStepWrites) {
    for (const int32_t width : {1, 2}) {
        for (const bool disk : {false, true}) {
            for (const bool back : {false, true}) {
                const std::vector<int32_t> blocks = {kBlockSize, 1000, kBlockSize, 78};
                TestSample stepped(dir_ / "stepped.raw", width, blocks, disk);
                TestSample spanned(dir_ / "spanned.raw", width, blocks, disk);
                const int32_t length = stepped.get()->si_Length;
                // Both directions have to pass through the short block 1: going on from the last 3
                // values of block 0, going back from the sixth value of block 2.
                const int32_t start =
                    back ? stepped.block(2).be_Start + 5 : stepped.block(0).be_End - 3;
                const int32_t count = back ? start + 1 : length - start;
                const auto value = [&](int32_t i) {
                    return width == 1 ? (i * 5) % 128 : i * 3 - 9000;
                };
                SCOPED_TRACE(::testing::Message() << "width " << width << (disk ? " disk" : " ram")
                                                  << (back ? " back" : " on"));

                VPointer* vp =
                    CreateSamplePointer(stepped.get(), start, VP_WRITE, "TEST", __LINE__);
                for (int32_t i = 0; i < count; ++i) {
                    width == 1 ? SetCurrentByte(vp, static_cast<int8_t>(value(i)))
                               : SetCurrentShort(vp, static_cast<int16_t>(value(i)));
                    back ? StepBack(vp) : StepOn(vp);
                }
                FreeVPointer(vp, "TEST", __LINE__);

                vp = CreateSamplePointer(spanned.get(), start, VP_WRITE, "TEST", __LINE__);
                for (int32_t done = 0; done < count;) {
                    // The limit of 333 splits blocks into several pieces. Going on at width 1, the
                    // pieces are 3 to the end of block 0, then 333, 333, 333 and 1 for the 1000
                    // values of block 1.
                    const int32_t n =
                        std::min({back ? BackSpanCount(vp) : SpanCount(vp), 333, count - done});
                    uint8_t* at = SpanData(vp);
                    for (int32_t i = 0; i < n; ++i) {
                        const int32_t v = value(done + i);
                        uint8_t* p = at + (back ? -i : i) * width;
                        p[0] = static_cast<uint8_t>(v);
                        if (width == 2)
                            p[1] = static_cast<uint8_t>(v >> 8);
                    }
                    // The bytes are already in place when this is called; it is told how many
                    // values were written and moves the walker past them.
                    back ? WriteSpanBack(vp, n) : WriteSpanOn(vp, n);
                    done += n;
                }
                FreeVPointer(vp, "TEST", __LINE__);

                // Stored reads the file of a disk sample, so the changed pages have to be written
                // before the comparison.
                ASSERT_EQ(WriteAllPagesForSI(stepped.get()), 1);
                ASSERT_EQ(WriteAllPagesForSI(spanned.get()), 1);
                int32_t mismatches = 0;
                for (int32_t i = 0; i < length; ++i)
                    mismatches += stepped.Stored(i) != spanned.Stored(i);
                EXPECT_EQ(mismatches, 0);
                // Equal samples alone would also result if neither walk had written anything, so
                // one value is checked against what was meant.
                EXPECT_EQ(spanned.Stored(start), value(0));
                // The samples are destroyed at the end of this round, so their pages are detached
                // from them first.
                FreeAllPagesForSI(stepped.get());
                FreeAllPagesForSI(spanned.get());
            }
        }
    }
    EXPECT_TRUE(services_.InternalErrors().empty());
}

TEST_F(SamplePagesTest, WalkStoppedEarlyInABlockMappedUnreadKeepsTheRestOfTheFile) {
    // The pages are left holding other bytes first.
    auto other = Disk(2, 2, "other.raw");
    for (int i = 0; i < 2; ++i) {
        VPointer* vp =
            CreateShortPointer(other->get(), other->block(i).be_Start, VP_READ, "TEST", 1);
        // Written straight into the page under a read walker, so that the bytes stay behind in
        // memory without being a change of the sample.
        std::memset(vp->vp_BlockBegin, 0x5a, kBlockSize);
        FreeVPointer(vp, "TEST", 2);
    }
    FreeAllPagesForSI(other->get());

    struct Case {
        // Both are limited to one block, since the span branch takes SpanData once; to may be at
        // most kBlockSize / 2.
        int32_t from, to; // the values written, from the block's start
        bool spans;
    };
    // The cases stop early, start late, write nothing and fill the block. With 40..9000, the
    // values before the start have to survive as well as those after the end.
    const Case cases[] = {
        {0, 100, true}, {0, 100, false}, {40, 9000, true}, {0, 0, true}, {0, kBlockSize / 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.from << ".." << c.to << (c.spans ? " spans" : " steps"));
        auto s = Disk(2);
        // Marking the blocks lets the write walker map them without reading, so at first the page
        // does not hold the file's values.
        MarkBlocksChanged(s->get(), 0, s->get()->si_Length);
        VPointer* vp = CreateShortPointer(s->get(), c.from, VP_WRITE, "TEST", __LINE__);
        if (c.spans) {
            uint8_t* at = SpanData(vp);
            for (int32_t i = c.from; i < c.to; ++i) {
                // at points to value c.from and not to the block's start, so the index is taken
                // relative to it. The bytes 0x11 and 0x22 make 0x2211, the value the step branch
                // writes.
                at[2 * (i - c.from)] = 0x11;
                at[2 * (i - c.from) + 1] = 0x22;
            }
            WriteSpanOn(vp, c.to - c.from);
        } else {
            for (int32_t i = c.from; i < c.to; ++i) {
                SetCurrentShort(vp, 0x2211);
                StepOn(vp);
            }
        }
        FreeVPointer(vp, "TEST", __LINE__);
        ASSERT_EQ(WriteAllPagesForSI(s->get()), 1);
        int32_t wrong = 0;
        // Outside the written range the file must still have its pattern; leftover page bytes
        // would read as 0x5a5a.
        for (int32_t i = 0; i < s->block(0).be_End; ++i)
            wrong += s->Stored(i) != (i >= c.from && i < c.to ? 0x2211 : Pattern(i, 2));
        EXPECT_EQ(wrong, 0);
        FreeAllPagesForSI(s->get());
    }
    EXPECT_TRUE(services_.InternalErrors().empty());
}
