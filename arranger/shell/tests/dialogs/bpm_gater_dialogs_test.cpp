/*
 * Runs the tempo detector and the gater dialogs on an object of eight seconds and checks what they
 * show, what they change in the song and which effect they apply. The dialogs are modal, so each
 * test first queues its checks with Expect and then calls RunBpmDetectorDlg or RunGaterDlg, which
 * runs them while the dialog is open and ends it with the chosen button. Checks on the song and
 * its entry follow once that call has returned. The playing flag, the option flags and the gater
 * pattern are shared state that tests set or restore themselves.
 */
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/tempo/gater.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/dialogs/effects/bpm_detector_dlg.h"
#include "arranger/shell/dialogs/effects/gater_dlg.h"
#include "arranger/shell/dialogs/playback/transport_dialog.h"
#include "arranger/shell/tests/effect_dialog_fixture.h"
#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/drawing/cursor.h"
#include "platform/ui/windows/synthetic_input.h"
#include "platform/ui/windows/window.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

// An arrangement with one selected object: a second of a 440 Hz tone with
// a click every half second.
class EffectDialogsTest : public SelectedObjectTest {
protected:
    void SetUp() override {
        StartedShellTest::SetUp();
        // The object starts at frame 100000, which is off the beat at 120 BPM, so a test can tell
        // a moved entry from an untouched one.
        ASSERT_NO_FATAL_FAILURE(MakeSong("Loop", kFrames, 100000, Original));
    }
    // Builds the sample value for frame i. The first 40 frames of each 22050 are a click of 30000,
    // so clicks fall at 0, 22050, 44100 and so on, well above the tone's peak of 8000. The gater
    // test calls this again to compare its result with the source.
    static float Original(int32_t i) {
        return i % 22050 < 40 ? 30000.0f
                              : static_cast<float>(8000.0 * std::sin(2 * M_PI * 440.0 * i / 44100));
    }
    // The last effect the object went through.
    static const EffectListEntry& LastEffect(const ProjektInfo* p) {
        int n = 0;
        // Looks one slot ahead and stops before an empty one, so n stays on the last used slot.
        // The bound keeps a full list from being read past its end, and an empty list yields slot
        // 0.
        while (n + 1 < kEffectListSlots && p->pi_EffectList[n + 1].el_Command != 0)
            ++n;
        return p->pi_EffectList[n];
    }
    // Runs a dialog of the template; check runs while it is open, then the
    // button endCode ends it.
    void Expect(int templateId, int endCode, std::function<void()> check) {
        ScriptedModalDriver::Answer a;
        a.templateId = templateId;
        a.endCode = endCode;
        // The check is copied into the answer because it runs later, inside the modal call. What
        // the check itself holds by reference must still exist then, so the Run call belongs in
        // the same scope as its Expect.
        a.inspect = [check](ModalRequest&) { check(); };
        driver.expect(a);
    }
    static std::string Text(Window* dlg, int id) {
        Window* w = dlg->item(id);
        return w != nullptr ? w->text() : std::string();
    }
    static void Type(Window* dlg, int id, const char* text) {
        dlg->item(id)->setText(text);
        // Setting the text alone does not make the dialog take the value. The focus-loss
        // notification is what a user leaving the field would cause, and it starts the limiting.
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(id, EN_KILLFOCUS), 0);
    }
    static CGaterDlg* OpenGater() {
        // The gater is found by its type among the open top-level windows. The result is null when
        // none is open.
        for (Window* w : TopLevelWindows())
            if (auto* g = dynamic_cast<CGaterDlg*>(w))
                return g;
        return nullptr;
    }
    static void Click(Window* dlg, int id) {
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(id, BN_CLICKED), 0);
    }

    static constexpr int32_t kFrames = 44100 * 8;
};

TEST_F(EffectDialogsTest, TheMenuOffersBothDialogs) {
    EXPECT_TRUE(services.OffersEffectDialog(33356));
    EXPECT_TRUE(services.OffersEffectDialog(33124));
    EXPECT_FALSE(services.IsCursorWindowOpen());
}

