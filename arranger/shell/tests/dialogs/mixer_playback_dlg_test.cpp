// The mixer window and the playback settings dialogs on the offscreen
// platform: their laws as tables, then the windows driven by their messages.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/shell/dialogs/playback/mixer_dlg.h"
#include "arranger/shell/dialogs/playback/playback_dlg.h"
#include "arranger/shell/dialogs/playback/playback_settings.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/audio/audio_format.h"
#include "platform/ui/controls/controls.h"

namespace {

using namespace platform;

// Checks the calculations behind the playback settings without opening a window: scroll messages
// to slider values, slider values to rates, typed text to a rate, the channel device pair and the
// texts for a device's capabilities.
TEST(PlaybackSettingsTest, InvertedScrollRateAndChoices) {
    struct Scroll {
        int code;
        int thumb;
        int value;
        int result;
    };
    // The slider is inverted, with its largest value at the top. A thumb at 100 therefore means
    // 21000 - 100 = 20900, and scrolling up raises the value. A line is 1 and a page 10. A page
    // that would leave the range is dropped whole, not shortened: 20995 + 10 is more than 21000,
    // so 20995 stays, and 9 stays because 9 - 10 is below 0. An unknown code changes nothing.
    const Scroll scrolls[] = {
        {SB_THUMBTRACK, 100, 7, 21000 - 100},
        {SB_THUMBPOSITION, 0, 7, 21000},
        {SB_LINEUP, 0, 20, 21},
        {SB_LINEUP, 0, 21000, 21000},
        {SB_LINEDOWN, 0, 20, 19},
        {SB_LINEDOWN, 0, 0, 0},
        {SB_PAGEUP, 0, 20, 30},
        {SB_PAGEUP, 0, 20995, 20995},
        {SB_PAGEDOWN, 0, 20, 10},
        {SB_PAGEDOWN, 0, 9, 9},
        {SB_TOP, 0, 20, 21000},
        {SB_BOTTOM, 0, 20, 0},
        {99, 0, 20, 20},
    };
    for (const Scroll& s : scrolls) {
        EXPECT_EQ(TrackInvertedScroll(s.code, s.thumb, nullptr, kRateSliderMax, s.value), s.result)
            << "code " << s.code;
    }
    // One slider step is 2 Hz above a base of 6000, so 21000 steps reach 48000. 44100 sits at
    // (44100 - 6000) / 2 = 19050, and ten steps more give 44120.
    EXPECT_EQ(RateFromSlider(0), 6000);
    EXPECT_EQ(RateFromSlider(21000), 48000);
    EXPECT_EQ(RateFromSlider(SliderFromRate(44100) + 10) - 44100, 20) << "a page is 20 Hz";
    EXPECT_EQ(RateChoiceIndex(44100), 1);
    EXPECT_EQ(RateChoiceIndex(40000), -1);
    // A rate counts only when the whole text is a number within the slider's range. 4410 is a
    // number but lies below 6000, 48001 is one above the top, and the x spoils an otherwise good
    // 44100.
    for (const char* partial : {"4", "44", "441", "4410", "44100x", "", "48001"}) {
        EXPECT_FALSE(ParseTypedRate(partial).has_value()) << partial;
    }
    EXPECT_EQ(ParseTypedRate("44100"), 44100);

    // Control 239 owns entry 1 and control 240 entry 2, and of the two one is 0 and the other 1. A
    // choice for one entry therefore always rewrites the other, starting here from 0 and 1.
    int32_t devices[10] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    ChooseChannelDevice(devices, 239, 1);
    EXPECT_EQ(devices[1], 1);
    EXPECT_EQ(devices[2], 0) << "240 gives way to 239's choice 1";
    ChooseChannelDevice(devices, 240, 1);
    EXPECT_EQ(devices[1], 0);
    ChooseChannelDevice(devices, 240, 0);
    EXPECT_EQ(devices[1], 1) << "the choice 0 moves the other to 1";

    AudioDeviceCaps caps;
    caps.name = "manual";
    // The high byte is the number before the dot and the low byte the one after it, so 0x0203
    // reads "2.3". The manufacturer's id 7 is shown as a plain number.
    caps.driverVersion = 0x0203;
    caps.manufacturerId = 7;
    // Each set bit turns on the entry with its own index: 0x1, 0x8 and 0x800 are the formats 0, 3
    // and 11, and the support bits 0x4 and 0x10 are the entries 2 and 4.
    caps.formats = 0x1 | 0x8 | 0x800;
    caps.support = 0x4 | 0x10;
    const PlaybackCapsView v = DescribePlaybackCaps(caps);
    EXPECT_EQ(v.version, "2.3");
    EXPECT_EQ(v.manufacturer, "7");
    EXPECT_TRUE(v.formats[0] && v.formats[3] && v.formats[11]);
    EXPECT_FALSE(v.formats[1] || v.formats[10]);
    EXPECT_TRUE(v.support[2] && v.support[4]);
    EXPECT_FALSE(v.support[0]);
}

// Closes whatever a test left open. The tests stop at a failed ASSERT without reaching their own
// last lines, so the windows and the playing flag are dealt with here.
class MixerPlaybackDlgTest : public ArrangeWindowTest {
protected:
    void TearDown() override {
        // The toggle would open a window that is closed, so it is called only while the window
        // exists, and before the base fixture takes the arrangement away.
        if (MixerWindow != nullptr) {
            ::ToggleMixerWindow();
        }
        if (PlaybackParamsDlg != nullptr) {
            ::TogglePlaybackParamsDlg();
        }
        Playback().PlayingFlag.store(0);
        ArrangeWindowTest::TearDown();
    }
};

TEST_F(MixerPlaybackDlgTest, DraggingStripOneToThirtyShowsMinusTenAndLowersItsTrack) {
    ProjektInfo* song = OpenArrangement(4);
    CurrentProjekt = song;
    ::ToggleMixerWindow();
    ASSERT_NE(MixerWindow, nullptr);
    CFaderCtrl* fader = MixerWindow->Fader(kMixerStripFaders[0]);
    ASSERT_NE(fader, nullptr);
    ASSERT_EQ(fader->GetPos(), 60);
    // Brings the geometry up to date, so that the thumb position asked for next is the place where
    // the press has to land.
    fader->ComputeGeometry();
    const int x = 10;
    int y = fader->ThumbPosition();
    fader->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, y));
    // Down the track until the fader reads 30.
    for (int step = 0; step < 200 && fader->GetPos() > 30; ++step) {
        fader->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(x, ++y));
    }
    fader->sendMessage(WM_LBUTTONUP, 0, MakeLParam(x, y));
    ASSERT_EQ(fader->GetPos(), 30);
    EXPECT_EQ(MixerWindow->State().Label(0), "-10");
    // -10 dB is a factor of 10^(-10/20), about 0.3162.
    EXPECT_NEAR(TrackAt(song, 0)->si_Strip.cs_Gain, 0.3162, 1e-3);
    // The volume maps the gain onto a signed range: 0.31622776 * 65536 is 20724 after truncation,
    // and minus 32768 that leaves -12044. The untouched track below still has the top value
    // 0x7FFF.
    EXPECT_EQ(TrackAt(song, 0)->si_Volume, static_cast<int32_t>(0.31622776f * 65536.0f) - 32768);
    EXPECT_EQ(TrackAt(song, 1)->si_Volume, 0x7FFF) << "without Shift the partner stays";
    // The menu item is checked while the window exists.
    CmdUI ui(33271);
    EXPECT_TRUE(g_pMainFrame->routeUpdateCommandUI(ui));
    EXPECT_EQ(ui.checked(), 1);
}

