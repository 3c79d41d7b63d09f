/*
 * Passes the shell's requests on to the audio engine, the project model, the dialogs and the
 * online link, mostly as one call to a free function. Callers get the object through Neighbours(),
 * which picks an installed replacement if there is one and the built-in default otherwise. Where
 * arguments or results differ in form, the methods convert them: integers become bool, message
 * words become device pointers, and CP1252 text becomes UTF-8. Several methods check first that a
 * project, a dialog or the application state exists and do nothing without it.
 */
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/frame/online/online_link.h"

#include "arranger/shell/dialogs/objects/mouse_mode_dlg.h"
#include "arranger/shell/dialogs/objects/object_options_dlg.h"
#include "arranger/shell/dialogs/objects/position_entry_dlg.h"
#include "arranger/shell/dialogs/playback/mixer_dlg.h"
#include "arranger/shell/dialogs/playback/playback_dlg.h"
#include "arranger/shell/dialogs/playback/transport_dialog.h"
#include "arranger/shell/dialogs/project/info_dlgs.h"
#include "arranger/shell/dialogs/project/new_project_dlg.h"
#include "arranger/shell/dialogs/project/project_tool_dlgs.h"
#include "arranger/shell/dialogs/settings/settings_dlgs.h"
#include "arranger/shell/dialogs/video/video_preview_dlg.h"
#include "arranger/shell/frame/file_panel/sound_search.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/tools/cd_drives.h"

#include <unistd.h>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/playback/ring_playback.h"
#include "arranger/audio/record/record_engine.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "platform/core/start_program.h"
#include "platform/ui/core/documents/codepage.h"

namespace {
ShellNeighbours g_defaults;
// Not owned: nothing here deletes the installed object, so it has to outlive its time as the
// replacement.
ShellNeighbours* g_installed = nullptr;
} // namespace

// The leading :: selects the free function. Without it the name would resolve to this method,
// which would then call itself without end. The same holds for the other methods that share their
// name and arguments with a free function.
void ShellNeighbours::EnableDirectSoundOutput() {
    ::EnableDirectSoundOutput();
}

void ShellNeighbours::EnableWaveOutOutput() {
    ::EnableWaveOutOutput();
}

bool ShellNeighbours::IsPlaying() {
    return Playback().PlayingFlag.load() != 0;
}

void ShellNeighbours::StopPlayback() {
    ::StopPlayback();
}

// Without a current project there is nothing to play, and the request is dropped.
void ShellNeighbours::TogglePlayback() {
    if (CurrentProjekt)
        ::TogglePlayback(CurrentProjekt, 0);
}

void ShellNeighbours::CloseAllPlayUnits() {
    ::CloseAllPlayUnits();
}

void ShellNeighbours::CloseIdlePlayUnits() {
    ::CloseIdlePlayUnits();
}

void ShellNeighbours::PollPlayPosition() {
    ::PollPlayPosition(&Playback().PlayUnits[0]);
}

// Before the application state exists the caller gets the values of a freshly made
// PlayClockValues.
PlayClockValues ShellNeighbours::ReadPlayClock() {
    PlayClockValues v;
    if (!gAppState)
        return v;
    // Single words written by the mixer and only displayed here.
    v.position = GetClockPosition();
    // The values are fetched one after another without a lock, so they may belong to slightly
    // different moments of the mixer.
    v.playedFrames = gAppState->as_PlayedFrames;
    v.renderClock = gAppState->as_RenderClock;
    v.clockMs = gAppState->as_ClockMs;
    return v;
}

bool ShellNeighbours::IsRecording() {
    return ::IsRecording();
}

// The two message words carry pointers to the device and its buffer. They are cast back here so
// that callers can hand on a window message's parameters unchanged.
void ShellNeighbours::OnWaveInData(platform::WParam device, platform::LParam header) {
    ::OnWaveInData(reinterpret_cast<platform::WaveIn*>(device),
                   reinterpret_cast<platform::WaveBuffer*>(header));
}

void ShellNeighbours::OnWaveOutDone(platform::WParam device, platform::LParam header) {
    ::OnWaveOutDone(reinterpret_cast<platform::WaveOut*>(device),
                    reinterpret_cast<platform::WaveBuffer*>(header));
}

void ShellNeighbours::OnStopCommand() {
    ::OnStopCommand();
}

void ShellNeighbours::ResetOutputBufferState() {
    Playback().PlayState.store(0);
}

bool ShellNeighbours::DeleteHdProjektFiles(const char* path) {
    return ::DeleteHdProjektFiles(path) != 0;
}

