/*
 * Draws a bitmap slider into an offscreen buffer and turns mouse input into positions and notices
 * to another window. Geometry derives the thumb's centre and rectangle from the position and the
 * client area; painting, hit tests and paging call it first, because its results are shared
 * members. Dragging runs the other way: DragTo sets the centre from the pointer and works the
 * position back out of it. SetPos changes the position silently, while SetPosAndNotify, paging,
 * double clicks and drags also report it through Notify. SetupFromSkin must come first, as it
 * supplies the scale, the flags, the faces and the thumb size.
 */
#include "studio/skin/skin_slider.h"

#include "platform/ui/windows/window_services.h"
#include "studio/skin/cut_skin_bitmap.h"
#include "studio/skin/key_forward.h"
#include "studio/skin/skin_control.h"

namespace studio {

using namespace platform;

CSkinSlider::CSkinSlider() = default;

void CSkinSlider::SetupFromSkin(int id, const SliderScale& scale, Window* notify, const CDIB* skin1,
                                const CDIB* skin2, int flags, const Rect& rect, int thumbWidth,
                                int thumbHeight) {
    id_ = id;
    maximum_ = scale.maximum;
    mark_ = scale.mark;
    notify_ = notify;
    horizontal_ = (flags & SKS_HORIZONTAL) != 0;
    transparent_ = (flags & SKS_TRANSPARENT) != 0;
    ownSizeBackground_ = (flags & SKS_OWN_SIZE_BACKGROUND) != 0;
    stretchThumb_ = (flags & SKS_STRETCH_THUMB) != 0;
    clickJumps_ = (flags & SKS_CLICK_JUMPS) != 0;
    minimum_ = 0;
    captured_ = false;
    // Until a double click stores another one, the starting position is also the one a double
    // click on the mark returns to.
    position_ = previous_ = scale.position;
    if (!skin1 || !CutSkinBitmap(&background_, skin1, rect))
        return;
    Rect src = stretchThumb_
                   ? rect
                   : Rect{rect.left, rect.top, rect.left + thumbWidth, rect.top + thumbHeight};
    if (!skin2 || !CutSkinBitmap(&thumbFace_, skin2, src))
        return;
    // The three faces lie side by side in the skin for a horizontal slider and one below the other
    // for a vertical one. A horizontal thumb 12 wide at left 100 has its plain face at 100, its
    // mark face at 112 and its blink face at 124.
    if (!stretchThumb_) {
        const int dx = horizontal_ ? thumbWidth : 0, dy = horizontal_ ? 0 : thumbHeight;
        src = src.offset(dx, dy);
        if (!CutSkinBitmap(&markFace_, skin2, src))
            return;
        src = src.offset(dx, dy);
        if (!CutSkinBitmap(&blinkFace_, skin2, src))
            return;
    }
    thumbWidth_ = thumbWidth;
    thumbHeight_ = thumbHeight;
    pageStep_ = 10;
    client_ = rect;
}

void CSkinSlider::MoveToSkinRect(const Rect& r, bool repaint, bool caption) {
    const int d = -SkinFrameWidth();
    MoveControlToSkinRect(this, r, d, caption ? d - SkinCaptionHeight() : d, repaint);
}

void CSkinSlider::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    invalidate(false);
}

void CSkinSlider::SetThumbSize(int width, int height) {
    thumbWidth_ = width;
    thumbHeight_ = height;
    invalidate(false);
}

void CSkinSlider::GetClientSize(int* width, int* height) const {
    const Rect c = clientRect();
    *width = c.width();
    *height = c.height();
}

