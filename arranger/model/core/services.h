#pragma once

// What the data model needs of the rest of the arranger (the shell, the video
// code, the tools): message boxes, the skinned message dialogs, the status bar,
// the file dialog and a few redraws. The shell implements it and installs it at
// start; tests install the recording fake of arranger/model/testing.
//
// Texts are Windows-1252 byte strings. Report calls (message boxes, the
// internal-error box) can come from the output timer thread when an allocation
// there fails; an implementation must not block that thread on the GUI.

#include <cstdint>

struct ProjektInfo;
struct PlayUnit;
struct MarkedRange;
struct ViewButton;
struct PlayListEntry;
struct RawFormatChoice;

// Message box style bits.
inline constexpr uint32_t kBoxOk = 0x0;
inline constexpr uint32_t kBoxOkCancel = 0x1;
inline constexpr uint32_t kBoxYesNo = 0x4;
inline constexpr uint32_t kBoxIconStop = 0x10;
inline constexpr uint32_t kBoxIconQuestion = 0x20;
inline constexpr uint32_t kBoxIconExclamation = 0x30;
inline constexpr uint32_t kBoxIconInformation = 0x40;

// Message box results.
inline constexpr int32_t kAnswerOk = 1;
inline constexpr int32_t kAnswerCancel = 2;
inline constexpr int32_t kAnswerYes = 6;
inline constexpr int32_t kAnswerNo = 7;

// One run of the program's file dialog.
struct FileDialogRequest {
    bool open = true;               // an open dialog, else a save dialog
    const char* title = "";         // caption text
    const char* filter = "";        // pairs of description and pattern, '|'-separated
    const char* initialFolder = ""; // without a trailing separator
    const char* initialName = "";   // initial file name
    int32_t filterIndex = 0;        // in: preselected type; out: the type chosen
    char path[260] = {};            // out: full path of the accepted file
};

class Services {
public:
    virtual ~Services() = default;

    // A message box; returns the button's result, 0 when the box could not
    // be shown.
    virtual int32_t MessageBox(const char* text, uint32_t style) = 0;
    // A message box with a help context id; 0 when it could not be shown.
    virtual int32_t MessageBoxHelp(const char* text, uint32_t helpId) = 0;
    // The stop-style box of an internal error; no fallback when it fails.
    virtual void InternalErrorBox(const char* text) = 0;
    // The skinned two-button dialog: 1 first button (OK), 2 second (cancel).
    virtual int32_t MessageDlg(const char* text, const char* first, const char* second) = 0;
    // The skinned three-button dialog: 1 first, 2 second (cancel), 5 third,
    // 10 its help button.
    virtual int32_t MessageHelpDlg(const char* text, const char* first, const char* second,
                                   const char* third) = 0;

    // Status field of the main window (clears the progress area).
    virtual void ShowStatusText(const char* text) = 0;
    // Clears the progress area and shows the text of the string id; with
    // parts above 1 the text names the part (0-based) among the parts, so a
    // run over several tracks shows which track the bar is for.
    virtual void BeginStatusProgress(uint32_t textId, int32_t part, int32_t parts) = 0;
    // Moves the progress line to position within from..to (from may be the
    // greater end for a backward walk). Called at block changes of a walker
    // that carries a progress range, and for the global progress range.
    virtual void DrawStatusProgress(int32_t from, int32_t to, int32_t position) = 0;
    virtual void StepStatusProgress(int32_t from, int32_t to, int32_t position) = 0;
    virtual void ClearStatusProgress() = 0;

    // Runs the file dialog modally; true when the user accepted a file.
    virtual bool RunFileDialog(FileDialogRequest& request) = 0;
    // A file opened by the user goes first into the recent-file list.
    virtual void AddToRecentFileList(const char* path) {}
    // Refills file list 0 or 1 of the main window's file panel from its folder.
    virtual void FillFileList(int32_t list, int32_t flag) = 0;
    // Minimises the active child window of the main frame.
    virtual void MinimizeActiveChild() = 0;
    // Builds the project's info text into pi_InfoText.
    virtual void UpdateProjectInfoText(ProjektInfo* projekt) = 0;
    virtual void RedrawArrangement(ProjektInfo* projekt) = 0;
    // Redraws the cursor (marker) flags of the project.
    virtual void DrawCursorMarks(ProjektInfo* projekt) = 0;
    // Frees an object bitmap (memory type 21); null is ignored.
    virtual void FreeObjectBitmap(void* bitmap) = 0;

