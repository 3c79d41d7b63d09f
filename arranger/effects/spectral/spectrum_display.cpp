/*
 * Describes the spectral curves as a list of items to draw and lets the mouse reshape them.
 * ComputeFrequencyAxis works out axis_ from the zoom, scroll and range parameters; the conversions
 * between bins, levels, gains and pixels read it, so it has to run before them. A stroke goes from
 * Move through AddPoint into pixels_, one height per column, and ApplyPixelCurve turns those
 * heights into gains or targets of the current mode's slot. Picture records what was drawn, which
 * later zoom steps compare against. The free functions at the end edit whole slots under the
 * engine lock.
 */
#include "arranger/effects/spectral/spectrum_display.h"

#include <algorithm>
#include <cmath>

#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/model/core/engine_lock.h"

namespace {

SpectralSlot* SlotOf(int32_t k) {
    SpectralCurveStore* s = SpectralCurves();
    if (s == nullptr || k < 1 || k > 3)
        return nullptr;
    return &s->slots[k - 1];
}

int32_t HalfOf() {
    const SpectralCurveStore* s = SpectralCurves();
    return s != nullptr ? s->size / 2 : 0;
}

// The gain that takes analysis to target. A bin with no signal has no such gain and gets the
// neutral 1.0, which also avoids dividing by zero.
float Ratio(float target, float analysis) {
    return analysis != 0.0f ? target / analysis : 1.0f;
}

bool Ready() {
    return SpectralCurves() != nullptr && SpectralCurvesReady();
}

// LevelY and MagnitudeAt share this factor and so stay inverses. A larger Zoomy flattens the
// curves: on the log scale 490 gives 1.0 and 600 gives 790 / 900, about 0.88.
double LevelFactor() {
    return gSpectralParams.dB_lin_vs_log == 2 ? 790.0 / (gSpectralParams.Zoomy + 300.0)
                                              : 500.0 / (gSpectralParams.Zoomy + 1.0);
}

} // namespace

// The vector has right + 2 entries because ApplyPixelCurve looks one column past the one it works
// on.
void SpectrumView::SetArea(const SpectrumArea& area) {
    area_ = area;
    // One value per column up to the right edge: a stroke may reach it.
    pixels_.assign(static_cast<size_t>(std::max(area.right, 0)) + 2, 0.0f);
}

const SpectrumAxis& SpectrumView::ComputeFrequencyAxis() {
    SpectralParams& p = gSpectralParams;
    SpectrumAxis a;
    int32_t fft = gSpectralSizes.FftSize;
    // FftSize can change before the store is remade, so the smaller of the two keeps bin numbers
    // inside the arrays.
    if (const SpectralCurveStore* s = SpectralCurves(); s != nullptr && s->size > 0)
        fft = std::min(fft, s->size);
    a.bins = std::max(fft / 2, 1);
    const double n = a.bins;
    a.log = p.Freq_lin_vs_log == 2;
    if (!a.log) {
        // With fft 1024, Zoomx 0 shows all 512 bins and Zoomx 1000 shows 5 percent, 25.6 bins.
        // Scrollx from 0 to 1000 then moves first over the bins that don't fit.
        a.visible = fft * 0.005 * (100.0 - 0.095 * p.Zoomx);
        a.first = (n - a.visible) * p.Scrollx / 1000.0;
        a.last = a.first + a.visible;
    } else {
        // The logarithm needs at least 1; the change goes into the shared parameters.
        if (p.Zoomx == 0)
            p.Zoomx = 1;
        // Zoomx 1 keeps all octaves, 9 for 512 bins, and Zoomx 1000 keeps 5 percent of them, 0.45
        // octaves.
        a.octaves = std::log2(n) * (100.0 - 95.0 * std::log(p.Zoomx) / std::log(1000.0)) / 100.0;
        const double q = std::pow(2.0, a.octaves);
        a.base = n / q;
        a.first = 1.0 + (p.Scrollx + 1.0) * a.base / 1000.0;
        a.last = std::min(a.first * q, n);
        a.visible = a.last - a.first;
    }
    a.mn = std::max<double>(SpectralDisplayMin, 1.0);
    a.mx = std::max<double>(SpectralDisplayMax, a.mn);
    const double h = area_.Height();
    const double range = p.Max_Range - p.Min_Range;
    // Row of 0 dB in the filter scale: with Max_Range 30, Min_Range -114 and a height of 288 it
    // lies 288 * 30 / 144 = 60 pixels below the top. That makes 2 pixels per dB, or 3 once
    // Zoomy_Filter 500 has scaled it.
    a.zeroY = std::round(area_.top + (range != 0.0 ? h * p.Max_Range / range : 0.0));
    a.dbStep = p.Max_Range != 0
                   ? (a.zeroY - area_.top) / p.Max_Range * (1.0 + p.Zoomy_Filter / 1000.0)
                   : 1.0;
    axis_ = a;
    return axis_;
}

