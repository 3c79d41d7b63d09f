/*
 * Runs a scroll bar whose thumb shows both the place and the length of the visible part of a
 * range, and whose edges can be dragged to change that length. The state exists twice, in pixels
 * along the track and in units of the range, with scale_ as units per pixel. Changes from the
 * program go through ValueToThumb and changes from the mouse through ThumbToValue; both then write
 * the linked record and invalidate the owner. A drag starts in OnLButtonDown, is followed in
 * OnMouseMove under the owner's capture and ends in OnLButtonUp.
 */
#include "studio/skin/skin_scroll_bar.h"

#include "platform/ui/drawing/cursor.h"
#include "platform/ui/windows/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace studio {

using platform::Rect;

namespace {

// The plain colours stand in for a bitmap that has no size.
constexpr platform::ColorRef kPlainTrack = platform::Rgb(148, 70, 253);
constexpr platform::ColorRef kPlainThumb = platform::Rgb(245, 217, 54);
constexpr uint32_t kEdgeBump = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr uint32_t kEdgeEtched = BDR_SUNKENOUTER | BDR_RAISEDINNER;

} // namespace

CSkinScrollBar::CSkinScrollBar(platform::Window* owner, const Rect& bar, int orientation,
                               int trackBitmap, int thumbBitmap)
    : owner_(owner), bar_(bar), orientation_(orientation == kVertical ? kVertical : kHorizontal) {
    // A bitmap that does not load leaves its buffer empty: painted plain.
    [[maybe_unused]] const int track = track_.LoadBitmapResource(nullptr, trackBitmap);
    [[maybe_unused]] const int thumb = thumbPicture_.LoadBitmapResource(nullptr, thumbBitmap);
    origin_ = orientation_ == kVertical ? bar_.top : bar_.left;
    // At least 1, because scale_ is found by dividing by the track length.
    trackLength_ = std::max(1, orientation_ == kVertical ? bar_.height() : bar_.width());
    thumb_ = origin_;
    thumbLength_ = trackLength_;
    scale_ = rangeSize_ / trackLength_;
}

CSkinScrollBar::~CSkinScrollBar() {
    // The owner must still exist here, or owner_ be null, since the capture is compared with it
    // and released.
    ReleaseCapture();
}

// The record is kept by pointer and written at each change, so it must live as long as the link.
// Clearing the other pointer leaves one record to read and write.
void CSkinScrollBar::Link(ScrollRange* range, int32_t rangeSize, int32_t rangeMinimum) {
    range_ = range;
    rangeF_ = nullptr;
    LinkRange(rangeSize, rangeMinimum);
}

void CSkinScrollBar::Link(ScrollRangeF* range, int32_t rangeSize, int32_t rangeMinimum) {
    rangeF_ = range;
    range_ = nullptr;
    LinkRange(rangeSize, rangeMinimum);
}

void CSkinScrollBar::LinkRange(int32_t rangeSize, int32_t rangeMinimum) {
    // Whole units are used for both kinds of record, the floating one included.
    mode_ = 1;
    rangeSize_ = rangeSize;
    rangeMinimum_ = rangeMinimum;
    scale_ = rangeSize_ / trackLength_;
    Sync();
}

void CSkinScrollBar::SetRange(int32_t minimum, int32_t maximum) {
    mode_ = 1;
    rangeMinimum_ = minimum;
    // Subtracting as double keeps a range from a large negative to a large positive number from
    // overflowing.
    rangeSize_ = static_cast<double>(maximum) - minimum;
    scale_ = rangeSize_ / trackLength_;
    visibleLength_ = std::min(visibleLength_, rangeSize_);
    visibleStart_ = std::min(visibleStart_, maximum - visibleLength_);
    // The linked record is not read here, unlike in Sync: it is overwritten with the adjusted
    // values.
    ValueToThumb();
}

// Takes over the record's values, or keeps the present ones when none is linked, and fits them
// into the range. The owner calls for this after changing the record itself, as the bar does not
// watch it.
void CSkinScrollBar::Sync() {
    double start = visibleStart_, end = visibleStart_ + visibleLength_;
    if (range_) {
        start = range_->start;
        end = range_->end;
    } else if (rangeF_) {
        start = rangeF_->start;
        end = rangeF_->end;
    }
    visibleStart_ = start;
    // The length is limited before the start, whose upper limit depends on it. A part reaching
    // past the end is moved, not shortened: 80 to 120 in a range of 0 to 100 becomes 60 to 100.
    visibleLength_ = std::min(end - start, rangeSize_);
    visibleStart_ = std::max(visibleStart_, rangeMinimum_);
    visibleStart_ = std::min(visibleStart_, rangeMinimum_ + rangeSize_ - visibleLength_);
    ValueToThumb();
    // The edge may have moved under a running drag. Without moving the pointer along, the next
    // mouse move would make the edge jump back to it.
    if (drag_ == kFirstEdge || drag_ == kSecondEdge)
        PutPointerOnEdge();
}