TEST_F(MixerPlaybackDlgTest, RateEditAppliesOnlyAWholeRateAndModeWaitsForTheStop) {
    ProjektInfo* song = OpenArrangement(4);
    CurrentProjekt = song;
    // Differs from the rate typed later, so that a change can be told from no change.
    song->pi_Rate = 22050;
    ::TogglePlaybackParamsDlg();
    ASSERT_NE(PlaybackParamsDlg, nullptr);
    // These are the texts the field passes through while 44100 is being typed. Applying one of
    // them would switch the song to a useless rate after each key.
    for (const char* typed : {"4", "44", "441", "4410"}) {
        PlaybackParamsDlg->setItemText(158, typed);
        // The low word of the parameter is the control's id and the high word its notification,
        // which MakeLParam packs together.
        PlaybackParamsDlg->sendMessage(WM_COMMAND, static_cast<WParam>(MakeLParam(158, EN_CHANGE)),
                                       0);
        EXPECT_EQ(song->pi_Rate, 22050) << typed;
    }
    PlaybackParamsDlg->setItemText(158, "44100");
    PlaybackParamsDlg->sendMessage(WM_COMMAND, static_cast<WParam>(MakeLParam(158, EN_CHANGE)), 0);
    EXPECT_EQ(song->pi_Rate, 44100);
    // A typed rate that is one of the fixed choices also moves the radio buttons: 150 is the one
    // for 44100.
    EXPECT_EQ(PlaybackParamsDlg->isButtonChecked(150), 1);

    // 707 toggles the play-session flag while nothing plays.
    PlaybackParamsDlg->checkButton(707, 1);
    PlaybackParamsDlg->sendMessage(WM_COMMAND, static_cast<WParam>(MakeLParam(707, BN_CLICKED)), 0);
    EXPECT_TRUE(song->pi_Flags2 & PI2_PLAY_SESSION);

    const uint32_t flags2 = OptionFlags2;
    // Setting the flag is enough to make the dialog believe that something is playing; no audio
    // has to run.
    Playback().PlayingFlag.store(1);
    PlaybackParamsDlg->checkButton(155, 1);
    PlaybackParamsDlg->sendMessage(WM_COMMAND, static_cast<WParam>(MakeLParam(155, BN_CLICKED)), 0);
    // The choice is refused as a whole during playback: the options keep their value and the check
    // mark goes back to the button that matches them.
    EXPECT_EQ(OptionFlags2, flags2);
    EXPECT_EQ(PlaybackParamsDlg->isButtonChecked(154), 1) << "\"Wave\" is shown again";
    Playback().PlayingFlag.store(0);
}

