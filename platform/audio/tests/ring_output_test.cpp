/*
 * Tests RingOutput, a looping byte buffer that a writer fills behind the play cursor, on a manual
 * backend where step(n) plays n device frames, so that cursors are exact numbers. A writer locks a
 * range, fills one or two regions and unlocks it; the backend then takes the frames, and heard()
 * and playedData() show what came out. Most tests run on one thread. The periodic timer test
 * refills from the timer's callback while the test thread steps, and the two meet in Refiller's
 * mutex and condition variable.
 */
#include "platform/audio/manual_backend.h"
#include "platform/audio/ring_output.h"
#include "platform/timer/periodic_timer.h"

#include "audio_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace platform;
using audiotest::AsValues;
using audiotest::Counting;

TEST(RingOutput, FreeBytesAreCountedAcrossTheWrap) {
    struct Case {
        uint32_t write, play, free;
    };
    // Free space runs from the write position forward to the play cursor: 32768 - 30000 + 1000 =
    // 3768 across the wrap, 30000 - 1000 = 29000 without it. Equal positions mean a full ring, not
    // an empty one, so they give 0.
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
    // Stepping the device while the ring is stopped must not move the cursor.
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
    // From 30000 there are 32768 - 30000 = 2768 bytes to the end; the other 1000 come from the
    // start of the ring, which is why r2 lies 30000 bytes below r1.
    ASSERT_EQ(ring.lock(30000, 3768, &r1, &n1, &r2, &n2), kAudioOk);
    EXPECT_EQ(n1, 2768u);
    EXPECT_EQ(n2, 1000u);
    EXPECT_EQ(static_cast<uint8_t*>(r1) - static_cast<uint8_t*>(r2), 30000);
    EXPECT_EQ(ring.unlock(r1, n1, r2, n2), kAudioOk);
    // A range that does not reach the end has no second region, so callers have to test r2 before
    // writing to it.
    ASSERT_EQ(ring.lock(100, 200, &r1, &n1, &r2, &n2), kAudioOk);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(r2, nullptr);
    EXPECT_EQ(n2, 0u);
    // A length above the ring's size is refused, and so is an offset equal to it: the last valid
    // offset is 32767.
    EXPECT_EQ(ring.lock(0, 32772, &r1, &n1, &r2, &n2), kAudioErrInvalidParam);
    EXPECT_EQ(ring.lock(32768, 4, &r1, &n1, &r2, &n2), kAudioErrInvalidParam);
}

// The refill rule of the output timer: everything between the write position
// and the play cursor, in whole frames, written as a counting signal.
struct Refiller {
    explicit Refiller(RingOutput& r) : ring(r) {}
    RingOutput& ring;
    // Byte offset of the next write. It may start at 0 even after a prefill, because filling the
    // whole ring brings the position back to 0.
    uint32_t writePos = 0;
    // Next sample value. It runs on across regions and refills, so a lost or repeated block shows
    // as a jump in what is heard. The timer test needs more than 32,767 values, so it wraps into
    // the negatives on the way.
    int16_t next = 1;
    // Number of refills in progress; a refill that finds it other than 0 on entry has overlapped
    // another.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::mutex mutex;
    std::condition_variable changed;
    // The starting value lies outside any ring used here, so no wait can succeed before the first
    // refill has run.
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
        // Rounded down to whole 16-bit stereo frames of 4 bytes, so that a write never splits a
        // frame. The cursor is read once and that same value is reported below.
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
                // Advances modulo the ring: from 3600 with n = 600 in a ring of 4000 it lands on
                // 200. It moves only after a successful lock, so a refused range is tried again by
                // the next refill.
                writePos = (writePos + n) % ring.bufferBytes();
            }
        }
        inside.fetch_sub(1);
        std::lock_guard lock(mutex);
        // Stores the cursor this refill worked from, not the present one, so a waiter knows that
        // the space up to exactly that cursor has been dealt with. It is set even when there was
        // nothing to write.
        caughtUpAt = play;
        changed.notify_all();
    }
    void waitCaughtUp(uint32_t play) {
        std::unique_lock lock(mutex);
        // Needs a cursor that stands still meanwhile: the caller must not step the device while
        // waiting, or refills may pass the awaited value by.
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
    // Frames 900 to 1000 and then 0 to 50 count as played, 900 + 150 = 1050. heard() also holds
    // the 150 frames after the mark, which makes 1200.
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
    // The cursor now stands at frame 300 itself. A mark there ends the sound at once, not a full
    // turn of the ring later, so the count stays at 1150.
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
    // A lock of the whole ring from offset 0 does not wrap, so the first region covers all of it.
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
        // Sizes stay within 37 to 436 frames, below the ring's 1,000. A step of a full ring would
        // bring the cursor back to the same value, and the wait below could then pass on an older
        // refill.
        const uint32_t frames = 37 + (i * 53) % 400;
        backend.step(frames);
        total += frames;
        uint32_t play = 0;
        ring.getCurrentPosition(&play, nullptr);
        // Without this wait several steps could use up the ring before the timer runs, and old
        // samples would be heard again.
        refiller.waitCaughtUp(play);
    }
    // Stopped before the results are read, so that no refill is still changing them.
    timer.stop();
    EXPECT_EQ(refiller.overlaps.load(), 0);
    // What was heard is the counting signal without a gap or a repeat.
    EXPECT_EQ(AsValues(backend.heard()), Counting(1, size_t{total} * 2));
}

} // namespace

