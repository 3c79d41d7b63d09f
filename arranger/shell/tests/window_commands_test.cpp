/*
 * Runs menu commands of the arranger's main window and checks their effect on windows, options,
 * colours, dragging and sound. The cases are plain functions listed in a table at the end; the
 * parameterised test hands each one a freshly set up fixture. A case opens projects, sends a
 * numeric command through the main frame's routing and then reads global state, window rectangles
 * or the calls recorded by the fixture's neighbours. Because much of that state is global, SetUp
 * saves what the cases change and TearDown puts it back.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "arrange_fixture.h"
#include "arranger/audio/play_unit.h"
#include "arranger/model/commands/window_commands.h"
#include "arranger/model/edit/object_drag.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/records.h"
#include "arranger/model/project/view_entry_points.h"
#include "arranger/model/samples/sample.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/shell/dialogs/dialog_bars.h"
#include "arranger/shell/dialogs/playback_dlg.h"
#include "arranger/shell/frame/file_manager.h"
#include "arranger/shell/frame/file_panel_list.h"
#include "arranger/shell/frame/sound_output.h"
#include "libs/lists/lists.h"
#include "platform/audio/null_backend.h"

using namespace platform;

namespace {

// The shell's services, counting the project windows they redraw.
class CountingServices : public ShellServices {
public:
    // Projects in the order of their redraw requests, repeats included; cases clear it before the
    // step they measure.
    std::vector<ProjektInfo*> redrawn;
    void RedrawProjectWindow(ProjektInfo* projekt) override {
        redrawn.push_back(projekt);
        ShellServices::RedrawProjectWindow(projekt);
    }
};

// Declared ahead because CommandCase holds a pointer to a function that takes the fixture, while
// the fixture takes CommandCase as its parameter.
class WindowCommandsTest;

struct CommandCase {
    const char* name;
    void (*run)(WindowCommandsTest& t);
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowCommandsTest : public ArrangeWindowTest,
                           public ::testing::WithParamInterface<CommandCase> {
public:
    // The cases are functions of the table: they reach the fixture's parts.
    using ArrangeWindowTest::FrameOf;
    using ArrangeWindowTest::OpenArrangement;
    using ArrangeWindowTest::OpenSample;
    using ArrangeWindowTest::Settle;
    using ArrangeWindowTest::SizeView;
    using ShellTest::clock;
    using ShellTest::driver;
    using ShellTest::neighbours;
    // The base sets up first, then the counting services replace its own. The two colour words
    // saved are the ones BackgroundColour overwrites.
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        InstallServices(&counting);
        savedFlags2 = OptionFlags2;
        savedColours = {ViewColours[2], ViewColours[4]};
        ObjectDrag = ObjectDragState{};
    }
    // Undoes SetUp in reverse, with the base's services back in place before its TearDown runs.
    // The playback dialog is closed here because RingOutput leaves it open, and layout 2 is the
    // one with both file lists showing.
    void TearDown() override {
        ObjectDrag = ObjectDragState{};
        OptionFlags2 = savedFlags2;
        ViewColours[2] = savedColours[0];
        ViewColours[4] = savedColours[1];
        FileManagerLayout = 2;
        if (PlaybackParamsDlg != nullptr)
            TogglePlaybackParamsDlg();
        InstallServices(&services);
        ArrangeWindowTest::TearDown();
    }

    // The command as a menu sends it, through the active window's route.
    static bool Send(int id) { return g_pMainFrame->routeCommand(id); }
    // Asks the routing for an item's state without running the command; the result tells whether
    // the item is enabled or checked.
    static CmdUI Update(int id) {
        CmdUI ui(id);
        g_pMainFrame->routeUpdateCommandUI(ui);
        return ui;
    }
    // Send goes through the active window, so a case with several windows calls this to choose the
    // receiver.
    static void Activate(ProjektInfo* p) {
        g_pMainFrame->MdiClient().activate(FrameOf(p));
        Settle();
    }
    // Whether the view shows the arrangement's whole length on every track.
    static bool ShowsWholeLength(ProjektInfo* p) {
        for (SampleInfo* t : Tracks(p)) {
            const ViewRect& v = t->si_Views[0];
            if (v.vr_Start != 0 || v.vr_End != p->pi_Size)
                return false;
        }
        return true;
    }
    // Shows the second quarter only: a length of 1000 gives 250 to 500, which ShowsWholeLength
    // rejects at either end.
    static void ZoomIn(ProjektInfo* p) {
        for (SampleInfo* t : Tracks(p)) {
            t->si_Views[0].vr_Start = p->pi_Size / 4;
            t->si_Views[0].vr_End = p->pi_Size / 2;
        }
    }

    CountingServices counting;
    uint32_t savedFlags2 = 0;
    std::array<uint32_t, 2> savedColours{};
};

void FileManagerPanels(WindowCommandsTest& t) {
    ASSERT_NE(t.OpenArrangement(2), nullptr);
    FileManager* fm = g_pMainFrame->FileManagerState();
    ASSERT_NE(fm, nullptr);
    CListDlgBar* bar = g_pMainFrame->FileManagerBar();
    struct Step {
        int command;
        int panelBefore;
        int panelAfter;
        int layout;
        bool shows0, shows1;
    };
    // Steps run in order on one window, so the layout carries over from step to step. 33126 leaves
    // only list 0 visible, 33128 only list 1, and 33127 both.
    const Step steps[] = {
        {33127, 1, 1, 2, true, true},  {33127, 3, 1, 2, true, true},  {33127, 0, 0, 2, true, true},
        {33126, 1, 0, 1, true, false}, {33128, 0, 0, 3, false, true}, {33127, 1, 1, 2, true, true},
    };
    for (const Step& s : steps) {
        // Set by hand before the command because the panel afterwards depends on it: 33127 keeps 0
        // and 1 but turns 3 into 1.
        fm->activePanel = s.panelBefore;
        ASSERT_TRUE(WindowCommandsTest::Send(s.command)) << s.command;
        WindowCommandsTest::Settle();
        EXPECT_EQ(fm->activePanel, s.panelAfter) << s.command << " from " << s.panelBefore;
        EXPECT_EQ(FileManagerLayout, s.layout) << s.command;
        EXPECT_EQ(WindowCommandsTest::Update(s.command).checked(), 1) << s.command;
        for (int n = 0; n < 2; ++n) {
            const bool shown = n == 0 ? s.shows0 : s.shows1;
            EXPECT_EQ(g_pMainFrame->FileList(n)->isVisible(), shown) << s.command << " panel " << n;
            EXPECT_EQ(bar->ShowsList(n), shown) << s.command << " panel " << n;
        }
    }
    // Alone, a panel has the bar's whole height.
    WindowCommandsTest::Send(33128);
    // The height is copied now because the next command lays the bar out again. If the list is 300
    // high alone and 150 when shared, 300 has to exceed 150 * 3 / 2 = 225.
    const int alone = bar->GetListRect(1)->height();
    WindowCommandsTest::Send(33127);
    EXPECT_GT(alone, bar->GetListRect(1)->height() * 3 / 2);
}

void TidyOneArrangement(WindowCommandsTest& t) {
    ProjektInfo* a = t.OpenArrangement(3);
    ASSERT_NE(a, nullptr);
    WindowCommandsTest::ZoomIn(a);
    // Makes sure the zoom took hold; otherwise the check after the command could pass without the
    // command doing anything.
    ASSERT_FALSE(WindowCommandsTest::ShowsWholeLength(a));
    ASSERT_TRUE(WindowCommandsTest::Send(33079));
    WindowCommandsTest::Settle();
    EXPECT_TRUE(WindowCommandsTest::FrameOf(a)->isZoomed());
    EXPECT_TRUE(WindowCommandsTest::ShowsWholeLength(a));
    EXPECT_EQ(t.neighbours.count("CloseAllPlayUnits"), 1);
}

void TidyTwoArrangements(WindowCommandsTest& t) {
    ProjektInfo* a = t.OpenArrangement(2, "One");
    ProjektInfo* b = t.OpenArrangement(4, "Two");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    WindowCommandsTest::ZoomIn(a);
    WindowCommandsTest::ZoomIn(b);
    // Makes the recording neighbours report a running play while the command is handled, and only
    // then.
    t.neighbours.playing = true;
    ASSERT_TRUE(WindowCommandsTest::Send(33079));
    t.neighbours.playing = false;
    WindowCommandsTest::Settle();
    EXPECT_EQ(t.neighbours.count("StopPlayback"), 1) << "a running play stops first";
    const Rect client = g_pMainFrame->MdiClient().clientRect();
    const Rect ra = WindowCommandsTest::FrameOf(a)->windowRect();
    const Rect rb = WindowCommandsTest::FrameOf(b)->windowRect();
    for (const Rect& r : {ra, rb}) {
        EXPECT_EQ(r.width(), client.width());
        // Allows for an odd client height: 401 is split into 200 and 201, both within one of 401 /
        // 2 = 200, and the sum below must still be 401.
        EXPECT_LE(std::abs(r.height() - client.height() / 2), 1);
    }
    EXPECT_EQ(ra.height() + rb.height(), client.height());
    // Full width, different tops and heights that add up to the client's mean the frames lie one
    // above the other.
    EXPECT_NE(ra.top, rb.top);
    EXPECT_FALSE(WindowCommandsTest::FrameOf(a)->isZoomed());
    EXPECT_TRUE(WindowCommandsTest::ShowsWholeLength(a));
    EXPECT_TRUE(WindowCommandsTest::ShowsWholeLength(b));
}

void BackgroundColour(WindowCommandsTest& t) {
    ProjektInfo* a = t.OpenArrangement(2);
    ProjektInfo* s = t.OpenSample(4410);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(s, nullptr);
    WindowCommandsTest::Activate(a);
    // Starts with the very colour the first dialog will return, so that OK brings no change.
    ViewColours[2] = 0x00112233;
    t.counting.redrawn.clear();
    // The answer is queued before the command is sent, because the dialog opens and closes inside
    // Send.
    t.driver.expect({ModalKind::ColorDialog, 0, IDOK, {}, "0x00112233", {}});
    ASSERT_TRUE(WindowCommandsTest::Send(33002));
    EXPECT_TRUE(t.counting.redrawn.empty()) << "the same colour redraws nothing";
    t.driver.expect({ModalKind::ColorDialog, 0, IDOK, {}, "0x00445566", {}});
    ASSERT_TRUE(WindowCommandsTest::Send(33002));
    EXPECT_EQ(ViewColours[2], 0x00445566u);
    // A changed background redraws both windows, the sample's as well as the active arrangement's,
    // once each and in this order.
    EXPECT_EQ(t.counting.redrawn, (std::vector<ProjektInfo*>{a, s}));
    // The other colour words are only stored, and a cancel keeps them.
    t.counting.redrawn.clear();
    t.driver.expect({ModalKind::ColorDialog, 0, IDOK, {}, "0x000000FF", {}});
    ASSERT_TRUE(WindowCommandsTest::Send(32995));
    EXPECT_EQ(ViewColours[4], 0x000000FFu);
    // The dialog offers a different colour but ends with IDCANCEL, so the value stored by the step
    // before must survive.
    t.driver.expect({ModalKind::ColorDialog, 0, IDCANCEL, {}, "0x0000FF00", {}});
    ASSERT_TRUE(WindowCommandsTest::Send(32995));
    EXPECT_EQ(ViewColours[4], 0x000000FFu);
    EXPECT_TRUE(t.counting.redrawn.empty());
}

void RingOutput(WindowCommandsTest& t) {
    ASSERT_NE(t.OpenArrangement(2), nullptr);
    // Starts from a known state, as the command toggles this bit.
    OptionFlags2 &= ~OPT2_RING_OUTPUT;
    // The dialog is open during the toggles so that its two mode buttons can be seen following the
    // option.
    TogglePlaybackParamsDlg();
    ASSERT_NE(PlaybackParamsDlg, nullptr);
    t.neighbours.playing = true;
    EXPECT_FALSE(WindowCommandsTest::Update(33489).enabled()) << "disabled while playing";
    t.neighbours.playing = false;
    EXPECT_TRUE(WindowCommandsTest::Update(33489).enabled());
    EXPECT_EQ(WindowCommandsTest::Update(33489).checked(), 0);
    constexpr int kWaveMode = 154, kRingMode = 155;
    // WaveOut may have been called during set-up, so the switch back is measured against this
    // count.
    const int waveOut = t.neighbours.count("WaveOut");
    ASSERT_TRUE(WindowCommandsTest::Send(33489));
    EXPECT_NE(OptionFlags2 & OPT2_RING_OUTPUT, 0u);
    EXPECT_EQ(WindowCommandsTest::Update(33489).checked(), 1);
    EXPECT_EQ(PlaybackParamsDlg->isButtonChecked(kRingMode), 1);
    EXPECT_EQ(PlaybackParamsDlg->isButtonChecked(kWaveMode), 0);
    EXPECT_EQ(t.neighbours.count("DirectSound"), 1);
    ASSERT_TRUE(WindowCommandsTest::Send(33489));
    EXPECT_EQ(OptionFlags2 & OPT2_RING_OUTPUT, 0u);
    EXPECT_EQ(PlaybackParamsDlg->isButtonChecked(kWaveMode), 1);
    EXPECT_EQ(PlaybackParamsDlg->isButtonChecked(kRingMode), 0);
    EXPECT_EQ(t.neighbours.count("WaveOut"), waveOut + 1);
}

void ArmedLasso(WindowCommandsTest& t) {
    ProjektInfo* source = t.OpenSample(44100, "Take");
    ProjektInfo* a = t.OpenArrangement(2);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(a, nullptr);
    WindowCommandsTest::SizeView(a, 800, 400);
    SampleInfo* track = TrackAt(a, 0);
    PlayListEntry* e = CreatePlayListEntry("TEST", __LINE__);
    e->ple_Sample = LockSample(FirstTrack(source));
    e->ple_Projekt = source;
    // The object covers the arrangement's whole length, so the middle of the view lies over it.
    e->ple_Start = 0;
    e->ple_End = a->pi_Size;
    e->ple_SourceEnd = a->pi_Size;
    AddTail(&track->si_Entries, &e->ple_Node);
    // The entry is linked into the list by hand, so the count has to be raised by hand too.
    ++track->si_EntryCount;
    const ViewRect& v = track->si_Views[0];
    const int32_t x = v.vr_Left + v.vr_Width / 2;
    const int32_t y = v.vr_Top + v.vr_Height / 2;
    // Confirms that the point is on the object; over empty space the press would not show that the
    // lasso takes precedence over an object drag.
    ASSERT_EQ(HitTestObject(a, x, y, true), e);
    MouseMode = kMouseModeStart;
    EXPECT_TRUE(WindowCommandsTest::Update(33041).enabled());
    ASSERT_TRUE(WindowCommandsTest::Send(33041));
    // The lasso state goes from 1 when armed to 2 while the button is down and back to 0 on
    // release.
    EXPECT_EQ(ObjectDrag.lasso, 1);
    EXPECT_FALSE(WindowCommandsTest::Update(33041).enabled()) << "armed already";
    RangeViewOnLButtonDown(nullptr, a, x, y, 0, nullptr);
    EXPECT_EQ(ObjectDrag.lasso, 2) << "the press over the object starts a lasso";
    EXPECT_EQ(ObjectDrag.dragging, 0);
    RangeViewOnLButtonUp(nullptr, a, 0, nullptr);
    EXPECT_EQ(ObjectDrag.lasso, 0);
    EXPECT_EQ(e->ple_Start, 0) << "the object stayed";
}

void ReversePlay(WindowCommandsTest& t) {
    constexpr int32_t kFrames = 40000, kFrom = 10000, kTo = 20000;
    // Takes out the recording neighbours, which would only note the calls, so that TogglePlayback
    // really plays; they are installed again once the sound is closed.
    InstallNeighbours(nullptr);
    // The process id keeps test processes running side by side from writing the same file.
    const std::string wave = ::testing::TempDir() + "reverse_" + std::to_string(getpid()) + ".wav";
    auto device = std::make_unique<FileAudioBackend>(wave, t.clock, false);
    // Taken before the device is moved away, because the play loop has to call service on it.
    FileAudioBackend* backend = device.get();
    OpenSoundOutput(g_pMainFrame, std::move(device));
    Neighbours().EnableWaveOutOutput();
    ProjektInfo* p = t.OpenSample(kFrames, "Ramp");
    ASSERT_NE(p, nullptr);
    for (BlockEntry* b : Blocks(FirstTrack(p))) {
        auto* values = reinterpret_cast<int16_t*>(b->be_Memory);
        // A ramp gives every frame its own value: frame k holds k - 20000, from -20000 to 19999,
        // which fits 16 bits and shows the order of playing.
        for (int32_t k = b->be_Start; k < b->be_End; ++k)
            values[k - b->be_Start] = static_cast<int16_t>(k - kFrames / 2);
    }
    CurrentProjekt = p;
    p->pi_MarkedRange.mr_Start = kFrom;
    p->pi_MarkedRange.mr_End = kTo;
    // Plays the marked range once and waits for its end. Of the play flags only PF_REVERSE is
    // kept, so the menu command decides the direction. The clock moves by hand, at most 500 steps
    // of 20, so a play that never ends fails instead of hanging.
    const auto play = [&] {
        p->pi_PlayFlags = (p->pi_PlayFlags & PF_REVERSE) | PF_ONCE;
        Neighbours().TogglePlayback();
        ASSERT_NE(PlayingFlag.load(), 0);
        for (int i = 0; i < 500 && PlayingFlag.load(); ++i) {
            t.clock.advance(20);
            backend->service();
            UiApplication::processEvents();
        }
        ASSERT_EQ(PlayingFlag.load(), 0);
    };
    play();
    EXPECT_EQ(WindowCommandsTest::Update(33022).checked(), 0);
    ASSERT_TRUE(WindowCommandsTest::Send(33022));
    EXPECT_EQ(WindowCommandsTest::Update(33022).checked(), 1);
    // The device stays open between the plays, so the backward pass follows the forward one in the
    // same file.
    play();
    // Closes the output before the file is read back below.
    CloseSoundOutput();
    CurrentProjekt = nullptr;
    InstallNeighbours(&t.neighbours);

    // Room for 40000 values, twice the 20000 expected, so surplus output shows up in the size
    // check rather than being cut off.
    std::vector<int16_t> played(static_cast<size_t>(4 * (kTo - kFrom)));
    FILE* f = std::fopen(wave.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Skips the 44 bytes of a plain WAVE header to reach the samples.
    std::fseek(f, 44, SEEK_SET);
    played.resize(std::fread(played.data(), 2, played.size(), f));
    std::fclose(f);
    std::remove(wave.c_str());
    const auto length = static_cast<size_t>(kTo - kFrom);
    ASSERT_EQ(played.size(), 2 * length);
    std::vector<int16_t> forward(played.begin(), played.begin() + length);
    std::vector<int16_t> backward(played.begin() + length, played.end());
    // The first frame played is 10000, whose value is 10000 - 20000 = -10000; the backward pass
    // has to end on it.
    EXPECT_EQ(forward.front(), kFrom - kFrames / 2);
    std::reverse(forward.begin(), forward.end());
    EXPECT_EQ(backward, forward);
}

void OnlineItemsGrey(WindowCommandsTest& t) {
    ASSERT_NE(t.OpenArrangement(2), nullptr);
    // The clean-up is always there; the sending needs the mode and a room.
    EXPECT_TRUE(WindowCommandsTest::Update(33481).enabled());
    // A player number alone is not enough to enable 33518. It goes back to -1 afterwards because
    // the state is global.
    gAppState->as_PlayerNumber = 3;
    EXPECT_FALSE(WindowCommandsTest::Update(33518).enabled());
    gAppState->as_PlayerNumber = -1;
    // Without a connection there is none to close.
    EXPECT_FALSE(WindowCommandsTest::Update(33488).enabled());
}

TEST_P(WindowCommandsTest, DoesWhatTheItemSays) {
    GetParam().run(*this);
}

// A new case runs only when it is listed here. Its name becomes part of the test's name, so it
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Commands, WindowCommandsTest,
                         ::testing::Values(CommandCase{"FileManagerPanels", FileManagerPanels},
                                           CommandCase{"TidyOneArrangement", TidyOneArrangement},
                                           CommandCase{"TidyTwoArrangements", TidyTwoArrangements},
                                           CommandCase{"BackgroundColour", BackgroundColour},
                                           CommandCase{"RingOutput", RingOutput},
                                           CommandCase{"ArmedLasso", ArmedLasso},
                                           CommandCase{"ReversePlay", ReversePlay},
                                           CommandCase{"OnlineItemsGrey", OnlineItemsGrey}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
