/*
 * Carries out window, panel and output requests by passing them to the main frame, the neighbour
 * interface or free functions. Requests that go through the main frame check that it exists first,
 * so they do nothing, or use a default, while there is none. Panel state lives in the frame's
 * FileManager and is not copied here.
 */
#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/playback/ring_playback.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/shell/dialogs/playback/playback_dlg.h"
#include "arranger/shell/dialogs/project/info_dlgs.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/frame/program/shell_services.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/neighbours.h"
#include "platform/ui/core/documents/document.h"

namespace {

// Null for a missing project, a missing frame or a frame that is not a platform window.
platform::Window* ProjectWindow(ProjektInfo* p) {
    return p != nullptr ? dynamic_cast<platform::Window*>(p->pi_FrameWnd) : nullptr;
}

} // namespace

void ShellServices::TogglePlaybackWaiting(ProjektInfo* projekt) {
    ::TogglePlayback(projekt, 1);
}

void ShellServices::SwitchSoundOutput(bool ring) {
    if (ring) {
        Neighbours().EnableDirectSoundOutput();
    } else {
        // DirectSound is released through the first play unit before the wave output is enabled.
        ReleaseDirectSound(&Playback().PlayUnits[0]);
        Neighbours().EnableWaveOutOutput();
    }
    // Refilled after the switch, so an open dialog lists devices for the new output.
    if (PlaybackParamsDlg != nullptr)
        PlaybackParamsDlg->FillDeviceList();
}

void ShellServices::RunFileInfoDialog(ProjektInfo* source, const char* path) {
    // Without a main frame the rectangle is empty and the dialog opens at 100, 100.
    const platform::Rect r =
        g_pMainFrame != nullptr ? g_pMainFrame->windowRect() : platform::Rect{};
    RunFileInfoDlg(source, path, r.left + 100, r.top + 100);
}

void ShellServices::MinimizeProjectWindow(ProjektInfo* projekt) {
    if (projekt != nullptr && projekt->pi_FrameWnd != nullptr)
        projekt->pi_FrameWnd->show(platform::FrameShow::Minimised);
}

void ShellServices::MaximizeProjectWindow(ProjektInfo* projekt) {
    if (platform::Window* w = ProjectWindow(projekt); w && g_pMainFrame)
        g_pMainFrame->MdiClient().maximize(w);
}

void ShellServices::TileProjectWindows() {
    if (g_pMainFrame)
        g_pMainFrame->MdiClient().tileHorizontally();
}

void ShellServices::NotifyAllSynths(int32_t code) {
    ::NotifyAllSynths(code);
}

void ShellServices::CloseAllPlayUnits() {
    Neighbours().CloseAllPlayUnits();
}

int32_t ShellServices::FileManagerPanel() {
    FileManager* fm = g_pMainFrame ? g_pMainFrame->FileManagerState() : nullptr;
    // 0 also stands for no file manager, so callers cannot tell that from panel 0.
    return fm ? fm->activePanel : 0;
}

void ShellServices::SetFileManagerPanel(int32_t panel) {
    if (FileManager* fm = g_pMainFrame ? g_pMainFrame->FileManagerState() : nullptr)
        fm->activePanel = panel;
}

void ShellServices::LayoutFileManager() {
    if (g_pMainFrame)
        g_pMainFrame->LayoutFileManager();
}

bool ShellServices::HasFtpConnection() {
    return FtpLinkConnection() != nullptr;
}

void ShellServices::CloseFtpConnection() {
    ::CloseFtpConnection();
}
