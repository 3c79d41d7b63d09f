/*
 * Checks the transport bar, the dialog for new arrangements and the saving of tool window
 * positions. The transport tests open the bar in SetUp, send commands to it or to the main frame,
 * and compare the project's tempo and grid with what the bar shows. The tests of new arrangements
 * queue the answers for the modal dialog before running it and then inspect the project it made.
 * The exit test starts and ends the whole program and reads the written profile from outside. Much
 * of the state is global, such as TransportDialog and the NewProject choices, so the fixtures set
 * it before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/sox_tools.h"
#include "arranger/shell/dialogs/objects/mouse_mode_dlg.h"
#include "arranger/shell/dialogs/playback/transport_dialog.h"
#include "arranger/shell/dialogs/project/new_project_dlg.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "resources/arranger/resource.h"

// The fixture sets these before the bar opens, and closing the bar writes its position back to
// them.
extern int32_t TransportLeftPos, TransportTopPos;

namespace {

using namespace platform;

// The main frame with a command recorder in front of it.
class TransportTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        // A start position off the screen, set before the bar is opened because opening reads it;
        // the first test expects the bar at 0, 0 instead.
        TransportLeftPos = -40;
        TransportTopPos = -7;
        ToggleTransportDialog();
        ASSERT_NE(TransportDialog, nullptr);
    }
    void TearDown() override {
        // The toggle would open a bar that the test has already closed, so it is called only while
        // one exists.
        if (TransportDialog)
            ToggleTransportDialog();
        ArrangeWindowTest::TearDown();
    }
};

TEST_F(TransportTest, ButtonsSendTheirCommandsAndTheBarOpensInsideTheScreen) {
    const Rect r = TransportDialog->screenRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // Each case pairs a control with its command and the number of its tool tip. 377 and 480 have
    // neither, so both lookups must answer 0 and no button is asked for.
    const struct {
        int control;
        int command;
        int tip;
    } cases[] = {{375, 102, 2134},   {383, 32956, 2135}, {374, 32958, 2136}, {376, 32903, 2133},
                 {370, 33310, 2138}, {371, 33311, 2137}, {373, 33394, 2140}, {372, 33395, 2139},
                 {379, 33302, 2129}, {380, 33303, 2130}, {381, 33304, 2131}, {382, 33305, 2132},
                 {377, 0, 0},        {480, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CTransportDialog::CommandOf(c.control), c.command) << c.control;
        EXPECT_EQ(CTransportDialog::ToolTipString(c.control), c.tip) << c.control;
        if (c.command != 0) {
            EXPECT_NE(TransportDialog->Button(c.control), nullptr) << c.control;
        }
    }
    // The stop button reaches the frame as the frame's stop command.
    neighbours.calls.clear();
    TransportDialog->sendMessage(WM_COMMAND, MakeCommandWParam(374, BN_CLICKED), 0);
    TransportDialog->sendMessage(WM_KEYDOWN, VK_SPACE, 1);
    // Bit 30 of a key message says that the key was already down, so this is the repeat of a held
    // space bar. The three messages together may reach TogglePlayback once.
    TransportDialog->sendMessage(WM_KEYDOWN, VK_SPACE, 1 | (1 << 30));
    EXPECT_EQ(neighbours.count("TogglePlayback"), 1);
    EXPECT_TRUE(IsTransportDialogOpen());
}

TEST_F(TransportTest, TheFramesToggleChecksWhileOpen) {
    // Takes the recorder out, so that command 33301 does its real work on the bar; the last line
    // puts it back for the fixture.
    InstallNeighbours(nullptr);
    // Asks the frame afresh on each call with a new CmdUI, so the answer is the state of the menu
    // entry at that moment.
    const auto checked = [] {
        CmdUI ui(33301);
        EXPECT_TRUE(g_pMainFrame->routeUpdateCommandUI(ui));
        return ui.checked();
    };
    EXPECT_EQ(checked(), 1);
    g_pMainFrame->sendMessage(WM_COMMAND, 33301, 0);
    EXPECT_EQ(TransportDialog, nullptr);
    EXPECT_EQ(checked(), 0);
    g_pMainFrame->sendMessage(WM_COMMAND, 33301, 0);
    EXPECT_NE(TransportDialog, nullptr);
    InstallNeighbours(&neighbours);
}

TEST_F(TransportTest, ClosingStoresThePositionAndTheToggleReopens) {
    // Keeps the size and moves the bar to a place on the screen, so the stored values are exactly
    // 120 and 90, with no correction of the position in between.
    TransportDialog->moveWindow(Rect::fromSize(120, 90, TransportDialog->screenRect().width(),
                                               TransportDialog->screenRect().height()));
    ToggleTransportDialog();
    EXPECT_EQ(TransportDialog, nullptr);
    EXPECT_FALSE(IsTransportDialogOpen());
    EXPECT_EQ(TransportLeftPos, 120);
    EXPECT_EQ(TransportTopPos, 90);
    ToggleTransportDialog();
    ASSERT_NE(TransportDialog, nullptr);
    EXPECT_EQ(TransportDialog->screenRect().left, 120);
}

TEST_F(TransportTest, TempoAndGridCommandsOfTheActiveDocumentShowInTheBar) {
    ProjektInfo* p = OpenArrangement(4);
    ASSERT_NE(p, nullptr);
    // The grid steps act on the current project, which the view's focus
    // makes it.
    CurrentProjekt = p;
    // One step up adds 10 to the tempo: 130 here from 120, and 160 from 150 in the test of the
    // tempo box.
    ASSERT_TRUE(g_pMainFrame->routeCommand(33302));
    EXPECT_EQ(p->pi_Tempo, 130.0);
    EXPECT_EQ(TransportDialog->TempoDisplay().GetText(), "130 BPM");
    EXPECT_EQ(TransportDialog->GridDisplay().GetText(), "1/4 Bar");
    ASSERT_TRUE(g_pMainFrame->routeCommand(33305));
    EXPECT_EQ(TransportDialog->GridDisplay().GetText(), "1/2 Bar");
    EXPECT_EQ(p->pi_GridDivisions, 2);
}

TEST_F(TransportTest, TheActiveProjectWindowsTempoAndGridShowWithoutTheViewsFocus) {
    ProjektInfo* p = OpenArrangement(4);
    ASSERT_NE(p, nullptr);
    // Written straight into the project, which tells the bar nothing; the values have to appear
    // later, through the activation of its window.
    p->pi_Tempo = 96.0;
    p->pi_GridDivisions = 2;
    // A new arrangement shows its own at once.
    NewProjectCounter = 1;
    // The answer is queued first, since RunNewProjectDialog does not return until the dialog has
    // ended.
    driver.expectDialog(IDD_NEW_PROJECT, IDOK, {});
    RunNewProjectDialog();
    Window* made = g_pMainFrame->MdiClient().active();
    ASSERT_NE(made, FrameOf(p));
    EXPECT_EQ(TransportDialog->TempoDisplay().GetText(), "120 BPM");
    EXPECT_EQ(TransportDialog->GridDisplay().GetText(), "1/4 Bar");
    // Activation alone, as the area does it: no focus moves.
    g_pMainFrame->MdiClient().activate(FrameOf(p));
    // The tempo is padded to three places, so 96 has a blank in front of it.
    EXPECT_EQ(TransportDialog->TempoDisplay().GetText(), " 96 BPM");
    EXPECT_EQ(TransportDialog->GridDisplay().GetText(), "1/2 Bar");
    g_pMainFrame->MdiClient().activate(made);
    EXPECT_EQ(TransportDialog->TempoDisplay().GetText(), "120 BPM");
    EXPECT_EQ(TransportDialog->GridDisplay().GetText(), "1/4 Bar");
}

TEST_F(TransportTest, TheTempoBoxSetsTheActiveProjectsTempoAndShowsIt) {
    platform::ComboBoxControl* box = TransportDialog->TempoBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    // Fifteen tempos and a last entry for other values. The tempos checked here fit 60 + 10 *
    // index: entry 6 is 120, entry 9 is 150 and entry 14 is 200.
    ASSERT_EQ(box->getCount(), 16);
    EXPECT_EQ(box->getLBText(0), "60");
    EXPECT_EQ(box->getLBText(14), "200");
    EXPECT_EQ(box->getLBText(15), "Autres...");
    // Beside the buttons, inside the bar.
    for (const TransportButton& t : kTransportTable)
        EXPECT_FALSE(box->windowRect().intersects(TransportDialog->Button(t.control)->windowRect()))
            << t.control;
    const platform::Rect r = box->windowRect();
    // The intersection equals the box itself only when no part of it sticks out of the bar.
    EXPECT_EQ(TransportDialog->clientRect().intersect(r), r);

    ProjektInfo* p = OpenArrangement(4);
    ASSERT_NE(p, nullptr);
    CurrentProjekt = p;
    EXPECT_EQ(box->getCurSel(), 6) << "120 BPM";
    p->pi_Tempo = 96.0;
    // The tempo was written directly, so the display has to be told. A tempo that is not in the
    // list leaves no entry selected and shows as plain text.
    UpdateTempoDisplay(p);
    EXPECT_EQ(box->getCurSel(), -1) << "no preset of 96 BPM";
    EXPECT_EQ(box->shownText(), "96");
    // Chosen in the box's list: the box selects and tells the bar.
    box->setCurSel(9);
    // The message carries the box's number 286 and the box itself, as its own notification would.
    // The bar reads the selection made just before, so the two steps cannot be swapped.
    TransportDialog->sendMessage(WM_COMMAND,
                                 platform::MakeCommandWParam(286, platform::CBN_SELCHANGE),
                                 reinterpret_cast<platform::LParam>(box));
    EXPECT_EQ(p->pi_Tempo, 150.0);
    EXPECT_EQ(TransportDialog->TempoDisplay().GetText(), "150 BPM");
    EXPECT_EQ(box->getCurSel(), 9);
    // A tempo set elsewhere shows in the box.
    ASSERT_TRUE(g_pMainFrame->routeCommand(33302));
    EXPECT_EQ(p->pi_Tempo, 160.0);
    EXPECT_EQ(box->getCurSel(), 10);
}

class NewArrangementTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        // The dialog remembers its counter and choices in globals from one run to the next, so
        // each test starts from the same values: choice 2 for the tracks and 1 for the volume.
        NewProjectCounter = 1;
        NewProjectTrackChoice = 2;
        NewProjectVolumeChoice = 1;
    }
    // Gives nullptr while there is no arrangement, which the check after the cancelled dialog
    // relies on.
    ProjektInfo* LastArrangement() const { return Arrangements().back(); }
};

TEST_F(NewArrangementTest, NamesCountOnAndTheChoicesMakeTheLayout) {
    // Bit 19 is set on purpose: a cancel must leave it alone, and an OK must clear it together
    // with bit 20.
    const uint32_t flags = OptionFlags | (1u << 19);
    OptionFlags = flags;
    // A cancel counts the name on and changes nothing.
    driver.expectDialog(IDD_NEW_PROJECT, IDCANCEL, {{299, "1"}, {298, "0"}});
    RunNewProjectDialog();
    EXPECT_EQ(LastArrangement(), nullptr);
    EXPECT_EQ(OptionFlags, flags);
    EXPECT_EQ(NewProjectTrackChoice, 2);
    std::string first;
    platform::ScriptedModalDriver::Answer a{ModalKind::Dialog, IDD_NEW_PROJECT, IDOK, {}, {}, {}};
    // Reads the three controls while the dialog is open, before anything is changed, and joins
    // their values, so "111" means that all three are set.
    a.inspect = [&](ModalRequest& r) { first = r.value(298) + r.value(157) + r.value(291); };
    driver.expect(a);
    RunNewProjectDialog();
    EXPECT_EQ(first, "111") << "16 tracks, -6 dB and the rate setting shown";
    ProjektInfo* p = LastArrangement();
    ASSERT_NE(p, nullptr);
    // The counter began at 1 and the cancelled dialog used up that number, so the first
    // arrangement made is NEW2 and the next one NEW3.
    EXPECT_STREQ(p->pi_Name, "NEW2.VIP");
    EXPECT_EQ(p->pi_TrackCount, 16);
    EXPECT_EQ(p->pi_MixerRowIndex, 8);
    EXPECT_EQ(p->pi_FormatCode, 1);
    EXPECT_EQ(p->pi_Rate, 44100);
    // At 120 BPM and 44100 Hz a beat is 22050 frames, so 352800 frames are 16 beats, or 8 seconds.
    EXPECT_EQ(p->pi_Size, 352800);
    EXPECT_EQ(p->pi_SamplesPerBeat, 22050.0);
    EXPECT_EQ(OptionFlags & (3u << 19), 0u);
    int cursors = 0;
    for (PlayListEntry* c : Cursors(p)) {
        EXPECT_NE(c->ple_Flags & 0x200, 0u);
        ++cursors;
    }
    EXPECT_EQ(cursors, 2);
    EXPECT_EQ(p->pi_MarkedRange.mr_End, p->pi_Size);
    // Every track of a layout of pairs is marked.
    for (SampleInfo* t : Tracks(p))
        EXPECT_NE(t->si_TrackFlags & 0x100, 0u);

    // Radio buttons are answered in pairs, the old one off and the new one on: 32 tracks in place
    // of 16, and the second format.
    driver.expectDialog(IDD_NEW_PROJECT, IDOK, {{298, "0"}, {299, "1"}, {157, "0"}, {154, "1"}});
    RunNewProjectDialog();
    ProjektInfo* q = LastArrangement();
    ASSERT_NE(q, p);
    EXPECT_STREQ(q->pi_Name, "NEW3.VIP");
    EXPECT_EQ(q->pi_TrackCount, 32);
    EXPECT_EQ(q->pi_MixerRowIndex, 12);
    EXPECT_EQ(q->pi_FormatCode, 2);
    EXPECT_EQ(NewProjectTrackChoice, 3);
    // Two arrangements: tiled one above the other across the whole area.
    Settle();
    const Rect upper = FrameOf(p)->windowRect(), lower = FrameOf(q)->windowRect();
    const int width = g_pMainFrame->MdiClient().clientRect().width();
    EXPECT_EQ(upper.width(), width);
    EXPECT_EQ(lower.width(), width);
    // Either window may be the upper one; their edges may touch but not overlap.
    EXPECT_TRUE(upper.bottom <= lower.top || lower.bottom <= upper.top)
        << upper.top << " " << lower.top;
}

// The program as it runs, with the real tool windows.
class ExitPositionsTest : public ShellTest {};

TEST_F(ExitPositionsTest, TheToolWindowsPositionsAreWrittenAtExit) {
    // The written profile is read with an external tool, so the test is skipped, not failed, where
    // that tool is absent.
    if (std::system("crudini --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "crudini is not installed";
    std::filesystem::create_directories(std::filesystem::path(ProfileFile()).parent_path());
    platform::IniFile ini;
    // The profile has to be on disk before InitInstance, which starts the program from it.
    ini.setString("Factors", "Flags2", "0");
    ini.setString("Special", "NormalAbort", "1");
    ASSERT_TRUE(ini.saveAs(ProfileFile()));
    ShellNeighbours plain;
    // Replaces the fixture's neighbours while the program runs. It is a local object, so the
    // fixture's own are installed again before the test returns.
    InstallNeighbours(&plain);
    ASSERT_TRUE(theApp.InitInstance("-e nologo"));
    // Both open at the first start; moved before the exit.
    EXPECT_NE(TransportDialog, nullptr);
    EXPECT_NE(MouseModeDialog, nullptr);
    for (Window* w :
         {static_cast<Window*>(TransportDialog), static_cast<Window*>(MouseModeDialog)}) {
        // A window that did not open was already reported above; skipping it lets the other one be
        // checked without a crash.
        if (w == nullptr)
            continue;
        const Rect r = w->screenRect();
        const bool transport = w == TransportDialog;
        // Four different numbers, so that swapped axes or swapped windows would show in the
        // profile.
        w->moveWindow(
            Rect::fromSize(transport ? 123 : 300, transport ? 77 : 40, r.width(), r.height()));
    }
    // The positions are written during the exit, so the file is read only after this call.
    theApp.ExitInstance();
    InstallNeighbours(&neighbours);
    const auto get = [](const char* section, const char* key) {
        // The tool ends its output with a line break, which is why the expected values carry one.
        return CommandOutput("crudini --get '" + ProfileFile() + "' " + section + " " + key);
    };
    EXPECT_EQ(get("Transport", "LeftPos"), "123\n");
    EXPECT_EQ(get("Transport", "TopPos"), "77\n");
    EXPECT_EQ(get("MouseModi", "LeftPos"), "300\n");
    EXPECT_EQ(get("MouseModi", "TopPos"), "40\n");
}

} // namespace

namespace {

TEST_F(NewArrangementTest, TheHelpButtonOpensTheHelpPage) {
    CNewProjectDlg dlg(g_pMainFrame);
    // Opened modeless, so no scripted answer is needed and the test can go on while the dialog is
    // there; it is destroyed before the local object goes out of scope.
    ASSERT_TRUE(dlg.createModeless());
    ASSERT_NE(dlg.getItem(57670), nullptr);
    EXPECT_TRUE(dlg.getItem(57670)->isEnabled());
    dlg.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(57670, platform::BN_CLICKED),
                    reinterpret_cast<platform::LParam>(dlg.getItem(57670)));
    const std::vector<std::string> opened = OpenedTargets(1);
    // Asserted because the next line takes the first entry without a check.
    ASSERT_EQ(opened.size(), 1u);
    // Compares the last 20 characters, the exact length of the expected ending, so the place where
    // the help is installed does not matter.
    EXPECT_EQ(opened[0].substr(opened[0].size() - 20), "/help/briv40-fr.html");
    dlg.destroy();
}

} // namespace
