#pragma once

// The shell's side of the data model's services: message boxes, the
// skinned questions, the status field and progress line, the file dialog.
// Windows the shell does not have yet answer as absent through the base.

#include "arranger/model/core/absent_shell_services.h"
#include "arranger/shell/host/neighbours.h"

class ShellServices : public AbsentShellServices {
public:
    int32_t MessageBox(const char* text, uint32_t style) override;
    int32_t MessageBoxHelp(const char* text, uint32_t helpId) override;
    void InternalErrorBox(const char* text) override;
    int32_t MessageDlg(const char* text, const char* first, const char* second) override;
    int32_t MessageHelpDlg(const char* text, const char* first, const char* second,
                           const char* third) override;
    void ShowStatusText(const char* text) override;
    void BeginStatusProgress(uint32_t textId, int32_t part, int32_t parts) override;
    void DrawStatusProgress(int32_t from, int32_t to, int32_t position) override;
    void StepStatusProgress(int32_t from, int32_t to, int32_t position) override;
    void ClearStatusProgress() override;
    bool RunFileDialog(FileDialogRequest& request) override;
    void AddToRecentFileList(const char* path) override;
    void FillFileList(int32_t list, int32_t flag) override;
    void MinimizeActiveChild() override;
    void UpdateProjectInfoText(ProjektInfo* projekt) override;
    void RedrawArrangement(ProjektInfo* projekt) override;
    void DrawCursorMarks(ProjektInfo* projekt) override;
    void FreeObjectBitmap(void* bitmap) override;
    void FreeVideoThumbnails(ProjektInfo* projekt) override;
    void FreePictureThumbnail(ProjektInfo* projekt) override;
    void ReleaseAviStreams(ProjektInfo* projekt) override;
    void DrawVideoPreview(ProjektInfo* projekt, int32_t position) override;
    float VideoStreamFrameRate(ProjektInfo* projekt) override;
    // The linked videos (mci_video.h).
    void CloseMciVideoIfOpen(ProjektInfo* projekt) override;
    void CloseMciPreview() override;
    void StartMciVideo(ProjektInfo* projekt) override;
    void PlayMciVideo(ProjektInfo* projekt) override;
    void StopMciVideo(ProjektInfo* projekt) override;
    void SyncMciVideoPosition(ProjektInfo* projekt) override;
    void StopCdAudio() override;
    // The online mode and the chat link of the tools.
    void StartInternetMode(ProjektInfo* projekt, int32_t mode, const char* name) override;
    void RequestTrack(ProjektInfo* projekt, int32_t track) override;
    void SendCmCursorPosition(ProjektInfo* projekt) override;
    void SetLinkEnded(bool ended) override;
    int32_t ChoosePlayerNumber(ProjektInfo* arrangement) override;
    void ProcessGaterPreviewBlock(PlayUnit* unit) override;
    int32_t SaveProjekt(ProjektInfo* projekt, int32_t legacyFlag) override;
    // The plug-in chains of the current MixerBlock around and during a play.
    void ClearPlugInChains(ProjektInfo* projekt) override;
    void StartPlugInChains(ProjektInfo* projekt) override;
    void StopPlugInChains(ProjektInfo* projekt) override;
    void FeedMasterPlugInGraph(int16_t* block, int32_t bytes, void* chain) override;
    void ApplyPlugInsToBlock(PlayUnit* unit) override;
    void RedrawTrack(ProjektInfo* projekt, int32_t track) override;
    bool IsPlaying() override;
    void StopPlayback() override;
    void TogglePlayback(ProjektInfo* projekt, bool forClick) override;

    // The keys and the foreground state as the GUI thread last saw them. The
    // play cursor, the mixer window, the video and the links belong to
    // windows and tools not built yet; until they come, nothing is shown.
    bool IsKeyDown(int32_t key) override;
    bool IsAppInForeground() override;
    void ShowMouseCursor(int32_t id) override;
    void XorPlayCursor(ProjektInfo* projekt, int32_t track, int32_t view,
                       int32_t position) override;
    bool IsMixerWindowOpen() override { return Neighbours().MixerOpen(); }
    // The mixer window's meters follow the play; it shows the current
    // project again after a change.
    void MixerPlayState(int32_t frames) override;
    void MixerLevel(int32_t channel, int32_t left, int32_t right) override;
    void RefreshMixerWindow() override;
    void ReopenMixerWindow() override;
    void UpdateMixerStrips(ProjektInfo* projekt) override;
    void ToggleMixerWindow() override;
    // The channel device dialog (33001) and the "Preload" dialog.
    void RunPreloadDialog() override;