double SpectrumView::BinX(double bin) const {
    const double w = area_.Width();
    double x;
    if (!axis_.log) {
        x = axis_.visible > 0.0 ? area_.left + w * (bin - std::floor(axis_.first)) / axis_.visible
                                : area_.left;
    } else {
        const double span = std::log(axis_.last / axis_.first);
        x = bin > 0.0 && span > 0.0 ? area_.left + w * std::log(bin / axis_.first) / span
                                    : area_.left;
        x = std::max(x, static_cast<double>(area_.left));
    }
    if (gSpectralParams.Drawmode == 1 && bin > axis_.last)
        x = area_.right;
    return x;
}

// Gives the fractional bin under a column. On the log axis equal distances are equal ratios: with
// 1 to 512 in view, the middle of the area is bin 22.6.
double SpectrumView::BinAt(double x) const {
    const double w = std::max(area_.Width(), 1);
    if (!axis_.log)
        return axis_.first + (x - area_.left) * axis_.visible / w;
    return axis_.first * std::pow(axis_.last / axis_.first, (x - area_.left) / w);
}

double SpectrumView::LevelY(double m) const {
    const double h = area_.Height();
    double y = area_.bottom;
    if (axis_.mx > axis_.mn) {
        if (gSpectralParams.dB_lin_vs_log == 2) {
            const double v = m == 0.0 ? 1.0 : std::fabs(m);
            y = area_.bottom - h * LevelFactor() * (std::log10(v) - std::log10(axis_.mn)) /
                                   (std::log10(axis_.mx) - std::log10(axis_.mn));
        } else {
            y = area_.bottom - h * LevelFactor() * (m - axis_.mn) / axis_.mx;
        }
    }
    return std::clamp(y, static_cast<double>(area_.top), static_cast<double>(area_.bottom));
}

// Undoes LevelY for a drawn row; a change to one of the two formulas needs the same change in the
// other.
double SpectrumView::MagnitudeAt(double y) const {
    const double h = std::max(area_.Height(), 1);
    if (!(axis_.mx > axis_.mn))
        return axis_.mn;
    const double u = (area_.bottom - y) / (h * LevelFactor());
    if (gSpectralParams.dB_lin_vs_log == 2)
        return std::pow(10.0,
                        std::log10(axis_.mn) + u * (std::log10(axis_.mx) - std::log10(axis_.mn)));
    return axis_.mn + u * axis_.mx;
}

// Gain 1 lies on zeroY, and at 3 pixels per dB gain 10 lies 60 pixels above it. ApplyPixelCurve
// holds the inverse.
double SpectrumView::GainY(double g) const {
    const double y = g > 0.0 ? axis_.zeroY - 20.0 * std::log10(g) * axis_.dbStep
                             : static_cast<double>(area_.bottom);
    return std::clamp(y, static_cast<double>(area_.top), static_cast<double>(area_.bottom));
}

