/*
 * Exercises the allocation pair MyGlobalAllocMemPtr and MyGlobalFreeMemPtr, which take a size and
 * a memory type and book the bytes on a counter for that type. The tests compare those counters
 * with a snapshot taken beforehand, because the counters outlive a single test. Errors go to the
 * services recorder of the fixture, so a test can also check which message was raised.
 * FailAllocationAfter arms a simulated failure, and the fixture disarms it afterwards.
 */
#include "arranger/model/core/memory.h"
#include "arranger/model/testing/recording_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class MemoryTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ended the test early, so a failure still armed cannot hit the next
    // test.
    void TearDown() override { FailAllocationAfter(-1); }

    RecordingServices services;
};

bool AllZero(const void* memory, int32_t size) {
    const auto* bytes = static_cast<const unsigned char*>(memory);
    for (int32_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST_F(MemoryTest, EveryTypeCountsItsOwnBytesAndZeroFillsWhereDue) {
    struct Case {
        int32_t type;
        bool zeroFilled;
    };
    // Types 0 to 23 each have a row; the bad type test below uses 24, the first number past them.
    // A false zeroFilled means only that the contents are not checked.
    const Case cases[] = {{0, true},   {1, false},  {2, false},  {3, false},  {4, false},
                          {5, true},   {6, false},  {7, true},   {8, true},   {9, true},
                          {10, true},  {11, true},  {12, false}, {13, false}, {14, false},
                          {15, false}, {16, true},  {17, false}, {18, false}, {19, false},
                          {20, false}, {21, false}, {22, false}, {23, false}};
    const int32_t size = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // All counters are saved, not just the tested one, so that bytes booked under a wrong type
        // show up.
        int32_t before[kMemTypeCount];
        for (int32_t t = 0; t < kMemTypeCount; ++t) {
            before[t] = GetMemTypeCounter(t);
        }
        // Hand back a dirty block of the same size first, so a zero-filled
        // type cannot pass by reusing clean memory.
        void* dirty = MyGlobalAllocMemPtr(size, MemWork);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, size);
        MyGlobalFreeMemPtr(dirty, size, MemWork);

        void* memory = MyGlobalAllocMemPtr(size, c.type);
        ASSERT_NE(memory, nullptr);
        for (int32_t t = 0; t < kMemTypeCount; ++t) {
            // For type 5 this asks for counter 5 to rise by 4096 and for the others to stay put.
            EXPECT_EQ(GetMemTypeCounter(t), before[t] + (t == c.type ? size : 0))
                << "counter " << t;
        }
        if (c.zeroFilled) {
            EXPECT_TRUE(AllZero(memory, size));
        }
        MyGlobalFreeMemPtr(memory, size, c.type);
        EXPECT_EQ(GetMemTypeCounter(c.type), before[c.type]);
    }
    EXPECT_TRUE(services.Calls().empty());
}

TEST_F(MemoryTest, SumAddsAllCounters) {
    const int64_t before = GetMemCounterSum();
    void* a = MyGlobalAllocMemPtr(100, MemSample);
    void* b = MyGlobalAllocMemPtr(28, MemSynthHost);
    EXPECT_EQ(GetMemCounterSum(), before + 128);
    MyGlobalFreeMemPtr(a, 100, MemSample);
    MyGlobalFreeMemPtr(b, 28, MemSynthHost);
    EXPECT_EQ(GetMemCounterSum(), before);
}

TEST_F(MemoryTest, BadMemTypeIsReportedOnAllocAndFreeAndLeavesCountersAlone) {
    const int64_t before = GetMemCounterSum();
    void* memory = MyGlobalAllocMemPtr(64, 24);
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 1, 64); // the block is usable
    ASSERT_EQ(services.InternalErrors().size(), 1u);
    // rfind with position 0 matches only at the start of the text, which leaves the line number at
    // the end open.
    EXPECT_EQ(services.InternalErrors()[0].rfind(
                  "Sorry, Internal Error!\n Bad MemType\nFile: PRIM\nLine: ", 0),
              0u);
    EXPECT_EQ(GetMemCounterSum(), before);

    MyGlobalFreeMemPtr(memory, 64, 24);
    ASSERT_EQ(services.InternalErrors().size(), 2u);
    EXPECT_NE(services.InternalErrors()[1].find(" Bad MemType\n"), std::string::npos);
    EXPECT_EQ(GetMemCounterSum(), before);
}

TEST_F(MemoryTest, FreeingNullIsReportedAndChangesNoCounter) {
    const int32_t before = GetMemTypeCounter(MemPage);
    MyGlobalFreeMemPtr(nullptr, 32768, MemPage);
    ASSERT_EQ(services.InternalErrors().size(), 1u);
    EXPECT_NE(services.InternalErrors()[0].find(" Negative memory deallocation!\nFile: PRIM\n"),
              std::string::npos);
    EXPECT_EQ(GetMemTypeCounter(MemPage), before);
}

TEST_F(MemoryTest, NegativeSizesAreReported) {
    const int32_t before = GetMemTypeCounter(MemWork);
    EXPECT_EQ(MyGlobalAllocMemPtr(-1, MemWork), nullptr);
    int dummy = 0;
    MyGlobalFreeMemPtr(&dummy, -1, MemWork); // refused before the block is touched
    const auto errors = services.InternalErrors();
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& text : errors) {
        // Freeing reports the same text as allocating here, unlike the null free above, which
        // speaks of deallocation.
        EXPECT_NE(text.find(" Negative memory allocation!\n"), std::string::npos);
    }
    EXPECT_EQ(GetMemTypeCounter(MemWork), before);
}

TEST_F(MemoryTest, SimulatedFailureHitsExactlyTheChosenAllocation) {
    const int32_t before = GetMemTypeCounter(MemProjekt);
    // One allocation passes, the next fails, and the one after passes again without any reset. The
    // failed 20 bytes are not counted, so the counter rises by 10 + 30 = 40.
    FailAllocationAfter(1);
    void* first = MyGlobalAllocMemPtr(10, MemProjekt);
    void* second = MyGlobalAllocMemPtr(20, MemProjekt);
    void* third = MyGlobalAllocMemPtr(30, MemProjekt);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(GetMemTypeCounter(MemProjekt), before + 40);
    EXPECT_EQ(services.Texts("MessageBox"),
              std::vector<std::string>{"No global memory in MyGlobalAllocMemPtr"});
    EXPECT_TRUE(services.InternalErrors().empty());
    MyGlobalFreeMemPtr(first, 10, MemProjekt);
    MyGlobalFreeMemPtr(third, 30, MemProjekt);
}

TEST_F(MemoryTest, FailedAllocationFallsBackToStatusTextWhenNoBoxAppears) {
    FailAllocationAfter(0);
    // The next service call answers 0, which the allocator takes as a box that was not shown, so
    // it puts the text in the status line.
    services.AnswerNext(0);
    EXPECT_EQ(MyGlobalAllocMemPtr(8, MemWork), nullptr);
    EXPECT_EQ(services.Texts("ShowStatusText"),
              std::vector<std::string>{"No global memory in MyGlobalAllocMemPtr"});
}

} // namespace
