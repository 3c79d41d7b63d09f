/*
 * Stands in for the program's services in tests: while an object lives, calls to the installed
 * services arrive here and show no window. Most methods store their name, texts and numbers
 * through Record, and a test reads them back with Calls, Texts or Count. Methods that must return
 * something take it from queues or state the test has set beforehand, and fall back on a fixed
 * result when a queue is empty. The call list is guarded by mutex_, which Record and NextAnswer
 * lock themselves, so a method must not hold it when it calls them.
 */
#include "arranger/model/testing/recording_services.h"

#include "arranger/model/core/error_report.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/view/view_geometry.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Joins texts with a bar, a null text counting as empty. A bar is added once something stands
// before it: "A", null, "B" give "A||B", but null, "A" give just "A".
std::string Joined(std::initializer_list<const char*> texts) {
    std::string joined;
    for (const char* text : texts) {
        if (!joined.empty()) {
            joined += '|';
        }
        joined += text ? text : "";
    }
    return joined;
}

// The address serves as an identity to compare with; the object behind it is not read, so it may
// be gone by the time a test looks at the record.
int64_t Address(const void* p) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}

} // namespace

// Keeps what was installed before, for the destructor to put back.
RecordingServices::RecordingServices()
    : previous_(InstallServices(this)), previousSink_(InstallReportSink(&ServicesReportSink())) {}

// Puts back the sink and the services found at construction. Nested objects must therefore end in
// reverse order, or a pointer to one already destroyed would be installed again.
RecordingServices::~RecordingServices() {
    InstallReportSink(previousSink_);
    InstallServices(previous_);
}

// The message boxes and message dialogs share this one queue, so answers must be queued in the
// order in which they will be asked for.
void RecordingServices::AnswerNext(int32_t answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

void RecordingServices::AcceptFileDialog(std::string path, int32_t filterIndex) {
    std::lock_guard lock(mutex_);
    fileAnswers_.push_back({std::move(path), filterIndex});
}

// Returns a copy, so the caller can go through it without the lock while further calls are
// recorded.
std::vector<RecordingServices::Call> RecordingServices::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// The texts of the calls with exactly this name, in call order; a call recorded without text gives
// an empty string.
std::vector<std::string> RecordingServices::Texts(std::string_view what) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const Call& call : calls_) {
        if (call.what == what) {
            texts.push_back(call.text);
        }
    }
    return texts;
}

int RecordingServices::Count(std::string_view what) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const Call& call : calls_) {
        count += call.what == what ? 1 : 0;
    }
    return count;
}

// Forgets the calls only: queued answers, key states and the playing state stay as they are.
void RecordingServices::Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Locks mutex_, a plain std::mutex that the same thread must not lock twice. Methods that need the
// lock themselves take it after this call or release it before.
void RecordingServices::Record(std::string what, std::string text, std::vector<int64_t> args) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(what), std::move(text), std::move(args)});
}

int32_t RecordingServices::NextAnswer() {
    std::lock_guard lock(mutex_);
    // Without a queued answer the result is 1, so a test needs to queue only answers that differ.
    if (answers_.empty()) {
        return 1;
    }
    const int32_t answer = answers_.front();
    answers_.pop_front();
    return answer;
}

// Recorded before the answer is taken, so the box shows up in the list even when the default
// answers it.
int32_t RecordingServices::MessageBox(const char* text, uint32_t style) {
    Record("MessageBox", Joined({text}), {style});
    return NextAnswer();
}

int32_t RecordingServices::MessageBoxHelp(const char* text, uint32_t helpId) {
    Record("MessageBoxHelp", Joined({text}), {helpId});
    return NextAnswer();
}

void RecordingServices::InternalErrorBox(const char* text) {
    Record("InternalErrorBox", Joined({text}), {});
}

// The two further texts follow the message: "Save?", "Yes", "No" are recorded as "Save?|Yes|No".
int32_t RecordingServices::MessageDlg(const char* text, const char* first, const char* second) {
    Record("MessageDlg", Joined({text, first, second}), {});
    return NextAnswer();
}

