/*
 * Drives the settings through their control ids, as text typed into a field or as a choice, and
 * checks the stored parameter together with the reported follow-up: nothing, a redraw or a new
 * analysis. Both paths write straight into the global parameters, which the tests read back
 * through member pointers.
 */
#include <gtest/gtest.h>

#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/spectral/spectral_settings.h"

namespace {

using E = SpectralSettingEffect;

// Numbers outside a field's range are moved to the nearest limit and reported as corrected: 250
// becomes 200, and 5 becomes 0 for Min_Range. Empty or non-numeric text reads as 0 and does not
// count as corrected. The 14-digit entry does not fit an int32 and must still end at the upper
// limit instead of wrapping.
TEST(SpectralSettings, EditsAreLimitedAndSayWhatFollows) {
    const struct {
        int32_t id;
        const char* text;
        int16_t SpectralParams::*field;
        int32_t value;
        bool corrected;
        E effect;
    } cases[] = {
        {346, "250", &SpectralParams::Max_Range, 200, true, E::Redraw},
        {346, "", &SpectralParams::Max_Range, 0, false, E::Redraw},
        {347, "5", &SpectralParams::Min_Range, 0, true, E::Redraw},
        {347, "-90", &SpectralParams::Min_Range, -90, false, E::Redraw},
        {337, "-300", &SpectralParams::Threshold, -200, true, E::None},
        {337, "abc", &SpectralParams::Threshold, 0, false, E::None},
        {365, "-2", &SpectralParams::Anal_Frames, -2, false, E::Reanalyse},
        {336, "1", &SpectralParams::Analyse_Precision, 1, false, E::None},
        {346, "12345678901234", &SpectralParams::Max_Range, 200, true, E::Redraw},
    };
    for (const auto& c : cases) {
        // Fresh defaults for each case, so that one edit's result cannot pass for the next one's.
        SetSpectralDefaults(false);
        const SpectralSettingResult r = ApplySpectralSettingText(c.id, c.text);
        EXPECT_EQ(gSpectralParams.*c.field, c.value) << c.id << " " << c.text;
        EXPECT_EQ(r.corrected, c.corrected) << c.id << " " << c.text;
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.effect, c.effect);
    }
}

TEST(SpectralSettings, ChoicesWriteTheirFieldAndShowAsChecked) {
    SetSpectralDefaults(false);
    EXPECT_EQ(ApplySpectralSettingChoice(350, 4), E::Reanalyse);
    EXPECT_EQ(gSpectralParams.Resolution, 4096);
    EXPECT_EQ(gSpectralSizes.ResolutionIndex, 4);
    EXPECT_EQ(ApplySpectralSettingChoice(351, 2), E::Reanalyse);
    // The index is not stored as it is: choice 2 gives 3 frames.
    EXPECT_EQ(gSpectralParams.Anal_Frames, 3);
    const struct {
        int32_t id;
        E effect;
        int32_t SpectralParams::*precision; // null: an int16 field below
        int16_t SpectralParams::*field;
        int32_t value;
    } cases[] = {
        {362, E::None, &SpectralParams::Filter_Precision, nullptr, 10},
        {363, E::None, &SpectralParams::Filter_Precision, nullptr, 8},
        {374, E::None, &SpectralParams::Filter_Precision, nullptr, 3},
        {373, E::None, &SpectralParams::Filter_Precision, nullptr, 4},
        {379, E::None, &SpectralParams::Filter_Precision_Realtime, nullptr, 10},
        {401, E::None, &SpectralParams::Filter_Precision_Realtime, nullptr, 8},
        {403, E::None, &SpectralParams::Filter_Precision_Realtime, nullptr, 4},
        {161, E::Reanalyse, nullptr, &SpectralParams::Analyse_Precision, 1},
        {327, E::Reanalyse, nullptr, &SpectralParams::Analyse_Accuracy, 2},
        {354, E::Reanalyse, nullptr, &SpectralParams::Channels, 2},
        {359, E::Redraw, nullptr, &SpectralParams::Gitter, 2},
        {159, E::Redraw, nullptr, &SpectralParams::Number_Figures, 3},
        {360, E::Redraw, nullptr, &SpectralParams::Number_Figures, 1},
        {378, E::None, nullptr, &SpectralParams::Morph_Mode, 4},
    };
    // The parameters are not reset between cases, and later ids overwrite the same field: 362
    // stores 10, then 363 stores 8. The checked state is therefore asked for right after each
    // choice.
    for (const auto& c : cases) {
        EXPECT_EQ(ApplySpectralSettingChoice(c.id), c.effect) << c.id;
        // The filter precisions are int32 and the other fields int16, which takes two member
        // pointer types; exactly one of them is set in each row.
        const int32_t v =
            c.precision != nullptr ? gSpectralParams.*c.precision : gSpectralParams.*c.field;
        EXPECT_EQ(v, c.value) << c.id;
        EXPECT_TRUE(SpectralSettingChecked(c.id)) << c.id;
    }
    EXPECT_FALSE(SpectralSettingChecked(361));
    EXPECT_EQ(ApplySpectralSettingChoice(190), E::None);
    EXPECT_EQ(ApplySpectralSettingChoice(364), E::None);
}

} // namespace