// Each rate and shift choice, scroll option, list and button of the playback
// settings does its own work: every case sets a state that the control
// changes, sends its command and finds the change.
TEST_F(MixerPlaybackDlgTest, EachPlaybackSettingDoesItsWork) {
    ProjektInfo* song = OpenArrangement(4);
    CurrentProjekt = song;
    ::TogglePlaybackParamsDlg();
    CPlaybackParamsDlg* dlg = PlaybackParamsDlg;
    ASSERT_NE(dlg, nullptr);
    // These settings are global, so their values are kept here and put back after the loop.
    const uint32_t options = OptionFlags;
    const double syncFx = SyncFX;
    const int32_t device = PlayDevice;
    // One control's trial: before sets the state, the command with this code is sent, and done
    // tells whether it worked. The code is a plain click unless the case names another one.
    struct Case {
        int id;
        std::function<void()> before;
        std::function<bool()> done;
        int code = BN_CLICKED;
    };
    std::vector<Case> cases;
    const int rates[] = {149, 150, 151, 152, 153};
    for (int i = 0; i < 5; ++i) {
        // The rate is first set to the next choice in the ring, so it is never already the wanted
        // one: for the last button, i = 4, it starts at choice 0. The index is captured by value
        // because the functions run after this loop has ended.
        cases.push_back({rates[i], [song, i] { song->pi_Rate = kRateChoices[(i + 1) % 5]; },
                         [song, i] { return song->pi_Rate == kRateChoices[i]; }});
    }
    const int shifts[] = {156, 161, 162};
    for (int i = 0; i < 3; ++i) {
        // The same scheme with three choices, where the button's position is itself the format
        // code expected.
        cases.push_back({shifts[i], [song, i] { song->pi_FormatCode = (i + 1) % 3; },
                         [song, i] { return song->pi_FormatCode == i; }});
    }
    for (bool on : {true, false}) {
        cases.push_back({163,
                         [dlg, on] {
                             // The message sent later reports a click but does not tick the box,
                             // so its new state is set here.
                             dlg->checkButton(163, on ? 1 : 0);
                             // From the other state, so the box is a change.
                             OptionFlags = on ? OptionFlags & ~OPT_AUTO_SCROLL
                                              : OptionFlags | OPT_AUTO_SCROLL;
                         },
                         [on] { return ((OptionFlags & OPT_AUTO_SCROLL) != 0) == on; }});
    }
    // The two buttons are opposites: 165 sets the fast scroll bit and 164 clears it, each starting
    // from the other's state.
    cases.push_back({165, [] { OptionFlags &= ~OPT_FAST_SCROLL; },
                     [] { return (OptionFlags & OPT_FAST_SCROLL) != 0; }});
    cases.push_back({164, [] { OptionFlags |= OPT_FAST_SCROLL; },
                     [] { return (OptionFlags & OPT_FAST_SCROLL) == 0; }});
    cases.push_back(
        {160, [dlg] { dlg->setItemText(160, "2.5"); }, [] { return SyncFX == 2.5; }, EN_CHANGE});
    cases.push_back({157,
                     [dlg] {
                         // Two made-up entries replace the real list, so that entry 1 exists on a
                         // machine without audio devices too.
                         auto* list = dynamic_cast<ComboBoxControl*>(dlg->getItem(157));
                         list->resetContent();
                         list->addString("Device A");
                         list->addString("Device B");
                         list->setCurSel(1);
                         PlayDevice = 0;
                     },
                     [] { return PlayDevice == 1; }, CBN_SELCHANGE});
    // This button changes no setting, so the proof is that the dialog it opens has used up the
    // queued answer.
    cases.push_back({212, [&] { driver.expectDialog(IDD_PLAYBACK_CAPS, IDOK); },
                     [&] { return driver.pending() == 0; }});
    for (const Case& c : cases) {
        ASSERT_NE(dlg->getItem(c.id), nullptr) << c.id;
        c.before();
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(c.id, c.code), 0);
        EXPECT_TRUE(c.done()) << c.id;
    }
    OptionFlags = options;
    SyncFX = syncFx;
    PlayDevice = device;
}

