/*
 * Tests the spectrum view together with the curve operations behind it: axis scaling, zoom and
 * scroll, mouse strokes that edit a slot's curves, and the list of items a redraw returns. The
 * tests steer the code through shared global parameters, sizes and display limits, then read the
 * outcome from the view or straight from the curves. Because positions depend on those globals, a
 * test that converts between bins, levels and pixels sets them first and then has the view compute
 * its frequency axis. The fixture prepares the curve buffers before each test and frees them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/spectral/spectrum_display.h"
#include "arranger/effects/tests/effects_fixture.h"

namespace {

class Display : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        SetSpectralDefaults(false);
        gSpectralParams.Vol = 0.0f;
        gSpectralSizes.Volold = 1.0f;
        SetSpectralFirstUse(true);
        gSpectralParams.Resolution = 4096;
        gSpectralSizes.FftSize = 4096;
        // The FFT size has to be set before this call. It is an ASSERT because the tests index the
        // slots' curves directly, which would be meaningless without buffers.
        ASSERT_EQ(PrepareSpectralBuffers(), 1);
        SpectralDisplayMin = 10.0f;
        SpectralDisplayMax = 10000.0f;
        // Left, top, right, bottom: 600 by 300 pixels. The edges 20, 620, 30 and 330 come back as
        // expected values in the tests below, so changing the area changes those numbers too.
        view.SetArea({20, 30, 620, 330});
    }
    void TearDown() override {
        // The buffers and the first-use flag live outside the fixture, so they must be put back
        // here or they would leak into the next test.
        FreeSpectralBuffers();
        SetSpectralFirstUse(true);
        ModelTest::TearDown();
    }
    // Slots are numbered from 1 here and in the arguments of the curve operations, but stored from
    // 0: Slot(1) is slots[0].
    SpectralSlot& Slot(int k) { return SpectralCurves()->slots[k - 1]; }
    // A stroke from x0 to x1 at the filter scale's y of a gain.
    void Stroke(int32_t x0, int32_t x1, double gain) {
        view.ComputeFrequencyAxis();
        // Rounding to a whole pixel moves the gain slightly, which is why the tests compare drawn
        // gains with a tolerance.
        const int32_t y = static_cast<int32_t>(std::lround(view.GainY(gain)));
        view.ButtonDown(x0);
        // Steps of 7 pixels leave gaps that the view has to fill, and the loop may stop short of
        // x1: from 1190 to 1210 it visits 1190, 1197 and 1204, and ButtonUp supplies 1210.
        for (int32_t x = x0; x <= x1; x += 7)
            view.Move(x, y);
        view.ButtonUp(x1, y);
    }
    SpectrumView view;
};

TEST_F(Display, TheFrequencyAxisShowsWhatTheZoomAndScrollAsk) {
    // An FFT of 4096 gives 2048 bins. At zoom 1000 the window is 2048 * 0.05 = 102.4 bins wide, so
    // scrolled to the top it starts at 2048 - 102.4 = 1945.6.
    const struct {
        int16_t scale, zoomx;
        float scroll;
        double first, last;
    } cases[] = {
        {1, 0, 0.0f, 0.0, 2048.0},          // linear, everything
        {1, 1000, 0.0f, 0.0, 102.4},        // 5 %
        {1, 1000, 1000.0f, 1945.6, 2048.0}, // 5 % at the top
        {2, 0, 0.0f, 1.001, 2048.0},        // logarithmic from bin 1.001
    };
    for (const auto& c : cases) {
        gSpectralParams.Freq_lin_vs_log = c.scale;
        gSpectralParams.Zoomx = c.zoomx;
        gSpectralParams.Scrollx = c.scroll;
        const SpectrumAxis& a = view.ComputeFrequencyAxis();
        EXPECT_NEAR(a.first, c.first, 1e-6) << c.scale << " " << c.zoomx;
        EXPECT_NEAR(a.last, c.last, 1e-6) << c.scale << " " << c.zoomx;
        // The linear axis counts its columns from the whole bin before F.
        EXPECT_NEAR(view.BinX(c.scale == 1 ? std::floor(a.first) : a.first), 20.0, 1e-6);
        EXPECT_NEAR(view.BinAt(620.0), a.last, 1e-6);
    }
    // The last case stored 0, so the view itself has written the 1 back into the shared parameter.
    EXPECT_EQ(gSpectralParams.Zoomx, 1); // the log axis never takes 0
}

TEST_F(Display, TheLevelScalesAndTheirEdges) {
    view.ComputeFrequencyAxis();
    // Defaults: the 0 dB line 30/144 of the height below the top; 2.0 about
    // 6 dB above it at 1.5 unzoomed steps per dB.
    const double zero = std::round(30 + 300 * 30.0 / 144.0);
    // 300 * 30 / 144 is 62.5, so the line lies at 92.5, rounded to 93.
    EXPECT_DOUBLE_EQ(view.GainY(1.0), zero);
    // With zero at 93 this is 93 - 6.0206 * 63 / 30 * 1.5, about 74.0.
    EXPECT_NEAR(view.GainY(2.0), zero - 6.0206 * (zero - 30) / 30 * 1.5, 1e-3);
    // The display maximum is not drawn at the top edge: 330 - 263.3 gives y = 66.7, which leaves
    // headroom above it.
    EXPECT_NEAR(view.LevelY(10000.0), 330 - 300 * 790.0 / 900.0, 1e-9);
    EXPECT_DOUBLE_EQ(view.LevelY(0.0), 330.0);
    EXPECT_NEAR(view.MagnitudeAt(view.LevelY(500.0)), 500.0, 1e-6);
    // Limits without a usable span: equal ones on both scales, and a minimum of 0. Each level must
    // then fall on the bottom edge, and turning a y back into a level must still give a number.
    const struct {
        float mn, mx;
        int16_t scale;
    } flat[] = {{0.0f, 0.0f, 2}, {5.0f, 5.0f, 2}, {5.0f, 5.0f, 1}, {0.0f, 1.0f, 2}};
    for (const auto& c : flat) {
        SpectralDisplayMin = c.mn;
        SpectralDisplayMax = c.mx;
        gSpectralParams.dB_lin_vs_log = c.scale;
        view.ComputeFrequencyAxis();
        for (double m : {0.0, 1.0, 5.0, 1000.0})
            EXPECT_DOUBLE_EQ(view.LevelY(m), 330.0) << c.mn << " " << c.mx << " " << m;
        EXPECT_FALSE(std::isnan(view.MagnitudeAt(100.0)));
    }
}

TEST_F(Display, ZoomButtonsStepAndToggle) {
    SetSpectralFirstUse(false);
    gSpectralParams.Freq_lin_vs_log = 1;
    struct Step {
        bool (SpectrumView::*press)();
        float level;
        int16_t zoomx;
    };
    // The rows run in sequence on one view, so their order matters. The zoom parameter is 100
    // times the level and stops at 1000: ZoomIn raises the level from 10 to 11 without changing
    // it, and the next press returns to 10. ZoomMax and ZoomAll pressed twice go back to the level
    // before, here 9.
    const Step steps[] = {{&SpectrumView::ZoomMax, 10, 1000}, {&SpectrumView::ZoomIn, 11, 1000},
                          {&SpectrumView::ZoomIn, 10, 1000},  {&SpectrumView::ZoomOut, 9, 900},
                          {&SpectrumView::ZoomMax, 10, 1000}, {&SpectrumView::ZoomMax, 9, 900},
                          {&SpectrumView::ZoomAll, 0, 0},     {&SpectrumView::ZoomAll, 9, 900},
                          {&SpectrumView::ZoomOut, 8, 800}};
    for (const Step& s : steps) {
        (view.*s.press)();
        EXPECT_FLOAT_EQ(view.ZoomLevel(), s.level);
        EXPECT_EQ(gSpectralParams.Zoomx, s.zoomx);
    }
    // On the log axis 2^level, where 1 becomes 0.
    gSpectralParams.Freq_lin_vs_log = 2;
    // The table ended at level 8. The first press goes to 0 and the second returns to 8, hence 2^8
    // = 256 below.
    view.ZoomAll();
    view.ZoomAll();
    EXPECT_EQ(gSpectralParams.Zoomx, 256);
}

TEST_F(Display, TheScrollKeepsTheFirstBinOfTheLastRedraw) {
    gSpectralParams.Freq_lin_vs_log = 1;
    gSpectralParams.Zoomx = 500;
    gSpectralParams.Scrollx = 300.0f;
    // Picture is what records the first bin that RedrawnFirstBin returns, so it has to run before
    // the zoom changes.
    view.Picture(20, 620);
    const double first = view.RedrawnFirstBin();
    SetSpectralFirstUse(false);
    view.ZoomMax();
    // The zoom goes from 500 to its maximum, so the scroll value must change for the axis to start
    // at the same bin.
    EXPECT_NEAR(view.ComputeFrequencyAxis().first, first, 1e-3);
    // The bar counts in tenths and runs against the scroll: a scroll of 300 would stand at (1000 -
    // 300) * 10 = 7000.
    EXPECT_EQ(view.ScrollBarPosition(),
              static_cast<int32_t>((1000.0f - gSpectralParams.Scrollx) * 10.0f));
}

TEST_F(Display, AFilterStrokeSetsTheGainOfItsBins) {
    gSpectralParams.Freq_lin_vs_log = 1;
    gSpectralParams.Edit_Mode = 2;
    for (float& a : Slot(1).AnalysisCurve)
        a = 100.0f;
    // 1.0 below 2 kHz and 0.01 above at 44.1 kHz: bin 2000 / 44100 * 4096.
    view.ComputeFrequencyAxis();
    const int32_t edge = static_cast<int32_t>(view.BinX(2000.0 / 44100.0 * 4096));
    // The two strokes stop short of the area's edges, yet bins 1 and 2047 are checked as well: the
    // outermost bins must take the gain of the stroke next to them.
    Stroke(21, edge, 1.0);
    Stroke(edge + 1, 617, 0.01); // ends 3 pixels before the right edge
    const std::vector<float>& f = Slot(1).FilterCurve;
    for (int32_t k : {1, 50, 150})
        EXPECT_NEAR(f[static_cast<size_t>(k)], 1.0f, 0.03f) << k;
    for (int32_t k : {200, 1000, 2047})
        EXPECT_NEAR(f[static_cast<size_t>(k)], 0.01f, 0.001f) << k;
    // The target follows the filter as analysis times gain, here about 100 * 0.01 = 1.
    EXPECT_NEAR(Slot(1).TargetCurve[1000], 100.0f * f[1000], 1e-3);
}

TEST_F(Display, AStrokeBeyondAThousandColumnsStaysInItsCurve) {
    view.SetArea({20, 30, 1320, 330});
    gSpectralParams.Edit_Mode = 2;
    // The stroke starts 1190 - 20 = 1170 columns from the left edge.
    Stroke(1190, 1210, 0.5);
    // The store must have an entry for the x coordinate 1320 itself, not just for the area's width
    // of 1300.
    EXPECT_GT(view.Pixels().size(), 1320u);
    view.ComputeFrequencyAxis();
    // The bin is asked from the view because this test leaves the frequency scale at its default.
    const size_t bin = static_cast<size_t>(view.BinAt(1200.0));
    EXPECT_NEAR(Slot(1).FilterCurve[bin], 0.5f, 0.03f);
}

// Matching: bins below the threshold keep their analysis and a gain of 1,
// and so do bins whose analysis was refused (0).
TEST_F(Display, MatchingLeavesQuietAndUnanalysedBins) {
    gSpectralParams.Freq_lin_vs_log = 1;
    gSpectralParams.Edit_Mode = 3;
    gSpectralParams.Threshold = -120; // level 1.0
    std::vector<float>& a = Slot(1).AnalysisCurve;
    // Three zones: bins below 1000 lie under the threshold, 1000 to 1499 have no analysis, and
    // from 1500 on a level of 200 can be matched.
    for (size_t k = 0; k < a.size(); ++k)
        a[k] = k < 1000 ? 0.5f : k < 1500 ? 0.0f : 200.0f;
    view.ComputeFrequencyAxis();
    view.ButtonDown(30);
    // In this mode the stroke's height is read as a target level, not as a gain.
    const int32_t y = static_cast<int32_t>(view.LevelY(1000.0));
    for (int32_t x = 30; x <= 600; x += 5)
        view.Move(x, y);
    view.ButtonUp(600, y);
    const SpectralSlot& s = Slot(1);
    for (size_t k : {100u, 900u, 1200u}) {
        EXPECT_FLOAT_EQ(s.TargetCurve[k], a[k]) << k;
        EXPECT_FLOAT_EQ(s.FilterCurve[k], 1.0f) << k;
    }
    EXPECT_NEAR(s.TargetCurve[1800], 1000.0f, 60.0f);
    // The gain is target over analysis, 1000 / 200 = 5. Both tolerances are 6 % because y is a
    // whole pixel.
    EXPECT_NEAR(s.FilterCurve[1800], 5.0f, 0.3f);
}

TEST_F(Display, CurveOperationsKeepTheirGainsFinite) {
    SpectralSlot& s = Slot(1);
    std::fill(s.AnalysisCurve.begin(), s.AnalysisCurve.end(), 0.0f);
    std::fill(s.TargetCurve.begin(), s.TargetCurve.end(), 0.0f);
    std::fill(s.FilterCurve.begin(), s.FilterCurve.end(), 3.0f);
    PreventClipping(1); // a target sum of 0: nothing changes
    EXPECT_FLOAT_EQ(s.FilterCurve[7], 3.0f);
    gSpectralParams.Edit_Mode = 3;
    // In mode 3 the filter is derived from target and analysis. Both are 0 here, and the quotient
    // must give way to a gain of 1.
    RebuildCurvesAfterAnalysis();
    EXPECT_FLOAT_EQ(s.FilterCurve[7], 1.0f);

    // Inversion, then clipping brings the target's sum down to the analysis.
    std::fill(s.AnalysisCurve.begin(), s.AnalysisCurve.end(), 2.0f);
    std::fill(s.FilterCurve.begin(), s.FilterCurve.end(), 0.25f);
    // 0.25 inverts to 4, which would make each target 8 against an analysis of 2. Scaling by 2 / 8
    // brings the gain to 1 and the target to 2.
    InvertFilterCurve(1);
    EXPECT_FLOAT_EQ(s.FilterCurve[7], 1.0f);
    EXPECT_FLOAT_EQ(s.TargetCurve[7], 2.0f);
    ResetCurveFlat(1);
    EXPECT_FLOAT_EQ(s.FilterCurve[9], 1.0f);
    EXPECT_FLOAT_EQ(s.TargetCurve[9], 2.0f);
    gSpectralParams.Edit_Mode = 2;
    std::fill(s.FilterCurve.begin(), s.FilterCurve.end(), 2.0f);
    // In mode 2 the derivation runs the other way: the target becomes analysis times filter, 2 * 2
    // = 4.
    RebuildStaticCurves();
    EXPECT_FLOAT_EQ(s.TargetCurve[9], 4.0f);
    CopyAnalysisToFilter(1);
    EXPECT_FLOAT_EQ(s.FilterCurve[9], 2.0f);
    EXPECT_FLOAT_EQ(s.TargetCurve[9], 4.0f);
}

TEST_F(Display, TheRedrawShowsTheCurvesOfItsModeInTheirColours) {
    struct Shown {
        int32_t slot, curve, width;
        SpectrumRgb colour;
    };
    // Mode 1 shows slot 1, while modes 2 and 3 show slots 2 and 3. With one figure the edit mode
    // picks the single curve; with three figures all curves appear. The order within a row is the
    // order in which the items must be returned.
    const struct {
        int16_t figures, edit, mode;
        std::vector<Shown> shown;
    } cases[] = {
        {1, 1, 1, {{1, 1, 1, {255, 0, 0}}}},
        {1, 2, 1, {{1, 3, 2, {255, 0, 0}}}},
        {2, 2, 1, {{1, 2, 1, {0, 138, 0}}, {1, 3, 2, {255, 0, 0}}}},
        {2, 3, 1, {{1, 1, 1, {255, 0, 0}}, {1, 2, 1, {0, 138, 0}}}},
        {3,
         2,
         2,
         {{2, 1, 1, {0, 0, 0}},
          {3, 1, 1, {0, 0, 0}},
          {2, 2, 1, {92, 138, 0}},
          {3, 2, 1, {0, 138, 92}},
          {2, 3, 2, {202, 0, 0}},
          {3, 3, 1, {0, 0, 202}}}},
        {1, 3, 3, {{2, 2, 1, {92, 138, 0}}, {3, 2, 1, {0, 138, 92}}}},
    };
    // Without an analysis every curve still has its points, none of them
    // NaN.
    SpectralDisplayMin = SpectralDisplayMax = 0.0f;
    for (const auto& c : cases) {
        gSpectralParams.Number_Figures = c.figures;
        gSpectralParams.Edit_Mode = c.edit;
        gSpectralParams.Mode = c.mode;
        const std::vector<SpectrumItem> items = view.Picture(20, 620);
        // Background and frame come first, so the curves start at index 2. The ASSERT keeps the
        // loop below from indexing past the end.
        ASSERT_EQ(items.size(), 2 + c.shown.size()) << c.figures << c.edit << c.mode;
        EXPECT_EQ(items[0].kind, SpectrumItem::Fill);
        EXPECT_EQ(items[0].colour, (SpectrumRgb{153, 188, 212}));
        EXPECT_EQ(items[1].kind, SpectrumItem::Frame);
        for (size_t i = 0; i < c.shown.size(); ++i) {
            const SpectrumItem& it = items[i + 2];
            EXPECT_EQ(it.slot, c.shown[i].slot);
            EXPECT_EQ(it.curve, c.shown[i].curve);
            EXPECT_EQ(it.width, c.shown[i].width);
            EXPECT_EQ(it.colour, c.shown[i].colour);
            ASSERT_FALSE(it.points.empty());
            for (const SpectrumPoint& p : it.points)
                ASSERT_FALSE(std::isnan(p.y));
        }
        // The case has just changed three parameters, and the redraw must leave no change pending.
        EXPECT_EQ(SpectralParamsChanged(), 0);
    }
    // A partial redraw fills its columns only and keeps to them.
    const std::vector<SpectrumItem> part = view.Picture(100, 140);
    EXPECT_EQ(part[0].rect.left, 100);
    // Item 0 is the fill, checked by its rectangle. Curve points may reach a little beyond the
    // columns 100 to 140, by 25 pixels on the left and 5 on the right.
    for (size_t i = 1; i < part.size(); ++i)
        for (const SpectrumPoint& p : part[i].points) {
            EXPECT_GE(p.x, 75.0);
            EXPECT_LE(p.x, 145.0);
        }
}

} // namespace
