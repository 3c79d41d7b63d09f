/*
 * Runs one table of rates and values through the millisecond and sample conversions, so that the
 * variants taking a project and those taking a bare rate are held to the same truncation and
 * limits.
 */
#include <gtest/gtest.h>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/tools/time_conversion.h"

namespace {

TEST(TimeConversion, TruncatesTowardZero) {
    struct Case {
        int32_t rate, value, msToSamples, samplesToMs, msToSamplesAtRate;
    };
    // In the third row 44099 ms at 44100 is 1944765.9 samples and must become 1944765, where
    // rounding would give 1944766.
    const Case cases[] = {
        {44100, 1000, 44100, 22, 44100},
        {44100, 1, 44, 0, 44},
        {44100, 44099, 1944765, 999, 1944765},
        {44100, -1, -44, 0, -44},
        {48000, 7, 336, 0, 336},
        {22050, 100000, 2205000, 4535, 2205000},
        // rate x ms passes 32 bits: 96000 x 100000000
        {96000, 100000000, 2147483647, 1041666, 2147483647},
        {0, 250, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.value);
        ProjektInfo p{};
        p.pi_Rate = c.rate;
        EXPECT_EQ(MsToSamples(&p, c.value), c.msToSamples);
        EXPECT_EQ(SamplesToMs(&p, c.value), c.samplesToMs);
        EXPECT_EQ(MsToSamplesAtRate(c.rate, c.value), c.msToSamplesAtRate);
        EXPECT_EQ(SamplesToMsAtRate(c.rate, c.value), c.samplesToMs);
        EXPECT_EQ(MsToSamplesD(double(c.value), c.rate), c.msToSamples);
    }
    EXPECT_EQ(MsToSamplesD(0.5, 44100), 22);
    // -22.05 becomes -22, which tells truncation from rounding down to -23.
    EXPECT_EQ(MsToSamplesD(-0.5, 44100), -22);
}

} // namespace
