/*
 * Edits the video link of a project, or the recording state's global video when there is no
 * project. The constructor points the file, flags, offset and factor members at the live fields,
 * so the controls write straight into them and OK has no values left to copy; onInitDialog keeps
 * copies that onCancel puts back. Commands pass from onMessage through the map that BindCommands
 * fills, and showing_ mutes them while the dialog sets its own texts. The preview uses an MCI
 * device whose open state is a bit in the same flags word, so a changed file name also closes that
 * device.
 */
#include "arranger/shell/dialogs/video/avi_embed_dlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/record/record_takes.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/shell/view/formatting.h"
#include "arranger/tools/time_parsers.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/mci_video.h"
#include "libs/paths/paths.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

constexpr int kFileEdit = 123;
constexpr int kPlayAlong = 184;
constexpr int kOffsetEdit = 101;
constexpr int kReload = 187;
constexpr int kFactorEdit = 188;
constexpr int kInMainFrame = 190;
constexpr int kNoSound = 185;
constexpr int kShowTrack = 191;
constexpr int kBrowse = 154;
constexpr int kUnlink = 113;
constexpr int kPreview = 189;
constexpr uint32_t kPlayModeVideo = 0x8;

} // namespace

CAviEmbedDlg::CAviEmbedDlg(ProjektInfo* projekt, int32_t rate, Window* parent)
    : Dialog(IDD_AVI_EMBED, parent), projekt_(projekt), rate_(rate > 0 ? rate : 44100) {
    // These pointers alias the owner's storage, so the project or the recording state must outlive
    // the dialog.
    if (projekt_ != nullptr) {
        file_ = projekt_->pi_AviFile;
        flags_ = &projekt_->pi_VideoFlags;
        offset_ = &projekt_->pi_VideoOffset;
        factor_ = &projekt_->pi_VideoRate;
    } else {
        file_ = Recording().GlobalVideoFile;
        flags_ = &Recording().GlobalVideoFlags;
        offset_ = &Recording().GlobalVideoOffset;
        factor_ = &Recording().GlobalVideoRate;
    }
    BindCommands();
}

CAviEmbedDlg::~CAviEmbedDlg() = default;

bool CAviEmbedDlg::onInitDialog() {
    Dialog::onInitDialog();
    // file_ points at the live buffer, so the text itself is copied here; keeping the pointer
    // would leave Cancel nothing to restore.
    savedFile_ = file_;
    savedFlags_ = *flags_;
    savedOffset_ = *offset_;
    savedFactor_ = *factor_;
    // Setting an edit's text raises EN_CHANGE. Unmuted, the factor would be read back from its
    // shortened text: %g shows 1.2345678 as 1.23457, and that would replace the exact value.
    showing_ = true;
    checkButton(kPlayAlong, (*flags_ & kLinkPlayAlong) ? 1 : 0);
    checkButton(kReload, (*flags_ & kLinkReload) ? 1 : 0);
    checkButton(kInMainFrame, (*flags_ & kLinkInMainFrame) ? 1 : 0);
    checkButton(kNoSound, (*flags_ & kLinkNoSound) ? 1 : 0);
    checkButton(kShowTrack, (*flags_ & kLinkShowTrack) ? 1 : 0);
    if (Window* w = getItem(kPlayAlong))
        w->enableWindow(file_[0] != 0);
    // This temporary project only carries the sample rate that the time code formatting reads.
    auto timing = std::make_unique<ProjektInfo>();
    timing->pi_Rate = projekt_ != nullptr ? projekt_->pi_Rate : rate_;
    char text[64];
    FormatSampleTime(timing.get(), *offset_, text);
    setItemText(kOffsetEdit, text);
    std::snprintf(text, sizeof text, "%g", *factor_);
    setItemText(kFactorEdit, text);
    setItemText(kFileEdit, file_);
    if (projekt_ != nullptr)
        projekt_->pi_PlayFlags |= kPlayModeVideo;
    showing_ = false;
    return true;
}