    // The views, their buttons and scroll bars are drawn by the arrangement
    // view; the links, the video and the name dialogs come with theirs.
    void XorSelectionSpan(ProjektInfo* projekt, int32_t track, int32_t view,
                          const MarkedRange& range) override;
    // The mouse logic's feedback on the project's window, and the main
    // frame's busy flag while a drop does not fit.
    void XorLassoRect(ProjektInfo* projekt, int32_t x0, int32_t y0, int32_t x1,
                      int32_t y1) override;
    void XorEntrySpan(ProjektInfo* projekt, int32_t track, int32_t view, int32_t start, int32_t end,
                      int32_t volume) override;
    void XorRowRange(ProjektInfo* projekt, int32_t a, int32_t b) override;
    void DrawObjectEditInfo(ProjektInfo* projekt, const PlayListEntry* entry, int32_t kind,
                            int32_t final) override;
    void DrawVideoPreviewEntry(ProjektInfo* projekt, const PlayListEntry* entry,
                               int32_t position) override;
    void RedrawPendingTrack(ProjektInfo* projekt) override;
    void BeginBusy() override;
    void EndBusy() override;
    void MarkedRangeChanged(ProjektInfo* projekt) override;
    void DrawTrackSection(ProjektInfo* projekt, int32_t track, int32_t view, int32_t withFrame,
                          int32_t flag) override;
    void RedrawSectionScrollBar(ProjektInfo* projekt, int32_t track, int32_t view,
                                int32_t vertical) override;
    void RedrawViewButton(ProjektInfo* projekt, const ViewButton* button) override;
    void RedrawProjectWindow(ProjektInfo* projekt) override;
    void RenderBackdrop(ProjektInfo* projekt) override;
    void DrawVideoPreviewFrame(ProjektInfo* projekt, int32_t flag, int32_t, int32_t) override;
    void UpdatePendingEntryBitmaps(ProjektInfo* projekt) override;
    uint32_t ViewModeFlags(int32_t viewMode) override;
    int32_t PlayPosition(ProjektInfo* projekt) override;
    void FlagPlayDocumentChanged(ProjektInfo* projekt) override;
    void SwitchAcceleratorTable(int32_t id) override;

    // The transport bar's two texts, the document's file dialogs as the main
    // frame runs them, and the standard colour dialog.
    bool HasTransportBar() override;
    void SetTransportBpmText(const char* text) override;
    void SetTransportTempo(double tempo) override;
    void SetTransportGridText(const char* text) override;
    void FocusProjectWindow(ProjektInfo* projekt) override;
    void RunNewProjectDialog() override;
    // The document commands' dialogs that the shell has: resample, record,
    // bounce (32960), the channel devices (33001), the undo settings (32970),
    // the notes (33000) and the project information (33019).
    void RunDocumentDialog(uint32_t commandId, ProjektInfo* projekt) override;
    int32_t ConfirmApplyToAllProjects() override;
    bool RunBpmSettingsDialog(ProjektInfo* projekt, double& tempo) override;
    bool OffersBpmSettingsDialog() override { return true; }
    void LoadArrangementWithDialog() override;
    bool RunColourDialog(uint32_t& colour) override;
    // The number-entry dialogs of the effect commands.
    bool RunNumbersDlg(float& value, uint32_t captionId, uint32_t labelId, float minimum,
                       float maximum) override;
    bool RunNumbersExDlg(float& first, float& second, uint32_t captionId, uint32_t labelId,
                         float minimum, float maximum) override;

    // The BPM detector (33356), the gater (33124), the free-hand filter
    // (33507) and the vocoder (33508); the BPM detector is the window that
    // follows the play cursor of its object.
    int32_t RunEffectDialog(uint32_t commandId, ProjektInfo* projekt) override;
    bool OffersEffectDialog(uint32_t commandId) override;
    void EnableBpmDlgToolTips(int on) override;
    // The video monitor, its object preview, its pick mode, the
    // performance window and the key level dialogs of the video object menu
    // (video_window_services.cpp).
    void EnableVideoPreviewToolTips(int on) override;
    void DrawVideoPreviewObject(ProjektInfo* projekt, int32_t position,
                                const PlayListEntry* entry) override;
    bool OffersVideoWindowCommand(uint32_t commandId) override;
    void RunVideoWindowCommand(uint32_t commandId, ProjektInfo* projekt, uint32_t textId) override;
    bool IsCursorWindowOpen() override;
    void FollowPlayPosition(int32_t position) override;
    // The browser's preview objects become ordinary objects.
    void ClearPreviewFlags() override;
    // The spectral filter's and the vocoder's preview.
    void ProcessSpectralPreviewBlock(PlayUnit* unit) override;

    void ShowWaitCursor(bool on) override;

    // The range and marker lists, their name prompts and the format of a
    // headerless import.
    bool RunEntryNameDialog(int32_t templateId, ProjektInfo* projekt, char* name) override;
    void RunRangeDialog(int32_t templateId, ProjektInfo* projekt) override;
    bool RunRawFormatDialog(RawFormatChoice& choice) override;

    // The windows, panels and outputs of the document's mode and window
    // commands (window_services.cpp).
    void TogglePlaybackWaiting(ProjektInfo* projekt) override;
    void SwitchSoundOutput(bool ring) override;
    void RunFileInfoDialog(ProjektInfo* source, const char* path) override;
    void MinimizeProjectWindow(ProjektInfo* projekt) override;
    void MaximizeProjectWindow(ProjektInfo* projekt) override;
    void TileProjectWindows() override;
    void NotifyAllSynths(int32_t code) override;
    void CloseAllPlayUnits() override;
    int32_t FileManagerPanel() override;
    void SetFileManagerPanel(int32_t panel) override;
    void LayoutFileManager() override;
    bool HasFtpConnection() override;
    void CloseFtpConnection() override;
};
