/*
 * Checks dialogs that set a project's grid, tempo and undo depth, show its information, and ask
 * before a command reaches several projects. One fixture holds a modeless grid dialog that tests
 * type and click in; the other has a sample project and an arrangement and sends them menu
 * commands. Modal dialogs and message boxes are answered from a queue on the driver, so an answer
 * has to be placed before the action that brings the dialog up. Its inspect callback reads and
 * sets fields while the dialog is open, and an empty queue afterwards proves that it appeared.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/shell/dialogs/project/project_tool_dlgs.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "arranger/shell/view/formatting.h"
#include "libs/paths/paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry/command.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/windows/synthetic_input.h"
#include "resources/arranger/resource.h"

namespace {

namespace fs = std::filesystem;
using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalKind;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

// The C library ends this text with a line feed, which is dropped because the dialog shows none.
// The time is local, so expected texts are built here instead of being written out, and the tests
// hold in whatever time zone they run.
std::string Ctime(int32_t seconds) {
    const std::time_t t = seconds;
    std::string s = std::ctime(&t);
    s.pop_back();
    return s;
}

// A command as the menu sends it while the project's window is active.
void RouteTo(ProjektInfo* p, int id) {
    // The current project is set first, as it would be with this window active. The route then
    // offers the command to the view, its document, the frame, the main window and the
    // application.
    CurrentProjekt = p;
    auto* f = dynamic_cast<CQavMDIChildWnd*>(p->pi_FrameWnd);
    ASSERT_NE(f, nullptr);
    const platform::CommandRoute route = {f->View(), &f->document(), f, g_pMainFrame, &theApp};
    EXPECT_TRUE(platform::RouteCommand(route, id)) << id;
}

class GridDialogTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
        song->pi_Rate = 44100;
        song->pi_Tempo = 100.0;
        song->pi_SnapMode = 3;
        // Deliberately out of step with the tempo: 100 beats a minute at 44100 would give 26460
        // samples, not 5000. A dialog that recalculated the grid merely by opening would therefore
        // be noticed, and so would one that cleared the offset of 7.
        song->pi_SamplesPerBeat = 5000.0;
        song->pi_GridOffset = 7;
        // 88200 samples long, which is two seconds or four beats at a tempo of 120.
        song->pi_MarkedRange = {1000, 89200};
    }
    void TearDown() override {
        if (dlg && dlg->exists())
            dlg->destroy();
        dlg.reset();
        ArrangeWindowTest::TearDown();
    }
    void Open(ProjektInfo* p) {
        dlg = std::make_unique<CGridSettingsDlg>(p, g_pMainFrame);
        ASSERT_TRUE(dlg->createModeless());
    }
    void Click(int id) {
        dlg->sendMessage(platform::WM_COMMAND,
                         platform::MakeCommandWParam(id, platform::BN_CLICKED),
                         reinterpret_cast<platform::LParam>(dlg->getItem(id)));
    }
    bool Enabled(int id) { return dlg->getItem(id)->isEnabled(); }

    ProjektInfo* song = nullptr;
    std::unique_ptr<CGridSettingsDlg> dlg;
};

TEST_F(GridDialogTest, OpensOnTheProjectsGridWithoutChangingIt) {
    Open(song);
    // The four radio buttons 150 to 153 stand for snap modes 1 to 4, so mode 3 checks 152.
    EXPECT_EQ(dlg->isButtonChecked(152), 1);
    EXPECT_EQ(dlg->getItemText(160), "100");
    EXPECT_EQ(dlg->getItemText(174), "4");
    EXPECT_EQ(song->pi_SamplesPerBeat, 5000.0);
    EXPECT_EQ(song->pi_GridOffset, 7);
    for (int id : {150, 151, 153, 170, 173})
        EXPECT_TRUE(Enabled(id)) << id;
    dlg->destroy();

    // Without a range, without a grid and in a sample project.
    ProjektInfo* tone = OpenSample(44100);
    tone->pi_SamplesPerBeat = 0.0;
    tone->pi_MarkedRange = {500, 500};
    Open(tone);
    for (int id : {150, 151, 153, 170, 173})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(152));
    // Read after opening, so that the comparison covers just the two clicks. Those reach the
    // dialog although the buttons are disabled, and the handlers have to cope with an empty range
    // themselves.
    const double step = tone->pi_SamplesPerBeat;
    Click(173);
    Click(170);
    EXPECT_EQ(tone->pi_SamplesPerBeat, step) << "an empty range divides nothing";
    // The defined grid is refused while there is none.
    driver.expectMessageBox(IDOK);
    Click(151);
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow: the
    // f of the next letters would otherwise become part of the character code.
    EXPECT_EQ(driver.seen().back().text, "Quadrillage non d\xE9"
                                         "fini! ");
    // The refused choice falls back to the first button, in the stored index as well as on the
    // screen.
    EXPECT_EQ(dlg->m_Choice, 0);
    EXPECT_EQ(dlg->isButtonChecked(151), 0);
    EXPECT_EQ(dlg->isButtonChecked(150), 1);
}

TEST_F(GridDialogTest, TheTempoTheRangeAndItsStepsDefineTheGrid) {
    Open(song);
    // The steps run in one dialog and build on each other. A tempo gives 44100 * 60 / 120 = 22050
    // samples and sets the offset to 0; the range button takes the whole 88200 and starts the grid
    // at 1000. Dividing goes back to the range, not to the current step: after 22050, a count of 3
    // gives 88200 / 3 = 29400, and the tempo follows as 44100 * 60 / 29400 = 90.
    struct Step {
        const char* what;
        int button;        // 0: type the tempo text
        const char* tempo; // typed, or the steps typed before the button
        double step;
        int32_t offset;
        double projectTempo;
        const char* shown; // the tempo text afterwards
    } steps[] = {
        {"a tempo", 0, "120", 22050.0, 0, 120.0, "120"},
        {"a tempo of 1 changes nothing", 0, "1", 22050.0, 0, 120.0, "1"},
        {"the marked range is one step", 173, nullptr, 88200.0, 1000, 120.0, "1"},
        {"four steps in the range", 170, "4", 22050.0, 1000, 120.0, "120.000000"},
        {"a count of 0 divides nothing", 170, "0", 22050.0, 1000, 120.0, "120.000000"},
        {"three steps", 170, "3", 29400.0, 1000, 90.0, "90.000000"},
    };
    for (const Step& s : steps) {
        if (s.button == 0) {
            // Setting the text is enough here: the dialog works out the grid as the tempo changes,
            // with no button pressed.
            dlg->setItemText(160, s.tempo);
        } else {
            if (s.tempo)
                dlg->setItemText(174, s.tempo);
            Click(s.button);
        }
        EXPECT_DOUBLE_EQ(song->pi_SamplesPerBeat, s.step) << s.what;
        EXPECT_EQ(song->pi_GridOffset, s.offset) << s.what;
        EXPECT_DOUBLE_EQ(song->pi_Tempo, s.projectTempo) << s.what;
        EXPECT_EQ(dlg->getItemText(160), s.shown) << s.what;
    }
    // A tempo worked out from the range counts as valid too, not just one that was typed.
    EXPECT_DOUBLE_EQ(dlg->m_LastValidTempo, 90.0);
}

TEST_F(GridDialogTest, LeavingSwitchesTheGridAndSettlesTheTempo) {
    // OK switches snapping on and Cancel switches it off, but both keep the chosen mode and the
    // step, here 22050 from the typed 120. The tempo depends on the text at the end: a usable 120
    // is taken by OK and given up by Cancel for the 100 it opened with, while an unusable 1 or 0
    // makes both fall back to the last valid 120.
    struct Case {
        const char* what;
        const char* typed[2];
        int radio;
        bool ok;
        int32_t snapOn;
        int32_t snapMode;
        double tempo;
        double step;
    } cases[] = {
        {"OK with a tempo", {"120", nullptr}, 152, true, 1, 3, 120.0, 22050.0},
        {"OK after a tempo of 1 keeps the last valid one",
         {"120", "1"},
         153,
         true,
         1,
         4,
         120.0,
         22050.0},
        {"Cancel keeps the step and the choice, not the tempo",
         {"120", nullptr},
         150,
         false,
         0,
         1,
         100.0,
         22050.0},
        {"Cancel after a tempo of 1 takes the last valid one",
         {"120", "0"},
         151,
         false,
         0,
         2,
         120.0,
         22050.0},
    };
    for (const Case& c : cases) {
        // Tempo, step and switch are reset because the previous case changed them. The mode needs
        // no reset, since a radio button is clicked in each case.
        song->pi_Tempo = 100.0;
        song->pi_SamplesPerBeat = 5000.0;
        song->pi_SnapOn = 1;
        Open(song);
        for (const char* t : c.typed)
            if (t)
                dlg->setItemText(160, t);
        Click(c.radio);
        if (c.ok)
            dlg->onOK();
        else
            dlg->onCancel();
        EXPECT_FALSE(dlg->exists()) << c.what;
        EXPECT_EQ(song->pi_SnapOn, c.snapOn) << c.what;
        EXPECT_EQ(song->pi_SnapMode, c.snapMode) << c.what;
        EXPECT_DOUBLE_EQ(song->pi_Tempo, c.tempo) << c.what;
        EXPECT_DOUBLE_EQ(song->pi_SamplesPerBeat, c.step) << c.what;
    }
}

TEST_F(GridDialogTest, AStepCountOutsideItsRangeKeepsTheDialogOpen) {
    Open(song);
    // Counts from 1 to 32 are accepted, so these are the values just outside both ends and a text
    // that is no number. The message box leaves the same window open for the next try.
    for (const char* count : {"0", "33", "x"}) {
        dlg->setItemText(174, count);
        driver.expectMessageBox(IDOK);
        dlg->onOK();
        EXPECT_TRUE(dlg->exists()) << count;
        EXPECT_EQ(driver.pending(), 0u) << count;
    }
    dlg->setItemText(174, "32");
    dlg->onOK();
    EXPECT_FALSE(dlg->exists());
    EXPECT_EQ(song->pi_SnapOn, 1);
}

TEST_F(GridDialogTest, TheViewsCommandsRunTheGridAndTheTempoDialogs) {
    ScriptedModalDriver::Answer grid;
    grid.templateId = IDD_GRID_SETTINGS;
    grid.endCode = IDOK;
    grid.values = {{160, "140"}};
    driver.expect(grid);
    EXPECT_TRUE(ViewOf(song)->onCommand(32966));
    EXPECT_DOUBLE_EQ(song->pi_Tempo, 140.0);
    // 2646000 / 140 comes to 18900 samples a beat, so the tempo typed in the modal dialog has
    // reached the grid as well.
    EXPECT_DOUBLE_EQ(song->pi_SamplesPerBeat, 44100.0 * 60 / 140);
    EXPECT_EQ(song->pi_SnapOn, 1);

    // The tempo dialog: from the view, from the grid dialog's button and
    // from the tempo menu's last item; a tempo of 1 is refused.
    driver.expectDialog(IDD_BPM_SETTINGS, IDOK, {{103, "133.5"}});
    EXPECT_TRUE(ViewOf(song)->onCommand(32961));
    EXPECT_DOUBLE_EQ(song->pi_Tempo, 133.5);

    driver.expectDialog(IDD_BPM_SETTINGS, IDOK, {{103, "1"}});
    // Queued after the dialog because the box comes up from inside it, when its OK rejects the
    // value.
    driver.expectMessageBox(IDOK);
    EXPECT_TRUE(ViewOf(song)->onCommand(32961));
    EXPECT_DOUBLE_EQ(song->pi_Tempo, 133.5);

    Open(song);
    driver.expectDialog(IDD_BPM_SETTINGS, IDOK, {{103, "90"}});
    Click(172);
    EXPECT_DOUBLE_EQ(song->pi_Tempo, 90.0);
    // Destroyed rather than cancelled: Cancel settles the tempo by its own rules, and the next
    // dialog has to open on the 90 just set.
    dlg->destroy();

    EXPECT_TRUE(CurrentServices().OffersBpmSettingsDialog());
    ScriptedModalDriver::Answer other;
    other.templateId = IDD_BPM_SETTINGS;
    other.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.value(103), "90");
        r.setValue(103, "75");
    };
    driver.expect(other);
    RouteTo(song, 33450);
    EXPECT_DOUBLE_EQ(song->pi_Tempo, 75.0);
    EXPECT_EQ(driver.pending(), 0u);
}

class ProjectDialogsTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        tone = OpenSample(44100, "Tone");
        ASSERT_NE(tone, nullptr);
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
    }
    // Puts a clip on one of the arrangement's tracks that plays the first 1000 samples of the
    // source's first track. This is what makes the source a file the arrangement uses.
    void Add(ProjektInfo* source, int track) {
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        e->ple_Sample = LockSample(TrackAt(source, 0));
        e->ple_Projekt = source;
        e->ple_Start = 0;
        e->ple_End = 1000;
        e->ple_SourceEnd = 1000;
        SampleInfo* t = TrackAt(song, track);
        AddTail(&t->si_Entries, &e->ple_Node);
        // The list is linked by hand, so the count has to be raised with it or the two would
        // disagree.
        ++t->si_EntryCount;
    }
    static void Command(ProjektInfo* p, int id) { RouteTo(p, id); }

    ProjektInfo* tone = nullptr;
    ProjektInfo* song = nullptr;
};

TEST_F(ProjectDialogsTest, TheUndoSettingsGoInAndOut) {
    // Boxes 175, 178 and 176 carry the bits 1, 2 and 4, in that order, and 177 the depth. Bit 8
    // has to pass through: 0x9 with the first box cleared and the other two set becomes 0xE. The
    // depths 100 and 1 are the two ends of the accepted range.
    struct Case {
        uint32_t switches;
        int32_t depth;
        std::map<int, std::string> typed;
        uint32_t switchesAfter;
        int32_t depthAfter;
    } cases[] = {
        {0x1 | 0x8, 20, {}, 0x1 | 0x8, 20},
        {0x1 | 0x8, 20, {{175, "0"}, {178, "1"}, {176, "1"}, {177, "100"}}, 0x2 | 0x4 | 0x8, 100},
        {0x7, 5, {{178, "0"}, {177, "1"}}, 0x5, 1},
    };
    for (const Case& c : cases) {
        UndoSwitches = c.switches;
        UndoDepth = c.depth;
        ScriptedModalDriver::Answer a;
        a.templateId = IDD_UNDO_SETTINGS;
        // The row is captured by reference, which holds because the command runs the dialog before
        // the loop moves on.
        a.inspect = [&c](ModalRequest& r) {
            EXPECT_EQ(r.value(175), (c.switches & 1) ? "1" : "0");
            EXPECT_EQ(r.value(178), (c.switches & 2) ? "1" : "0");
            EXPECT_EQ(r.value(176), (c.switches & 4) ? "1" : "0");
            EXPECT_EQ(r.value(177), std::to_string(c.depth));
            for (const auto& [id, text] : c.typed)
                r.setValue(id, text);
        };
        driver.expect(a);
        Command(song, 32970);
        EXPECT_EQ(UndoSwitches, c.switchesAfter);
        EXPECT_EQ(UndoDepth, c.depthAfter);
    }
    // Cancel changes nothing.
    driver.expectDialog(IDD_UNDO_SETTINGS, IDCANCEL, {{175, "1"}, {177, "50"}});
    Command(song, 32970);
    // Still the result of the last row, where 0x7 lost bit 2 and became 0x5.
    EXPECT_EQ(UndoSwitches, 0x5u);
    EXPECT_EQ(UndoDepth, 1);

    // A depth outside 1..100 keeps the dialog open.
    CUndoSettingsDlg dlg(g_pMainFrame);
    // Differs from the rejected 101, so the check after OK shows that a failed entry does not
    // reach the member.
    dlg.m_Depth = 10;
    ASSERT_TRUE(dlg.createModeless());
    dlg.setItemText(177, "101");
    driver.expectMessageBox(IDOK);
    dlg.onOK();
    EXPECT_TRUE(dlg.exists());
    EXPECT_EQ(dlg.m_Depth, 10);
    dlg.destroy();
}

TEST_F(ProjectDialogsTest, TheSampleProjectsInformationAndItsProtection) {
    tone->pi_RangeCount = 3;
    tone->pi_CursorCount = 2;
    tone->pi_TimeCreated = 1000000000;
    tone->pi_TimeSaved = 1100000000;
    char size[kFormatChars];
    // Worked out once before the loop, since changing the protection does not alter the project's
    // size.
    FormatThousands64(GetProjectSizeBytes(tone), size);
    // Bit 0x10 is the protection that box 262 shows, and 0x20 locks that box. On OK the tracks
    // take their own flag 0x20000 from bit 0x10 even while the box is locked: the second row
    // leaves them unprotected, the third expects them protected under 0x30, and the fourth expects
    // them free again under 0x20.
    struct Case {
        uint32_t flags;
        const char* box; // typed into 262
        bool enabled;
        uint32_t flagsAfter;
        bool tracksProtected;
    } cases[] = {
        {0x0, "1", true, 0x10, true},
        {0x10, "0", true, 0x0, false},
        {0x30, nullptr, false, 0x30, true},
        {0x20, nullptr, false, 0x20, false},
    };
    for (const Case& c : cases) {
        tone->pi_Flags2 = c.flags;
        ScriptedModalDriver::Answer a;
        a.templateId = IDD_PROJECT_INFO;
        if (c.box)
            a.values = {{262, c.box}};
        a.inspect = [&](ModalRequest& r) {
            EXPECT_EQ(r.value(252), "Tone");
            EXPECT_EQ(r.value(253), tone->pi_Folder);
            EXPECT_EQ(r.value(254), "3");
            EXPECT_EQ(r.value(255), "2");
            EXPECT_EQ(r.value(256), Ctime(1000000000));
            EXPECT_EQ(r.value(257), Ctime(1100000000));
            EXPECT_EQ(r.value(258), "44.100");
            EXPECT_EQ(r.value(259), size);
        };
        driver.expect(a);
        Command(tone, ID_PROJECT_INFO);
        EXPECT_EQ(tone->pi_Flags2, c.flagsAfter) << c.flags;
        for (SampleInfo* t : Tracks(tone))
            EXPECT_EQ((t->si_TrackFlags & 0x20000) != 0, c.tracksProtected) << c.flags;
    }
    // The last row left 0x20 set without 0x10, so the box has to come up both disabled and
    // unchecked.
    CProjectInfoDlg dlg(tone, g_pMainFrame);
    ASSERT_TRUE(dlg.createModeless());
    EXPECT_FALSE(dlg.getItem(262)->isEnabled());
    EXPECT_EQ(dlg.isButtonChecked(262), 0);
    dlg.destroy();
}

TEST_F(ProjectDialogsTest, TheArrangementsInformationListsTheFilesItUses) {
    ProjektInfo* other = OpenSample(22050, "Bass");
    ProjektInfo* unused = OpenSample(22050, "Unused");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(unused, nullptr);
    // Three clips from two sources: one source is used on two tracks and must be listed once,
    // while the project opened as unused must not be listed. The 3 expected in field 258 matches
    // the clips, not the files.
    Add(tone, 0);
    Add(tone, 1);
    Add(other, 1);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_ARRANGEMENT_INFO;
    a.inspect = [&](ModalRequest& r) {
        EXPECT_EQ(r.caption, "Arrangement - Informations");
        EXPECT_EQ(r.value(252), "Song");
        EXPECT_EQ(r.value(258), "3");
        EXPECT_EQ(r.value(256), Ctime(song->pi_TimeCreated));
    };
    driver.expect(a);
    const uint32_t flags = song->pi_Flags2;
    // The same command as for a sample project; the kind of project decides which of the two
    // dialogs opens.
    Command(song, ID_PROJECT_INFO);
    EXPECT_EQ(song->pi_Flags2, flags);
    EXPECT_EQ(driver.pending(), 0u);

    // Opened a second time without the driver, because the list box is read through its control
    // and not as a field's value.
    CArrangementInfoDlg dlg(song, g_pMainFrame);
    ASSERT_TRUE(dlg.createModeless());
    auto* list = dynamic_cast<platform::ListBoxControl*>(dlg.getItem(260));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getCount(), 2);
    char bass[kMaxPath], toneFile[kMaxPath];
    ConcatPath(bass, other->pi_Folder, other->pi_Name);
    ConcatPath(toneFile, tone->pi_Folder, tone->pi_Name);
    // This source was added last and still comes first, so the list does not follow the order in
    // which clips were added.
    EXPECT_EQ(list->getText(0), bass);
    EXPECT_EQ(list->getText(1), toneFile);
    dlg.destroy();
}

TEST_F(ProjectDialogsTest, CommandsForAllProjectsAskFirst) {
    driver.expectDialog(IDD_APPLY_TO_ALL, IDOK);
    EXPECT_EQ(CurrentServices().ConfirmApplyToAllProjects(), 1);
    driver.expectDialog(IDD_APPLY_TO_ALL, IDCANCEL);
    // Callers have to compare with 1: a refusal is merely something else, and its exact value is
    // not fixed here.
    EXPECT_NE(CurrentServices().ConfirmApplyToAllProjects(), 1);
    // Removing the unused material of every project: cancelled, nothing.
    const int32_t size = tone->pi_Size;
    driver.expectDialog(IDD_APPLY_TO_ALL, IDCANCEL);
    // Sent to the arrangement but checked on the sample project, which the command would also
    // reach once confirmed.
    Command(song, 33017);
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(tone->pi_Size, size);
}

} // namespace