    // Video: stops and closes the media preview the file dialog may have
    // started; frees a project's thumbnails, AVI streams and MCI video.
    virtual void CloseMciPreview() = 0;
    virtual void FreeVideoThumbnails(ProjektInfo* projekt) = 0;
    virtual void FreePictureThumbnail(ProjektInfo* projekt) = 0;
    virtual void ReleaseAviStreams(ProjektInfo* projekt) = 0;
    virtual void CloseMciVideoIfOpen(ProjektInfo* projekt) = 0;

    // Online mode: mode -1 starts a session under name, mode 0 leaves it.
    virtual void StartInternetMode(ProjektInfo* projekt, int32_t mode, const char* name) = 0;
    // Online mode: draws a new player number (1 to 21474) that none of the
    // arrangement's tracks owns, makes it the program's (as_PlayerNumber),
    // greys the objects of the other players' tracks and redraws the visible
    // tracks; returns the number.
    virtual int32_t ChoosePlayerNumber(ProjektInfo* arrangement) = 0;

    // Projects and documents.
    // Saves a project (the project-file code); 1 on success.
    [[nodiscard]] virtual int32_t SaveProjekt(ProjektInfo* projekt, int32_t legacyFlag) = 0;
    // Removes the project's plug-in filters from the master and aux chains.
    virtual void ClearPlugInChains(ProjektInfo* projekt) = 0;
    // Redraws one track of an arrangement in every view.
    virtual void RedrawTrack(ProjektInfo* projekt, int32_t track) = 0;
    // Whether playback runs; stopping sends the synthesizers their stop code.
    virtual bool IsPlaying() = 0;
    virtual void StopPlayback() = 0;

    // Playback. The key and foreground queries may come from the output
    // timer thread and must answer from a snapshot; the rest come from the
    // GUI thread.
    // Whether a key (virtual key code: Esc 0x1B, Space 0x20) is down.
    virtual bool IsKeyDown(int32_t key) = 0;
    virtual bool IsAppInForeground() = 0;
    // Draws or erases the play line at a position in one view of a track
    // (exclusive-or drawing: twice at one place restores the picture).
    virtual void XorPlayCursor(ProjektInfo* projekt, int32_t track, int32_t view,
                               int32_t position) = 0;
    // The recording window or the tempo-detection window is open (a
    // physical project's cursor is drawn there and timed events are queued).
    virtual bool IsCursorWindowOpen() = 0;
    // Tells the tempo-detection window the cursor position.
    virtual void FollowPlayPosition(int32_t position) = 0;
    virtual void DrawVideoPreview(ProjektInfo* projekt, int32_t position) = 0;
    // The modal "Preload" dialog; returns when the user starts.
    virtual void RunPreloadDialog() = 0;
    // The main frame's text member for the output timer's failures.
    virtual void SetOutputTimerError(const char* text) = 0;
    // The external link (remote start flag, preload at ms, start, stop, the
    // ended flag), the project's video, the media lists' preview marks and
    // the CD player around a play.
    virtual void SendCmPreload(int32_t ms) = 0;
    virtual void SendCmStart() = 0;
    virtual void SendCmStop() = 0;
    virtual void SetLinkEnded(bool ended) = 0;
    virtual void StartMciVideo(ProjektInfo* projekt) = 0;
    virtual void PlayMciVideo(ProjektInfo* projekt) = 0;
    virtual void StopMciVideo(ProjektInfo* projekt) = 0;
    virtual void ClearPreviewFlags() = 0;
    virtual void StopCdAudio() = 0;
    // The project's master and aux plug-in chains: started before a play,
    // stopped after it; a block fed through one (mixing thread).
    virtual void StartPlugInChains(ProjektInfo* projekt) = 0;
    virtual void StopPlugInChains(ProjektInfo* projekt) = 0;
    virtual void FeedMasterPlugInGraph(int16_t* block, int32_t bytes, void* chain) = 0;
    // The effect dialogs' previews fill the unit's current output block
    // (gater, plug-ins, spectral filter and vocoder).
    virtual void ProcessGaterPreviewBlock(PlayUnit* unit) = 0;
    virtual void ApplyPlugInsToBlock(PlayUnit* unit) = 0;
    virtual void ProcessSpectralPreviewBlock(PlayUnit* unit) = 0;
    // The mixer window: whether it is open, play started with a buffer
    // length or stopped (frames 0), one level of a channel (-1 master), a
    // refresh after levels, and a rebuild after the project changed.
    virtual bool IsMixerWindowOpen() = 0;
    virtual void MixerPlayState(int32_t frames) = 0;
    virtual void MixerLevel(int32_t channel, int32_t left, int32_t right) = 0;
    virtual void RefreshMixerWindow() = 0;
    virtual void ReopenMixerWindow() = 0;
    // Opens the mixer window, or closes it when open (nothing without one).
    virtual void ToggleMixerWindow() {}
    // The mixer strips show the arrangement's track settings again.
    virtual void UpdateMixerStrips(ProjektInfo* /*projekt*/) { RefreshMixerWindow(); }

