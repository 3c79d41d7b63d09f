/*
 * Implements a slider whose value and thumb position are converted into each other by
 * ComputeGeometry and ValueFromPosition. Mouse presses and painting recompute the geometry first,
 * since value, range or window size may have changed since the last time. Changes can reach two
 * listeners: the owner window by message through Notify, and the mixer callback through Report.
 * Painting composes everything in an offscreen image and copies it out in one step.
 */
#include "arranger/shell/controls/fader_ctrl.h"

#include <algorithm>
#include <cstdint>

#include "arranger/shell/controls/control_host.h"
#include "arranger/shell/controls/repeat_button.h"
#include "libs/dib/dib.h"

using namespace platform;

namespace {
MixerFaderReport g_mixerReport;

CDIB* Load(const char* path) {
    CDIB* dib = nullptr;
    // The host hands over a new CDIB even when the file cannot be read, so the fader owns the
    // result and FreeBitmaps deletes it.
    TheControlHost().LoadSkinBitmap(path ? path : "", &dib);
    return dib;
}
} // namespace

void SetMixerFaderReport(MixerFaderReport report) {
    g_mixerReport = std::move(report);
}

CFaderCtrl::~CFaderCtrl() {
    // The window is destroyed while this class's members and message handler still exist; in the
    // base destructor, messages could no longer reach them.
    if (exists())
        destroy();
    FreeBitmaps();
}

void CFaderCtrl::FreeBitmaps() {
    delete thumb_;
    delete thumbAtDefault_;
    delete track_;
    // Clearing the pointers lets Setup and later the destructor both call this without deleting
    // twice.
    thumb_ = thumbAtDefault_ = track_ = nullptr;
}

void CFaderCtrl::Setup(const FaderSetup& s) {
    id_ = s.id;
    maximum_ = s.maximum;
    default_ = s.defaultValue;
    colorTag_ = s.colorTag;
    value_ = saved_ = s.initialValue;
    owner_ = s.owner;
    minimum_ = 0;
    horizontal_ = (s.style & FD_HORIZONTAL) != 0;
    transparent_ = (s.style & FD_TRANSPARENT) != 0;
    sizeToBackground_ = (s.style & FD_SIZE_TO_BACKGROUND) != 0;
    barStyle_ = (s.style & FD_BAR) != 0;
    reportToMixer_ = (s.style & FD_REPORT_TO_MIXER) != 0;
    // Setup can run again on the same fader, so the old pictures are freed before the pointers are
    // overwritten.
    FreeBitmaps();
    track_ = Load(s.trackBitmap);
    thumb_ = Load(s.thumbBitmap);
    thumbAtDefault_ = Load(s.thumbAtDefaultBitmap);
    if (horizontal_)
        SetThumbSize(30, 18);
    else
        SetThumbSize(10, 20);
    pageStep_ = 2;
}

void CFaderCtrl::SetRange(int minimum, int maximum) {
    minimum_ = static_cast<int16_t>(minimum);
    maximum_ = static_cast<int16_t>(maximum);
}

void CFaderCtrl::SetThumbSize(int width, int height) {
    thumbWidth_ = static_cast<int16_t>(width);
    thumbHeight_ = static_cast<int16_t>(height);
    invalidate(true);
}

// Paints at once instead of waiting for the next paint message, so the thumb has moved before the
// listeners are told.
void CFaderCtrl::RepaintNow() {
    invalidate(false);
    updateWindow();
}

void CFaderCtrl::Notify() {
    if (owner_)
        owner_->sendMessage(horizontal_ ? WM_FADER_HORIZONTAL : WM_FADER_VERTICAL,
                            static_cast<WParam>(id_), value_);
}

// previous carries -1 for a change without an old value to pass on, -2 for a double click with
// Shift, and otherwise the value before the change.
void CFaderCtrl::Report(int32_t previous) {
    if (reportToMixer_ && g_mixerReport)
        g_mixerReport(id_, value_, previous, 0);
}

// Clamps, then does nothing if the value stays the same. The owner gets no message, only the mixer
// callback is told.
void CFaderCtrl::SetPos(int value) {
    int v = std::clamp(value, static_cast<int>(minimum_), static_cast<int>(maximum_));
    if (v == value_)
        return;
    value_ = static_cast<int16_t>(v);
    RepaintNow();
    Report(-1);
}

void CFaderCtrl::SetPosNotify(int value, int notify) {
    if (value > maximum_ || static_cast<int16_t>(value) == value_)
        return;
    // previous_ is a one-time override set by the mouse code, with INT32_MIN meaning none. Without
    // it the old value is reported, so it has to be read before value_ changes.
    int32_t previous = previous_ == INT32_MIN ? value_ : previous_;
    previous_ = INT32_MIN;
    value_ = static_cast<int16_t>(value);
    RepaintNow();
    if (notify)
        Notify();
    Report(previous);
}