void CSkinSlider::Geometry() {
    client_ = clientRect();
    // The centre travels between half_ and end_, so the thumb stays inside the client area. With a
    // width of 110, a thumb of 10 and a maximum of 100, the limits are 5 and 105, and position 50
    // puts the centre at 5 + 100 * 50 / 100 = 55.
    half_ = (horizontal_ ? thumbWidth_ : thumbHeight_) / 2;
    end_ = horizontal_ ? client_.width() - half_ : client_.height() - half_;
    // A zero maximum would divide by zero below, so the thumb then stands at the far end.
    if (maximum_ == 0) {
        centre_ = end_;
    } else {
        // Pixels grow downwards but a vertical slider has its maximum at the top, so the distance
        // is counted from the maximum. The 64-bit product keeps large scales from overflowing.
        const int64_t along = horizontal_ ? position_ : maximum_ - position_;
        centre_ = half_ + static_cast<int>((int64_t(end_) - half_) * along / maximum_);
    }
    if (horizontal_) {
        // The thumb is centred across the track by equal insets. An odd remainder goes to the
        // rectangle: a height of 21 and a thumb of 14 give an inset of 3 and a rectangle 15 high.
        const int inset = (client_.height() - thumbHeight_) / 2;
        thumb_.left = client_.left + centre_ - thumbWidth_ / 2;
        thumb_.right = thumb_.left + thumbWidth_;
        thumb_.top = client_.top + inset;
        thumb_.bottom = client_.bottom - inset;
    } else {
        const int inset = (client_.width() - thumbWidth_) / 2;
        thumb_.left = client_.left + inset;
        thumb_.right = client_.right - inset;
        thumb_.top = client_.top + centre_ - thumbHeight_ / 2;
        thumb_.bottom = thumb_.top + thumbHeight_;
    }
}

Rect CSkinSlider::ThumbRect() {
    Geometry();
    return thumb_;
}

int CSkinSlider::ThumbCentre() {
    Geometry();
    return centre_;
}

void CSkinSlider::Paint(Canvas& dc) {
    Geometry();
    EnsureBuffer(buffer_, client_.width(), client_.height());
    // The parent's pixels are taken once and reused, since each paint needs them to wipe out the
    // thumb's old place. SetupFromSkin clears captured_ to have them taken anew.
    if (transparent_ && !captured_) {
        parentPixels_ = CaptureParentPixels(this);
        captured_ = true;
    }
    Canvas mem(&buffer_);
    if (transparent_) {
        if (!parentPixels_.isNull())
            mem.bitBlt(0, 0, client_.width(), client_.height(), parentPixels_, 0, 0);
    } else if (background_.HasPicture()) {
        if (ownSizeBackground_)
            background_.Draw(mem, 0, 0);
        else
            background_.Draw(mem, 0, 0, client_.width(), client_.height(), 0, 0,
                             background_.Width(), background_.Height());
    }
    if (stretchThumb_) {
        if (thumbFace_.HasPicture())
            thumbFace_.Draw(mem, thumb_.left, thumb_.top, thumb_.width(), thumb_.height(), 0, 0,
                            thumbFace_.Width(), thumbFace_.Height());
    } else {
        // Blinking wins over the mark, so the blink face shows even while the slider stands on its
        // mark.
        const CDIB& face = blink_ ? blinkFace_ : position_ == mark_ ? markFace_ : thumbFace_;
        DrawFace(mem, face, thumb_.left, thumb_.top);
    }
    dc.bitBlt(0, 0, client_.width(), client_.height(), buffer_, 0, 0);
}

void CSkinSlider::Notify(int code) {
    if (!notify_)
        return;
    // The scroll message packs the position's low 16 bits above the code: position 300 with code 4
    // gives (300 << 16) | 4. The second message carries the whole position and the slider's id,
    // and is left out on release, when only the code is news.
    const WParam scroll = (static_cast<WParam>(static_cast<uint32_t>(position_) & 0xFFFF) << 16) |
                          static_cast<uint32_t>(code);
    notify_->sendMessage(horizontal_ ? WM_HSCROLL : WM_VSCROLL, scroll,
                         reinterpret_cast<LParam>(this));
    if (code != SKS_RELEASED)
        notify_->sendMessage(horizontal_ ? WM_SKIN_HSLIDER : WM_SKIN_VSLIDER,
                             static_cast<WParam>(id_), position_);
}

// A position above the maximum is ignored, not clamped. Unlike SetPosAndNotify, this also works
// during a drag.
void CSkinSlider::SetPos(int position) {
    if (position > maximum_ || position == position_)
        return;
    position_ = position;
    invalidate(false);
}

void CSkinSlider::SetPosAndNotify(int position) {
    // A drag owns the position, so requests from elsewhere are dropped until the button is up.
    if (dragging_ || position > maximum_ || position == position_)
        return;
    position_ = position;
    Geometry();
    invalidate(false);
    Notify(SKS_MOVED);
}

