/*
 * Exercises the effect catalogue from creation to destruction against the real registries and
 * global pointers. The fixture creates the catalogue before each of its tests and destroys it
 * afterwards, so these tests read state that CreateVisualEffects left behind rather than objects
 * they built. Rows are counted from 1 in the expectations while the registry vector starts at 0.
 * The switching tests work on plain effect sets and a local slot record, and the last test runs
 * without the fixture so that it can look at the state after destruction.
 */
#include "studio/engine/effects/effect_catalogue.h"
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/effects/playback_effects.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/tests/engine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace studio {
namespace {

// Stands in for the visualisation side's preset sequence.
CVideoEffect* MakeSequence() {
    auto* e = new CFlagEffect(CEffectSet{62}, "Automatik", "Visualisation audio", CEffectSet{});
    return e;
}

class EffectCatalogueTest : public ::testing::Test {
protected:
    // The strings and the factory are installed before creation, because the rows take their names
    // and the preset sequence at that point. The ASSERT ends the set-up at once if creation does
    // not report 1.
    void SetUp() override {
        testing::UseSourceStrings();
        SetPresetSequenceFactory(MakeSequence);
        ASSERT_EQ(CreateVisualEffects(), 1);
    }
    void TearDown() override {
        DestroyVisualEffects();
        SetPresetSequenceFactory(nullptr);
    }
    // Returns the lowest number in the effect's id set, so an effect answering several numbers is
    // known by its smallest one. Numbers 0 to 127 are tried, and -1 means that none of them is in
    // the set.
    static int Number(const CVideoEffect* e) {
        for (int n = 0; n < 128; ++n)
            if (e->GetIdSet().Has(n))
                return n;
        return -1;
    }
    // The set is taken by value, so the caller's case table stays unchanged while SwitchEffectsOn
    // edits the copy that is returned. No slot record is passed, which limits these cases to the
    // set itself.
    static CEffectSet Switch(CEffectSet active, int number) {
        SwitchEffectsOn(active, CEffectSet{number}, nullptr);
        return active;
    }
};

TEST_F(EffectCatalogueTest, CreationRegistersTheRowsInTableOrderAfterTheThreeServices) {
    const std::vector<CVideoEffect*> effects = GetRegisteredEffects();
    ASSERT_EQ(effects.size(), std::size(kCatalogueNumbers));
    for (size_t i = 0; i < effects.size(); ++i)
        EXPECT_EQ(Number(effects[i]), kCatalogueNumbers[i]) << "row " << i + 1;
    const std::vector<CFrameService*> services = GetRegisteredServices();
    ASSERT_EQ(services.size(), 3u);
    EXPECT_EQ(services[0], gSlotSettingsService);
    EXPECT_EQ(services[1], gIplFrameService);
    EXPECT_EQ(services[2], gVisualFlagsService);
    EXPECT_TRUE(services[0]->GetServiceSet().Equals(CEffectSet{2}));
    EXPECT_TRUE(services[1]->GetServiceSet().Equals(CEffectSet{0}));
    EXPECT_TRUE(services[2]->GetServiceSet().Equals(CEffectSet{3}));
}

TEST_F(EffectCatalogueTest, RowsCarryTheirNamesGroupsAndClassParameters) {
    const std::vector<CVideoEffect*> effects = GetRegisteredEffects();
    struct Row {
        size_t row;
        const char* name;
        const char* group;
    } rows[] = {
        {1, "Verwaschen", "Geometrische Effekte"},
        {3, "Kontur 3x3", "Kontureffekte"},
        {8, "vertikale Symmetrie", "Symmetrie & Spiegelung"},
        {15, "Invertieren", "Farbeffekte"},
        {25, "Stroboskop - Achtel", "Abspieleffekte"},
        {29,
         "R\xFC"
         "ckw\xE4rts abspielen",
         "Abspieleffekte"},
        {34, "Fischauge", "Geometrische Effekte"},
        {42, "Echo", "Echo & Bewegung"},
        {46, "pures MotionDetect", "Echo & Bewegung"},
        {47,
         "Alles zur\xFC"
         "cksetzen",
         "Allgemein"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(effects[r.row - 1]->GetName(), r.name) << r.row;
        EXPECT_EQ(effects[r.row - 1]->GetGroupName(), r.group) << r.row;
    }
    // The four strobes sit in rows 22 to 25, and their multiples halve from row to row: 8, 4, 2,
    // 1. Row 26 is a strobe too, but with multiple 0, and it is checked separately below.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(gStrobeEffects[i], nullptr);
        EXPECT_EQ(gStrobeEffects[i], effects[21 + i]);
        EXPECT_EQ(gStrobeEffects[i]->GetMultiple(), 8u >> i);
    }
    EXPECT_EQ(StrobeForEffect(42), gStrobeEffects[3]);
    EXPECT_EQ(StrobeForEffect(58), nullptr);
    EXPECT_EQ(static_cast<CStrobeEffect*>(effects[25])->GetMultiple(), 0u);
    EXPECT_EQ(effects[47]->GetName(), "Automatik");
}

// Each case switches one number on and compares the whole resulting set, so a number dropped by
// mistake fails as surely as one left on. The reset case shows the limit of its reach: 1, 16, 34,
// 43 and 62 go, while 10 and 26 stay beside 23.
TEST_F(EffectCatalogueTest, SwitchingAnEffectOnEndsItsFamily) {
    struct Case {
        const char* what;
        CEffectSet before;
        int number;
        CEffectSet after;
    } cases[] = {
        {"contour 5x5 ends contour 3x3", CEffectSet{34}, 35, CEffectSet{35}},
        {"the blur leaves the contours on", CEffectSet{34}, 38, CEffectSet{34, 38}},
        {"reset ends every effect", CEffectSet{1, 16, 34, 43, 62, 10, 26}, 23,
         CEffectSet{23, 10, 26}},
        {"any effect ends the reset", CEffectSet{23}, 16, CEffectSet{16}},
        {"a strobe ends half speed", CEffectSet{7}, 41, CEffectSet{41}},
        {"a mirror ends another mirror", CEffectSet{4, 1}, 6, CEffectSet{6, 1}},
        {"a symmetry ends another symmetry", CEffectSet{2, 5}, 3, CEffectSet{3, 5}},
        {"sand strengths exclude each other", CEffectSet{45, 49}, 47, CEffectSet{47, 49}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Switch(c.before, c.number).Equals(c.after)) << c.what;
}

// The slot record is passed here, unlike in the cases above, because the held frame lives in it
// and not in the effect set.
TEST_F(EffectCatalogueTest, SwitchingAStrobeOffClearsTheHeldFrame) {
    SlotPlayerPart part;
    part.holdFrame = 1;
    part.visualEffects = CEffectSet{41};
    SwitchEffectsOff(part.visualEffects, CEffectSet{41}, &part);
    EXPECT_EQ(part.holdFrame, 0u);
}

// No preset sequence factory is installed here, so 47 effects are expected, whereas the fixture's
// tests also find the sequence in row 48.
TEST(EffectCatalogueLifeTest, DestructionEmptiesBothRegistriesAndEveryPointer) {
    testing::UseSourceStrings();
    CreateVisualEffects();
    EXPECT_EQ(GetEffectCount(), 47);
    DestroyVisualEffects();
    EXPECT_EQ(GetEffectCount(), 0);
    EXPECT_EQ(GetServiceCount(), 0);
    EXPECT_EQ(gSlotSettingsService, nullptr);
    EXPECT_EQ(gIplFrameService, nullptr);
    EXPECT_EQ(gVisualFlagsService, nullptr);
    for (CStrobeEffect* s : gStrobeEffects)
        EXPECT_EQ(s, nullptr);
}

} // namespace
} // namespace studio
