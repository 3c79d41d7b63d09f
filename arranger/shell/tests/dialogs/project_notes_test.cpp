/*
 * Follows a project's notes between a text file beside the project and the dialog that edits them.
 * The fixture maps drive C to a temporary folder, so the DOS path stored in the project leads to
 * real files that a test can write beforehand and read afterwards. Some tests hold the dialog
 * modeless and click in it; others queue an answer on the driver and call the function or command
 * that runs it modally. Flags in the project decide whether the notes are read-only and whether
 * they show on opening.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "arranger/model/core/memory.h"
#include "arranger/shell/dialogs/project/project_notes_dlg.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/drives/drives.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry/command.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/windows/synthetic_input.h"

namespace {

namespace fs = std::filesystem;
using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

// Binary mode leaves line ends and the closing zero as they are on disk, so contents and sizes can
// be compared byte for byte.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ProjectNotesTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        // The process number keeps parallel runs apart, and whatever an earlier test left in the
        // folder is removed before it is used.
        root = fs::path(::testing::TempDir()) / ("notes_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "Songs");
        table.setDrive('C', root.string());
        // The table is a member of the fixture, so TearDown has to reinstall the previous one
        // before this one is destroyed.
        previous = platform::InstallDriveTable(&table);
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
        // A folder as a project file stores it.
        std::snprintf(song->pi_Folder, sizeof song->pi_Folder, "C:\\Songs");
        std::snprintf(song->pi_Name, sizeof song->pi_Name, "Song.VIP");
        // OK stores the window's place in these globals, so they are reset or one test would move
        // the next one's dialog.
        NotesWindowLeft = 0;
        NotesWindowTop = 0;
        std::memset(buffer, 0, sizeof buffer);
    }
    void TearDown() override {
        if (dlg && dlg->exists())
            dlg->destroy();
        dlg.reset();
        platform::InstallDriveTable(previous);
        fs::remove_all(root);
        ArrangeWindowTest::TearDown();
    }
    void Open() {
        dlg = std::make_unique<CProjectNotesDlg>(song, buffer, g_pMainFrame);
        // Set before the window is created, so that the edit control comes up read-only when the
        // flag is on.
        dlg->m_ReadOnly = (song->pi_Flags2 & PI2_NOTES_READ_ONLY) ? 1 : 0;
        ASSERT_TRUE(dlg->createModeless());
    }
    platform::EditControl* Edit() {
        return dynamic_cast<platform::EditControl*>(dlg->getItem(101));
    }
    // Sends the dialog just the notification of a click. The check mark is not moved by it, so a
    // test sets the mark first with checkButton.
    void Click(int id) {
        dlg->sendMessage(platform::WM_COMMAND,
                         platform::MakeCommandWParam(id, platform::BN_CLICKED),
                         reinterpret_cast<platform::LParam>(dlg->getItem(id)));
    }
    fs::path NotesFile() const { return root / "Songs" / "Song.ASC"; }

    fs::path root;
    platform::DriveTable table;
    platform::DriveTable* previous = nullptr;
    ProjektInfo* song = nullptr;
    char buffer[kNotesBufferBytes];
    std::unique_ptr<CProjectNotesDlg> dlg;
};

TEST_F(ProjectNotesTest, TypedNotesAreSavedWithOneZeroAndShownAgain) {
    // Without a file and without typing, OK writes nothing.
    driver.expectDialog(IDD_PROJECT_NOTES, IDOK);
    RunProjectNotesDlg(song);
    EXPECT_FALSE(fs::exists(NotesFile()));

    Open();
    EXPECT_EQ(dlg->text(), "Notes du projet Song.VIP");
    EXPECT_FALSE(Edit()->modified());
    // What the user types: a text the program sets is no change.
    dlg->setItemText(101, "first line\nsecond \xE9t\xE9");
    EXPECT_FALSE(Edit()->modified());
    // Stands in for typing: the mark is what tells OK that there is something to save.
    Edit()->setModified(true);
    Click(IDOK);
    EXPECT_FALSE(dlg->exists());
    // Ten characters, a line end grown from one byte to two, and ten more make 22; the zero makes
    // the file 23 bytes long.
    EXPECT_EQ(ReadFile(NotesFile()), std::string("first line\r\nsecond \xE9t\xE9", 22) + '\0');

    // Read back, with the two flags kept from the check boxes.
    const int32_t work = GetMemTypeCounter(MemWork);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_PROJECT_NOTES;
    a.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.value(101), "first line\nsecond \xE9t\xE9");
        EXPECT_EQ(r.value(261), "0");
        r.setValue(261, "1");
    };
    driver.expect(a);
    // This bit has to survive while the dialog sets its own flag from box 261 next to it.
    song->pi_Flags2 = 0x1;
    RunProjectNotesDlg(song);
    EXPECT_EQ(song->pi_Flags2, 0x1u | PI2_SHOW_NOTES);
    EXPECT_EQ(GetMemTypeCounter(MemWork), work);
    // The notes command opens them too, and a cancelled dialog keeps the flags.
    driver.expectDialog(IDD_PROJECT_NOTES, IDCANCEL, {{262, "1"}});
    auto* f = dynamic_cast<CQavMDIChildWnd*>(song->pi_FrameWnd);
    const platform::CommandRoute route = {f->View(), &f->document(), f, g_pMainFrame, &theApp};
    EXPECT_TRUE(platform::RouteCommand(route, 33000));
    EXPECT_EQ(song->pi_Flags2, 0x1u | PI2_SHOW_NOTES);
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(ProjectNotesTest, AReadOnlyFileOfAnyCaseIsShownUntilTheBoxIsCleared) {
    {
        // The inner block closes the stream, so the bytes are on disk before the dialog reads
        // them: 4 letters, the zero and 22 more make the 27 checked below. The name differs in
        // case from NotesFile() and must still be found.
        std::ofstream out(root / "Songs" / "song.asc", std::ios::binary);
        out << "kept" << '\0' << "garbage after the zero";
    }
    song->pi_Flags2 = PI2_NOTES_READ_ONLY;
    Open();
    EXPECT_EQ(dlg->getItemText(101), "kept");
    EXPECT_TRUE(Edit()->readOnly());
    EXPECT_EQ(dlg->isButtonChecked(262), 1);
    dlg->checkButton(262, 0);
    Click(262);
    EXPECT_FALSE(Edit()->readOnly());
    EXPECT_EQ(dlg->m_ReadOnly, 0);
    // Unchanged text leaves the file as it was.
    Click(IDOK);
    EXPECT_EQ(ReadFile(root / "Songs" / "song.asc").size(), 27u);
    EXPECT_FALSE(fs::exists(NotesFile()));
}

TEST_F(ProjectNotesTest, EscapeCutsTheSelectionInsteadOfClosing) {
    Open();
    dlg->setItemText(101, "hello world");
    Edit()->setFocus();
    // The selection takes in the blank after "hello", so cutting it leaves exactly "world".
    Edit()->setSel(0, 6);
    platform::SendKey(dlg.get(), platform::VK_ESCAPE);
    ASSERT_TRUE(dlg->exists());
    EXPECT_EQ(dlg->getItemText(101), "world");
    dlg->sendMessage(platform::WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->exists());
}

TEST_F(ProjectNotesTest, TheWindowOpensWhereItWasClosedWithOk) {
    Open();
    EXPECT_EQ(dlg->windowRect().left, 0);
    EXPECT_EQ(dlg->windowRect().top, 0);
    const platform::Rect r = dlg->windowRect();
    dlg->moveWindow(123, 77, r.width(), r.height());
    Click(IDOK);
    EXPECT_EQ(NotesWindowLeft, 123);
    EXPECT_EQ(NotesWindowTop, 77);
    // OK has already closed the first window, so replacing the object is enough to see a new
    // dialog pick up the stored place.
    Open();
    EXPECT_EQ(dlg->windowRect().left, 123);
    EXPECT_EQ(dlg->windowRect().top, 77);
    EXPECT_EQ(dlg->windowRect().width(), r.width());
}

TEST_F(ProjectNotesTest, ALongFileIsCutToTheBuffer) {
    {
        std::ofstream out(NotesFile(), std::ios::binary);
        out << std::string(40000, 'x');
    }
    Open();
    // Reading stops one byte short of the buffer's size to leave room for the zero. Saving has a
    // limit of its own, kNotesTextLimit, which counts the zero as well.
    EXPECT_EQ(dlg->getItemText(101), std::string(kNotesBufferBytes - 1, 'x'));
    EXPECT_EQ(buffer[kNotesBufferBytes - 1], 0);
    // Saved, at most 32,000 bytes with the zero.
    dlg->setItemText(101, std::string(40000, 'y'));
    Edit()->setModified(true);
    Click(IDOK);
    EXPECT_EQ(ReadFile(NotesFile()), std::string(kNotesTextLimit - 1, 'y') + '\0');
}

TEST_F(ProjectNotesTest, AnOpenedProjectShowsItsNotesOnlyWhenItAsks) {
    ShowProjectNotesIfAsked(song);
    // Without the flag no dialog may come up, so the driver has seen none.
    EXPECT_TRUE(driver.seen().empty());
    song->pi_Flags2 = PI2_SHOW_NOTES;
    driver.expectDialog(IDD_PROJECT_NOTES, IDOK);
    ShowProjectNotesIfAsked(song);
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(song->pi_Flags2, PI2_SHOW_NOTES);
}

} // namespace
