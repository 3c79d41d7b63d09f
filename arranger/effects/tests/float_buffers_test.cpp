/*
 * Tests the two transfers between 16-bit samples and interleaved float frames, ReadSamplesAsFloat
 * and WriteFloatAsSamples. A FloatTransfer describes each job: the float buffer, the two tracks or
 * a plain buffer on the other side, the position and the limits. The tests cover the edges of the
 * tracks, the write window, clipping, and stopping through the global continue flag.
 */
#include <gtest/gtest.h>

#include <vector>

#include "arranger/effects/float_buffers.h"
#include "arranger/effects/tests/effects_fixture.h"

namespace {

// Sample i holds i + 1 on the left track and -i - 1 on the right, so a value tells its position
// and channel, and 0 can come only from filling.
class FloatBuffers : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        NewProjektParams r = Physical("pair", MEM_RAM, 1000, 2);
        pair = CreateProjekt(&r);
        ASSERT_NE(pair, nullptr);
        FillTrack(TrackAt(pair, 0), [](int32_t i) { return static_cast<int16_t>(i + 1); });
        FillTrack(TrackAt(pair, 1), [](int32_t i) { return static_cast<int16_t>(-i - 1); });
    }
    // Describes a transfer over both tracks, and the write tests use it too. The buffer needs two
    // floats for each frame of count and must outlive the transfer.
    FloatTransfer Read(float* buffer, int32_t position, int32_t count) {
        FloatTransfer t;
        t.buffer = buffer;
        t.trackA = TrackAt(pair, 0);
        t.trackB = TrackAt(pair, 1);
        t.limit = 1000;
        t.end = count;
        t.position = position;
        return t;
    }
    ProjektInfo* pair = nullptr;
};

TEST_F(FloatBuffers, ReadingZeroFillsBeforeTheStartAndStopsAtTheEnd) {
    // Position -100 with 102 frames gives 100 zero frames and then track frames 0 and 1, so index
    // 204 is the first left alone. Position 998 with 5 frames finds only two, and the rest is not
    // filled with zeros.
    const struct {
        int32_t position, count;
        std::vector<float> expected; // the first frames' left values
        int32_t untouched;           // buffer values from here keep their old value
    } cases[] = {
        {-100, 102, {0.0f, 0.0f}, 204},
        {-2, 4, {0.0f, 0.0f, 1.0f, 2.0f}, 8},
        {998, 5, {999.0f, 1000.0f}, 4},
    };
    for (const auto& c : cases) {
        std::vector<float> buffer(300, 7.0f);
        ReadSamplesAsFloat(Read(buffer.data(), c.position, c.count));
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_FLOAT_EQ(buffer[2 * k], c.expected[k]) << c.position << " " << k;
        if (c.position == -100) {
            // Buffer frame 100 is the first that meets the track, at its sample 0.
            EXPECT_FLOAT_EQ(buffer[200], 1.0f);
            EXPECT_FLOAT_EQ(buffer[201], -1.0f);
        }
        EXPECT_FLOAT_EQ(buffer[static_cast<size_t>(c.untouched)], 7.0f) << c.position;
    }
}

TEST_F(FloatBuffers, WritingClipsAppliesTheGainAndKeepsTheWindow) {
    std::vector<float> frames = {40000.0f, -40000.0f, 100.0f, 200.0f, 300.0f, 400.0f};
    FloatTransfer t = Read(frames.data(), 10, 3);
    // The transfer covers frames 10 to 12, but the window admits 11 and 12, as its end is
    // exclusive. The loud values for frame 10 are therefore never stored.
    t.windowStart = 11;
    t.windowEnd = 13;
    t.skipThreshold = -1;
    t.gainDb = 0.0f;
    WriteFloatAsSamples(t);
    const std::vector<int16_t> left = TrackValues(TrackAt(pair, 0));
    const std::vector<int16_t> right = TrackValues(TrackAt(pair, 1));
    EXPECT_EQ(left[10], 11);  // before the window: unchanged
    EXPECT_EQ(left[11], 100); // gain 0 dB multiplies by 1
    EXPECT_EQ(right[12], 400);
    EXPECT_EQ(left[13], 14);

    std::vector<float> loud = {40000.0f, -40000.0f};
    FloatTransfer u = Read(loud.data(), 0, 1);
    u.windowEnd = 1000;
    // The gain of 6 dB roughly doubles values that are already out of range, so both must stop at
    // their track's limits.
    u.gainDb = 6.0f;
    WriteFloatAsSamples(u);
    EXPECT_EQ(TrackValues(TrackAt(pair, 0))[0], TrackAt(pair, 0)->si_MaxValue);
    EXPECT_EQ(TrackValues(TrackAt(pair, 1))[0], TrackAt(pair, 1)->si_MinValue);
}

TEST_F(FloatBuffers, PlainBuffersConvertBothWays) {
    const std::vector<float> plainFloats = {0.5f, -0.25f};
    std::vector<float> buffer(2);
    FloatTransfer r;
    r.buffer = buffer.data();
    r.plain = const_cast<float*>(plainFloats.data());
    r.plainMode = 1;
    r.plainIsFloat = 1;
    r.end = 1;
    ReadSamplesAsFloat(r);
    // Plain floats are scaled by 32768 to the 16-bit range: 0.5 gives 16384 and -0.25 gives -8192.
    EXPECT_FLOAT_EQ(buffer[0], 16384.0f);
    EXPECT_FLOAT_EQ(buffer[1], -8192.0f);

    std::vector<int16_t> shorts(2);
    std::vector<float> big = {50000.0f, -1.5f};
    FloatTransfer w;
    w.buffer = big.data();
    w.plain = shorts.data();
    w.plainMode = 1;
    w.end = 1;
    WriteFloatAsSamples(w);
    // 50000 exceeds the 16-bit range and is clipped instead of wrapping around.
    EXPECT_EQ(shorts[0], 32767);
    EXPECT_EQ(shorts[1], -1); // truncated toward zero
}

TEST_F(FloatBuffers, AClearedContinueFlagEndsTheLoops) {
    std::vector<float> buffer(20, 7.0f);
    // With the flag at 0 before the call, not even the first frame is copied and the buffer keeps
    // its 7.
    g_ContinueFlag = 0;
    ReadSamplesAsFloat(Read(buffer.data(), 0, 10));
    EXPECT_FLOAT_EQ(buffer[0], 7.0f);
    // The flag is global, so it is set back for whatever runs next.
    g_ContinueFlag = 1;
}

} // namespace