    // The project windows' views, buttons and scroll bars (the arrangement
    // view draws them). Inverts the range's rectangle (a line for a single
    // position) in one view of one track.
    virtual void XorSelectionSpan(ProjektInfo* projekt, int32_t track, int32_t view,
                                  const MarkedRange& range) = 0;
    // The marked range of a project changed: an arrangement's views show it
    // anew.
    virtual void MarkedRangeChanged(ProjektInfo*) {}
    // Draws one view section of a track and records the drawn range
    // (RememberDrawnRange).
    virtual void DrawTrackSection(ProjektInfo* projekt, int32_t track, int32_t view,
                                  int32_t withFrame, int32_t flag) = 0;
    virtual void RedrawSectionScrollBar(ProjektInfo* projekt, int32_t track, int32_t view,
                                        int32_t vertical) = 0;
    virtual void RedrawViewButton(ProjektInfo* projekt, const ViewButton* button) = 0;
    // Repaints the project's window at once.
    virtual void RedrawProjectWindow(ProjektInfo* projekt) = 0;
    // The arrangement window renders its backdrop again.
    virtual void RenderBackdrop(ProjektInfo* projekt) = 0;
    virtual void DrawVideoPreviewFrame(ProjektInfo* projekt, int32_t flag, int32_t from,
                                       int32_t to) = 0;
    // Re-renders the pictures of objects flagged 0x2 and draws the boundary
    // lines of those flagged 0x8.
    virtual void UpdatePendingEntryBitmaps(ProjektInfo* projekt) = 0;
    // The flag word of a view mode: 0x40 track rows show header buttons,
    // 0x80 the time axis runs vertically, 0x100 the horizontal extent is the
    // first track's entry count.
    virtual uint32_t ViewModeFlags(int32_t viewMode) = 0;
    // Online mode: asks the session for the track or hands an own one over.
    virtual void RequestTrack(ProjektInfo* projekt, int32_t track) = 0;
    // Sends the cursor position to the linked chat clients.
    virtual void SendCmCursorPosition(ProjektInfo* projekt) = 0;
    // Seeks an open MCI video of the project to the cursor position.
    virtual void SyncMciVideoPosition(ProjektInfo* projekt) = 0;
    // The play cursor of the playback engine, and the flag that makes a
    // playing document take an edit at the next buffer.
    virtual int32_t PlayPosition(ProjektInfo* projekt) = 0;
    virtual void FlagPlayDocumentChanged(ProjektInfo* projekt) = 0;
    // The range-name (120) or cursor-name (119) dialog: true with a name of
    // at most 29 characters in name, false when cancelled.
    virtual bool RunEntryNameDialog(int32_t templateId, ProjektInfo* projekt, char* name) = 0;
    // The range dialog (131) or the range list dialog (112), modal.
    virtual void RunRangeDialog(int32_t templateId, ProjektInfo* projekt) = 0;
    // The format dialog of a headerless import (156) over the proposed
    // choice: true with the confirmed choice in it, false when cancelled.
    virtual bool RunRawFormatDialog(RawFormatChoice& /*choice*/) { return false; }
    // The main frame's keys: table 2, or 3 (without plain letters and
    // arrows) while a synthesizer editor is active.
    virtual void SwitchAcceleratorTable(int32_t id) = 0;

