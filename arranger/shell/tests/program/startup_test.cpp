/*
 * Starts and ends the arranger's application object against a real profile file, with modal
 * windows answered by a script and outgoing calls collected in `neighbours`. A test seeds or
 * removes the profile, queues the answers in `driver`, runs the start, then looks at the profile,
 * the frame or the collected calls. Answers have to be queued first, because a modal window is
 * answered while the call that opens it is still running. The application object, the frame
 * pointer and the option flags are globals, so a test that leaves a run open normally calls
 * ExitInstance itself before it returns.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/shell/controls/tool_tip_text.h"
#include "arranger/shell/dialogs/common/dialog_bars.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "platform/drives/drives.h"
#include "platform/profile/folders.h"
#include "platform/profile/ini_file.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/single_instance.h"
#include "resources/arranger/resource.h"

namespace {

// Gives the whole file as one string for a byte-for-byte comparison. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads one key through the external crudini tool, so that a second INI parser confirms what the
// program wrote. Error output is dropped, so a missing key reads as an empty string, while a
// failed popen reads as "?". The path is quoted for the shell and must not hold a single quote
// itself.
std::string Crudini(const std::string& file, const char* section, const char* key) {
    std::string cmd = "crudini --get '" + file + "' " + section + " " + key + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return "?";
    char buf[256] = {};
    // Reads at most 255 bytes, which keeps the last byte of the buffer zero; a longer value would
    // be cut.
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    std::string s(buf, n);
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// Each test begins without a profile, as on a first start; a test that needs another beginning
// writes one before it starts the program.
class StartupTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        std::remove(ProfileFile().c_str());
    }
    // Start-up and shut-down as the program runs them; `exit` false leaves
    // the run without its exit, as a crash does.
    void Run(const std::string& commandLine, bool exit = true) {
        // A failed ASSERT leaves only this helper, so the calling test goes on after it.
        ASSERT_TRUE(theApp.InitInstance(commandLine));
        ASSERT_NE(g_pMainFrame, nullptr);
        if (exit)
            theApp.ExitInstance();
    }
    // Loads the file from disk at each call, so a result is a snapshot: what the program writes
    // later shows only in a new call.
    platform::IniFile Profile() {
        platform::IniFile ini;
        EXPECT_TRUE(ini.load(ProfileFile()));
        return ini;
    }
};

TEST_F(StartupTest, AFirstStartWritesAtOnceAndTheExitOnlyWhatChanged) {
    ASSERT_TRUE(theApp.InitInstance("-e"));
    // Taken while the program runs. NormalAbort is 0 from the start and becomes 1 at the exit, so
    // a 0 left behind tells the next start that the run did not finish. Factors is still empty
    // because changed settings are written at the exit.
    platform::IniFile during = Profile();
    EXPECT_EQ(during.get("Special", "AudioCDFileManager"), "1");
    EXPECT_EQ(during.get("Special", "NormalAbort"), "0");
    EXPECT_EQ(during.keys("Factors").size(), 0u);
    theApp.ExitInstance();

    platform::IniFile after = Profile();
    EXPECT_EQ(after.get("Special", "NormalAbort"), "1");
    // DirectSound is the default output: one buffer. The transport bar was
    // not open and the mouse-mode window neither: Flags changed.
    EXPECT_EQ(after.get("Factors", "PlayBufferNumber"), "1");
    // The profile holds the flags as decimal text: 0x40200180 without 0x40000000 is 0x200180, and
    // with 0x2000000 added it is 0x2200180, written as 35651968.
    EXPECT_EQ(after.get("Factors", "Flags"),
              std::to_string((0x40200180 & ~0x40000000) | 0x2000000));
    // Settings that kept their start value get no key at all, rather than a key with the default.
    EXPECT_FALSE(after.get("Factors", "StudioBuffer").has_value());
    EXPECT_FALSE(after.get("Paths", "HDDirectory").has_value());
    // The command gives 0 only where the tool is installed; elsewhere this cross-check is left
    // out.
    if (std::system("which crudini > /dev/null 2>&1") == 0) {
        EXPECT_EQ(Crudini(ProfileFile(), "Special", "NormalAbort"), "1");
        EXPECT_EQ(Crudini(ProfileFile(), "Factors", "PlayBufferNumber"), "1");
    }

    // A second start and exit with nothing changed leaves the file as it is.
    const std::string before = ReadFile(ProfileFile());
    // The run sets NormalAbort to 0 and back to 1, so the bytes match again only if it adds, drops
    // or reorders nothing else.
    Run("-e");
    EXPECT_EQ(ReadFile(ProfileFile()), before);
}

TEST_F(StartupTest, AValueEditedMeanwhileSurvivesUnlessTheProgramChangedIt) {
    Run("-e");
    ASSERT_TRUE(theApp.InitInstance("-e"));
    platform::IniFile edited = Profile();
    // The edit falls between the start and the exit of the running program. The exit may write the
    // keys the program changed, but not its older picture of the whole file, which would lose the
    // 4096.
    edited.setString("Factors", "StudioBuffer", "4096");
    ASSERT_TRUE(edited.save());
    theApp.ExitInstance();
    EXPECT_EQ(Profile().get("Factors", "StudioBuffer"), "4096");
}

TEST_F(StartupTest, DrivesPinnedInTheProfileTranslateStoredPaths) {
    const std::string folder = ::testing::TempDir() + "pinned-drive-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    platform::IniFile ini;
    ini.setString("Drives", "Q", folder);
    ASSERT_TRUE(ini.saveAs(ProfilePath()));
    ASSERT_TRUE(theApp.InitInstance("-e"));
    std::string path;
    // The pinned folder takes the place of "Q:" and the backslashes become slashes. The file
    // itself need not exist.
    EXPECT_TRUE(platform::Drives().translate("Q:\\HDP\\a.wav", &path));
    EXPECT_EQ(path, folder + "/HDP/a.wav");
    theApp.ExitInstance();
    // The exit takes the pinned letter away again; otherwise it would reach the tests that follow
    // in this process.
    EXPECT_FALSE(platform::Drives().translate("Q:\\HDP\\a.wav", &path));
    std::filesystem::remove_all(folder);
}

TEST_F(StartupTest, ARunThatDidNotExitAsksTheCrashQuestionInTheProgramsLanguage) {
    struct Case {
        bool english;
        const char* text;
        const char* yes;
        const char* cancel;
    };
    for (const Case& c : {Case{false, "n'a pas \xE9t\xE9 ferm\xE9", "Oui", "Annuler"},
                          Case{true, "wasn't closed properly", "Yes", "Cancel"}}) {
        std::remove(ProfileFile().c_str());
        Run("-e", false); // DirectSound chosen, no exit: the marker stays 0
        // Command 32988 switches to the English texts; without it the question comes in French.
        if (c.english)
            theApp.onCommand(32988);
        EXPECT_EQ(Profile().get("Special", "NormalAbort"), "0");
        // Forgets the calls of the first start, so that the counts below are those of the second
        // start alone.
        neighbours.calls.clear();
        platform::ScriptedModalDriver::Answer yes;
        // End code 1 is "Yes": the start then opens WaveOut in place of DirectSound and clears bit
        // 0x20 of OptionFlags2. The lambda may hold `c` by reference because the question is asked
        // inside the Run below, in the same pass of the loop.
        yes.templateId = 104;
        yes.endCode = 1;
        yes.inspect = [&c](platform::ModalRequest& r) {
            EXPECT_NE(r.value(291).find(c.text), std::string::npos) << r.value(291);
            EXPECT_EQ(r.value(1), c.yes);
            EXPECT_EQ(r.value(2), c.cancel);
        };
        driver.expect(yes);
        Run("-e");
        EXPECT_EQ(neighbours.count("WaveOut"), 1);
        EXPECT_EQ(neighbours.count("DirectSound"), 0);
        EXPECT_EQ(OptionFlags2 & 0x20, 0u);
    }
}

TEST_F(StartupTest, ASecondStartAsksNoCrashQuestionAndLeavesTheFirstsMarker) {
    // The first instance runs: its marker is 0 and it holds the lock.
    platform::SingleInstance first("Briv40", platform::DataFolder("Brivio"));
    // While `first` holds the lock, the start below counts as a second instance. The 0 it finds in
    // the profile then belongs to a running program, not to a crashed one.
    ASSERT_TRUE(first.acquire());
    platform::IniFile ini;
    ini.setString("Special", "NormalAbort", "0");
    std::filesystem::create_directories(std::filesystem::path(ProfileFile()).parent_path());
    ASSERT_TRUE(ini.saveAs(ProfileFile()));
    Run("-e");
    EXPECT_TRUE(driver.seen().empty());
    EXPECT_EQ(neighbours.count("DirectSound"), 1);
    // This run did exit, yet the marker is still 0. A 1 here would hide a later crash of the first
    // instance.
    EXPECT_EQ(Profile().get("Special", "NormalAbort"), "0");
}

TEST_F(StartupTest, CancellingTheCrashQuestionKeepsDirectSound) {
    Run("-e", false);
    // End code 2 is Cancel. The output choice stays, so the start before the question and the one
    // after it open DirectSound once each, which makes the count of 2.
    driver.expectDialog(104, 2);
    Run("-e", false);
    EXPECT_EQ(neighbours.count("DirectSound"), 2);
    theApp.ExitInstance();
}

TEST_F(StartupTest, WaveOutAfterACrashAsksNothing) {
    // Flags2 of 0 has bit 0x20 clear, so WaveOut is already chosen. That is the change the
    // question offers, so it is left out although the marker says the last run did not finish, and
    // no answer is queued for it.
    platform::IniFile ini;
    ini.setString("Factors", "Flags2", "0");
    ini.setString("Special", "NormalAbort", "0");
    std::filesystem::create_directories(std::filesystem::path(ProfileFile()).parent_path());
    ASSERT_TRUE(ini.saveAs(ProfileFile()));
    Run("-e");
    EXPECT_EQ(neighbours.count("WaveOut"), 1);
}

// An empty line asks for a new project, -e and /Egal ask for nothing, and the other lines are
// taken as file names. That holds even for -x and for a name without a folder, neither of which
// has to exist.
TEST_F(StartupTest, TheCommandLineChoosesNewProjectNothingOrAFile) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // An absolute path whose first folder begins with "e" is a file, not the
    // option, when it exists ("/etc" does on every system; nothing is
    // written there). A song file of the test's own folder is opened too.
    const std::string folder = ::testing::TempDir() + "startup-test-" + std::to_string(getpid());
    const std::string song = folder + "/song.vip";
    std::filesystem::create_directories(folder);
    std::ofstream(song) << "x";
    // Kept in a variable because the Case below stores only the pointer from c_str(), which must
    // stay valid through the loop.
    const std::string openSong = "Open " + song;
    for (const Case& c :
         {Case{"", "NewProject"}, Case{"-e", nullptr}, Case{"/Egal", nullptr},
          Case{"/etc", "Open /etc"}, Case{"-x", "Open -x"}, Case{"song.vip", "Open song.vip"},
          Case{song.c_str(), openSong.c_str()}}) {
        neighbours.calls.clear();
        Run(c.line);
        bool newProject = neighbours.count("NewProject") == 1;
        bool opened = false;
        // rfind with position 0 matches only at the beginning of the call's text, so "Open "
        // further on does not count.
        for (const auto& call : neighbours.calls)
            opened |= call.rfind("Open ", 0) == 0;
        // A null expectation means that the start leaves the frame empty: neither a new project
        // nor an opened file.
        if (!c.expected) {
            EXPECT_FALSE(newProject || opened) << c.line;
        } else {
            EXPECT_EQ(neighbours.count(c.expected), 1) << c.line;
        }
    }
    std::filesystem::remove_all(folder);
}

// Names come from the system in UTF-8 and reach the program in its code
// page; one the code page cannot hold is refused with one message.
TEST_F(StartupTest, NamesFromTheCommandLineAndTheFileDialogReachTheProgramInItsCodePage) {
    // The two UTF-8 bytes C3 A9 arrive as the single code page byte E9.
    Run("caf\xC3\xA9.wav", false);
    EXPECT_EQ(neighbours.count("Open caf\xE9.wav"), 1);
    theApp.ExitInstance();

    neighbours.calls.clear();
    platform::ScriptedModalDriver::Answer refused;
    refused.kind = platform::ModalKind::MessageBox;
    refused.inspect = [](platform::ModalRequest& r) {
        EXPECT_NE(r.text.find("ne peut pas lire"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("a?b.wav"), std::string::npos) << r.text;
    };
    driver.expect(refused);
    // The arrow E2 86 92 has no place in the code page, so the message shows it as a question
    // mark. The literal is split because the b after \x92 would be read as another hex digit.
    Run("a\xE2\x86\x92"
        "b.wav",
        false);
    // A refused name must not be opened in its altered form either.
    for (const auto& call : neighbours.calls)
        EXPECT_NE(call.rfind("Open ", 0), 0u) << call;

    struct Case {
        const char* chosen;
        bool accepted;
        const char* path;
    };
    for (const Case& c :
         {Case{"/tmp/caf\xC3\xA9.wav", true, "/tmp/caf\xE9.wav"}, Case{"/tmp/\xE2\x86\x92"
                                                                       ".wav",
                                                                       false, ""}}) {
        platform::ScriptedModalDriver::Answer file;
        file.kind = platform::ModalKind::FileDialog;
        file.result = c.chosen;
        // Answers are queued in the order the windows come: the file dialog first, then the
        // message box that refuses its name.
        driver.expect(file);
        if (!c.accepted)
            driver.expectMessageBox(platform::IDOK);
        FileDialogRequest r;
        EXPECT_EQ(CurrentServices().RunFileDialog(r), c.accepted) << c.chosen;
        EXPECT_STREQ(r.path, c.path);
    }
    // One message box for the refused command line, a file dialog for the accepted name, and a
    // file dialog with its message box for the refused one make 4.
    EXPECT_EQ(driver.seen().size(), 4u);
    theApp.ExitInstance();
}

TEST_F(StartupTest, TheFrameStandsWithItsBarsAndTimer) {
    Run("-e", false);
    CMainFrame* f = g_pMainFrame;
    EXPECT_TRUE(f->hasTimer(CMainFrame::kTimerId));
    ASSERT_NE(MenuBar, nullptr);
    // The menu bar fills the client width and ends at y 17, where the tool buttons begin.
    EXPECT_EQ(MenuBar->windowRect(), (platform::Rect{0, 0, f->clientRect().width(), 17}));
    EXPECT_EQ(f->ToolButton(17)->windowRect(), (platform::Rect{496, 17, 566, 43}));
    // Colour buttons are 21 pixels wide and start at x 143, so button 20 runs from 143 + 20 * 21 =
    // 563 to 584.
    EXPECT_EQ(f->ColorButton(20)->windowRect(), (platform::Rect{143 + 420, 0, 143 + 441, 21}));
    EXPECT_FALSE(f->ColorBar()->isVisible());
    // The close caption button sits at the window's right edge, inside the
    // frame border.
    platform::Rect close = f->CaptionButtonRect(0);
    EXPECT_EQ(close.right, f->windowRect().width() - 4);
    EXPECT_EQ(close.top, 4);

    // Showing the bar has three effects that must agree: the window appears, bit 0x8000000 of
    // OptionFlags is set and the menu entry gets its check mark.
    f->sendMessage(platform::WM_COMMAND, 33307, 0);
    EXPECT_TRUE(f->ColorBar()->isVisible());
    EXPECT_NE(OptionFlags & 0x8000000, 0u);
    platform::CmdUI ui(33307);
    EXPECT_TRUE(f->routeUpdateCommandUI(ui));
    EXPECT_EQ(ui.checked(), 1);

    // With no document open, new project reaches the frame.
    f->sendMessage(platform::WM_COMMAND, 33070, 0);
    EXPECT_EQ(neighbours.count("NewProject"), 1);
    platform::CmdUI load(33071);
    EXPECT_TRUE(f->routeUpdateCommandUI(load));
    EXPECT_TRUE(load.enabled());
    theApp.ExitInstance();
}

TEST_F(StartupTest, TheCaptionButtonsActOnTheFlaggedButtonAtTheRelease) {
    Run("-e", false);
    CMainFrame* f = g_pMainFrame;
    // Presses a caption button two pixels inside its corner. CaptionButtonRect counts from the
    // window's corner while WM_NCLBUTTONDOWN carries screen coordinates, so the window's screen
    // position is added. The later mouse messages carry client coordinates, so the returned point
    // has the non-client margins taken off; its y can be negative, since the caption lies above
    // the client area.
    auto pressAt = [&](int which) {
        platform::Rect r = f->CaptionButtonRect(which);
        platform::Rect s = f->screenRect();
        f->sendMessage(platform::WM_NCLBUTTONDOWN, platform::HTCAPTION,
                       platform::MakeLParam(s.left + r.left + 2, s.top + r.top + 2));
        return platform::Point{r.left + 2 - f->nonClientMargins().left,
                               r.top + 2 - f->nonClientMargins().top};
    };
    // Leaving the strip of buttons cancels: the release does nothing.
    platform::Point close = pressAt(0);
    f->sendMessage(platform::WM_MOUSEMOVE, platform::MK_LBUTTON,
                   platform::MakeLParam(close.x - 300, close.y));
    f->sendMessage(platform::WM_LBUTTONUP, 0, platform::MakeLParam(close.x - 300, close.y));
    EXPECT_TRUE(f->exists());
    // Sliding onto the maximise button flags that one; the release acts on it.
    pressAt(0);
    platform::Rect max = f->CaptionButtonRect(1);
    platform::Point onMax{max.left + 2 - f->nonClientMargins().left, close.y};
    f->sendMessage(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, platform::LParamFromPoint(onMax));
    f->sendMessage(platform::WM_LBUTTONUP, 0, platform::LParamFromPoint(onMax));
    EXPECT_TRUE(f->isZoomed());
    EXPECT_TRUE(f->exists());
    // Pressed and released on the close button: the frame closes.
    close = pressAt(0);
    f->sendMessage(platform::WM_LBUTTONUP, 0, platform::LParamFromPoint(close));
    // The frame object outlives its window, so it can still be asked here, and ExitInstance still
    // has to follow.
    EXPECT_FALSE(f->exists());
    theApp.ExitInstance();
}

TEST_F(StartupTest, TheAnalyserStartsFromItsSettingOrAsksToRetry) {
    Run("-e", false);
    // An empty path brings up the question instead of starting a program.
    std::snprintf(AnalyserPath, sizeof AnalyserPath, "%s", "");
    // No path: the retry question; retry with a path set in between.
    platform::ScriptedModalDriver::Answer retry;
    retry.templateId = 104;
    retry.endCode = 1;
    // Runs while the question is open. The retry finds the new path, so it has to read the setting
    // again and not reuse the empty one.
    retry.inspect = [](platform::ModalRequest&) {
        EXPECT_TRUE(WriteProfileString("Paths", "AnalyserPath", "/usr/bin/analyser"));
    };
    driver.expect(retry);
    g_pMainFrame->sendMessage(platform::WM_COMMAND, 301, 0);
    ASSERT_EQ(neighbours.started.size(), 1u);
    EXPECT_EQ(neighbours.started[0], std::vector<std::string>{"/usr/bin/analyser"});
    EXPECT_EQ(neighbours.count("CloseAllPlayUnits"), 1);

    // While something plays, the same command stops the playback and starts nothing, so the list
    // still holds the one program from before.
    neighbours.playing = true;
    g_pMainFrame->sendMessage(platform::WM_COMMAND, 301, 0);
    EXPECT_EQ(neighbours.count("StopPlayback"), 1);
    EXPECT_EQ(neighbours.started.size(), 1u);
    theApp.ExitInstance();
}

TEST_F(StartupTest, ClosingIsRefusedWhileAProjectKeepsItOpen) {
    Run("-e", false);
    // With closeAll at 0 the projects refuse to close, and the frame must ignore WM_CLOSE. With 1
    // the same message destroys it.
    neighbours.closeAll = 0;
    g_pMainFrame->sendMessage(platform::WM_CLOSE, 0, 0);
    EXPECT_TRUE(g_pMainFrame->exists());
    neighbours.closeAll = 1;
    g_pMainFrame->sendMessage(platform::WM_CLOSE, 0, 0);
    EXPECT_FALSE(g_pMainFrame->exists());
    theApp.ExitInstance();
}

TEST_F(StartupTest, TheLanguageModuleIsLoadedFromTheResourceFolder) {
    Run("-e", false);
    // Text 1948 serves as the probe: the built-in texts give "Annuler", the loaded module gives
    // "Cancel". Switching to false frees the module, and the lookup falls back to the built-in
    // text.
    EXPECT_EQ(std::string(LoadResString(1948)), "Annuler");
    EXPECT_TRUE(theApp.SwitchLanguageDll(true));
    EXPECT_EQ(std::string(LoadResString(1948)), "Cancel");
    EXPECT_TRUE(theApp.SwitchLanguageDll(true)); // frees the first, loads again
    EXPECT_TRUE(theApp.SwitchLanguageDll(false));
    EXPECT_FALSE(theApp.LanguageLoaded());
    EXPECT_EQ(std::string(LoadResString(1948)), "Annuler");
    theApp.ExitInstance();
}

TEST_F(StartupTest, TheChosenLanguageIsKeptForTheNextStart) {
    Run("-e", false);
    // 32988 chooses English and 32987 the built-in texts. Each choice is made in one run and
    // checked in the next, because a check in the same run would not show that it was kept.
    theApp.onCommand(32988);
    theApp.ExitInstance();
    Run("-e", false);
    EXPECT_TRUE(theApp.LanguageLoaded());
    EXPECT_EQ(std::string(LoadResString(1948)), "Cancel");
    theApp.onCommand(32987);
    theApp.ExitInstance();
    Run("-e", false);
    EXPECT_FALSE(theApp.LanguageLoaded());
    EXPECT_EQ(std::string(LoadResString(1948)), "Annuler");
    theApp.ExitInstance();
}

// The first start speaks the desktop's language where the built-in texts
// have it and English elsewhere; the next start keeps that choice.
TEST_F(StartupTest, TheFirstStartTakesEnglishUnlessTheDesktopSpeaksFrenchOrGerman) {
    struct Case {
        const char* messages;
        bool english;
        const char* cancel;
    };
    const Case cases[] = {{"en_US.UTF-8", true, "Cancel"},
                          {"fr_FR.UTF-8", false, "Annuler"},
                          {"de_DE.UTF-8", false, "Annuler"},
                          {"C", true, "Cancel"},
                          {"it_IT.UTF-8", true, "Cancel"}};
    // Copied into a string because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::string saved = std::getenv("LC_MESSAGES") ? std::getenv("LC_MESSAGES") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messages);
        // Without the profile each pass is a first start again; with it, the language of the pass
        // before would be kept.
        std::remove(ProfileFile().c_str());
        setenv("LC_MESSAGES", c.messages, 1);
        Run("-e", false);
        EXPECT_EQ(theApp.LanguageLoaded(), c.english);
        EXPECT_EQ(std::string(LoadResString(IDS_BUTTON_CANCEL)), c.cancel);
        // The file menu has no text of the other language.
        const platform::MenuResource* file = platform::CurrentResources()->script().menu(4);
        ASSERT_NE(file, nullptr);
        const platform::MenuItem& items = file->items.front();
        for (const platform::MenuItem& i : items.items)
            if (i.id == ID_FTP_CONNECT) {
                EXPECT_EQ(i.text,
                          c.english ? "Connect to ftp server..." : "Mit FTP-Server verbinden...");
            }
        theApp.ExitInstance();
        // A desktop speaking another language later changes nothing.
        setenv("LC_MESSAGES", c.english ? "fr_FR.UTF-8" : "en_US.UTF-8", 1);
        Run("-e");
        EXPECT_EQ(Profile().get("Special", "EnglishTexts"), c.english ? "1" : "0");
    }
    // The last pass left LC_MESSAGES at fr_FR after choosing English for it_IT, so English has to
    // come from the kept choice here.
    Run("-e", false);
    EXPECT_EQ(theApp.LanguageLoaded(), cases[std::size(cases) - 1].english);
    theApp.ExitInstance();
    setenv("LC_MESSAGES", saved.c_str(), 1);
    std::remove(ProfileFile().c_str());
}

// Message boxes and the standard dialogs' buttons follow the program's
// language, not the window system's.
TEST_F(StartupTest, MessageBoxButtonsSpeakTheProgramsLanguage) {
    for (bool english : {false, true}) {
        Run("-e", false);
        theApp.onCommand(english ? 32988 : 32987);
        // OK reads the same in both languages, so the other four codes tell them apart. The text
        // of Retry is split because the e after \xE9 would be read as a hex digit.
        const struct {
            int code;
            const char* french;
            const char* english;
        } buttons[] = {{platform::IDOK, "OK", "OK"},
                       {platform::IDCANCEL, "Annuler", "Cancel"},
                       {platform::IDYES, "Oui", "Yes"},
                       {platform::IDNO, "Non", "No"},
                       {platform::IDRETRY,
                        "R\xE9"
                        "essayer",
                        "Retry"}};
        for (const auto& b : buttons)
            EXPECT_EQ(platform::ButtonText(b.code), english ? b.english : b.french) << b.code;
        theApp.ExitInstance();
    }
}

TEST_F(StartupTest, AltWithATitlesLetterOpensItsMenuFromTheFrame) {
    Run("-e", false);
    ASSERT_NE(MenuBar, nullptr);
    // Fichier, Adapter, Effets, Fenêtre, Aide: a repeated letter goes round.
    EXPECT_EQ(MenuBar->TitleOfLetter('F', -1), 0);
    // The second argument is the title to search on from, and -1 begins with the first. After
    // title 0 the next F is title 3, after title 3 the next A is title 4, and a letter that begins
    // no title gives -1.
    EXPECT_EQ(MenuBar->TitleOfLetter('F', 0), 3);
    EXPECT_EQ(MenuBar->TitleOfLetter('A', 3), 4);
    EXPECT_EQ(MenuBar->TitleOfLetter('Q', 0), -1);
    // Queued before the key, because the menu opens inside preTranslateMessage.
    driver.expect({platform::ModalKind::PopupMenu, 0, 0, {}, {}, {}});
    // The message carries just the letter; Alt is seen through the key state. It has to be
    // released before the Ctrl case, or Q would arrive with both keys down.
    platform::SetAsyncKeyState(platform::VK_MENU, true);
    EXPECT_TRUE(g_pMainFrame->preTranslateMessage(platform::WM_KEYDOWN, 'E', 1));
    // Ctrl+Q is no key of the arranger.
    platform::SetAsyncKeyState(platform::VK_MENU, false);
    platform::SetAsyncKeyState(platform::VK_CONTROL, true);
    EXPECT_FALSE(g_pMainFrame->preTranslateMessage(platform::WM_KEYDOWN, 'Q', 1));
    platform::SetAsyncKeyState(platform::VK_CONTROL, false);
    EXPECT_EQ(driver.seen().size(), 1u);
    theApp.ExitInstance();
}

TEST(AppRoutines, HelpIdsPathsLinesAndTheFileLimit) {
    EXPECT_EQ(CQav4App::RemapHelpId(0x40002), 0x20002u);
    // Ten ids, 0x158E8 to 0x158F1 inclusive, share one help id; an id without a rule, such as
    // 0x12345, comes back unchanged.
    for (uint32_t id = 0x158E8; id <= 0x158F1; ++id)
        EXPECT_EQ(CQav4App::RemapHelpId(id), 0x10186u);
    EXPECT_EQ(CQav4App::RemapHelpId(0x1E133), 0x5069Cu);
    EXPECT_EQ(CQav4App::RemapHelpId(0x12345), 0x12345u);

    // Writable arrays, because ComparePaths cuts the trailing backslash in place. The comparison
    // ignores case, so the two are equal.
    char a[] = "C:\\HDP\\", b[] = "c:\\hdp";
    EXPECT_EQ(ComparePaths(a, b), 0);
    EXPECT_STREQ(a, "C:\\HDP");

    char line[32];
    const char* text = "Prompt\nTip";
    // A start of -1 means before the first character. The returned end of one line is passed in to
    // get the next.
    int end = NextTextLine(text, line, sizeof line, -1);
    EXPECT_STREQ(line, "Prompt");
    NextTextLine(text, line, sizeof line, end);
    EXPECT_STREQ(line, "Tip");

    struct rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    rlim_t before = lim.rlim_cur;
    // Raises the soft limit towards 254 but not above the hard limit, and does not lower it: 1024
    // stays 1024, 100 under a hard limit of 4096 becomes 254, and 100 under 200 becomes 200.
    RaiseFileHandleLimit(254);
    getrlimit(RLIMIT_NOFILE, &lim);
    EXPECT_EQ(lim.rlim_cur, std::max<rlim_t>(before, std::min<rlim_t>(254, lim.rlim_max)));
}

} // namespace

// Gives the program a home folder and a working folder of its own, so that a test can see where a
// folder gets created. HOME and the working folder belong to the whole process, so TearDown must
// put both back.
class StoredFolderStartupTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        root = std::filesystem::path(::testing::TempDir()) /
               ("startup-folders-" + std::to_string(getpid()));
        // Anything left from an earlier run would spoil the is_empty checks.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(root / "work");
        const char* home = std::getenv("HOME");
        oldHome = home ? home : "";
        setenv("HOME", (root / "home").c_str(), 1);
        oldWork = std::filesystem::current_path();
        std::filesystem::current_path(root / "work");
    }
    void TearDown() override {
        // The working folder is left before it is deleted; the base class comes last, in the
        // reverse order of SetUp.
        std::filesystem::current_path(oldWork);
        setenv("HOME", oldHome.c_str(), 1);
        std::filesystem::remove_all(root);
        StartupTest::TearDown();
    }
    // Puts a profile in place of the one the base SetUp removed. It must be called before Run,
    // since the start reads the settings.
    void WriteProfile(const char* text) {
        std::filesystem::create_directories(std::filesystem::path(ProfileFile()).parent_path());
        platform::IniFile ini;
        ini.parse(text);
        ASSERT_TRUE(ini.saveAs(ProfileFile()));
    }
    std::filesystem::path root;
    std::string oldHome;
    std::filesystem::path oldWork;
};

TEST_F(StoredFolderStartupTest, TheHdFolderOfADriveLetterIsTheHomeFoldersAndNothingIsMadeHere) {
    WriteProfile("[Paths]\nHDDirectory=C:\\HDP\\\n");
    Run("-e");
    EXPECT_EQ(std::string(HDDirectory), (root / "home" / "HDP").string());
    EXPECT_TRUE(std::filesystem::is_directory(root / "home" / "HDP"));
    // On Linux a backslash is an ordinary character in a file name, so a stored path used
    // untranslated would show up as an odd entry in the working folder.
    EXPECT_TRUE(std::filesystem::is_empty(root / "work"));
}

TEST_F(StoredFolderStartupTest, ALetterWithoutADriveFallsBackToTheDefaultWithAMessage) {
    // No drive is defined for Q, so the program reports the path as the profile holds it and goes
    // on with the default folder.
    WriteProfile("[Paths]\nHDDirectory=Q:\\HDP\\\n");
    platform::ScriptedModalDriver::Answer ok;
    ok.kind = platform::ModalKind::MessageBox;
    ok.inspect = [](platform::ModalRequest& r) {
        EXPECT_NE(r.text.find("Q:\\HDP\\"), std::string::npos) << r.text;
    };
    driver.expect(ok);
    Run("-e");
    // An answer still pending would mean that the message did not come.
    EXPECT_EQ(driver.pending(), 0u);
    // Needs XDG_DATA_HOME to be set, since a string cannot be made from a null pointer.
    EXPECT_EQ(std::string(HDDirectory), std::string(std::getenv("XDG_DATA_HOME")) + "/Brivio/hdp");
    EXPECT_TRUE(std::filesystem::is_empty(root / "work"));
}
