// The master chain in ring mode on the manual device, clock and timer: the
// timer renders and feeds the chain on the test's thread while another
// thread, standing for the GUI, inserts, removes, rebuilds, deletes and
// makes chains and moves a control.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/effects/plugins/realtime_chains.h"
#include "arranger/effects/tests/chain_fixture.h"
#include "arranger/effects/tests/chain_services.h"
#include "arranger/model/core/flag_words.h"

namespace {

class RingChainsTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        StartTestPlugInHost();
        previous = InstallServices(&chainServices);
    }
    void TearDown() override {
        PlaybackTest::TearDown();
        InstallServices(previous);
    }
    ChainServices chainServices;
    Services* previous = nullptr;
};

TEST_F(RingChainsTest, TheGuiThreadEditsTheMasterChainWhileTheTimerFeedsIt) {
    constexpr int16_t kLevel = 12000;
    ProjektInfo* tone = Source("level", 200000, 2, [](int32_t, int32_t) { return kLevel; });
    ProjektInfo* song = Arrangement(1, 1, 200000);
    Place(song, 0, tone, 0, 0, 200000);
    TrackAt(song, 0)->si_Pan = 0;
    CurrentProjekt = song;
    AttachMixerToProject(song);
    song->pi_PlayFlags = PF_ONCE;
    auto** master = reinterpret_cast<PlugInChain**>(&song->pi_Mixer.mb_MasterChain);
    CreatePlugInChain(master, song, 1, 2);
    AppendPlugIn(*master, kTestGain, "gain", -6.0206f);
    SetFlagBits(song->pi_Mixer.mb_Flags, MB_MASTER_CHAIN);

    Ring ring;
    StartRing(ring, song, 8192);
    std::atomic<bool> done{false};
    std::atomic<int> edits{0};
    std::thread gui([&] {
        for (int round = 0; !done.load(); ++round) {
            PlugInChain* chain = *master;
            if (!chain->plugIns.empty())
                for (int step = 0; step < 4; ++step)
                    chain->plugIns[0]->Instance().SetControl(0, step % 2 ? 0.0f : -6.0206f);
            AppendPlugIn(chain, kEgAmp, "gain", -6.0206f);
            RemovePlugInFilter(chain, 0, 1);
            RebuildChain(chain);
            if (round % 3 == 2) {
                DeleteChain(master, 0);
                CreatePlugInChain(master, song, 1, 2);
                AppendPlugIn(*master, kTestGain, "gain", -6.0206f);
                RunPlugInGraph(*master);
            }
            edits.fetch_add(1);
        }
    });
    // Twenty ticks for each round of edits, so that the two overlap.
    for (int i = 0; i < 600 && Playback().PlayingFlag.load(); ++i) {
        while (edits.load() < i / 20)
            std::this_thread::yield();
        ring.TickAgainstEditor();
    }
    done.store(true);
    gui.join();
    Pump();
    EXPECT_GE(edits.load(), 29);

    // Every frame heard went through none, one or both gains whole, or is
    // the silence of a chain that was not running yet.
    const auto& bytes = ring.backend.heard();
    const auto* out = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t n = bytes.size() / 2;
    ASSERT_GT(n, 4096u);
    std::set<int> levels;
    for (size_t i = 0; i < n; ++i)
        levels.insert(out[i] / 16);
    EXPECT_LE(levels.size(), 8u) << "a block mixed from pieces would show more levels";
    for (size_t i = 0; i + 1 < n; i += 2)
        ASSERT_EQ(out[i], out[i + 1]) << "the two channels of frame " << i / 2;
}

} // namespace
