/*
 * Checks the functions that split interleaved stereo into two channel buffers, join it again, and
 * widen samples of fewer bits to 16. The 8-bit functions count frames while the 16-bit pair counts
 * the values of both channels, which the last arguments below reflect. Splits and joins are also
 * run back to back to show that one undoes the other.
 */
#include "arranger/model/samples/pcm_convert.h"
#include "arranger/model/samples/sample_info.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PcmConvertTest, SplitAndJoinEightBit) {
    const std::vector<uint8_t> interleaved = {0x00, 0xFF, 0x80, 0x7F, 0x01, 0x81};
    std::vector<uint8_t> left(3), right(3), out(6);

    SplitStereo8(interleaved.data(), left.data(), right.data(), 3);
    EXPECT_EQ(left, (std::vector<uint8_t>{0x00, 0x80, 0x01}));
    EXPECT_EQ(right, (std::vector<uint8_t>{0xFF, 0x7F, 0x81}));
    JoinStereo8(left.data(), right.data(), out.data(), 3);
    EXPECT_EQ(out, interleaved);

    // Unsigned 128 is signed 0; unsigned 0 is signed -128.
    SplitStereo8Signed(interleaved.data(), left.data(), right.data(), 3);
    // The top bit of each byte flips: 0x01 becomes 0x81 and 0x81 becomes 0x01.
    EXPECT_EQ(left, (std::vector<uint8_t>{0x80, 0x00, 0x81}));
    EXPECT_EQ(right, (std::vector<uint8_t>{0x7F, 0xFF, 0x01}));
}

TEST(PcmConvertTest, JoinUnsignedThenSplitSignedGivesTheSameBytes) {
    // The four left bytes are -128, -1, 0 and 127 as signed values.
    const std::vector<uint8_t> left = {0x80, 0xFF, 0x00, 0x7F};
    const std::vector<uint8_t> right = {0x01, 0x7E, 0x81, 0xC0};
    std::vector<uint8_t> unsignedBytes(8), backLeft(4), backRight(4);
    JoinStereo8Unsigned(left.data(), right.data(), unsignedBytes.data(), 4);
    EXPECT_EQ(unsignedBytes[0], 0x00); // -128 as unsigned
    EXPECT_EQ(unsignedBytes[2], 0x7F); // -1 as unsigned
    SplitStereo8Signed(unsignedBytes.data(), backLeft.data(), backRight.data(), 4);
    EXPECT_EQ(backLeft, left);
    EXPECT_EQ(backRight, right);
}

TEST(PcmConvertTest, ZeroFramesWriteNothing) {
    const uint8_t source[2] = {1, 2};
    uint8_t left[1] = {0x55}, right[1] = {0x55};
    SplitStereo8(source, left, right, 0);
    EXPECT_EQ(left[0], 0x55);
    EXPECT_EQ(right[0], 0x55);
}

TEST(PcmConvertTest, SixteenBitSwapSplitsWholeFramesAndJoinsBack) {
    const std::vector<int16_t> source = {0x0102, static_cast<int16_t>(0x80FF), 0x7F00, -1, 0x0001,
                                         0x1234};
    std::vector<int16_t> left(3, 0), right(3, 0), out(6, 0);
    // 6 values make 3 frames. Each value has its two bytes exchanged on the way: 0x0102 arrives as
    // 0x0201.
    SplitStereo16Swap(source.data(), left.data(), right.data(), 6);
    EXPECT_EQ(left, (std::vector<int16_t>{0x0201, 0x007F, 0x0100}));
    EXPECT_EQ(right, (std::vector<int16_t>{static_cast<int16_t>(0xFF80), -1, 0x3412}));
    // The destination comes first here, unlike in JoinStereo8.
    JoinStereo16Swap(out.data(), left.data(), right.data(), 6);
    EXPECT_EQ(out, source);
}

TEST(PcmConvertTest, ExpandToSixteenBitsByResolution) {
    struct Case {
        int32_t bits;
        int16_t in;
        int16_t expected;
    };
    // Values move up by 16 minus the bits: 127 times 256 is 32512, and at 4 bits 7 times 4096 is
    // 28672.
    const Case bytes[] = {{8, 0x7F, 32512}, {8, -128, -32768}, {8, -1, -256}, {4, 7, 28672}};
    for (const Case& c : bytes) {
        SampleInfo sample{};
        sample.si_Bits = c.bits;
        const int8_t in = static_cast<int8_t>(c.in);
        int16_t out = 0;
        ExpandBytesTo16(&sample, &in, &out, 1);
        EXPECT_EQ(out, c.expected) << c.bits << " bits, " << c.in;
    }
    // With 12 bits the factor is 16, so 2047 gives 32752; with 15 it is 2, and 16 bits pass
    // unchanged.
    const Case words[] = {
        {12, 2047, 32752}, {12, -2048, -32768}, {16, -12345, -12345}, {15, -1, -2}};
    for (const Case& c : words) {
        SampleInfo sample{};
        sample.si_Bits = c.bits;
        int16_t out = 0;
        ExpandWordsTo16(&sample, &c.in, &out, 1);
        EXPECT_EQ(out, c.expected) << c.bits << " bits, " << c.in;
    }
}

} // namespace