void CSkinSlider::PageStep(Point p) {
    Geometry();
    // Half the thumb's height in both orientations, as the slider has it.
    const int h = thumbHeight_ / 2;
    const int at = horizontal_ ? p.x : p.y;
    if (at >= centre_ - h && at <= centre_ + h)
        return;
    // A page that would leave the range is dropped, not shortened: at 95 of 100 a step of 10
    // changes nothing. On a vertical slider a click below the thumb lowers the position.
    int next;
    if (horizontal_)
        next = at < centre_ ? position_ - pageStep_ : position_ + pageStep_;
    else
        next = at > centre_ ? position_ - pageStep_ : position_ + pageStep_;
    if (next >= minimum_ && next <= maximum_)
        SetPosAndNotify(next);
}

void CSkinSlider::DragTo(Point p, bool moved) {
    // Measuring from the start of the drag, not from the last move, keeps rounding errors from
    // adding up.
    int centre = dragCentre_ + (horizontal_ ? p.x - dragStart_.x : p.y - dragStart_.y);
    int code = SKS_MOVED;
    if (centre > end_) {
        centre = end_;
        code = SKS_BEYOND_FAR_END;
    } else if (centre < half_) {
        centre = half_;
        code = SKS_BEYOND_NEAR_END;
    }
    centre_ = centre;
    // A track no longer than the thumb leaves no travel to divide by.
    if (end_ == half_) {
        position_ = maximum_;
    } else {
        // This inverts Geometry: with limits 5 and 105 and a range of 0 to 100, a centre of 55
        // gives 100 * 50 / 100 = 50.
        const int64_t span = int64_t(maximum_) - minimum_;
        const int64_t along = span * (centre - half_) / (end_ - half_);
        position_ = static_cast<int>(horizontal_ ? minimum_ + along : maximum_ - along);
    }
    invalidate(false);
    // The jump of a click is a move wherever it lands; only dragging goes
    // past an end.
    Notify(moved ? code : SKS_MOVED);
}

// The timer carries the slider's id, which WM_TIMER compares. A period set by SetTimerPeriod is
// used from the next call with true. Switching off also clears blink_, or the thumb could stay on
// its blink face.
void CSkinSlider::EnableTimer(bool on) {
    if (on) {
        setTimer(static_cast<uintptr_t>(id_), blinkPeriod_);
    } else {
        killTimer(static_cast<uintptr_t>(id_));
        blink_ = false;
        invalidate(false);
    }
}

LResult CSkinSlider::onMessage(uint32_t msg, WParam wp, LParam lp) {
    const Point p = PointFromLParam(lp);
    switch (msg) {
    case WM_SIZE:
        // The buffer has the old size; dropping it makes the next paint create a fitting one.
        buffer_ = platform::Image();
        return SkinPainted::onMessage(msg, wp, lp);
    case WM_LBUTTONDOWN: {
        Geometry();
        const bool onThumb = thumb_.contains(p);
        if (!onThumb && !clickJumps_) {
            PageStep(p);
            return 0;
        }
        // Capture keeps the moves and the release coming when the pointer leaves the slider.
        setCapture();
        dragStart_ = p;
        // A grabbed thumb keeps its distance from the pointer: with the centre at 55, a press at
        // 58 and a move to 68 bring the centre to 65, not 68.
        dragCentre_ = onThumb ? centre_ : horizontal_ ? p.x - client_.left : p.y - client_.top;
        dragging_ = true;
        // A click beside the thumb takes it there; the release then seeks.
        if (!onThumb)
            DragTo(p, false);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging_)
            DragTo(p, true);
        return 0;
    case WM_LBUTTONUP:
        if (dragging_) {
            releaseCapture();
            // dragging_ is still set during this notice, so a receiver that calls SetPosAndNotify
            // from it is refused.
            Notify(SKS_RELEASED);
            dragging_ = false;
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        Geometry();
        if (thumb_.contains(p)) {
            // Double clicks toggle between the mark and the last position off it: from 30 with the
            // mark at 0, the first goes to 0 and the next back to 30.
            if (position_ == mark_) {
                SetPosAndNotify(previous_);
            } else {
                previous_ = position_;
                SetPosAndNotify(mark_);
            }
        }
        return 0;
    case WM_KEYDOWN:
        ForwardKeyDown(wp, lp);
        return SkinPainted::onMessage(msg, wp, lp);
    case WM_KEYUP:
        ForwardKeyUp(wp, lp);
        return SkinPainted::onMessage(msg, wp, lp);
    case WM_TIMER:
        if (wp == static_cast<WParam>(id_)) {
            blink_ = !blink_;
            invalidate(false);
        }
        return 0;
    default:
        return SkinPainted::onMessage(msg, wp, lp);
    }
}

} // namespace studio
