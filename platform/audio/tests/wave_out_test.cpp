/*
 * Tests WaveOut, which plays buffers queued by the caller and returns each through a done message.
 * A buffer is prepared, then written; the backend takes its frames as the test steps it or
 * advances its clock, and pump() delivers the notices to be compared with the order of queueing.
 * The position counts frames taken from buffers since open or reset, not the silence played when
 * the queue is empty. Pause, reset, refusals and the null device's timing are checked on that
 * basis.
 */
#include "platform/audio/manual_backend.h"
#include "platform/audio/null_backend.h"
#include "platform/audio/wave_out.h"

#include "audio_test_util.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace platform;
using audiotest::AsValues;
using audiotest::Counting;
using audiotest::CountingBuffer;

// 1,000 Hz mono 16-bit: one frame per ms, two bytes per frame.
const WaveFormat kMono1k = MakePcmFormat(1000, 1, 16);

class WaveOutManual : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(out.open(0, kMono1k, &notices.queue), kAudioOk); }

    // Queues buffers of the given frame counts, counting on across them.
    void queue(std::initializer_list<size_t> frames) {
        int16_t next = 1;
        for (size_t n : frames) {
            // out keeps pointers to these headers while they are queued, so they live in a deque,
            // whose elements stay put when more are added at the end.
            auto& b = buffers.emplace_back(n, next);
            next = static_cast<int16_t>(next + n);
            ASSERT_EQ(out.prepare(&b.header), kAudioOk);
            ASSERT_EQ(out.write(&b.header), kAudioOk);
        }
    }

    // backend and notices are declared before out, which uses both: members are built in this
    // order and destroyed in reverse, so the two outlive it.
    ManualAudioBackend backend;
    audiotest::Notices notices;
    WaveOut out{backend};
    std::deque<CountingBuffer> buffers;
};

TEST_F(WaveOutManual, BuffersReturnInTheOrderQueuedAndThePositionCountsFramesPlayed) {
    // The samples run 1 to 30, 31 to 50 and 51 to 90, so the output can be compared as one count.
    queue({30, 20, 40});
    backend.step(25);
    EXPECT_EQ(notices.pump(), 0u);
    EXPECT_EQ(out.position(), 25u);
    backend.step(25); // ends the first buffer and the second exactly
    EXPECT_EQ(notices.pump(), 2u);
    backend.step(100); // the third ends inside this step; the rest is silence
    notices.pump();
    ASSERT_EQ(notices.buffers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(notices.buffers[i], &buffers[i].header) << i;
        EXPECT_EQ(notices.messages[i], kMsgWaveOutDone);
        EXPECT_TRUE(buffers[i].header.flags & kWaveBufferDone);
        EXPECT_FALSE(buffers[i].header.flags & kWaveBufferInQueue);
    }
    EXPECT_EQ(out.position(), 90u);
    EXPECT_EQ(AsValues(backend.playedData()), Counting(1, 90));
    // Steps of 25, 25 and 100 frames make 150 heard at two bytes each; 60 of them are silence
    // after the 90 queued frames.
    EXPECT_EQ(backend.heard().size(), 150u * 2);
}

TEST_F(WaveOutManual, PauseHoldsThePositionAndRestartResumesIt) {
    ASSERT_EQ(out.pause(), kAudioOk); // preloaded while paused
    queue({20, 20});
    EXPECT_EQ(out.open(0, kMono1k, &notices.queue), kAudioErrAllocated);
    backend.step(10);
    EXPECT_EQ(out.position(), 0u) << "a refused second open keeps the device paused";
    ASSERT_EQ(out.restart(), kAudioOk);
    backend.step(15);
    ASSERT_EQ(out.pause(), kAudioOk);
    // Frames stepped while paused use up nothing from the queue: 15 before the pause and 25 after
    // the restart make the 40 queued.
    backend.step(50);
    EXPECT_EQ(out.position(), 15u);
    EXPECT_EQ(notices.pump(), 0u);
    ASSERT_EQ(out.restart(), kAudioOk);
    backend.step(25);
    EXPECT_EQ(out.position(), 40u);
    EXPECT_EQ(notices.pump(), 2u);
    EXPECT_EQ(AsValues(backend.playedData()), Counting(1, 40)) << "nothing lost across the pause";
}