// Unlike SetPos this repaints and reports even when the limit leaves the value unchanged.
void CFaderCtrl::OffsetPos(int delta) {
    value_ = static_cast<int16_t>(
        std::clamp(value_ + delta, static_cast<int>(minimum_), static_cast<int>(maximum_)));
    RepaintNow();
    Report(-1);
}

void CFaderCtrl::ComputeGeometry() {
    Rect a = clientRect();
    clientRect_ = a;
    const int aw = a.width(), ah = a.height();
    if (horizontal_) {
        // lowest_ and highest_ bound the thumb's centre, not its edge, so the thumb stays inside
        // the control: width 230 with a thumb of 30 gives 15 and 215.
        lowest_ = static_cast<int16_t>(thumbWidth_ / 2);
        highest_ = static_cast<int16_t>(aw - thumbWidth_ / 2);
        // A fader without a range draws its value at the lowest position.
        thumbPos_ = maximum_ == 0
                        ? lowest_
                        : static_cast<int16_t>(lowest_ + static_cast<int64_t>(highest_ - lowest_) *
                                                             value_ / maximum_);
        int margin = (ah - thumbHeight_) / 2;
        thumbRect_ = {a.left + thumbPos_ - thumbWidth_ / 2, a.top + margin,
                      a.left + thumbPos_ - thumbWidth_ / 2 + thumbWidth_, a.bottom - margin};
    } else {
        lowest_ = static_cast<int16_t>(thumbHeight_ / 2);
        highest_ = static_cast<int16_t>(ah - thumbHeight_ / 2);
        // A vertical fader has its maximum at the top. With height 220, thumb 20 and range 0..100,
        // value 100 sits at 10, value 75 at 60 and value 0 at 210. The 64-bit product is formed
        // before dividing to keep precision.
        thumbPos_ = maximum_ == minimum_
                        ? lowest_
                        : static_cast<int16_t>(lowest_ +
                                               static_cast<int64_t>(maximum_ - minimum_ - value_) *
                                                   (highest_ - lowest_) / (maximum_ - minimum_));
        int margin = (aw - thumbWidth_) / 2;
        thumbRect_ = {a.left + margin, a.top + thumbPos_ - thumbHeight_ / 2, a.right - margin,
                      a.top + thumbPos_ - thumbHeight_ / 2 + thumbHeight_};
    }
    if (thumbRect_.top < 0)
        thumbRect_.top = 0;
    if (thumbRect_.bottom > ah)
        thumbRect_.bottom = ah;
}

int CFaderCtrl::ValueFromPosition(int pos) const {
    // A control exactly as long as its thumb has no travel, and the division below would be by
    // zero.
    if (highest_ == lowest_)
        return minimum_;
    int64_t span = maximum_ - minimum_;
    if (horizontal_)
        return static_cast<int>(span * (pos - lowest_) / (highest_ - lowest_));
    // Reverses the vertical mapping: in the 220 pixel example, position 60 gives 100 - 100 * 50 /
    // 200 = 75. The limits must come from a preceding ComputeGeometry.
    return static_cast<int>(maximum_ - span * (pos - lowest_) / (highest_ - lowest_) - minimum_);
}

void CFaderCtrl::PageStep(Point p, bool shift) {
    ComputeGeometry();
    const int c = thumbHeight_ / 2;
    int target = value_;
    if (horizontal_) {
        if (p.x > thumbPos_ + c)
            target += pageStep_;
        else if (p.x < thumbPos_ - c)
            target -= pageStep_;
    } else {
        if (p.y > thumbPos_ + c)
            target -= pageStep_;
        else if (p.y < thumbPos_ - c)
            target += pageStep_;
    }
    // A step that would leave the range is dropped, not shortened: at 99 of 100 a step of 2 does
    // nothing. Testing before previous_ is set also means SetPosNotify will consume it.
    if (target < minimum_ || target > maximum_ || target == value_)
        return;
    previous_ = shift ? value_ : -1;
    SetPosNotify(target, 1);
}

