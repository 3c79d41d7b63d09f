/*
 * Draws two skinned controls: a needle meter for a level and a turning knob that reports its value
 * to another window. The meter turns a level into a needle tip through one table shared by all
 * meters, which also holds the last level and tip drawn, so painting depends on what was painted
 * before. The knob's mouse messages change a clamped value, then notify the target, then ask for a
 * repaint. Dragging works on differences from a last point that all knobs share.
 */
#include "studio/skin/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "studio/skin/cut_skin_bitmap.h"
#include "studio/skin/skin_control.h"

namespace studio {

using namespace platform;

namespace {

// The last point of a knob drag, shared by all knobs.
int gKnobLastX = 0, gKnobLastY = 0;

struct Segment {
    int from, to, base;
    float slope;
};
// Level ranges of the meter's scale and the tip index each starts at.
constexpr Segment kScale[] = {
    {0, 999, 0, 0.042f},
    {1000, 4499, 42, 0.0014285714f},
    {4500, 11446, 47, 0.0021592055f},
    {11447, 16165, 62, 0.0016952744f},
    {16166, 22835, 70, 0.0034482758f},
    {22836, 32767, 93, 0.0034232782f},
};

} // namespace

NeedleTable& SharedNeedleTable() {
    static NeedleTable table;
    return table;
}

// The tips lie on half an ellipse around (58, 37): index 0 gives (18, 37), index 127 gives (97,
// 37). lastLevel goes back to -1, so the next paint takes its level without a fall; the last tip
// is left as it was.
NeedleTable& BuildNeedleTable() {
    NeedleTable& t = SharedNeedleTable();
    t.gauge = {8, 50, 108, 75};
    t.pivot = {58, 75};
    t.lastLevel = -1;
    for (int i = 0; i < 128; ++i) {
        const double a = i * 0.02454375;
        t.tipX[i] = static_cast<int16_t>(58 - static_cast<int>(std::cos(a) * 40));
        t.tipY[i] = static_cast<int16_t>(37 - static_cast<int>(std::sin(a) * 20));
    }
    // The segments join without a gap from 0 to 32767, so every entry is set. Level 999 gives
    // int(41.958) = 41 and level 1000 starts at 42; level 32767 gives 93 + 33 = 126, inside the
    // 128 tips.
    for (const Segment& s : kScale)
        for (int level = s.from; level <= s.to; ++level)
            t.levelMap[level] =
                static_cast<int16_t>(s.base + static_cast<int>(float(level - s.from) * s.slope));
    return t;
}

CLevelMeter::CLevelMeter() {
    BuildNeedleTable();
}

void CLevelMeter::Setup(int id, int maximum, const CDIB* skin, int flags, const Rect& rect) {
    maximum_ = maximum;
    if (skin)
        CutSkinBitmap(&background_, skin, rect);
}

// A level above maximum_ is dropped and the old one stays. An unchanged level still asks for a
// paint, which lets the needle go on falling.
void CLevelMeter::SetLevel(int level) {
    const int v = std::min(level, 32767);
    if (v <= maximum_) {
        level_ = v;
        invalidate(false);
    }
}

void CLevelMeter::DrawNeedle(Canvas& dc) {
    NeedleTable& t = SharedNeedleTable();
    // A lower level moves the needle down from the last drawn level, not straight to the new one:
    // 10000 becomes 9900, then 9801. Cutting off the fraction takes at least 1 each time, so small
    // levels do reach 0.
    int l = level_;
    if (l < t.lastLevel)
        l = static_cast<int>(t.lastLevel * 0.99);
    // The result indexes levelMap, so a negative level must become 0 here.
    l = std::clamp(l, 0, 32767);
    t.lastLevel = l;
    const int i = t.levelMap[l];
    const int16_t x = t.tipX[i], y = t.tipY[i];
    // The buffer already shows this needle; Paint sets the last tip to -1 for a new buffer, which
    // no real tip equals.
    if (x == t.lastTipX && y == t.lastTipY)
        return;
    t.lastTipX = x;
    t.lastTipY = y;
    const Rect c = clientRect();
    if (background_.HasPicture())
        background_.Draw(dc, c.left, c.top, c.width(), c.height(), 0, 0, background_.Width(),
                         background_.Height());
    const ScopedPen needle(dc, {PS_SOLID, 1, Rgb(255, 255, 255)});
    dc.moveTo(x, y);
    dc.lineTo(t.pivot.x, t.pivot.y);
}

void CLevelMeter::Paint(Canvas& dc) {
    const Rect c = clientRect();
    if (EnsureBuffer(buffer_, c.width(), c.height())) {
        // A new buffer holds no needle yet.
        SharedNeedleTable().lastTipX = SharedNeedleTable().lastTipY = -1;
    }
    Canvas mem(&buffer_);
    DrawNeedle(mem);
    dc.bitBlt(0, 0, c.width(), c.height(), buffer_, 0, 0);
}

CSkinKnob::CSkinKnob() = default;

void CSkinKnob::Setup(int id, int maximum, int defaultValue, const CDIB* skin, int value,
                      Window* notify, int flags, const Rect& rect) {
    id_ = id;
    maximum_ = static_cast<int16_t>(maximum);
    default_ = static_cast<int16_t>(defaultValue);
    // Until a press stores another value, a double click at the default goes back to this starting
    // value.
    value_ = previous_ = static_cast<int16_t>(value);
    key_ = kMagentaKey;
    notify_ = notify;
    transparent_ = (flags & 1) != 0;
    if (skin)
        CutSkinBitmap(&background_, skin, rect);
}

// Angles run clockwise from straight down: 0 stands at 30 degrees (lower left), half the maximum
// at 180 (top), the maximum at 330 (lower right). A maximum of 0 stays at 30 and avoids the
// division.
Point CSkinKnob::NeedleTip() const {
    const int v = std::clamp<int>(value_, 0, std::max<int>(maximum_, 0));
    const double degrees = maximum_ > 0 ? v * 300.0 / maximum_ + 30.0 : 30.0;
    const double a = degrees * 0.017453333333333335;
    const int m = clientRect().width() / 2;
    const int r = m - 6;
    return {static_cast<int>(m - r * std::sin(a)), static_cast<int>(m + r * std::cos(a))};
}

void CSkinKnob::Paint(Canvas& dc) {
    const int m = clientRect().width() / 2;
    const Point tip = NeedleTip();
    if (key_ == kMagentaKey && background_.HasPicture()) {
        // The skin's key colour is keyed out whatever the flag: there, and
        // where the face leaves off, the window behind the knob shows.
        if (Window* owner = parent()) {
            const Rect r = windowRect();
            const Point at = owner->clientToWindow({r.left, r.top});
            const Rect m = nonClientMargins();
            const Rect c = clientRect();
            const Image behind =
                owner->image().copy(at.x + m.left, at.y + m.top, c.width(), c.height());
            if (!behind.isNull())
                dc.bitBlt(0, 0, c.width(), c.height(), behind, 0, 0);
        }
        dc.drawTransparent(0, 0, background_.Image(), kMagentaKey);
    }
    const ColorRef c = value_ != default_ ? needle_ : Rgb(160, 160, 160);
    const ScopedPen needle(dc, {PS_SOLID, 2, c});
    dc.moveTo(m, m);
    dc.lineTo(tip.x, tip.y);
}

// A negative maximum counts as 0, since std::clamp needs its lower bound not above its upper one.
void CSkinKnob::SetClamped(int v) {
    // In a wide type first: a long drag must not wrap the 16-bit value.
    value_ = static_cast<int16_t>(std::clamp<int>(v, 0, std::max<int>(maximum_, 0)));
}

void CSkinKnob::Notify() {
    if (notify_)
        notify_->sendMessage(WM_SKIN_KNOB, static_cast<WParam>(id_), value_);
}

LResult CSkinKnob::onMessage(uint32_t msg, WParam wp, LParam lp) {
    const Point p = PointFromLParam(lp);
    const int w = clientRect().width();
    switch (msg) {
    case WM_LBUTTONDBLCLK:
        if (p.x >= w / 4 && p.x <= 3 * w / 4) {
            // The first click of the pair has already stepped the value by one, hence the
            // tolerance. With default 64 and value 100, a double click gives 64; the next one
            // steps to 63 or 65, then brings back 100.
            if (std::abs(value_ - default_) < 2)
                value_ = previous_;
            else
                value_ = default_;
            Notify();
            invalidate();
            return 0;
        }
        [[fallthrough]];
    case WM_LBUTTONDOWN:
        gKnobLastX = p.x;
        gKnobLastY = p.y;
        // Values within one step of the default are not remembered, or the step click would
        // overwrite the value to return to.
        if (std::abs(value_ - default_) > 1)
            previous_ = value_;
        SetClamped(p.x > w / 2 ? value_ + 1 : value_ - 1);
        Notify();
        invalidate();
        setCapture();
        return 0;
    case WM_MOUSEMOVE:
        if (wp & MK_LBUTTON) {
            // Moving from (10, 50) to (13, 46) adds 4 + 3 = 7. The last point follows even at the
            // end of the range, so turning back acts at once.
            SetClamped(value_ + (gKnobLastY - p.y) + (p.x - gKnobLastX));
            gKnobLastX = p.x;
            gKnobLastY = p.y;
            Notify();
            invalidate();
        }
        return 0;
    case WM_LBUTTONUP:
        releaseCapture();
        return 0;
    case WM_RBUTTONDOWN:
        Notify();
        return 0;
    case WM_MOUSEWHEEL: {
        // A notch (120) is one step; a finer wheel steps once per turn.
        const int delta = static_cast<int16_t>(HiWord(wp));
        if (delta == 0)
            return 0;
        // 240 gives 2 steps, -40 gives -1.
        const int steps = delta / 120 != 0 ? delta / 120 : (delta > 0 ? 1 : -1);
        SetClamped(value_ + steps);
        Notify();
        invalidate();
        return 0;
    }
    default:
        return SkinPainted::onMessage(msg, wp, lp);
    }
}

} // namespace studio
