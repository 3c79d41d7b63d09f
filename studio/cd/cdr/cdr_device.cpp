/*
 * Reaches CD recorders through one recording system shared by the whole process and keeps the
 * state of one opened recorder. System() picks that system on first use, the recorder list is
 * loaded from it, and SelectCdrDrive hands out pointers into that list. A CCdRecorder finds its
 * entry by drive letter, opens a handle, and caches the configuration, the TOC and a linked list
 * of tracks until a call makes them stale. Audio and silence are accepted only after BeginWrite
 * and then SetSession have succeeded, and EndWrite reopens the handle and drops the caches.
 */
#include "studio/cd/cdr/cdr_device.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/profile/folders.h"
#include "platform/profile/profile.h"
#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/messages.h"
#include "studio/engine/program/studio_profile.h"

namespace studio {
namespace {

// Box styles and answers of the shell's box service.
constexpr uint32_t kOkCancel = 0x01;
constexpr uint32_t kRetryCancel = 0x05;
constexpr uint32_t kIconError = 0x10;
constexpr uint32_t kIconExclamation = 0x30;
constexpr uint32_t kIconInformation = 0x40;
constexpr int kAnswerOk = 1;
constexpr int kAnswerRetry = 4;

platform::CdRecorderSystem* gSystem = nullptr;
std::unique_ptr<platform::CdRecorderSystem> gOwnSystem;
CdrDriveChooser* gChooser = nullptr;
CdrDeviceList gList;
bool gListLoaded = false;

// gSystem is the pointer in use, gOwnSystem the owner when the system was created here. A system
// given from outside is never owned, so its giver has to keep it alive while it is set.
platform::CdRecorderSystem& System() {
    if (gSystem == nullptr) {
        const std::string choice = platform::ResolveCdrChoice(
            GetStudioProfileString("Options", "CdRecorder", "auto"), platform::kStudioCdrEnv);
        std::string notice;
        gOwnSystem = platform::CreateCdRecorderSystem(choice, notice);
        if (!notice.empty())
            std::fprintf(stderr, "%s\n", notice.c_str());
        gSystem = gOwnSystem.get();
    }
    return *gSystem;
}

void Show(CdrBar* bar, int line, int id, const MsgArgs& args = {}) {
    if (bar != nullptr)
        bar->SetText(line, MsgLoadString(id, 1, args));
}

bool Pumped(CdrBar* bar) {
    return bar != nullptr && bar->Pump();
}

void Record(std::string_view key, long value) {
    (void)platform::ProfileWriteInt(StudioIniPath(), "DeviceIO", key, value);
}

long WinIniInt(std::string_view key, long defaultValue) {
    return platform::ProfileReadInt(CdrWinIniPath(), "DeviceIO", key, defaultValue);
}

} // namespace

// The list goes with the system because its entries were reported by the old one. Passing null
// also destroys a system created here, and the next System() call chooses again from the settings.
void SetCdRecorderSystem(platform::CdRecorderSystem* system) {
    gSystem = system;
    if (system != gOwnSystem.get())
        gOwnSystem.reset();
    gListLoaded = false;
    gList = CdrDeviceList{};
}

platform::CdRecorderSystem* CdRecorderSystemInUse() {
    return &System();
}

void SetCdrDriveChooser(CdrDriveChooser* chooser) {
    gChooser = chooser;
}

std::string CdrWinIniPath() {
    return platform::ConfigFolder("Tracvel") + "/win.ini";
}

uint32_t CdrBufferKB(long value) {
    if (value <= 0)
        return 3072;
    return static_cast<uint32_t>(std::clamp<long>(value, 64, 1048576));
}

// The values come from win.ini, while the ones in use are recorded in the studio's own ini file.
// This runs before the list is loaded and again at each Open, so a changed win.ini counts for the
// next recorder opened.
void SetCdrIoParams(CdrBar*) {
    (void)WinIniInt("UseAspiWin", 1);
    const int polled = WinIniInt("PolledScsiIO", 0) != 0 ? 1 : 0;
    const uint32_t kb = CdrBufferKB(WinIniInt("MaxBufferMemKB", 0));
    Record("UseAspiWin", 1);
    Record("PolledScsiIO", polled);
    Record("MaxBufferMemKB", kb);
    // The library takes bytes: the default 3072 KB becomes 3,145,728. The largest clamped value,
    // 1,048,576 KB, becomes 1,073,741,824, which still fits 32 bits; raising the clamp to
    // 4,194,304 KB would wrap to 0.
    System().DevSetIOParms(polled, 1, kb * 1024u);
}

bool LoadCdrDeviceList(CdrBar* bar) {
    if (gListLoaded)
        return true;
    Show(bar, 0, IDS_CDR_SEARCHING);
    SetCdrIoParams(bar);
    // Filled in a local first, so a failed call leaves gList as it was and gListLoaded false, and
    // the next caller tries again. An empty list counts as loaded and is not searched for again.
    CdrDeviceList list;
    if (System().DevGetDevList(&list) != 0) {
        ReportDevError(-1, 0);
        return false;
    }
    // Later loops index the entries up to count, so a larger number from the library must not get
    // through.
    list.count = std::min<uint32_t>(list.count, platform::kCdrMaxDevices);
    gList = list;
    gListLoaded = true;
    return true;
}

const CdrDeviceList& CdrDevices() {
    return gList;
}

// The result points into gList and is overwritten when SetCdRecorderSystem clears the list, so
// callers copy the entry or its letter. Null means a failed load, an unknown letter, no recorder
// or a cancelled choice; the notice about a missing recorder is shown for letter 0 alone.
const CdrDeviceEntry* SelectCdrDrive(CdrBar* bar, uint8_t letter) {
    if (!LoadCdrDeviceList(bar))
        return nullptr;
    if (letter == 255)
        return gList.count > 0 ? &gList.entries[0] : nullptr;
    if (letter != 0) {
        for (uint32_t i = 0; i < gList.count; ++i)
            if (static_cast<uint8_t>(gList.entries[i].letter) == letter)
                return &gList.entries[i];
        return nullptr;
    }
    if (gList.count == 0) {
        MsgBoxRes(kIconExclamation, IDS_CDR_NOTICE, IDS_CDR_NO_RECORDER, 1);
        return nullptr;
    }
    // Without a chooser the first of several recorders is taken without asking.
    if (gList.count == 1 || gChooser == nullptr)
        return &gList.entries[0];
    const int chosen = gChooser->Choose(gList);
    if (chosen < 0 || static_cast<uint32_t>(chosen) >= gList.count)
        return nullptr;
    return &gList.entries[chosen];
}

// Only mode 5 can answer retry. The other modes print the message and return the OK answer, so a
// loop waiting for kAnswerRetry ends. A status without text is shown as a question mark.
int DevPrintErrorMessage(int32_t handle, int mode) {
    platform::CdrStatus status;
    System().DevGetStatus(handle, &status);
    const std::string text = status.text.empty() ? "?" : status.text;
    if (mode == 5)
        return MsgBox(kRetryCancel | kIconError, IDS_CDR_ERROR, IDS_CDR_DEVICE_RETRY, 1,
                      {MsgArg::Str(text)});
    MsgPrint(2, IDS_CDR_DEVICE_ERROR, 1, {MsgArg::Str(text)});
    return kAnswerOk;
}

int ReportDevError(int32_t handle, int mode) {
    platform::CdrStatus status;
    System().DevGetStatus(handle, &status);
    return DevPrintErrorMessage(handle, mode);
}

// A constructor cannot return failure, so callers have to ask isOpen(). Open may give up after
// DevOpen has succeeded, when Cancel is pressed at its last pump, and the handle is then given
// back here.
CCdRecorder::CCdRecorder(CdrBar* bar, uint8_t letter) {
    if (!Open(bar, letter)) {
        open_ = false;
        if (handle_ != -1) {
            if (System().DevClose(handle_) != 0)
                ReportDevError(-1, 0);
            handle_ = -1;
        }
    }
}

bool CCdRecorder::Open(CdrBar* bar, uint8_t letter) {
    if (!LoadCdrDeviceList(bar))
        return false;
    const CdrDeviceEntry* found = nullptr;
    for (uint32_t i = 0; i < gList.count; ++i)
        if (static_cast<uint8_t>(gList.entries[i].letter) == letter)
            found = &gList.entries[i];
    if (found == nullptr)
        return false;
    entry_ = *found;
    // Set before the device itself is open; each false return further down relies on the
    // constructor to clear it again.
    open_ = true;
    Show(bar, 0, IDS_CDR_WAITING);
    SetCdrIoParams(bar);
    if (Pumped(bar))
        return false;
    // Track at once is always allowed; the key is only recorded.
    Record("AllowTaoRecording", WinIniInt("AllowTaoRecording", 0) != 0 ? 1 : 0);
    uint8_t address[16] = {};
    if (System().DevMapLetter(entry_.letter, address) != 0) {
        ReportDevError(-1, 0);
        return false;
    }
    if (Pumped(bar))
        return false;
    // Repeats for as long as the user answers retry, for instance after switching the recorder on.
    // Any other answer leaves handle_ at -1, so there is nothing to close.
    for (;;) {
        handle_ = System().DevOpen(address);
        if (handle_ != -1)
            break;
        if (ReportDevError(-1, 5) != kAnswerRetry)
            return false;
    }
    if (Pumped(bar))
        return false;
    // A null configuration does not fail the opening: hasConf_ stays false and GetConf asks the
    // library again later.
    CacheConf(System().DevGetConf(handle_));
    return true;
}

CCdRecorder::~CCdRecorder() {
    Close();
}

// The configuration is copied, so GetConf hands out a pointer to conf_ whose contents change at
// the next refresh. Tracks 1 to 12 give a trackCount_ of 12. On null the old conf_ and count stay,
// but hasConf_ keeps GetConf from using them.
void CCdRecorder::CacheConf(const RecorderConf* conf) {
    hasConf_ = conf != nullptr;
    if (conf != nullptr) {
        conf_ = *conf;
        trackCount_ = static_cast<uint8_t>(conf->lastTrack - conf->firstTrack + 1);
    }
}

void CCdRecorder::DropTracks() {
    while (tracks_ != nullptr) {
        CDiscTrack* next = tracks_->next;
        delete tracks_;
        tracks_ = next;
    }
}

// Can be called again, as the destructor does after an explicit Close: the emptied list and the
// handle of -1 make the second call do nothing.
void CCdRecorder::Close() {
    DropTracks();
    hasConf_ = false;
    hasToc_ = false;
    open_ = false;
    if (handle_ != -1) {
        if (System().DevClose(handle_) != 0)
            ReportDevError(-1, 0);
        handle_ = -1;
    }
}

const RecorderConf* CCdRecorder::GetConf() {
    if (!open_)
        return nullptr;
    if (hasConf_)
        return &conf_;
    const RecorderConf* conf = System().DevGetConf(handle_);
    if (conf == nullptr) {
        ReportDevError(handle_, 0);
        return nullptr;
    }
    CacheConf(conf);
    return &conf_;
}

// The recorder owns the list; callers must not delete it or keep it past Close or EndWrite. Null
// stands for a closed recorder, a failed read or a disc without tracks.
CDiscTrack* CCdRecorder::GetDiscTracks() {
    if (!open_) {
        DropTracks();
        return nullptr;
    }
    if (tracks_ != nullptr)
        return tracks_;
    const RecorderConf* conf = GetConf();
    if (conf == nullptr)
        return nullptr;
    if (!hasToc_) {
        // A first failure to read the TOC is not reported; the user hears of it only when the
        // second attempt fails too.
        const std::vector<platform::CdrTocEntry>* toc = System().DevGetToc(handle_);
        if (toc == nullptr)
            toc = System().DevGetToc(handle_);
        if (toc == nullptr) {
            ReportDevError(handle_, 0);
            DropTracks();
            return nullptr;
        }
        toc_ = *toc;
        hasToc_ = true;
    }
    if (conf->lastTrack == 0)
        return nullptr;
    // Runs from the last track down and puts each one in front, so the list ends up ascending: for
    // tracks 1 to 3 it adds 3, 2, 1 and the head is track 1. The TOC is indexed by track number,
    // and a number beyond its end gets a default entry.
    for (int t = conf->lastTrack; t >= conf->firstTrack && t >= 0; --t) {
        auto* track = new (std::nothrow) CDiscTrack;
        if (track == nullptr) {
            const std::string program = "Tracvel";
            MsgPrint(2, IDS_CDR_NO_MEMORY, 1, {}, &program);
            // A partial list must not stay, since the next call would return it as complete.
            DropTracks();
            return nullptr;
        }
        const platform::CdrTocEntry e = static_cast<size_t>(t) < toc_.size()
                                            ? toc_[static_cast<size_t>(t)]
                                            : platform::CdrTocEntry{};
        track->handle = handle_;
        track->letter = entry_.letter;
        track->track = e.track;
        track->session = e.session;
        track->control = e.control;
        track->adr = e.adr;
        track->length = e.length;
        track->start = e.start;
        track->next = tracks_;
        tracks_ = track;
    }
    return tracks_;
}

bool CCdRecorder::SetSpeed(uint32_t factor, bool simulate) {
    // GetConf returns null for a closed recorder, so this also serves as the check for an open
    // one.
    if (GetConf() == nullptr)
        return false;
    if (System().DevSetSpeed(handle_, factor, simulate ? 1 : 0) != 0) {
        ReportDevError(handle_, 0);
        return false;
    }
    speedFactor_ = factor;
    hasConf_ = false; // the speed and the simulation flag are read again
    return true;
}

bool CCdRecorder::BeginWrite() {
    if (!open_)
        return writeOpen_;
    // Reopening may give a different handle, which replaces the old one for all later calls. On
    // failure the recorder counts as closed, and the handle of -1 keeps Close from closing the
    // device a second time.
    const int32_t handle = System().DevReOpen(handle_, 2);
    if (handle == -1) {
        DevPrintErrorMessage(handle_, 0);
        // The old handle still holds the device.
        System().DevClose(handle_);
        handle_ = -1;
        open_ = false;
        return false;
    }
    handle_ = handle;
    status_.clear();
    writeOpen_ = true;
    return true;
}

// The descriptor is set and then read back, and the caller gets the library's answer, not its own
// descriptor. Writing is unlocked only when both steps succeed.
const SessionDescriptor* CCdRecorder::SetSession(const SessionDescriptor& descriptor) {
    if (!open_ || !writeOpen_)
        return nullptr;
    if (System().DevSetSession(handle_, descriptor) != 0) {
        DevPrintErrorMessage(handle_, 0);
        return nullptr;
    }
    const SessionDescriptor* answer = System().DevGetSession(handle_);
    if (answer == nullptr) {
        DevPrintErrorMessage(handle_, 0);
        return nullptr;
    }
    session_ = true;
    return answer;
}

int64_t CCdRecorder::WriteAudio(const void* bytes, uint32_t count) {
    if (!session_)
        return -1;
    const int64_t n = System().DevWrite(handle_, bytes, count);
    if (n == -1)
        DevPrintErrorMessage(handle_, 0);
    return n;
}

int64_t CCdRecorder::WriteSilence(uint32_t count) {
    if (!session_)
        return -1;
    // Silence is made by moving the position forward by count, with no zero bytes handed over. As
    // with WriteAudio, -1 means failure.
    if (System().DevLSeek(handle_, count) == -1) {
        DevPrintErrorMessage(handle_, 0);
        return -1;
    }
    return count;
}

bool CCdRecorder::CloseTrack() {
    if (System().DevCloseTrack(handle_, 1) != 0) {
        DevPrintErrorMessage(handle_, 0);
        return false;
    }
    return true;
}

bool CCdRecorder::Finalise(bool keepOpen, const char* catalog) {
    if (System().DevFinalise(handle_, keepOpen ? 1 : 0, catalog) != 0) {
        DevPrintErrorMessage(handle_, 0);
        return false;
    }
    return true;
}

// Has to follow each successful BeginWrite, also after a failed write. The result tells whether
// the recorder is still open afterwards, not whether the writing succeeded.
bool CCdRecorder::EndWrite() {
    if (!open_)
        return open_;
    if (writeOpen_) {
        // A failure here is reported but does not stop the way out, because the handle still has
        // to leave write mode.
        if (System().DevCloseTrack(handle_, 0) != 0)
            DevPrintErrorMessage(handle_, 0);
        const int32_t handle = System().DevReOpen(handle_, 0);
        if (handle == -1) {
            DevPrintErrorMessage(handle_, 0);
            System().DevClose(handle_);
            open_ = false;
        }
        // Stores -1 too when the reopening failed; the old handle was closed just above, so Close
        // must not see it again.
        handle_ = handle;
        writeOpen_ = false;
    }
    session_ = false;
    // The disc may have changed through writing, so the configuration, the TOC and the tracks are
    // read afresh when next asked for.
    hasConf_ = false;
    hasToc_ = false;
    DropTracks();
    return open_;
}

// True also when the recorder has no self test or the user declines it. False means a closed
// recorder, an unreadable configuration or a failed test.
bool CCdRecorder::SelfTest(CdrBar* bar) {
    if (!open_ || GetConf() == nullptr)
        return false;
    if ((conf_.capabilities & platform::kCdrCapSelfTest) == 0) {
        MsgBoxRes(kIconInformation, IDS_CDR_SELFTEST_TITLE, IDS_CDR_SELFTEST_NONE, 1);
        return true;
    }
    if (MsgBoxRes(kOkCancel | kIconInformation, IDS_CDR_SELFTEST_TITLE, IDS_CDR_SELFTEST_ASK, 1) !=
        kAnswerOk)
        return true;
    Show(bar, 0, IDS_CDR_SELFTEST_RUNNING);
    if (bar != nullptr)
        bar->EnableCancel(false);
    const bool failed = System().DevSelftest(handle_) != 0;
    MsgBoxRes(failed ? kIconError : kIconInformation, IDS_CDR_SELFTEST_TITLE,
              failed ? IDS_CDR_SELFTEST_FAILED : IDS_CDR_SELFTEST_OK, 1);
    return !failed;
}

} // namespace studio