TEST_F(EffectDialogsTest, TappingTAgainstTheClockSetsTheTempoAndAPauseEndsIt) {
    const std::string prompt = LoadResString(IDS_BPM_TAP_PROMPT);
    // Ending with 659 cancels the detector, while 660 or IDOK accepts the tempo.
    Expect(IDD_BPM_DETECTOR, 659, [&] {
        CBpmDetectorDlg* dlg = OpenBpmDetector();
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(services.IsCursorWindowOpen());
        EXPECT_EQ(Text(dlg, 611), prompt);
        EXPECT_EQ(Text(dlg, 472), "4");
        clock.set(1000);
        // T pressed while the tempo field has the focus taps, and the field
        // gets its letter too.
        // The main window's accelerator of T (the transport bar) stays
        // out of the dialog's keys.
        dlg->showWindow(SW_SHOW);
        dlg->item(103)->setFocus();
        // The pointer is kept so that the check after the key shows whether the transport bar was
        // opened or closed by it.
        CTransportDialog* const transport = TransportDialog;
        SendKey(dlg, 'T');
        DeliverPostedEvents();
        EXPECT_NE(Text(dlg, 611).find("5"), std::string::npos) << Text(dlg, 611);
        EXPECT_EQ(Text(dlg, 103).back(), 't');
        EXPECT_EQ(TransportDialog, transport);
        // Tapping counts while the object plays.
        Playback().PlayingFlag.store(1);
        clock.set(2000);
        dlg->preTranslateMessage(WM_CHAR, 't', 0);
        EXPECT_EQ(Text(dlg, 611), "Tap 1");
        // The taps are 500 ms apart, and 60000 / 500 gives 120 beats a minute. One tap sets no
        // interval yet, so the tempo is read after the second. Both the small and the capital
        // letter count.
        clock.set(2500);
        dlg->preTranslateMessage(WM_CHAR, 'T', 0);
        EXPECT_EQ(Text(dlg, 611), "Tap 2");
        EXPECT_EQ(Text(dlg, 103), "120.00");
        // A pause of two seconds ends the tapping.
        clock.advance(2000);
        // The clock moves by hand, so the timers that have come due must be fired explicitly
        // before the prompt can return.
        FireDueTimers();
        UiApplication::processEvents();
        EXPECT_EQ(Text(dlg, 611), prompt);
        // A count of -1 means that no tapping is under way.
        EXPECT_EQ(dlg->session.tapCount, -1);
        Playback().PlayingFlag.store(0);
    });
    RunBpmDetectorDlg(song);
    EXPECT_EQ(OpenBpmDetector(), nullptr);
    EXPECT_EQ(entry->ple_Start, 100000); // cancelled: nothing moved
}

TEST_F(EffectDialogsTest, TypedValuesShowTheirLimitsAndOkTakesTheTempo) {
    Expect(IDD_BPM_DETECTOR, 660, [&] {
        CBpmDetectorDlg* dlg = OpenBpmDetector();
        ASSERT_NE(dlg, nullptr);
        // The tempo is held between 20 and 300, and the beat count has a lower limit of 1. An
        // empty field counts as too small. A limited value is rewritten with one decimal, while
        // one within range stays as typed, so the last row leaves 120 for the accept button.
        const struct {
            int id;
            const char* typed;
            const char* shown;
        } cases[] = {{103, "10", "20.0"}, {103, "", "20.0"}, {103, "500", "300.0"},
                     {472, "0", "1.0"},   {472, "4", "4"},   {103, "120", "120"}};
        for (const auto& c : cases) {
            Type(dlg, c.id, c.typed);
            EXPECT_EQ(Text(dlg, c.id), c.shown) << c.typed;
        }
        EXPECT_DOUBLE_EQ(dlg->session.tempo, 120.0);
    });
    RunBpmDetectorDlg(song);
    EXPECT_DOUBLE_EQ(song->pi_Tempo, 120.0);
    // At 120 BPM a beat is 22050 frames and four beats are 88200. The entry moves from 100000 to
    // 176400, which is twice that and the first such boundary after its old start.
    EXPECT_EQ(entry->ple_Start, 176400);
}

TEST_F(EffectDialogsTest, EnterTakesATempoStillBeingTyped) {
    Expect(IDD_BPM_DETECTOR, IDOK, [&] {
        CBpmDetectorDlg* dlg = OpenBpmDetector();
        ASSERT_NE(dlg, nullptr);
        // The text is set without a focus loss, so the session has not taken 140 yet when the
        // dialog is accepted. Accepting has to read the field itself.
        dlg->item(103)->setText("140");
    });
    RunBpmDetectorDlg(song);
    EXPECT_DOUBLE_EQ(song->pi_Tempo, 140.0);
}