// A null third text leaves a closing bar, as in "T|A|B|", which tells it from the three-text form
// of MessageDlg.
int32_t RecordingServices::MessageHelpDlg(const char* text, const char* first, const char* second,
                                          const char* third) {
    Record("MessageHelpDlg", Joined({text, first, second, third}), {});
    return NextAnswer();
}

void RecordingServices::ShowStatusText(const char* text) {
    Record("ShowStatusText", Joined({text}), {});
}

void RecordingServices::BeginStatusProgress(uint32_t textId, int32_t part, int32_t parts) {
    Record("BeginStatusProgress", "", {textId, part, parts});
}

void RecordingServices::DrawStatusProgress(int32_t from, int32_t to, int32_t position) {
    Record("DrawStatusProgress", "", {from, to, position});
}

void RecordingServices::StepStatusProgress(int32_t from, int32_t to, int32_t position) {
    Record("StepStatusProgress", "", {from, to, position});
}

void RecordingServices::ClearStatusProgress() {
    Record("ClearStatusProgress", "", {});
}

// The request is recorded as it came in, before an answer changes its path and filter index.
bool RecordingServices::RunFileDialog(FileDialogRequest& request) {
    Record("RunFileDialog",
           Joined({request.title, request.filter, request.initialFolder, request.initialName}),
           {request.open ? 1 : 0, request.filterIndex});
    FileAnswer answer;
    {
        std::lock_guard lock(mutex_);
        // No queued answer acts as a cancelled dialog: the request keeps its values.
        if (fileAnswers_.empty()) {
            return false;
        }
        answer = std::move(fileAnswers_.front());
        fileAnswers_.pop_front();
    }
    // Writes at most the size of the path field, end mark included; a longer path is cut.
    std::snprintf(request.path, sizeof request.path, "%s", answer.path.c_str());
    request.filterIndex = answer.filterIndex;
    return true;
}

void RecordingServices::FillFileList(int32_t list, int32_t flag) {
    Record("FillFileList", "", {list, flag});
}

void RecordingServices::MinimizeActiveChild() {
    Record("MinimizeActiveChild", "", {});
}

void RecordingServices::UpdateProjectInfoText(ProjektInfo* projekt) {
    Record("UpdateProjectInfoText", "", {Address(projekt)});
}

void RecordingServices::AddToRecentFileList(const char* path) {
    // The text goes straight into a std::string and not through Joined, so it must not be null.
    Record("AddToRecentFileList", path, {});
}

void RecordingServices::RunNewProjectDialog() {
    Record("RunNewProjectDialog", "", {});
}

void RecordingServices::LoadArrangementWithDialog() {
    Record("LoadArrangementWithDialog", "", {});
}

void RecordingServices::RunDocumentDialog(uint32_t commandId, ProjektInfo* projekt) {
    Record("RunDocumentDialog", "", {commandId, Address(projekt)});
}

// Adds to the values already waiting. RunNumbersDlg takes one of them and RunNumbersExDlg two,
// from the same queue.
void RecordingServices::AnswerNumbers(std::vector<float> values) {
    numberAnswers_.insert(numberAnswers_.end(), values.begin(), values.end());
}

bool RecordingServices::RunNumbersDlg(float& value, uint32_t captionId, uint32_t labelId,
                                      float minimum, float maximum) {
    // The numbers are recorded as integers, cut towards zero: 0.75 is kept as 0 and -1.5 as -1.
    // The value is the one passed in, not the answer.
    Record("RunNumbersDlg", "",
           {captionId, labelId, static_cast<int64_t>(value), static_cast<int64_t>(minimum),
            static_cast<int64_t>(maximum)});
    if (numberAnswers_.empty())
        return false;
    // The answer is handed over as queued, without being held to minimum and maximum.
    value = numberAnswers_.front();
    numberAnswers_.pop_front();
    return true;
}