// Solves the axis formulas for Scrollx so that the bin last drawn at the left edge stays there
// after a zoom; the new axis must be computed first. On the linear axis, bin 128 with 256 of 512
// bins visible gives 1000 * 128 / 256 = 500.
void SpectrumView::ScrollFromZoom() {
    SpectralParams& p = gSpectralParams;
    const double f = redrawnFirst_;
    double s = 0.0;
    if (!axis_.log) {
        const double room = axis_.bins - axis_.visible;
        s = room > 0.0 ? 1000.0 * f / room : 0.0;
    } else {
        s = axis_.base > 0.0 ? 1000.0 * (f - 1.0) / axis_.base - 1.0 : 0.0;
    }
    s = std::clamp(s, 0.0, 1000.0);
    if (p.Zoomx == 0 || (axis_.log && p.Zoomx == 1))
        s = 0.0;
    p.Scrollx = static_cast<float>(s);
}

int32_t SpectrumView::ScrollBarPosition() const {
    return static_cast<int32_t>((1000.0f - gSpectralParams.Scrollx) * 10.0f);
}

bool SpectrumView::AfterZoom() {
    SpectralParams& p = gSpectralParams;
    zoom_ = std::clamp(zoom_, 0.0f, 1000.0f);
    // Log zoom doubles with each level, so 5 gives 32 and 10 gives 1024, cut to 1000; linear zoom
    // adds 100 a level.
    double z = p.Freq_lin_vs_log == 2 ? std::pow(2.0, static_cast<double>(zoom_))
                                      : static_cast<double>(zoom_) * 100.0;
    if (p.Freq_lin_vs_log == 2 && z == 1.0)
        z = 0.0;
    p.Zoomx = static_cast<int16_t>(std::clamp(std::trunc(z), 0.0, 1000.0));
    // False tells the caller that nothing needs drawing. The comparison is with the snapshot that
    // Picture took.
    if (!Ready() || !SpectralParamsChanged())
        return false;
    ComputeFrequencyAxis();
    ScrollFromZoom();
    return true;
}

bool SpectrumView::ZoomIn() {
    zoom_ = zoom_ < 11.0f ? zoom_ + 1.0f : 10.0f;
    allMax_ = false;
    return AfterZoom();
}

bool SpectrumView::ZoomOut() {
    allMax_ = false;
    zoom_ = zoom_ >= 0.0f ? zoom_ - 1.0f : 0.0f;
    return AfterZoom();
}

bool SpectrumView::ZoomAll() {
    return ZoomToggle(0.0f);
}

// All and Max share one flag and one saved level, so pressing either of them after the other
// brings the saved level back.
bool SpectrumView::ZoomMax() {
    return ZoomToggle(10.0f);
}

// All and Max: the saved level comes back, or the level is saved and set.
bool SpectrumView::ZoomToggle(float level) {
    if (allMax_) {
        zoom_ = savedZoom_;
        allMax_ = false;
    } else {
        savedZoom_ = zoom_;
        zoom_ = level;
        allMax_ = true;
    }
    return AfterZoom();
}

// 0.0 marks a column without a point; ApplyPixelCurve skips it.
void SpectrumView::ClearPixels() {
    std::fill(pixels_.begin(), pixels_.end(), 0.0f);
}