// The document's tool-tip command switches the setting and the open
// detector's tips with it, both ways.
TEST_F(EffectDialogsTest, TheToolTipCommandSwitchesTheOpenDetectorsTips) {
    const uint32_t saved = OptionFlags2;
    // The bit starts cleared, so the first pass of the loop must switch the tips on and the second
    // must switch them off again.
    OptionFlags2 &= ~0x8u;
    CQav4Doc doc;
    doc.m_Projekt = song;
    Expect(IDD_BPM_DETECTOR, 659, [&] {
        CBpmDetectorDlg* dlg = OpenBpmDetector();
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->toolTipsEnabled());
        for (const bool on : {true, false}) {
            EXPECT_TRUE(doc.onCommand(33473));
            EXPECT_EQ((OptionFlags2 & 0x8) != 0, on);
            EXPECT_EQ(dlg->toolTipsEnabled(), on);
        }
    });
    RunBpmDetectorDlg(song);
    doc.m_Projekt = nullptr; // the fixture deletes the song
    OptionFlags2 = saved;
}

// E follows the fader while the pointer lies over it (a drag), not when
// the fader moves with the pointer elsewhere (its keys).
TEST_F(EffectDialogsTest, TheFaderMovesEOnlyWhileThePointerIsOverIt) {
    const struct {
        Point at; // dialog client
        bool follows;
    } cases[] = {{{80, 24}, true}, {{11, 16}, true}, {{160, 24}, false}, {{80, 100}, false}};
    for (const auto& c : cases) {
        Expect(IDD_BPM_DETECTOR, 659, [&] {
            CBpmDetectorDlg* dlg = OpenBpmDetector();
            ASSERT_NE(dlg, nullptr);
            const int32_t start = BpmStart(dlg->session), end = BpmEnd(dlg->session);
            // The pointer is placed before the fader message, because the handler's result depends
            // on where the pointer is at that moment.
            MovePointer(dlg->clientToScreen(c.at));
            // 60 BPM: four beats take four seconds.
            dlg->sendMessage(WM_FADER_HORIZONTAL, 663, 6000);
            EXPECT_EQ(Text(dlg, 103), "60.0");
            EXPECT_EQ(BpmEnd(dlg->session), c.follows ? start + 4 * 44100 : end)
                << c.at.x << "," << c.at.y;
        });
        RunBpmDetectorDlg(song);
    }
}

