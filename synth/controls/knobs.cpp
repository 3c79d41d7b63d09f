/*
 * Turns left-button drags into a fractional position and paints the knob by laying a keyed mark
 * over a background. Drags change position_ directly and report through OnChange, while
 * SetPosition is the way in for code and stays silent in some states. Render composes the picture
 * in buffer_, and Paint copies that to the window.
 */
#include "synth/controls/knobs.h"

#include "synth/controls/control_math.h"
#include "synth/synth_engine.h"

namespace ravlin {

using namespace platform;

bool TCustomKnob::Create(Window* parent, const Rect& rect, int id) {
    return create({}, WS_CHILD | WS_VISIBLE, rect, parent, id);
}

int32_t TCustomKnob::Position() const {
    return static_cast<int32_t>(Nearest(position_));
}

// The position is stored in either case. Under a hidden parent there is neither a repaint nor
// OnChange, so text or settings that depend on the knob need their own update.
void TCustomKnob::SetPosition(double p) {
    position_ = ClampKnobPosition(p, Min, Max);
    if (Loading || parent() == nullptr || !parent()->isVisible()) {
        return;
    }
    invalidate(false);
    if (OnChange) {
        OnChange();
    }
}

KnobVector TCustomKnob::Angle(double p) const {
    return KnobAngle(p, Min, Max, MinDeg, MaxDeg);
}

LResult TCustomKnob::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_PAINT:
        if (auto* dc = CanvasFromParam(lparam)) {
            Paint(*dc);
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE: {
        const Point at = PointFromLParam(lparam);
        const uint32_t buttons = static_cast<uint32_t>(wparam) &
                                 (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL);
        // The left button must be down alone: another button, Shift or Ctrl ends the drag, and the
        // next plain move starts a new one from its own point, without a jump.
        if (buttons != MK_LBUTTON) {
            drag_ = 0;
            break;
        }
        if (drag_ == 0) {
            drag_ = 1;
            last_ = at;
        }
        // With a range of 24 a pixel adds 0.168, so three pixels from 12 give 12.504 and
        // Position() turns to 13.
        position_ = DragKnobPosition(position_, last_.x, last_.y, at.x, at.y, Min, Max);
        last_ = at;
        invalidate(false);
        if (OnChange) {
            OnChange();
        }
        break;
    }
    case WM_LBUTTONDBLCLK:
        if (OnDblClick) {
            OnDblClick();
        }
        return 0;
    default:
        break;
    }
    return Window::onMessage(msg, wparam, lparam);
}

TSimpleKnob::TSimpleKnob() = default;
TSimpleKnob::~TSimpleKnob() = default;

void TSimpleKnob::SetBackground(const Image& background) {
    background_ = OpaqueCopy(background);
    buffer_ = MakeImage(background_.width(), background_.height());
    if (exists()) {
        invalidate(false);
    }
}

void TSimpleKnob::SetMark(const Image& mark) {
    mark_ = OpaqueCopy(mark);
    sprite_.reset();
    if (!mark_.isNull()) {
        sprite_ = std::make_unique<talphabitmap>(mark_, 0, 16, PixelAt(mark_, 0, 0));
    }
    if (exists()) {
        invalidate(false);
    }
}

const Image& TSimpleKnob::Render() {
    if (!background_.isNull()) {
        // Into the buffer the background sized: a paint allocates nothing.
        Canvas(&buffer_).bitBlt(0, 0, background_.width(), background_.height(), background_, 0, 0);
    } else if (buffer_.width() != clientRect().width() ||
               buffer_.height() != clientRect().height()) {
        buffer_ = MakeImage(clientRect().width(), clientRect().height());
    }
    if (sprite_) {
        // The mark is placed by the rounded position, so it turns in whole units although the drag
        // is fractional.
        const MarkOrigin at =
            KnobMarkOrigin(clientRect().width(), clientRect().height(), sprite_->Width(),
                           sprite_->Height(), InsetX, InsetY, Angle(Position()));
        Canvas dc(&buffer_);
        sprite_->Draw(dc, at.x, at.y);
    }
    return buffer_;
}

void TSimpleKnob::Paint(Canvas& dc) {
    const Image& drawn = Render();
    dc.bitBlt(0, 0, drawn.width(), drawn.height(), drawn, 0, 0);
}

} // namespace ravlin