void SpectrumView::AddPoint(int32_t x, int32_t y) {
    if (!(area_.left < x && x < area_.right && area_.top < y && y < area_.bottom))
        return;
    if (static_cast<size_t>(x) >= pixels_.size())
        return;
    pixels_[static_cast<size_t>(x)] = static_cast<float>(y);
    if (x != lastX_ && hasPoint_ && lastX_ > 0 && static_cast<size_t>(lastX_) < pixels_.size()) {
        // Fills the columns a fast mouse jumped over with a straight line: from (100, 40) to (104,
        // 60), columns 101 to 103 get 45, 50 and 55.
        const int32_t step = x > lastX_ ? 1 : -1;
        for (int32_t c = lastX_ + step; c != x; c += step)
            pixels_[static_cast<size_t>(c)] = static_cast<float>(
                lastY_ + (y - lastY_) * static_cast<double>(c - lastX_) / (x - lastX_));
        // ButtonUp clears the columns before it adds its last point, so column lastX_ can be empty
        // here and would leave a gap at the joint.
        if (pixels_[static_cast<size_t>(lastX_)] == 0.0f)
            pixels_[static_cast<size_t>(lastX_)] = pixels_[static_cast<size_t>(lastX_ + step)];
    }
    hasPoint_ = true;
    prevX_ = lastX_;
    lastX_ = x;
    lastY_ = y;
}

void SpectrumView::ButtonDown(int32_t x) {
    lastX_ = prevX_ = 200;
    lastX_ = x;
    ClearPixels();
    drawing_ = true;
}

bool SpectrumView::Move(int32_t x, int32_t y) {
    if (!drawing_ || !Ready())
        return false;
    // The segment since the last point is applied at once. Then the columns are cleared and this
    // point is set again, so the next move starts its line here and doesn't write the old segment
    // a second time.
    AddPoint(x, y);
    ApplyPixelCurve();
    ClearPixels();
    AddPoint(x, y);
    return true;
}

bool SpectrumView::ButtonUp(int32_t x, int32_t y) {
    if (!drawing_)
        return false;
    ClearPixels();
    AddPoint(x, y);
    drawing_ = false;
    hasPoint_ = false;
    if (!Ready())
        return false;
    ApplyPixelCurve();
    return true;
}

bool SpectrumView::DoubleClick() {
    if (!Ready())
        return false;
    ResetCurveFlat(gSpectralParams.Mode);
    ClearPixels();
    return true;
}

void SpectrumView::ApplyPixelCurve() {
    const SpectralParams& p = gSpectralParams;
    SpectralSlot* slot = SlotOf(p.Mode);
    if (p.Edit_Mode == 1 || slot == nullptr || pixels_.empty())
        return;
    const int32_t last = static_cast<int32_t>(pixels_.size()) - 2;
    const int32_t l = area_.left, r = std::min(area_.right, last);
    // AddPoint takes no points on the edges, so the outermost columns copy the nearest one further
    // in; otherwise the first and last visible bins would be hard to reach.
    if (l + 6 <= last)
        for (int32_t x = 1; x <= l + 5; ++x)
            pixels_[static_cast<size_t>(x)] = pixels_[static_cast<size_t>(l + 6)];
    if (r - 4 >= 0)
        for (int32_t x = r - 3; x <= r; ++x)
            pixels_[static_cast<size_t>(x)] = pixels_[static_cast<size_t>(r - 4)];
    ComputeFrequencyAxis();
    const double threshold = std::pow(10.0, (p.Threshold + 120) / 20.0);
    const int32_t n = axis_.bins;
    const int32_t size = static_cast<int32_t>(slot->FilterCurve.size());
    EngineEditLock lock;
    for (int32_t x = 1; x <= last; ++x) {
        const float py = pixels_[static_cast<size_t>(x)];
        if (py == 0.0f)
            continue;
        const float next = pixels_[static_cast<size_t>(x) + 1];
        const double d = next != 0.0f ? next - py : 1.0;
        const double f = BinAt(x + 1) - BinAt(x);
        // Aims at five samples per bin: a column covering 2 bins is walked in steps of 0.1.
        const double step = f != 0.0 ? 0.2 / std::fabs(f) : 0.4;
        // The samples' bins follow the axis step by step; each bin takes the
        // last sample that falls into it, as sample after sample would.
        const double w = std::max(area_.Width(), 1);
        // On the log axis a fixed step in x is a fixed factor in bins, so one multiplication per
        // sample replaces a call of BinAt.
        const double grow = axis_.log ? std::pow(axis_.last / axis_.first, step / w) : 1.0;
        const double add = axis_.log ? 0.0 : step * axis_.visible / w;
        double bin = BinAt(x);
        int32_t held = -1;
        double heldY = 0.0;
        const auto put = [&](int32_t b, double y) {
            if (b < 0 || b > n || b >= size)
                return;
            const size_t i = static_cast<size_t>(b);
            if (p.Edit_Mode == 2) {
                // Inverse of GainY: 60 pixels above zeroY at 3 per dB is 20 dB, gain 10.
                slot->FilterCurve[i] =
                    static_cast<float>(std::pow(10.0, (axis_.zeroY - y) / (20.0 * axis_.dbStep)));
                slot->TargetCurve[i] = slot->FilterCurve[i] * slot->AnalysisCurve[i];
            } else if (p.Edit_Mode == 3) {
                // In this mode the drawn height is the target and the gain follows from it. A bin
                // below the threshold keeps its analysis value, which makes the gain 1.
                slot->TargetCurve[i] = static_cast<float>(MagnitudeAt(y));
                if (slot->AnalysisCurve[i] < threshold)
                    slot->TargetCurve[i] = slot->AnalysisCurve[i];
                slot->FilterCurve[i] = Ratio(slot->TargetCurve[i], slot->AnalysisCurve[i]);
            }
        };
        for (double v = x; v < x + 1; v += step) {
            const int32_t b = static_cast<int32_t>(bin);
            if (b != held && held >= 0)
                put(held, heldY);
            held = b;
            heldY = py + (v - x) * d;
            bin = axis_.log ? bin * grow : bin + add;
        }
        // The loop writes a bin only on leaving it, so the last one is still open here.
        if (held >= 0)
            put(held, heldY);
    }
}