// Over the source's horizontal bar the size arrow shows from 1 pixel left
// to 2 right of the thumb's left edge and from 2 left to 1 right of its
// right edge; it stays while a press there drags the edge, not while the
// press moved the whole thumb.
TEST_F(EffectDialogsTest, TheSizeArrowShowsOnTheThumbsEdgesAndStaysForAnEdgeDrag) {
    Expect(IDD_BPM_DETECTOR, 659, [&] {
        CBpmDetectorDlg* dlg = OpenBpmDetector();
        ASSERT_NE(dlg, nullptr);
        ProjektInfo* source = dlg->session.source;
        ASSERT_NE(source, nullptr);
        // The painting lays the bars out.
        dlg->showWindow(SW_SHOW);
        dlg->invalidate();
        dlg->updateWindow();
        // Seconds 1 to 5 of the eight: the thumb lies inside the bar.
        SetBpmView(dlg->session, 44100, 5 * 44100);
        // The bar is copied after the painting has laid it out. Read earlier, it would not yet
        // hold the place used for the mouse positions.
        const ScrollBarRect bar = source->pi_HScrollBars[0];
        const int y = bar.top + bar.height / 2;
        int left = -1, right = -1;
        // Scans the bar pixel by pixel, where a side of 0 means the thumb. The first hit becomes
        // the left edge and the last one the right edge, and both stay -1 if there is no hit.
        const auto findEdges = [&] {
            left = right = -1;
            for (int x = bar.left; x <= bar.left + bar.width; ++x) {
                if (ScrollBarThumbSide(source, 3, x, y, 0) == 0) {
                    left = left < 0 ? x : left;
                    right = x;
                }
            }
        };
        findEdges();
        // These are preconditions of the test. The thumb needs free bar on its left, and a width
        // of at least 8 keeps the two arrow zones, which reach 2 pixels inwards, from meeting.
        ASSERT_GT(left, bar.left + 10);
        ASSERT_GE(right - left, 8);
        const auto shown = [&](int x, uint32_t keys) {
            dlg->sendMessage(WM_MOUSEMOVE, keys, MakeLParam(x, y));
            return WindowCursorShape(dlg) == CursorShape::SizeWE;
        };
        std::set<int> arrows, expected;
        for (int x = bar.left; x <= bar.left + bar.width; ++x)
            if (shown(x, 0))
                arrows.insert(x);
        // With edges at 50 and 90 the expected pixels are 49 to 52 and 88 to 91. The right edge
        // mirrors the left, hence the minus sign.
        for (int d = -1; d <= 2; ++d) {
            expected.insert(left + d);
            expected.insert(right - d);
        }
        EXPECT_EQ(arrows, expected);

        enum Press { kLeftEdge, kRightEdge, kMiddle };
        const struct {
            Press press;
            bool arrow; // during the drag
        } drags[] = {{kLeftEdge, true}, {kRightEdge, true}, {kMiddle, false}};
        for (const auto& d : drags) {
            // The edges are searched again because the drag before has changed the view and with
            // it the thumb.
            findEdges();
            const int at = d.press == kLeftEdge    ? left
                           : d.press == kRightEdge ? right
                                                   : (left + right) / 2;
            dlg->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(at, y));
            EXPECT_EQ(WindowCursorShape(dlg) == CursorShape::SizeWE, d.arrow) << d.press;
            // Well away from where the edge was.
            const int to = d.press == kRightEdge ? at - 15 : at + 15;
            EXPECT_EQ(shown(to, MK_LBUTTON), d.arrow) << d.press;
            dlg->sendMessage(WM_LBUTTONUP, 0, MakeLParam(to, y));
        }
        // Above the bar the plain cursor comes back.
        SetWindowCursor(dlg, CursorShape::SizeWE);
        dlg->sendMessage(WM_MOUSEMOVE, 0, MakeLParam(left, bar.top - 40));
        EXPECT_EQ(WindowCursorShape(dlg), CursorShape::Arrow);
    });
    RunBpmDetectorDlg(song);
}

// Playing the object from the dialog leaves the transport bar showing the
// arrangement's tempo.
TEST_F(EffectDialogsTest, PlayingFromTheDetectorKeepsTheTransportBarsTempo) {
    song->pi_Tempo = 120.0;
    ToggleTransportDialog();
    ASSERT_NE(TransportDialog, nullptr);
    UpdateTempoDisplay(song);
    Expect(IDD_BPM_DETECTOR, 659, [&] {
        CBpmDetectorDlg* dlg = OpenBpmDetector();
        ASSERT_NE(dlg, nullptr);
        // The button is pressed twice, and events are processed after each press so that updates
        // posted to the transport bar have arrived before its tempo is read.
        Click(dlg, 654);
        UiApplication::processEvents();
        Click(dlg, 654);
        UiApplication::processEvents();
    });
    RunBpmDetectorDlg(song);
    UiApplication::processEvents();
    EXPECT_EQ(TransportDialog->TempoDisplay().GetText(), "120 BPM");
    EXPECT_EQ(TransportDialog->TempoBox()->getCurSel(), 6);
    ToggleTransportDialog();
}