TEST_F(WaveOutManual, ResetReturnsEveryQueuedBufferExactlyOnce) {
    queue({30, 30, 30, 30});
    backend.step(40); // first done, second half played
    // With buffers still queued the device can be neither closed nor can a waiting header be
    // unprepared; both calls succeed at the end, once everything has come back.
    EXPECT_EQ(out.close(), kAudioErrStillPlaying);
    EXPECT_EQ(out.unprepare(&buffers[2].header), kAudioErrStillPlaying);
    // Returns the half-played second buffer and the two untouched ones. With the first, already
    // done, that makes four notices, and the step that follows must add none.
    ASSERT_EQ(out.reset(), kAudioOk);
    EXPECT_EQ(out.position(), 0u);
    backend.step(100);
    notices.pump();
    ASSERT_EQ(notices.buffers.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notices.buffers[i], &buffers[i].header);
    }
    // The device plays on from the next buffer written.
    auto& again = buffers.emplace_back(10, 500);
    out.prepare(&again.header);
    ASSERT_EQ(out.write(&again.header), kAudioOk);
    backend.step(10);
    EXPECT_EQ(notices.pump(), 1u);
    EXPECT_EQ(notices.buffers.back(), &again.header);
    // Counted from the reset, so the 40 frames played before it are gone.
    EXPECT_EQ(out.position(), 10u);
    EXPECT_EQ(out.unprepare(&buffers[2].header), kAudioOk);
    EXPECT_EQ(out.close(), kAudioOk);
}

TEST(WaveOut, RefusesWhatTheDeviceCannotTakeWithItsResultCode) {
    ManualAudioBackend backend;
    backend.setFormatFilter([](const WaveFormat& f) { return f.bitsPerSample == 16; });
    EXPECT_EQ(WaveOut::QueryFormat(backend, 0, MakePcmFormat(22050, 2, 16)), kAudioOk);
    EXPECT_EQ(WaveOut::QueryFormat(backend, 0, MakePcmFormat(22050, 2, 8)), kAudioErrBadFormat);
    EXPECT_EQ(WaveOut::QueryFormat(backend, 3, MakePcmFormat(22050, 2, 16)), kAudioErrBadDevice);
    WaveFormat broken = MakePcmFormat(22050, 2, 16);
    // 16-bit stereo needs 4 bytes per frame, so a blockAlign of 3 contradicts the other fields.
    // The filter would accept it, as it checks the sample size alone.
    broken.blockAlign = 3;
    EXPECT_EQ(WaveOut::QueryFormat(backend, 0, broken), kAudioErrBadFormat);

    WaveOut out(backend);
    EXPECT_EQ(out.open(0, MakePcmFormat(22050, 2, 8), nullptr), kAudioErrBadFormat);
    // A refused open leaves the object closed, so the next open can succeed; a further one on the
    // open device is refused as allocated.
    EXPECT_FALSE(out.isOpen());
    ASSERT_EQ(out.open(0, MakePcmFormat(22050, 2, 16), nullptr), kAudioOk);
    EXPECT_EQ(out.open(0, MakePcmFormat(22050, 2, 16), nullptr), kAudioErrAllocated);
    CountingBuffer b(6, 0); // 3 stereo frames
    EXPECT_EQ(out.write(&b.header), kAudioErrUnprepared);
    // 10 bytes are two and a half frames of 4 bytes. The header is prepared first, so that the
    // length is the reason for the refusal.
    b.header.bufferLength = 10; // not whole frames
    out.prepare(&b.header);
    EXPECT_EQ(out.write(&b.header), kAudioErrInvalidParam);

    for (int code : {int{kAudioErrBadFormat}, int{kAudioErrStillPlaying}, 999}) {
        const std::string text = AudioErrorText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), 300u);
    }
    EXPECT_NE(AudioErrorText(kAudioErrBadFormat), AudioErrorText(kAudioErrStillPlaying));
}

TEST(WaveOutNull, TakesOnePeriodPerPeriodOfTheClock) {
    ManualClock clock;
    NullAudioBackend backend(clock, false);
    audiotest::Notices notices;
    WaveOut out(backend);
    ASSERT_EQ(out.open(0, kMono1k, &notices.queue), kAudioOk); // periods of 10 frames
    std::deque<CountingBuffer> buffers;
    for (int i = 0; i < 2; ++i) {
        auto& b = buffers.emplace_back(50, 0);
        out.prepare(&b.header);
        ASSERT_EQ(out.write(&b.header), kAudioOk);
    }
    // 35 ms hold three whole periods of 10 frames. The 5 ms left over carry on, so 25 more make 60
    // ms and six periods, which ends the first buffer of 50.
    clock.advance(35);
    backend.service();
    EXPECT_EQ(out.position(), 30u) << "only whole periods are due";
    clock.advance(25);
    backend.service();
    EXPECT_EQ(out.position(), 60u);
    EXPECT_EQ(notices.pump(), 1u);
    // A hundred periods fall due at once, but just 40 queued frames remain, so the position stops
    // at 100.
    clock.advance(1000);
    backend.service();
    EXPECT_EQ(out.position(), 100u) << "an empty queue plays silence, not frames";
    EXPECT_EQ(notices.pump(), 1u);
    ASSERT_EQ(notices.buffers.size(), 2u);
    EXPECT_EQ(notices.buffers[1], &buffers[1].header);
}

} // namespace
