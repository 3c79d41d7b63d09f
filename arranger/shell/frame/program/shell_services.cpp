/*
 * Gives the rest of the program one set of methods for reaching the user interface, playback,
 * plug-ins and video, most of them thin forwards to a free function, a dialog or the main frame.
 * The shared state is global: the main frame, the transport dialog, the mixer window, the current
 * project and the application state. The frame, transport and mixer pointers are tested where they
 * are used directly, so a call made while one of them is null does nothing. Calls can arrive off
 * the GUI thread: message boxes are then posted, while status output and the two-button dialogs
 * are dropped. Many other methods make no thread check, so their callers must already be on a
 * suitable thread.
 */
#include "arranger/shell/frame/program/shell_services.h"
#include "arranger/shell/frame/file_panel/preview_objects.h"
#include "arranger/tools/cm_link.h"
#include "arranger/tools/online_mode.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "arranger/audio/mixer/output_mixer.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/plugins/realtime_chains.h"
#include "arranger/effects/tempo/gater.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/dialogs/common/message_dlg.h"
#include "arranger/shell/dialogs/effects/bpm_detector_dlg.h"
#include "arranger/shell/dialogs/effects/gater_dlg.h"
#include "arranger/shell/dialogs/effects/spectral_filter_run.h"
#include "arranger/shell/dialogs/media/qav_file_dialog.h"
#include "arranger/shell/dialogs/media/raw_format_dlg.h"
#include "arranger/shell/dialogs/objects/numbers_dlg.h"
#include "arranger/shell/dialogs/objects/object_dlgs.h"
#include "arranger/shell/dialogs/objects/range_dialogs.h"
#include "arranger/shell/dialogs/objects/resample_dlg.h"
#include "arranger/shell/dialogs/playback/mixer_dlg.h"
#include "arranger/shell/dialogs/playback/playback_dlg.h"
#include "arranger/shell/dialogs/playback/record_dlg.h"
#include "arranger/shell/dialogs/playback/transport_dialog.h"
#include "arranger/shell/dialogs/project/bounce_dlg.h"
#include "arranger/shell/dialogs/project/project_notes_dlg.h"
#include "arranger/shell/dialogs/project/project_tool_dlgs.h"
#include "arranger/shell/dialogs/settings/settings_dlgs.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/windows/load_commands.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/project_frame.h"
#include "arranger/shell/host/cd_audio.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/view/arrange_view.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/mci_video.h"
#include "arranger/video/pictures/picture_thumbnail.h"
#include "arranger/video/video_preview.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/dialogs/file_dialog.h"
#include "platform/ui/dialogs/standard_dialogs.h"
#include "platform/ui/windows/application.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {
// Boxes asked for from another thread are shown later on the GUI thread:
// the asking thread (the output timer) must not wait for the GUI.
void ShowLater(const std::string& text, uint32_t style) {
    // The text is captured by copy because the lambda runs after the caller has returned. The main
    // frame is a global, so it is read when the box is shown, not when it is posted.
    PostToGuiThread([text, style] { ShowMessageBox(g_pMainFrame, text, "Brivio", style); });
}
} // namespace

// Returns the button chosen only when called on the GUI thread. From another thread it returns 0
// at once, before the user has seen anything, so a caller there must not take the result as an
// answer.
int32_t ShellServices::MessageBox(const char* text, uint32_t style) {
    if (!OnGuiThread()) {
        // Building the string here also lets the caller free or reuse its buffer as soon as this
        // returns. A null text becomes an empty one, since a std::string cannot be built from
        // null.
        ShowLater(text ? text : "", style);
        return 0;
    }
    return ShowMessageBox(g_pMainFrame, text ? text : "", "Brivio", style);
}

// The style passed in is ignored and the box has just an OK button. The thread handling is that of
// MessageBox.
int32_t ShellServices::MessageBoxHelp(const char* text, uint32_t) {
    return MessageBox(text, MB_OK);
}

void ShellServices::InternalErrorBox(const char* text) {
    MessageBox(text, MB_OK | MB_ICONHAND);
}

// Off the GUI thread nothing is shown, not even later, and 0 is returned: the choice between the
// buttons is needed now and cannot be posted. MessageHelpDlg keeps the same rule.
int32_t ShellServices::MessageDlg(const char* text, const char* first, const char* second) {
    if (!OnGuiThread())
        return 0;
    CMessageDlg dlg(text, first, second, g_pMainFrame);
    return dlg.DoModal();
}