// Changes just the given bit, because the word also holds kLinkDeviceOpen, which belongs to the
// device and not to a check box.
void CAviEmbedDlg::SetFlag(uint32_t flag, bool on) {
    if (on)
        *flags_ |= flag;
    else
        *flags_ &= ~flag;
}

void CAviEmbedDlg::CloseDevice() {
    if (*flags_ & kLinkDeviceOpen)
        CloseMciVideo(projekt_);
}

// file_ can hold up to kAviFileChars, more than the project field takes, so a long name can be
// typed and is refused here. The strict comparison leaves room for the terminating zero.
bool CAviEmbedDlg::FileFits() {
    if (std::strlen(file_) < size_t(kAviFileFieldChars))
        return true;
    char message[kResStringBufferSize + kAviFileChars];
    std::snprintf(message, sizeof message, LoadResString(IDS_NAME_TOO_LONG), file_);
    MessageBoxStr(message);
    return false;
}

void CAviEmbedDlg::OnBrowse() {
    char folder[kMaxPath] = "";
    char name[kMaxPath] = "";
    GetFolderPart(file_, folder);
    GetFileNamePart(file_, name);
    if (!DoFileDialog(IDS_AVI_LINK_TITLE, folder, name, IDS_AVI_LINK_FILTER))
        return;
    // The path is joined in a buffer of its own, so a failed join leaves the present link
    // untouched.
    char path[kMaxPath];
    if (!ConcatPath(path, folder, name))
        return;
    std::snprintf(file_, kAviFileChars, "%s", path);
    showing_ = true;
    setItemText(kFileEdit, file_);
    showing_ = false;
    // An open device still plays the previous file; closing it makes the next preview open the new
    // one.
    CloseDevice();
    *flags_ |= kLinkPlayAlong;
    checkButton(kPlayAlong, 1);
    if (Window* w = getItem(kPlayAlong))
        w->enableWindow(true);
}

void CAviEmbedDlg::OnUnlink() {
    *flags_ &= ~kLinkPlayAlong;
    checkButton(kPlayAlong, 0);
    // The name has to be tested before it is cleared below, since it decides whether the project
    // holds AVI streams to release.
    if (IsAviFileName(file_) && projekt_ != nullptr) {
        ReleaseAviStreams(projekt_);
        *flags_ &= ~kLinkShowTrack;
        checkButton(kShowTrack, 0);
        CurrentServices().RedrawProjectWindow(projekt_);
    }
    file_[0] = 0;
    showing_ = true;
    setItemText(kFileEdit, "");
    showing_ = false;
    CloseDevice();
}

// Works as a toggle: a running preview is stopped, otherwise the video starts from position 0. The
// device is opened on demand and stays open between previews, unless the reload flag asks for a
// close at each stop so that the file is read anew.
void CAviEmbedDlg::OnPreview() {
    if (previewing_) {
        StopMciVideo(projekt_);
        if (*flags_ & kLinkReload)
            CloseMciVideo(projekt_);
        previewing_ = false;
        return;
    }
    if (!FileFits())
        return;
    if (!(*flags_ & kLinkDeviceOpen)) {
        const uint32_t result = OpenMciVideo(file_, projekt_);
        if (result != 0) {
            ReportMciError(result, "MCI_OPEN");
            return;
        }
        *flags_ |= kLinkDeviceOpen;
    }
    SeekCueMciVideo(projekt_, 0);
    PlayMciVideo(projekt_);
    previewing_ = true;
}

