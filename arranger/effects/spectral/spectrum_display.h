#pragma once

// The spectrum display of the spectral editor without its window: the
// frequency and level axes over the drawing area, zoom and scroll, the
// mouse stroke as a pixel curve and its conversion into the curves of the
// current Mode's slot, the curve operations of the editor's buttons and
// the picture a redraw paints (as items the window draws on its canvas).

#include <cstdint>
#include <vector>

struct SpectrumArea {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// Recomputed from the parameters before every use.
struct SpectrumAxis {
    int32_t bins = 0; // n = FftSize / 2
    bool log = false;
    double first = 0.0, last = 0.0; // F, E
    double visible = 0.0;           // V of the linear axis
    double octaves = 0.0, base = 0.0;
    // The analysed bounds (mn at least 1, mx at least mn).
    double mn = 1.0, mx = 1.0;
    double zeroY = 0.0, dbStep = 0.0; // the filter scale's 0 dB line and pixels per dB
};

struct SpectrumRgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const SpectrumRgb&) const = default;
};

struct SpectrumPoint {
    double x = 0.0, y = 0.0;
};

// One thing a redraw paints: a filled rectangle, a rectangle's frame, a
// joined line or vertical bars from the bottom up to each point.
struct SpectrumItem {
    enum Kind { Fill, Frame, Line, Bars } kind = Line;
    SpectrumRgb colour;
    int32_t width = 1;
    SpectrumArea rect;
    std::vector<SpectrumPoint> points;
    int32_t slot = 0;  // 1 to 3 for curves
    int32_t curve = 0; // 1 analysis, 2 target, 3 filter
};

class SpectrumView {
public:
    void SetArea(const SpectrumArea& area);
    const SpectrumArea& Area() const { return area_; }

    const SpectrumAxis& ComputeFrequencyAxis();
    const SpectrumAxis& Axis() const { return axis_; }
    double BinX(double bin) const;
    double BinAt(double x) const;
    double LevelY(double magnitude) const;
    double MagnitudeAt(double y) const;
    double GainY(double gain) const;
    void ScrollFromZoom();

    // The zoom buttons In, Out, All and Max; true when the display must be
    // redrawn (the store is ready and a parameter changed), the frequency
    // scroll bar then at ScrollBarPosition().
    bool ZoomIn();
    bool ZoomOut();
    bool ZoomAll();
    bool ZoomMax();
    float ZoomLevel() const { return zoom_; }
    int32_t ScrollBarPosition() const;

    // The stroke; each returns whether the curves changed (then redraw).
    void ButtonDown(int32_t x);
    bool Move(int32_t x, int32_t y);
    bool ButtonUp(int32_t x, int32_t y);
    bool DoubleClick();
    bool Drawing() const { return drawing_; }
    void AddPoint(int32_t x, int32_t y);
    void ClearPixels();
    const std::vector<float>& Pixels() const { return pixels_; }
    void ApplyPixelCurve();

    // The items of a redraw of the columns from x to x (the whole area when
    // they are its left and right edges); remembers the first visible bin.
    std::vector<SpectrumItem> Picture(int32_t fromX, int32_t toX);
    double RedrawnFirstBin() const { return redrawnFirst_; }

private:
    bool AfterZoom();
    bool ZoomToggle(float level);

    SpectrumArea area_;
    SpectrumAxis axis_;
    float zoom_ = 0.0f, savedZoom_ = 0.0f;
    bool allMax_ = false;
    std::vector<float> pixels_;
    int32_t lastX_ = 200, prevX_ = 200, lastY_ = 0;
    bool hasPoint_ = false, drawing_ = false;
    double redrawnFirst_ = 0.0;
};

// The curve operations on the slot of Mode k (1 to 3), bins 0 to N/2 - 1.
void ResetCurveFlat(int32_t k);
void InvertFilterCurve(int32_t k);
void PreventClipping(int32_t k);
// Analyze->Filter: the filter takes the analysis, every slot's target is
// rebuilt from its filter.
void CopyAnalysisToFilter(int32_t k);
void RebuildCurvesAfterAnalysis();
void RebuildStaticCurves();
