#pragma once

#include "platform/ui/drawing/canvas.h"
#include <array>
#include <cstdint>

#include "libs/dib/dib.h"
#include "platform/ui/controls/controls.h"
#include "studio/engine/studio_messages.h"
#include "studio/skin/skin_control.h"

namespace studio {

// The needle's path of the level meters: tip positions along an elliptic
// arc, the map from levels to tips, and what was drawn last (one record for
// all meters; the main window has one).
struct NeedleTable {
    platform::Rect gauge{8, 50, 108, 75};
    platform::Point pivot{58, 75};
    int lastLevel = -1;
    std::array<int16_t, 128> tipX{};
    std::array<int16_t, 128> tipY{};
    int16_t lastTipX = 0, lastTipY = 0;
    std::array<int16_t, 32768> levelMap{};
};

// Builds the shared table (again, with the same values) and returns it.
NeedleTable& BuildNeedleTable();
NeedleTable& SharedNeedleTable();

// The analogue needle meter of the master level: the needle rises at once
// and falls back by 1 % per paint. GUI thread; the level arrives as a window
// message.
class CLevelMeter : public SkinPainted<platform::StaticControl> {
public:
    CLevelMeter();
    void Setup(int id, int maximum, const CDIB* skin, int flags, const platform::Rect& rect);
    void SetLevel(int level);
    int Level() const { return level_; }

private:
    void Paint(platform::Canvas& dc) override;
    void DrawNeedle(platform::Canvas& dc);

    int level_ = 0;
    int maximum_ = 0;
    CDIB background_;
    platform::Image buffer_;
};

// A rotary knob: a needle over a skin background, turned by dragging (up
// and right increase), stepped by clicks on either half, reset to its
// default by a double click. GUI thread.
class CSkinKnob : public SkinPainted<platform::StaticControl> {
public:
    CSkinKnob();
    void Setup(int id, int maximum, int defaultValue, const CDIB* skin, int value,
               platform::Window* notify, int flags, const platform::Rect& rect);
    int GetValue() const { return value_; }
    void SetNeedleColor(platform::ColorRef c) { needle_ = c; }
    // The needle's tip as Draw computes it, in window coordinates.
    platform::Point NeedleTip() const;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void Paint(platform::Canvas& dc) override;
    void Notify();
    void SetClamped(int value);

    int id_ = 0;
    int16_t maximum_ = 0, value_ = 0, default_ = 0, previous_ = 0;
    platform::ColorRef key_ = platform::kMagentaKey;
    platform::Window* notify_ = nullptr;
    bool transparent_ = false;
    CDIB background_;
    platform::ColorRef needle_ = platform::Rgb(255, 255, 255);
};

} // namespace studio