// The marker, zoom and follow buttons of the detector each do their own
// work: from markers between the clicks and a view of its own, every case
// finds the change its button makes.
TEST_F(EffectDialogsTest, EachMarkerZoomAndFollowButtonDoesItsWork) {
    // Clicks lie at 22050, 44100 and 66150, so 33075 and 55125 each have one on either side. A
    // marker can therefore move both ways, and the distance between the two is 22050.
    constexpr int32_t kS = 33075, kE = 55125; // halfway between clicks
    Expect(IDD_BPM_DETECTOR, 659, [&] {
        CBpmDetectorDlg* dlg = OpenBpmDetector();
        ASSERT_NE(dlg, nullptr);
        BpmSession& s = dlg->session;
        const auto width = [&s] { return BpmViewEnd(s) - BpmViewStart(s); };
        const auto shows = [&s](int32_t at) {
            return at >= BpmViewStart(s) && at <= BpmViewEnd(s);
        };
        // Buttons 542 to 545 must move one marker and leave the other alone, while 710 and 708
        // move both and keep their distance. 655 narrows the view and 656 widens it from a span of
        // 100000. For 651 and 652 the view starts at 200000, beyond both markers, so showing one
        // of them needs a real scroll.
        const struct {
            int button;
            int32_t viewFirst, viewLast;
            std::function<bool()> done;
        } cases[] = {
            {542, 0, kFrames - 1, [&] { return BpmStart(s) < kS && BpmEnd(s) == kE; }},
            {543, 0, kFrames - 1, [&] { return BpmStart(s) > kS && BpmEnd(s) == kE; }},
            {544, 0, kFrames - 1, [&] { return BpmEnd(s) > kE && BpmStart(s) == kS; }},
            {545, 0, kFrames - 1, [&] { return BpmEnd(s) < kE && BpmStart(s) == kS; }},
            {710, 0, kFrames - 1,
             [&] { return BpmStart(s) > kS && BpmEnd(s) - BpmStart(s) == kE - kS; }},
            {708, 0, kFrames - 1,
             [&] { return BpmStart(s) < kS && BpmEnd(s) - BpmStart(s) == kE - kS; }},
            {655, 0, kFrames - 1, [&] { return width() < kFrames - 1; }},
            {656, 100000, 200000, [&] { return width() > 100000; }},
            {651, 200000, 300000, [&] { return shows(kS); }},
            {652, 200000, 300000, [&] { return shows(kE); }},
        };
        for (const auto& c : cases) {
            // Markers and view are set anew for each row, so a button is judged by its own change
            // and not by what the previous one left.
            SetBpmMarkers(s, kS, kE);
            SetBpmView(s, c.viewFirst, c.viewLast);
            Click(dlg, c.button);
            EXPECT_TRUE(c.done()) << c.button;
        }
    });
    RunBpmDetectorDlg(song);
}

// A detected tempo of 100 against the arrangement's 120.
TEST_F(EffectDialogsTest, AdaptingAsksTheNumbersAndSendsTheRatioOfTheTempi) {
    const struct {
        int button, numbersTemplate, field;
        double offered;
        int32_t command;
    } cases[] = {
        {718, IDD_NUMBERS, 305, 120.0, 33133},
        {716, IDD_NUMBERS_EX, 306, 100.0, 33134},
    };
    for (const auto& c : cases) {
        song->pi_Tempo = 120.0;
        // The object's project is noted for each case, as the first case already replaces it and
        // the second must replace it again.
        ProjektInfo* before = entry->ple_Projekt;
        Expect(IDD_BPM_DETECTOR, 659, [&] {
            CBpmDetectorDlg* dlg = OpenBpmDetector();
            ASSERT_NE(dlg, nullptr);
            Type(dlg, 103, "100");
            // The numbers dialog opens while the detector is still running, so its answer is
            // queued from inside the detector's check, just before the click that needs it.
            ScriptedModalDriver::Answer numbers;
            numbers.templateId = c.numbersTemplate;
            numbers.endCode = IDOK;
            numbers.inspect = [&](ModalRequest& r) {
                // The two buttons offer different values, the arrangement's 120 for 718 and the
                // detected 100 for 716, and the dialog is accepted without changing them.
                EXPECT_EQ(std::stod(r.value(c.field)), c.offered);
            };
            driver.expect(numbers);
            Click(dlg, c.button);
        });
        RunBpmDetectorDlg(song);
        EXPECT_DOUBLE_EQ(song->pi_Tempo, 120.0) << c.button; // the tempo itself is not taken
        // Applying the effect gives the entry a different project. The effect list of that new
        // project is then read for the command and for the ratio 100 / 120, about 0.833.
        ASSERT_NE(entry->ple_Projekt, before) << c.button;
        EXPECT_EQ(LastEffect(entry->ple_Projekt).el_Command, c.command);
        EXPECT_FLOAT_EQ(LastEffect(entry->ple_Projekt).el_Parameter, 100.0f / 120.0f);
    }
}

