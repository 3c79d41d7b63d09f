#include "platform/audio/manual_backend.h"
#include "platform/audio/null_backend.h"
#include "platform/audio/wave_in.h"

#include "audio_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

using namespace platform;
using audiotest::Counting;
using audiotest::CountingBuffer;

const WaveFormat kMono1k = MakePcmFormat(1000, 1, 16);

std::vector<int16_t> Values(const WaveBuffer& b) {
    std::vector<int16_t> v(b.bytesRecorded / 2);
    std::memcpy(v.data(), b.data, b.bytesRecorded);
    return v;
}

TEST(WaveIn, BuffersReturnFullInOrderAndStopAndResetReturnTheRest) {
    ManualAudioBackend backend;
    int16_t next = 1;
    backend.setInputGenerator([&](void* dst, uint32_t frames, const WaveFormat&) {
        auto* v = static_cast<int16_t*>(dst);
        for (uint32_t i = 0; i < frames; ++i) {
            v[i] = next++;
        }
    });
    audiotest::Notices notices;
    WaveIn in(backend);
    ASSERT_EQ(in.open(0, kMono1k, &notices.queue), kAudioOk);
    std::deque<CountingBuffer> buffers;
    for (int i = 0; i < 4; ++i) {
        auto& b = buffers.emplace_back(20, 0);
        ASSERT_EQ(in.prepare(&b.header), kAudioOk);
        ASSERT_EQ(in.addBuffer(&b.header), kAudioOk);
    }
    backend.step(10);
    EXPECT_EQ(in.position(), 0u) << "nothing is recorded before start";
    ASSERT_EQ(in.start(), kAudioOk);
    backend.step(45);
    EXPECT_EQ(notices.pump(), 2u);
    EXPECT_EQ(in.position(), 45u);
    ASSERT_EQ(in.stop(), kAudioOk); // the third holds 5 frames
    EXPECT_EQ(notices.pump(), 1u);
    ASSERT_EQ(in.reset(), kAudioOk);
    EXPECT_EQ(notices.pump(), 1u);
    EXPECT_EQ(in.position(), 0u);
    ASSERT_EQ(notices.buffers.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notices.buffers[i], &buffers[i].header);
        EXPECT_EQ(notices.messages[i], kMsgWaveInData);
    }
    // The generator ran 10 frames before start: recording starts at 11.
    EXPECT_EQ(Values(buffers[0].header), Counting(11, 20));
    EXPECT_EQ(Values(buffers[1].header), Counting(31, 20));
    EXPECT_EQ(Values(buffers[2].header), Counting(51, 5));
    EXPECT_EQ(buffers[3].header.bytesRecorded, 0u);
    EXPECT_EQ(in.close(), kAudioOk);
}

TEST(WaveIn, NullDeviceGivesOnePeriodOfSilencePerPeriod) {
    ManualClock clock;
    NullAudioBackend backend(clock, false);
    audiotest::Notices notices;
    WaveIn in(backend);
    ASSERT_EQ(in.open(0, kMono1k, &notices.queue), kAudioOk);
    CountingBuffer b(30, 7);
    in.prepare(&b.header);
    in.addBuffer(&b.header);
    ASSERT_EQ(in.start(), kAudioOk);
    clock.advance(25);
    backend.service();
    EXPECT_EQ(in.position(), 20u);
    EXPECT_EQ(notices.pump(), 0u);
    clock.advance(10);
    backend.service();
    EXPECT_EQ(notices.pump(), 1u);
    EXPECT_EQ(Values(b.header), std::vector<int16_t>(30, 0));
}

} // namespace
