// The gater's preview in ring mode on the manual device, clock and timer:
// the timer pulls preview blocks on the test's thread while another thread,
// standing for the dialog, moves faders, changes the order and the step
// count and swaps each pattern in as the dialog does.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/effects/tempo/gater.h"
#include "arranger/model/testing/recording_services.h"

namespace {

class GaterServices : public RecordingServices {
public:
    void ProcessGaterPreviewBlock(PlayUnit* unit) override { FillGaterPreviewBlock(unit); }
};

class GaterRingTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        previous = InstallServices(&gaterServices);
    }
    void TearDown() override {
        PlaybackTest::TearDown();
        ClearGaterPreviewSource();
        InstallServices(previous);
    }
    GaterServices gaterServices;
    Services* previous = nullptr;
};

TEST_F(GaterRingTest, FaderMovesDuringARingPreviewTakeEffectFromALaterBlock) {
    constexpr int32_t kFrames = 400000;
    constexpr int32_t kSpanStart = 1000;
    ProjektInfo* loop = Source("loop", kFrames, 1, [](int32_t f, int32_t) {
        return static_cast<int16_t>(f % 300 * 40 - 6000);
    });
    GaterPattern& p = CurrentGaterPattern();
    SetGaterDefaults(p);
    SetGaterPreviewSource(p, kSpanStart, kFrames);

    Ring ring;
    InstallPlaybackEnvironment({&ring.backend, &frame, &ring.clock, &ring.timer});
    ASSERT_EQ(EnableDirectSoundOutput(), 1);
    OptionFlags2 |= OPT2_RING_OUTPUT;
    StudioBufferDirectSound = 2048;
    ASSERT_EQ(StartPreviewPlay(loop, &frame, SRC_GATER, 1, 16, nullptr, 0, 44100, kFrames), 1);
    ASSERT_TRUE(ring.timer.isRunning());

    std::atomic<bool> done{false};
    std::atomic<int> moves{0};
    std::thread dialog([&] {
        for (int round = 0; !done.load(); ++round) {
            SetGaterLevel(p, round % kGaterFaders, (round * 37) % 201);
            p.order[(round + 5) % kGaterFaders] = static_cast<uint16_t>(round % kGaterFaders);
            if (round % 10 == 9)
                p.steps = static_cast<uint16_t>(p.steps >= 128 ? 16 : p.steps * 2);
            if (round % 7 == 6)
                SetGaterFilterMode(p);
            else if (round % 7 == 0)
                SetGaterVolumeMode(p);
            SetGaterPreviewSource(p, kSpanStart, kFrames);
            moves.fetch_add(1);
            std::this_thread::yield();
        }
        // The last pattern mutes every step.
        SetGaterVolumeMode(p);
        for (int i = 0; i < kGaterFaders; ++i)
            SetGaterLevel(p, i, 0);
        SetGaterPreviewSource(p, kSpanStart, kFrames);
    });
    // Ten ticks for each move, so that the two overlap however late the
    // other thread starts.
    for (int i = 0; i < 1500 && Playback().PlayingFlag.load(); ++i) {
        while (moves.load() < i / 10 + 1)
            std::this_thread::yield();
        ring.TickAgainstEditor();
    }
    done.store(true);
    dialog.join();
    // Every block rendered from here on has the last pattern.
    const auto swapped = static_cast<size_t>(Playback().PlayUnits[0].pu_PlayPosition);
    const size_t before = ring.backend.heard().size() / 2;
    for (int i = 0; i < 300 && Playback().PlayingFlag.load(); ++i)
        ring.TickAgainstEditor();
    Pump();
    EXPECT_GE(moves.load(), 149);
    EXPECT_EQ(gaterServices.Count("MessageBox"), 0);

    const auto& bytes = ring.backend.heard();
    const auto* out = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t n = bytes.size() / 2;
    ASSERT_GE(swapped, before);
    ASSERT_GT(n, swapped + 4096) << "the preview played on after the last swap";
    EXPECT_TRUE(std::any_of(out, out + before, [](int16_t v) { return v != 0; }))
        << "the preview sounded while the faders moved";
    EXPECT_TRUE(std::all_of(out + swapped, out + n, [](int16_t v) { return v == 0; }))
        << "the last pattern reached the renderer";
}

} // namespace