TEST_F(EffectDialogsTest, TheGaterShowsItsPatternPreviewsAndAppliesOnOk) {
    // This refers to the shared pattern that the dialog edits, so changes show up in p at once. It
    // is reset first because the pattern outlasts a dialog.
    GaterPattern& p = CurrentGaterPattern();
    p = GaterPattern{};
    Expect(IDD_GATER, IDOK, [&] {
        Window* dlg = OpenGater();
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(p.volumeMode);
        Click(dlg, 665);
        // One level other than 100 among the first 16 is enough, as the test does not fix which
        // values the button gives.
        bool moved = false;
        for (int i = 0; i < 16; ++i)
            moved = moved || p.level[i] != 100;
        EXPECT_TRUE(moved);
        Click(dlg, 592);
        EXPECT_EQ(p.steps, 32);
        // Two presses take the pattern from 32 steps to 128, a factor of four in all.
        Click(dlg, 593);
        Click(dlg, 593);
        EXPECT_EQ(p.steps, 128);
        Click(dlg, 539);
        EXPECT_EQ(p.order[0], 1);
        // The id is written as a base plus the step, so this button belongs to step 1, whose order
        // entry is read next.
        Click(dlg, 571 + 1);
        EXPECT_EQ(p.order[1], 0);
        // The first press starts the preview, seen in the source kind of play unit 0, and the
        // second must stop it before the dialog is left.
        Click(dlg, 669);
        EXPECT_EQ(Playback().PlayUnits[0].pu_SourceKind, 13u);
        Click(dlg, 669);
        EXPECT_EQ(Playback().PlayingFlag.load(), 0);
    });
    EXPECT_EQ(RunGaterDlg(song), 1);
    // The pattern stays for the next use and renders at the object's length.
    EXPECT_EQ(p.steps, 128);
    EffectRequest r{song, 33124, 0.0f};
    // The dialog's return value says just that it was accepted. The effect is rendered by this
    // separate call, which works from the pattern left behind.
    ApplyEffectCommand(&r, 1);
    ASSERT_NE(entry->ple_Projekt, take);
    EXPECT_EQ(entry->ple_Projekt->pi_Size, take->pi_Size);
    VPointer* b = CreateShortPointer(TrackAt(entry->ple_Projekt, 0), 0, VP_READ, "TEST", __LINE__);
    ASSERT_NE(b, nullptr);
    int32_t changed = 0;
    for (int32_t i = 0; i < kFrames; ++i)
        changed += static_cast<int16_t>(ReadSampleValue(b)) != static_cast<int16_t>(Original(i));
    DeleteVPointer(b, "TEST", __LINE__);
    // More than a quarter of the 352800 frames, that is over 88200, must differ, so a few altered
    // samples at the step edges would not do.
    EXPECT_GT(changed, kFrames / 4);
}

TEST_F(EffectDialogsTest, MovingAStepFaderShowsItsValueAsATipAtTheFader) {
    GaterPattern& p = CurrentGaterPattern();
    p = GaterPattern{};
    Expect(IDD_GATER, IDCANCEL, [&] {
        Window* dlg = OpenGater();
        ASSERT_NE(dlg, nullptr);
        auto* fader = dynamic_cast<CFaderCtrl*>(dlg->item(594 + 2));
        ASSERT_NE(fader, nullptr);
        // The geometry is computed before the thumb is asked for, since its rectangle gives the
        // point where the mouse takes hold.
        fader->ComputeGeometry();
        const Rect thumb = fader->ThumbRect();
        const Point grip{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
        SendMouse(fader, MouseInput::Press, grip);
        // Up raises the level, down lowers it below where it started.
        for (const int dy : {-12, 30}) {
            SendMouse(fader, MouseInput::Move, {grip.x, grip.y + dy});
            // The posted events have to be delivered before the level and the tip are read, so
            // that both belong to this move.
            DeliverPostedEvents();
            const int level = p.level[2];
            EXPECT_EQ(level, fader->GetPos());
            EXPECT_EQ(dy<0, level> 100) << dy;
            EXPECT_EQ(ShownToolTip(), std::to_string(level) + " %") << dy;
        }
        SendMouse(fader, MouseInput::Release, {grip.x, grip.y + 30});
    });
    // Cancelling returns 0, where accepting returned 1 in the test before.
    EXPECT_EQ(RunGaterDlg(song), 0);
}

} // namespace
