#pragma once

#include "platform/ui/drawing/canvas.h"

#include "libs/dib/dib.h"
#include "platform/ui/controls/controls.h"
#include "studio/engine/studio_messages.h"
#include "studio/skin/skin_control.h"

namespace studio {

// Flags of CSkinSlider::SetupFromSkin.
inline constexpr int SKS_HORIZONTAL = 1;
inline constexpr int SKS_TRANSPARENT = 2;
inline constexpr int SKS_OWN_SIZE_BACKGROUND = 4;
inline constexpr int SKS_STRETCH_THUMB = 8;
// A click beside the thumb takes the thumb there and goes on as a drag (the
// song-position bars); without it the click pages.
inline constexpr int SKS_CLICK_JUMPS = 16;

// Scroll codes of the slider's notices.
inline constexpr int SKS_MOVED = 0;
inline constexpr int SKS_BEYOND_FAR_END = 6;
inline constexpr int SKS_BEYOND_NEAR_END = 7;
inline constexpr int SKS_RELEASED = 4;

// A slider's scale: its maximum, the mark a double click jumps to and the
// position it starts at.
struct SliderScale {
    int maximum = 0;
    int mark = 0;
    int position = 0;
};

// The bitmap slider of the skinned windows: a track and a thumb cut from
// the skin, dragged, paged by clicks, jumped to its mark by a double click.
// Horizontal sliders have their maximum at the right, vertical ones at the
// top. GUI thread.
class CSkinSlider : public SkinPainted<platform::StaticControl> {
public:
    CSkinSlider();

    void SetupFromSkin(int id, const SliderScale& scale, platform::Window* notify,
                       const CDIB* skin1, const CDIB* skin2, int flags, const platform::Rect& rect,
                       int thumbWidth, int thumbHeight);
    void SetPos(int position);
    void SetPosAndNotify(int position);
    int GetPos() const { return position_; }
    int GetMax() const { return maximum_; }
    bool IsDragging() const { return dragging_; }
    void SetRange(int minimum, int maximum);
    void SetThumbSize(int width, int height);
    void GetClientSize(int* width, int* height) const;
    void EnableTimer(bool on);
    void SetTimerPeriod(uint32_t ms) { blinkPeriod_ = ms; }
    void MoveToSkinRect(const platform::Rect& r, bool repaint, bool caption);

    // The thumb's rectangle and centre as the next paint places them.
    platform::Rect ThumbRect();
    int ThumbCentre();
    bool Blinking() const { return blink_; }

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void Geometry();
    void Paint(platform::Canvas& dc) override;
    void Notify(int code);
    void PageStep(platform::Point p);
    // The thumb's centre follows the pointer; moved: by the mouse after the
    // button went down.
    void DragTo(platform::Point p, bool moved);

    int id_ = 0;
    int mark_ = 0, previous_ = 0;
    platform::Window* notify_ = nullptr;
    bool stretchThumb_ = false, ownSizeBackground_ = false, horizontal_ = true,
         transparent_ = false, captured_ = false, dragging_ = false;
    int thumbWidth_ = 0, thumbHeight_ = 0;
    int pageStep_ = 10;
    platform::Rect client_, thumb_;
    platform::Point dragStart_;
    int dragCentre_ = 0;
    bool clickJumps_ = false;
    platform::Image buffer_, parentPixels_;
    CDIB background_, thumbFace_, markFace_, blinkFace_;
    int position_ = 0, centre_ = 0, end_ = 0, half_ = 0;
    int maximum_ = 0, minimum_ = 0;
    uint32_t blinkPeriod_ = 200;
    bool blink_ = false;
};

} // namespace studio