int32_t ShellServices::MessageHelpDlg(const char* text, const char* first, const char* second,
                                      const char* third) {
    if (!OnGuiThread())
        return 0;
    CMessageHelpDlg dlg(text, first, second, third, g_pMainFrame);
    return dlg.DoModal();
}

// Status output is dropped without notice when there is no main frame or the caller is on another
// thread. The progress methods below do the same, so worker code can call them freely but must not
// count on them being seen.
void ShellServices::ShowStatusText(const char* text) {
    if (g_pMainFrame && OnGuiThread())
        g_pMainFrame->ShowStatusText(text);
}

void ShellServices::BeginStatusProgress(uint32_t textId, int32_t part, int32_t parts) {
    if (g_pMainFrame && OnGuiThread())
        g_pMainFrame->BeginStatusProgress(textId, part, parts);
}

void ShellServices::DrawStatusProgress(int32_t from, int32_t to, int32_t position) {
    if (g_pMainFrame && OnGuiThread())
        g_pMainFrame->DrawStatusProgress(from, to, position);
}

// The range is set before the step, so the position is applied against the range given in the same
// call and not one left by an earlier task.
void ShellServices::StepStatusProgress(int32_t from, int32_t to, int32_t position) {
    if (g_pMainFrame && OnGuiThread()) {
        g_pMainFrame->SetProgressRange(from, to);
        g_pMainFrame->StepStatusProgress(position);
    }
}

void ShellServices::ClearStatusProgress() {
    if (g_pMainFrame && OnGuiThread())
        g_pMainFrame->ClearStatusProgress();
}

void ShellServices::AddToRecentFileList(const char* path) {
    theApp.AddToRecentFileList(path);
}

// The request is both input and output. The chosen path and filter are written back only after OK;
// on cancel the method returns false and the request is unchanged. There is no thread check, so
// call it on the GUI thread.
bool ShellServices::RunFileDialog(FileDialogRequest& r) {
    CQavFileDialog dlg(r.open, nullptr, r.initialName, OFN_EXPLORER | OFN_HIDEREADONLY, r.filter,
                       g_pMainFrame);
    FileDialogOptions& options = dlg.Options();
    options.title = r.title ? r.title : "";
    options.folder = r.initialFolder ? r.initialFolder : "";
    options.filterIndex = r.filterIndex;
    if (dlg.DoModal() != platform::IDOK) {
        // A cancelled dialog can still hold a name it refused. The converted path is thrown away
        // here, so the call can matter only for what PathFromSystem does besides converting.
        if (!options.refusedName.empty()) {
            std::string unused;
            PathFromSystem(options.refusedName, unused);
        }
        return false;
    }
    r.filterIndex = options.filterIndex;
    // sizeof gives the buffer length only while path is an array member; turning it into a pointer
    // would make this the size of a pointer. A longer path is cut to fit and still ends in a null
    // character.
    std::snprintf(r.path, sizeof r.path, "%s", dlg.GetPathName().c_str());
    return true;
}

void ShellServices::FillFileList(int32_t list, int32_t flag) {
    if (g_pMainFrame && OnGuiThread())
        g_pMainFrame->FillFileList(list, flag);
}

void ShellServices::MinimizeActiveChild() {
    if (g_pMainFrame)
        g_pMainFrame->MinimizeActiveChild();
}

bool ShellServices::IsPlaying() {
    return Neighbours().IsPlaying();
}

void ShellServices::StopPlayback() {
    Neighbours().StopPlayback();
}

// The leading :: picks the free function of the same name. Without it the call would find this
// method again and recurse without end, which holds for the other forwards written this way too.
// The bool is ignored and 0 is passed on.
void ShellServices::TogglePlayback(ProjektInfo* projekt, bool) {
    ::TogglePlayback(projekt, 0);
}

bool ShellServices::IsKeyDown(int32_t key) {
    return IsAsyncKeyDown(static_cast<uint32_t>(key));
}

bool ShellServices::IsAppInForeground() {
    return IsAppForeground();
}

void ShellServices::ProcessGaterPreviewBlock(PlayUnit* unit) {
    FillGaterPreviewBlock(unit);
}

void ShellServices::StartInternetMode(ProjektInfo* projekt, int32_t mode, const char* name) {
    ::StartInternetMode(projekt, mode, name);
}

void ShellServices::RequestTrack(ProjektInfo* projekt, int32_t track) {
    ::RequestTrack(projekt, track);
}

void ShellServices::SendCmCursorPosition(ProjektInfo* projekt) {
    ::SendCmCursorPosition(projekt);
}

