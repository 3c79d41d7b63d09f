#pragma once

// A rotary knob turned by dragging (TCustomKnob) and the one the editor
// shows: a background picture with an alpha-blended pointer mark
// (TSimpleKnob).

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/windows/window.h"
#include "synth/controls/alpha_bitmap.h"
#include "synth/controls/control_math.h"

namespace ravlin {

class TCustomKnob : public platform::Window {
public:
    bool Create(platform::Window* parent, const platform::Rect& rect, int id = 0);

    int32_t Max = 100;
    int32_t Min = 0;
    double MaxDeg = 330;
    double MinDeg = 20;
    bool Rounded = false;
    // Set while the form is being built: SetPosition then neither repaints
    // nor reports.
    bool Loading = false;
    int Tag = 0;
    std::string Hint;
    bool ShowHint = false;

    // nearest(stored position).
    int32_t Position() const;
    double ExactPosition() const { return position_; }
    // Clamps and stores; repaints and calls OnChange while the parent is
    // visible.
    void SetPosition(double p);
    KnobVector Angle(double p) const;
    bool Dragging() const { return drag_ != 0; }

    std::function<void()> OnChange;
    std::function<void()> OnDblClick;

    platform::LResult onMessage(uint32_t msg, platform::WParam wparam,
                                platform::LParam lparam) override;

protected:
    virtual void Paint(platform::Canvas& dc) {}

private:
    double position_ = 0;
    int drag_ = 0;
    platform::Point last_;
};

class TSimpleKnob : public TCustomKnob {
public:
    TSimpleKnob();
    ~TSimpleKnob() override;

    // The background takes a copy; the buffer its size.
    void SetBackground(const platform::Image& background);
    // The mark takes a copy; the sprite keys on its pixel (0, 0) with
    // tolerance 16 and no smoothing.
    void SetMark(const platform::Image& mark);
    const talphabitmap* Sprite() const { return sprite_.get(); }
    int InsetX = 10;
    int InsetY = 10;
    // The knob as it paints: background, then the mark at its angle.
    const platform::Image& Render();

protected:
    void Paint(platform::Canvas& dc) override;

private:
    platform::Image background_;
    platform::Image buffer_;
    platform::Image mark_;
    std::unique_ptr<talphabitmap> sprite_;
};

} // namespace ravlin