bool RecordingServices::RunNumbersExDlg(float& first, float& second, uint32_t captionId,
                                        uint32_t labelId, float minimum, float maximum) {
    Record("RunNumbersExDlg", "",
           {captionId, labelId, static_cast<int64_t>(first), static_cast<int64_t>(second),
            static_cast<int64_t>(minimum), static_cast<int64_t>(maximum)});
    // Two values are needed. A single one stays queued for a later dialog, and first and second
    // keep what they had.
    if (numberAnswers_.size() < 2)
        return false;
    first = numberAnswers_.front();
    numberAnswers_.pop_front();
    second = numberAnswers_.front();
    numberAnswers_.pop_front();
    return true;
}

// Acts as a cancelled dialog each time: the colour offered is recorded and left unchanged.
bool RecordingServices::RunColourDialog(uint32_t& colour) {
    Record("RunColourDialog", "", {colour});
    return false;
}

void RecordingServices::RedrawArrangement(ProjektInfo* projekt) {
    Record("RedrawArrangement", "", {Address(projekt)});
}

void RecordingServices::DrawCursorMarks(ProjektInfo* projekt) {
    Record("DrawCursorMarks", "", {Address(projekt)});
}

void RecordingServices::FreeObjectBitmap(void* bitmap) {
    Record("FreeObjectBitmap", "", {Address(bitmap)});
}

void RecordingServices::CloseMciPreview() {
    Record("CloseMciPreview", "", {});
}

void RecordingServices::FreeVideoThumbnails(ProjektInfo* projekt) {
    Record("FreeVideoThumbnails", "", {Address(projekt)});
}

void RecordingServices::FreePictureThumbnail(ProjektInfo* projekt) {
    Record("FreePictureThumbnail", "", {Address(projekt)});
}

void RecordingServices::ReleaseAviStreams(ProjektInfo* projekt) {
    Record("ReleaseAviStreams", "", {Address(projekt)});
}

void RecordingServices::CloseMciVideoIfOpen(ProjektInfo* projekt) {
    Record("CloseMciVideoIfOpen", "", {Address(projekt)});
}

void RecordingServices::StartInternetMode(ProjektInfo* projekt, int32_t mode, const char* name) {
    Record("StartInternetMode", Joined({name}), {Address(projekt), mode});
}

int32_t RecordingServices::ChoosePlayerNumber(ProjektInfo* arrangement) {
    Record("ChoosePlayerNumber", "", {Address(arrangement)});
    // Locked only now, since Record above takes the same mutex.
    std::lock_guard lock(mutex_);
    return playerNumber_;
}

void RecordingServices::SetPlayerNumber(int32_t number) {
    std::lock_guard lock(mutex_);
    playerNumber_ = number;
}

// Reports success without saving anything; the record is the only trace of the call.
int32_t RecordingServices::SaveProjekt(ProjektInfo* projekt, int32_t legacyFlag) {
    Record("SaveProjekt", "", {Address(projekt), legacyFlag});
    return 1;
}

void RecordingServices::ClearPlugInChains(ProjektInfo* projekt) {
    Record("ClearPlugInChains", "", {Address(projekt)});
}

void RecordingServices::RedrawTrack(ProjektInfo* projekt, int32_t track) {
    Record("RedrawTrack", "", {Address(projekt), track});
}

// Not recorded, so however often the state is asked for, the call list does not grow.
bool RecordingServices::IsPlaying() {
    std::lock_guard<std::mutex> lock(mutex_);
    return playing_;
}

// Recorded even when nothing was playing; only the flag tells whether playback was on.
void RecordingServices::StopPlayback() {
    Record("StopPlayback", "", {});
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = false;
}

// Sets the state that IsPlaying reports and TogglePlayback flips, without leaving a record.
void RecordingServices::SetPlaying(bool playing) {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = playing;
}