namespace {

struct CurveLook {
    SpectrumRgb colour;
    int32_t width;
};

CurveLook LookOf(int32_t slot, int32_t curve) {
    const int16_t mode = gSpectralParams.Mode;
    switch (curve) {
    case 1:
        return slot == 1 ? CurveLook{{255, 0, 0}, 1} : CurveLook{{0, 0, 0}, 1};
    case 2:
        return slot == 1   ? CurveLook{{0, 138, 0}, 1}
               : slot == 2 ? CurveLook{{92, 138, 0}, 1}
                           : CurveLook{{0, 138, 92}, 1};
    default:
        return slot == 1   ? CurveLook{{255, 0, 0}, 2}
               : slot == 2 ? CurveLook{{202, 0, 0}, mode == 2 ? 2 : 1}
                           : CurveLook{{0, 0, 202}, mode == 3 ? 2 : 1};
    }
}

// Which curves (1 analysis, 2 target, 3 filter) a redraw shows.
std::vector<int32_t> ShownCurves() {
    const int16_t figures = gSpectralParams.Number_Figures;
    switch (gSpectralParams.Edit_Mode) {
    case 1:
        return {1};
    case 2:
        return figures == 1   ? std::vector<int32_t>{3}
               : figures == 2 ? std::vector<int32_t>{2, 3}
                              : std::vector<int32_t>{1, 2, 3};
    default:
        return figures == 1   ? std::vector<int32_t>{2}
               : figures == 2 ? std::vector<int32_t>{1, 2}
                              : std::vector<int32_t>{1, 2, 3};
    }
}

} // namespace