void CSkinScrollBar::ShowAll() {
    visibleStart_ = rangeMinimum_;
    visibleLength_ = rangeSize_;
    ValueToThumb();
}

void CSkinScrollBar::ValueToThumb() {
    const bool whole = mode_ == 1;
    auto cut = [whole](double v) { return whole ? std::trunc(v) : v; };
    // From the range's minimum, so that a range not starting at 0 keeps its
    // thumb on the track.
    thumb_ = origin_ + static_cast<int>((visibleStart_ - rangeMinimum_) / scale_);
    // A part too small for the shortest thumb is itself lengthened to what kMinThumb pixels stand
    // for, so thumb and value still agree. The record receives the longer part.
    if (scale_ * kMinThumb >= visibleLength_) {
        visibleLength_ = cut(scale_ * kMinThumb);
        thumbLength_ = kMinThumb;
    } else {
        thumbLength_ = static_cast<int>(visibleLength_ / scale_);
    }
    WriteRecord();
    if (owner_)
        owner_->invalidate(false);
}

void CSkinScrollBar::ThumbToValue() {
    const bool whole = mode_ == 1;
    auto cut = [whole](double v) { return whole ? std::trunc(v) : v; };
    thumbLength_ = std::max(thumbLength_, static_cast<int>(kMinThumb));
    // The fraction is cut before the minimum is added, so a thumb on the track rounds toward the
    // start of the range even when the minimum is negative.
    visibleStart_ = cut((thumb_ - origin_) * scale_) + rangeMinimum_;
    visibleLength_ = cut(thumbLength_ * scale_);
    WriteRecord();
    if (owner_)
        owner_->invalidate(false);
}

void CSkinScrollBar::WriteRecord() {
    if (range_) {
        // The end is computed from the unrounded start and length and then cut, not added up from
        // whole numbers.
        range_->start = static_cast<int32_t>(visibleStart_);
        range_->end = static_cast<int32_t>(visibleStart_ + visibleLength_);
    } else if (rangeF_) {
        rangeF_->start = static_cast<float>(visibleStart_);
        rangeF_->end = static_cast<float>(visibleStart_ + visibleLength_);
    }
}

Rect CSkinScrollBar::ThumbRect() const {
    if (orientation_ == kVertical)
        return {bar_.left, thumb_, bar_.right, ThumbEnd()};
    return {thumb_, bar_.top, ThumbEnd(), bar_.bottom};
}

bool CSkinScrollBar::OnEdge(int p) const {
    // These limits match the tests in OnLButtonDown and must change together with them, or the
    // sizing cursor would show where no edge can be gripped. For a thumb from 50 to 90 they are 48
    // to 52 and 87 to 91.
    return std::abs(p - thumb_) <= 2 || (p >= ThumbEnd() - 3 && p <= ThumbEnd() + 1);
}

void CSkinScrollBar::KeepThumbOnTrack() {
    // The start goes first, because the room left for the length is measured from it.
    thumb_ = std::max(thumb_, origin_);
    thumbLength_ = std::min(thumbLength_, TrackEnd() - thumb_);
}

void CSkinScrollBar::SizingCursor() {
    platform::SetWindowCursor(owner_, orientation_ == kVertical ? platform::CursorShape::SizeNS
                                                                : platform::CursorShape::SizeWE);
}

void CSkinScrollBar::ReleaseCapture() {
    // Only the owner's own capture: another window's drag goes on.
    if (owner_ && platform::Window::capture() == owner_)
        platform::Window::releaseCapture();
}

void CSkinScrollBar::PutPointerOnEdge() {
    if (!owner_)
        return;
    const int edge = drag_ == kFirstEdge ? thumb_ : ThumbEnd();
    // Just the coordinate along the bar is replaced, so the pointer keeps its place across it.
    platform::Point at = owner_->screenToClient(platform::CursorScreenPosition());
    (orientation_ == kVertical ? at.y : at.x) = edge;
    platform::SetCursorScreenPosition(owner_->clientToScreen(at));
}

// The result is 1 when the bar has taken the click and 0 when the click is not for it. The tests
// run from the start of the track to its end, and a press beside the thumb moves it by its own
// length.
int CSkinScrollBar::OnLButtonDown(uint32_t, int x, int y) {
    if (drag_ != kNone || !bar_.containsInclusive({x, y}))
        return 0;
    const int p = Along(x, y);
    if (p < origin_ || p > TrackEnd())
        return 1;
    doubleClickArmed_ = false;
    if (p < thumb_ - 2) {
        thumb_ = std::max(origin_, thumb_ - thumbLength_);
        ThumbToValue();
    } else if (std::abs(p - thumb_) <= 2) {
        drag_ = kFirstEdge;
        if (owner_)
            owner_->setCapture();
        SizingCursor();
    } else if (p > thumb_ + 2 && p < ThumbEnd() - 3) {
        drag_ = kThumb;
        // Keeps the gripped point under the pointer: a press at 65 on a thumb at 50 stores 15, and
        // a move to 80 puts the thumb at 65.
        dragOffset_ = p - thumb_;
        if (owner_)
            owner_->setCapture();
        // A press on the thumb's body is what allows a following double click to show the whole
        // range.
        doubleClickArmed_ = true;
    } else if (p >= ThumbEnd() - 3 && p <= ThumbEnd() + 1) {
        drag_ = kSecondEdge;
        if (owner_)
            owner_->setCapture();
        SizingCursor();
    } else {
        thumb_ = std::min(thumb_ + thumbLength_, TrackEnd() - thumbLength_);
        ThumbToValue();
    }
    return 1;
}