    // The mouse logic's drawing, the main frame's busy flag and a play
    // started by a click. They do nothing until the windows that show them
    // take them over.
    // Starts or stops playback of the project; forClick marks a play that a
    // press started (scrubbing, listening to an object).
    virtual void TogglePlayback(ProjektInfo*, bool /*forClick*/) {}
    virtual void BeginBusy() {}
    virtual void EndBusy() {}
    // Inverts the lasso's frame between two pixel corners.
    virtual void XorLassoRect(ProjektInfo*, int32_t, int32_t, int32_t, int32_t) {}
    // Inverts a span's rectangle in one view of a track (up to the volume
    // line when the track shows volumes and volume is not 0xFFFF).
    virtual void XorEntrySpan(ProjektInfo*, int32_t /*track*/, int32_t /*view*/, int32_t /*start*/,
                              int32_t /*end*/, int32_t /*volume*/) {}
    // Inverts the cursor-strip marks at a and b (-1 none) in every view.
    virtual void XorRowRange(ProjektInfo*, int32_t /*a*/, int32_t /*b*/) {}
    // The info line of an object drag: kind 0 volume, 1 start, 2 end,
    // 3 fade-in, 4 fade-out, 5 move.
    virtual void DrawObjectEditInfo(ProjektInfo*, const PlayListEntry*, int32_t /*kind*/,
                                    int32_t /*final*/) {}
    virtual void DrawVideoPreviewEntry(ProjektInfo*, const PlayListEntry*, int32_t /*position*/) {}
    // The monitor's frame of a video object previewed on its own, at a
    // position of the video's project (none until the monitor draws it).
    virtual void DrawVideoPreviewObject(ProjektInfo*, int32_t /*position*/, const PlayListEntry*) {}
    // Redraws a track (and its partner) whose redraw a header press left
    // pending.
    virtual void RedrawPendingTrack(ProjektInfo*) {}
    // The mouse cursor of a resource id.
    virtual void ShowMouseCursor(int32_t /*id*/) {}
    // The dialog that asks to apply an edit to every open project (167): 1
    // to go on. Without a dialog of its own the shell answers no.
    virtual int32_t ConfirmApplyToAllProjects() { return 0; }

    // The transport bar's tempo and grid texts; without a bar they are not
    // set (the shell answers false until it has one).
    virtual bool HasTransportBar() { return false; }
    virtual void SetTransportBpmText(const char* /*text*/) {}
    virtual void SetTransportGridText(const char* /*text*/) {}
    // The transport bar's tempo box shows this tempo.
    virtual void SetTransportTempo(double /*tempo*/) {}
    // The project's window takes the keyboard focus (none: nothing).
    virtual void FocusProjectWindow(ProjektInfo* /*projekt*/) {}
    // The modal BPM settings dialog on the project's tempo: true on OK with
    // the chosen tempo in tempo. Without a dialog of its own the shell
    // answers as cancelled.
    virtual bool RunBpmSettingsDialog(ProjektInfo* /*projekt*/, double& /*tempo*/) { return false; }
    // Whether the shell has that dialog; the command that runs it shows grey
    // without.
    virtual bool OffersBpmSettingsDialog() { return false; }