// From the mixer's thread: a block that reached the range's end outside
// loop mode ended the link's play; one that wrapped did not.
void ShellServices::SetLinkEnded(bool ended) {
    SetLinkLoopWrapped(!ended);
}

// Picks a random number from 1 to 21474 that no track of the arrangement has as its owner, and
// makes it the current player number. Zero is outside the range because an owner of 0 marks a
// track nobody owns. With no arrangement the first draw is taken.
int32_t ShellServices::ChoosePlayerNumber(ProjektInfo* arrangement) {
    std::mt19937 random(static_cast<uint32_t>(std::time(nullptr)));
    std::uniform_int_distribution<int32_t> draw(1, 21474);
    const auto owned = [arrangement](int32_t number) {
        for (SampleInfo* t : Tracks(arrangement))
            if (t->si_Owner == number)
                return true;
        return false;
    };
    int32_t number = draw(random);
    // The null test must come first, because owned walks the arrangement's tracks. The loop ends
    // only if some number in the range is still free.
    while (arrangement != nullptr && owned(number))
        number = draw(random);
    // Stored before the tracks are greyed and redrawn, so code reached from there already sees the
    // new number.
    gAppState->as_PlayerNumber = number;
    if (arrangement == nullptr)
        return number;
    for (auto [track, index] : Indexed(Tracks(arrangement))) {
        // The new number belongs to no track, so a non-zero owner here is another player. With
        // owners 0, 500, 0 and a new number 731, only the middle track is greyed.
        if (track->si_Owner != 0 && track->si_Owner != number)
            GreyTrackObjects(track);
        // The visible range excludes its end: with a first track of 4 and an end of 10, tracks 4
        // to 9 are redrawn. Greying above is done for hidden tracks as well.
        if (index >= arrangement->pi_FirstVisibleTrack && index < arrangement->pi_VisibleTrackEnd)
            RedrawTrack(arrangement, index);
    }
    return number;
}

int32_t ShellServices::PlayPosition(ProjektInfo* projekt) {
    return GetPlayPosition(projekt);
}

void ShellServices::FlagPlayDocumentChanged(ProjektInfo* projekt) {
    ::FlagPlayDocumentChanged(projekt);
}

void ShellServices::SwitchAcceleratorTable(int32_t id) {
    if (g_pMainFrame != nullptr) {
        g_pMainFrame->SetAcceleratorTable(id);
    }
}

bool ShellServices::HasTransportBar() {
    return TransportDialog != nullptr;
}

// A null text clears the field. Without a transport dialog the text is not kept for later, so it
// must be set again once one exists.
void ShellServices::SetTransportBpmText(const char* text) {
    if (TransportDialog != nullptr)
        TransportDialog->SetBpmText(text ? text : "");
}

void ShellServices::SetTransportTempo(double tempo) {
    if (TransportDialog != nullptr)
        TransportDialog->ShowTempo(tempo);
}

void ShellServices::SetTransportGridText(const char* text) {
    if (TransportDialog != nullptr)
        TransportDialog->SetGridText(text ? text : "");
}

void ShellServices::FocusProjectWindow(ProjektInfo* projekt) {
    // The cast gives null when the project's frame is of another window type, and a frame may have
    // no view yet. In either case the focus stays where it is.
    auto* frame = projekt ? dynamic_cast<CQavMDIChildWnd*>(projekt->pi_FrameWnd) : nullptr;
    if (frame != nullptr && frame->View() != nullptr)
        frame->View()->setFocus();
}

void ShellServices::RunNewProjectDialog() {
    Neighbours().RunNewProjectDialog();
}

// Maps a menu command to its dialog; an unknown id does nothing and is not reported. Apart from
// the project info case, a null project is handed on as it is.
void ShellServices::RunDocumentDialog(uint32_t commandId, ProjektInfo* projekt) {
    if (commandId == ID_RESAMPLE)
        RunResampleDlg(projekt);
    else if (commandId == ID_RECORD)
        RunRecordDlg(projekt);
    else if (commandId == 32960)
        (void)RunBounceDlg(projekt);
    else if (commandId == 33001)
        RunOutputDeviceDlg(projekt);
    else if (commandId == 32970)
        RunUndoSettingsDlg();
    else if (commandId == 33000)
        RunProjectNotesDlg(projekt);
    else if (commandId == ID_PROJECT_INFO && projekt != nullptr) {
        // The kind is read here, which is why this branch alone tests for null first. A project of
        // any other kind shows no dialog.
        if (projekt->pi_Kind == KIND_ARRANGEMENT)
            RunArrangementInfoDlg(projekt);
        else if (projekt->pi_Kind == KIND_PHYSICAL)
            RunProjectInfoDlg(projekt);
    } else if (commandId == 32973)
        RunObjectInfoDialog(projekt);
    else if (commandId == 32981)
        RunObjectListDialog(projekt);
    else if (commandId == 32911)
        RunObjectNameDialog(projekt);
    else if (commandId == 33023)
        RunRepeatObjectsDialog(projekt);
    else if (commandId == 33061)
        RunOptionFlagsDialog();
    else if (commandId == ID_VIEW_STYLE)
        RunDisplayOptionsDlg(projekt);
}

