#include "platform/audio/manual_backend.h"
#include "platform/audio/ring_output.h"
#include "platform/timer/periodic_timer.h"

#include "audio_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

using namespace platform;
using audiotest::AsValues;
using audiotest::Counting;

TEST(RingOutput, FreeBytesAreCountedAcrossTheWrap) {
    struct Case {
        uint32_t write, play, free;
    };
    for (const Case& c : {Case{30000, 1000, 3768}, Case{1000, 30000, 29000}, Case{500, 500, 0},
                          Case{32764, 0, 4}}) {
        EXPECT_EQ(RingFreeBytes(c.write, c.play, 32768), c.free) << c.write << " " << c.play;
    }
}

TEST(RingOutput, PlayCursorMovesOnWhilePlayingAndLockSplitsAtTheWrap) {
    ManualAudioBackend backend;
    RingOutput ring(backend);
    // 1,000 Hz stereo: 4 bytes per frame, periods of 10 frames.
    ASSERT_EQ(ring.open(0, MakePcmFormat(1000, 2, 16), 32768), kAudioOk);
    uint32_t play = 1, write = 1;
    ASSERT_EQ(ring.getCurrentPosition(&play, &write), kAudioOk);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 40u) << "one period ahead";
    backend.step(100);
    ring.getCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u) << "stopped";
    ASSERT_EQ(ring.play(), kAudioOk);
    EXPECT_TRUE(ring.isPlaying());
    backend.step(8000); // 32,000 bytes
    backend.step(500);  // 2,000 more: wraps to 1,232
    ring.getCurrentPosition(&play, &write);
    EXPECT_EQ(play, 1232u);
    EXPECT_EQ(write, 1272u);
    ASSERT_EQ(ring.stop(), kAudioOk);
    backend.step(100);
    ring.getCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 1232u) << "stop holds the cursor";

    void* r1 = nullptr;
    void* r2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(ring.lock(30000, 3768, &r1, &n1, &r2, &n2), kAudioOk);
    EXPECT_EQ(n1, 2768u);
    EXPECT_EQ(n2, 1000u);
    EXPECT_EQ(static_cast<uint8_t*>(r1) - static_cast<uint8_t*>(r2), 30000);
    EXPECT_EQ(ring.unlock(r1, n1, r2, n2), kAudioOk);
    ASSERT_EQ(ring.lock(100, 200, &r1, &n1, &r2, &n2), kAudioOk);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(r2, nullptr);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(ring.lock(0, 32772, &r1, &n1, &r2, &n2), kAudioErrInvalidParam);
    EXPECT_EQ(ring.lock(32768, 4, &r1, &n1, &r2, &n2), kAudioErrInvalidParam);
}

// The refill rule of the output timer: everything between the write position
// and the play cursor, in whole frames, written as a counting signal.
struct Refiller {
    explicit Refiller(RingOutput& r) : ring(r) {}
    RingOutput& ring;
    uint32_t writePos = 0;
    int16_t next = 1;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t caughtUpAt = 0xFFFFFFFF; // play cursor the last refill reached

    void fill(void* region, uint32_t bytes) {
        auto* v = static_cast<int16_t*>(region);
        for (uint32_t i = 0; i < bytes / 2; ++i) {
            v[i] = next++;
        }
    }
    void refill() {
        if (inside.fetch_add(1) != 0) {
            ++overlaps;
        }
        uint32_t play = 0;
        ring.getCurrentPosition(&play, nullptr);
        const uint32_t n = RingFreeBytes(writePos, play, ring.bufferBytes()) / 4 * 4;
        if (n > 0) {
            void *r1, *r2;
            uint32_t n1, n2;
            if (ring.lock(writePos, n, &r1, &n1, &r2, &n2) == kAudioOk) {
                fill(r1, n1);
                if (r2) {
                    fill(r2, n2);
                }
                ring.unlock(r1, n1, r2, n2);
                writePos = (writePos + n) % ring.bufferBytes();
            }
        }
        inside.fetch_sub(1);
        std::lock_guard lock(mutex);
        caughtUpAt = play;
        changed.notify_all();
    }
    void waitCaughtUp(uint32_t play) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return caughtUpAt == play; });
    }
};

TEST(RingOutput, AnEndMarkEndsWhatIsCountedAsPlayedWhileTheCursorMovesOn) {
    ManualAudioBackend backend;
    RingOutput ring(backend);
    // 1,000 Hz stereo: 4 bytes per frame, a ring of 1,000 frames.
    ASSERT_EQ(ring.open(0, MakePcmFormat(1000, 2, 16), 4000), kAudioOk);
    ASSERT_EQ(ring.play(), kAudioOk);
    backend.step(900);
    // The sound ends 150 frames on, past the wrap.
    ring.endAt(4 * 50);
    backend.step(100);
    backend.step(100);
    backend.step(100);
    EXPECT_EQ(backend.playedData().size(), 4u * 1050);
    EXPECT_EQ(backend.heard().size(), 4u * 1200);
    uint32_t play = 0;
    ring.getCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 4u * 200) << "the cursor moves on";
    // A new play forgets the mark, even one passed without a step between.
    ring.stop();
    ring.play();
    backend.step(100);
    EXPECT_EQ(backend.playedData().size(), 4u * 1150);
    ring.endAt(4 * 300);
    backend.step(100);
    EXPECT_EQ(backend.playedData().size(), 4u * 1150);
    backend.step(100);
    EXPECT_EQ(backend.playedData().size(), 4u * 1150);
}

TEST(RingOutput, ARingRefilledFromThePeriodicTimerKeepsUpWithoutOverlappingCallbacks) {
    ManualAudioBackend backend;
    RingOutput ring(backend);
    ASSERT_EQ(ring.open(0, MakePcmFormat(1000, 2, 16), 4000), kAudioOk);
    Refiller refiller(ring);
    // Prefill the whole ring, as before the first play.
    void *r1, *r2;
    uint32_t n1, n2;
    ASSERT_EQ(ring.lock(0, 4000, &r1, &n1, &r2, &n2), kAudioOk);
    refiller.fill(r1, n1);
    ring.unlock(r1, n1, r2, n2);
    ring.play();

    PeriodicTimer timer;
    ASSERT_TRUE(timer.start(1, [&] { refiller.refill(); }));
    // Steps of odd sizes so that the cursor lands all over the ring.
    constexpr int kSteps = 120;
    uint32_t total = 0;
    for (int i = 0; i < kSteps; ++i) {
        const uint32_t frames = 37 + (i * 53) % 400;
        backend.step(frames);
        total += frames;
        uint32_t play = 0;
        ring.getCurrentPosition(&play, nullptr);
        refiller.waitCaughtUp(play);
    }
    timer.stop();
    EXPECT_EQ(refiller.overlaps.load(), 0);
    // What was heard is the counting signal without a gap or a repeat.
    EXPECT_EQ(AsValues(backend.heard()), Counting(1, size_t{total} * 2));
}

} // namespace
