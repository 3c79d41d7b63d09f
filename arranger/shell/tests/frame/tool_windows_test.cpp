/*
 * Exercises the shell's smaller windows: the mouse mode palette, the transport bar, tool tips, the
 * tiled client area, the splash screen, the timed notice, the file dialog and the mixer knob.
 * Input goes in as window messages, and results are read from global state, button checks, drawn
 * pixels or recorded calls. Modal dialogs and popups are answered by a scripted driver whose
 * pending count must return to zero, and time comes from a fake clock. The palette and the
 * transport are global windows opened and closed by toggles, so the fixture closes whatever a test
 * leaves open and restores the global options.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "arranger/model/project/view/mouse_modes.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/shell/controls/curve_ctrl.h"
#include "arranger/shell/controls/tool_tip_text.h"
#include "arranger/shell/dialogs/common/timed_notice_dlg.h"
#include "arranger/shell/dialogs/media/qav_file_dialog.h"
#include "arranger/shell/dialogs/objects/mouse_mode_dlg.h"
#include "arranger/shell/dialogs/playback/transport_dialog.h"
#include "arranger/shell/frame/program/splash.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "arranger/shell/host/skin.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/windows/window_services.h"
#include "resources/arranger/resource.h"

// Declared outside the unnamed namespace, because inside it these names would mean other variables
// local to this file.
extern int32_t MouseModiLeftPos, MouseModiTopPos;

namespace {

using namespace platform;

// The bit of OptionFlags2 that turns tool tips on; with it cleared, the transport's buttons answer
// an empty tip.
constexpr uint32_t kFlag2ToolTips = 0x08;

// A click on a skinned button as the mouse gives it, the posted command
// delivered.
void Click(Window* w) {
    w->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(3, 3));
    w->sendMessage(WM_LBUTTONUP, 0, MakeLParam(3, 3));
    // Without these passes the mode word would still be the old one when the caller compares it.
    for (int i = 0; i < 3; ++i)
        UiApplication::processEvents();
}

class ToolWindowsTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        savedFlags2 = OptionFlags2;
        OptionFlags2 |= kFlag2ToolTips;
    }
    void TearDown() override {
        // Toggling a closed window would open it, so each is toggled only when its global pointer
        // is set.
        if (MouseModeDialog)
            ::ToggleMouseModeWindow();
        if (TransportDialog)
            ::ToggleTransportDialog();
        OptionFlags2 = savedFlags2;
        // The mode word is global and the tests write it directly, so it goes back to its start
        // value for the next test.
        MouseMode = kMouseModeStart;
        ArrangeWindowTest::TearDown();
    }
    static bool Checked(int command) {
        CmdUI ui(command);
        // An unrouted command is a failure of its own here. EXPECT is used because ASSERT can't be
        // used in a function that returns a value.
        EXPECT_TRUE(g_pMainFrame->routeUpdateCommandUI(ui)) << command;
        return ui.checked() == 1;
    }
    uint32_t savedFlags2 = 0;
};

TEST_F(ToolWindowsTest, MouseModeButtonsAndMenuChecksFollowTheMode) {
    // The stored position lies off the screen, so the window has to open at 0, 0 instead.
    MouseModiLeftPos = -30;
    MouseModiTopPos = -5;
    ::ToggleMouseModeWindow();
    ASSERT_NE(MouseModeDialog, nullptr);
    EXPECT_TRUE(Checked(ID_MOUSE_MODES));
    const Rect r = MouseModeDialog->screenRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(MouseModeDialog->clientRect().width(), 56);

    // Negative values can't collide with button ids, so a positive action always means a click.
    // kWord performs no action and just tests the checks for the given word.
    constexpr int kClose = -1, kWord = -2;
    const struct {
        const char* what;
        int action;    // a button, kClose or kWord
        uint32_t word; // the word set before the action
        // Each expected word is 2 plus at most one further bit: 2050 is 2 + 2048, 4098 is 2 + 4096
        // and 1026 is 2 + 1024. Clicking the active mode's button drops that bit again, so 2050
        // becomes 2.
        uint32_t expectWord;
        std::set<int> buttons;  // the buttons checked after it
        std::set<int> commands; // the mouse-mode commands checked after it
    } steps[] = {
        {"the checked standard button sends 33270 again", 482, 0, 2, {482}, {33011, 33270}},
        {"cut", 484, 2, 2050, {484}, {33351}},
        {"help neither stays nor changes the mode", 483, 2050, 2050, {484}, {33351}},
        {"the current mode's button returns to standard", 484, 2050, 2, {482}, {33011, 33270}},
        {"delete", 491, 2, 4098, {491}, {33348}},
        {"preview", 486, 4098, 8194, {486}, {33353}},
        {"scrub", 487, 8194, 32770, {487}, {33369}},
        {"cut again", 484, 32770, 2050, {484}, {33351}},
        {"closing in cut mode returns to standard", kClose, 2050, 2, {}, {33011, 33270}},
        {"ripple all checks only its own", kWord, 1026, 1026, {}, {33349}},
        {"ripple one track", kWord, 514, 514, {}, {33350}},
    };
    for (const auto& s : steps) {
        // Writing the word makes each step independent of the last one's mode. The palette's state
        // does carry over: the closing step leaves it closed, so the two steps after it check the
        // menu commands alone.
        MouseMode = s.word;
        if (s.action == kClose)
            ::ToggleMouseModeWindow();
        else if (s.action > 0)
            Click(MouseModeDialog->Button(s.action));
        EXPECT_EQ(MouseMode, s.expectWord) << s.what;
        // The pointer is null once the closing step has run, so there are no buttons to compare.
        if (MouseModeDialog) {
            for (const MouseModeButton& b : kMouseModeButtonTable)
                EXPECT_EQ(MouseModeDialog->Button(b.control)->GetCheck(),
                          s.buttons.count(b.control) ? 1 : 0)
                    << s.what << ": button " << b.control;
        }
        for (const MouseModeCommand& c : kMouseModeCommands)
            EXPECT_EQ(Checked(c.command), s.commands.count(c.command) == 1)
                << s.what << ": command " << c.command;
    }
    EXPECT_EQ(MouseModeDialog, nullptr);
    EXPECT_FALSE(Checked(ID_MOUSE_MODES));
    // Enter and Esc leave both tool windows open.
    ::ToggleMouseModeWindow();
    ::ToggleTransportDialog();
    // Enter and Esc reach a dialog as IDOK and IDCANCEL, which an ordinary dialog answers by
    // closing.
    for (Window* w : {static_cast<Window*>(MouseModeDialog), static_cast<Window*>(TransportDialog)})
        for (int key : {IDOK, IDCANCEL})
            w->sendMessage(WM_COMMAND, MakeCommandWParam(key, BN_CLICKED), 0);
    EXPECT_NE(MouseModeDialog, nullptr);
    EXPECT_NE(TransportDialog, nullptr);
    // The corrected position has replaced the -30 set at the start.
    EXPECT_EQ(MouseModiLeftPos, 0);
}

// The text up to the first line break is the prompt, the text up to a second one is the tip, and
// anything after that is dropped. Without a line break the whole text is the prompt.
TEST_F(ToolWindowsTest, TipsSplitThePromptForTheStatusFieldFromTheTip) {
    const struct {
        const char* text;
        const char* prompt;
        const char* tip;
    } splits[] = {
        {"Cut objects\nCut", "Cut objects", "Cut"},
        {"Only a prompt", "Only a prompt", ""},
        {"Prompt\nTip\nmore", "Prompt", "Tip"},
        {"", "", ""},
    };
    for (const auto& s : splits) {
        const ToolTipTexts t = SplitToolTipText(s.text);
        EXPECT_EQ(t.prompt, s.prompt) << s.text;
        EXPECT_EQ(t.tip, s.tip) << s.text;
    }
    // The tip is cut to 79 characters, which with the terminator fill the 80 characters of a Win32
    // tip text.
    EXPECT_EQ(SplitToolTipText("P\n" + std::string(120, 'x')).tip.size(), 79u);

    ::ToggleMouseModeWindow();
    ASSERT_NE(MouseModeDialog, nullptr);
    // One request does both jobs: it returns the tip and puts the prompt into the menu bar's
    // status field, which the next check reads.
    EXPECT_EQ(RequestToolTip(MouseModeDialog->Button(484)), "Couper");
    ASSERT_NE(MenuBar, nullptr);
    // The interface strings are in code page 1252 while this source is UTF-8, so accented text is
    // converted before comparing.
    EXPECT_EQ(MenuBar->StatusText(), Cp1252FromUtf8("Couper les objets à l'endroit du clic"));
    // Without a string the tip is empty and the status field cleared; id 0
    // gets nothing.
    ToolTipRequest none;
    none.hdr.from = MouseModeDialog->item(485);
    ASSERT_NE(none.hdr.from, nullptr);
    EXPECT_EQ(AnswerToolTipFromStrings(none), 1);
    EXPECT_STREQ(none.text, "");
    EXPECT_STREQ(MenuBar->StatusText(), "");
    ToolTipRequest zero;
    zero.hdr.from = MouseModeDialog;
    const int savedId = MouseModeDialog->id();
    // No control here has id 0, so the palette itself poses as one and gets its own id back
    // afterwards.
    MouseModeDialog->setId(0);
    EXPECT_EQ(AnswerToolTipFromStrings(zero), 0);
    MouseModeDialog->setId(savedId);
    ToolTipRequest byId;
    // Button 484 has a string, as shown above, so the 0 returned comes from the cleared flags
    // alone.
    byId.flags = 0;
    byId.hdr.from = MouseModeDialog->Button(484);
    EXPECT_EQ(AnswerToolTipFromStrings(byId), 0);

    // The transport's tips are its own strings, only while tips are on.
    ::ToggleTransportDialog();
    ASSERT_NE(TransportDialog, nullptr);
    EXPECT_EQ(RequestToolTip(TransportDialog->Button(375)), "Lecture simple");
    EXPECT_EQ(RequestToolTip(TransportDialog->Button(373)),
              Cp1252FromUtf8("Marqueur de début une image en arrière"));
    ::ToggleTransportDialog();
    // The bar is closed before the bit changes and opened again after it, so the window under test
    // was created with tips off.
    OptionFlags2 &= ~kFlag2ToolTips;
    ::ToggleTransportDialog();
    EXPECT_EQ(RequestToolTip(TransportDialog->Button(375)), "");
}

TEST_F(ToolWindowsTest, TransportCloseButtonMenusAndAccelerators) {
    ::ToggleTransportDialog();
    ASSERT_NE(TransportDialog, nullptr);
    const Rect close = TransportDialog->CloseButtonRect(18);
    ASSERT_GT(close.width(), 0);
    // This point is in screen coordinates, as the non-client press messages expect; the release
    // further down needs client coordinates and is converted.
    const Point inside{close.left + 2, close.top + 2};
    // Pressed, moved off and released: the bar stays.
    TransportDialog->sendMessage(WM_NCLBUTTONDOWN, HTCAPTION, LParamFromPoint(inside));
    EXPECT_TRUE(TransportDialog->closePressed());
    // The point 5, 30 is in client coordinates and off the button, so the release there drops the
    // pressed state without closing.
    TransportDialog->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(5, 30));
    TransportDialog->sendMessage(WM_LBUTTONUP, 0, MakeLParam(5, 30));
    ASSERT_NE(TransportDialog, nullptr);
    EXPECT_FALSE(TransportDialog->closePressed());

    // The displays' menus; elsewhere none.
    const Rect tempo = TransportDialog->TempoDisplay().windowRect();
    const Rect grid = TransportDialog->GridDisplay().windowRect();
    EXPECT_EQ(TransportDialog->DisplayMenuAt({tempo.left + 2, tempo.top + 2}), 454);
    EXPECT_EQ(TransportDialog->DisplayMenuAt({grid.left + 2, grid.top + 2}), 486);
    EXPECT_EQ(TransportDialog->DisplayMenuAt({150, 50}), 0);
    // Just one popup is scripted. The first right click uses it up; the second, at a point where
    // no menu belongs, must open none.
    driver.expect({ModalKind::PopupMenu, 0, 0, {}, {}, {}});
    // The click lands on the display, which lets it through to the bar.
    TransportDialog->TempoDisplay().sendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(2, 2));
    TransportDialog->sendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(150, 50));
    EXPECT_EQ(driver.pending(), 0u);

    // The frame's accelerators work while the bar has the keys: T toggles it.
    neighbours.calls.clear();
    // True means the key was consumed as an accelerator. The resulting command is counted only
    // after Settle() has let it arrive.
    EXPECT_TRUE(TransportDialog->preTranslateMessage(WM_KEYDOWN, 'T', 1));
    Settle();
    EXPECT_EQ(neighbours.count("Transport"), 1);

    // Pressed and released on the button: closed.
    TransportDialog->sendMessage(WM_NCLBUTTONDOWN, HTCAPTION, LParamFromPoint(inside));
    const Point at = TransportDialog->screenToClient(inside);
    TransportDialog->sendMessage(WM_LBUTTONUP, 0, MakeLParam(at.x, at.y));
    EXPECT_EQ(TransportDialog, nullptr);
}

// Checks the layout in two steps: the pictures must not overlap in pairs, and a hit test on each
// picture's corners must return its own button. The second step catches a neighbour's transparent
// margin lying over a picture, which the first can't see.
TEST_F(ToolWindowsTest, TransportPicturesLieApartAndEachTakesTheClicksOnIt) {
    ::ToggleTransportDialog();
    ASSERT_NE(TransportDialog, nullptr);
    Settle();
    struct Shown {
        int control;
        Rect picture; // in the bar's client area
    };
    std::vector<Shown> shown;
    for (const TransportButton& t : kTransportTable) {
        CRepeatButton* b = TransportDialog->Button(t.control);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->windowRect(), Rect::fromSize(t.x, t.y, t.width, t.height)) << t.control;
        // The picture's rectangle is relative to its button, so the button's table position is
        // added to compare pictures within the bar.
        const Rect p = b->PictureRect();
        ASSERT_FALSE(p.empty()) << t.control;
        shown.push_back({t.control, p.offset(t.x, t.y)});
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a picture with itself.
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i].picture.intersects(shown[j].picture))
                << shown[i].control << " and " << shown[j].control;
        // Every corner of a picture reaches its own button.
        const Rect& r = shown[i].picture;
        for (Point p : {Point{r.left, r.top}, Point{r.right - 1, r.top},
                        Point{r.left, r.bottom - 1}, Point{r.right - 1, r.bottom - 1}})
            EXPECT_EQ(WindowFromPoint(TransportDialog->clientToScreen(p)),
                      TransportDialog->Button(shown[i].control))
                << shown[i].control << " at " << p.x << "," << p.y;
    }
}

TEST_F(ToolWindowsTest, TheClientAreaTilesTheBackgroundWithLinesAtTheEdges) {
    const CDIB* tile = g_pMainFrame->Skin(SKIN_MAINFRAM);
    ASSERT_TRUE(tile && tile->HasPicture());
    Window& client = g_pMainFrame->MdiClient();
    client.invalidate();
    Image img = client.image();
    ASSERT_GT(img.width(), 2 * tile->Width() + 10);
    const Canvas dc(&img);
    // The tile is drawn into an image of its own, so its pixels pass through the same drawing code
    // before they are compared.
    Image t(tile->Width(), tile->Height(), Image::Format_RGB32);
    Canvas tc(&t);
    tile->Draw(tc, 0, 0);
    const int w = tile->Width(), h = tile->Height();
    // A client pixel must equal the tile pixel at the remainders of its position: w + 10 falls on
    // column 10 of the second tile, and h + 7 on row 7 of the second row of tiles.
    for (Point p : {Point{10, 10}, Point{w + 10, 10}, Point{2 * w + 20, h + 7}})
        EXPECT_EQ(dc.getPixel(p.x, p.y), tc.getPixel(p.x % w, p.y % h)) << p.x << "," << p.y;
    const int H = img.height();
    // Both edges have a pair of lines, shadow above highlight: rows 0 and 1 at the top, and the
    // last two rows at the bottom.
    EXPECT_EQ(dc.getPixel(40, 0), CClientBackWnd::kShadow);
    EXPECT_EQ(dc.getPixel(40, 1), CClientBackWnd::kHighlight);
    EXPECT_EQ(dc.getPixel(40, H - 2), CClientBackWnd::kShadow);
    EXPECT_EQ(dc.getPixel(40, H - 1), CClientBackWnd::kHighlight);
}

TEST_F(ToolWindowsTest, TheSplashShowsOnceAndGoesWithTheStart) {
    EXPECT_EQ(CSplashWnd::Current(), nullptr) << "removed at the end of start-up";
    CSplashWnd::EnableSplashScreen(true);
    CSplashWnd::ShowSplashScreen(g_pMainFrame);
    CSplashWnd* first = CSplashWnd::Current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->screenRect().width(), 500);
    EXPECT_EQ(first->screenRect().height(), 300);
    CSplashWnd::ShowSplashScreen(g_pMainFrame);
    // A second call while the splash is up must keep the same window; the count over all top-level
    // windows shows that no other was created beside it.
    EXPECT_EQ(CSplashWnd::Current(), first);
    int splashes = 0;
    for (Window* w : TopLevelWindows())
        splashes += dynamic_cast<CSplashWnd*>(w) != nullptr;
    EXPECT_EQ(splashes, 1);
    // A click leaves it.
    first->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10));
    EXPECT_EQ(CSplashWnd::Current(), first);
    CSplashWnd::HideSplashScreen();
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    // With the splash disabled, the show call must create nothing.
    CSplashWnd::EnableSplashScreen(false);
    CSplashWnd::ShowSplashScreen(g_pMainFrame);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
}

// What start-up shows: the transport opens while the splash is still up.
class SplashWatch : public RecordingNeighbours {
public:
    // Reporting the transport as open makes start-up call ToggleTransportDialog(), which is the
    // moment this class samples whether the splash exists.
    bool TransportOpen() override { return true; }
    void ToggleTransportDialog() override {
        splashAtTransport.push_back(CSplashWnd::Current() != nullptr);
    }
    std::vector<bool> splashAtTransport;
};

TEST_F(ShellTest, StartUpShowsTheSplashUnlessAskedForNone) {
    const struct {
        const char* commandLine;
        bool splash;
    } cases[] = {{"-e", true}, {"-e nologo", false}};
    for (const auto& c : cases) {
        // The profile is written before each start, so both command lines begin from the same
        // settings, whatever the run before saved.
        std::filesystem::create_directories(std::filesystem::path(ProfileFile()).parent_path());
        IniFile ini;
        ini.setString("Factors", "Flags2", "0");
        ini.setString("Special", "NormalAbort", "1");
        ASSERT_TRUE(ini.saveAs(ProfileFile()));
        SplashWatch watch;
        InstallNeighbours(&watch);
        ASSERT_TRUE(theApp.InitInstance(c.commandLine));
        // With or without a splash, none may remain once InitInstance() returns.
        EXPECT_EQ(CSplashWnd::Current(), nullptr) << c.commandLine;
        theApp.ExitInstance();
        // The watcher is local to the loop, so it is replaced after ExitInstance() and before it
        // goes out of scope.
        InstallNeighbours(&neighbours);
        ASSERT_EQ(watch.splashAtTransport.size(), 1u) << c.commandLine;
        EXPECT_EQ(watch.splashAtTransport[0], c.splash) << c.commandLine;
    }
}

TEST_F(ShellTest, TheTimedNoticeEndsAloneOnItsThirdTickAndRunsNothingElse) {
    // Closing any earlier test's arrangement set it for the program's life.
    g_PlugInChainsCleared = false;
    // With no scripted driver the notice runs its own modal loop, which is what this test
    // measures.
    InstallModalDriver(nullptr);
    // Another window's timer (the frame's 20 ms step) stays still meanwhile.
    struct Counting : Window {
        int timers = 0;
        LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
            // The comparison adds 1 for a timer message and 0 for any other.
            timers += msg == WM_TIMER;
            return Window::onMessage(msg, wp, lp);
        }
    } other;
    ASSERT_TRUE(other.create("other", WS_POPUP, Rect::fromSize(0, 0, 10, 10), nullptr));
    other.setTimer(1, 20);
    const int64_t start = clock.nowMs();
    ShowTimedNotice();
    EXPECT_EQ(CTimedNoticeDlg::Ticks(), 3);
    // Three ticks took 30 ms on the fake clock, so one tick is 10 ms.
    EXPECT_EQ(clock.nowMs() - start, 30);
    // The other window's 20 ms timer fell due during those 30 ms, but the notice's loop must leave
    // it alone. It fires once when the timers are run afterwards.
    EXPECT_EQ(other.timers, 0);
    FireDueTimers();
    EXPECT_EQ(other.timers, 1);

    // With this flag set the notice returns at once, so the clock still stands 30 ms after the
    // start.
    g_PlugInChainsCleared = true;
    ShowTimedNotice();
    g_PlugInChainsCleared = false;
    EXPECT_EQ(clock.nowMs() - start, 30);
    // The window and its timer go before the local object does, and the fixture's driver is
    // installed again for later tests.
    other.destroy();
    InstallModalDriver(&driver);
}

TEST_F(ShellTest, TheFileDialogSaysOkWhenExplorerStyleAndAddsTheDefaultExtension) {
    CQavFileDialog explorer(false, "VIP", "Song", OFN_EXPLORER, "Arrangements|*.vip||", nullptr);
    CQavFileDialog old(true, nullptr, "", 0, "", nullptr);
    EXPECT_EQ(explorer.OnInitDialog(), 1);
    EXPECT_EQ(old.OnInitDialog(), 1);
    EXPECT_EQ(explorer.Options().okText, "OK");
    EXPECT_EQ(old.Options().okText, "");
    // The dot in the directory name must not pass for an extension: the file name has none, so
    // ".VIP" is appended in the case given to the constructor.
    ScriptedModalDriver::Answer a{ModalKind::FileDialog, 0, IDOK, {}, "/tmp/songs.d/Song", {}};
    driver.expect(a);
    ASSERT_EQ(explorer.DoModal(), IDOK);
    EXPECT_EQ(explorer.GetPathName(), "/tmp/songs.d/Song.VIP");
    driver.expect({ModalKind::FileDialog, 0, IDCANCEL, {}, {}, {}});
    EXPECT_EQ(old.DoModal(), IDCANCEL);
}

// A knob 40 pixels wide owned by a stand-in mixer that records its reports.
class KnobTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(mixer.create("mixer", WS_POPUP, Rect::fromSize(0, 0, 100, 100), nullptr));
        ASSERT_TRUE(knob.create("", WS_CHILD | WS_VISIBLE, Rect::fromSize(0, 0, 40, 40), &mixer));
        // The callback holds this fixture's pointer, so TearDown removes it before the knob and
        // the mixer are destroyed.
        SetMixerKnobReport(&mixer, [this](int32_t id, int16_t v, int32_t previous, int right) {
            reports.push_back({id, v, previous, right});
        });
    }
    void TearDown() override {
        SetMixerKnobReport(nullptr, nullptr);
        knob.destroy();
        mixer.destroy();
        ShellTest::TearDown();
    }
    // The field previous is -1 after a plain drag, the old value after a press with Shift, and -2
    // after a double click with Shift.
    struct Report {
        int32_t id;
        int value, previous, right;
    };
    Window mixer;
    CCurveCtrl knob;
    std::vector<Report> reports;
};

TEST_F(KnobTest, AngleAndPointer) {
    // Pi / 180, turning the table's degrees into radians.
    constexpr double kDeg = 0.017453333333333335;
    const struct {
        int value, maximum;
        double degrees;
    } angles[] = {{50, 100, 180}, {0, 100, 30}, {100, 100, 330}, {250, 100, 330},
                  {-4, 100, 30},  {5, 0, 30},   {0, 0, 30}};
    // The angle is 30 + 300 * value / maximum degrees, so 50 of 100 gives 180. Values outside the
    // range stop at 30 or 330, and a maximum of 0 gives 30 rather than a division by zero.
    for (const auto& a : angles)
        EXPECT_NEAR(KnobAngle(a.value, a.maximum), a.degrees * kDeg, 1e-5)
            << a.value << "/" << a.maximum;
    // At 180 degrees the pointer is upright, with x at the middle of the 40 pixels; at 30 degrees
    // it ends at the lower left.
    EXPECT_EQ(KnobPointerEnd(KnobAngle(50, 100), 40), (Point{20, 6}));
    EXPECT_EQ(KnobPointerEnd(KnobAngle(0, 100), 40), (Point{13, 30}));

    // A knob of maximum 0 draws its pointer toward the lower left, white
    // off its default; a kind without a face shows only the line.
    knob.Setup(7, 0, 3, Rgb(1, 2, 3), 5, &mixer, 0);
    knob.invalidate();
    Image img = knob.image();
    const Canvas dc(&img);
    // The first pixel lies on the pointer's way to the lower left; the second is equally low but
    // right of the middle, where no line may run.
    EXPECT_EQ(dc.getPixel(17, 24), Rgb(255, 255, 255));
    EXPECT_NE(dc.getPixel(24, 24), Rgb(255, 255, 255));
}

// A move changes the value by dx - dy, limited to 0 and the maximum. From 51, a move of 10 right
// and 10 up gives 71; 10 left and 10 up cancel out; 10 down gives 61.
TEST_F(KnobTest, PressesDragsAndDoubleClicks) {
    knob.Setup(9, 100, 50, kKnobPan, 50, &mixer, 0);
    const auto at = [](int x, int y) { return MakeLParam(x, y); };
    knob.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(30, 20));
    EXPECT_EQ(knob.Value(), 51) << "a press in the right half steps up";
    const struct {
        int dx, dy;
        int expect;
    } drags[] = {{10, -10, 71}, {-10, -10, 71}, {0, 10, 61},
                 {-5, 0, 56},   {0, 200, 0},    {400, 0, 100}};
    int x = 30, y = 20;
    for (const auto& d : drags) {
        // Mouse messages carry absolute positions, so the steps are added up.
        x += d.dx;
        y += d.dy;
        knob.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(x, y));
        EXPECT_EQ(knob.Value(), d.expect) << d.dx << "," << d.dy;
    }
    knob.sendMessage(WM_LBUTTONUP, 0, at(x, y));
    // With the button held this move would take 30 off; after the release the value stays at 100.
    knob.sendMessage(WM_MOUSEMOVE, 0, at(x - 30, y));
    EXPECT_EQ(knob.Value(), 100) << "no button, no turn";
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().id, 9);
    EXPECT_EQ(reports.back().previous, -1);

    // Middle double clicks: to the default, and back to the value saved by
    // the last press away from it.
    knob.SetValue(80);
    // x = 5 is in the left half, so the press steps down from 80 to 79. The value saved for the
    // way back is the 80 from before the step, which the double click with Shift restores.
    knob.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(5, 20));
    EXPECT_EQ(knob.Value(), 79);
    EXPECT_EQ(reports.back().previous, 80) << "Shift reports the value before";
    knob.sendMessage(WM_LBUTTONUP, 0, at(5, 20));
    knob.sendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at(20, 20));
    EXPECT_EQ(knob.Value(), 50);
    knob.sendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON | MK_SHIFT, at(20, 20));
    EXPECT_EQ(knob.Value(), 80);
    EXPECT_EQ(reports.back().previous, -2);
    knob.sendMessage(WM_LBUTTONUP, 0, at(20, 20));

    // Above the maximum: reported as the maximum; a right click reports 1.
    knob.SetValue(140);
    // The raw value may exceed the range, but the mixer never sees more than the maximum of 100.
    EXPECT_EQ(reports.back().value, 100);
    knob.sendMessage(WM_RBUTTONDOWN, MK_RBUTTON, at(20, 20));
    EXPECT_EQ(reports.back().right, 1);
    // A knob the mixer does not own reports nothing.
    const size_t before = reports.size();
    CCurveCtrl stray;
    // This knob is set up with a null owner while the mixer's callback is still installed, so an
    // unchanged count shows that reports depend on the owner.
    stray.Setup(1, 10, 0, kKnobEqualiser, 0, nullptr, 0);
    stray.SetValue(3);
    EXPECT_EQ(reports.size(), before);
}

} // namespace
