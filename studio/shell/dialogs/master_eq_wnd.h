#pragma once

#include <array>
#include <cstdint>

#include "platform/ui/core/geometry/geometry.h"
#include "resources/studio/resource.h"
#include "studio/skin/skin_button.h"
#include "studio/skin/skin_slider.h"
#include "studio/skin/skin_wnd.h"

namespace studio {

class CSoundEngine;

// Control ids and commands of the master equaliser window.
inline constexpr int IDC_MASTER_EQ = 1375;
inline constexpr int IDC_EQ_BAND1 = 1345;
inline constexpr int IDC_EQ_PRESET = 1355;
inline constexpr int IDC_EQ_RESET = 1356;
inline constexpr int IDC_EQ_CLOSE = 1590;
inline constexpr int ID_EQ_PRESET_FIRST = ID_EQ_PRESET_LINEAR;
inline constexpr int ID_EQ_PRESET_LAST = ID_EQ_PRESET_CUT;

inline constexpr int kEqBandCount = 10;
// The slider values of the presets, by command − 34000; 64 is flat. The
// last row has no menu item.
extern const std::array<std::array<uint8_t, kEqBandCount>, 10> EqPresetTable;

// The ten-band equaliser of the output channel: a skinned popup that rolls
// out below the main window when shown, its sliders set the engine's bands.
// GUI thread.
class CMasterEqWnd : public CSkinWnd {
public:
    // The main window's eqbg1 and eqbg2 looks; the engine may be null.
    CMasterEqWnd(CSoundEngine* engine, const CDIB* up, const CDIB* down);
    ~CMasterEqWnd() override;

    static constexpr int kRollSteps = 6;
    static constexpr uint32_t kRollPeriodMs = 10;
    // The window's height at a step of the roll-out.
    static int RollHeight(int fullHeight, int step);

    void StartRoll(int direction);
    void ApplyPreset(int command);
    void OnReset();
    // The preset chosen from menu 664 (0 when none).
    int OnPreset();
    void OnCloseButton();

    // The rectangle the roll-out ends at, in screen coordinates.
    const platform::Rect& FullRect() const { return full_; }
    bool Rolling() const { return timer_ != -1; }
    CSkinSlider& Band(int band) { return sliders_[band - 1]; }
    CSkinButton& Button(int id);

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool onUpdateCommandUI(int id, platform::CmdUI& ui) override;

private:
    void OnShowWindow(bool shown);
    void Layout();
    void OnTimer();
    void OnBandChanged(int id, int value);

    CSoundEngine* engine_;
    std::array<CSkinSlider, kEqBandCount> sliders_;
    CSkinButton preset_, reset_, close_;
    platform::Rect full_;
    int step_ = 0;
    int direction_ = 0;
    int steps_ = kRollSteps;
    intptr_t timer_ = -1;
    bool laidOut_ = false;
};

} // namespace studio