std::vector<SpectrumItem> SpectrumView::Picture(int32_t fromX, int32_t toX) {
    std::vector<SpectrumItem> items;
    const SpectrumRgb background{153, 188, 212};
    const bool whole = fromX == area_.left && toX == area_.right;
    if (whole) {
        SpectrumItem frame;
        frame.kind = SpectrumItem::Frame;
        frame.colour = {192, 192, 192};
        frame.rect = {area_.left - 2, area_.top - 2, area_.right + 2, area_.bottom + 2};
        SpectrumItem fill;
        fill.kind = SpectrumItem::Fill;
        fill.colour = background;
        fill.rect = frame.rect;
        items.push_back(fill);
        items.push_back(frame);
    } else {
        fromX = std::max(fromX, area_.left);
        toX = std::min(toX, area_.right);
        SpectrumItem fill;
        fill.kind = SpectrumItem::Fill;
        fill.colour = background;
        fill.rect = {fromX, area_.top, toX, area_.bottom};
        items.push_back(fill);
    }
    ComputeFrequencyAxis();
    const SpectralCurveStore* store = SpectralCurves();
    if (store != nullptr && Ready()) {
        std::vector<int32_t> slots = {1};
        if (gSpectralParams.Mode == 2 || gSpectralParams.Mode == 3)
            slots = {2, 3};
        const int32_t firstBin = static_cast<int32_t>(std::floor(axis_.first));
        // Three bins past the right edge let the last line segment run out of the view; the cap
        // keeps the index inside the arrays.
        const int32_t lastBin = std::min<int32_t>(static_cast<int32_t>(axis_.last) + 3,
                                                  std::min(axis_.bins, store->size - 1));
        for (int32_t curve : ShownCurves()) {
            for (int32_t k : slots) {
                const SpectralSlot& s = store->slots[k - 1];
                const std::vector<float>& v = curve == 1   ? s.AnalysisCurve
                                              : curve == 2 ? s.TargetCurve
                                                           : s.FilterCurve;
                const CurveLook look = LookOf(k, curve);
                SpectrumItem item;
                item.kind = curve != 3 && gSpectralParams.Drawmode == 2 ? SpectrumItem::Bars
                                                                        : SpectrumItem::Line;
                item.colour = look.colour;
                item.width = look.width;
                item.slot = k;
                item.curve = curve;
                for (int32_t b = std::max(firstBin, 0); b <= lastBin; ++b) {
                    const double x = BinX(b);
                    // Points a little outside the strip are kept, so that lines crossing its edges
                    // still have both ends.
                    if (x < fromX - 25 || x > toX + 5)
                        continue;
                    const float m = v[static_cast<size_t>(b)];
                    item.points.push_back({x, curve == 3 ? GainY(m) : LevelY(m)});
                }
                items.push_back(std::move(item));
            }
        }
    }
    // Recorded for AfterZoom's check and for ScrollFromZoom, which both need the state of the last
    // picture.
    TakeSpectralSnapshot();
    redrawnFirst_ = axis_.first;
    return items;
}

void ResetCurveFlat(int32_t k) {
    SpectralSlot* s = SlotOf(k);
    if (s == nullptr)
        return;
    EngineEditLock lock;
    for (int32_t i = 0; i < HalfOf(); ++i) {
        s->TargetCurve[static_cast<size_t>(i)] = s->AnalysisCurve[static_cast<size_t>(i)];
        s->FilterCurve[static_cast<size_t>(i)] = 1.0f;
    }
}

void InvertFilterCurve(int32_t k) {
    SpectralSlot* s = SlotOf(k);
    if (s == nullptr)
        return;
    {
        EngineEditLock lock;
        for (int32_t i = 0; i < HalfOf(); ++i) {
            float& f = s->FilterCurve[static_cast<size_t>(i)];
            // 0.5 turns into 2, while a gain of 0 has no inverse and stays 0.
            if (f != 0.0f)
                f = 1.0f / f;
            s->TargetCurve[static_cast<size_t>(i)] = s->AnalysisCurve[static_cast<size_t>(i)] * f;
        }
    }
    // Called after the block because PreventClipping takes the lock itself. Inverted cuts become
    // boosts, hence the limit.
    PreventClipping(k);
}

