#pragma once

// The gater (template 179): 16 step faders with an order place each over
// the object's span cut into N steps, random levels and order, the resets,
// and a preview of the result on the play unit.

#include <array>
#include <cstdint>

#include "arranger/shell/controls/fader_ctrl.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"

struct ProjektInfo;
struct PlayListEntry;
struct GaterPattern;

// The colour of an order number (0x00BBGGRR).
platform::ColorRef GaterOrderColour(int order);

class CGaterDlg : public CBackgroundDlg {
public:
    CGaterDlg(platform::Window* parent, ProjektInfo* arrangement, PlayListEntry* entry);
    ~CGaterDlg() override;

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool preTranslateMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    void OnCommand(int id);
    void OnFader(int id, int value);
    // "Test" and Space: the preview on or off.
    void TogglePreview();
    // The faders, order numbers and step count as the pattern has them.
    void ShowPattern();
    // The pattern and span that the preview renders from.
    void PublishPattern();

    ProjektInfo* arrangement = nullptr;
    PlayListEntry* entry = nullptr;

private:
    std::array<CFaderCtrl, 16> faders_;
    std::array<CRepeatButton, 16> ups_, downs_;
    std::array<CTextDisplay, 16> numbers_;
    std::array<CRepeatButton, 11> buttons_;
    CTextDisplay steps_;
};

// Runs the dialog on the first selected audio object; 1 after OK, when the
// pattern is to be applied.
int RunGaterDlg(ProjektInfo* arrangement);
