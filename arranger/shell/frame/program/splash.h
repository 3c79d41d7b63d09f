#pragma once

// The start-up picture: a borderless window in the middle of the main
// frame from its creation until the application's start-up is complete.

#include "libs/dib/dib.h"
#include "platform/ui/windows/window.h"

class CSplashWnd : public platform::Window {
public:
    static void EnableSplashScreen(bool enable);
    // Shows the splash over the parent when enabled and none is up.
    static void ShowSplashScreen(platform::Window* parent);
    static void HideSplashScreen();
    // The current splash, null when none is shown.
    static CSplashWnd* Current();

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void postNcDestroy() override;
    const CDIB& Picture() const { return picture_; }

private:
    CSplashWnd();
    ~CSplashWnd() override;

    CDIB picture_;
};
