#include "studio/engine/tests/engine_fixture.h"

#include "studio/engine/output/engine_timer.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"
#include "studio/engine/tests/pads/pads_performance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

using namespace studio;
using namespace studio::testing;

namespace {

// A performance written by mido as a type-0 file, read back with mido and
// played on the left deck's pads as keyboard messages (source 10) through
// the real timer callback, stepped 4 ms at a time, into the file device.
TEST_F(MediaTest, PadsPlayAPerformanceFromAMidiFile) {
    const std::vector<Press> presses = MakePerformance(Folder("c"), Folder("work"));
    ASSERT_EQ(presses.size(), 8u);

    const std::string out = Path("performance.wav");
    {
        platform::ManualClock clock;
        platform::FileAudioBackend file(out, clock, false);
        CSoundEngine engine(44100, clock);
        engine.SetDeviceFactory(SystemOf(file));
        ASSERT_TRUE(engine.OpenDevice());
        ASSERT_TRUE(engine.AllocMixBuffers(engine.GetOutputChannel(0)->bufferSize));
        SetTimerClock(&clock);
        PerformanceStage stage(engine);
        CSetupBank& left = stage.left;
        uint32_t play = 0, write = 0;
        OutputChannel* ch = engine.GetOutputChannel(0);
        gTimerRunning = 1;
        size_t next = 0, handled = 0;
        for (int64_t t = 0; t <= 1600; t += 4) {
            clock.advance(4);
            file.service();
            while (next < presses.size() && presses[next].ms <= t)
                OnMidiInData(10, presses[next++].message, 0, 127);
            EngineTimerProc();
            left.DrainSequenceEvents();
            ForwardMidiPosts(shell_, handled);
            if (t == 0)
                ch->secondary->getCurrentPosition(&play, &write);
        }
        gTimerRunning = 0;
        latencyFrames_ = ((write + ch->bufferSize - play) % ch->bufferSize + 2000) / 4;
        SetTimerClock(nullptr);
    }
    EXPECT_EQ(ToolOutput("soxi -r " + out), "44100");
    EXPECT_EQ(ToolOutput("soxi -c " + out), "2");
    EXPECT_EQ(ToolOutput("soxi -b " + out), "16");
    const long frames = std::stol(ToolOutput("soxi -s " + out));
    EXPECT_NEAR(frames, 1604 * 44.1, 44.1 * 8);

    // Onsets and ends in the file: the press time plus the latency, within
    // one tick (176 frames).
    const std::vector<uint8_t> bytes = WaveData(out);
    const auto* v = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t n = bytes.size() / 4;
    auto soundAt = [&](size_t f) {
        for (size_t i = f; i < std::min(n, f + 20); ++i)
            if (v[2 * i] != 0)
                return true;
        return false;
    };
    auto firstSound = [&](size_t from) {
        for (size_t f = from; f < n; ++f)
            if (v[2 * f] != 0)
                return f;
        return n;
    };
    const double latency = static_cast<double>(latencyFrames_);
    std::printf("latency from key to sound: %.0f frames (%.1f ms)\n", latency, latency / 44.1);
    for (int64_t onset : {100, 400, 1000}) {
        SCOPED_TRACE(onset);
        const double expected = onset * 44.1 + latency;
        const size_t from = static_cast<size_t>(expected - 44.1 * 40);
        const size_t at = firstSound(onset == 100 ? 0 : from);
        EXPECT_NEAR(static_cast<double>(at), expected, 176.0);
    }
    // The one-shot sounds once: silence from its end to the next press.
    size_t after = 0;
    for (size_t f = static_cast<size_t>(310 * 44.1 + latency);
         f < static_cast<size_t>(390 * 44.1 + latency); ++f)
        after += v[2 * f] != 0;
    EXPECT_EQ(after, 0u);
    // The latched pad sounds on after its quick release, stops at its second
    // press; the loop is muted at its release.
    EXPECT_TRUE(soundAt(static_cast<size_t>(600 * 44.1 + latency)));
    EXPECT_FALSE(soundAt(static_cast<size_t>(900 * 44.1 + latency)));
    EXPECT_TRUE(soundAt(static_cast<size_t>(1100 * 44.1 + latency)));
    EXPECT_FALSE(soundAt(static_cast<size_t>(1300 * 44.1 + latency)));
}

} // namespace
