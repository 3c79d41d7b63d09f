/*
 * Turns mouse input into a knob value, draws that value as a pointer over a skin face and reports
 * changes to one callback. A change stores the value, reports it and invalidates the window;
 * painting then derives the angle afresh. Presses and drags store a clamped value, while SetValue
 * and OffsetValue store it as given and leave the limiting to Clamped and KnobAngle.
 */
#include "arranger/shell/controls/curve_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "arranger/shell/controls/control_host.h"
#include "arranger/shell/controls/repeat_button.h"
#include "libs/dib/dib.h"

using namespace platform;

namespace {

// Only compared with a knob's owner, never called through. Setting it to null stops all knob
// reports.
platform::Window* g_knobMixer = nullptr;
MixerFaderReport g_knobReport;
// The last mouse position of a knob drag; all knobs share it.
int g_lastX = 0, g_lastY = 0;

constexpr int kSkinAuxKnob = 31;
constexpr int kSkinPanKnob = 32;
constexpr int kSkinEqKnob = 33;

const CDIB* FaceOf(ColorRef kind) {
    if (kind == kKnobEqualiser)
        return TheControlHost().SkinImage(kSkinEqKnob);
    if (kind == kKnobAuxSend)
        return TheControlHost().SkinImage(kSkinAuxKnob);
    if (kind == kKnobPan)
        return TheControlHost().SkinImage(kSkinPanKnob);
    return nullptr;
}

} // namespace

float KnobAngle(int value, int maximum) {
    if (maximum <= 0)
        return static_cast<float>(30.0 * 0.017453333333333335);
    const int v = std::clamp(value, 0, maximum);
    // With a maximum of 100, value 0 gives 30 degrees, 50 gives 180 and 100 gives 330, counted
    // clockwise from straight down; the last factor converts to radians.
    return static_cast<float>((v * 300.0 / maximum + 30.0) * 0.017453333333333335);
}

Point KnobPointerEnd(float angle, int width) {
    // Screen y grows downwards, so angle 0 points down. For width 40 the centre is (20, 19) and
    // the radius 13, which puts the middle value's end at (20, 6).
    const int h = width / 2;
    const int r = h - 7;
    return {static_cast<int>(h - r * std::sin(angle)),
            static_cast<int>(h - 1 + r * std::cos(angle))};
}

void SetMixerKnobReport(platform::Window* mixer, MixerFaderReport report) {
    g_knobMixer = mixer;
    g_knobReport = std::move(report);
}

// Neither reports nor repaints; the saved value starts out equal to the initial one.
void CCurveCtrl::Setup(int id, int16_t maximum, int16_t defaultValue, ColorRef kind,
                       int16_t initialValue, Window* owner, uint32_t style) {
    id_ = id;
    maximum_ = maximum;
    default_ = defaultValue;
    kind_ = kind;
    value_ = saved_ = initialValue;
    owner_ = owner;
    transparent_ = (style & KNOB_TRANSPARENT) ? 1 : 0;
}

int16_t CCurveCtrl::Clamped() const {
    // A negative maximum is raised to 0 first, because std::clamp needs its upper bound not to lie
    // below the lower one.
    return static_cast<int16_t>(std::clamp<int>(value_, 0, std::max<int>(maximum_, 0)));
}

// previous is -1 for a plain change, the old value when Shift is held, and -2 for a double click
// with Shift.
void CCurveCtrl::Report(int32_t previous, int right) {
    if (g_knobReport && g_knobMixer && owner_ == g_knobMixer)
        g_knobReport(id_, Clamped(), previous, right);
}

void CCurveCtrl::SetValue(int value) {
    value_ = static_cast<int16_t>(value);
    Report(-1, 0);
    invalidate(true);
}

void CCurveCtrl::OffsetValue(int delta) {
    value_ = static_cast<int16_t>(value_ + delta);
    Report(-1, 0);
    invalidate(true);
}

void CCurveCtrl::Paint(Canvas& dc) {
    // What the face leaves uncovered, and with transparency its key colour,
    // shows the owner's picture behind the knob.
    const Rect c = clientRect();
    if (const Image behind = SnapshotOfOwner(this); !behind.isNull())
        dc.bitBlt(0, 0, c.width(), c.height(), behind, 0, 0);
    if (const CDIB* face = FaceOf(kind_); face && face->HasPicture()) {
        if (transparent_)
            face->DrawTransparent(dc, 0, 0);
        else
            face->Draw(dc, 0, 0);
    }
    const int h = clientRect().width() / 2;
    const Point end = KnobPointerEnd(KnobAngle(value_, maximum_), clientRect().width());
    const ScopedPen pointer(
        dc, {PS_SOLID, 2, value_ == default_ ? Rgb(60, 60, 60) : Rgb(255, 255, 255)});
    dc.moveTo(h, h - 1);
    dc.lineTo(end.x, end.y);
}

void CCurveCtrl::Press(WParam flags, Point p) {
    const int32_t previous = (flags & MK_SHIFT) ? value_ : -1;
    g_lastX = p.x;
    g_lastY = p.y;
    // A double click starts with a press that already steps the value by one. Ignoring values
    // within one of the default keeps the saved one: with default 64 and 90 saved, a press moves
    // 64 to 65 and the double click still returns to 90.
    if (std::abs(value_ - default_) >= 2)
        saved_ = value_;
    value_ = static_cast<int16_t>(value_ + (p.x <= clientRect().width() / 2 ? -1 : 1));
    value_ = Clamped();
    Report(previous, 0);
    invalidate(true);
    setCapture();
}

LResult CCurveCtrl::onMessage(uint32_t msg, WParam wp, LParam lp) {
    const Point p = PointFromLParam(lp);
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        if (auto* dc = CanvasFromParam(lp))
            Paint(*dc);
        return 0;
    case WM_LBUTTONDOWN:
        Press(wp, p);
        return Window::onMessage(msg, wp, lp);
    case WM_MOUSEMOVE:
        if (wp & MK_LBUTTON) {
            const int32_t previous = (wp & MK_SHIFT) ? value_ : -1;
            // Up and right both raise the value, so 3 pixels up and 2 right add 5. The last
            // position moves on even at a limit, so turning back takes effect at once.
            value_ = static_cast<int16_t>(value_ + (g_lastY - p.y) + (p.x - g_lastX));
            g_lastX = p.x;
            g_lastY = p.y;
            value_ = Clamped();
            Report(previous, 0);
            invalidate(true);
        }
        return Window::onMessage(msg, wp, lp);
    case WM_LBUTTONUP:
        releaseCapture();
        return Window::onMessage(msg, wp, lp);
    case WM_LBUTTONDBLCLK: {
        const int w = clientRect().width();
        // In the outer quarters a double click counts as another press, so quick clicking keeps
        // stepping. At width 40 these are x below 10 and above 30.
        if (p.x < w / 4 || p.x > 3 * w / 4) {
            Press(wp, p);
            return Window::onMessage(msg, wp, lp);
        }
        value_ = std::abs(value_ - default_) <= 1 ? saved_ : default_;
        Report((wp & MK_SHIFT) ? -2 : -1, 0);
        invalidate(true);
        return Window::onMessage(msg, wp, lp);
    }
    case WM_RBUTTONDOWN:
        // The value does not change here; the final 1 tells the callback this was the right
        // button.
        if (g_knobReport && g_knobMixer && owner_ == g_knobMixer)
            g_knobReport(id_, value_, value_, 1);
        return Window::onMessage(msg, wp, lp);
    default:
        return Window::onMessage(msg, wp, lp);
    }
}
