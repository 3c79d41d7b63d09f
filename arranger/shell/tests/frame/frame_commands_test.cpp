/*
 * Drives the application's main frame from outside: commands go in as window messages or update
 * queries, and the results are read back from button states, global values, files on disk and
 * messages a child window receives. Each test starts the application itself, after choosing the
 * neighbours it runs against, and the fixture's teardown shuts it down. Dialogs are scripted, so
 * their answers must be queued before the command that opens them is sent. Several tests change
 * globals or install stack objects, and put these back before they end.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/model/core/error_report.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/view/mouse_modes.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

class FrameCommandsTest : public ShellTest {
protected:
    // A failed ASSERT here returns from Start alone, so the calling test keeps running after the
    // failure is recorded.
    void Start() { ASSERT_TRUE(theApp.InitInstance("-e")); }
    void TearDown() override {
        theApp.ExitInstance();
        ShellTest::TearDown();
    }
    // False has two causes: no handler took the update query, or one took it and left the command
    // disabled.
    static bool Enabled(int id) {
        CmdUI ui(id);
        if (!g_pMainFrame->routeUpdateCommandUI(ui))
            return false;
        return ui.enabled();
    }
};

// Commands whose handler ends in a default that does nothing: ids the frame
// only accepts.
constexpr int kAcceptedOnly[] = {32897, 32923, 32803, 57606};

TEST_F(FrameCommandsTest, CommandsThatWouldDoNothingShowDisabled) {
    ShellNeighbours plain;
    InstallNeighbours(&plain);
    Start();
    for (int id : kAcceptedOnly)
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : {32909, 33021, 57650, 57651, 33298, 32988, 33070, 33071, 57601, 32974, 33057,
                   57664, 32975})
        EXPECT_TRUE(Enabled(id)) << id;
    // A recent-file slot is enabled while it holds a file.
    theApp.RecentFiles() = {"a.vip"};
    EXPECT_TRUE(Enabled(57616));
    EXPECT_FALSE(Enabled(57617));
    // The plain neighbours die with the test body, before TearDown runs. The application is
    // therefore stopped, given the fixture's neighbours and started again, which leaves TearDown a
    // running instance to close.
    theApp.ExitInstance();
    InstallNeighbours(&neighbours);
    Start();
}

TEST_F(FrameCommandsTest, ToolButtonsFollowTheMenusUpdateRuleAtIdle) {
    ShellNeighbours plain;
    InstallNeighbours(&plain);
    Start();
    // The framework's idle step asks for one more round, then none.
    EXPECT_TRUE(theApp.OnIdle(0));
    EXPECT_FALSE(theApp.OnIdle(1));
    CMainFrame* f = g_pMainFrame;
    // New project, a view command with no view, the system settings,
    // cascade and tile (the frame's).
    EXPECT_TRUE(f->ToolButton(0)->isEnabled());
    EXPECT_FALSE(f->ToolButton(2)->isEnabled());
    EXPECT_TRUE(f->ToolButton(13)->isEnabled());
    EXPECT_TRUE(f->ToolButton(14)->isEnabled());
    EXPECT_TRUE(f->ToolButton(15)->isEnabled());
    // A disabled button is drawn grey and takes no click.
    EXPECT_FALSE(f->ColorButton(0)->isEnabled());
    // Swapped back while the plain neighbours still exist; the next idle pass then refreshes the
    // buttons against the fixture's own.
    InstallNeighbours(&neighbours);
    theApp.OnIdle(0);
    EXPECT_TRUE(f->ToolButton(0)->isEnabled());
    EXPECT_TRUE(f->ToolButton(13)->isEnabled());
}

TEST_F(FrameCommandsTest, DeletingAnHdProjectRefusesAnOpenOneAndDeletesAClosedOne) {
    Start();
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path folder =
        ::testing::TempDir() + "delete_hd_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string where = folder.string();
    NewProjektParams r = PhysicalRecord("take.HDP", MEM_DISK, 2000, 2, where.c_str());
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    const std::string path = (folder / "take.HDP").string();
    ASSERT_EQ(WriteProjectFile(p, path.c_str(), 0), 1);
    // Scans the folder anew on every call, so a count taken earlier can be compared with the
    // present one. The default-constructed iterator is the end marker.
    const auto files = [&] {
        return std::distance(std::filesystem::directory_iterator(folder),
                             std::filesystem::directory_iterator());
    };
    const auto expectDialog = [&] {
        ScriptedModalDriver::Answer a;
        a.kind = ModalKind::FileDialog;
        a.endCode = IDOK;
        a.result = path;
        a.inspect = [](ModalRequest& req) {
            EXPECT_EQ(req.caption, "Supprimer un projet HD");
            EXPECT_NE(req.style & kOpenFileDialog, 0u) << "a delete dialog opens a file";
        };
        driver.expect(a);
    };
    const auto before = files();
    // More than one file must exist, or the final count of zero would not show that the files
    // beside the project file go too.
    ASSERT_GT(before, 1);

    expectDialog();
    driver.expectMessageBox(IDOK);
    g_pMainFrame->sendMessage(WM_COMMAND, 32909, 0);
    ASSERT_FALSE(driver.seen().empty());
    EXPECT_EQ(driver.seen().back().text, LoadResString(IDS_HD_PROJECT_OPEN));
    EXPECT_EQ(files(), before);

    // Closes the project but leaves its files, so the same path can now be offered for deletion as
    // a closed project.
    p->pi_Flags2 |= PI2_KEEP_FILES;
    DeleteProjekt(p);
    // Asked first: cancelled, every file stays.
    expectDialog();
    ScriptedModalDriver::Answer question;
    question.templateId = 104;
    question.endCode = IDCANCEL;
    question.inspect = [&](ModalRequest& req) {
        EXPECT_NE(req.value(291).find(path), std::string::npos) << req.value(291);
        EXPECT_EQ(req.value(IDOK), LoadResString(IDS_DELETE_BUTTON));
    };
    driver.expect(question);
    g_pMainFrame->sendMessage(WM_COMMAND, 32909, 0);
    EXPECT_EQ(files(), before);
    expectDialog();
    driver.expectDialog(104, IDOK);
    g_pMainFrame->sendMessage(WM_COMMAND, 32909, 0);
    // Zero pending answers proves that both the file dialog and the question were really shown.
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(files(), 0);
    std::filesystem::remove_all(folder);
}

TEST_F(FrameCommandsTest, TheTimerCopiesThePlayClockWhilePlaying) {
    Start();
    g_PlayClock = {};
    // The first value goes in as 1039 and is expected back as 1024, while the other three arrive
    // unchanged.
    neighbours.clock = {1024 + 15, 900, 1200, 20};
    clock.advance(20);
    EXPECT_EQ(g_PlayClock, PlayClockValues{}) << "nothing plays";
    neighbours.playing = true;
    clock.advance(20);
    EXPECT_EQ(g_PlayClock, (PlayClockValues{1024, 900, 1200, 20}));
    neighbours.playing = false;
}

// A child frame that records the activation it is told.
class RecordingChild : public Window {
public:
    std::vector<WParam> activations;
    // Records the message and still passes it on, so the window's normal activation handling is
    // kept.
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == WM_NCACTIVATE)
            activations.push_back(wp);
        return Window::onMessage(msg, wp, lp);
    }
};

TEST_F(FrameCommandsTest, TheFrameCaptionStaysActiveOnRequestAndTellsItsActiveChild) {
    Start();
    CMainFrame* f = g_pMainFrame;
    RecordingChild child;
    ASSERT_TRUE(child.create("Child", WS_CHILD | WS_VISIBLE | WS_CAPTION,
                             Rect::fromSize(0, 0, 200, 150), &f->MdiClient(), 0));
    f->MdiClient().addChild(&child);
    f->MdiClient().activate(&child);
    f->sendMessage(WM_NCACTIVATE, 1, 0);
    // Drops whatever the set-up above caused, so the list holds just the messages sent from here
    // on.
    child.activations.clear();

    f->sendMessage(WM_NCACTIVATE, 0, 0);
    EXPECT_FALSE(f->CaptionPainter().active());
    EXPECT_EQ(child.activations, std::vector<WParam>{0});

    // With the request set, the same deactivation message reaches the child as 1 instead of 0,
    // which makes the list 0, 1.
    f->setStayActive(true);
    f->sendMessage(WM_NCACTIVATE, 0, 0);
    EXPECT_TRUE(f->CaptionPainter().active());
    EXPECT_EQ(child.activations, (std::vector<WParam>{0, 1}));
    f->setStayActive(false);
    // The child lives on the stack, so it leaves the client's list before it is destroyed.
    f->MdiClient().removeChild(&child);
    child.destroy();
}

} // namespace

TEST_F(FrameCommandsTest, MouseModeCommandsStoreTheirValueAndCheckByTheirRule) {
    Start();
    // Two commands that store the same value are checked together: 33011 and 33270 both store 2.
    // The whole value counts, not one bit: 1026 is 1024 + 2, yet it checks 33349 and not 33011.
    const struct {
        int command;
        uint32_t value;
        std::vector<int> checked;
    } cases[] = {
        {33011, 2, {33011, 33270}}, {33270, 2, {33011, 33270}}, {33009, 0, {33009}},
        {33272, 8, {33272}},        {33349, 1026, {33349}},     {33350, 514, {33350}},
        {33369, 32770, {33369}},
    };
    for (const auto& c : cases) {
        g_pMainFrame->sendMessage(platform::WM_COMMAND, c.command, 0);
        EXPECT_EQ(MouseMode, c.value) << c.command;
        // Goes through the full command table, so a command checked by mistake fails as surely as
        // one left unchecked.
        for (const MouseModeCommand& m : kMouseModeCommands) {
            CmdUI ui(m.command);
            ASSERT_TRUE(g_pMainFrame->routeUpdateCommandUI(ui));
            const bool expected =
                std::find(c.checked.begin(), c.checked.end(), m.command) != c.checked.end();
            EXPECT_EQ(ui.checked(), expected ? 1 : 0) << c.command << " checks " << m.command;
            EXPECT_TRUE(ui.enabled());
        }
    }
    // The mode is a global that outlives the test, so later tests need its starting value back.
    MouseMode = kMouseModeStart;
}