int CSkinScrollBar::OnMouseMove(uint32_t, int x, int y) {
    int p = Along(x, y);
    switch (drag_) {
    case kNone:
        if (!bar_.containsInclusive({x, y}))
            return 0;
        if (OnEdge(p))
            SizingCursor();
        else
            platform::SetWindowCursor(owner_, platform::CursorShape::Arrow);
        return 1;
    case kThumb:
        // The thumb stops at either end of the track with its length unchanged.
        thumb_ = std::max(origin_, std::min(p - dragOffset_, TrackEnd() - thumbLength_));
        ThumbToValue();
        return 1;
    case kFirstEdge: {
        // Both edges move in opposite directions about the middle. With a thumb from 50 to 90, a
        // pointer at 45 gives d = 5 and a thumb from 45 to 95. The limit stops the pointer before
        // the length would fall below kMinThumb.
        p = std::max(origin_, std::min(p, thumb_ + (thumbLength_ - kMinThumb) / 2));
        const int d = thumb_ - p;
        thumb_ = p;
        thumbLength_ += 2 * d;
        KeepThumbOnTrack();
        ThumbToValue();
        SizingCursor();
        return 1;
    }
    case kSecondEdge: {
        // The mirror of the first edge: a pointer at 95 on a thumb from 50 to 90 gives d = -5,
        // again 45 to 95. Halving an odd sum can leave the length one pixel short of kMinThumb,
        // which ThumbToValue makes up.
        p = std::min(TrackEnd(), std::max(p, thumb_ + (thumbLength_ + kMinThumb) / 2));
        const int d = ThumbEnd() - p;
        thumb_ += d;
        thumbLength_ -= 2 * d;
        KeepThumbOnTrack();
        ThumbToValue();
        SizingCursor();
        return 1;
    }
    default:
        return 0;
    }
}

int CSkinScrollBar::OnLButtonUp(uint32_t, int, int) {
    const bool dragging = drag_ == kFirstEdge || drag_ == kThumb || drag_ == kSecondEdge;
    ReleaseCapture();
    drag_ = kNone;
    return dragging ? 1 : 0;
}

int CSkinScrollBar::OnLButtonDblClk(uint32_t flags, int x, int y) {
    if (drag_ != kNone || !bar_.containsInclusive({x, y}))
        return 0;
    // The first click paged or hit an edge, so the second is taken but does nothing.
    if (!doubleClickArmed_)
        return 1;
    const int p = Along(x, y);
    // The position is tested again because thumb or pointer may have moved since the first click.
    // Off the body, the double click is handled as an ordinary press.
    if (p > thumb_ + 2 && p < ThumbEnd() - 3)
        ShowAll();
    else
        OnLButtonDown(flags, x, y);
    doubleClickArmed_ = false;
    return 1;
}

void CSkinScrollBar::Tile(platform::Canvas* dc, COffscreenBuffer& bitmap, const Rect& r,
                          platform::ColorRef plain) {
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    // This also protects the loops below, which would never advance with a step of 0.
    if (w <= 0 || h <= 0) {
        dc->fillRect(r, plain);
        return;
    }
    for (int y = r.top; y < r.bottom; y += h)
        for (int x = r.left; x < r.right; x += w) {
            // The last piece of a row or column is cut to fit: a bitmap 16 wide over 40 pixels
            // gives pieces of 16, 16 and 8.
            const Rect part{0, 0, std::min(w, r.right - x), std::min(h, r.bottom - y)};
            const platform::Point at{x, y};
            bitmap.BlitToDC(dc, &at, &part, nullptr);
        }
}

void CSkinScrollBar::Paint(platform::Canvas* dc, const Rect& update) {
    if (!dc || !update.intersects(bar_))
        return;
    // The track is drawn under the thumb as well, so the thumb has to come after it.
    Tile(dc, track_, bar_, kPlainTrack);
    DrawEdge(*dc, bar_, kEdgeBump, BF_RECT);
    const Rect thumb = ThumbRect();
    if (!update.intersects(thumb))
        return;
    Tile(dc, thumbPicture_, thumb, kPlainThumb);
    DrawEdge(*dc, thumb, kEdgeEtched, BF_RECT);
}

} // namespace studio
