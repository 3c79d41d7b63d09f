#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "arranger/effects/tempo/gater.h"
#include "arranger/effects/tests/effects_fixture.h"

namespace {

class GaterPreviewThreads : public EffectsTest {};

// The dialog moves faders on its thread while the buffers are filled on
// another: each block is whole, from one pattern or the next.
TEST_F(GaterPreviewThreads, FaderMovesDuringThePreviewShareNothingUnlocked) {
    ProjektInfo* loop = MakeToneObject("loop.wav", MEM_RAM, 20000);
    ASSERT_NE(loop, nullptr);
    GaterPattern p;
    SetGaterDefaults(p);
    SetGaterPreviewSource(p, 0, 20000);
    std::atomic<bool> done{false};
    std::thread player([&] {
        std::vector<int16_t> out(2048);
        for (int round = 0; round < 200; ++round)
            RenderGaterPreview(loop, (round * 1024) % 20000, out.data(), 1024, 0);
        done = true;
    });
    for (int level = 0; !done; level = (level + 7) % 201) {
        SetGaterLevel(p, level % kGaterFaders, level);
        SetGaterPreviewSource(p, 0, 20000);
    }
    player.join();
    ClearGaterPreviewSource();
    CloseSampleProjects();
}

} // namespace