// Knows two keys, 0x1B through escapeDown_ and 0x20 through spaceDown_; any other key reads as up.
bool RecordingServices::IsKeyDown(int32_t key) {
    if (key == 0x1B) {
        return escapeDown_.load();
    }
    return key == 0x20 && spaceDown_.load();
}

bool RecordingServices::IsAppInForeground() {
    return foreground_.load();
}

// Other keys than the two that IsKeyDown knows are ignored.
void RecordingServices::SetKeyDown(int32_t key, bool down) {
    if (key == 0x1B) {
        escapeDown_.store(down);
    } else if (key == 0x20) {
        spaceDown_.store(down);
    }
}

void RecordingServices::SetForeground(bool foreground) {
    foreground_.store(foreground);
}

// The project is not part of the record, so a test can check track, view and position but not
// which project was meant.
void RecordingServices::XorPlayCursor(ProjektInfo*, int32_t track, int32_t view, int32_t position) {
    Record("XorPlayCursor", "", {track, view, position});
}

void RecordingServices::FollowPlayPosition(int32_t position) {
    Record("FollowPlayPosition", "", {position});
}

void RecordingServices::DrawVideoPreview(ProjektInfo*, int32_t position) {
    Record("DrawVideoPreview", "", {position});
}

void RecordingServices::RunPreloadDialog() {
    Record("RunPreloadDialog", "", {});
}

void RecordingServices::SetOutputTimerError(const char* text) {
    // As with the recent file list, the text must not be null.
    Record("SetOutputTimerError", text, {});
}

void RecordingServices::SendCmPreload(int32_t ms) {
    Record("SendCmPreload", "", {ms});
}

void RecordingServices::SendCmStart() {
    Record("SendCmStart", "", {});
}

void RecordingServices::SendCmStop() {
    Record("SendCmStop", "", {});
}

void RecordingServices::SetLinkEnded(bool ended) {
    Record("SetLinkEnded", "", {ended ? 1 : 0});
}

void RecordingServices::StartMciVideo(ProjektInfo*) {
    Record("StartMciVideo", "", {});
}

void RecordingServices::PlayMciVideo(ProjektInfo*) {
    Record("PlayMciVideo", "", {});
}

void RecordingServices::StopMciVideo(ProjektInfo*) {
    Record("StopMciVideo", "", {});
}

void RecordingServices::ClearPreviewFlags() {
    Record("ClearPreviewFlags", "", {});
}

void RecordingServices::StopCdAudio() {
    Record("StopCdAudio", "", {});
}

void RecordingServices::StartPlugInChains(ProjektInfo*) {
    Record("StartPlugInChains", "", {});
}

void RecordingServices::StopPlugInChains(ProjektInfo*) {
    Record("StopPlugInChains", "", {});
}

// Keeps the byte count alone. The buffer is neither read nor changed, so the caller goes on with
// the samples it passed in.
void RecordingServices::FeedMasterPlugInGraph(int16_t*, int32_t bytes, void*) {
    Record("FeedMasterPlugInGraph", "", {bytes});
}

void RecordingServices::MixerPlayState(int32_t frames) {
    Record("MixerPlayState", "", {frames});
}

void RecordingServices::MixerLevel(int32_t channel, int32_t left, int32_t right) {
    Record("MixerLevel", "", {channel, left, right});
}

void RecordingServices::RefreshMixerWindow() {
    Record("RefreshMixerWindow", "", {});
}

void RecordingServices::ReopenMixerWindow() {
    Record("ReopenMixerWindow", "", {});
}

void RecordingServices::ProcessGaterPreviewBlock(PlayUnit*) {
    Record("ProcessGaterPreviewBlock", "", {});
}

// The unit passes through unchanged, so what a test renders is free of plug-in effects.
void RecordingServices::ApplyPlugInsToBlock(PlayUnit*) {
    Record("ApplyPlugInsToBlock", "", {});
}

void RecordingServices::ProcessSpectralPreviewBlock(PlayUnit*) {
    Record("ProcessSpectralPreviewBlock", "", {});
}

