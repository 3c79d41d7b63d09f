/*
 * Plays two seconds of a 440 Hz sine through WaveOut on the RtAudio backend, against a PulseAudio
 * server the test starts for itself, and checks that the buffers come back, how long that takes
 * and the position reached. The server has to be running and selected for this process before the
 * backend is created. Buffers are queued while paused, and their return notices are counted
 * through the message queue. Without a pulseaudio program the test is skipped.
 */
#include "platform/audio/rtaudio_backend.h"
#include "platform/audio/tests/private_sound_server.h"
#include "platform/audio/wave_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <thread>

namespace {

using namespace platform;
using namespace platform::testing;

TEST(PulseIntegration, TwoSecondsOfASineReturnEveryBufferAtThePaceOfPlaying) {
    const std::string program = FindProgram("pulseaudio");
    if (program.empty()) {
        GTEST_SKIP() << "pulseaudio is not installed; the real-device test is skipped";
    }
    PrivateSoundServer server;
    std::string why;
    ASSERT_TRUE(server.start(program, why)) << why;
    server.useInThisProcess();

    std::string error;
    auto backend = CreateRtAudioBackend("pulse", error);
    ASSERT_NE(backend, nullptr) << error;

    constexpr uint32_t kRate = 44100;
    constexpr int kBuffers = 20;
    constexpr uint32_t kFrames = kRate / 10;
    // A plain int, which relies on the handler below running inside pump() on this thread.
    int returned = 0;
    MessageQueue queue([&](const Message& m) {
        if (m.msg == kMsgWaveOutDone) {
            ++returned;
        }
    });
    WaveOut out(*backend);
    ASSERT_EQ(out.open(0, MakePcmFormat(kRate, 2, 16), &queue), kAudioOk);

    // Interleaved stereo: 4410 frames * 20 buffers * 2 channels = 176,400 samples.
    std::vector<int16_t> sine(size_t{kFrames} * kBuffers * 2);
    for (size_t i = 0; i < sine.size() / 2; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / kRate));
        sine[2 * i] = sine[2 * i + 1] = v;
    }
    std::deque<WaveBuffer> headers(kBuffers);
    // Paused first, so that all twenty buffers are queued before the clock starts and queueing
    // time does not count as playing time.
    out.pause();
    for (int i = 0; i < kBuffers; ++i) {
        // Buffer i starts at sample i * 4410 * 2, so buffer 1 begins at sample 8820.
        headers[i].data =
            reinterpret_cast<uint8_t*>(sine.data() + static_cast<size_t>(i) * kFrames * 2);
        headers[i].bufferLength = kFrames * 4;
        ASSERT_EQ(out.prepare(&headers[i]), kAudioOk);
        ASSERT_EQ(out.write(&headers[i]), kAudioOk);
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(out.restart(), kAudioOk);
    // The deadline turns a device that returns nothing into a failed expectation instead of an
    // endless loop; the 100 ms wait lets it be checked in between.
    const auto limit = start + std::chrono::seconds(10);
    while (returned < kBuffers && std::chrono::steady_clock::now() < limit) {
        if (queue.waitForMessage(std::chrono::milliseconds(100))) {
            queue.pump();
        }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    EXPECT_EQ(returned, kBuffers) << "within ten seconds";
    // The server takes data at the pace of its sink, plus what it buffers
    // ahead; a device that returned buffers without playing would be far
    // quicker.
    EXPECT_GE(elapsed, 1500) << "faster than two seconds of audio can play";
    EXPECT_GE(out.position(), uint64_t{kFrames} * kBuffers);
    EXPECT_EQ(out.close(), kAudioOk);
    PrivateSoundServer::leaveThisProcess();
}

} // namespace
