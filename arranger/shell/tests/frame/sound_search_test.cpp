/*
 * Exercises the search that moves the file panel to instrument folders on sound CDs, preferring a
 * folder named after the project's tempo. The fixture builds a directory tree and maps it to drive
 * letters through its own drive table, then resets the global search state. The tests call the
 * finders directly or send menu commands to the main frame, and read the result from panel 0's
 * folder and list. A scan command additionally fills the transport's tempo box and decides which
 * instrument commands are enabled, so tests that need this open the transport dialog first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/shell/dialogs/playback/transport_dialog.h"
#include "arranger/shell/dialogs/project/project_tool_dlgs.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/file_panel/sound_search.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/drives/drives.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry/command.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/windows/resources.h"
#include "resources/arranger/resource.h"

namespace {

namespace fs = std::filesystem;

// Both ids are sent as menu commands and occur in the popup whose id list the last test checks.
constexpr int kBassCommand = 33173;
constexpr int kDrumsCommand = 33206;

// Two sound CDs and a hard disk with a tempo folder of its own, which the
// search never walks.
class SoundSearchTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        root = fs::path(::testing::TempDir()) / ("sound_search_" + std::to_string(getpid()));
        // Clears what an aborted run with the same process id may have left, since a stray folder
        // would change which match comes first.
        fs::remove_all(root);
        // The tempo folders differ in letter case and in zero padding, so 95 has to match "095BPM"
        // and 120 has to match "120bpm".
        for (const char* f : {"d/095BPM/Drums", "d/120bpm/Bass", "d/Loops/Bass", "d/Loops/midi",
                              "e/130BPM/Guitar", "e/130BPM/Bass", "f/140BPM/Bass"})
            fs::create_directories(root / f);
        // deep.wav identifies the listing of Loops\Bass, and slap.wav is the target of the search
        // by name.
        std::ofstream(root / "d/Loops/Bass/deep.wav") << "RIFF";
        std::ofstream(root / "d/120bpm/Bass/slap.wav") << "RIFF";
        // The installed table is a member of this fixture, so TearDown must put the previous one
        // back before the fixture is destroyed.
        previous = platform::InstallDriveTable(&table);
        table.setDrive('C', (root / "c").string());
        table.setDrive('D', (root / "d").string(), platform::DriveType::CdRom);
        table.setDrive('E', (root / "e").string(), platform::DriveType::CdRom);
        table.setDrive('F', (root / "f").string());
        // The search state is global and would otherwise carry a scan or an unfinished round into
        // the next test. Panel 0 is made current because Panel() and Listed() read that one.
        SoundSearch = {};
        InitSoundSearchFlags();
        CurrentPanel = 0;
    }
    void TearDown() override {
        // The call toggles, so without this check it would open the dialog in tests that never
        // used it.
        if (TransportDialog)
            ToggleTransportDialog();
        platform::InstallDriveTable(previous);
        fs::remove_all(root);
        ArrangeWindowTest::TearDown();
        // The panels' folders on these drives are no start of the next test.
        std::remove(ProfileFile().c_str());
    }
    static void Command(int id) { g_pMainFrame->sendMessage(platform::WM_COMMAND, id, 0); }
    // A command that no handler takes an update for counts as disabled too, so a false result
    // alone does not prove that the search greyed it.
    static bool Enabled(int id) {
        platform::CmdUI ui(id);
        if (!g_pMainFrame->routeUpdateCommandUI(ui))
            return false;
        return ui.enabled();
    }
    static std::string Panel() { return PanelFileFolder(0); }
    static std::vector<std::string> Listed() {
        std::vector<std::string> out;
        CMyListBox* list = g_pMainFrame->FileList(0);
        for (int i = 0; list && i < list->getCount(); ++i)
            out.push_back(list->getText(i));
        return out;
    }

    fs::path root;
    platform::DriveTable table;
    platform::DriveTable* previous = nullptr;
};

} // namespace

// An exact hit returns 1 and fills the first string; otherwise the result is 0 and the second
// string holds the first folder matching a keyword. For drums at 100 there is no tempo folder, so
// the answer is D:\095BPM\Drums\, the one drums folder on the CDs.
TEST_F(SoundSearchTest, TheTempoFolderOfTheInstrumentIsChosenElseTheFirstOfItsName) {
    const char* bass[] = {"bass"};
    const char* drums[] = {"drums", "drum"};
    struct Case {
        int tempo;
        const char* const* keywords;
        int count;
        int exact;
        const char* folder;
    };
    const Case cases[] = {
        {120, bass, 1, 1, "D:\\120bpm\\Bass\\"},
        {130, bass, 1, 1, "E:\\130BPM\\Bass\\"},
        {95, drums, 2, 1, "D:\\095BPM\\Drums\\"},
        // The hard disk's 140BPM folder is not on a CD.
        {140, bass, 1, 0, "D:\\120bpm\\Bass\\"},
        {100, drums, 2, 0, "D:\\095BPM\\Drums\\"},
    };
    for (const Case& c : cases) {
        // Strings and walk position are new for each case, so no case continues from the one
        // before.
        std::string exact, fallback;
        int32_t walk = 0;
        EXPECT_EQ(FindSoundFolder(c.keywords, c.count, c.tempo, &exact, &fallback, &walk), c.exact)
            << c.tempo;
        EXPECT_EQ(c.exact ? exact : fallback, c.folder) << c.tempo;
    }
    // Tempo 140 has a folder on drive F alone, which is mapped without the CD type, so it is not
    // found.
    EXPECT_EQ(FindTempoFolder(120), "D:\\120bpm\\");
    EXPECT_EQ(FindTempoFolder(140), "");
}

// Each press shows the next match, and the press after the last match shows the first again. At
// 147.5 there are three bass folders, D's two before E's, so the fourth press is back at
// D:\120bpm\Bass\.
TEST_F(SoundSearchTest, PressesGoRoundTheMatchingFoldersAndStartOverAfterTheFirst) {
    ProjektInfo* p = OpenArrangement(2);
    ASSERT_NE(p, nullptr);
    struct Case {
        double tempo;
        int command;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        // Only one bass folder lies in the tempo folder: it is shown again.
        {120.0, kBassCommand, {"D:\\120bpm\\Bass\\", "D:\\120bpm\\Bass\\", "D:\\120bpm\\Bass\\"}},
        // Without a tempo folder every bass folder in turn, then over again.
        {147.5,
         kBassCommand,
         {"D:\\120bpm\\Bass\\", "D:\\Loops\\Bass\\", "E:\\130BPM\\Bass\\", "D:\\120bpm\\Bass\\",
          "D:\\Loops\\Bass\\"}},
        // Another instrument starts its own round.
        {95.0, kDrumsCommand, {"D:\\095BPM\\Drums\\", "D:\\095BPM\\Drums\\"}},
    };
    for (const Case& c : cases) {
        p->pi_Tempo = c.tempo;
        // Forgets the round of the previous case, so press 0 starts at the first match.
        ResetSoundSearch(true);
        for (size_t i = 0; i < c.shown.size(); ++i) {
            Command(c.command);
            EXPECT_EQ(Panel(), c.shown[i]) << c.tempo << " press " << i;
        }
    }
    // The panel lists the folder it was given.
    p->pi_Tempo = 147.0;
    ResetSoundSearch(true);
    Command(kBassCommand);
    Command(kBassCommand);
    EXPECT_NE(Listed(), std::vector<std::string>{});
    bool listed = false;
    for (const std::string& t : Listed())
        listed = listed || t.rfind("deep.wav", 0) == 0;
    EXPECT_TRUE(listed);
    // A click in the list starts the round again.
    CMyListBox* list = g_pMainFrame->FileList(0);
    // Two presses have been made, so the next would show E:\130BPM\Bass\. Previewing a row resets
    // the round, and the press shows the first folder instead.
    list->setCurSel(0);
    static_cast<CFilePanelList*>(list)->PreviewSelection();
    Command(kBassCommand);
    EXPECT_EQ(Panel(), "D:\\120bpm\\Bass\\");
}

TEST_F(SoundSearchTest, TheScanMarksTheTempoBoxAndGreysInstrumentsWithoutAFolderAtTheTempo) {
    ProjektInfo* p = OpenArrangement(2);
    ASSERT_NE(p, nullptr);
    ToggleTransportDialog();
    ASSERT_NE(TransportDialog, nullptr);
    // Before any scan every instrument is offered.
    p->pi_Tempo = 140.0;
    // At 140 no CD has a bass folder, yet the command is enabled because nothing has been scanned.
    // The same command at the same tempo is disabled in the table below, after the scan.
    EXPECT_TRUE(Enabled(kBassCommand));
    Command(33171);
    EXPECT_EQ(SoundSearch.scanned, 1);
    platform::ComboBoxControl* box = TransportDialog->TempoBox();
    ASSERT_NE(box, nullptr);
    // The tempos and the row that asks for another one.
    ASSERT_EQ(box->getCount(), kSoundTempoSlots + 1);
    EXPECT_EQ(box->getLBText(0), "60");
    EXPECT_EQ(box->getLBText(6), "120 *");
    EXPECT_EQ(box->getLBText(7), "130 *");
    EXPECT_EQ(box->getLBText(8), "140");
    EXPECT_EQ(box->getLBText(25), "310");
    struct Case {
        double tempo;
        int command;
        bool enabled;
    };
    // Drums are disabled at 120 because D:\120bpm holds just a Bass folder. The tempo 129.9 lies
    // between two rows that both have bass.
    for (const Case& c : {Case{120.0, kBassCommand, true}, Case{129.9, kBassCommand, true},
                          Case{120.0, kDrumsCommand, false}, Case{140.0, kBassCommand, false},
                          Case{140.0, 33166, false}, Case{120.0, 33166, true},
                          // Outside the table nothing is known: offered.
                          Case{40.0, kBassCommand, true}}) {
        p->pi_Tempo = c.tempo;
        EXPECT_EQ(Enabled(c.command), c.enabled) << c.tempo << " " << c.command;
    }
    p->pi_Tempo = 140.0;
    for (const SoundSearchCommand& row : kSoundSearchCommands) {
        // Rows with a negative category are left out; the rest must all be disabled, as no CD has
        // a folder for 140.
        if (row.category >= 0) {
            EXPECT_FALSE(Enabled(row.command)) << row.command;
        }
    }
}

// After the scan the box lists 60 to 310 BPM: each row sets its own tempo,
// only the last row asks for another one, and a tempo of no row shows its
// number.
TEST_F(SoundSearchTest, TheScannedTempoBoxSetsTheTempoOfTheChosenRow) {
    ProjektInfo* p = OpenArrangement(2);
    ASSERT_NE(p, nullptr);
    CurrentProjekt = p;
    ToggleTransportDialog();
    ASSERT_NE(TransportDialog, nullptr);
    Command(33171);
    platform::ComboBoxControl* box = TransportDialog->TempoBox();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getCount(), kSoundTempoSlots + 1);
    // The tempo rows take indexes 0 to kSoundTempoSlots - 1, so this is the index of the extra
    // last row.
    const int other = kSoundTempoSlots;
    struct Case {
        std::string row; // the text of the row chosen
        double before;
        double after;
        bool asks; // the question for another tempo, answered 99
    };
    for (const Case& c :
         {Case{"60", 128.0, 60.0, false}, Case{"200", 128.0, 200.0, false},
          Case{"210", 128.0, 210.0, false}, Case{"310", 96.0, 310.0, false},
          Case{"120 *", 210.0, 120.0, false}, Case{box->getLBText(other), 210.0, 99.0, true}}) {
        // The starting tempo differs from the expected one in every case, so a choice that has no
        // effect fails.
        p->pi_Tempo = c.before;
        UpdateTempoDisplay(p);
        // The answer has to be scripted before the selection is sent, because the dialog opens
        // while that message is handled.
        if (c.asks)
            driver.expectDialog(IDD_BPM_SETTINGS, platform::IDOK, {{103, "99"}});
        const int row = box->findStringExact(c.row);
        ASSERT_GE(row, 0) << c.row;
        box->setCurSel(row);
        // As in Win32, setting the selection from code does not notify the parent, so the test
        // sends the notification itself.
        TransportDialog->sendMessage(platform::WM_COMMAND,
                                     platform::MakeCommandWParam(286, platform::CBN_SELCHANGE),
                                     reinterpret_cast<platform::LParam>(box));
        EXPECT_EQ(p->pi_Tempo, c.after) << c.row;
        // Proves that a scripted question was really asked; the other rows script none.
        EXPECT_EQ(driver.pending(), 0u) << c.row;
        if (c.asks) {
            EXPECT_EQ(box->getCurSel(), -1) << "99 BPM is no row";
            EXPECT_EQ(box->shownText(), "99");
        } else {
            EXPECT_EQ(box->getCurSel(), row) << c.row;
            EXPECT_EQ(box->shownText(), c.row);
        }
    }
    // A tempo of no row shows its number, truncated as the display shows it.
    for (const auto& [tempo, shown] : {std::pair{128.0, "128"}, std::pair{96.7, "96"}}) {
        p->pi_Tempo = tempo;
        UpdateTempoDisplay(p);
        EXPECT_EQ(box->getCurSel(), -1) << tempo;
        EXPECT_EQ(box->shownText(), shown);
    }
}

TEST_F(SoundSearchTest, FolderCommandsAndTheNameSearchMoveThePanelToWhatTheyFind) {
    ProjektInfo* p = OpenArrangement(2);
    ASSERT_NE(p, nullptr);
    // This command looks for a midi folder, and the tree has a single one.
    Command(33220);
    EXPECT_EQ(Panel(), "D:\\Loops\\midi\\");
    const std::string before = Panel();
    Command(33264);
    EXPECT_EQ(Panel(), before) << "no bmp folder: nothing changes";

    driver.expectDialog(IDD_FILE_SEARCH, platform::IDOK, {{IDC_FILE_SEARCH_TEXT, "slap"}});
    Command(33210);
    EXPECT_EQ(Panel(), "D:\\120bpm\\Bass\\");
    // The typed text is kept in capitals, although the file on disk is in lower case, so the match
    // ignores case.
    EXPECT_STREQ(SoundSearchFileText, "SLAP");
    CMyListBox* list = g_pMainFrame->FileList(0);
    ASSERT_GE(list->getCurSel(), 0);
    EXPECT_EQ(list->getText(list->getCurSel()).rfind("slap.wav", 0), 0u);
    // Cancelled: nothing moves.
    driver.expectDialog(IDD_FILE_SEARCH, platform::IDCANCEL);
    // The panel goes back to the midi folder first; a search that ran despite the cancel would
    // move it to slap.wav's folder again.
    SetPanelFolderText(PanelFileFolder(0), before);
    Command(33210);
    EXPECT_EQ(Panel(), before);
    EXPECT_EQ(driver.pending(), 0u);
}

// The file menu's "Sound-Suche" popup holds the search's commands, and its
// "Bass" opens the bass folder of the tempo folder.
TEST_F(SoundSearchTest, TheFileMenusSoundSearchPopupReachesTheSearch) {
    const platform::MenuResource* menu = platform::CurrentResources()->script().menu(IDM_FILE);
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->items.empty());
    const platform::MenuItem* popup = nullptr;
    for (const platform::MenuItem& item : menu->items.front().items)
        if (item.popup && item.text == "Sound-Suche")
            popup = &item;
    ASSERT_NE(popup, nullptr);
    std::vector<int> ids;
    // Stays 0 if no entry is called "Bass", which no id in the expected list equals.
    int bass = 0;
    for (const platform::MenuItem& item : popup->items) {
        if (item.separator())
            continue;
        ids.push_back(item.id);
        if (item.text == "Bass")
            bass = item.id;
    }
    // The order is compared as well as the ids; separators have been skipped.
    EXPECT_EQ(ids, (std::vector<int>{33173, 33206, 33168, 33170, 33218, 33167, 33169, 33202, 33203,
                                     33212, 33219, 33207, 33171, 33220, 33264, 33265, 33210}));
    ProjektInfo* p = OpenArrangement(2);
    ASSERT_NE(p, nullptr);
    CurrentProjekt = p;
    p->pi_Tempo = 120.0;
    ResetSoundSearch(true);
    EXPECT_TRUE(Enabled(bass));
    Command(bass);
    EXPECT_EQ(Panel(), "D:\\120bpm\\Bass\\");
}