LResult CFaderCtrl::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_LBUTTONDOWN: {
        ComputeGeometry();
        Point p = PointFromLParam(lp);
        if (thumbRect_.contains(p)) {
            setCapture();
            dragX_ = p.x;
            dragY_ = p.y;
            dragPos_ = thumbPos_;
            dragging_ = 1;
        } else {
            PageStep(p, (wp & MK_SHIFT) != 0);
        }
        return Window::onMessage(msg, wp, lp);
    }
    case WM_MOUSEMOVE: {
        if (!dragging_)
            return 0;
        int32_t previous = (wp & MK_SHIFT) ? value_ : -1;
        Point p = PointFromLParam(lp);
        // dragPos_ adds up the raw mouse movement without limits or rounding. After a pull 30
        // pixels past the end, the thumb waits until the mouse has come back those 30 pixels. It
        // is kept apart from thumbPos_, which painting recomputes from the rounded value.
        dragPos_ = static_cast<int16_t>(dragPos_ + (horizontal_ ? p.x - dragX_ : p.y - dragY_));
        dragX_ = p.x;
        dragY_ = p.y;
        thumbPos_ = std::clamp(dragPos_, lowest_, highest_);
        value_ = static_cast<int16_t>(ValueFromPosition(thumbPos_));
        RepaintNow();
        Notify();
        Report(previous);
        return 0;
    }
    case WM_LBUTTONUP:
        // Only a drag took the capture, so only a drag gives it back.
        if (dragging_) {
            dragging_ = 0;
            releaseCapture();
        }
        return Window::onMessage(msg, wp, lp);
    case WM_LBUTTONDBLCLK: {
        ComputeGeometry();
        Point p = PointFromLParam(lp);
        if (thumbRect_.contains(p)) {
            int target;
            // Toggles between the default and the last other value: with default 100, a double
            // click at 40 goes to 100 and the next returns to 40. The first press on the thumb
            // only starts a drag, so an exact comparison is enough.
            if (value_ == default_) {
                target = saved_;
            } else {
                saved_ = value_;
                target = default_;
            }
            previous_ = (wp & MK_SHIFT) ? -2 : -1;
            SetPosNotify(target, 1);
            // SetPosNotify returns early when the target equals the current value and then leaves
            // previous_ set. Clearing it here keeps the code from leaking into a later change.
            previous_ = INT32_MIN;
        } else {
            // Off the thumb the second click of a quick pair pages again, like a normal press.
            PageStep(p, (wp & MK_SHIFT) != 0);
        }
        return Window::onMessage(msg, wp, lp);
    }
    case WM_KEYDOWN:
        HandleSpaceKey(msg, wp, lp);
        return 0;
    case WM_KEYUP:
        return 0;
    case WM_SIZE:
        // Dropping the buffer makes the next paint allocate one in the new size.
        offscreen_ = Image();
        return Window::onMessage(msg, wp, lp);
    case WM_ERASEBKGND:
        // Painting covers the whole client area, so erasing first would only cause flicker.
        return 1;
    case WM_PAINT:
        Paint(*CanvasFromParam(lp));
        return 0;
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

void CFaderCtrl::Paint(Canvas& dc) {
    ComputeGeometry();
    Rect a = clientRect_;
    if (offscreen_.isNull())
        offscreen_ = MakeImage(a.width(), a.height());
    if (transparent_ && snapshot_.isNull())
        snapshot_ = SnapshotOfOwner(this);
    Canvas mem(&offscreen_);
    Rect area = sizeToBackground_ && !background_.isNull()
                    ? Rect::fromSize(0, 0, background_.width(), background_.height())
                    : Rect{0, 0, a.width(), a.height()};
    if (transparent_) {
        mem.bitBlt(area.left, area.top, area.width(), area.height(), snapshot_, 0, 0);
        // SRCAND combines the bits of both pictures: white parts of the background let the owner's
        // picture show through, black parts stay black.
        if (!background_.isNull())
            mem.stretchBlt(area.left, area.top, area.width(), area.height(), background_, 0, 0,
                           background_.width(), background_.height(), SRCAND);
    } else if (track_) {
        track_->Draw(mem, area.left, area.top);
    }
    const Rect& t = thumbRect_;
    if (!barStyle_) {
        // A bitmap that failed to load is an empty object and not null, so HasPicture decides
        // whether the ordinary thumb is used instead.
        const CDIB* img = value_ == default_ && thumbAtDefault_ && thumbAtDefault_->HasPicture()
                              ? thumbAtDefault_
                              : thumb_;
        if (img)
            img->Draw(mem, t.left, t.top);
    } else if (thumb_ && thumb_->HasPicture()) {
        if (horizontal_) {
            thumb_->Draw(mem, t.left, t.top, t.width(), t.height(), 0, 0);
        } else {
            // The source offset depends on the thumb's height: a picture 60 high and a thumb of 20
            // start at 40. The bottom 8 rows are then overdrawn with the piece at offset 0, so
            // this order matters.
            thumb_->Draw(mem, t.left, t.top, t.width(), t.height(), 0,
                         thumb_->Height() - t.height());
            thumb_->Draw(mem, t.left, t.bottom - 8, t.width(), 8, 0, 0);
        }
    }
    dc.bitBlt(0, 0, a.width(), a.height(), offscreen_, 0, 0);
}
