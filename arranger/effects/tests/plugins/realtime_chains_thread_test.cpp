/*
 * Lets one thread feed blocks through the master chain while the test's thread changes, rebuilds
 * and replaces that chain. The feeder sends blocks of one constant level, so a block processed in
 * part shows up as unequal samples. It holds the engine lock during a feed; the editing side takes
 * no lock here and depends on the chain functions for that. The feeder lives in an inner scope, so
 * it has ended before the chains and the project go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/plugins/realtime_chains.h"
#include "arranger/effects/tests/chain_fixture.h"
#include "arranger/model/core/engine_lock.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr int16_t kLevel = 16384;

// The renderer's side: a refill tries the engine lock and, holding it,
// feeds the slot's chain. Every block comes back whole: all its samples
// alike, processed or passed.
class Feeder {
public:
    explicit Feeder(void** slot) : slot_(slot), thread_([this] { Run(); }) {}
    // The flag must be set before the join, or Run would never leave its loop.
    ~Feeder() {
        stop_.store(true);
        thread_.join();
    }
    int Fed() const { return fed_.load(); }
    int Torn() const { return torn_.load(); }

private:
    void Run() {
        std::vector<int16_t> block(kFrames * 2);
        while (!stop_.load()) {
            std::unique_lock<std::mutex> engine = TryEngineLock();
            // A refill does not wait for the editor: without the lock it gives way and tries
            // again, and the attempt is not counted as fed.
            if (!engine.owns_lock()) {
                std::this_thread::yield();
                continue;
            }
            std::fill(block.begin(), block.end(), kLevel);
            // The slot is read under the lock, since a pointer fetched earlier could belong to a
            // chain deleted meanwhile. The size is in bytes: 256 frames of two 16-bit samples are
            // 1024.
            FeedMasterPlugInGraph(block.data(), kFrames * 4, static_cast<PlugInChain*>(*slot_));
            engine.unlock();
            for (int16_t v : block)
                if (v != block[0])
                    torn_.fetch_add(1);
            fed_.fetch_add(1);
        }
    }

    // The address of the slot, not the chain, so that the feeder follows when the chain is
    // replaced.
    void** slot_;
    std::atomic<bool> stop_{false};
    std::atomic<int> fed_{0}, torn_{0};
    // Declared last because members are set up in this order: the thread starts at once and reads
    // the flag and counters above.
    std::thread thread_;
};

class RealtimeChainsThreadTest : public ChainTest {};

TEST_F(RealtimeChainsThreadTest, TheGuiThreadEditsTheChainsWhileTheRendererFeedsThem) {
    auto* project = new ProjektInfo{};
    project->pi_Kind = KIND_ARRANGEMENT;
    project->pi_Rate = 44100;
    Playback().CurrentBufferFrames = 512;
    MixerBlock& mb = project->pi_Mixer;
    auto** master = reinterpret_cast<PlugInChain**>(&mb.mb_MasterChain);
    CreatePlugInChain(master, project, 1, 2);
    AppendPlugIn(*master, kTestGain, "gain", -6.0206f);
    CurrentMixerBlock = &mb;
    StartPlugInChains(project);
    {
        Feeder feeder(&mb.mb_MasterChain);
        for (int round = 0; round < 20; ++round) {
            PlugInChain* chain = *master;
            PlugInNode* first = chain->plugIns.empty() ? nullptr : chain->plugIns[0].get();
            if (first)
                for (int step = 0; step < 10; ++step)
                    first->Instance().SetControl(0, -float(step));
            AppendPlugIn(chain, kEgAmp, "gain", -3.0f);
            RemovePlugInFilter(chain, 0, 1);
            // The size changes in each round, from 512 to 1024 and back, beginning with 1024 in
            // round 0.
            Playback().CurrentBufferFrames = round % 2 ? 512 : 1024;
            RebuildChainIfNeeded(chain);
            StopPlugInGraph(chain);
            RunPlugInGraph(chain);
            // Rounds 4, 9, 14 and 19 replace the whole chain, which is why each round fetches it
            // from the slot anew.
            if (round % 5 == 4) {
                DeleteChain(master, 0);
                CreatePlugInChain(master, project, 1, 2);
                AppendPlugIn(*master, kTestGain, "gain", -6.0206f);
                StartPlugInChains(project);
            }
        }
        // The edits may finish before the feeder got far, so the test waits for 100 blocks before
        // it judges them.
        while (feeder.Fed() < 100)
            std::this_thread::yield();
        EXPECT_EQ(feeder.Torn(), 0);
    }
    StopPlugInChains(project);
    ClearPlugInChains(project);
    // The global points into the project, so it is turned away before the project is deleted.
    CurrentMixerBlock = &DefaultMixerBlock;
    delete project;
}

} // namespace