bool ShellNeighbours::IsProjectOpen(const char* folder, const char* name) {
    if (!gAppState)
        return false;
    // The folder as projects keep it, without its trailing separator.
    std::string where = folder ? folder : "";
    // Stops at one character so that the root "/" survives: "/songs/a//" becomes "/songs/a", while
    // "/" stays as it is.
    while (where.size() > 1 && (where.back() == '/' || where.back() == '\\'))
        where.pop_back();
    // The braces clear the fields not set below. The record borrows the text of name and where, so
    // both must live until the search is done.
    NewProjektParams r{};
    r.np_Name = name;
    r.np_Folder = where.c_str();
    return FindOpenProjekt(&r) != nullptr;
}

int ShellNeighbours::CloseAllProjects() {
    return ::CloseAllProjects();
}

void ShellNeighbours::RegisterCmMessages() {
    StartOnlineLink();
}

void ShellNeighbours::BroadcastCmClose() {
    StopOnlineLink();
}

void ShellNeighbours::SendCmMessage(const char* text, int id) {
    SendOnlineMessage(text ? text : "", id);
}

// The program must be given by absolute path: "player" is refused and "/usr/bin/player" goes on.
// An empty list or an empty first word is refused before its first character is looked at.
bool ShellNeighbours::StartProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return false;
    // The shell's strings are CP1252 and are converted one by one: the single byte E4 becomes the
    // two bytes C3 A4. Plain ASCII passes unchanged.
    std::vector<std::string> utf8;
    for (const std::string& a : argv)
        utf8.push_back(platform::Utf8FromCp1252(a));
    // The first word is the program and the rest are its arguments. Skipping one element is valid
    // because the list was found not to be empty.
    return platform::StartProgram(utf8[0], std::vector<std::string>(utf8.begin() + 1, utf8.end()));
}

ShellNeighbours& Neighbours() {
    return g_installed ? *g_installed : g_defaults;
}

// Returns the previous replacement, or null if there was none, so that the caller can put it back
// later. Passing null brings the defaults back.
ShellNeighbours* InstallNeighbours(ShellNeighbours* neighbours) {
    ShellNeighbours* old = g_installed;
    g_installed = neighbours;
    return old;
}

void ShellNeighbours::RunSystemSettingsDlg() {
    ::RunSystemSettingsDlg();
}

void ShellNeighbours::TogglePlaybackParamsDlg() {
    ::TogglePlaybackParamsDlg();
}

// The rate is shown in the parameter dialog, so with that dialog closed there is nothing to
// update.
void ShellNeighbours::ShowPlaybackRate() {
    if (PlaybackParamsDlg != nullptr)
        PlaybackParamsDlg->ShowSampleRate();
}

bool ShellNeighbours::RunBpmSettingsDlg(ProjektInfo* projekt, double& tempo) {
    return ::RunBpmSettingsDlg(projekt, tempo);
}

void ShellNeighbours::RunGridSettingsDlg(ProjektInfo* projekt) {
    ::RunGridSettingsDlg(projekt);
}

void ShellNeighbours::RunPositionEntryDlg(ProjektInfo* projekt) {
    ::RunPositionEntryDlg(projekt);
}

// The dialog lives on the stack and is modal: the call returns once it is closed, and the dialog's
// result is dropped.
void ShellNeighbours::RunObjectOptionsDlg() {
    CObjectOptionsDlg dlg(MainFrameWindow());
    (void)dlg.doModal();
}

void ShellNeighbours::OpenVideoPreview(int close) {
    ::OpenVideoPreview(close);
}

bool ShellNeighbours::VideoPreviewOpen() {
    return IsVideoPreviewOpen();
}

void ShellNeighbours::ToggleMixerWindow() {
    ::ToggleMixerWindow();
}

bool ShellNeighbours::MixerOpen() {
    return MixerWindow != nullptr;
}

void ShellNeighbours::RefreshMixerIfOpen() {
    (void)::RefreshMixerIfOpen(true);
}

void ShellNeighbours::ToggleTransportDialog() {
    ::ToggleTransportDialog();
}

bool ShellNeighbours::TransportOpen() {
    return IsTransportDialogOpen() != 0;
}

void ShellNeighbours::RunNewProjectDialog() {
    ::RunNewProjectDialog();
}

void ShellNeighbours::ToggleMouseModeWindow() {
    ::ToggleMouseModeWindow();
}

bool ShellNeighbours::MouseModeOpen() {
    return IsMouseModeWindowOpen() != 0;
}

void ShellNeighbours::RunAboutDlg() {
    ::RunAboutDlg();
}

void ShellNeighbours::RunMemoryInfoDlg() {
    ::RunMemoryInfoDlg();
}

void ShellNeighbours::RunSystemInfoDlg() {
    ::RunSystemInfoDlg();
}

void ShellNeighbours::RunImageNoticeDlg() {
    ::RunImageNoticeDlg();
}

void ShellNeighbours::FindCdRomDrives() {
    // Called only with the CD setting on.
    ::FindCdRomDrives(true);
}

void ShellNeighbours::InitSoundSearchFlags() {
    ::InitSoundSearchFlags();
}