// The range's fields are copied into the record, so later changes to the range do not alter it.
void RecordingServices::XorSelectionSpan(ProjektInfo* projekt, int32_t track, int32_t view,
                                         const MarkedRange& range) {
    Record("XorSelectionSpan", "",
           {Address(projekt), track, view, range.mr_Start, range.mr_End, range.mr_TopValue,
            range.mr_BottomValue});
}

void RecordingServices::DrawTrackSection(ProjektInfo* projekt, int32_t track, int32_t view,
                                         int32_t withFrame, int32_t flag) {
    Record("DrawTrackSection", "", {Address(projekt), track, view, withFrame, flag});
}

void RecordingServices::RedrawSectionScrollBar(ProjektInfo* projekt, int32_t track, int32_t view,
                                               int32_t vertical) {
    Record("RedrawSectionScrollBar", "", {Address(projekt), track, view, vertical});
}

// The button is read here for its state, unlike the pointers that are kept only as addresses, so
// it must not be null. The state recorded is that at the time of the call.
void RecordingServices::RedrawViewButton(ProjektInfo* projekt, const ViewButton* button) {
    Record("RedrawViewButton", "", {Address(projekt), Address(button), button->vb_State});
}

void RecordingServices::RedrawProjectWindow(ProjektInfo* projekt) {
    Record("RedrawProjectWindow", "", {Address(projekt)});
}

void RecordingServices::RenderBackdrop(ProjektInfo* projekt) {
    Record("RenderBackdrop", "", {Address(projekt)});
}

void RecordingServices::DrawVideoPreviewFrame(ProjektInfo* projekt, int32_t flag, int32_t from,
                                              int32_t to) {
    Record("DrawVideoPreviewFrame", "", {Address(projekt), flag, from, to});
}

void RecordingServices::UpdatePendingEntryBitmaps(ProjektInfo* projekt) {
    Record("UpdatePendingEntryBitmaps", "", {Address(projekt)});
}

// The argument is ignored: the flags last set with SetViewModeFlags hold for whatever is asked.
uint32_t RecordingServices::ViewModeFlags(int32_t) {
    return viewModeFlags_.load();
}

void RecordingServices::SetViewModeFlags(uint32_t flags) {
    viewModeFlags_.store(flags);
}

void RecordingServices::RequestTrack(ProjektInfo* projekt, int32_t track) {
    Record("RequestTrack", "", {Address(projekt), track});
}

void RecordingServices::SendCmCursorPosition(ProjektInfo* projekt) {
    Record("SendCmCursorPosition", "", {Address(projekt)});
}

void RecordingServices::SyncMciVideoPosition(ProjektInfo* projekt) {
    Record("SyncMciVideoPosition", "", {Address(projekt)});
}

// One position serves all projects, and asking for it leaves no record.
int32_t RecordingServices::PlayPosition(ProjektInfo*) {
    return playPosition_.load();
}

void RecordingServices::SetPlayPosition(int32_t position) {
    playPosition_.store(position);
}

void RecordingServices::FlagPlayDocumentChanged(ProjektInfo* projekt) {
    Record("FlagPlayDocumentChanged", "", {Address(projekt)});
}

// The name buffer must hold kEntryNameMax + 1 characters, end mark included; a longer answer is
// cut. With no answer queued the dialog counts as cancelled and the buffer is left alone.
bool RecordingServices::RunEntryNameDialog(int32_t templateId, ProjektInfo* projekt, char* name) {
    Record("RunEntryNameDialog", "", {templateId, Address(projekt)});
    std::lock_guard lock(mutex_);
    if (nameAnswers_.empty()) {
        return false;
    }
    std::snprintf(name, kEntryNameMax + 1, "%s", nameAnswers_.front().c_str());
    nameAnswers_.pop_front();
    return true;
}

void RecordingServices::AcceptNameDialog(std::string name) {
    std::lock_guard lock(mutex_);
    nameAnswers_.push_back(std::move(name));
}

