/*
 * Drives the spectral filter and vocoder editors through window messages and mouse strokes, then
 * compares curves, painted pixels, playback and the resulting audio with the expected values. Each
 * test queues a check with Expect and then calls RunFreehandFilterDlg or RunVocoderDlg, which runs
 * the check while the modal editor is open; nothing in a check happens before that call. The run
 * returns 0 after IDCANCEL and 1 after IDOK. Checks read and write program-wide state, above all
 * gSpectralParams, gSpectralSizes and the curve slots, so later steps build on values that earlier
 * ones left.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Before the window headers: Qt's keyword macros would rename the curve
// store's member.
#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/spectral/spectrum_display.h"

namespace {
// The curves of Mode k, reached before the macros are defined.
SpectralSlot& Slot(int k) {
    // Modes count from 1 and slots from 0, so Mode 1 is slots[0]; a k of 0 would index before the
    // first slot.
    return SpectralCurves()->slots[k - 1];
}
} // namespace

#include "arranger/audio/engine_state.h"
#include "arranger/effects/application/effect_application.h"
#include "arranger/shell/dialogs/effects/spectral_filter_dlg.h"
#include "arranger/shell/dialogs/effects/spectral_filter_run.h"
#include "arranger/shell/dialogs/effects/spectral_settings_dlg.h"
#include "arranger/shell/tests/effect_dialog_fixture.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/synthetic_input.h"
#include "platform/ui/windows/window.h"

using namespace platform;

namespace {

// Both tones make whole cycles in the 44100 frames of the object, 500 and 5000 of them, so neither
// leaks into the power that Power measures at the other.
constexpr double kLowHz = 500.0, kHighHz = 5000.0;

// An arrangement with one selected object: a second of 500 Hz and 5 kHz.
class SpectralDialogsTest : public SelectedObjectTest {
protected:
    void SetUp() override {
        // Calls StartedShellTest by name, so a SetUp in SelectedObjectTest would not run; the song
        // comes from MakeSong below.
        StartedShellTest::SetUp();
        // The two sines peak at 16000 together, inside the 16-bit range, so no clipping adds tones
        // of its own. A fatal failure in MakeSong ends SetUp here, and the test body is then not
        // run.
        ASSERT_NO_FATAL_FAILURE(MakeSong("Tones", kFrames, 0, [](int32_t i) {
            return static_cast<float>(8000.0 * std::sin(2 * M_PI * kLowHz * i / 44100) +
                                      8000.0 * std::sin(2 * M_PI * kHighHz * i / 44100));
        }));
    }
    void TearDown() override {
        // The spectral buffers belong to the program and not to the fixture, so they would outlive
        // the test; they go before the base class takes down its part.
        FreeSpectralBuffers();
        SelectedObjectTest::TearDown();
    }
    // Runs the editor of a template; check runs while it is open, then the
    // button endCode ends it.
    void Expect(int templateId, int endCode, std::function<void(CSpectralFilterDlg*)> check) {
        ScriptedModalDriver::Answer a;
        a.templateId = templateId;
        a.endCode = endCode;
        // The driver calls this after Expect has returned, so check is copied into it. What the
        // caller's own lambda captures by reference must still exist when the run function is
        // called, which is why the loops below run the dialog in the same pass that queued it.
        a.inspect = [check](ModalRequest&) {
            CSpectralFilterDlg* dlg = nullptr;
            // There is no break, so of several matching windows the last one found is taken.
            for (Window* w : TopLevelWindows())
                if (auto* d = dynamic_cast<CSpectralFilterDlg*>(w))
                    dlg = d;
            // A failed ASSERT leaves just this lambda: check is skipped, but the driver still ends
            // the dialog and the test goes on after the run call.
            ASSERT_NE(dlg, nullptr);
            // The dialog is shown and its pending events are handled before check runs, because
            // the checks ask for visibility and for painted pixels.
            dlg->showWindow(SW_SHOW);
            UiApplication::processEvents();
            check(dlg);
        };
        driver.expect(a);
    }
    static void Click(Window* dlg, int id) {
        // The notification goes straight to the dialog and the button takes no part in it. A click
        // on a greyed or hidden control therefore still arrives, and the dialog itself has to
        // decide whether to obey.
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(id, BN_CLICKED), 0);
        UiApplication::processEvents();
    }
    // The mouse at a client point of the dialog, as the window system
    // delivers it.
    static void Mouse(Window* dlg, MouseInput input, int x, int y) {
        // SendMouse is given window coordinates, while the tests reckon in client coordinates like
        // those of the view's area.
        SendMouse(dlg, input, dlg->clientToWindow({x, y}));
    }
    // Draws one horizontal line from left to right, so that the whole stroke carries a single
    // gain. For 1190 to 1210 the moves fall on 1190, 1196, 1202 and 1208 and the release on 1210;
    // the columns between have to be filled in by the view. With x0 not below x1 there is a press
    // and a release but no move.
    static void Stroke(Window* dlg, int x0, int x1, int y) {
        Mouse(dlg, MouseInput::Press, x0, y);
        for (int x = x0; x < x1; x += 6)
            Mouse(dlg, MouseInput::Move, x, y);
        Mouse(dlg, MouseInput::Release, x1, y);
    }
    // The colour of a client pixel of the dialog as it was last painted.
    static ColorRef Pixel(Window* dlg, const Image& image, int x, int y) {
        // The image covers the whole window, so the client point is shifted in the same way as for
        // the mouse.
        const Point at = dlg->clientToWindow({x, y});
        return PixelAt(image, at.x, at.y);
    }
    static size_t BinOf(double hz) {
        // Rounds to the nearest bin: at a size of 1024, 500 Hz is 11.61 and gives bin 12, where
        // plain truncation would give 11. The result holds for the current FftSize only, so it
        // must be worked out again after a change of resolution.
        return static_cast<size_t>(hz / 44100.0 * gSpectralSizes.FftSize + 0.5);
    }
    // Goertzel power of a frequency over a track's values.
    static double Power(ProjektInfo* p, double hz) {
        // Reads the first track from frame 0. The pointer has to be given back with DeleteVPointer
        // once the sum is done.
        VPointer* r = CreateShortPointer(TrackAt(p, 0), 0, VP_READ, "TEST", __LINE__);
        const double k = 2.0 * std::cos(2 * M_PI * hz / 44100);
        double s1 = 0.0, s2 = 0.0;
        for (int32_t i = 0; i < p->pi_Size; ++i) {
            // The loop has no other step through the track, so it relies on ReadSampleValue moving
            // the pointer on. The cast keeps the low 16 bits as a signed sample.
            const double s = static_cast<int16_t>(ReadSampleValue(r)) + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        DeleteVPointer(r, "TEST", __LINE__);
        // The squared magnitude from the last two states of the recurrence. It is not divided by
        // the length, so it is meaningful as a ratio between objects of equal size, as the test of
        // OK uses it.
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    }

    // One second at 44100 Hz, the rate that the tone formula, BinOf and Power all use.
    static constexpr int32_t kFrames = 44100;
};

TEST_F(SpectralDialogsTest, EachTemplateShowsOnlyItsListedControls) {
    // These controls exist in both templates but must stay invisible; the list of each case adds
    // those that differ, such as 351, which the vocoder shows and the filter hides.
    const std::vector<int> hiddenInBoth = {507, 189, 192, 193, 194, 302, 323, 338, 339, 340, 315,
                                           316, 312, 313, 311, 309, 324, 325, 333, 334, 343, 344,
                                           345, 349, 348, 369, 370, 371, 362, 374, 353, 712};
    const struct {
        int templateId;
        int (*run)(ProjektInfo*);
        std::vector<int> shown, hidden;
    } cases[] = {
        {2116,
         RunFreehandFilterDlg,
         {581, 580, 114, 373, 352, 195, 57670, 1, 2, 705, 713, 587, 1009},
         {351}},
        {2119,
         RunVocoderDlg,
         {352, 195, 57670, 1, 2, 705, 713, 587, 1009, 351, 354, 251, 700, 701, 702, 703, 704},
         {581, 580, 114, 373}},
    };
    for (const auto& c : cases) {
        Expect(c.templateId, IDCANCEL, [&](CSpectralFilterDlg* dlg) {
            for (int id : c.shown) {
                Window* w = dlg->item(id);
                ASSERT_NE(w, nullptr) << c.templateId << " " << id;
                EXPECT_TRUE(w->isVisible()) << c.templateId << " " << id;
            }
            std::vector<int> hidden = hiddenInBoth;
            hidden.insert(hidden.end(), c.hidden.begin(), c.hidden.end());
            // A hidden control must still be found by its number: a missing one fails the ASSERT
            // and does not count as hidden.
            for (int id : hidden) {
                Window* w = dlg->item(id);
                ASSERT_NE(w, nullptr) << c.templateId << " " << id;
                EXPECT_FALSE(w->isVisible()) << c.templateId << " " << id;
            }
            EXPECT_FALSE(dlg->item(343)->isEnabled());
        });
        // The check queued above runs inside this call, while c is still alive; 0 is the answer to
        // the IDCANCEL that ends it.
        EXPECT_EQ(c.run(song), 0);
    }
}

// A stroke through the window's own mouse messages sets the curve it
// draws over; on an area reaching past column 1000 as well.
TEST_F(SpectralDialogsTest, AStrokeOnTheWindowChangesTheCurveAndItsPicture) {
    const struct {
        int right; // 0: the template's area
        double gain;
    } cases[] = {{0, 0.01}, {1320, 0.5}};
    for (const auto& c : cases) {
        Expect(2116, IDCANCEL, [&](CSpectralFilterDlg* dlg) {
            SpectrumView& view = dlg->View();
            if (c.right != 0) {
                // The window is widened first, to 1400 for a right edge of 1320, so that the
                // enlarged area lies inside it and its columns can be reached and painted.
                dlg->moveWindow(0, 0, c.right + 80, 500);
                view.SetArea({20, 30, c.right, 330});
            }
            const SpectrumArea a = view.Area();
            // The stroke is expected in the filter curve, so the editor must have opened in
            // Edit_Mode 2; otherwise the checks below would look at the wrong curve.
            ASSERT_EQ(gSpectralParams.Edit_Mode, 2);
            // Comes after the area is settled and before any bin is turned into a column or back.
            view.ComputeFrequencyAxis();
            const int y = static_cast<int>(std::lround(view.GainY(c.gain)));
            // In the template's area the stroke starts one column right of 2 kHz and so passes
            // over the 5 kHz tone; in the wide area it spans columns 1190 to 1210, well past 1000.
            const int from = c.right != 0 ? 1190 : static_cast<int>(view.BinX(BinOf(2000.0))) + 1;
            const int to = c.right != 0 ? 1210 : a.right - 3;
            Stroke(dlg, from, to, y);
            EXPECT_FALSE(view.Drawing());
            const std::vector<float>& f = Slot(1).FilterCurve;
            const size_t inside =
                c.right != 0 ? static_cast<size_t>(view.BinAt(1200.0)) : BinOf(kHighHz);
            // A row of pixels stands for a range of gains, so the value read back is allowed 20
            // percent: 0.008 to 0.012 for 0.01, and 0.4 to 0.6 for 0.5.
            EXPECT_NEAR(f[inside], c.gain, c.gain * 0.2) << c.right;
            // The bin of 500 Hz lies outside both strokes and must keep the neutral gain of 1.
            EXPECT_FLOAT_EQ(f[BinOf(kLowHz)], 1.0f) << c.right;
            // The filter's pen shows at the stroke's height.
            const Image image = dlg->image();
            const int x = static_cast<int>(std::lround(view.BinX(static_cast<double>(inside))));
            bool drawn = false;
            // Two rows of play on either side, y - 2 to y + 2, allow for the rounding of the
            // curve's row; one red pixel in that column is enough.
            for (int dy = -2; dy <= 2; ++dy)
                drawn = drawn || Pixel(dlg, image, x, y + dy) == Rgb(255, 0, 0);
            EXPECT_TRUE(drawn) << c.right;
        });
        EXPECT_EQ(RunFreehandFilterDlg(song), 0);
    }
}

// 1.0 below 2 kHz and 0.01 above, and OK: the effect takes the drawn curve.
TEST_F(SpectralDialogsTest, OkAppliesTheDrawnCurveToTheObject) {
    Expect(2116, IDOK, [&](CSpectralFilterDlg* dlg) {
        SpectrumView& view = dlg->View();
        const SpectrumArea a = view.Area();
        view.ComputeFrequencyAxis();
        // The column of 2 kHz divides the two strokes: the first ends on it and the second starts
        // one further right, so the second does not overwrite the first.
        const int edge = static_cast<int>(view.BinX(BinOf(2000.0)));
        Stroke(dlg, a.left + 1, edge, static_cast<int>(std::lround(view.GainY(1.0))));
        Stroke(dlg, edge + 1, a.right - 1, static_cast<int>(std::lround(view.GainY(0.01))));
    });
    // Asserted and not just expected, because the measurement below means nothing unless OK was
    // accepted.
    ASSERT_EQ(RunFreehandFilterDlg(song), 1);
    // The object before: the effect's new object replaces it.
    const double highBefore = Power(take, kHighHz), lowBefore = Power(take, kLowHz);
    EffectRequest r{song, 33507, 0.0f};
    ApplyEffectCommand(&r, 1);
    ProjektInfo* out = entry->ple_Projekt;
    ASSERT_NE(out, take);
    // A gain of 0.01 is a power ratio of 0.0001, or -40 dB. The limit of -30 dB leaves 10 dB of
    // margin, while the low tone, drawn at 1.0, may move by half a decibel at most.
    const double high = 10 * std::log10(Power(out, kHighHz) / highBefore);
    const double low = 10 * std::log10(Power(out, kLowHz) / lowBefore);
    EXPECT_LT(high, -30.0);
    EXPECT_NEAR(low, 0.0, 0.5);
}

// The settings dialog greys OK and its own button while it is open, and
// "Curve numbers" redraws without analysing: with no analysis, or with
// equal bounds, the analysed curves lie on the bottom edge.
TEST_F(SpectralDialogsTest, CurveNumbersRedrawWithoutAnalysing) {
    // The analysis value fills both the analysis and the target curves. The button is the curve
    // count to click, and targetShown tells whether the green target line must then be visible.
    const struct {
        float mn, mx, analysis;
        int button;
        bool targetShown;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 159, true},  // no analysis: analysis, target, filter
        {0.0f, 0.0f, 0.0f, 360, false}, // only the filter
        {5.0f, 5.0f, 5.0f, 159, true},  // equal bounds
    };
    Expect(2116, IDCANCEL, [&](CSpectralFilterDlg* dlg) {
        // Button 1009 opens the settings dialog beside the editor, which stays open; SettingsDlg
        // is null again once it closes.
        Click(dlg, 1009);
        CSpectralSettingsDlg* settings = dlg->SettingsDlg();
        ASSERT_NE(settings, nullptr);
        EXPECT_FALSE(dlg->item(IDOK)->isEnabled());
        EXPECT_FALSE(dlg->item(1009)->isEnabled());
        Click(dlg, IDOK); // greyed: OK does not close
        EXPECT_FALSE(dlg->ended());
        EXPECT_EQ(dlg->SettingsDlg(), settings);
        const SpectrumArea a = dlg->View().Area();
        for (const auto& c : cases) {
            SpectralDisplayMin = c.mn;
            SpectralDisplayMax = c.mx;
            // All three modes get the same values, so the outcome does not depend on which of them
            // is current.
            for (int k = 1; k <= 3; ++k) {
                std::fill(Slot(k).AnalysisCurve.begin(), Slot(k).AnalysisCurve.end(), c.analysis);
                std::fill(Slot(k).TargetCurve.begin(), Slot(k).TargetCurve.end(), c.analysis);
            }
            // From another count, so the choice is a change.
            gSpectralParams.Number_Figures = c.button == 360 ? 2 : 1;
            TakeSpectralSnapshot();
            Click(settings, c.button);
            // No analysis ran: the curves are as they were set.
            EXPECT_FLOAT_EQ(Slot(1).AnalysisCurve[10], c.analysis);
            const Image image = dlg->image();
            // Counts the green pixels of the area in two groups: the two lowest rows, bottom - 1
            // and bottom, and everything above them.
            int onBottom = 0, above = 0;
            for (int x = a.left; x <= a.right; ++x)
                for (int y = a.top; y <= a.bottom; ++y)
                    if (Pixel(dlg, image, x, y) == Rgb(0, 138, 0))
                        ++(y >= a.bottom - 1 ? onBottom : above);
            EXPECT_EQ(above, 0) << c.button << " " << c.mn;
            // A flat line on the bottom edge colours more than half of the width. With 360 the
            // count must not pass that half, since the target is not drawn.
            EXPECT_EQ(onBottom > a.Width() / 2, c.targetShown) << c.button << " " << c.mn;
        }
        // The object is mono: no channel button can be used.
        for (int id : {353, 354, 355})
            EXPECT_FALSE(settings->item(id)->isEnabled()) << id;
        // Closing the settings must give the editor its OK and its own button back, as the next
        // lines check.
        Click(settings, IDCANCEL);
        EXPECT_EQ(dlg->SettingsDlg(), nullptr);
        EXPECT_TRUE(dlg->item(IDOK)->isEnabled());
        EXPECT_TRUE(dlg->item(1009)->isEnabled());
    });
    EXPECT_EQ(RunFreehandFilterDlg(song), 0);
}

// Typed limits correct the edit itself; a new resolution analyses again
// into curves of its size.
TEST_F(SpectralDialogsTest, SettingsEditsAreLimitedAndANewResolutionAnalysesAgain) {
    Expect(2116, IDCANCEL, [&](CSpectralFilterDlg* dlg) {
        Click(dlg, 1009);
        CSpectralSettingsDlg* settings = dlg->SettingsDlg();
        ASSERT_NE(settings, nullptr);
        // The first two cases pass the limits, 250 becoming 200 and -300 becoming -200 in both the
        // edit and the field. The third clears the edit: the text must stay empty, with no 0 put
        // into it, while the field becomes 0.
        const struct {
            int id;
            const char* typed;
            const char* shown;
            const int16_t* field;
            int16_t value;
        } edits[] = {
            {346, "250", "200", &gSpectralParams.Max_Range, 200},
            {337, "-300", "-200", &gSpectralParams.Threshold, -200},
            {347, "", "", &gSpectralParams.Min_Range, 0},
        };
        for (const auto& e : edits) {
            settings->item(e.id)->setText(e.typed);
            // The test sends the change notification itself after setting the text; the correction
            // is the dialog's answer to it.
            settings->sendMessage(WM_COMMAND, MakeCommandWParam(e.id, EN_CHANGE), 0);
            EXPECT_EQ(settings->item(e.id)->text(), e.shown) << e.id;
            EXPECT_EQ(*e.field, e.value) << e.id;
        }
        std::fill(Slot(1).AnalysisCurve.begin(), Slot(1).AnalysisCurve.end(), -1.0f);
        auto* sizes = dynamic_cast<ComboBoxControl*>(settings->item(350));
        ASSERT_NE(sizes, nullptr);
        // Entry 4 of the list is a resolution of 4096; entry 2, used in a later test, is 1024. The
        // selection is made first and the notification follows, so the handler finds the new
        // entry.
        sizes->setCurSel(4);
        settings->sendMessage(WM_COMMAND, MakeCommandWParam(350, CBN_SELCHANGE), 0);
        EXPECT_EQ(gSpectralParams.Resolution, 4096);
        EXPECT_EQ(gSpectralSizes.ResolutionIndex, 4);
        EXPECT_EQ(gSpectralSizes.FftSize, 4096);
        // Analysed again: the tones stand out of the rest.
        EXPECT_GT(Slot(1).AnalysisCurve[BinOf(kHighHz)], 10 * Slot(1).AnalysisCurve[BinOf(1000.0)]);
        Click(settings, IDCANCEL);
    });
    EXPECT_EQ(RunFreehandFilterDlg(song), 0);
}

// Each button of the filter's editor does its own work: every case sets a
// state that its button changes, clicks it and finds the change.
TEST_F(SpectralDialogsTest, EachButtonDoesItsWork) {
    SpectralParams& p = gSpectralParams;
    const size_t b = BinOf(kLowHz);
    // The curves of the current mode.
    const auto filter = [&]() -> float& { return Slot(p.Mode).FilterCurve[b]; };
    const auto target = [&]() -> float& { return Slot(p.Mode).TargetCurve[b]; };
    // Holds the zoom level from a case's before step for its done step, since the zoom buttons are
    // judged by any change of level.
    float zoom = 0.0f;
    Expect(2116, IDCANCEL, [&](CSpectralFilterDlg* dlg) {
        const auto zoomChanged = [&] { return dlg->View().ZoomLevel() != zoom; };
        const auto keepZoom = [&] { zoom = dlg->View().ZoomLevel(); };
        const std::string preset = SpectralPresetBase() + ".tfi";
        // The order of the cases matters. 191 writes the preset that 190 loads, 313 leaves
        // Freq_lin_vs_log at 2 for 312 to set back to 1, and the mode buttons end with 581 on Mode
        // 1, whose curves the remaining cases change. The play button comes last, because it
        // leaves playback running.
        const struct {
            int id;
            std::function<void()> before;
            std::function<bool()> done;
        } cases[] = {
            {191,
             [&] {
                 // Removing an old preset first means that the file found afterwards was written
                 // by this click. Drawmode 2 is stored in it, which the next case proves by
                 // setting 1 and getting 2 back.
                 std::filesystem::remove(preset);
                 p.Drawmode = 2;
             },
             [&] { return std::filesystem::exists(preset); }},
            {190, [&] { p.Drawmode = 1; }, [&] { return p.Drawmode == 2; }},
            {315, [&] { p.Drawmode = 2; }, [&] { return p.Drawmode == 1; }},
            {316, [&] { p.Drawmode = 1; }, [&] { return p.Drawmode == 2; }},
            {313, [&] { p.Freq_lin_vs_log = 1; }, [&] { return p.Freq_lin_vs_log == 2; }},
            {312, [&] { p.Notes_vs_kHz = 2; },
             [&] { return p.Freq_lin_vs_log == 1 && p.Notes_vs_kHz == 1; }},
            {311, [&] { p.dB_lin_vs_log = 2; }, [&] { return p.dB_lin_vs_log == 1; }},
            {309, [&] { p.dB_lin_vs_log = 1; }, [&] { return p.dB_lin_vs_log == 2; }},
            {325, [&] { p.Notes_vs_kHz = 1; }, [&] { return p.Notes_vs_kHz == 2; }},
            {324, [&] { p.Notes_vs_kHz = 2; }, [&] { return p.Notes_vs_kHz == 1; }},
            {343, [&] { p.Edit_Mode = 3; }, [&] { return p.Edit_Mode == 1; }},
            {344, [&] { p.Edit_Mode = 1; }, [&] { return p.Edit_Mode == 2; }},
            {345, [&] { p.Edit_Mode = 1; }, [&] { return p.Edit_Mode == 3; }},
            {333, keepZoom, zoomChanged},
            {334, keepZoom, zoomChanged},
            {348, keepZoom, zoomChanged},
            {349, keepZoom, zoomChanged},
            {370, [&] { p.Mode = 1; }, [&] { return p.Mode == 2; }},
            {371, [&] { p.Mode = 1; }, [&] { return p.Mode == 3; }},
            {369, [&] { p.Mode = 3; }, [&] { return p.Mode == 1; }},
            {580, [&] { dlg->SweepOn = 0; },
             [&] { return p.Mode == 2 && dlg->SweepOn == 1 && dlg->isButtonChecked(581); }},
            {114, [&] { dlg->SweepOn = 0; }, [&] { return p.Mode == 3 && dlg->SweepOn == 1; }},
            {581, [&] { dlg->checkButton(581, 0); },
             [&] { return p.Mode == 1 && dlg->SweepOn == 0; }},
            {362, [&] { SpectralDisplayMax = -1.0f; }, [&] { return SpectralDisplayMax != -1.0f; }},
            {374, [&] { filter() = 4.0f; }, [&] { return filter() == 0.25f; }},
            {353, [&] { filter() = 1234.0f; }, [&] { return filter() != 1234.0f; }},
            {373,
             [&] {
                 // The volume is set to 0 and the target far too high, so that a lower value
                 // afterwards can only come from the button's work.
                 p.Vol = 0.0f;
                 for (float& t : Slot(p.Mode).TargetCurve)
                     t = 1.0e6f;
             },
             [&] { return target() < 1.0e6f; }},
            {352,
             [&] {
                 // The parameter, the dialog's own volume and the curve are all moved off their
                 // neutral values, as 352 has to reset all three.
                 p.Vol = 6.0f;
                 dlg->VolumeDb = 6;
                 filter() = 4.0f;
             },
             [&] { return p.Vol == 0.0f && dlg->VolumeDb == 0 && filter() == 1.0f; }},
            {195, [] {}, [] { return Playback().PlayingFlag.load() != 0; }},
        };
        for (const auto& c : cases) {
            c.before();
            // Many of these controls are hidden in this template, 315 and 316 for example; the
            // message still reaches the dialog, so their handlers are tested too.
            Click(dlg, c.id);
            EXPECT_TRUE(c.done()) << c.id;
        }
        // The last case left the object playing. The same button stops it, before the editor is
        // closed.
        Click(dlg, 195);
        EXPECT_EQ(Playback().PlayingFlag.load(), 0);
    });
    EXPECT_EQ(RunFreehandFilterDlg(song), 0);
}

// "Modulateur" plays the object as it is, "Porteur" the chosen carrier;
// each stops what plays.
TEST_F(SpectralDialogsTest, TheVocoderPlaysTheObjectAndItsCarrierUnprocessed) {
    NewProjektParams c = PhysicalRecord("Carrier", MEM_RAM, 22050, 1, HDDirectory);
    ProjektInfo* carrier = CreateProjekt(&c);
    ASSERT_NE(carrier, nullptr);
    // A tempo of its own for the song, so that the object's 100 checked below can be told from a
    // default.
    song->pi_Tempo = 100.0;
    Expect(2119, IDCANCEL, [&](CSpectralFilterDlg* dlg) {
        const struct {
            int button;
            ProjektInfo* played;
        } cases[] = {{351, take}, {354, carrier}};
        for (const auto& k : cases) {
            ASSERT_TRUE(dlg->item(k.button)->isEnabled());
            Click(dlg, k.button);
            EXPECT_NE(Playback().PlayingFlag.load(), 0) << k.button;
            // The flag says that something plays; the play unit tells that it is the object this
            // button stands for.
            EXPECT_NE(GetPlayUnitOf(k.played), nullptr) << k.button;
            // The second click on the same button stops it, so the next case starts from silence.
            Click(dlg, k.button);
            EXPECT_EQ(Playback().PlayingFlag.load(), 0) << k.button;
        }
        // After playing, the object must point to its entry, be marked over its full 44100 frames
        // and carry the song's tempo.
        EXPECT_EQ(take->pi_SynthEntry, entry);
        EXPECT_EQ(take->pi_MarkedRange.mr_End, kFrames);
        EXPECT_DOUBLE_EQ(take->pi_Tempo, 100.0);
        // No step of the test chooses a carrier, so the dialog must have taken the other object by
        // itself.
        EXPECT_EQ(gVocoderSettings.SecondSample, carrier);
    });
    EXPECT_EQ(RunVocoderDlg(song), 0);
}

// The vocoder opened after the filter loads the filter's preset of another
// resolution, and analyses the object again at it.
TEST_F(SpectralDialogsTest, APresetOfAnotherResolutionIsAnalysedAgain) {
    Expect(2116, IDOK, [&](CSpectralFilterDlg* dlg) {
        Click(dlg, 1009);
        CSpectralSettingsDlg* settings = dlg->SettingsDlg();
        ASSERT_NE(settings, nullptr);
        auto* sizes = dynamic_cast<ComboBoxControl*>(settings->item(350));
        ASSERT_NE(sizes, nullptr);
        sizes->setCurSel(2);
        settings->sendMessage(WM_COMMAND, MakeCommandWParam(350, CBN_SELCHANGE), 0);
        // The settings are closed first, because the editor's OK is greyed while they are open.
        Click(settings, IDCANCEL);
    });
    // Must have ended with OK: the second half expects the preset that this editor left behind.
    ASSERT_EQ(RunFreehandFilterDlg(song), 1);
    Expect(2119, IDCANCEL, [&](CSpectralFilterDlg*) {
        EXPECT_EQ(gSpectralParams.Resolution, 1024);
        EXPECT_EQ(gSpectralSizes.FftSize, 1024);
        const std::vector<float>& a = Slot(1).AnalysisCurve;
        // At 1024 the tone at 500 Hz falls in bin 12 and the silent 2 kHz in bin 46; a factor of
        // ten between them shows that the object was analysed at this size.
        EXPECT_GT(a[BinOf(kLowHz)], 10 * a[BinOf(2000.0)]);
        EXPECT_FLOAT_EQ(Slot(1).TargetCurve[BinOf(kLowHz)], a[BinOf(kLowHz)]);
    });
    EXPECT_EQ(RunVocoderDlg(song), 0);
}

} // namespace
