#pragma once

// What the shell's start-up, frame and shut-down use of the subsystems that
// are built elsewhere (audio output, video, tools, the plug-in host, and the
// shell's own later windows). Each operation's default is the least that
// lets the shell run without that subsystem; the program installs the real
// ones as they come, tests install a recording fake.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/core/messages/messages.h"

struct ProjektInfo;

// The playback engine's four clock values as the frame copies them for
// display.
struct PlayClockValues {
    int64_t position = 0; // the running clock position, samples
    int64_t playedFrames = 0;
    int64_t renderClock = 0;
    int32_t clockMs = 0;
    bool operator==(const PlayClockValues&) const = default;
};

class ShellNeighbours {
public:
    virtual ~ShellNeighbours() = default;

    // The operations below whose default does nothing; a command that runs
    // one is shown disabled until the subsystem that builds it is installed
    // and offers it.
    enum class Offer {
        NewProjectDialog,
        OpenDocument,
        SystemSettings,
        About,
        MemoryInfo,
        SystemInfo,
        ImageNotice,
        PlaybackSettings,
    };
    virtual bool Offers(Offer) { return true; }

    // Video and pictures.
    virtual void OpenVideoPreview(int close);
    virtual bool VideoPreviewOpen();
    virtual void FreeVideoThumbImage() {}

    // Audio output (the playback engine) and the mixer.
    // Ring output uses one output buffer, wave-out four.
    virtual void EnableDirectSoundOutput();
    virtual void EnableWaveOutOutput();
    virtual void ToggleMixerWindow();
    virtual bool MixerOpen();
    virtual void RefreshMixerIfOpen();
    virtual bool IsPlaying();
    virtual bool IsRecording();
    virtual void StopPlayback();
    // Space in a skinned control: stops a running play or starts the
    // current project.
    virtual void TogglePlayback();
    virtual void CloseAllPlayUnits();
    virtual void CloseIdlePlayUnits();
    // The 20 ms play-cursor step while playing.
    virtual void PollPlayPosition();
    virtual PlayClockValues ReadPlayClock();
    // A played wave-out buffer (the device, the buffer header).
    virtual void OnWaveOutDone(platform::WParam device, platform::LParam header);
    // A filled wave-in buffer (the device, the buffer header).
    virtual void OnWaveInData(platform::WParam device, platform::LParam header);
    // The stop command posted to the frame by the output timer.
    virtual void OnStopCommand();
    // The play state back to idle.
    virtual void ResetOutputBufferState();

    // Settings and tools.
    virtual void FindCdRomDrives();
    // The chat link (arranger/tools/cm_link.h).
    virtual void RegisterCmMessages();
    virtual void BroadcastCmClose();
    virtual void SendCmMessage(const char* text, int id);
    virtual void InitSoundSearchFlags();
    virtual void RunSystemSettingsDlg();
    virtual void RunAboutDlg();
    virtual void RunMemoryInfoDlg();
    virtual void RunSystemInfoDlg();
    virtual void RunImageNoticeDlg();
    // Opens the modeless playback parameters dialog, or closes it when open.
    virtual void TogglePlaybackParamsDlg();
    // The playback parameters dialog, when open, shows the rate of the
    // project that has the focus.
    virtual void ShowPlaybackRate();

    // The dialogs of the project view's commands. True on OK with the typed
    // tempo in tempo.
    virtual bool RunBpmSettingsDlg(ProjektInfo* projekt, double& tempo);
    virtual void RunGridSettingsDlg(ProjektInfo* projekt);
    virtual void RunPositionEntryDlg(ProjektInfo* projekt);
    virtual void RunObjectOptionsDlg();

    // The DirectX plug-in host.
    virtual void InitPlugInHost();
    virtual void ShutdownPlugInHost();

    // Windows of the shell that other issues build.
    virtual void ToggleTransportDialog();
    virtual bool TransportOpen();
    virtual void ToggleMouseModeWindow();
    virtual bool MouseModeOpen();

    // Documents and projects.
    virtual void RunNewProjectDialog();
    virtual bool OpenDocumentFile(const char* path) { return false; }
    // Non-zero when every project was closed (the user may cancel).
    virtual int CloseAllProjects();
    // Deletes an HD project's file with its sample and overview files.
    virtual bool DeleteHdProjektFiles(const char* path);
    // Whether the physical project of this folder and file name is open.
    virtual bool IsProjectOpen(const char* folder, const char* name);

    // Starts a program with an argument vector (no shell); true when it ran.
    virtual bool StartProgram(const std::vector<std::string>& argv);
};

ShellNeighbours& Neighbours();
// Installs the neighbours (null: the defaults); returns the previous ones.
ShellNeighbours* InstallNeighbours(ShellNeighbours* neighbours);