void CAviEmbedDlg::BindCommands() {
    CommandMap& m = commands_;
    // The buttons act on a click, the edits on a change of their text.
    const auto on = [this](int code, auto action) {
        // The wrapper copies the code and the action, because the map keeps it long after this
        // function has returned.
        return [this, code, action](int id) {
            if (commandCode_ == code)
                action(id);
        };
    };

    m.on(kBrowse, on(BN_CLICKED, [this](int) { OnBrowse(); }));
    m.on(kUnlink, on(BN_CLICKED, [this](int) { OnUnlink(); }));
    m.on(kFileEdit, on(EN_CHANGE, [this](int) {
             std::snprintf(file_, kAviFileChars, "%s", getItemText(kFileEdit).c_str());
             CloseDevice();
             if (Window* w = getItem(kPlayAlong))
                 w->enableWindow(file_[0] != 0);
         }));
    // The value is written through at each change of the text, so typing 1.25 passes through 1, 1,
    // 1.2 and 1.25.
    m.on(kFactorEdit,
         on(EN_CHANGE, [this](int) { *factor_ = std::atof(getItemText(kFactorEdit).c_str()); }));
    m.on(kOffsetEdit, on(EN_CHANGE, [this](int) {
             auto timing = std::make_unique<ProjektInfo>();
             timing->pi_Rate = projekt_ != nullptr ? projekt_->pi_Rate : rate_;
             *offset_ = SamplesFromTimeCode(timing.get(), getItemText(kOffsetEdit).c_str());
         }));
    const struct {
        int id;
        uint32_t flag;
    } boxes[] = {{kPlayAlong, kLinkPlayAlong},
                 {kReload, kLinkReload},
                 {kNoSound, kLinkNoSound},
                 {kShowTrack, kLinkShowTrack},
                 {kInMainFrame, kLinkInMainFrame}};
    for (const auto& b : boxes) {
        // The flag is captured by value since the boxes array is gone when a click arrives.
        // Ticking reload closes the device at once, so the next preview starts from a fresh open.
        m.on(b.id, on(BN_CLICKED, [this, flag = b.flag](int id) {
                 SetFlag(flag, isButtonChecked(id) != 0);
                 if (id == kReload && isButtonChecked(id))
                     CloseDevice();
             }));
    }
    m.on(kPreview, on(BN_CLICKED, [this](int) { OnPreview(); }));
}

void CAviEmbedDlg::onOK() {
    if (!FileFits())
        return;
    // The preview is stopped, but the device may stay open; its flag goes on recording that.
    if (previewing_) {
        StopMciVideo(projekt_);
        previewing_ = false;
    }
    if (IsAviFileName(file_) && projekt_ != nullptr) {
        OpenAviStreams(projekt_, file_);
        CurrentServices().RedrawProjectWindow(projekt_);
    }
    Dialog::onOK();
}

void CAviEmbedDlg::onCancel() {
    if (previewing_) {
        StopMciVideo(projekt_);
        previewing_ = false;
    }
    // Compared before the old name is copied back, because afterwards the two would be equal and a
    // device opened on the new file would stay open.
    if (savedFile_ != file_)
        CloseDevice();
    // The flags return to their saved state except for the device bit, which keeps its present
    // value. If the preview opened the device on an unchanged file, the bit was clear in the saved
    // flags but must stay set, or CloseDevice would later skip a device that is open.
    std::snprintf(file_, kAviFileChars, "%s", savedFile_.c_str());
    *flags_ = (savedFlags_ & ~kLinkDeviceOpen) | (*flags_ & kLinkDeviceOpen);
    *offset_ = savedOffset_;
    *factor_ = savedFactor_;
    Dialog::onCancel();
}

LResult CAviEmbedDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND) {
        const int id = static_cast<int>(LoWord(wp));
        const int code = static_cast<int>(HiWord(wp));
        // OK and Cancel go on to the base class, which calls onOK and onCancel; other commands end
        // here.
        if (id != IDOK && id != IDCANCEL) {
            // Nothing acts while the dialog fills its own controls.
            if (!showing_) {
                // Set ahead of the dispatch, because the map passes just the id and the wrappers
                // compare this code.
                commandCode_ = code;
                commands_.dispatch(id);
            }
            return 0;
        }
    }
    return Dialog::onMessage(msg, wp, lp);
}

void RunAviEmbedDlg(ProjektInfo* projekt, int32_t rate, Window* parent) {
    CAviEmbedDlg dialog(projekt, rate, parent);
    dialog.doModal();
}
