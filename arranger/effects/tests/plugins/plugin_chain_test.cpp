/*
 * Tests the realtime plug-in chain itself: blocks of interleaved 16-bit stereo go through it in
 * place and are compared with the input times a known factor. Chains come from the test plug-ins
 * or from fake nodes that record, shorten or hold samples. The usual order is to create the chain,
 * add nodes, hang it in the project's mixer, start, feed, stop and delete; a chain that is not
 * running passes blocks unchanged. Further tests cover editing by index, the snapshot behind a
 * rebuild for a new buffer length, clearing and the preview.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/plugins/realtime_chains.h"
#include "arranger/effects/tests/chain_fixture.h"
#include "platform/fx/tests/fake_nodes.h"

namespace {

using platform::fx::GraphNode;
using platform::fx::Sample;

// Keeps what it saw of the first sample.
class Recorder : public GraphNode {
public:
    // Samples are passed on unchanged, so the recorder can sit in a chain without altering the
    // sound. The times start at -1 because 0 is a value the priming sample really carries.
    int32_t Receive(Sample& s) override {
        if (seen++ == 0) {
            firstActual = s.actual;
            firstStart = s.start;
            firstEnd = s.end;
        }
        return Deliver(s);
    }
    int seen = 0;
    int32_t firstActual = -1;
    platform::fx::RefTime firstStart = -1, firstEnd = -1;
};

using platform::fx::testing::Hold;
using platform::fx::testing::Shorten;

// clsid is left as the PlugInNode constructor sets it, so such a node matches no listed plug-in
// and a rebuild passes over it.
std::unique_ptr<PlugInNode> NodeOf(std::unique_ptr<GraphNode> filter) {
    auto node = std::make_unique<PlugInNode>();
    std::strcpy(node->name, "test node");
    node->filter = std::move(filter);
    return node;
}

std::vector<int16_t> Block(int32_t frames) {
    std::vector<int16_t> b(size_t(frames) * 2);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<int16_t>(std::lround(20000 * std::sin(double(i) * 0.07)));
    return b;
}

class PlugInChainTest : public ChainTest {
public:
    void SetUp() override {
        ChainTest::SetUp();
        project = new ProjektInfo{};
        project->pi_Kind = KIND_ARRANGEMENT;
        project->pi_Rate = 44100;
        Playback().CurrentBufferFrames = 512;
    }
    void TearDown() override {
        if (chain)
            DeleteChain(&chain, 0);
        delete project;
        ChainTest::TearDown();
    }

    PlugInNode* Insert(const char* uri, const char* control = nullptr, float value = 0) {
        return AppendPlugIn(chain, uri, control, value);
    }

    ProjektInfo* project = nullptr;
    PlugInChain* chain = nullptr;
};

TEST_F(PlugInChainTest, BlocksThroughTheChain) {
    struct Case {
        const char* what;
        std::function<void(PlugInChainTest&)> build;
        int32_t frames;
        double factor; // on every sample; 0 leaves it to the messages
        const char* message;
    };
    // -6.0206 dB is a factor of 0.5, and two such stages give 0.25. 20 frames at 44100 Hz last
    // about 0.45 ms; 3000 frames exceed the 512 set in SetUp. The plug-in with two inputs and one
    // output is refused, so the chain stays empty and the block comes back unchanged, with a
    // message.
    const Case cases[] = {
        {"empty chain", [](PlugInChainTest&) {}, 512, 1.0, nullptr},
        {"test gain -6.02 dB", [](PlugInChainTest& t) { t.Insert(kTestGain, "gain", -6.0206f); },
         512, 0.5, nullptr},
        {"eg-amp -6.02 dB", [](PlugInChainTest& t) { t.Insert(kEgAmp, "gain", -6.0206f); }, 512,
         0.5, nullptr},
        {"stereo scope", [](PlugInChainTest& t) { t.Insert(kStereoScope); }, 512, 1.0, nullptr},
        {"two in, one out", [](PlugInChainTest& t) { EXPECT_EQ(t.Insert(kTestMix), nullptr); }, 512,
         1.0, "Type conflict! The causing Plug-In will be removed!"},
        {"under a millisecond", [](PlugInChainTest& t) { t.Insert(kTestGain, "gain", -6.0206f); },
         20, 0.5, nullptr},
        {"longer than the allocator's sample",
         [](PlugInChainTest& t) { t.Insert(kTestGain, "gain", -6.0206f); }, 3000, 0.5, nullptr},
        {"gain, then amp",
         [](PlugInChainTest& t) {
             t.Insert(kTestGain, "gain", -6.0206f);
             t.Insert(kEgAmp, "gain", -6.0206f);
         },
         512, 0.25, nullptr},
        {"a node that shortens",
         [](PlugInChainTest& t) {
             LinkPlugInNode(t.chain, -1, NodeOf(std::make_unique<Shorten>()));
         },
         512, 0, "Used Plug-Ins changed buffer size!"},
        {"a node that holds",
         [](PlugInChainTest& t) { LinkPlugInNode(t.chain, -1, NodeOf(std::make_unique<Hold>())); },
         512, 1.0, "Used Plug-Ins do not support synced operation!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        services.Clear();
        ASSERT_EQ(CreatePlugInChain(&chain, project, 1, 2), 0);
        c.build(*this);
        project->pi_Mixer.mb_MasterChain = chain;
        CurrentMixerBlock = &project->pi_Mixer;
        StartPlugInChains(project);
        ASSERT_TRUE(chain->running.load());
        const auto in = Block(c.frames);
        auto block = in;
        // Three feeds but at most one expected message: a warning must not be repeated per block.
        // The block is refilled each time, since the feed works in place and the gains would
        // otherwise add up.
        for (int i = 0; i < 3; ++i) {
            block = in;
            FeedMasterPlugInGraph(block.data(), c.frames * 4, chain);
        }
        StopPlugInChains(project);
        if (c.factor != 0) {
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_LE(std::abs(block[i] - std::lround(in[i] * c.factor)), 1) << i;
        }
        std::vector<std::string> expected;
        if (c.message)
            expected.push_back(c.message);
        EXPECT_EQ(Messages(), expected);
        // Slot and current mixer are reset before the deletion, so neither points at what is gone;
        // the mixer block lies inside the project that TearDown frees.
        project->pi_Mixer.mb_MasterChain = nullptr;
        CurrentMixerBlock = &DefaultMixerBlock;
        DeleteChain(&chain, 0);
    }
}

TEST_F(PlugInChainTest, RunPrimesOnceWithSilenceAndAStoppedChainPassesBlocks) {
    CreatePlugInChain(&chain, project, 1, 2);
    auto recorder = std::make_unique<Recorder>();
    Recorder* r = recorder.get();
    LinkPlugInNode(chain, -1, NodeOf(std::move(recorder)));
    Insert(kTestGain, "gain", -6.0206f);
    auto block = Block(256);
    const auto in = block;
    FeedMasterPlugInGraph(block.data(), 256 * 4, chain);
    EXPECT_EQ(block, in);
    EXPECT_EQ(r->seen, 0);
    ASSERT_EQ(RunPlugInGraph(chain), 0);
    // Starting alone sends one sample of length 1000 with start and end at 0, so the counts below
    // begin at 1.
    EXPECT_EQ(r->seen, 1);
    EXPECT_EQ(r->firstActual, 1000);
    EXPECT_EQ(r->firstStart, 0);
    EXPECT_EQ(r->firstEnd, 0);
    // A length of 0 delivers nothing, so seen stays at 1.
    FeedMasterPlugInGraph(block.data(), 0, chain);
    EXPECT_EQ(r->seen, 1);
    FeedMasterPlugInGraph(block.data(), 256 * 4, chain);
    EXPECT_EQ(r->seen, 2);
    EXPECT_NE(block, in);
    StopPlugInGraph(chain);
    block = in;
    FeedMasterPlugInGraph(block.data(), 256 * 4, chain);
    EXPECT_EQ(block, in);
}

TEST_F(PlugInChainTest, InsertRemoveAndNumbers) {
    CreatePlugInChain(&chain, project, 1, 2);
    EXPECT_EQ(ThePlugInHost().Chains().back(), chain);
    Insert(kTestGain);
    Insert(kEgAmp);
    // Behind node 0: between the two.
    ASSERT_EQ(InsertPlugInFilter(chain, 0, IndexOf(kStereoScope)), 0);
    ASSERT_EQ(chain->plugIns.size(), 3u);
    EXPECT_STREQ(FindChainNode(chain, 1)->name, "Example Scope (Stereo)");
    EXPECT_STREQ(FindChainNode(chain, 2)->name, "Simple Amplifier");
    // A position no node has is refused.
    EXPECT_EQ(InsertPlugInFilter(chain, 7, IndexOf(kEgAmp)), 1);
    EXPECT_EQ(RemovePlugInFilter(chain, 5, 1), platform::fx::kFail);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Invalid Index!"});
    EXPECT_EQ(RemovePlugInFilter(chain, 1, 1), 0);
    EXPECT_STREQ(FindChainNode(chain, 1)->name, "Simple Amplifier");
    EXPECT_EQ(FindChainNode(chain, 2), nullptr);
    RemoveAllPlugInFilters(chain);
    EXPECT_TRUE(chain->plugIns.empty());
    // Removing takes back the state sizes, not the 200 bytes of each record.
    EXPECT_EQ(chain->sizeEstimate, 128u + 3 * 200);
    // Keeps the address for the search below, since DeleteChain nulls the variable; it is compared
    // and not dereferenced.
    PlugInChain* gone = chain;
    EXPECT_EQ(DeleteChain(&chain, 0), 0);
    EXPECT_EQ(chain, nullptr);
    for (PlugInChain* c : ThePlugInHost().Chains())
        EXPECT_NE(c, gone);
}

// Only the low byte of each argument is stored, so both must lie between 0 and 255; the bytes not
// named stay zero.
PlacementBytes Placement(int32_t show, int32_t left) {
    PlacementBytes p{};
    p[0] = 44;
    p[8] = static_cast<uint8_t>(show);
    p[28] = static_cast<uint8_t>(left);
    return p;
}

// At namespace scope so that the hook, a lambda without captures, can reach it.
std::vector<PlugInNode*> gOpened;

TEST_F(PlugInChainTest, SnapshotLayoutAndRebuildOnANewBufferLength) {
    CreatePlugInChain(&chain, project, 1, 2);
    PlugInNode* gain = Insert(kTestGain, "gain", -6.0206f);
    gain->savedPlacement = Placement(1, 30);
    Insert(kEgAmp, "gain", -3.0f)->savedPlacement = Placement(0, 50);
    // A node without a state is kept in the stream with n = 0.
    LinkPlugInNode(chain, 1, NodeOf(std::make_unique<Recorder>()));

    const auto snapshot = TakeChainSnapshot(chain);
    const std::vector<uint8_t>& s = snapshot->block;
    size_t at = 0;
    // Walks the records with at on the start of each: class id at 0, placement at 16, a byte of 1
    // at 60, state length at 64, state from 72. The third node has neither placement nor state, so
    // its placement is zeros and it takes just 72 bytes.
    for (int i = 0; i < 3; ++i) {
        const PlugInNode* n = FindChainNode(chain, i);
        ASSERT_LE(at + 72, s.size());
        EXPECT_TRUE(std::equal(n->clsid.begin(), n->clsid.end(), s.begin() + long(at)));
        const PlacementBytes p = n->savedPlacement.value_or(PlacementBytes{});
        EXPECT_TRUE(std::equal(p.begin(), p.end(), s.begin() + long(at) + 16));
        EXPECT_EQ(s[at + 60], 1);
        uint64_t len = 0;
        std::memcpy(&len, &s[at + 64], 8);
        EXPECT_EQ(len, n->SaveState().size());
        at += 72 + len;
    }
    ASSERT_EQ(s.size(), at + 16);
    EXPECT_TRUE(std::equal(kSnapshotEndMark.begin(), kSnapshotEndMark.end(), s.begin() + long(at)));

    gOpened.clear();
    SetChainWindowHooks({[](PlugInNode* n) { gOpened.push_back(n); }});
    // With the buffer length still at 512 the rebuild must do nothing, so no window opens.
    RebuildChainIfNeeded(chain);
    EXPECT_EQ(chain->bufferFrames, 512);
    EXPECT_TRUE(gOpened.empty());
    // A new length makes the rebuild replace the nodes, so gain no longer points at a node of the
    // chain. The allocation of 2048 * 8 + 4 comes to 16388.
    Playback().CurrentBufferFrames = 2048;
    RebuildChainIfNeeded(chain);
    SetChainWindowHooks({});
    EXPECT_EQ(chain->bufferFrames, 2048);
    EXPECT_EQ(chain->allocationLength, 2048 * 8 + 4);
    // The node that is no listed plug-in is passed over.
    ASSERT_EQ(chain->plugIns.size(), 2u);
    PlugInNode* again = FindChainNode(chain, 0);
    EXPECT_NE(again, gain);
    EXPECT_EQ(again->Instance().MaxFrames(), 2048);
    EXPECT_NEAR(again->Instance().Control(ControlOf(again, "gain")), -6.0206f, 1e-4);
    EXPECT_EQ(again->savedPlacement, Placement(1, 30));
    EXPECT_EQ(FindChainNode(chain, 1)->savedPlacement, Placement(0, 50));
    // Only the placement with show 1 has its window opened again; the amplifier, saved with 0,
    // stays closed though its placement is restored.
    EXPECT_EQ(gOpened, std::vector<PlugInNode*>{again});
    // The rebuild went through the host's slot 2; slot 3 is none.
    ASSERT_NE(ThePlugInHost().SnapshotSlot(2)->get(), nullptr);
    EXPECT_EQ((*ThePlugInHost().SnapshotSlot(2))->block, chain->ownSnapshot->block);
    EXPECT_EQ(ThePlugInHost().SnapshotSlot(3), nullptr);

    project->pi_Mixer.mb_MasterChain = chain;
    CurrentMixerBlock = &project->pi_Mixer;
    StartPlugInChains(project);
    // Twice the new buffer length of 2048, so one feed exceeds it.
    auto block = Block(4096);
    const auto in = block;
    FeedMasterPlugInGraph(block.data(), 4096 * 4, chain);
    StopPlugInChains(project);
    // The two gains multiply: 0.5 times about 0.708 is about 0.354, so a sample of 20000 becomes
    // about 7079.
    const double factor = 0.5 * std::pow(10.0, -3.0 / 20);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_LE(std::abs(block[i] - std::lround(in[i] * factor)), 1) << i;
    project->pi_Mixer.mb_MasterChain = nullptr;
    CurrentMixerBlock = &DefaultMixerBlock;
}

TEST_F(PlugInChainTest, ClearingDeletesEveryChainOfTheProjectAndPhysicalProjectsAreLeftAlone) {
    MixerBlock& mb = project->pi_Mixer;
    // These chains live in the mixer only; the fixture's own chain stays null, so
    // ClearPlugInChains has to delete them and not TearDown.
    CreatePlugInChain(reinterpret_cast<PlugInChain**>(&mb.mb_MasterChain), project, 1, 2);
    CreatePlugInChain(reinterpret_cast<PlugInChain**>(&mb.mb_Aux1Chain), project, 1, 3);
    project->pi_Kind = KIND_PHYSICAL;
    ClearPlugInChains(project);
    EXPECT_NE(mb.mb_MasterChain, nullptr);
    project->pi_Kind = KIND_ARRANGEMENT;
    ClearPlugInChains(project);
    EXPECT_TRUE(g_PlugInChainsCleared);
    EXPECT_EQ(mb.mb_MasterChain, nullptr);
    EXPECT_EQ(mb.mb_Aux1Chain, nullptr);
    // Stopping without a start does nothing.
    StopPlugInChains(project);
}

} // namespace

namespace {

// The plug-in preview's source: the unit's blocks in turn, each through the
// master chain.
TEST_F(PlugInChainTest, ThePreviewRunsTheUnitsBlocksInTurnThroughTheMasterChain) {
    MixerBlock& mb = project->pi_Mixer;
    CreatePlugInChain(reinterpret_cast<PlugInChain**>(&mb.mb_MasterChain), project, 1, 2);
    AppendPlugIn(static_cast<PlugInChain*>(mb.mb_MasterChain), kTestGain, "gain", -6.0206f);
    CurrentMixerBlock = &mb;
    StartPlugInChains(project);
    // Both buffers hold the same samples, so in serves as the reference for either.
    std::vector<int16_t> blocks[2] = {Block(128), Block(128)};
    const auto in = blocks[0];
    PlayUnit unit{};
    unit.pu_BufferCount = 2;
    // The call processes the block at this index and then steps on, wrapping at the buffer count:
    // 1 goes to 0 and back to 1. The first call thus halves blocks[1] and leaves blocks[0] alone.
    unit.pu_CurrentBuffer = 1;
    unit.pu_BufferBytes = 128 * 4;
    unit.pu_OutBlocks[0] = reinterpret_cast<uint8_t*>(blocks[0].data());
    unit.pu_OutBlocks[1] = reinterpret_cast<uint8_t*>(blocks[1].data());
    ApplyPlugInsToBlock(&unit);
    EXPECT_EQ(unit.pu_CurrentBuffer, 0);
    EXPECT_EQ(blocks[0], in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_LE(std::abs(blocks[1][i] - std::lround(in[i] * 0.5)), 1) << i;
    ApplyPlugInsToBlock(&unit);
    EXPECT_EQ(unit.pu_CurrentBuffer, 1);
    EXPECT_NE(blocks[0], in);
    StopPlugInChains(project);
    ClearPlugInChains(project);
    CurrentMixerBlock = &DefaultMixerBlock;
}

} // namespace
