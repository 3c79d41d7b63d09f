#pragma once

// The skinned slider: a thumb bitmap moving along a horizontal or vertical
// track. The owner hears of changes by WM_FADER_HORIZONTAL or
// WM_FADER_VERTICAL with the control id and the new value; faders of
// the mixer also report to the mixer window.

#include <cstdint>
#include <functional>

#include "arranger/shell/messages/arranger_messages.h"
#include "libs/dib/dib.h"
#include "platform/ui/windows/window.h"

inline constexpr uint32_t FD_HORIZONTAL = 0x01;
inline constexpr uint32_t FD_TRANSPARENT = 0x02;
inline constexpr uint32_t FD_SIZE_TO_BACKGROUND = 0x04;
inline constexpr uint32_t FD_BAR = 0x08;
inline constexpr uint32_t FD_REPORT_TO_MIXER = 0x10;

struct FaderSetup {
    int id = 0;
    int16_t maximum = 100;
    int16_t defaultValue = 0;
    int32_t colorTag = 0;
    int16_t initialValue = 0;
    platform::Window* owner = nullptr;
    const char* thumbBitmap = nullptr;
    const char* thumbAtDefaultBitmap = nullptr;
    const char* trackBitmap = nullptr;
    uint32_t style = 0;
};

// The mixer window's change report (id, new value, previous value or -1 or
// -2, right-click flag); installed by the mixer while it exists.
using MixerFaderReport =
    std::function<void(int32_t id, int16_t value, int32_t previous, int right)>;
void SetMixerFaderReport(MixerFaderReport report);

class CFaderCtrl : public platform::Window {
public:
    ~CFaderCtrl() override;

    void Setup(const FaderSetup& setup);
    void SetPos(int value);
    void SetPosNotify(int value, int notify);
    void OffsetPos(int delta);
    int GetPos() const { return value_; }
    int GetMax() const { return maximum_; }
    void SetRange(int minimum, int maximum);
    void SetThumbSize(int width, int height);
    // A picture the owner may combine with the snapshot of a transparent
    // fader.
    void SetBackgroundPicture(const platform::Image& picture) { background_ = picture; }

    // The track geometry as the last paint computed it.
    int ThumbPosition() const { return thumbPos_; }
    int LowestPosition() const { return lowest_; }
    int HighestPosition() const { return highest_; }
    platform::Rect ThumbRect() const { return thumbRect_; }
    // Computes the geometry for the current value and client size.
    void ComputeGeometry();

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void FreeBitmaps();
    void Paint(platform::Canvas& dc);
    void RepaintNow();
    void Notify();
    void Report(int32_t previous);
    void PageStep(platform::Point p, bool shift);
    int ValueFromPosition(int pos) const;

    int id_ = 0;
    int16_t default_ = 0;
    int16_t saved_ = 0;
    int32_t colorTag_ = 0;
    platform::Window* owner_ = nullptr;
    int reportToMixer_ = 0, barStyle_ = 0;
    platform::Image snapshot_;
    int16_t thumbHeight_ = 18, thumbWidth_ = 30;
    int pageStep_ = 2;
    int sizeToBackground_ = 0;
    platform::Rect clientRect_, thumbRect_;
    int dragX_ = 0, dragY_ = 0;
    int16_t dragPos_ = 0;
    int dragging_ = 0;
    int horizontal_ = 0, transparent_ = 0;
    platform::Image offscreen_;
    platform::Image background_;
    CDIB* thumb_ = nullptr;
    CDIB* thumbAtDefault_ = nullptr;
    CDIB* track_ = nullptr;
    int16_t value_ = 0;
    int16_t thumbPos_ = 0;
    int16_t highest_ = 0, lowest_ = 0;
    int16_t maximum_ = 100, minimum_ = 0;
    // The previous value a page step or double click reports (INT32_MIN: the
    // value before the change).
    int32_t previous_ = INT32_MIN;
};
