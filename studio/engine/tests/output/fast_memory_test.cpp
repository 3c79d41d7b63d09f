/*
 * Checks the block copy and fill routines byte for byte against memcpy and memset, and checks when
 * the streaming path is chosen. That choice depends on a global setting and on the flags in
 * gProcessorInfo, which the tests overwrite to force one branch or the other, so the fixture puts
 * that record back after each test. A last test compares detection with what x86-64 guarantees.
 */
#include "studio/engine/program/fast_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class FastMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { gProcessorInfo = saved_; }
    // Copied when gtest builds the fixture, before the test body changes any flag.
    CProcessorInfo saved_ = gProcessorInfo;
};

TEST_F(FastMemoryTest, TheStreamingPathNeedsTheSettingUsableSseAndAQuarterMegabyte) {
    gProcessorInfo.hasSse = gProcessorInfo.sseUsable = 1;
    SetSseOptimisation(true);
    EXPECT_FALSE(TakesStreamingPath(262143));
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_TRUE(TakesStreamingPath(262144));
#endif
    SetSseOptimisation(false);
    EXPECT_FALSE(TakesStreamingPath(262144));
    gProcessorInfo.hasSse = 0;
    SetSseOptimisation(true);
    EXPECT_FALSE(TakesStreamingPath(1 << 24));
    gProcessorInfo.hasSse = 1;
    gProcessorInfo.sseUsable = 0;
    SetSseOptimisation(true);
    EXPECT_FALSE(TakesStreamingPath(1 << 24));
}

TEST_F(FastMemoryTest, CopyAndFillEqualTheLibraryAtEverySizeAndAlignment) {
    // The sizes sit on both sides of the 262,144-byte threshold; 262144 + 4096 + 37 also leaves a
    // tail that is no multiple of 16.
    const std::size_t sizes[] = {0, 1, 31, 4095, 262143, 262144, 262144 + 4096 + 37, 1 << 20};
    const std::size_t destinationOffsets[] = {0, 1, 15};
    const std::size_t sourceOffsets[] = {0, 3};
    // The 64 spare bytes keep the largest size plus an offset of 15 inside the vectors.
    std::vector<uint8_t> source((1 << 20) + 64), ours(source.size()), theirs(source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 131 + 7);
    gProcessorInfo.sseUsable = gProcessorInfo.hasSse;
    for (bool sse : {false, true}) {
        SetSseOptimisation(sse);
        for (std::size_t size : sizes)
            for (std::size_t d : destinationOffsets)
                for (std::size_t s : sourceOffsets) {
                    SCOPED_TRACE(::testing::Message() << "sse " << sse << " size " << size << " at "
                                                      << d << " from " << s);
                    // Whole vectors are compared, so a write outside the requested range shows up
                    // against the 0xEE bytes around it.
                    std::fill(ours.begin(), ours.end(), 0xEE);
                    std::fill(theirs.begin(), theirs.end(), 0xEE);
                    FastCopy(ours.data() + d, source.data() + s, size);
                    std::memcpy(theirs.data() + d, source.data() + s, size);
                    ASSERT_EQ(ours, theirs);
                    FastFill(ours.data() + d, size);
                    std::memset(theirs.data() + d, 0, size);
                    ASSERT_EQ(ours, theirs);
                }
    }
}

TEST_F(FastMemoryTest, DetectionDescribesTheProcessor) {
    ProcessorInfoRecord d;
    GetProcessorInfo(&d);
#if defined(__x86_64__)
    EXPECT_EQ(d.sse, 1u); // every x86-64 processor has SSE and MMX
    EXPECT_EQ(d.mmx, 1u);
    EXPECT_EQ(std::strlen(d.vendor), 12u);
    EXPECT_EQ(d.family, (d.signature >> 8) & 0xF);
    EXPECT_EQ(gProcessorInfo.hasSse, 1);
#endif
}

} // namespace