TEST_F(MixerPlaybackDlgTest, TheMidiPortChosenIsTheOneMidiObjectsPlayThrough) {
    CurrentProjekt = OpenArrangement(4);
    ::TogglePlaybackParamsDlg();
    ASSERT_NE(PlaybackParamsDlg, nullptr);
    auto* ports = dynamic_cast<ComboBoxControl*>(PlaybackParamsDlg->getItem(159));
    ASSERT_NE(ports, nullptr);
    // The system's ports, none without a sequencer; two stand in for them.
    EXPECT_EQ(ports->getCount(), static_cast<int>(MidiOutputPortNames().size()));
    // Filling the list by hand gives a second port to select on any machine. What the test checks
    // is that the selected position reaches MidiPlayDevice.
    ports->resetContent();
    ports->addString("Port A");
    ports->addString("Port B");
    const int32_t before = MidiPlayDevice;
    ports->setCurSel(1);
    PlaybackParamsDlg->sendMessage(WM_COMMAND, static_cast<WParam>(MakeLParam(159, CBN_SELCHANGE)),
                                   0);
    EXPECT_EQ(MidiPlayDevice, 1);
    MidiPlayDevice = before;
}

} // namespace

namespace {

// Counts the pixels of exactly this colour in a rectangle. Right and bottom are not included, so
// {w - 1, 0, w, h} is the last column alone.
int CountColour(const platform::Image& img, platform::ColorRef c, platform::Rect r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += platform::PixelAt(img, x, y) == c;
    return n;
}

// Looks at the drawn pixels rather than at the window's state, since a wrong colour key or a
// misplaced text would not show there.
TEST_F(MixerPlaybackDlgTest, TheDrawnWindowKeysOutTheSkinColourNamesItselfAndFitsItsTexts) {
    ProjektInfo* song = OpenArrangement(4);
    CurrentProjekt = song;
    ::ToggleMixerWindow();
    ASSERT_NE(MixerWindow, nullptr);
    const platform::Image window = MixerWindow->grab();
    const platform::Rect all{0, 0, window.width(), window.height()};
    // The key colour marks the transparent parts of the skin. A single pixel of it in the finished
    // picture means that a part was copied without keying it out.
    EXPECT_EQ(CountColour(window, platform::kMagentaKey, all), 0);
    // A knob shows the window's own picture where its face leaves off.
    CCurveCtrl* knob = MixerWindow->Knob(kMixerPanKnobs[0]);
    ASSERT_NE(knob, nullptr);
    const platform::Image face = knob->grab();
    // The lowest three rows lie outside the knob's round face. Black there would mean the
    // background had not been drawn behind it.
    EXPECT_EQ(CountColour(face, platform::Rgb(0, 0, 0),
                          {0, face.height() - 3, face.width(), face.height()}),
              0);

    // The caption tab holds the name in white, left of the close button.
    EXPECT_EQ(MixerWindow->text(), "Mixer");
    // The limit is low on purpose of being independent of the font: some white pixels must be
    // there, but not a set number.
    EXPECT_GT(CountColour(window, platform::Rgb(255, 255, 255), {3, 5, 115, 22}), 10);

    // The MasterFX caption lies inside its button: its text colour stays
    // off the right edge and shows in the left half.
    platform::Window* master = MixerWindow->item(kMixerMasterFx);
    ASSERT_NE(master, nullptr);
    const platform::Image button = master->grab();
    const int w = button.width(), h = button.height();
    // The count starts at column 1, leaving out the button's left edge, so that a dark border is
    // not taken for text.
    EXPECT_GT(CountColour(button, platform::Rgb(0, 0, 0), {1, 0, w / 2, h}), 5);
    EXPECT_EQ(CountColour(button, platform::Rgb(0, 0, 0), {w - 1, 0, w, h}), 0);
}

} // namespace
