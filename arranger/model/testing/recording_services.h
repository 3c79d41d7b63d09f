#pragma once

// A Services implementation for tests: records every call and answers message
// boxes and dialogs from a script. Constructing it installs it, with the
// shared modules' report sink that leads to it; destroying it puts the
// previous ones back. Calls may come from any thread.

#include "arranger/model/core/services.h"
#include "arranger/model/files/media/raw_format.h"
#include "libs/report/report_sink.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class RecordingServices : public Services {
public:
    struct Call {
        std::string what;          // the method's name, e.g. "MessageBox"
        std::string text;          // the text argument(s), joined by '|'
        std::vector<int64_t> args; // the numeric arguments in order
    };

    RecordingServices();
    ~RecordingServices() override;
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;

    // The next box or dialog answers this (0 means "the box could not be
    // shown"). Without a scripted answer, boxes and dialogs answer 1.
    void AnswerNext(int32_t answer);
    // The next file dialog accepts this path with this filter index.
    void AcceptFileDialog(std::string path, int32_t filterIndex = 1);

    std::vector<Call> Calls() const;
    // Texts of the calls of one method, in call order.
    std::vector<std::string> Texts(std::string_view what) const;
    int Count(std::string_view what) const;
    // Texts of the internal-error boxes.
    std::vector<std::string> InternalErrors() const { return Texts("InternalErrorBox"); }
    void Clear();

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
    void RunNewProjectDialog() override;
    void LoadArrangementWithDialog() override;
    // Record the dialog's command; the colour dialog answers as cancelled.
    void RunDocumentDialog(uint32_t commandId, ProjektInfo* projekt) override;
    bool RunColourDialog(uint32_t& colour) override;
    // The number dialogs record their caption, label and bounds and answer
    // the values of AnswerNumbers in turn, as cancelled when none is left.
    void AnswerNumbers(std::vector<float> values);
    bool RunNumbersDlg(float& value, uint32_t captionId, uint32_t labelId, float minimum,
                       float maximum) override;
    bool RunNumbersExDlg(float& first, float& second, uint32_t captionId, uint32_t labelId,
                         float minimum, float maximum) override;
    void FillFileList(int32_t list, int32_t flag) override;
    void MinimizeActiveChild() override;
    void UpdateProjectInfoText(ProjektInfo* projekt) override;
    void RedrawArrangement(ProjektInfo* projekt) override;
    void DrawCursorMarks(ProjektInfo* projekt) override;
    void FreeObjectBitmap(void* bitmap) override;
    void CloseMciPreview() override;
    void FreeVideoThumbnails(ProjektInfo* projekt) override;
    void FreePictureThumbnail(ProjektInfo* projekt) override;
    void ReleaseAviStreams(ProjektInfo* projekt) override;
    void CloseMciVideoIfOpen(ProjektInfo* projekt) override;
    void StartInternetMode(ProjektInfo* projekt, int32_t mode, const char* name) override;
    // Answers the number of SetPlayerNumber (1 until set); changes nothing.
    int32_t ChoosePlayerNumber(ProjektInfo* arrangement) override;
    void SetPlayerNumber(int32_t number);
    int32_t SaveProjekt(ProjektInfo* projekt, int32_t legacyFlag) override;
    void ClearPlugInChains(ProjektInfo* projekt) override;
    void RedrawTrack(ProjektInfo* projekt, int32_t track) override;
    // Answers false until SetPlaying(true).
    bool IsPlaying() override;
    void StopPlayback() override;
    void SetPlaying(bool playing);
    // Keys are up and the program is in the foreground until set.
    bool IsKeyDown(int32_t key) override;
    bool IsAppInForeground() override;
    void SetKeyDown(int32_t key, bool down);
    void SetForeground(bool foreground);
    void XorPlayCursor(ProjektInfo* projekt, int32_t track, int32_t view,
                       int32_t position) override;
    bool IsCursorWindowOpen() override { return false; }
    void FollowPlayPosition(int32_t position) override;
    void DrawVideoPreview(ProjektInfo* projekt, int32_t position) override;
    void RunPreloadDialog() override;
    void SetOutputTimerError(const char* text) override;
    void SendCmPreload(int32_t ms) override;
    void SendCmStart() override;
    void SendCmStop() override;
    void SetLinkEnded(bool ended) override;
    void StartMciVideo(ProjektInfo* projekt) override;
    void PlayMciVideo(ProjektInfo* projekt) override;
    void StopMciVideo(ProjektInfo* projekt) override;
    void ClearPreviewFlags() override;
    void StopCdAudio() override;
    void StartPlugInChains(ProjektInfo* projekt) override;
    void StopPlugInChains(ProjektInfo* projekt) override;
    void FeedMasterPlugInGraph(int16_t* block, int32_t bytes, void* chain) override;
    void ProcessGaterPreviewBlock(PlayUnit* unit) override;
    void ApplyPlugInsToBlock(PlayUnit* unit) override;
    void ProcessSpectralPreviewBlock(PlayUnit* unit) override;
    // Answers false until SetMixerWindowOpen(true): levels are not queued.
    bool IsMixerWindowOpen() override { return mixerWindowOpen_.load(); }
    void SetMixerWindowOpen(bool open) { mixerWindowOpen_.store(open); }
    void MixerPlayState(int32_t frames) override;
    void MixerLevel(int32_t channel, int32_t left, int32_t right) override;
    void RefreshMixerWindow() override;
    void ReopenMixerWindow() override;
    void XorSelectionSpan(ProjektInfo* projekt, int32_t track, int32_t view,
                          const MarkedRange& range) override;
    void DrawTrackSection(ProjektInfo* projekt, int32_t track, int32_t view, int32_t withFrame,
                          int32_t flag) override;
    void RedrawSectionScrollBar(ProjektInfo* projekt, int32_t track, int32_t view,
                                int32_t vertical) override;
    // Records the button's address and state word.
    void RedrawViewButton(ProjektInfo* projekt, const ViewButton* button) override;
    void RedrawProjectWindow(ProjektInfo* projekt) override;
    void RenderBackdrop(ProjektInfo* projekt) override;
    void DrawVideoPreviewFrame(ProjektInfo* projekt, int32_t flag, int32_t from,
                               int32_t to) override;
    void UpdatePendingEntryBitmaps(ProjektInfo* projekt) override;
    // Answers the word of SetViewModeFlags (0 until set) for every mode.
    uint32_t ViewModeFlags(int32_t viewMode) override;
    void SetViewModeFlags(uint32_t flags);
    void RequestTrack(ProjektInfo* projekt, int32_t track) override;
    void SendCmCursorPosition(ProjektInfo* projekt) override;
    void SyncMciVideoPosition(ProjektInfo* projekt) override;
    // Answers the position of SetPlayPosition (0 until set).
    int32_t PlayPosition(ProjektInfo* projekt) override;
    void SetPlayPosition(int32_t position);
    void FlagPlayDocumentChanged(ProjektInfo* projekt) override;
    // Accepts the name of AcceptNameDialog once; cancels otherwise.
    bool RunEntryNameDialog(int32_t templateId, ProjektInfo* projekt, char* name) override;
    void AcceptNameDialog(std::string name);
    void RunRangeDialog(int32_t templateId, ProjektInfo* projekt) override;
    // Records the proposed choice; confirms the answer of AcceptRawFormat
    // once, cancels otherwise.
    bool RunRawFormatDialog(RawFormatChoice& choice) override;
    void AcceptRawFormat(int32_t format, int32_t stereo, int32_t ram);
    void SwitchAcceleratorTable(int32_t id) override;
    // Records the project, the flag and the playing state, and flips it.
    void TogglePlayback(ProjektInfo* projekt, bool forClick) override;
    void BeginBusy() override;
    void EndBusy() override;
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
    void ShowMouseCursor(int32_t id) override;
    void ShowWaitCursor(bool on) override;
    // Records the question and answers 1.
    int32_t ConfirmApplyToAllProjects() override;

private:
    struct FileAnswer {
        std::string path;
        int32_t filterIndex;
    };

    void Record(std::string what, std::string text, std::vector<int64_t> args);
    int32_t NextAnswer();

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::deque<int32_t> answers_;
    std::deque<float> numberAnswers_;
    std::deque<FileAnswer> fileAnswers_;
    std::deque<std::string> nameAnswers_;
    std::deque<std::array<int32_t, 3>> rawFormatAnswers_;
    std::atomic<uint32_t> viewModeFlags_{0};
    std::atomic<int32_t> playPosition_{0};
    Services* previous_;
    ReportSink* previousSink_;
    bool playing_ = false;
    int32_t playerNumber_ = 1;
    std::atomic<bool> escapeDown_{false};
    std::atomic<bool> spaceDown_{false};
    std::atomic<bool> foreground_{true};
    std::atomic<bool> mixerWindowOpen_{false};
};
