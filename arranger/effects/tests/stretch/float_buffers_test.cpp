/*
 * Tests the transfers between sample tracks and interleaved float buffers in both directions. A
 * FloatTransfer carries the whole request: buffer, tracks or plain memory, start position, frame
 * count, and for writing also a window and a gain. The fixture's tracks hold ramps that reveal
 * which frame and channel a value came from, and markers in the buffers show where a read stopped.
 * The global continue flag must be set for the transfers to run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "arranger/effects/stretch/float_buffers.h"
#include "arranger/effects/tests/effects_fixture.h"

namespace {

class FloatBuffers : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        NewProjektParams r = Physical("pair", MEM_RAM, 1000, 2);
        pair = CreateProjekt(&r);
        ASSERT_NE(pair, nullptr);
        // Left holds i + 1 and right its negative, so the sign tells the channel. No frame holds
        // 0, so a 0 that is read can only be padding.
        FillTrack(TrackAt(pair, 0), [](int32_t i) { return static_cast<int16_t>(i + 1); });
        FillTrack(TrackAt(pair, 1), [](int32_t i) { return static_cast<int16_t>(-i - 1); });
    }
    // Only fills in the request and transfers nothing itself; the write tests use it too. The
    // count goes into end, which is therefore a number of frames and not a position in the track.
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
    // From -100, 100 frames of padding fill values 0 to 199, then frames 0 and 1 fill 200 to 203,
    // so 204 is untouched. From 998 only two of the five frames exist, and value 4 is the first
    // left alone.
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
            EXPECT_FLOAT_EQ(buffer[200], 1.0f);
            EXPECT_FLOAT_EQ(buffer[201], -1.0f);
        }
        EXPECT_FLOAT_EQ(buffer[static_cast<size_t>(c.untouched)], 7.0f) << c.position;
    }
}

TEST_F(FloatBuffers, WritingClipsAppliesTheGainAndKeepsTheWindow) {
    std::vector<float> frames = {40000.0f, -40000.0f, 100.0f, 200.0f, 300.0f, 400.0f};
    FloatTransfer t = Read(frames.data(), 10, 3);
    // The three buffer frames belong to track frames 10, 11 and 12, and the window's end is
    // exclusive. The loud pair falls on frame 10 and must not be written.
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
    // 6 dB roughly doubles the values, and 40000 is already beyond 16 bits, so both channels must
    // end at their own track's limits.
    u.gainDb = 6.0f;
    WriteFloatAsSamples(u);
    EXPECT_EQ(TrackValues(TrackAt(pair, 0))[0], TrackAt(pair, 0)->si_MaxValue);
    EXPECT_EQ(TrackValues(TrackAt(pair, 1))[0], TrackAt(pair, 1)->si_MinValue);
}

// Long transfers cross the tracks' blocks; each value read and written is
// the one the transfer's rules give, for a pair and for a stereo track.
TEST_F(FloatBuffers, LongTransfersOverManyBlocksFollowTheRules) {
    constexpr int32_t kFrames = 300000;
    const auto value = [](int32_t i) {
        // Values run from -30000 to 29999, so the negated right channel fits 16 bits too. The
        // product needs 64 bits: index 599999 of the stereo track gives about 4.75 billion.
        return static_cast<int16_t>((int64_t{i} * 7919) % 60000 - 30000);
    };
    NewProjektParams pr = Physical("longpair", MEM_RAM, kFrames, 2);
    ProjektInfo* longPair = CreateProjekt(&pr);
    NewProjektParams sr = Physical("stereo", MEM_RAM | SI_STEREO, kFrames, 1);
    ProjektInfo* stereo = CreateProjekt(&sr);
    ASSERT_NE(longPair, nullptr);
    ASSERT_NE(stereo, nullptr);
    // In turn: a start before the track, a window reaching past the end, a transfer running 20000
    // frames past the end, and a window that the frames 200 to 299 never reach, so nothing is
    // written.
    const struct {
        int32_t position, count, windowStart, windowEnd, skipThreshold;
    } cases[] = {
        {-5000, 90000, -100, 80000, -1},
        {1000, 250000, 120000, 400000, -1},
        {kFrames - 70000, 90000, 0, kFrames, -1},
        {200, 100, 500, 600, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        for (ProjektInfo* p : {longPair, stereo}) {
            const bool interleaved = p == stereo;
            SCOPED_TRACE(interleaved ? "stereo" : "pair");
            // Refilled for each case because the write at the end of the previous one changed the
            // tracks.
            FillTrack(TrackAt(p, 0), [&](int32_t i) { return value(i); });
            if (!interleaved)
                FillTrack(TrackAt(p, 1),
                          [&](int32_t i) { return static_cast<int16_t>(-value(i)); });
            const auto left = [&](int32_t frame) {
                return interleaved ? value(2 * frame) : value(frame);
            };
            const auto right = [&](int32_t frame) {
                return static_cast<int16_t>(interleaved ? value(2 * frame + 1) : -value(frame));
            };
            // The two extra values hold the marker even when the read fills all requested frames.
            std::vector<float> buffer(2 * static_cast<size_t>(c.count) + 2, 7.0f);
            FloatTransfer t;
            t.buffer = buffer.data();
            t.trackA = TrackAt(p, 0);
            t.trackB = interleaved ? nullptr : TrackAt(p, 1);
            t.limit = kFrames;
            t.end = c.count;
            t.position = c.position;
            ReadSamplesAsFloat(t);
            size_t k = 0;
            for (int32_t i = 0; i < c.count; ++i) {
                const int32_t frame = c.position + i;
                // Frames past the end take no buffer space, so k stops at the first value the read
                // must not have touched.
                if (frame >= kFrames)
                    continue;
                ASSERT_FLOAT_EQ(buffer[k], frame < 0 ? 0.0f : left(frame)) << i;
                ASSERT_FLOAT_EQ(buffer[k + 1], frame < 0 ? 0.0f : right(frame)) << i;
                k += 2;
            }
            EXPECT_FLOAT_EQ(buffer[k], 7.0f);

            // Written back halved through the window.
            for (float& v : buffer)
                v = v / 2 + 0.75f;
            t.windowStart = c.windowStart;
            t.windowEnd = c.windowEnd;
            t.skipThreshold = c.skipThreshold;
            WriteFloatAsSamples(t);
            const std::vector<int16_t> a = TrackValues(TrackAt(p, 0));
            const std::vector<int16_t> b = interleaved ? a : TrackValues(TrackAt(p, 1));
            const auto at = [&](int32_t frame, int channel) {
                return interleaved ? a[2 * size_t(frame) + size_t(channel)]
                                   : (channel ? b : a)[size_t(frame)];
            };
            k = 0;
            // Here k advances on skipped frames as well, because frames before the start do occupy
            // the buffer as padding.
            for (int32_t i = 0; i < c.count; ++i, k += 2) {
                const int32_t frame = c.position + i;
                if (frame < 0 || frame >= kFrames)
                    continue;
                const bool written = frame >= c.windowStart && frame < c.windowEnd;
                const auto expect = [&](int channel, int16_t old) {
                    // The halved value plus 0.75 has a fraction, so truncation can be told from
                    // rounding down: -3 becomes -0.75 and must be stored as 0.
                    return written ? static_cast<int16_t>(std::trunc(buffer[k + size_t(channel)]))
                                   : old;
                };
                ASSERT_EQ(at(frame, 0), expect(0, left(frame))) << i;
                ASSERT_EQ(at(frame, 1), expect(1, right(frame))) << i;
            }
        }
    }
    DeleteProjekt(stereo);
    DeleteProjekt(longPair);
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
    // Plain floats are scaled by 32768: 0.5 gives 16384 and -0.25 gives -8192.
    EXPECT_FLOAT_EQ(buffer[0], 16384.0f);
    EXPECT_FLOAT_EQ(buffer[1], -8192.0f);

    std::vector<int16_t> shorts(2);
    std::vector<float> big = {50000.0f, -1.5f};
    FloatTransfer w;
    w.buffer = big.data();
    w.plain = shorts.data();
    // With plainIsFloat left unset, the plain memory is taken as 16-bit values, and 50000 is
    // clipped to 32767.
    w.plainMode = 1;
    w.end = 1;
    WriteFloatAsSamples(w);
    EXPECT_EQ(shorts[0], 32767);
    EXPECT_EQ(shorts[1], -1); // truncated toward zero
}

TEST_F(FloatBuffers, AClearedContinueFlagEndsTheLoops) {
    std::vector<float> buffer(20, 7.0f);
    g_ContinueFlag = 0;
    ReadSamplesAsFloat(Read(buffer.data(), 0, 10));
    // An EXPECT, so that the flag is set again below even when this fails; left at 0 it would stop
    // the transfers of later tests.
    EXPECT_FLOAT_EQ(buffer[0], 7.0f);
    g_ContinueFlag = 1;
}

} // namespace
