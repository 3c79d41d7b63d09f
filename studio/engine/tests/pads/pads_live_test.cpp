#include "studio/engine/tests/engine_fixture.h"

#include "platform/audio/tests/private_sound_server.h"
#include "platform/timer/periodic_timer.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"
#include "studio/engine/tests/pads/pads_performance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace studio;
using namespace studio::testing;
using platform::testing::ChildProcess;
using platform::testing::FindProgram;
using platform::testing::PrivateSoundServer;
using platform::testing::WaitFor;

namespace {

using Steady = std::chrono::steady_clock;

double MsSince(Steady::time_point t0, Steady::time_point t) {
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

// A run of sound after at least 20 ms of silence: its first frame and its
// frequency from the zero crossings of its first 50 ms.
struct Onset {
    size_t frame;
    double hz;
};

std::vector<Onset> FindOnsets(const int16_t* v, size_t frames) {
    constexpr int kThreshold = 100;
    constexpr size_t kQuiet = 882, kMeasure = 2205;
    std::vector<Onset> found;
    size_t quiet = kQuiet;
    for (size_t f = 0; f < frames; ++f) {
        if (std::abs(v[2 * f]) <= kThreshold) {
            ++quiet;
            continue;
        }
        if (quiet >= kQuiet && f + kMeasure < frames) {
            int crossings = 0;
            for (size_t i = f + 1; i < f + kMeasure; ++i)
                crossings += (v[2 * i - 2] < 0) != (v[2 * i] < 0);
            found.push_back({f, crossings / 2.0 / (kMeasure / 44100.0)});
        }
        quiet = 0;
    }
    return found;
}

// What the live run measured: when each press went in, when the recording
// stopped (both from t0), and the output's own buffered share of the latency.
struct LiveRun {
    std::vector<double> pressedAt;
    double stoppedAt = 0;
    double engineLatencyMs = 0;
};

class LivePads : public MediaTest {
protected:
    // The recording runs first: the monitor gives silence until the pads.
    void StartRecording(ChildProcess& recorder, const PrivateSoundServer& server,
                        const std::string& parecord, const std::string& recording) {
        std::vector<std::string> env = server.environment();
        env.push_back("HOME=" + server.folder().string());
        ASSERT_TRUE(
            recorder.start({parecord, "--device=null.monitor", "--file-format=wav", "--rate=44100",
                            "--channels=2", "--format=s16le", "--latency-msec=10", recording},
                           env, Path("parecord.log")));
        ASSERT_TRUE(WaitFor(std::chrono::seconds(10),
                            [&] {
                                std::error_code ec;
                                const auto size = std::filesystem::file_size(recording, ec);
                                return (!ec && size > 44100) || !recorder.running();
                            }) &&
                    recorder.running())
            << "parecord does not record: " << ToolOutput("cat " + Path("parecord.log"));
    }

    // The presses at their times through the real 4 ms timer and the studio's
    // PulseAudio output; the recording is stopped once the last sound is in.
    void PlayLive(PrivateSoundServer& server, ChildProcess& recorder,
                  const std::vector<Press>& presses, LiveRun& run) {
        server.useInThisProcess();
        setenv("TRACVEL_AUDIO", "pulse", 1);
        Steady::time_point t0;
        {
            CSoundEngine engine(44100);
            ASSERT_TRUE(engine.OpenDevice());
            ASSERT_TRUE(shell_.texts.empty()) << "no PulseAudio output: " << shell_.texts.front();
            ASSERT_TRUE(engine.AllocMixBuffers(engine.GetOutputChannel(0)->bufferSize));
            PerformanceStage stage(engine);
            CSetupBank& left = stage.left;

            platform::PeriodicTimer timer;
            gTimerRunning = 1;
            ASSERT_TRUE(timer.start(4, [] { EngineTimerProc(); }));
            // The output settles before the first press.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            OutputChannel* ch = engine.GetOutputChannel(0);
            {
                std::lock_guard<std::recursive_mutex> lock(gEngineLock);
                uint32_t play = 0, write = 0;
                ch->secondary->getCurrentPosition(&play, &write);
                run.engineLatencyMs =
                    ((write + ch->bufferSize - play) % ch->bufferSize + 2000) / 4 / 44.1;
            }
            t0 = Steady::now();
            size_t next = 0, handled = 0;
            while (MsSince(t0, Steady::now()) < 1700) {
                const double now = MsSince(t0, Steady::now());
                while (next < presses.size() && presses[next].ms <= now) {
                    OnMidiInData(10, presses[next++].message, 0, 127);
                    run.pressedAt.push_back(MsSince(t0, Steady::now()));
                }
                left.DrainSequenceEvents();
                ForwardMidiPosts(shell_, handled);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            timer.stop();
            gTimerRunning = 0;
        }
        unsetenv("TRACVEL_AUDIO");
        PrivateSoundServer::leaveThisProcess();
        // The sink's last sound reaches the monitor, then the recording ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run.stoppedAt = MsSince(t0, Steady::now());
        recorder.stop(SIGINT);
    }
};

// The performance of the file-device test, live: the real 4 ms timer plays
// it through the studio's PulseAudio output into a private server's null
// sink, whose monitor parecord records. Every onset is there, in order, at
// the press times' spacing; the latency from key to the sink is reported.
TEST_F(LivePads, PadsPlayAPerformanceLiveToAPulseAudioSink) {
    const std::string pulseaudio = FindProgram("pulseaudio");
    const std::string parecord = FindProgram("parecord");
    if (pulseaudio.empty() || parecord.empty())
        GTEST_SKIP() << "pulseaudio or parecord is not installed; the live test is skipped";
    PrivateSoundServer server;
    std::string why;
    if (!server.start(pulseaudio, why, settings_.root()))
        GTEST_SKIP() << "the private PulseAudio server cannot run here: " << why;

    const std::vector<Press> presses = MakePerformance(Folder("c"), Folder("work"));
    ASSERT_EQ(presses.size(), 8u);
    const std::string recording = Path("live.wav");
    ChildProcess recorder;
    ASSERT_NO_FATAL_FAILURE(StartRecording(recorder, server, parecord, recording));
    LiveRun run;
    ASSERT_NO_FATAL_FAILURE(PlayLive(server, recorder, presses, run));
    const std::vector<double>& pressedAt = run.pressedAt;
    ASSERT_EQ(pressedAt.size(), presses.size());

    const std::vector<uint8_t> bytes = WaveData(recording);
    const size_t frames = bytes.size() / 4;
    ASSERT_GT(frames, 44100u) << "the recording holds more than the performance";
    const std::vector<Onset> onsets =
        FindOnsets(reinterpret_cast<const int16_t*>(bytes.data()), frames);
    // The one-shot at 300 Hz, the latched pad at 500 Hz, the sync loop at
    // 700 Hz: each once, in that order.
    std::string seen;
    for (const Onset& o : onsets)
        seen += " " + std::to_string(o.frame) + " (" + std::to_string(std::lround(o.hz)) + " Hz)";
    ASSERT_EQ(onsets.size(), 3u) << "onsets at frames" << seen;
    const double hz[] = {300, 500, 700};
    const size_t keyPress[] = {0, 2, 6}; // their note-ons in the press list
    double latency[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(hz[i]);
        EXPECT_NEAR(onsets[i].hz, hz[i], 40.0);
        // The file's last frame is about when the recording stopped.
        const double at = run.stoppedAt - (frames - onsets[i].frame) / 44.1;
        latency[i] = at - pressedAt[keyPress[i]];
    }
    // The spacing of the onsets is that of the presses, within a few ticks.
    for (int i = 1; i < 3; ++i) {
        const double played = (onsets[i].frame - onsets[0].frame) / 44.1;
        const double pressed = pressedAt[keyPress[i]] - pressedAt[keyPress[0]];
        EXPECT_NEAR(played, pressed, 25.0) << hz[i] << " Hz";
    }
    const double mean = (latency[0] + latency[1] + latency[2]) / 3;
    std::printf("live latency from key to the sink's monitor: %.1f ms (%.1f, %.1f, %.1f); "
                "the engine's own share %.1f ms\n",
                mean, latency[0], latency[1], latency[2], run.engineLatencyMs);
    EXPECT_GT(mean, -30.0);
    EXPECT_LT(mean, 500.0);
}

} // namespace
