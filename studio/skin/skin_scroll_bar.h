#pragma once

#include "platform/ui/drawing/canvas.h"
#include "studio/skin/offscreen_buffer.h"

#include <cstdint>

namespace platform {
class Window;
}

namespace studio {

// The visible part of a range as its user keeps it: ticks of a horizontal
// bar, floats of a vertical one.
struct ScrollRange {
    int32_t start = 0;
    int32_t end = 0;
};
struct ScrollRangeF {
    float end = 0;
    float start = 0;
};

// A zoom scroll bar drawn from two skin bitmaps inside its owner window (it
// is no window of its own). Its thumb is the visible part of a range: drag
// it to scroll, click beside it to page, drag either edge to zoom around the
// thumb's centre, double-click its middle to see the whole range. The owner
// forwards its paint and mouse messages; a handler's 1 means the bar took
// the event.
class CSkinScrollBar {
public:
    enum Orientation { kHorizontal = 0, kVertical = 1 };
    enum Drag { kNone = 0, kPageBack, kFirstEdge, kThumb, kSecondEdge, kPageForward };
    static constexpr int kMinThumb = 10;

    // The bitmaps are resource ids (the MIDI note display's are
    // IDB_ZOOM_TRACK and IDB_ZOOM_THUMB); a missing one paints a plain
    // colour.
    CSkinScrollBar(platform::Window* owner, const platform::Rect& bar, int orientation,
                   int trackBitmap, int thumbBitmap);
    virtual ~CSkinScrollBar();
    CSkinScrollBar(const CSkinScrollBar&) = delete;
    CSkinScrollBar& operator=(const CSkinScrollBar&) = delete;

    void Link(ScrollRange* range, int32_t rangeSize, int32_t rangeMinimum);
    void Link(ScrollRangeF* range, int32_t rangeSize, int32_t rangeMinimum);
    void SetRange(int32_t minimum, int32_t maximum);
    // Shows the linked record's visible part.
    void Sync();
    void ShowAll();

    int OnLButtonDown(uint32_t flags, int x, int y);
    int OnLButtonUp(uint32_t flags, int x, int y);
    int OnMouseMove(uint32_t flags, int x, int y);
    int OnLButtonDblClk(uint32_t flags, int x, int y);
    void Paint(platform::Canvas* dc, const platform::Rect& update);

    const platform::Rect& BarRect() const { return bar_; }
    int ThumbPosition() const { return thumb_; }
    int ThumbLength() const { return thumbLength_; }
    double VisibleStart() const { return visibleStart_; }
    double VisibleLength() const { return visibleLength_; }
    int DragState() const { return drag_; }
    platform::Rect ThumbRect() const;

private:
    void LinkRange(int32_t rangeSize, int32_t rangeMinimum);
    int Along(int x, int y) const { return orientation_ == kVertical ? y : x; }
    int ThumbEnd() const { return thumb_ + thumbLength_; }
    int TrackEnd() const { return origin_ + trackLength_; }
    bool OnEdge(int p) const;
    void ValueToThumb();
    void ThumbToValue();
    void WriteRecord();
    void KeepThumbOnTrack();
    void SizingCursor();
    void ReleaseCapture();
    void PutPointerOnEdge();
    void Tile(platform::Canvas* dc, COffscreenBuffer& bitmap, const platform::Rect& r,
              platform::ColorRef plain);

    platform::Window* owner_;
    platform::Rect bar_;
    ScrollRange* range_ = nullptr;
    ScrollRangeF* rangeF_ = nullptr;
    int origin_ = 0;
    int trackLength_ = 1;
    int thumb_ = 0;
    int thumbLength_ = kMinThumb;
    int mode_ = 0; // 0 floating values until linked, 1 integers
    double rangeMinimum_ = 0;
    double rangeSize_ = 1;
    double visibleStart_ = 0;
    double visibleLength_ = 1;
    double scale_ = 1; // range units per pixel
    int orientation_ = kHorizontal;
    int drag_ = kNone;
    int dragOffset_ = 0;
    COffscreenBuffer track_;
    COffscreenBuffer thumbPicture_;
    bool doubleClickArmed_ = false;
};

} // namespace studio
