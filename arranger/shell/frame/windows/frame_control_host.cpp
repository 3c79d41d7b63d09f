/*
 * Passes each request of a control on to the program's shared objects; a status text is dropped
 * while the main frame or the menu bar it is meant for does not exist.
 */
#include "arranger/shell/frame/windows/frame_control_host.h"

#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/host/skin.h"

const CDIB* FrameControlHost::SkinImage(int index) {
    return SkinImageOf(index);
}

int FrameControlHost::LoadSkinBitmap(const char* relative, CDIB** image) {
    // The leading colons choose the free function; without them the method would call itself.
    return ::LoadSkinBitmap(relative, image);
}

void FrameControlHost::ShowStatusText(const char* text) {
    if (g_pMainFrame)
        g_pMainFrame->ShowStatusText(text);
}

void FrameControlHost::ShowMenuStatus(const char* text) {
    if (MenuBar)
        MenuBar->ShowStatus(text);
}

void FrameControlHost::TogglePlayback() {
    Neighbours().TogglePlayback();
}

platform::LogFont FrameControlHost::ProgramFont() {
    return g_LogFont;
}