namespace {

// A device format other than the ring's: the ring's frames are converted as
// they play and the cursor moves by the ring frames taken, so the refill
// still writes ring bytes behind it.
TEST(RingOutput, PlaysTheRingInAnotherDeviceFormat) {
    using platform::MakePcmFormat;
    struct Case {
        uint32_t rate;
        uint16_t channels, bits;
        std::vector<int> firstValues; // of the device's first frame
        // 100 device frames at 22050 Hz take 200 ring frames of 4 bytes, 800 bytes; at 11025 Hz
        // they take 400 frames, 1600 bytes.
        uint32_t cursorAfter100;      // ring bytes
    };
    const Case cases[] = {
        {22050, 1, 8, {135}, 800},          // (1000 + 3000) / 2 as 8 bits: 2000 / 256 + 128
        {44100, 1, 16, {2000}, 400},        // channels mixed
        {11025, 2, 16, {1000, 3000}, 1600}, // four ring frames per device frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + "/" +
                     std::to_string(c.bits));
        platform::ManualAudioBackend backend;
        platform::RingOutput ring(backend);
        // One second of ring, far more than the 1600 bytes taken at most, so the cursors do not
        // wrap and write > play can be compared directly.
        ASSERT_EQ(ring.open(0, MakePcmFormat(44100, 2, 16), 44100 * 4), platform::kAudioOk);
        void* r1 = nullptr;
        uint32_t n1 = 0;
        ASSERT_EQ(ring.lock(0, 44100 * 4, &r1, &n1, nullptr, nullptr), platform::kAudioOk);
        auto* samples = static_cast<int16_t*>(r1);
        // A constant signal per channel: skipping or repeating frames for another rate leaves the
        // values alone, so a difference comes from mixing or sample size.
        for (uint32_t i = 0; i < n1 / 4; ++i) {
            samples[2 * i] = 1000;
            samples[2 * i + 1] = 3000;
        }
        ASSERT_EQ(ring.unlock(r1, n1, nullptr, 0), platform::kAudioOk);
        const platform::WaveFormat device = MakePcmFormat(c.rate, c.channels, c.bits);
        ASSERT_EQ(ring.setDeviceFormat(device), platform::kAudioOk);
        EXPECT_EQ(ring.deviceFormat().samplesPerSec, c.rate);
        EXPECT_EQ(ring.format().samplesPerSec, 44100u) << "the ring keeps its format";
        ASSERT_EQ(ring.play(), platform::kAudioOk);
        backend.step(100);
        ASSERT_EQ(backend.heard().size(), 100u * device.blockAlign);
        for (size_t ch = 0; ch < c.firstValues.size(); ++ch) {
            int v;
            // 8-bit samples are unsigned bytes around 128, 16-bit ones signed and two bytes wide,
            // hence the two ways of reading.
            if (c.bits == 8) {
                v = backend.heard()[ch];
            } else {
                int16_t s;
                std::memcpy(&s, backend.heard().data() + 2 * ch, 2);
                v = s;
            }
            EXPECT_EQ(v, c.firstValues[ch]) << "channel " << ch;
        }
        uint32_t play = 0, write = 0;
        ring.getCurrentPosition(&play, &write);
        EXPECT_EQ(play, c.cursorAfter100);
        EXPECT_GT(write, play);
    }
}

TEST(RingOutput, KeepsItsDeviceFormatWhenTheDeviceRefusesAnother) {
    platform::ManualAudioBackend backend;
    backend.setFormatFilter([](const platform::WaveFormat& f) { return f.bitsPerSample == 16; });
    platform::RingOutput ring(backend);
    const platform::WaveFormat own = platform::MakePcmFormat(44100, 2, 16);
    EXPECT_EQ(ring.setDeviceFormat(own), platform::kAudioErrInvalidHandle) << "not open";
    ASSERT_EQ(ring.open(0, own, 4000), platform::kAudioOk);
    EXPECT_EQ(ring.setDeviceFormat(platform::MakePcmFormat(8000, 1, 8)),
              platform::kAudioErrBadFormat);
    // The filter looks at the sample size alone and would let this format through, so the tag has
    // to be what gets it refused.
    platform::WaveFormat odd = own;
    odd.formatTag = 2;
    EXPECT_EQ(ring.setDeviceFormat(odd), platform::kAudioErrBadFormat);
    EXPECT_EQ(ring.deviceFormat().bitsPerSample, 16);
    ASSERT_EQ(ring.play(), platform::kAudioOk);
    backend.step(10);
    EXPECT_EQ(backend.heard().size(), 40u) << "the old stream plays on";
}

} // namespace
