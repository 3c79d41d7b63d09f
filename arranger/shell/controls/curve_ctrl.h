#pragma once

// The mixer's rotary knob: a face chosen by the knob's kind and a pointer
// line sweeping 300 degrees clockwise from the lower left (0) through the
// top to the lower right (maximum). Mouse presses step it, drags turn it,
// a double click in the middle jumps to the default and back.

#include <cstdint>

#include "arranger/shell/controls/fader_ctrl.h"
#include "platform/ui/windows/window.h"

// The face kinds.
inline constexpr platform::ColorRef kKnobEqualiser = platform::Rgb(0, 255, 0);
inline constexpr platform::ColorRef kKnobAuxSend = platform::Rgb(0, 0, 255);
inline constexpr platform::ColorRef kKnobPan = platform::Rgb(128, 0, 255);
inline constexpr uint32_t KNOB_TRANSPARENT = 0x01;

// The pointer's angle in radians for a value (clamped to [0, maximum]); a
// maximum of 0 or below points at the lowest position.
float KnobAngle(int value, int maximum);
// The pointer line's far end for a knob of this width.
platform::Point KnobPointerEnd(float angle, int width);

// Knob changes go to the mixer window while it exists; only the knobs it
// owns report.
void SetMixerKnobReport(platform::Window* mixer, MixerFaderReport report);

class CCurveCtrl : public platform::Window {
public:
    void Setup(int id, int16_t maximum, int16_t defaultValue, platform::ColorRef kind,
               int16_t initialValue, platform::Window* owner, uint32_t style);
    void SetValue(int value);
    void OffsetValue(int delta);
    int Value() const { return value_; }
    int SavedValue() const { return saved_; }

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void Paint(platform::Canvas& dc);
    void Report(int32_t previous, int right);
    void Press(platform::WParam flags, platform::Point p);
    int16_t Clamped() const;

    int32_t id_ = 0;
    int16_t maximum_ = 0;
    int16_t value_ = 0;
    int16_t default_ = 0;
    int16_t saved_ = 0;
    platform::ColorRef kind_ = 0;
    platform::Window* owner_ = nullptr;
    int32_t transparent_ = 0;
};