int32_t ShellServices::ConfirmApplyToAllProjects() {
    return ::ConfirmApplyToAllProjects();
}

bool ShellServices::RunBpmSettingsDialog(ProjektInfo* projekt, double& tempo) {
    return RunBpmSettingsDlg(projekt, tempo);
}

void ShellServices::LoadArrangementWithDialog() {
    ::LoadArrangementWithDialog();
}

bool ShellServices::RunColourDialog(uint32_t& colour) {
    // The dialog works on a copy, so cancelling leaves the caller's colour untouched.
    ColorRef chosen = colour;
    if (!ChooseColourDialog(g_pMainFrame, chosen))
        return false;
    colour = chosen;
    return true;
}

// Turns a frame count into a play flag plus the count: 0 passes 0 and 0, while 512 passes 1 and
// 512. Like the two meter methods below, it acts on the current project at the time of the call.
void ShellServices::MixerPlayState(int32_t frames) {
    ResetMixerMeters(CurrentProjekt, frames != 0 ? 1 : 0, frames);
}

void ShellServices::MixerLevel(int32_t channel, int32_t left, int32_t right) {
    SetMixerMeterLevel(CurrentProjekt, channel, left, right);
}

void ShellServices::RefreshMixerWindow() {
    DecayMixerMeters(CurrentProjekt);
}

void ShellServices::ReopenMixerWindow() {
    ::ReopenMixerWindow();
}

// The project argument is ignored: the open mixer window refreshes its own strips. The strip state
// is refreshed first, so the controls are refreshed after it has been brought up to date.
void ShellServices::UpdateMixerStrips(ProjektInfo*) {
    if (MixerWindow != nullptr) {
        MixerWindow->State().RefreshShownStrips();
        MixerWindow->RefreshMixerControls();
    }
}

void ShellServices::ToggleMixerWindow() {
    Neighbours().ToggleMixerWindow();
}

void ShellServices::RunPreloadDialog() {
    RunPreloadDlg();
}

// The caption goes on as a resource id, but the label is loaded to text here. Only a result of 1
// counts as accepted.
bool ShellServices::RunNumbersDlg(float& value, uint32_t captionId, uint32_t labelId, float minimum,
                                  float maximum) {
    return ::RunNumbersDlg(value, captionId, LoadResString(labelId), minimum, maximum) == 1;
}

// The label id is unused, so only the caption can be chosen by the caller.
bool ShellServices::RunNumbersExDlg(float& first, float& second, uint32_t captionId,
                                    uint32_t /*labelId*/, float minimum, float maximum) {
    return ::RunNumbersExDlg(first, second, captionId, minimum, maximum) == 1;
}

void ShellServices::FreeVideoThumbnails(ProjektInfo* projekt) {
    ::FreeVideoThumbnails(projekt);
}

void ShellServices::FreePictureThumbnail(ProjektInfo* projekt) {
    ::FreePictureThumbnail(projekt);
}

void ShellServices::ReleaseAviStreams(ProjektInfo* projekt) {
    ::ReleaseAviStreams(projekt);
}

// Without a preview window there is no surface and nothing is composed.
int32_t ShellServices::SaveProjekt(ProjektInfo* projekt, int32_t legacyFlag) {
    return ::SaveProjekt(projekt, legacyFlag);
}

void ShellServices::BeginBusy() {
    if (g_pMainFrame)
        g_pMainFrame->BeginBusy();
}

void ShellServices::EndBusy() {
    if (g_pMainFrame)
        g_pMainFrame->EndBusy();
}

void ShellServices::DrawVideoPreview(ProjektInfo* projekt, int32_t position) {
    ::DrawVideoPreview(projekt, position);
}

