/*
 * Runs the start-up picture as a single self-deleting window. EnableSplashScreen has to come
 * before ShowSplashScreen, which otherwise does nothing; HideSplashScreen, called directly or by a
 * timer message, destroys the window.
 */
#include "arranger/shell/frame/program/splash.h"

#include "arranger/shell/frame/windows/main_frame.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {
bool g_splashEnabled = false;
// Cleared only by the destructor, so it blocks a second splash until the first object is really
// gone. g_currentSplash is already cleared when hiding starts.
CSplashWnd* g_splashInstance = nullptr;
CSplashWnd* g_currentSplash = nullptr;
} // namespace

CSplashWnd::CSplashWnd() {
    g_splashInstance = this;
    g_currentSplash = this;
}

CSplashWnd::~CSplashWnd() {
    if (g_splashInstance == this)
        g_splashInstance = nullptr;
    if (g_currentSplash == this)
        g_currentSplash = nullptr;
}

void CSplashWnd::EnableSplashScreen(bool enable) {
    g_splashEnabled = enable;
}

CSplashWnd* CSplashWnd::Current() {
    return g_currentSplash;
}

void CSplashWnd::ShowSplashScreen(Window* parent) {
    if (!g_splashEnabled || g_splashInstance != nullptr)
        return;
    auto* splash = new CSplashWnd();
    if (!splash->picture_.LoadResource(IDB_SPLASH) ||
        !splash->create("", WS_POPUP | WS_VISIBLE,
                        Rect::fromSize(0, 0, splash->picture_.Width(), splash->picture_.Height()),
                        parent)) {
        delete splash;
        return;
    }
    // Centred over the owner (the whole screen without one).
    const Rect over = parent && parent->exists() ? parent->screenRect() : WorkArea();
    const int w = splash->picture_.Width(), h = splash->picture_.Height();
    splash->moveWindow(Rect::fromSize(over.left + (over.width() - w) / 2,
                                      over.top + (over.height() - h) / 2, w, h));
    splash->showWindow(SW_SHOW);
    splash->repaintOnScreen();
}

void CSplashWnd::HideSplashScreen() {
    CSplashWnd* splash = g_currentSplash;
    // Cleared before destroy, so Current() no longer returns a window that is being torn down.
    g_currentSplash = nullptr;
    if (splash && splash->exists())
        splash->destroy();
    if (g_pMainFrame && g_pMainFrame->exists())
        g_pMainFrame->updateWindow();
}

LResult CSplashWnd::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        // Reports the background as erased, since the picture covers the window and erasing first
        // would flicker.
        return 1;
    case WM_PAINT:
        if (auto* dc = CanvasFromParam(lp))
            picture_.Draw(*dc, 0, 0);
        return 0;
    case WM_TIMER:
        HideSplashScreen();
        return 0;
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

void CSplashWnd::postNcDestroy() {
    // The object comes from new in ShowSplashScreen and ends with its window; no member may be
    // touched afterwards.
    delete this;
}