    // The guards of the document's commands: 1 for an arrangement (kind 2),
    // or a physical project (kind 1); else message 1835 or 1834 and 0.
    virtual int32_t RequireArrangement(ProjektInfo* projekt);
    virtual int32_t RequirePhysicalProject(ProjektInfo* projekt);
    // The document's dialogs that other windows own (object dialogs, bounce,
    // undo settings, resampling), by the command that opens them. Without a
    // dialog of its own the shell does nothing.
    virtual void RunDocumentDialog(uint32_t /*commandId*/, ProjektInfo* /*projekt*/) {}
    // The standard colour dialog from a colour (0x00BBGGRR): true on OK with
    // the chosen colour.
    virtual bool RunColourDialog(uint32_t& /*colour*/) { return false; }
    // Frames a second of the project's current video stream (25 without one).
    virtual float VideoStreamFrameRate(ProjektInfo* /*projekt*/) { return 25.0f; }
    // The new-arrangement dialog and the arrangement load dialog, which the
    // document's file commands run as the main frame does.
    virtual void RunNewProjectDialog() {}
    virtual void LoadArrangementWithDialog() {}
    // The number-entry dialogs of the effect commands: true after OK with
    // the value (both values) inside [minimum, maximum]. Without them the
    // shell answers as cancelled.
    virtual bool RunNumbersDlg(float& /*value*/, uint32_t /*captionId*/, uint32_t /*labelId*/,
                               float /*minimum*/, float /*maximum*/) {
        return false;
    }
    virtual bool RunNumbersExDlg(float& /*first*/, float& /*second*/, uint32_t /*captionId*/,
                                 uint32_t /*labelId*/, float /*minimum*/, float /*maximum*/) {
        return false;
    }
    // The video windows that the video object menu reaches: the key level
    // dialogs (the command, its text id), the pick mode of the preview
    // window (33260 arms it, 33261 disarms it), the object preview and the
    // performance dialog. Their items show grey while the shell does not
    // offer the command.
    virtual bool OffersVideoWindowCommand(uint32_t /*commandId*/) { return false; }
    virtual void RunVideoWindowCommand(uint32_t /*commandId*/, ProjektInfo* /*projekt*/,
                                       uint32_t /*textId*/) {}
    // The dialogs of the gater (33124), the spectral filter (33507), the
    // vocoder (33508) and the BPM detector (33356): 1 when the command is to
    // be applied to the selection. Items whose dialog the shell does not
    // offer show grey.
    virtual int32_t RunEffectDialog(uint32_t /*commandId*/, ProjektInfo* /*projekt*/) { return 0; }
    virtual bool OffersEffectDialog(uint32_t /*commandId*/) { return false; }

    // The wait cursor over the whole program while a long read runs (on),
    // the arrow again (off); calls while it is already so change nothing.
    virtual void ShowWaitCursor(bool /*on*/) {}
    // The program's tool-tip setting changed: the open BPM detector follows.
    virtual void EnableBpmDlgToolTips(int /*on*/) {}
    // The same for the video monitor's tool tips.
    virtual void EnableVideoPreviewToolTips(int /*on*/) {}

    // The windows, panels and outputs the document's mode and window commands
    // work on; without a shell they do nothing.
    // TogglePlayback with its wait argument set: the play starts in step with
    // a second unit.
    virtual void TogglePlaybackWaiting(ProjektInfo* /*projekt*/) {}
    // The output the playback engine uses from now on (ring output when
    // ring, wave-out otherwise); OptionFlags2 already says which.
    virtual void SwitchSoundOutput(bool /*ring*/) {}
    virtual void RunFileInfoDialog(ProjektInfo* /*source*/, const char* /*path*/) {}
    virtual void MinimizeProjectWindow(ProjektInfo* /*projekt*/) {}
    virtual void MaximizeProjectWindow(ProjektInfo* /*projekt*/) {}
    // The main frame's project windows tiled one above the other.
    virtual void TileProjectWindows() {}
    virtual void NotifyAllSynths(int32_t /*code*/) {}
    virtual void CloseAllPlayUnits() {}
    // The file manager's current panel, and its layout after FileManagerLayout
    // changed; the project's view then gets the keyboard.
    virtual int32_t FileManagerPanel() { return 0; }
    virtual void SetFileManagerPanel(int32_t /*panel*/) {}
    virtual void LayoutFileManager() {}
    virtual bool HasFtpConnection() { return false; }
    virtual void CloseFtpConnection() {}
};

// Installs the services the model calls; returns the previous ones.
Services* InstallServices(Services* services);

// The installed services. Calling it with none installed is a programming
// error and ends the program with a message.
Services& CurrentServices();