// Scales one slot down when its targets add up to more than the larger analysis sum of slots 1 and
// 3, with the volume gain taken out first. Target sum 200 at 0 dB against analysis sums of 100 and
// 80 gives r = 0.5, so the targets are halved. A quieter curve is never raised.
void PreventClipping(int32_t k) {
    SpectralSlot* s = SlotOf(k);
    SpectralSlot* s1 = SlotOf(1);
    SpectralSlot* s3 = SlotOf(3);
    if (s == nullptr || s1 == nullptr || s3 == nullptr)
        return;
    const int32_t half = HalfOf();
    const double v = std::pow(10.0, gSpectralParams.Vol / 20.0);
    double st = 0.0, a1 = 0.0, a3 = 0.0;
    for (int32_t i = 0; i < half; ++i) {
        st += s->TargetCurve[static_cast<size_t>(i)];
        a1 += s1->AnalysisCurve[static_cast<size_t>(i)];
        a3 += s3->AnalysisCurve[static_cast<size_t>(i)];
    }
    st /= v;
    if (st == 0.0)
        return;
    const double r = std::max(a1, a3) / st;
    if (r >= 1.0)
        return;
    EngineEditLock lock;
    for (int32_t i = 0; i < half; ++i) {
        float& t = s->TargetCurve[static_cast<size_t>(i)];
        t = static_cast<float>(t * r);
        s->FilterCurve[static_cast<size_t>(i)] = Ratio(t, s->AnalysisCurve[static_cast<size_t>(i)]);
    }
}

void CopyAnalysisToFilter(int32_t k) {
    SpectralSlot* s = SlotOf(k);
    if (s == nullptr)
        return;
    EngineEditLock lock;
    const int32_t half = HalfOf();
    for (int32_t i = 0; i < half; ++i)
        s->FilterCurve[static_cast<size_t>(i)] = s->AnalysisCurve[static_cast<size_t>(i)];
    for (int32_t j = 1; j <= 3; ++j) {
        SpectralSlot& o = *SlotOf(j);
        for (int32_t i = 0; i < half; ++i)
            o.TargetCurve[static_cast<size_t>(i)] =
                o.FilterCurve[static_cast<size_t>(i)] * o.AnalysisCurve[static_cast<size_t>(i)];
    }
}

namespace {

void Rebuild(int32_t fromSlot, int32_t toSlot) {
    SpectralSlot* s1 = SlotOf(1);
    if (s1 == nullptr)
        return;
    const int32_t half = HalfOf();
    EngineEditLock lock;
    for (int32_t i = 0; i < half; ++i) {
        const size_t b = static_cast<size_t>(i);
        // Read before the loop, since slot 1's gain may be overwritten in its first pass while
        // slots 2 and 3 still need the answer.
        const bool flat = s1->FilterCurve[b] == 1.0f;
        for (int32_t k = fromSlot; k <= toSlot; ++k) {
            SpectralSlot& s = *SlotOf(k);
            // In Edit_Mode 2 the gains stay and the targets follow. In Edit_Mode 3 the targets
            // stay and the gains follow: target 50 over a new analysis of 100 gives 0.5. Bins that
            // are flat in slot 1 count as untouched, so their targets move with the analysis.
            if (gSpectralParams.Edit_Mode == 2)
                s.TargetCurve[b] = s.FilterCurve[b] * s.AnalysisCurve[b];
            else if (gSpectralParams.Edit_Mode == 3) {
                if (flat)
                    s.TargetCurve[b] = s.AnalysisCurve[b];
                else
                    s.FilterCurve[b] = Ratio(s.TargetCurve[b], s.AnalysisCurve[b]);
            }
        }
    }
}

} // namespace

void RebuildCurvesAfterAnalysis() {
    Rebuild(1, 3);
}

// Works on slot 1 only; slots 2 and 3 keep their curves.
void RebuildStaticCurves() {
    Rebuild(1, 1);
}
