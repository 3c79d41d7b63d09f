/*
 * Types into the linked fields of the resample dialog and checks how one factor drives length,
 * rate, duration and tempo, and how a value typed in those fields leads back to the factor. The
 * sample has 88200 frames at 44100 Hz, so it lasts 2000 ms, and the expected results are worked
 * out from that. ResampleFactor and ResampleMode are globals that carry the choice from one
 * opening to the next, which is why the setup clears them. The later tests follow the document
 * command through to the resampled copy and cover the object options dialog, which also keeps its
 * values in globals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "arranger/effects/stretch/resample_object.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/dialogs/objects/object_options_dlg.h"
#include "arranger/shell/dialogs/objects/resample_dlg.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/ui/controls/controls.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

// The base fixture supplies the main frame and the scripted driver. This one adds a single RAM
// sample that the dialogs are opened on.
class ResampleDialogTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        // Left over from an earlier test, these would decide what the dialog shows at opening.
        ResampleFactor = 0.0;
        ResampleMode = 0;
        NewProjektParams r = PhysicalRecord("TAKE", MEM_RAM, 88200, 1, HDDirectory);
        sample = NewDocumentFromRecord(&r);
        ASSERT_NE(sample, nullptr);
    }

    // The mode is written to the global before the dialog is built, since the dialog takes its
    // starting mode from there. The check is a non-fatal one because a fatal one cannot be used in
    // a function that returns a value.
    std::unique_ptr<CResampleDlg> Open(int mode = 0) {
        ResampleMode = mode;
        auto dlg = std::make_unique<CResampleDlg>(sample, g_pMainFrame);
        EXPECT_TRUE(dlg->createModeless());
        return dlg;
    }

    // Reads the leading number and ignores text behind it. A field without a number gives 0.
    static double Number(CResampleDlg& dlg, int id) {
        return std::strtod(dlg.getItemText(id).c_str(), nullptr);
    }

    ProjektInfo* sample = nullptr;
};

TEST_F(ResampleDialogTest, TypedValuesGiveTheFactorAndTheResults) {
    struct Case {
        const char* name;
        int mode;
        int field;
        const char* typed;
        double factor;
    };
    // Twelve semitones make an octave, so these come to about 2 and 0.5. The step constants are
    // rounded, which puts the results more than 1e-9 away from the exact values, so the
    // expectation uses the powers themselves.
    const double up12 = std::pow(1.0594631, 12), down12 = std::pow(0.9438743076563968, 12);
    // The factor is new over old for length (44100 / 88200 = 0.5), rate (88200 / 44100 = 2) and
    // duration (1500 / 2000 = 0.75). Tempo goes the other way: 60 instead of 120 means twice the
    // length. In mode 1 the semitones are turned round, so +12 gives about 0.5.
    const Case cases[] = {
        {"SemitonesUp", 0, 164, "12", up12},
        {"SemitonesTurnedInPitchMode", 1, 164, "12", down12},
        {"SemitonesDown", 0, 164, "-12", down12},
        {"NewTempo", 0, 178, "60", 2.0},
        {"NewLength", 0, 166, "44100", 0.5},
        {"NewRate", 0, 168, "88200", 2.0},
        {"NewDuration", 1, 170, "1500", 0.75},
    };
    for (const Case& c : cases) {
        auto dlg = Open(c.mode);
        dlg->setItemText(c.field, c.typed);
        // The dialog also writes the rounded factor into field 163. For the semitone cases that
        // text differs from the factor by more than 1e-9, so this fails if the rounded text is
        // read back.
        EXPECT_NEAR(dlg->m_Factor, c.factor, 1e-9) << c.name;
        char shown[32];
        std::snprintf(shown, sizeof shown, "%f", c.factor);
        EXPECT_EQ(dlg->getItemText(163), shown) << c.name;
    }
}

TEST_F(ResampleDialogTest, EachModeShowsItsResults) {
    struct Case {
        int mode;
        const char* factor;
        int newLength, newRate, newDuration;
        const char* newTempo;
    };
    // Tempo is 120 / factor in each row. Mode 0 scales length and rate together, so the duration
    // stays at 2000 ms; modes 1 and 3 scale length and duration at a fixed rate; mode 2 leaves
    // these three alone.
    const Case cases[] = {
        {0, "0.5", 44100, 22050, 2000, "240.000"}, {0, "2", 176400, 88200, 2000, "60.000"},
        {1, "0.5", 44100, 44100, 1000, "240.000"}, {1, "2", 176400, 44100, 4000, "60.000"},
        {2, "0.5", 88200, 44100, 2000, "240.000"}, {2, "2", 88200, 44100, 2000, "60.000"},
        {3, "0.5", 44100, 44100, 1000, "240.000"}, {3, "2", 176400, 44100, 4000, "60.000"},
    };
    for (const Case& c : cases) {
        auto dlg = Open(c.mode);
        dlg->setItemText(163, c.factor);
        const std::string what = std::to_string(c.mode) + " x" + c.factor;
        EXPECT_EQ(Number(*dlg, 166), c.newLength) << what;
        EXPECT_EQ(Number(*dlg, 168), c.newRate) << what;
        EXPECT_EQ(Number(*dlg, 170), c.newDuration) << what;
        EXPECT_EQ(dlg->getItemText(178), c.newTempo) << what;
    }
}

TEST_F(ResampleDialogTest, WhatGivesNoFactorChangesNothing) {
    auto dlg = Open();
    dlg->setItemText(163, "0.5");
    dlg->setItemText(163, "0");
    // The length still shows 88200 * 0.5 from the entry before, so the zero was passed over and
    // not multiplied in.
    EXPECT_EQ(Number(*dlg, 166), 44100) << "a factor of 0 rewrites nothing";
    // Typed again to have a known factor in place before the unreadable length is tried.
    dlg->setItemText(163, "0.5");
    dlg->setItemText(166, "abc");
    EXPECT_EQ(dlg->m_Factor, 0.5);

    // Against an empty sample a new length, rate or duration has no ratio.
    NewProjektParams r = PhysicalRecord("EMPTY", MEM_RAM, 0, 1, HDDirectory);
    ProjektInfo* empty = NewDocumentFromRecord(&r);
    ASSERT_NE(empty, nullptr);
    CResampleDlg zero(empty, g_pMainFrame);
    ASSERT_TRUE(zero.createModeless());
    // Gives the empty sample's dialog a known factor, so an attempt to divide 1000 by a length or
    // duration of 0 would show as a change.
    zero.setItemText(163, "0.5");
    for (int id : {166, 170}) {
        zero.setItemText(id, "1000");
        EXPECT_EQ(zero.m_Factor, 0.5) << id;
    }

    // The marked range gives the segment length; an empty one leaves it.
    sample->pi_MarkedRange = {1000, 1000};
    // A marker value that the button would have to overwrite, so its survival proves that the
    // empty range was ignored.
    dlg->setItemText(176, "777");
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(175, BN_CLICKED), 0);
    EXPECT_EQ(dlg->getItemText(176), "777");
    // The segment length is the end minus the start: 3500 - 1000 = 2500.
    sample->pi_MarkedRange = {1000, 3500};
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(175, BN_CLICKED), 0);
    EXPECT_EQ(dlg->getItemText(176), "2500");
}

TEST_F(ResampleDialogTest, OkRefusesAFactorOutOfRangeOrNotANumber) {
    // 0.124 lies just under the lower limit and 8.01 just beyond the upper end. The other two are
    // texts that strtod accepts as numbers, so a test for readable input alone would let them
    // through.
    for (const char* typed : {"nan", "0.124", "8.01", "inf"}) {
        auto dlg = Open();
        dlg->setItemText(163, typed);
        // Queued before OK is pressed, as the refusal is shown in a modal box from inside onOK.
        driver.expectMessageBox(IDOK);
        dlg->onOK();
        // A refusal leaves the dialog open for correction, names the lower limit in its text and
        // does not touch the stored factor.
        EXPECT_FALSE(dlg->ended()) << typed;
        ASSERT_FALSE(driver.seen().empty());
        EXPECT_NE(driver.seen().back().text.find("0.125"), std::string::npos) << typed;
        EXPECT_EQ(ResampleFactor, 0.0) << typed;
    }
    EXPECT_TRUE(driver.failures().empty());
}

TEST_F(ResampleDialogTest, OkStoresFactorAndModeAndTheNextOpeningShowsThem) {
    {
        auto dlg = Open();
        dlg->setItemText(163, "1.5");
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(174, BN_CLICKED), 0);
        // The mode reaches the global with the click, while the factor is checked after OK.
        EXPECT_EQ(ResampleMode, 3) << "stored at once";
        dlg->setItemText(176, "2000");
        // Setting the text does not move the focus, so the notice for leaving the field is sent by
        // hand.
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(176, EN_KILLFOCUS), 0);
        dlg->onOK();
        EXPECT_TRUE(dlg->ended());
    }
    EXPECT_EQ(ResampleFactor, 1.5);
    EXPECT_EQ(ResampleMode, 3);
    // Built directly and not through Open(), which would overwrite the stored mode with its
    // argument.
    CResampleDlg again(sample, g_pMainFrame);
    ASSERT_TRUE(again.createModeless());
    EXPECT_EQ(again.getItemText(163), "1.5");
    EXPECT_EQ(again.isButtonChecked(174), 1);
    // The results are worked out at opening as well: 88200 * 1.5 = 132300.
    EXPECT_EQ(Number(again, 166), 132300);
}

TEST_F(ResampleDialogTest, TheDocumentCommandOpensTheCopy) {
    // The setup left the mode at 0, in which the factor scales both rate and length: 44100 Hz
    // becomes 22050 and 88200 frames become 44100.
    driver.expectDialog(IDD_RESAMPLE, IDOK, {{163, "0.5"}});
    ASSERT_NE(sample->pi_FrameWnd, nullptr);
    CurrentServices().RunDocumentDialog(ID_RESAMPLE, sample);
    EXPECT_TRUE(driver.failures().empty());
    ProjektInfo* copy = nullptr;
    // The command hands back no pointer, so the copy is looked up by its name among the open
    // sample projects.
    for (ProjektInfo* p : PhysicalProjects())
        if (std::string(p->pi_Name) == "RESAMPLE")
            copy = p;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pi_Rate, 22050);
    EXPECT_EQ(copy->pi_Size, 44100);
    EXPECT_NE(std::string(copy->pi_InfoText).find("22050 Hz"), std::string::npos);
}

// Each change of a field goes straight to its global, without waiting for OK. That is why Cancel
// cannot take anything back.
TEST_F(ResampleDialogTest, TheObjectOptionsKeepWhatWasTyped) {
    ObjectOptionFirstNumber = ObjectOptionSecondNumber = 0;
    ObjectOptionFirstChoice = ObjectOptionSecondChoice = 0;
    struct Case {
        int field;
        const char* typed;
        int stored;
    };
    // Reading stops at the first character that is no digit, so 12ab gives 12, and an empty field
    // gives 0. At most nine digits count, which drops the last one of 1234567890. A leading minus
    // is accepted.
    const Case cases[] = {
        {180, "12ab", 12}, {180, "", 0}, {181, "1234567890", 123456789}, {181, "-5", -5}};
    CObjectOptionsDlg dlg(g_pMainFrame);
    ASSERT_TRUE(dlg.createModeless());
    for (const Case& c : cases) {
        dlg.setItemText(c.field, c.typed);
        EXPECT_EQ(c.field == 180 ? ObjectOptionFirstNumber : ObjectOptionSecondNumber, c.stored)
            << c.typed;
    }
    EXPECT_EQ(ReadOptionNumber("1234567890"), 123456789);
    auto* combo = dynamic_cast<ComboBoxControl*>(dlg.getItem(179));
    ASSERT_NE(combo, nullptr);
    EXPECT_GE(combo->getCount(), 2);
    combo->setCurSel(1);
    // Setting the selection from code does not store it here, so the notice that a choice was
    // completed is sent after it.
    dlg.sendMessage(WM_COMMAND, MakeCommandWParam(179, CBN_SELENDOK), 0);
    EXPECT_EQ(ObjectOptionSecondChoice, 1);
    // The cases above left this number at 0, so finding 12 after Cancel shows that this very entry
    // was kept.
    dlg.setItemText(180, "12");
    dlg.onCancel();
    EXPECT_EQ(ObjectOptionFirstNumber, 12) << "Cancel keeps what was typed";

    CObjectOptionsDlg again(g_pMainFrame);
    ASSERT_TRUE(again.createModeless());
    EXPECT_EQ(again.getItemText(180), "12");
    EXPECT_EQ(again.getItemText(181), "-5");
}

} // namespace

namespace {

TEST_F(ResampleDialogTest, ObjectOptionsAreForSampleProjectsOnly) {
    ProjektInfo* song = OpenArrangement(2);
    ASSERT_NE(song, nullptr);
    // The menu item is updated and the command run separately. The greyed item alone does not stop
    // a direct command, so the handler has to refuse an arrangement itself.
    CmdUI grey(ID_OBJECT_OPTIONS);
    ViewOf(song)->onUpdateCommandUI(ID_OBJECT_OPTIONS, grey);
    EXPECT_FALSE(grey.enabled());
    driver.expectMessageBox(IDOK);
    ViewOf(song)->onCommand(ID_OBJECT_OPTIONS);
    // Exactly one window was opened, the message, so the options dialog did not appear behind it.
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].kind, ModalKind::MessageBox);
    EXPECT_NE(driver.seen()[0].text.find("projets physiques"), std::string::npos);

    CmdUI lit(ID_OBJECT_OPTIONS);
    ViewOf(sample)->onUpdateCommandUI(ID_OBJECT_OPTIONS, lit);
    EXPECT_TRUE(lit.enabled());
    // The sample's view goes the whole way: the dialog opens and the typed 7 reaches the global.
    driver.expectDialog(IDD_OBJECT_OPTIONS, IDOK, {{180, "7"}});
    ViewOf(sample)->onCommand(ID_OBJECT_OPTIONS);
    EXPECT_TRUE(driver.failures().empty());
    EXPECT_EQ(ObjectOptionFirstNumber, 7);
}

} // namespace