// The frame rate is rate divided by scale, so 30000 and 1001 give about 29.97. Without a project,
// an AVI block, a video stream or a usable scale it falls back to 25.
float ShellServices::VideoStreamFrameRate(ProjektInfo* projekt) {
    const AviVideoBlock* b = projekt != nullptr ? projekt->pi_Avi : nullptr;
    // The order matters: the block is tested before its fields are read, and a negative stream
    // index is ruled out before it indexes info.
    if (b == nullptr || b->firstVideoStream < 0 || b->info[b->firstVideoStream].scale == 0)
        return 25.0f;
    const platform::AviStreamInfo& i = b->info[b->firstVideoStream];
    // Dividing as double keeps the fraction that an integer division would drop.
    return float(double(i.rate) / i.scale);
}

// A result of 0 does not tell whether a dialog ran: the BPM detector and an unknown command both
// give it. Ask OffersEffectDialog to tell them apart.
int32_t ShellServices::RunEffectDialog(uint32_t commandId, ProjektInfo* projekt) {
    switch (commandId) {
    case 33356:
        RunBpmDetectorDlg(projekt);
        return 0;
    case 33124:
        return RunGaterDlg(projekt);
    case 33507:
        return RunFreehandFilterDlg(projekt);
    case 33508:
        return RunVocoderDlg(projekt);
    default:
        return 0;
    }
}

// Must list the same ids as the switch in RunEffectDialog, so a new effect has to be added in both
// places.
bool ShellServices::OffersEffectDialog(uint32_t commandId) {
    return commandId == 33356 || commandId == 33124 || commandId == 33507 || commandId == 33508;
}

void ShellServices::EnableBpmDlgToolTips(int on) {
    ::EnableBpmDlgToolTips(on);
}

// Tests for the BPM detector dialog alone; no other window counts.
bool ShellServices::IsCursorWindowOpen() {
    return OpenBpmDetector() != nullptr;
}

// The dialog is looked up anew on each call, so positions that arrive after it has closed are
// ignored. The follow width comes from that dialog's session.
void ShellServices::FollowPlayPosition(int32_t position) {
    if (CBpmDetectorDlg* dlg = OpenBpmDetector())
        FollowPlayPositionInBpmDlg(position, dlg->session.followWidth);
}

void ShellServices::ClearPlugInChains(ProjektInfo* projekt) {
    ::ClearPlugInChains(projekt);
}

void ShellServices::StartPlugInChains(ProjektInfo* projekt) {
    ::StartPlugInChains(projekt);
}

void ShellServices::StopPlugInChains(ProjektInfo* projekt) {
    ::StopPlugInChains(projekt);
}

// The chain comes as an untyped pointer and the cast checks nothing, so it must really point to a
// PlugInChain.
void ShellServices::FeedMasterPlugInGraph(int16_t* block, int32_t bytes, void* chain) {
    ::FeedMasterPlugInGraph(block, bytes, static_cast<PlugInChain*>(chain));
}

void ShellServices::ApplyPlugInsToBlock(PlayUnit* unit) {
    ::ApplyPlugInsToBlock(unit);
}

void ShellServices::ClearPreviewFlags() {
    ::ClearPreviewFlags();
}

void ShellServices::ProcessSpectralPreviewBlock(PlayUnit* unit) {
    FillSpectralPreviewBlock(unit);
}

// The name buffer belongs to the caller and goes on without its size, so it must be as large as
// the prompt expects. The project is not used.
bool ShellServices::RunEntryNameDialog(int32_t templateId, ProjektInfo* /*projekt*/, char* name) {
    return RunEntryNamePrompt(templateId, name);
}

void ShellServices::RunRangeDialog(int32_t templateId, ProjektInfo* projekt) {
    RunEntryListDialog(templateId, projekt);
}

bool ShellServices::RunRawFormatDialog(RawFormatChoice& choice) {
    return RunRawFormatChoice(choice);
}

// The project is passed on untested, as in the start, play, stop and sync methods below.
// CloseMciPreview takes none, so it is not tied to a project by its caller.
void ShellServices::CloseMciVideoIfOpen(ProjektInfo* projekt) {
    ::CloseMciVideoIfOpen(projekt);
}

void ShellServices::CloseMciPreview() {
    ::CloseMciPreview();
}

void ShellServices::StartMciVideo(ProjektInfo* projekt) {
    ::StartMciVideo(projekt);
}

void ShellServices::PlayMciVideo(ProjektInfo* projekt) {
    ::PlayMciVideo(projekt);
}

void ShellServices::StopMciVideo(ProjektInfo* projekt) {
    ::StopMciVideo(projekt);
}

void ShellServices::SyncMciVideoPosition(ProjektInfo* projekt) {
    ::SyncMciVideoPosition(projekt);
}

void ShellServices::StopCdAudio() {
    ::StopCdAudio();
}
