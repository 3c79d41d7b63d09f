/*
 * Tests the CDDB functions of the main window, CTolvarDlg, from the command message through the
 * link to a local test server. The fixture lays a disc image into drive G:, teaches the server one
 * disc and opens the window on that drive, so the file list starts with plain track names. The
 * tests send commands and then look at the titles, the server's requests, the message boxes and
 * the user name in the profile. Without the server's interpreter they are skipped.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/cd/testing/cd_image.h"
#include "platform/cddb/testing/cddb_test_server.h"
#include "platform/profile/profile.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"
#include "studio/cd/cddb/cddb_link.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/lists/my_list_box.h"
#include "studio/shell/program_shell.h"
#include "studio/shell/studio_app.h"
#include "studio/shell/window/main_skin_layout.h"
#include "studio/shell/window/main_window.h"
#include "studio/skin/skin_text.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;
using platform::cddb::testing::CddbTestServer;

// Answers the link without showing anything: the first match is taken, and the question for user
// data is declined.
class PickFirst : public CddbLinkUi {
public:
    void SetStatus(const std::string&) override {}
    void CloseStatus() override {}
    int ChooseDisc(const std::vector<platform::cddb::Match>&) override { return 0; }
    bool AskUserInfo(std::string*) override { return false; }
};

// The main window over a CD-ROM drive G: holding a disc image of three
// tracks (disc id 0c003c03) and a CD-title server that knows the disc.
class MainWindowCddbTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        // The skip leaves SetUp at once but TearDown still runs, so TearDown has to cope with a
        // fixture that is hardly built.
        if (!CddbTestServer::Available())
            GTEST_SKIP() << "needs /usr/bin/python3";
        CopyDefaultSkin("Skins/Default");
        fs::create_directories(root / "disc");
        // The disc id follows from these lengths. At 75 sectors a second a track lasts 20 seconds,
        // and they start at 2, 22 and 42 seconds after the lead-in. The digit sums 2 + 4 + 6 give
        // 0c, the 60 seconds of playing give 003c, and three tracks give 03.
        const platform::testing::CdImage image =
            platform::testing::MakeCdImage((root / "disc").string(), "disc", {1500, 1500, 1500});
        Drive g = MakeDrive('G', std::string(), DriveType::CdRom, "");
        g.device = image.cue;
        drives.setDrive(g);
        // Remembers the table that stood before, so TearDown can put it back.
        previous = InstallDriveTable(&drives);
        installed = true;
        io = std::make_unique<CMediaIO>(false);
        SetMediaIO(io.get());
        ASSERT_TRUE(server.Start("window"));
        // The lookup takes two steps: the query names the category "rock", and the read then asks
        // for the disc under that category. The third track is left without a title on purpose.
        server.Answer("query_0c003c03", "200 rock 0c003c03 Nina Holt / Salt Roads\r\n");
        server.Answer("read_rock_0c003c03",
                      "210 rock 0c003c03\r\nDTITLE=Nina Holt / Salt Roads\r\n"
                      "TTITLE0=Harbour\r\nTTITLE1=Tides\r\nTTITLE2=\r\n.\r\n");
        fs::create_directories(root / "config/Tracvel");
        // A stored user name, by which the tests see whether a command forgets it or leaves it.
        ASSERT_TRUE(ProfileWriteString(StudioIniPath(), "CDDB", "User", "maria@studio"));
        CddbSettings s;
        // Lookups and submissions both go to the local server, so the tests send nothing to a
        // public one.
        s.server = server.url();
        s.submitServer = server.url();
        s.timeoutMs = 2000;
        s.cacheFolder = (root / "cache").string();
        ASSERT_EQ(link.Create(s, &ui), 1);
        SetCddbLink(&link);
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        InstallModalDriver(&driver);
        InitSettings(settings);
        // Makes the window open its file list on the disc.
        settings.wavePath = "G:/";
        dlg = std::make_unique<CTolvarDlg>(settings, nullptr);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->showWindow(SW_SHOW);
    }
    void TearDown() override {
        // The window goes first, while the link, the resources and the media access it works with
        // are still in place.
        dlg.reset();
        SetCddbLink(nullptr);
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        EXPECT_TRUE(driver.failures().empty())
            << (driver.failures().empty() ? "" : driver.failures().front());
        SetMediaIO(nullptr);
        io.reset();
        // The table this test put in goes with it, whatever stood before
        // (none, too): the next test must not find this one's.
        if (installed)
            InstallDriveTable(previous);
        ControlFixture::TearDown();
    }
    CMyListBox* Files() { return dlg->Skin().Control<CMyListBox>(IDC_WAVE_LIST); }
    // Rows without a file entry are left out, so a position here matches the row in the list just
    // as long as there are none of those before it.
    std::vector<std::string> Titles() {
        std::vector<std::string> out;
        for (int i = 0; i < Files()->getCount(); ++i)
            if (const FileEntry* e = Files()->GetFileEntry(i))
                out.push_back(e->title);
        return out;
    }
    // Sends the command that a click on the button would send.
    void ClickCddb() {
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(CTolvarDlg::kCddbButton, 0), 0);
    }

    DriveTable drives;
    DriveTable* previous = nullptr;
    // Tells a skipped test from one that replaced the drive table; previous cannot do that, as
    // null is a valid earlier table.
    bool installed = false;
    std::unique_ptr<CMediaIO> io;
    CddbTestServer server;
    // Declared before link, which keeps a pointer to it: members are destroyed in reverse order,
    // so the link goes first.
    PickFirst ui;
    CCddbLink link;
    ResourceModule resources;
    StudioSettings settings;
    ScriptedModalDriver driver;
    std::unique_ptr<CTolvarDlg> dlg;
};

TEST_F(MainWindowCddbTest, TheButtonNamesTheCdTracks) {
    ASSERT_EQ(Titles(), (std::vector<std::string>{"[..]", "01  CD-Track 01", "02  CD-Track 02",
                                                  "03  CD-Track 03"}));
    EXPECT_TRUE(dlg->Commands().hasHandler(CTolvarDlg::kCddbButton));
    ClickCddb();
    // A title is made of artist and track. For the track without one, the disc title and the
    // two-digit number take its place.
    EXPECT_EQ(Titles(),
              (std::vector<std::string>{"[..]", "Nina Holt - Harbour", "Nina Holt - Tides",
                                        "Nina Holt - Salt Roads - 03"}));
    // Row 0 is "[..]", so row 2 is the second track.
    EXPECT_STREQ(Files()->GetFileEntry(2)->comment, "Track 02");
    EXPECT_EQ(dlg->Skin().Control<CSkinText>(IDC_PATH_NAME)->Text(), "[Nina Holt] Salt Roads");
}

TEST_F(MainWindowCddbTest, SwitchedOffTheButtonOnlyTellsWhy) {
    // Written when the window is already open, so the setting has to be read at the time of the
    // click.
    ASSERT_TRUE(ProfileWriteInt(StudioIniPath(), "CDDB", "Enabled", 0));
    ScriptedModalDriver::Answer box;
    box.kind = ModalKind::MessageBox;
    // rfind with position 0 matches just at the start, so this asks whether the text begins with
    // these words.
    box.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.text.rfind("The CDDB server is preparing for the new standard CDDB", 0), 0u)
            << r.text;
    };
    driver.expect(box);
    ClickCddb();
    EXPECT_EQ(server.Requests(), 0);
    EXPECT_EQ(Titles()[1], "01  CD-Track 01");
}

TEST_F(MainWindowCddbTest, SwitchedOffEachCddbCommandOnlyTellsWhy) {
    // The menu commands need a registered shell. It is local, so it is unregistered before the
    // test ends.
    ProgramShell shell;
    SetStudioShell(&shell);
    ASSERT_TRUE(ProfileWriteInt(StudioIniPath(), "CDDB", "Enabled", 0));
    for (int id : {ID_CDDB_SUBMIT, ID_CDDB_CLEAR_CACHE, ID_CDDB_USER_INFO}) {
        SCOPED_TRACE(id);
        ScriptedModalDriver::Answer box;
        box.kind = ModalKind::MessageBox;
        box.inspect = [](ModalRequest& r) {
            EXPECT_EQ(r.text.rfind("The CDDB server is preparing for the new standard CDDB\xb2", 0),
                      0u)
                << r.text;
        };
        driver.expect(box);
        EXPECT_TRUE(dlg->Commands().hasHandler(id));
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(id, 0), 0);
        // Checked in each round, so a command that shows no message is caught itself and not
        // covered by the next one.
        EXPECT_EQ(driver.pending(), 0u);
    }
    EXPECT_EQ(server.Requests(), 0);
    // Clearing the cache and registering both forget the user when CDDB is on; switched off, they
    // must leave the name alone.
    EXPECT_EQ(GetStudioProfileString("CDDB", "User", ""), "maria@studio");
    SetStudioShell(nullptr);
}

// Submit sends the disc looked up for the CD in the file list; clearing
// the cache forgets the user too; the registration forgets the user and
// asks again.
TEST_F(MainWindowCddbTest, SubmitClearCacheAndRegistrationReachTheLink) {
    ProgramShell shell;
    SetStudioShell(&shell);
    // Submit needs a disc that has been looked up, so the lookup comes first.
    ClickCddb();
    const int looked = server.Requests();
    ASSERT_GT(looked, 0);
    server.Answer("submit_answer", "200 OK, submission has been sent.\r\n");
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(ID_CDDB_SUBMIT, 0), 0);
    // The server writes its requests to a log, so the last line is the submission. It must carry
    // the id of the disc in the drive.
    std::ifstream log(server.dir() / "log");
    std::string line, last;
    while (std::getline(log, line))
        last = line;
    EXPECT_EQ(last.rfind("submit ", 0), 0u) << last;
    EXPECT_NE(last.find("0c003c03"), std::string::npos) << last;

    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(ID_CDDB_CLEAR_CACHE, 0), 0);
    EXPECT_EQ(GetStudioProfileString("CDDB", "User", ""), "");
    // Put back after the cache command has emptied it, so that the registration has a name to
    // forget.
    ASSERT_TRUE(ProfileWriteString(StudioIniPath(), "CDDB", "User", "maria@studio"));
    // The registration shows one message box. The user question that goes with it is declined by
    // PickFirst, which leaves the name empty.
    driver.expectMessageBox(IDOK);
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(ID_CDDB_USER_INFO, 0), 0);
    EXPECT_EQ(GetStudioProfileString("CDDB", "User", ""), "") << "asked again, not given";
    EXPECT_EQ(driver.pending(), 0u);
    SetStudioShell(nullptr);
}

} // namespace
} // namespace studio::testing
