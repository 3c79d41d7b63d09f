/*
 * Tests the file finder, the missing-file dialog and the folder chooser against a temporary folder
 * tree whose subfolders stand for drives. Dialogs run without a user: a test queues scripted
 * answers before it opens a dialog, and an answer's inspect function works the controls while that
 * dialog is open. The remembered search folders are global, so the fixture empties the audio list
 * around each test. Message boxes are read back afterwards as a list of string ids.
 */
#include "platform/ui/controls/controls.h"
#include "resources/studio/list_ids.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/tests/media_fixture.h"
#include "studio/lists/file_finder.h"
#include "studio/lists/missing_file_dialog.h"
#include "studio/lists/tests/lists_fixture.h"

#include <fstream>

namespace studio {
namespace {

using platform::ModalKind;
using platform::ScriptedModalDriver;
using Items = std::vector<std::string>;
namespace fs = std::filesystem;

// Records the finder's notices in order, with "found " before those that report a hit. The text
// arrives as a pointer in the first parameter and is copied at once into a string.
class NoticeWindow : public platform::Window {
public:
    platform::LResult onMessage(uint32_t msg, platform::WParam w, platform::LParam l) override {
        if (msg == WM_FINDER_FOUND || msg == WM_FINDER_PROGRESS)
            notices.push_back((msg == WM_FINDER_FOUND ? "found " : "") +
                              std::string(reinterpret_cast<const char*>(w)));
        return Window::onMessage(msg, w, l);
    }
    Items notices;
};

class FileFinderTest : public testing::MediaTest {
protected:
    // The resources and the driver must be in place before a test opens a dialog, as both are
    // looked up when it runs.
    void SetUp() override {
        MediaTest::SetUp();
        testing::EnsureApp();
        platform::SetCurrentResources(&testing::StudioResources());
        platform::InstallModalDriver(&driver);
        AudioSearchFolders().clear();
    }
    // A dialog that did not match its script, or a scripted answer that was not used, fails the
    // test here. This is checked before the driver is taken out.
    void TearDown() override {
        EXPECT_TRUE(driver.failures().empty());
        EXPECT_EQ(driver.pending(), 0u);
        platform::InstallModalDriver(nullptr);
        platform::SetCurrentResources(nullptr);
        AudioSearchFolders().clear();
        MediaTest::TearDown();
    }
    // Creates the parent folders too. The file holds the single letter x, enough to be found by
    // name but not a real sound or video file.
    void Touch(const std::string& name) {
        fs::create_directories(fs::path(Path(name)).parent_path());
        std::ofstream(Path(name)) << "x";
    }
    ScriptedModalDriver driver;
};

// Both X.WAV and x.wav match, so letter case does not matter, and the walk goes on after the first
// hit: the later one in two\deep wins.
TEST_F(FileFinderTest, TheWalkKeepsTheLastMatchAndTellsEveryFolder) {
    Touch("c/lib/one/X.WAV");
    Touch("c/lib/two/deep/x.wav");
    // The hidden folder holds a match as well, and its absence from the notices below shows that
    // it is not entered.
    Folder("c/lib/.hidden");
    Touch("c/lib/.hidden/x.wav");
    // The link points back to the top of the tree; following it would make the walk go round in
    // circles.
    fs::create_directory_symlink(root_ / "c/lib", root_ / "c/lib/two/loop");
    NoticeWindow notices;
    ASSERT_TRUE(notices.create("", platform::WS_POPUP, {}, nullptr));
    const fs::path cwd = fs::current_path();
    CFileFinder finder("C:\\old\\x.wav", 7, "", &notices);
    EXPECT_EQ(finder.SearchFolder("C:\\lib"), 1);
    EXPECT_EQ(finder.WantedPath(), "C:\\lib\\two\\deep\\x.wav");
    // The offset moves with the path: "C:\lib\two\deep\" is 16 characters long, so the name starts
    // at 16.
    EXPECT_EQ(finder.NameOffset(), 16);
    // A folder without a match is told once; one with a match is told twice and then reported as
    // found.
    EXPECT_EQ(notices.notices, (Items{"C:\\lib", "C:\\lib\\one", "C:\\lib\\one",
                                      "found C:\\lib\\one", "C:\\lib\\two", "C:\\lib\\two\\deep",
                                      "C:\\lib\\two\\deep", "found C:\\lib\\two\\deep"}));
    // The walk must leave the process's working folder as it was.
    EXPECT_EQ(fs::current_path(), cwd);
    // Nothing found leaves the path as it was.
    CFileFinder none("C:\\old\\y.wav", 7, "", nullptr);
    EXPECT_EQ(none.SearchFolder("C:\\lib"), 0);
    EXPECT_EQ(none.WantedPath(), "C:\\old\\y.wav");
    // A folder that does not exist gives the same 0 as one without a match.
    EXPECT_EQ(none.SearchFolder("C:\\missing"), 0);
}

TEST_F(FileFinderTest, OtherDrivesAreWalkedByTheFolderOfTheWantedPath) {
    // The two drives differ in type alone: the CD drive is searched and the removable one is not.
    drives_.setDrive('D', Folder("d"), platform::DriveType::CdRom);
    drives_.setDrive('E', Folder("e"), platform::DriveType::Removable);
    Touch("c/music/own.wav");
    Touch("d/music/cd.wav");
    Touch("e/music/stick.wav");
    const struct {
        const char* wanted;
        int result;
        const char* found;
    } cases[] = {
        {"C:\\music\\cd.wav", 1, "D:\\music\\cd.wav"},
        // The own drive is left out by its upper-case letter only.
        {"C:\\music\\own.wav", 0, "C:\\music\\own.wav"},
        {"c:\\music\\own.wav", 1, "C:\\music\\own.wav"},
        // Removable drives are not searched.
        {"C:\\music\\stick.wav", 0, "C:\\music\\stick.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        // 9 is the length of "C:\music\", where the name starts in all four paths.
        CFileFinder finder(c.wanted, 9, "", nullptr);
        EXPECT_EQ(finder.SearchOtherDrives("C:\\"), c.result);
        EXPECT_EQ(finder.WantedPath(), c.found);
    }
    // All drives: the current drive's root, then the other fixed drives.
    drives_.setDrive('F', Folder("f"));
    Touch("f/far/away.wav");
    // The file lies in a folder unrelated to the wanted path, so it takes a walk over the whole
    // drive to find it.
    CFileFinder far("C:\\x\\away.wav", 5, "C:\\", nullptr);
    EXPECT_EQ(far.SearchAllDrives(), 1);
    EXPECT_EQ(far.WantedPath(), "F:\\far\\away.wav");
}

// Walks through the dialog's normal use: the button searches, the hits fill the box, and OK hands
// over the first one.
TEST_F(FileFinderTest, FindOffersEveryFolderFoundAndTakesTheFirst) {
    Touch("c/lib/one/x.wav");
    Touch("c/lib/two/x.wav");
    CMissingFileDlg dlg("C:\\old\\x.wav", 7, "", CMissingFileDlg::kAudioFile, nullptr);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_MISSING_FILE;
    a.endCode = platform::IDOK;
    a.inspect = [&](platform::ModalRequest& r) {
        EXPECT_EQ(r.caption, "Rechercher fichier: x.wav");
        // OK stays disabled until a file has been found.
        EXPECT_FALSE(dlg.getItem(platform::IDOK)->isEnabled());
        dlg.sendMessage(platform::WM_COMMAND,
                        platform::MakeCommandWParam(IDC_MISSING_FIND, platform::BN_CLICKED), 0);
        auto* combo = dynamic_cast<platform::ComboBoxControl*>(dlg.getItem(IDC_MISSING_FOLDERS));
        ASSERT_EQ(combo->getCount(), 2);
        EXPECT_EQ(combo->getLBText(0), "C:\\lib\\one");
        EXPECT_TRUE(dlg.getItem(platform::IDOK)->isEnabled());
        EXPECT_EQ(dlg.getItemText(IDC_MISSING_FOUND_FOLDER), "C:\\lib\\one");
    };
    // The answer has to be queued before doModal, which takes it and runs its inspect function.
    driver.expect(a);
    EXPECT_EQ(dlg.doModal(), platform::IDOK);
    EXPECT_EQ(dlg.Path(), "C:\\lib\\one\\x.wav");
    // "C:\lib\one\" is 11 characters long.
    EXPECT_EQ(dlg.NameOffset(), 11);
    // The folders found stay for the next file, newest first.
    EXPECT_EQ(AudioSearchFolders(), (std::deque<std::string>{"C:\\lib\\two", "C:\\lib\\one"}));
}

TEST_F(FileFinderTest, TheDialogKeepsSixFoldersAndSkipEndsIt) {
    // Eight folders go in as f0 to f7; the dialog keeps the first six, so the last entry is f5 and
    // f6 and f7 are dropped.
    for (int i = 0; i < 8; ++i)
        AudioSearchFolders().push_back("C:\\f" + std::to_string(i));
    CMissingFileDlg dlg("C:\\old\\x.wav", 7, "", CMissingFileDlg::kAudioFile, nullptr);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_MISSING_FILE;
    a.endCode = IDC_MISSING_SKIP;
    a.inspect = [&](platform::ModalRequest&) {
        auto* combo = dynamic_cast<platform::ComboBoxControl*>(dlg.getItem(IDC_MISSING_FOLDERS));
        ASSERT_EQ(combo->getCount(), 6);
        EXPECT_EQ(combo->getLBText(5), "C:\\f5");
        // A chosen folder names the file there.
        combo->setCurSel(2);
        dlg.sendMessage(platform::WM_COMMAND,
                        platform::MakeCommandWParam(IDC_MISSING_FOLDERS, platform::CBN_SELCHANGE),
                        0);
        EXPECT_EQ(dlg.Path(), "C:\\f2\\x.wav");
        // No folder at all: the "not found" box, the folder text emptied.
        combo->resetContent();
        dlg.sendMessage(platform::WM_COMMAND,
                        platform::MakeCommandWParam(IDC_MISSING_FOLDERS, platform::CBN_SELCHANGE),
                        0);
        EXPECT_EQ(dlg.getItemText(IDC_MISSING_FOUND_FOLDER), "");
    };
    driver.expect(a);
    EXPECT_EQ(dlg.doModal(), IDC_MISSING_SKIP);
    // The shortened list is also what remains after the dialog, even though it ended with Skip.
    EXPECT_EQ(AudioSearchFolders().size(), 6u);
    EXPECT_EQ(shell_.boxes, std::vector<int>{IDS_FILE_NOT_FOUND});
}

// The first file picked is refused with a box and the file dialog opens again; the second, a real
// wave file, is taken.
TEST_F(FileFinderTest, BrowseTakesOnlyPcmWaveFiles) {
    Folder("c/new");
    // The tool writes a tenth of a second of 16-bit stereo silence, since a file made by Touch
    // would not pass the check.
    testing::RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/new/song.wav") + " trim 0 0.1");
    Touch("c/new/song.mp3");
    CMissingFileDlg dlg("C:\\old\\song.wav", 7, "C:\\new", CMissingFileDlg::kAudioFile, nullptr);
    ScriptedModalDriver::Answer browse;
    browse.kind = ModalKind::FileDialog;
    browse.result = Path("c/new/song.mp3");
    browse.inspect = [&](platform::ModalRequest& r) {
        EXPECT_EQ(r.caption, LoadResString(IDS_OPEN_SAMPLE_FILE));
        EXPECT_NE(r.text.find("*.WAV; *.MP3; *.WMA; *.CDA"), std::string::npos);
    };
    // Copied from the first answer for its kind; the checks of caption and filter are dropped so
    // that they run once.
    ScriptedModalDriver::Answer again = browse;
    again.result = Path("c/new/song.wav");
    again.inspect = nullptr;
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_MISSING_FILE;
    a.endCode = platform::IDOK;
    a.inspect = [&](platform::ModalRequest&) {
        // Queued from inside the open dialog, in the order in which the two file dialogs will ask.
        driver.expect(browse);
        driver.expect(again);
        dlg.sendMessage(platform::WM_COMMAND,
                        platform::MakeCommandWParam(IDC_MISSING_BROWSE, platform::BN_CLICKED), 0);
        EXPECT_TRUE(dlg.getItem(platform::IDOK)->isEnabled());
    };
    driver.expect(a);
    // Stops here if the sound tool made no file, so that the cause is clear before the dialog
    // runs.
    ASSERT_TRUE(fs::exists(Path("c/new/song.wav")));
    EXPECT_EQ(dlg.doModal(), platform::IDOK);
    EXPECT_EQ(shell_.boxes, std::vector<int>{IDS_NOT_PCM_WAVE});
    // The file dialog's path comes back with a drive letter but keeps its forward slashes, and the
    // name offset of 7 counts "C:/new/".
    EXPECT_EQ(dlg.Path(), "C:/new/song.wav");
    EXPECT_EQ(dlg.NameOffset(), 7);
    // A folder that came from browsing is remembered with its closing slash, unlike those found by
    // the search.
    EXPECT_EQ(AudioSearchFolders().front(), "C:/new/");
}

// Picks a video file that is refused, then cancels the file dialog that opens again.
TEST_F(FileFinderTest, AVideoFileIsRefusedUntilItCanBeChecked) {
    Touch("c/v/clip.avi");
    CMissingFileDlg dlg("C:\\old\\clip.avi", 7, "", CMissingFileDlg::kVideoList, nullptr);
    ScriptedModalDriver::Answer browse;
    browse.kind = ModalKind::FileDialog;
    browse.result = Path("c/v/clip.avi");
    // Without this second answer the reopened file dialog would have no script to follow.
    ScriptedModalDriver::Answer cancel;
    cancel.kind = ModalKind::FileDialog;
    cancel.endCode = platform::IDCANCEL;
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_MISSING_FILE;
    a.endCode = platform::IDCANCEL;
    a.inspect = [&](platform::ModalRequest&) {
        driver.expect(browse);
        driver.expect(cancel);
        dlg.sendMessage(platform::WM_COMMAND,
                        platform::MakeCommandWParam(IDC_MISSING_BROWSE, platform::BN_CLICKED), 0);
        EXPECT_FALSE(dlg.getItem(platform::IDOK)->isEnabled());
    };
    driver.expect(a);
    EXPECT_EQ(dlg.doModal(), platform::IDCANCEL);
    EXPECT_EQ(shell_.boxes, std::vector<int>{IDS_NOT_PCM_WAVE});
    // A refused file leaves no folder behind in the remembered list.
    EXPECT_TRUE(VideoSearchFolders().empty());
}

// Opens in c/out, double-clicks down into its subfolder and expects OK to return the folder shown
// at that moment.
TEST_F(FileFinderTest, TheFolderChooserGivesTheFolderItShows) {
    Folder("c/out/sub");
    CFolderDialog dlg(Path("c/out"), nullptr);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_FOLDER_CHOOSER;
    a.endCode = platform::IDOK;
    a.inspect = [&](platform::ModalRequest& r) {
        EXPECT_EQ(r.caption, "Verzeichnisse");
        // The file-related controls are hidden but still exist, which is why the name field's text
        // can be read below.
        for (int id : {IDC_FOLDER_NAME_LABEL, IDC_FOLDER_TYPE_LABEL, IDC_FOLDER_NAME,
                       IDC_FOLDER_FILES, IDC_FOLDER_TYPES})
            EXPECT_FALSE(dlg.getItem(id)->isVisible()) << id;
        EXPECT_EQ(dlg.getItemText(IDC_FOLDER_NAME), "Junk");
        auto* list = dynamic_cast<platform::ListBoxControl*>(dlg.getItem(IDC_FOLDER_FOLDERS));
        // The list has two entries for a folder with one subfolder; the second, index 1, is the
        // one that leads into it.
        ASSERT_EQ(list->getCount(), 2);
        list->setCurSel(1);
        // The selection alone does not change the folder here; the double-click notice does.
        dlg.sendMessage(platform::WM_COMMAND,
                        platform::MakeCommandWParam(IDC_FOLDER_FOLDERS, platform::LBN_DBLCLK), 0);
    };
    driver.expect(a);
    EXPECT_EQ(dlg.doModal(), platform::IDOK);
    EXPECT_EQ(dlg.Folder(), Path("c/out/sub"));
}

} // namespace
} // namespace studio
