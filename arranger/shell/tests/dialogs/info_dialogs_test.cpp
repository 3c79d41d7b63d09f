/*
 * Drives the program's information dialogs and two small entry dialogs with scripted answers in
 * place of a user. A test queues an answer with the fixture's driver, then opens the dialog by a
 * menu command or a direct call; the answer's inspect function runs while the dialog is up and
 * reads or sends to its controls. The queue has to be filled first, because the opening call
 * returns after the dialog has ended. Drives C and D are folders in a temporary directory with a
 * scripted free space, so the drive lines do not depend on the machine.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arranger/model/core/memory.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/shell/dialogs/project/info_dlgs.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "arranger/shell/tests/wave_fixture.h"
#include "arranger/shell/view/formatting.h"
#include "platform/drives/drives.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

namespace {

namespace fs = std::filesystem;
using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

// Formats a number the way the dialogs show it, with dots between the thousands, so that an
// expected value can be compared with a control's text.
std::string Dotted(int64_t n) {
    char text[kFormatChars];
    FormatThousands64(n, text);
    return text;
}

// Gives each test a drive table of its own: C is an ordinary drive and D a CD-ROM. The table is a
// member of the fixture, so the platform must be given its previous table back before the fixture
// is destroyed.
class InfoDialogsTest : public StartedShellTest {
protected:
    void SetUp() override {
        StartedShellTest::SetUp();
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folders. A folder left from an earlier run with the same id is removed first.
        root = fs::path(::testing::TempDir()) / ("info_dlgs_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "c");
        fs::create_directories(root / "d");
        previous = platform::InstallDriveTable(&table);
        table.setDrive('C', (root / "c").string());
        table.setDrive('D', (root / "d").string(), platform::DriveType::CdRom);
        // 3 MB and 512 bytes make 3146240 bytes, which is not a whole number of kilobytes. The
        // kilobyte display therefore also shows that the half is dropped: 3072.5 becomes 3.072.
        platform::ScriptFreeSpace(3 * 1024 * 1024 + 512);
    }
    void TearDown() override {
        // The scripted space and the drive table are process-wide, so both are put back before the
        // folders behind them go and before the base fixture shuts down.
        platform::ScriptFreeSpace(-1);
        platform::InstallDriveTable(previous);
        fs::remove_all(root);
        StartedShellTest::TearDown();
    }
    void Command(int id) { g_pMainFrame->sendMessage(platform::WM_COMMAND, id, 0); }

    fs::path root;
    platform::DriveTable table;
    platform::DriveTable* previous = nullptr;
};

TEST_F(InfoDialogsTest, DriveTypesAndDriveLines) {
    // Drives count from 0 for A, so 3 is D and 2 is C. 26 lies one past Z and counts as no CD-ROM.
    EXPECT_EQ(IsCdRomDrive(3), 1);
    EXPECT_EQ(IsCdRomDrive(2), 0);
    EXPECT_EQ(IsCdRomDrive(26), 0);
    struct Case {
        const char* path;
        bool cd;
    } cases[] = {{"D:\\Loops\\a.wav", true}, {"d:/x", true},          {"C:\\a.wav", false},
                 {"ftp://D:/a.wav", false},  {"FTP://host/a", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsCdRomPath(c.path), c.cd) << c.path;

    EXPECT_EQ(DriveListLines(false),
              (std::vector<std::string>{"C: 3.146.240", "D: 3.146.240 (CD-ROM)"}));
    EXPECT_EQ(DriveListLines(true), (std::vector<std::string>{"C: 3.072", "D: 3.072 (CD-ROM)"}));
    // A drive whose folder cannot be queried is left out.
    platform::ScriptFreeSpace(-1);
    // With the scripted figure switched off the folder itself is asked, and "gone" was never
    // created. The loop looks just for a line starting with E, since the figures of C and D now
    // depend on the disk.
    table.setDrive('E', (root / "gone").string());
    for (const std::string& line : DriveListLines(false))
        EXPECT_NE(line[0], 'E') << line;
}

TEST_F(InfoDialogsTest, TheMemoryOverviewShowsTheAllocatorsCounters) {
    // A block of known size and type gives the picture counter at least 123456 bytes to show. It
    // has to live until the dialog has been inspected.
    void* block = MyGlobalAllocMemPtr(123456, MemPictureBlock);
    ASSERT_NE(block, nullptr);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_MEMORY_INFO;
    a.endCode = IDOK;
    a.inspect = [](ModalRequest& r) {
        // The literal is split after \xFC because a hex escape takes in all hex digits that
        // follow, and the b of "bersicht" is one.
        EXPECT_EQ(r.caption, "Speicher\xFC"
                             "bersicht");
        for (const MemoryRow& row : kMemoryRows) {
            // A row with a negative type stands for the sum over the counters; the others show the
            // counter of their own type.
            const int64_t bytes =
                row.memType < 0 ? GetMemCounterSum() : int64_t{GetMemTypeCounter(row.memType)};
            EXPECT_EQ(r.value(row.control), Dotted(bytes)) << row.control;
        }
        // At least, not exactly: the program may hold other blocks of this type besides the
        // test's.
        EXPECT_GE(GetMemTypeCounter(MemPictureBlock), 123456);
        EXPECT_EQ(r.value(221), std::to_string(GetOpenMmioFileCount()));
    };
    driver.expect(a);
    Command(32975);
    EXPECT_EQ(driver.pending(), 0u);
    // Size and type are handed over again as they were at the allocation.
    MyGlobalFreeMemPtr(block, 123456, MemPictureBlock);
}

TEST_F(InfoDialogsTest, SystemAboutAndPictureNoticeOpenFromTheirCommands) {
    ScriptedModalDriver::Answer system;
    system.templateId = IDD_SYSTEM_INFO;
    system.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.caption, "Syst\xE8me - Informations");
        EXPECT_EQ(r.value(217), Dotted(GetMemCounterSum() / 1024));
        // These two texts are checked just for being filled in, as the test has no fixed value to
        // compare them with.
        EXPECT_FALSE(r.value(222).empty());
        EXPECT_FALSE(r.value(223).empty());
    };
    // The three answers are queued in the order in which the commands below open their dialogs.
    driver.expect(system);
    driver.expectDialog(IDD_ABOUT, IDOK);
    driver.expectDialog(IDD_IMAGE_NOTICE, IDOK);
    Command(33057);
    Command(57664);
    Command(32974);
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(InfoDialogsTest, AvailableMemoryComesFromTheSystemsTable) {
    const std::string path = (root / "meminfo").string();
    // The stream is a temporary, so the file is written and closed at the end of the statement,
    // before it is read. The second write replaces the whole content. MemAvailable is preferred
    // when present, MemFree is the fallback, and a file that cannot be opened gives -1.
    std::ofstream(path) << "MemTotal:  1000 kB\nMemFree:  300 kB\nMemAvailable:  700 kB\n";
    EXPECT_EQ(AvailableMemoryKb(path.c_str()), 700);
    std::ofstream(path) << "MemTotal:  1000 kB\nMemFree:  300 kB\n";
    EXPECT_EQ(AvailableMemoryKb(path.c_str()), 300);
    EXPECT_EQ(AvailableMemoryKb((root / "none").c_str()), -1);
}

TEST_F(InfoDialogsTest, TheVideoSizeAndSearchDialogsReturnWhatWasTyped) {
    // Both variables carry over from one run to the next, so after the first OK the later checks
    // compare with 640 and not with 320.
    int w = 320, h = 240;
    driver.expectDialog(IDD_VIDEO_RESOLUTION, IDOK, {{389, "640"}, {390, "480"}});
    EXPECT_EQ(RunVideoResolutionDlg(&w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The framework refuses a width below 80.
    driver.expectDialog(IDD_VIDEO_RESOLUTION, IDOK, {{389, "40"}, {390, "480"}});
    driver.expectMessageBox(IDOK);
    RunVideoResolutionDlg(&w, &h);
    EXPECT_EQ(w, 640);
    // 800 would be a valid width; it is dropped because of the Cancel alone, which also makes the
    // call return 0.
    driver.expectDialog(IDD_VIDEO_RESOLUTION, IDCANCEL, {{389, "800"}});
    EXPECT_EQ(RunVideoResolutionDlg(&w, &h), 0);
    EXPECT_EQ(w, 640);

    // The buffer is both input and output: OK writes the typed text over "abc", while Cancel
    // leaves the "loop" of the run before.
    char text[260] = "abc";
    driver.expectDialog(IDD_FILE_SEARCH, IDOK, {{IDC_FILE_SEARCH_TEXT, "loop"}});
    EXPECT_EQ(RunFileSearchDlg(text), 1);
    EXPECT_STREQ(text, "loop");
    driver.expectDialog(IDD_FILE_SEARCH, IDCANCEL, {{IDC_FILE_SEARCH_TEXT, "x"}});
    EXPECT_EQ(RunFileSearchDlg(text), 0);
    EXPECT_STREQ(text, "loop");
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(InfoDialogsTest, TheHoverBoxShowsTheWavesTextsAboveThePointUntilTheRelease) {
    WaveSpec spec;
    spec.dataBytes = 400;
    // No text is given for the field behind control 252, so that control has to stay empty.
    spec.info = {{"INAM", "Night Loop"}, {"ICOP", "(c) Studio Nine"}, {"ISFT", "Tool 2"}};
    spec.tempo = 120;
    spec.harmony = "Am";
    const std::string wave = (root / "c" / "loop.wav").string();
    WriteSpecWave(wave, spec);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_FILE_INFO;
    a.inspect = [&](ModalRequest& r) {
        EXPECT_EQ(r.value(253), wave);
        EXPECT_EQ(r.value(257), "Night Loop");
        EXPECT_EQ(r.value(254), "(c) Studio Nine");
        EXPECT_EQ(r.value(256), "Tool 2");
        EXPECT_EQ(r.value(252), "");
        EXPECT_EQ(r.value(161), "Am");
        EXPECT_EQ(r.value(160), "120");
        // Open() gives the box while it is running and null once the call has returned, as checked
        // below.
        CFileInfoDlg* box = CFileInfoDlg::Open();
        ASSERT_NE(box, nullptr);
        // The box is opened for the point 400, 600 and its lower edge lies 50 above that point.
        // Its OK button is hidden, so the release of the right mouse button is what ends it.
        EXPECT_EQ(box->windowRect().bottom, 600 - 50);
        EXPECT_FALSE(box->getItem(IDOK)->isVisible());
        box->sendMessage(platform::WM_RBUTTONUP, 0, 0);
        EXPECT_TRUE(box->ended());
    };
    driver.expect(a);
    RunFileInfoDlg(nullptr, wave.c_str(), 400, 600);
    EXPECT_EQ(CFileInfoDlg::Open(), nullptr);

    // Not a WAVE: only the path.
    const std::string text = (root / "c" / "notes.wav").string();
    std::ofstream(text) << "just text";
    ScriptedModalDriver::Answer plain;
    plain.templateId = IDD_FILE_INFO;
    plain.inspect = [&](ModalRequest& r) {
        EXPECT_EQ(r.value(253), text);
        for (int id : {257, 254, 256, 161, 160})
            EXPECT_EQ(r.value(id), "") << id;
    };
    driver.expect(plain);
    RunFileInfoDlg(nullptr, text.c_str(), 400, 600);
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(InfoDialogsTest, AProjectsInformationIsAnOrdinaryBoxWithOk) {
    // Zeroed, so that every text pointer the test does not set is null.
    ProjektInfo p{};
    char name[] = "Song title";
    char copyright[] = "(c) us";
    p.pi_InfoTexts[0] = name;
    p.pi_InfoTexts[7] = copyright;
    std::snprintf(p.pi_PrivateTexts[0], sizeof p.pi_PrivateTexts[0], "%s", "C#m");
    // The tempo is stored in two bytes, low byte first: 0x2C + 0x01 * 256 = 44 + 256 = 300.
    p.pi_PrivateBlock[16] = 0x2C;
    p.pi_PrivateBlock[17] = 0x01; // 300
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_FILE_INFO;
    a.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.value(257), "Song title");
        EXPECT_EQ(r.value(254), "(c) us");
        EXPECT_EQ(r.value(161), "C#m");
        EXPECT_EQ(r.value(160), "300");
        EXPECT_TRUE(CFileInfoDlg::Open()->getItem(IDOK)->isVisible());
    };
    driver.expect(a);
    RunFileInfoDlg(&p, "C:\\song.wav", 10, 10);
    // The two arrays were declared after p and so end their life before it does. Clearing the
    // pointers keeps p from holding dead ones.
    p.pi_InfoTexts[0] = p.pi_InfoTexts[7] = nullptr;
    EXPECT_EQ(driver.pending(), 0u);
}

} // namespace
