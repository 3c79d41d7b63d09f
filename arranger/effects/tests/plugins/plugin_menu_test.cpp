#include <gtest/gtest.h>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/plugins/chain_files.h"
#include "arranger/effects/plugins/plugin_menu.h"
#include "arranger/effects/plugins/realtime_chains.h"
#include "arranger/effects/tests/chain_fixture.h"
#include "arranger/model/project/document/document_core.h"

namespace {

std::vector<std::pair<PlugInChain*, int32_t>> gShown;

class PlugInMenuTest : public ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        project = new ProjektInfo{};
        project->pi_Kind = KIND_ARRANGEMENT;
        project->pi_Rate = 44100;
        CurrentProjekt = project;
        Playback().CurrentBufferFrames = 512;
        gShown.clear();
        ChainWindowHooks hooks;
        hooks.showProperties = [](PlugInChain* c, int32_t n) {
            gShown.emplace_back(c, n);
            return 0;
        };
        SetChainWindowHooks(hooks);
        ASSERT_EQ(ThePlugInHost().SetMenuContext(&slot, 2, 0), 0);
    }
    void TearDown() override {
        SetChainWindowHooks({});
        DeleteChain(&slot, 0);
        CurrentProjekt = nullptr;
        delete project;
        ChainTest::TearDown();
    }

    static int32_t Item(const char* uri) { return IndexOf(uri) + 1002; }

    int32_t Checked() const {
        int32_t id = 0;
        for (const PlugInMenuItem& i : PlugInMenuItems(&slot))
            if (i.checked) {
                EXPECT_EQ(id, 0) << "one check mark at most";
                id = i.id;
            }
        return id;
    }

    ProjektInfo* project = nullptr;
    PlugInChain* slot = nullptr;
};

TEST_F(PlugInMenuTest, ItemsAreNoEffectAndTheListedPlugInsInOrder) {
    const auto items = PlugInMenuItems(&slot);
    ASSERT_EQ(int32_t(items.size()), ThePlugInHost().GetPlugInCount());
    EXPECT_EQ(items[0].id, kNoEffectItem);
    EXPECT_EQ(items[0].text, "No Effect");
    for (size_t i = 1; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, int32_t(1001 + i));
        EXPECT_EQ(items[i].text, ThePlugInHost().Entries()[i - 1].name);
    }
    EXPECT_EQ(Checked(), kNoEffectItem);
    // A kind other than 0 or 1 keeps the old context.
    PlugInChain* other = nullptr;
    EXPECT_NE(ThePlugInHost().SetMenuContext(&other, 3, 2), 0);
    PlugInChain** got = nullptr;
    int32_t value = 0, kind = 0;
    ThePlugInHost().GetMenuContext(&got, &value, &kind);
    EXPECT_EQ(got, &slot);
}

TEST_F(PlugInMenuTest, ChoicesSetReplaceReopenAndRemoveTheMasterPlugIn) {
    // "No Effect" on an empty slot changes nothing.
    ApplyPlugInMenuChoice(kNoEffectItem);
    EXPECT_EQ(slot, nullptr);

    ApplyPlugInMenuChoice(Item(kTestGain));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->value, 2);
    ASSERT_EQ(slot->plugIns.size(), 1u);
    EXPECT_EQ(Checked(), Item(kTestGain));
    PlugInNode* node = slot->plugIns[0].get();
    node->Instance().SetControl(ControlOf(node, "gain"), -6.0f);
    EXPECT_EQ(gShown, (std::vector<std::pair<PlugInChain*, int32_t>>{{slot, 0}}));

    // The checked item again keeps the chain and its settings.
    PlugInChain* chain = slot;
    ApplyPlugInMenuChoice(Item(kTestGain));
    EXPECT_EQ(slot, chain);
    EXPECT_FLOAT_EQ(slot->plugIns[0]->Instance().Control(0), -6.0f);
    EXPECT_EQ(gShown.size(), 2u);

    // Another plug-in starts with its defaults in a new chain.
    ApplyPlugInMenuChoice(Item(kEgAmp));
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->plugIns[0]->name, "Simple Amplifier");
    EXPECT_EQ(Checked(), Item(kEgAmp));

    // One that does not take the block leaves an empty chain: "No Effect".
    services.Clear();
    ApplyPlugInMenuChoice(Item(kTestMix));
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->plugIns.empty());
    EXPECT_EQ(Checked(), kNoEffectItem);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Type conflict! The causing Plug-In will be removed!"});

    // There "No Effect" is the checked item: it keeps the empty chain.
    chain = slot;
    ApplyPlugInMenuChoice(kNoEffectItem);
    EXPECT_EQ(slot, chain);
    ApplyPlugInMenuChoice(Item(kTestGain));
    ApplyPlugInMenuChoice(kNoEffectItem);
    EXPECT_EQ(slot, nullptr);
    ApplyPlugInMenuChoice(ThePlugInHost().GetPlugInCount() + 1001);
    ApplyPlugInMenuChoice(1000);
    EXPECT_EQ(slot, nullptr);
}

// A chain read from a project whose plug-in is not installed names no item;
// the last item then inserts its plug-in instead of counting as chosen again.
TEST_F(PlugInMenuTest, AChainOfAnUnlistedPlugInChecksNothing) {
    std::vector<uint8_t> data(128 + 24 + 3, 0);
    std::memcpy(data.data(), "Gone", 4);
    const ClassId gone = platform::fx::ClassIdOfUri("urn:brivio:test:gone");
    std::memcpy(data.data() + 128, gone.data(), 16);
    data[144] = 3;
    LoadPlugInChain(data.data(), uint32_t(data.size()), project, &slot, 1, 2);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Checked(), 0);
    ApplyPlugInMenuChoice(ThePlugInHost().GetPlugInCount() + 1000);
    ASSERT_NE(slot, nullptr);
    // A new chain: the loaded one's unread record went with it.
    EXPECT_TRUE(slot->unreadRest.empty());
    EXPECT_EQ(slot->menuNumber == 1, slot->plugIns.empty());
}

TEST_F(PlugInMenuTest, DuringRingPlaybackAChoiceOnlyDeletesTheOldChain) {
    ApplyPlugInMenuChoice(Item(kTestGain));
    ASSERT_NE(slot, nullptr);
    const uint32_t flags = OptionFlags2;
    OptionFlags2 |= OPT2_RING_OUTPUT;
    Playback().PlayingFlag.store(1);
    ApplyPlugInMenuChoice(Item(kEgAmp));
    Playback().PlayingFlag.store(0);
    OptionFlags2 = flags;
    EXPECT_EQ(slot, nullptr);
}

} // namespace
