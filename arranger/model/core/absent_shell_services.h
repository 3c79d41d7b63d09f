/*
 * Gives every service it overrides an empty body or a fixed answer, so model code can call the
 * interface without asking whether a shell exists. Actions drop their arguments, and queries
 * answer false or 0. Nothing is stored, so no answer depends on an earlier call. The message boxes
 * and questions used by error_report.cpp are not overridden here and are left to a derived class.
 */
#pragma once

#include "arranger/model/core/services.h"

// The services of a program that links the model's shared modules without
// the arranger's windows, documents and playback (the studio): all of those
// answer as absent; the arranger's shell starts from it too, for the windows
// it does not have yet. What the modules report (message boxes and
// questions) stays for the program to show.
class AbsentShellServices : public Services {
public:
    void ShowStatusText(const char*) override {}
    void BeginStatusProgress(uint32_t, int32_t, int32_t) override {}
    void DrawStatusProgress(int32_t, int32_t, int32_t) override {}
    void StepStatusProgress(int32_t, int32_t, int32_t) override {}
    void ClearStatusProgress() override {}
    // False reads as a dialog the user left without choosing, and the request stays unchanged.
    bool RunFileDialog(FileDialogRequest&) override { return false; }
    void FillFileList(int32_t, int32_t) override {}
    void MinimizeActiveChild() override {}
    void UpdateProjectInfoText(ProjektInfo*) override {}
    void RedrawArrangement(ProjektInfo*) override {}
    void DrawCursorMarks(ProjektInfo*) override {}
    // The handle is dropped, not freed, so a derived class that creates object bitmaps has to
    // override this too.
    void FreeObjectBitmap(void*) override {}
    void CloseMciPreview() override {}
    void FreeVideoThumbnails(ProjektInfo*) override {}
    void FreePictureThumbnail(ProjektInfo*) override {}
    void ReleaseAviStreams(ProjektInfo*) override {}
    void CloseMciVideoIfOpen(ProjektInfo*) override {}
    void StartInternetMode(ProjektInfo*, int32_t, const char*) override {}
    int32_t ChoosePlayerNumber(ProjektInfo*) override { return 0; }
    // Nothing is written to disk; the caller just receives 0.
    int32_t SaveProjekt(ProjektInfo*, int32_t) override { return 0; }
    void ClearPlugInChains(ProjektInfo*) override {}
    void RedrawTrack(ProjektInfo*, int32_t) override {}
    // With this fixed at false, TidyArrangementWindows skips its stop branch. A derived class that
    // really plays has to override this together with StopPlayback.
    bool IsPlaying() override { return false; }
    void StopPlayback() override {}
    bool IsKeyDown(int32_t) override { return false; }
    bool IsAppInForeground() override { return false; }
    void XorPlayCursor(ProjektInfo*, int32_t, int32_t, int32_t) override {}
    bool IsCursorWindowOpen() override { return false; }
    void FollowPlayPosition(int32_t) override {}
    void DrawVideoPreview(ProjektInfo*, int32_t) override {}
    void RunPreloadDialog() override {}
    void SetOutputTimerError(const char*) override {}
    void SendCmPreload(int32_t) override {}
    void SendCmStart() override {}
    void SendCmStop() override {}
    void SetLinkEnded(bool) override {}
    void StartMciVideo(ProjektInfo*) override {}
    void PlayMciVideo(ProjektInfo*) override {}
    void StopMciVideo(ProjektInfo*) override {}
    void ClearPreviewFlags() override {}
    void StopCdAudio() override {}
    void StartPlugInChains(ProjektInfo*) override {}
    void StopPlugInChains(ProjektInfo*) override {}
    // The sample buffer is left as it came, so the caller's audio goes on without any plug-in
    // effect.
    void FeedMasterPlugInGraph(int16_t*, int32_t, void*) override {}
    void ProcessGaterPreviewBlock(PlayUnit*) override {}
    void ApplyPlugInsToBlock(PlayUnit*) override {}
    void ProcessSpectralPreviewBlock(PlayUnit*) override {}
    // The answer matches the empty mixer calls below; a shell with a real mixer has to replace
    // them as a group.
    bool IsMixerWindowOpen() override { return false; }
    void MixerPlayState(int32_t) override {}
    void MixerLevel(int32_t, int32_t, int32_t) override {}
    void RefreshMixerWindow() override {}
    void ReopenMixerWindow() override {}
    void XorSelectionSpan(ProjektInfo*, int32_t, int32_t, const MarkedRange&) override {}
    void DrawTrackSection(ProjektInfo*, int32_t, int32_t, int32_t, int32_t) override {}
    void RedrawSectionScrollBar(ProjektInfo*, int32_t, int32_t, int32_t) override {}
    void RedrawViewButton(ProjektInfo*, const ViewButton*) override {}
    // The colour command still stores a newly chosen colour; only the repaint falls away.
    void RedrawProjectWindow(ProjektInfo*) override {}
    void RenderBackdrop(ProjektInfo*) override {}
    void DrawVideoPreviewFrame(ProjektInfo*, int32_t, int32_t, int32_t) override {}
    void UpdatePendingEntryBitmaps(ProjektInfo*) override {}
    // No mode bit is set, whichever view is asked about.
    uint32_t ViewModeFlags(int32_t) override { return 0; }
    void RequestTrack(ProjektInfo*, int32_t) override {}
    void SendCmCursorPosition(ProjektInfo*) override {}
    void SyncMciVideoPosition(ProjektInfo*) override {}
    // Zero here is a plain position at the start, not an error mark.
    int32_t PlayPosition(ProjektInfo*) override { return 0; }
    void FlagPlayDocumentChanged(ProjektInfo*) override {}
    // The character buffer is not written, so a name the caller placed there stands.
    bool RunEntryNameDialog(int32_t, ProjektInfo*, char*) override { return false; }
    void RunRangeDialog(int32_t, ProjektInfo*) override {}
    void SwitchAcceleratorTable(int32_t) override {}
};