void RecordingServices::RunRangeDialog(int32_t templateId, ProjektInfo* projekt) {
    Record("RunRangeDialog", "", {templateId, Address(projekt)});
}

bool RecordingServices::RunRawFormatDialog(RawFormatChoice& choice) {
    // Recorded first, so the list shows the choice offered and not the one that replaces it below.
    Record("RunRawFormatDialog", "", {choice.format, choice.stereo, choice.ram});
    std::lock_guard lock(mutex_);
    if (rawFormatAnswers_.empty()) {
        return false;
    }
    const std::array<int32_t, 3> a = rawFormatAnswers_.front();
    rawFormatAnswers_.pop_front();
    // The three numbers keep the order of AcceptRawFormat: format, stereo, ram.
    choice = {a[0], a[1], a[2]};
    return true;
}

void RecordingServices::AcceptRawFormat(int32_t format, int32_t stereo, int32_t ram) {
    std::lock_guard lock(mutex_);
    rawFormatAnswers_.push_back({format, stereo, ram});
}

void RecordingServices::SwitchAcceleratorTable(int32_t id) {
    Record("SwitchAcceleratorTable", "", {id});
}

// Flips the playing state and records the state before it as the last number: a call while stopped
// records 0 there, and IsPlaying is true afterwards.
void RecordingServices::TogglePlayback(ProjektInfo* projekt, bool forClick) {
    bool was = false;
    {
        // The inner block releases the mutex before Record locks it again.
        std::lock_guard<std::mutex> lock(mutex_);
        was = playing_;
        playing_ = !playing_;
    }
    Record("TogglePlayback", "", {Address(projekt), forClick ? 1 : 0, was ? 1 : 0});
}

// Begin and end are recorded under separate names and not matched here; a test can compare their
// counts to see that they pair up.
void RecordingServices::BeginBusy() {
    Record("BeginBusy", "", {});
}

void RecordingServices::EndBusy() {
    Record("EndBusy", "", {});
}

void RecordingServices::XorLassoRect(ProjektInfo* projekt, int32_t x0, int32_t y0, int32_t x1,
                                     int32_t y1) {
    Record("XorLassoRect", "", {Address(projekt), x0, y0, x1, y1});
}

void RecordingServices::XorEntrySpan(ProjektInfo* projekt, int32_t track, int32_t view,
                                     int32_t start, int32_t end, int32_t volume) {
    Record("XorEntrySpan", "", {Address(projekt), track, view, start, end, volume});
}

void RecordingServices::XorRowRange(ProjektInfo* projekt, int32_t a, int32_t b) {
    Record("XorRowRange", "", {Address(projekt), a, b});
}

// Project and entry are recorded by address only, so a test checks which entry was shown, not its
// contents.
void RecordingServices::DrawObjectEditInfo(ProjektInfo* projekt, const PlayListEntry* entry,
                                           int32_t kind, int32_t final) {
    Record("DrawObjectEditInfo", "", {Address(projekt), Address(entry), kind, final});
}

void RecordingServices::DrawVideoPreviewEntry(ProjektInfo* projekt, const PlayListEntry* entry,
                                              int32_t position) {
    Record("DrawVideoPreviewEntry", "", {Address(projekt), Address(entry), position});
}

void RecordingServices::RedrawPendingTrack(ProjektInfo* projekt) {
    Record("RedrawPendingTrack", "", {Address(projekt)});
}

void RecordingServices::ShowMouseCursor(int32_t id) {
    Record("ShowMouseCursor", "", {id});
}

// Agrees each time; the message box answers queued with AnswerNext are not used up by it.
int32_t RecordingServices::ConfirmApplyToAllProjects() {
    Record("ConfirmApplyToAllProjects", "", {});
    return 1;
}

// Switching on and off share one name and differ in the number, so a test that tells them apart
// must look at the arguments and not at Count.
void RecordingServices::ShowWaitCursor(bool on) {
    Record("ShowWaitCursor", "", {on ? 1 : 0});
}
