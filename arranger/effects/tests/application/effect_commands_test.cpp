/*
 * Sends effect menu commands through the platform's command routing, as a document would receive
 * them, and checks the dialogs they open and the effects they apply. InstallEffects connects the
 * effects to the commands, and the recording services supply the dialog answers and log the calls.
 * The outcome is read from the selected entry, whose object and effect list show the command and
 * factor that were applied.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "arranger/model/commands/effect_commands.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/document/document_core.h"
#include "platform/ui/core/geometry/command.h"

namespace {

// Lends the project to a document for one routed call. The pointer is cleared before the base
// destructor runs, so the fixture stays the owner and deletes the project itself.
struct BorrowedDoc : CQav4Doc {
    explicit BorrowedDoc(ProjektInfo* p) { m_Projekt = p; }
    ~BorrowedDoc() override { m_Projekt = nullptr; }
};

class EffectCommands : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        OptionFlags |= OPT_COMMAND_UPDATES;
        NewProjektParams r = Arrangement("Song.VIP", 2, 4);
        song = CreateProjekt(&r);
        // The tempo dialog test expects to find this value among the dialog's arguments.
        song->pi_Tempo = 100.0;
        loop = MakeToneObject("loop.wav", MEM_RAM, 44100);
        entry = PlaceObject(TrackAt(song, 0), loop, 0, 44100, PLE_SELECTED);
        InstallEffects();
    }
    void TearDown() override {
        // The runner is a global hook and would otherwise stay set for tests that did not install
        // it.
        EffectCommandRunner = nullptr;
        DeleteProjekt(song);
        CloseSampleProjects();
        ModelTest::TearDown();
    }
    bool Run(int id) {
        BorrowedDoc doc(song);
        return platform::RouteCommand({&doc}, id);
    }
    bool Enabled(int id) {
        BorrowedDoc doc(song);
        platform::CmdUI ui(id);
        platform::RouteUpdateCommandUI({&doc}, ui);
        return ui.enabled();
    }
    ProjektInfo* song = nullptr;
    ProjektInfo* loop = nullptr;
    PlayListEntry* entry = nullptr;
};

TEST_F(EffectCommands, TheParameterDialogsGiveTheFactors) {
    // Each case gives the dialog answers and the factor they lead to: 50 gives 100 / 50 = 2, 120
    // against 100 gives 1.2, and 12 gives twelve steps of 1.0594, just under 2.
    const struct {
        int id;
        std::vector<float> answers;
        int64_t caption, label, minimum, maximum;
        float factor;
    } cases[] = {
        {33133, {50.0f}, 103, 285, 50, 200, 2.0f},
        {33134, {120.0f, 100.0f}, 105, 287, 30, 200, 1.2f},
        {33135, {12.0f}, 104, 286, -12, 12, std::pow(1.0594f, 12.0f)},
    };
    for (const auto& c : cases) {
        ProjektInfo* before = entry->ple_Projekt;
        // Drops the calls recorded for the previous case, so the search below finds this case's
        // dialog.
        services.Clear();
        services.AnswerNumbers(c.answers);
        ASSERT_TRUE(Run(c.id)) << c.id;
        const auto calls = services.Calls();
        const auto dialog = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
            return call.what == "RunNumbersDlg" || call.what == "RunNumbersExDlg";
        });
        ASSERT_NE(dialog, calls.end()) << c.id;
        EXPECT_EQ(dialog->args[0], c.caption) << c.id;
        EXPECT_EQ(dialog->args[1], c.label) << c.id;
        // The limits are the last two arguments, so counting from the end fits both kinds of
        // dialog.
        EXPECT_EQ(dialog->args[dialog->args.size() - 2], c.minimum) << c.id;
        EXPECT_EQ(dialog->args.back(), c.maximum) << c.id;
        ProjektInfo* after = entry->ple_Projekt;
        ASSERT_NE(after, before) << c.id;
        int slot = 0;
        // Each case works on the previous result, so the list grows and the newest command is in
        // the last used slot: 0, then 1, then 2.
        while (after->pi_EffectList[slot + 1].el_Command != 0)
            ++slot;
        EXPECT_EQ(after->pi_EffectList[slot].el_Command, c.id);
        EXPECT_FLOAT_EQ(after->pi_EffectList[slot].el_Parameter, c.factor) << c.id;
    }
}

TEST_F(EffectCommands, TheTempoDialogStartsFromTheObjectAndTheArrangement) {
    // No answer is queued, so the dialog counts as cancelled and the entry must keep its object.
    Run(33134);
    const auto calls = services.Calls();
    const auto dialog = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
        return call.what == "RunNumbersExDlg";
    });
    ASSERT_NE(dialog, calls.end());
    EXPECT_EQ(dialog->args[3], 100); // the arrangement's tempo
    EXPECT_EQ(entry->ple_Projekt, loop) << "cancelled";
}

TEST_F(EffectCommands, ItemsWithoutTheirWorkShowGrey) {
    EXPECT_TRUE(Enabled(33104));
    EXPECT_TRUE(Enabled(33134));
    for (int id : {33124, 33507, 33508, 33356})
        EXPECT_FALSE(Enabled(id)) << id;
    // Without a runner even an item that was enabled above turns grey.
    EffectCommandRunner = nullptr;
    EXPECT_FALSE(Enabled(33104));
}

} // namespace
