#pragma once

#include <cstdint>

#include "platform/ui/windows/window.h"
#include "studio/skin/skin_button.h"
#include "studio/skin/skin_text.h"
#include "studio/skin/skin_wnd.h"

namespace studio {

class CTolvarDlg;

// The small window that stands in for the main window: both decks' Play
// and Stop, the skips, the deck times and the main peak, laid out from the
// skin's MINIMODE section on its first show. Its buttons send the main
// window's own commands, so the decks behave as from there. Made hidden
// with the main window and living as long as it. GUI thread.
class CMiniModeWnd : public CSkinWnd {
public:
    explicit CMiniModeWnd(CTolvarDlg& main);
    ~CMiniModeWnd() override;

    // Hidden, owned by the main window, at rect until its first show.
    [[nodiscard]] bool Create(const platform::Rect& rect);
    // Where the first show placed the window (screen coordinates).
    const platform::Rect& FullRect() const { return full_; }

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void OnShowWindow(bool show);
    void Layout();
    // Hides this window and shows the main window again.
    void BackToMainWindow();

    CTolvarDlg& main_;
    CBlinkDisplay peak_;
    CSkinButton close_, playLeft_, stopLeft_, playRight_, stopRight_, skipBack_, skipFor_;
    CSkinText leftTime_, rightTime_;
    uint32_t firstShow_ = 1;
    platform::Rect full_;
};

} // namespace studio
