/*
 * Keeps a table of lettered drives and reads audio from them through one fill thread per drive.
 * The drive scan and later device events record each drive's type, CD handle and medium identity;
 * OpenStream checks an entry against these, follows a moved medium to its new drive and counts the
 * stream as open. Reads travel as messages to the drive's fill thread, which sets an event when
 * the buffer is done. RequestRead returns at once, while ReadSync and ReadWholeStream wait for
 * that event. While a drive has open streams, its CD handle and settings stay as they are.
 */
#include "studio/engine/media/media_io.h"
#include "platform/core/codepage.h"

#include "studio/engine/media/id3_tag.h"
#include "studio/engine/media/studio_files.h"

#include "platform/core/codepage.h"
#include "platform/profile/profile.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/perf_counter.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <strings.h>

namespace studio {

// Runs on the calling thread during OpenStream, CloseStream and ReadWholeStream.
CPerfCounter gFileIoCounter("file IO", 3, "FileThreads");
// Runs on a fill thread for each message except the quit message.
CPerfCounter gFillThreadCounter("fill thread", 3, "FileThreads");

namespace {

// Not owned: SetMediaIO stores the pointer, and the destructor clears it if it still names the
// object being destroyed.
CMediaIO* gMediaIO = nullptr;

// The payload of WM_FILL_READ_ALL. The fill thread deletes it after the read, or FillAndWait does
// when the message could not be posted.
struct WholeRead {
    uint8_t** buffer;
    uint32_t* size;
};

// Nice values that stand for the three thread priorities.
int NiceOf(int32_t priority) {
    // A lower nice value means more processor time. Linux lets an ordinary process go below 0 only
    // with extra rights, so the two raised values may be refused.
    return priority == kFillHighest ? -10 : priority == kFillAboveNormal ? -5 : 0;
}

// Drive numbers count from 0, so 3 gives 'D'.
char Letter(int drive) {
    return static_cast<char>('A' + drive);
}

// Tests the raw bytes, so a single non-zero byte in any field makes the medium count as
// identified.
bool AllZero(const MediumId& id) {
    const auto* p = reinterpret_cast<const uint8_t*>(&id);
    return std::all_of(p, p + sizeof id, [](uint8_t b) { return b == 0; });
}

// Leaves room for the closing zero: an 8-byte field takes at most 7 characters. The bytes after
// the text are cleared too, which AllZero depends on.
void CopyText(char* to, size_t size, const std::string& text) {
    std::memset(to, 0, size);
    std::memcpy(to, text.data(), std::min(size - 1, text.size()));
}

// A drive-letter path with '\' as '/', "." and ".." resolved and doubled
// separators removed: what a full-path query of the system gives.
std::string FullLetterPath(const char* path) {
    // Skips the letter and colon, so the caller must have checked the path with HasLetter.
    std::string rest(path + 2);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::vector<std::string> parts;
    size_t at = 0;
    // Each round takes one part up to the next slash. After the last part, at becomes size + 1,
    // which ends the loop.
    while (at <= rest.size()) {
        size_t slash = rest.find('/', at);
        if (slash == std::string::npos)
            slash = rest.size();
        std::string part = rest.substr(at, slash - at);
        // ".." drops the part before it and does nothing at the root: "C:\music\a\..\b.mp3" gives
        // "C:/music/b.mp3", and "C:\..\b.mp3" gives "C:/b.mp3".
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string full{path[0], ':'};
    for (const std::string& p : parts)
        full += "/" + p;
    // A bare root keeps its slash, so "C:" and "C:\." both give "C:/".
    if (parts.empty())
        full += "/";
    return full;
}

// The test of path[0] comes first, so an empty string is never read past its end.
bool HasLetter(const char* path) {
    return path[0] && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Counts one timed call for as long as it lives.
class CounterScope {
public:
    explicit CounterScope(CPerfCounter& c) : c_(c) { c_.Start(); }
    ~CounterScope() { c_.Stop(); }

private:
    CPerfCounter& c_;
};

} // namespace

// A manual-reset event stays set until Reset, while the other kind is cleared by the one wait that
// it releases.
CEvent::CEvent(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

// Notified under the lock: a waiter may destroy the event as soon as its
// wait returns.
void CEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    // Wakes all waiters even for an event that clears itself: each tests set_ again under the
    // lock, so only one gets through and the others go on waiting.
    cv_.notify_all();
}

void CEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

// Returns at once when the event is already set, so a Set that came before the wait is not lost.
void CEvent::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
    if (!manual_)
        set_ = false;
}

// Takes the event as Wait does, clearing it unless it is manual-reset, but returns false instead
// of blocking.
bool CEvent::TryWait() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!set_)
        return false;
    if (!manual_)
        set_ = false;
    return true;
}

// Only looks: unlike TryWait, it leaves the event set for whoever waits on it.
bool CEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

// A drive's fill thread with its queue of messages.
class FillThread {
public:
    explicit FillThread(const std::atomic<int32_t>* mediumPresent) : medium_(mediumPresent) {
        CEvent started(false);
        // Started in the constructor's body, when all members are initialized. The thread uses the
        // local event by reference, so the constructor must wait for it before returning.
        thread_ = std::thread([this, &started] { Run(&started); });
        started.Wait();
    }
    ~FillThread() {
        // The quit message goes to the end of the queue, so requests posted before it are still
        // carried out and their waiters released. It is a member and marked in place, so stopping
        // needs no allocation and Run does not delete it.
        quit_.msg = WM_FILL_QUIT;
        quit_.inPlace = true;
        Post(&quit_);
        thread_.join();
    }
    // Queues the message without allocating: the queue runs through the
    // messages themselves.
    void Post(FillMessage* m) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Clears the link left from an earlier use of a message in place. A message that is
            // still queued must not be posted again, since this would cut off those behind it.
            m->next = nullptr;
            (tail_ ? tail_->next : head_) = m;
            tail_ = m;
        }
        cv_.notify_one();
    }
    int32_t Granted() const { return granted_.load(); }

private:
    // Runs on the fill thread itself, because gettid names the calling thread. current_ records
    // what was asked for, granted_ what the system accepted.
    void SetPriority(int32_t priority) {
        current_ = priority;
        // A priority the system refuses leaves the thread as it was.
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), NiceOf(priority)) == 0)
            granted_ = priority;
    }

    // Takes messages in the order they were posted until the quit message. The first priority is
    // set before the started event, so Granted already has its outcome when the constructor
    // returns.
    void Run(CEvent* started) {
        SetPriority(kFillAboveNormal);
        started->Set();
        while (true) {
            FillMessage* message = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The condition is tested again after each wake-up, so one without a message does
                // no harm.
                cv_.wait(lock, [this] { return head_ != nullptr; });
                message = head_;
                head_ = message->next;
                // Without this, the next Post would link its message to one that has already left
                // the queue, and it would never be seen.
                if (!head_)
                    tail_ = nullptr;
            }
            // Works from a copy, so a message from the heap can be deleted at once. One in place
            // stays with its owner.
            const FillMessage m = *message;
            if (!m.inPlace)
                delete message;
            if (m.msg == WM_FILL_QUIT)
                return;
            CEvent* event = nullptr;
            {
                // The timing ends before the event is set, so a waiter sees the count.
                CounterScope timing(gFillThreadCounter);
                ReplyRecord* reply = m.reply;
                // Compares with the priority last asked for, not the one granted, so a refused
                // priority is not tried again for each message.
                if (reply->priority != current_)
                    SetPriority(reply->priority);
                int32_t result = kStreamOk;
                if (m.msg == WM_FILL_READ) {
                    auto* request = static_cast<ReadRequest*>(m.wparam);
                    // Checked for each message, since the medium may have gone after the request
                    // was queued.
                    if (medium_->load() == 0) {
                        // The medium is gone: the voice hears silence and goes on.
                        std::unique_lock<FillMutex> lock;
                        if (request->mutex)
                            lock = std::unique_lock<FillMutex>(*request->mutex);
                        std::memset(request->buffer, 0, request->bytes);
                        result = kStreamNoVolume;
                    } else {
                        std::unique_lock<FillMutex> lock;
                        // The buffer's mutex, if there is one, is locked before Read, which is
                        // also handed the mutex itself. ReadSync passes none.
                        if (request->mutex)
                            lock = std::unique_lock<FillMutex>(*request->mutex);
                        result = reply->stream->Read(request->position, request->bytes,
                                                     request->buffer, request->mutex);
                    }
                    // A read request in place is part of its StreamRequest and must not be freed
                    // here.
                    if (!m.inPlace)
                        delete request;
                } else if (m.msg == WM_FILL_READ_ALL) {
                    auto* whole = static_cast<WholeRead*>(m.wparam);
                    result = medium_->load() == 0
                                 ? kStreamNoVolume
                                 : reply->stream->ReadAll(whole->buffer, whole->size);
                    delete whole;
                }
                if (reply->result)
                    *reply->result = result;
                // Fetched before the reply is deleted, and set only after the result is written
                // and the payload freed, so a waiter finds everything finished.
                event = reply->event;
                if (!m.inPlace)
                    delete reply;
            }
            // A message in place may be posted again from here on.
            event->Set();
        }
    }

    // Points to the drive's own mediumPresent, so the thread must end before that drive entry
    // does.
    const std::atomic<int32_t>* medium_;
    std::mutex mutex_;
    std::condition_variable cv_;
    FillMessage* head_ = nullptr;
    FillMessage* tail_ = nullptr;
    FillMessage quit_;
    std::thread thread_;
    // Touched by the fill thread alone, so it needs no lock. granted_ is atomic because other
    // threads ask for it.
    int32_t current_ = -1;
    std::atomic<int32_t> granted_{kFillNormal};
};

CMediaIO::CMediaIO()
    : CMediaIO(GetStudioProfileInt("AudioFileManager", "SeekFloppyOnStart", 0) != 0) {}

// The change listener is installed only after the scan, so no drive change reaches a table that is
// half filled.
CMediaIO::CMediaIO(bool seekFloppy) {
    table_ = &platform::Drives();
    // The CD extraction layer is part of the program.
    aspi_ = 1;
    ScanDrives(seekFloppy);
    table_->setChangeListener([this](char letter, platform::DriveChange change) {
        DevBroadcastVolume volume;
        // Turns the letter into the bit that OnDeviceChange turns back into a number: 'D' or 'd'
        // gives 1 << 3, and so drive 3.
        volume.unitMask = 1u << (std::toupper(static_cast<unsigned char>(letter)) - 'A');
        OnDeviceChange(static_cast<uint32_t>(change), &volume);
    });
}

CMediaIO::~CMediaIO() {
    // Removed first, so that the table no longer calls into an object whose drives are being taken
    // down.
    table_->setChangeListener({});
    for (MediaDrive& d : drives_) {
        // The fill thread finishes its queued reads before it ends, and they may still use the CD
        // drive, so it goes before the CD handle.
        d.fill.reset();
        d.cd.reset();
    }
    if (gMediaIO == this)
        gMediaIO = nullptr;
}

// Counts CD drives in two ways: cdRomCount_ takes each drive of that type, while cdIndex moves on
// only for those that could be opened. The stored settings are numbered by cdIndex.
void CMediaIO::ScanDrives(bool seekFloppy) {
    cdRomCount_ = 0;
    int cdIndex = 0;
    for (int drive = 0; drive < kMediaDrives; ++drive) {
        platform::Drive d;
        if (!table_->lookup(Letter(drive), &d))
            continue;
        // Drive 0 is checked for a medium only when seekFloppy is set. The other drives are always
        // checked.
        SetUpDrive(drive, drive != 0 || seekFloppy);
        if (drives_[drive].driveType == platform::DriveType::CdRom) {
            ++cdRomCount_;
            if (drives_[drive].cd) {
                ApplyStoredCdSettings(cdIndex, drive);
                ++cdIndex;
            }
        }
    }
    cdMapCount_ = cdIndex;
}

// Also runs again when a device arrives. The fill thread is made once and kept, while the type and
// root path are taken anew.
void CMediaIO::SetUpDrive(int drive, bool checkVolume) {
    MediaDrive& m = drives_[drive];
    platform::Drive d;
    table_->lookup(Letter(drive), &d);
    std::snprintf(m.rootPath, sizeof m.rootPath, "%c:/", static_cast<char>('a' + drive));
    m.driveType = d.type;
    if (d.type == platform::DriveType::CdRom && !d.device.empty() && m.openStreams == 0 &&
        (!m.cd || m.cd->device() != d.device)) {
        // Opened again only when the device has changed and no stream is open, because open
        // streams were given the old handle. The drive's current settings are then passed to the
        // new handle.
        m.cd = platform::CdDrive::Open(d.device);
        if (m.cd)
            m.cd->setSettings(m.info);
    }
    if (!m.fill)
        m.fill = std::make_unique<FillThread>(&m.mediumPresent);
    if (checkVolume)
        CheckVolume(drive);
}

// Asks the table and the CD drive first and takes the lock only to store the result, so GetVolume
// and HoldsVolume do not wait for a slow drive.
void CMediaIO::CheckVolume(int drive) {
    if (drive < 0 || drive >= kMediaDrives)
        return;
    MediaDrive& m = drives_[drive];
    platform::Drive d;
    const bool listed = table_->lookup(Letter(drive), &d);
    platform::VolumeInfo v;
    const bool folder = listed && table_->volumeInfo(Letter(drive), &v);
    MediumId id{};
    bool present = folder;
    if (folder) {
        CopyText(id.label, sizeof id.label, v.label);
        id.serial = v.serial;
        CopyText(id.fileSystem, sizeof id.fileSystem, v.fileSystem);
    }
    if (m.cd && listed) {
        m.cd->refresh();
        if (m.cd->hasDisc()) {
            // A mounted folder's label, serial and file system take precedence, and the disc's own
            // serve only when there is no folder. The disc data is added in both cases.
            if (!folder) {
                CopyText(id.label, sizeof id.label, m.cd->discLabel());
                id.serial = m.cd->discSerial();
                CopyText(id.fileSystem, sizeof id.fileSystem, "CDFS");
            }
            m.cd->discData(id.discData);
            present = true;
        }
    }
    std::lock_guard<std::mutex> lock(volumeLock_);
    // With no medium present the last identity stays in place, so volume means something only
    // together with mediumPresent.
    if (present)
        m.volume = id;
    m.mediumPresent = present ? 1 : 0;
}

bool CMediaIO::IsCdDrive(int drive) const {
    return drive >= 0 && drive < kMediaDrives &&
           drives_[drive].driveType == platform::DriveType::CdRom;
}

int32_t CMediaIO::IsMediaPresent(int drive) const {
    if (drive < 0 || drive >= kMediaDrives)
        return 0;
    return drives_[drive].mediumPresent.load();
}

// Returns a copy made under the lock. It may describe a medium that has since been removed;
// IsMediaPresent tells.
MediumId CMediaIO::GetVolume(int drive) const {
    if (drive < 0 || drive >= kMediaDrives)
        return MediumId{};
    std::lock_guard<std::mutex> lock(volumeLock_);
    return drives_[drive].volume;
}

// Gives the last priority the system accepted, which can differ from the one last requested, or -1
// for a drive without a fill thread.
int32_t CMediaIO::GetFillPriority(int drive) const {
    if (drive < 0 || drive >= kMediaDrives || !drives_[drive].fill)
        return -1;
    return drives_[drive].fill->Granted();
}

intptr_t CMediaIO::OnDeviceChange(uint32_t event, const void* data) {
    int drive = -1;
    // Only these events are taken to carry volume data, so data is not looked at for any other.
    const bool deviceEvent = (event >= 0x8000 && event <= 0x8005) || event == 0xFFFF;
    if (deviceEvent && data) {
        const auto* v = static_cast<const DevBroadcastVolume*>(data);
        // Takes the lowest drive in the mask: 0x18 names drives 3 and 4, and only 3 is handled.
        // The test for zero is needed because __builtin_ctz is undefined there.
        if (v->deviceType == kDbtDevTypVolume && v->unitMask != 0)
            drive = __builtin_ctz(v->unitMask);
    }
    if (event == kDbtQueryChangeConfig)
        return kBroadcastQueryDeny;
    // Without a usable drive, a device event gets -1 and any other message 1.
    if (drive < 0 || drive >= kMediaDrives)
        return deviceEvent ? -1 : 1;
    // Removal is refused while streams are open on the drive. CloseStream brings the count down
    // again.
    if (event == kDbtDeviceQueryRemove && drives_[drive].openStreams > 0)
        return kBroadcastQueryDeny;
    if (event == kDbtDeviceArrival || event == kDbtDeviceRemoveComplete) {
        // An arrival may bring another device under the same letter, so the drive is set up again
        // first. The volume check is left to the call below, which also serves removals.
        if (event == kDbtDeviceArrival)
            SetUpDrive(drive, false);
        CheckVolume(drive);
        PostMainWindow(WM_DRIVE_VOLUME_CHANGED, static_cast<uintptr_t>(drive), 0);
    }
    return 1;
}

bool CMediaIO::GetTrackCount(int drive, int32_t* count) const {
    *count = 0;
    if (drive < 0 || drive >= kMediaDrives || !drives_[drive].cd)
        return false;
    *count = drives_[drive].cd->trackCount();
    return true;
}

// trackIndex counts from 0 and the disc's tracks from 1. A track whose information cannot be read
// counts as not audio.
bool CMediaIO::IsAudioTrack(int drive, int trackIndex) const {
    if (drive < 0 || drive >= kMediaDrives || !drives_[drive].cd)
        return false;
    platform::CdTrackInfo info;
    return drives_[drive].cd->trackInfo(trackIndex + 1, &info) && info.dataTrack == 0;
}

// Lists the start of each track and then the end of the last, each moved by the lead-in. Tracks at
// 0 and 15000, the last 5000 sectors long, give 0, 15000 and 20000, each plus kCdLeadInSectors.
// One unreadable track makes the whole text empty.
std::string CMediaIO::GetTrackOffsets(int drive) const {
    int32_t count = 0;
    if (!GetTrackCount(drive, &count) || count <= 0)
        return {};
    std::string text;
    platform::CdTrackInfo info;
    for (int32_t t = 1; t <= count; ++t) {
        if (!drives_[drive].cd->trackInfo(t, &info))
            return {};
        text += std::to_string(info.startSector + platform::kCdLeadInSectors) + " ";
    }
    // info still holds the last track here. The early return for a count of 0 makes sure that it
    // was filled.
    text += std::to_string(info.startSector + info.lengthSectors + platform::kCdLeadInSectors);
    return text;
}

int32_t CMediaIO::GetCdDriveCount() const {
    return cdMapCount_;
}

CdDriveDescriptor CMediaIO::DescriptorOf(int drive) const {
    CdDriveDescriptor d;
    // Borrowed from the drive's entry: SetUpDrive can replace the CD handle while no stream is
    // open, so a descriptor should not be kept for long.
    d.drive = drives_[drive].cd.get();
    d.info = drives_[drive].info;
    d.flag = drives_[drive].cdFlag;
    return d;
}

// n counts only drives with an open CD handle, from 0: with handles at drives 3 and 5, n = 1 finds
// drive 5. Either output may be null.
bool CMediaIO::FindCdDrive(int n, int* drive, CdDriveDescriptor* descriptor) const {
    int seen = 0;
    for (int i = 0; i < kMediaDrives; ++i) {
        if (!drives_[i].cd)
            continue;
        if (seen++ == n) {
            if (drive)
                *drive = i;
            if (descriptor)
                *descriptor = DescriptorOf(i);
            return true;
        }
    }
    return false;
}

namespace {

// Ties a profile key to a field, so that loading and storing go through the same list and cannot
// drift apart.
struct CdSettingKey {
    const char* key;
    int32_t platform::CdReadSettings::*field;
};

constexpr CdSettingKey kCdSettingKeys[] = {
    {"drivenum", &platform::CdReadSettings::driveNumber},
    {"lazyCheck", &platform::CdReadSettings::lazyCheck},
    {"maxSektors", &platform::CdReadSettings::maxSectors},
    {"syncSectors", &platform::CdReadSettings::syncSectors},
    {"mode", &platform::CdReadSettings::mode},
    {"speed", &platform::CdReadSettings::speed},
    {"da_test", &platform::CdReadSettings::daTest},
    {"SpinUpMode", &platform::CdReadSettings::spinUpMode},
    {"SpinUpTime", &platform::CdReadSettings::spinUpTime},
    {"useLastReadable", &platform::CdReadSettings::useLastReadable},
    {"useC2", &platform::CdReadSettings::useC2},
    {"spinDown", &platform::CdReadSettings::spinDown},
};

std::string CdSection(int cdIndex) {
    return "DAC_DRIVE" + std::to_string(cdIndex);
}

} // namespace

// Only the first four CD drives, 0 to 3, have a stored section.
void CMediaIO::ApplyStoredCdSettings(int cdIndex, int drive) {
    MediaDrive& m = drives_[drive];
    if (cdIndex > 3)
        return;
    const std::string section = CdSection(cdIndex);
    // The section belongs to another drive or does not exist yet. Its values must not reach this
    // drive, so it is overwritten with the drive's current ones.
    if (GetStudioProfileInt(section, "drivenum", -1) != drive) {
        m.info.driveNumber = drive;
        StoreCdSettings(cdIndex, m);
        return;
    }
    platform::CdReadSettings s = m.info;
    // A missing key keeps the value the field already has.
    for (const CdSettingKey& k : kCdSettingKeys)
        s.*k.field = static_cast<int32_t>(GetStudioProfileInt(section, k.key, s.*k.field));
    m.info = s;
    m.cdFlag = s.lazyCheck;
    m.cd->setSettings(s);
    // 0 leaves the drive at its own speed.
    if (s.speed != 0)
        m.cd->setSpeed(static_cast<uint32_t>(s.speed));
}

void CMediaIO::StoreCdSettings(int cdIndex, const MediaDrive& m) const {
    if (cdIndex < 0 || cdIndex > 3)
        return;
    const std::string section = CdSection(cdIndex);
    platform::CdReadSettings s = m.info;
    // The flag has no key of its own: it is stored under lazyCheck, from where
    // ApplyStoredCdSettings takes it back.
    s.lazyCheck = m.cdFlag;
    bool ok = true;
    // Goes on after a failed write, so the other keys are still attempted and the user sees one
    // message at most.
    for (const CdSettingKey& k : kCdSettingKeys)
        ok &= platform::ProfileWriteInt(StudioIniPath(), section, k.key, s.*k.field);
    if (!ok)
        MessageBoxStr("The settings could not be written to " + StudioIniPath() + ".");
}

bool CMediaIO::SetCdDriveInfo(int cdIndex, int drive, const platform::CdReadSettings& info,
                              int32_t spin, int32_t flag) {
    if (drive < 0 || drive >= kMediaDrives || !aspi_)
        return false;
    MediaDrive& m = drives_[drive];
    // Settings are not changed under a running stream; the caller gets false and nothing is
    // stored.
    if (!m.cd || m.openStreams > 0)
        return false;
    m.info = info;
    // The drive number and speed in info are ignored in favour of drive and spin.
    m.info.driveNumber = drive;
    m.info.speed = spin;
    m.cd->setSettings(m.info);
    m.cd->setSpeed(static_cast<uint32_t>(spin));
    m.cdFlag = flag;
    StoreCdSettings(cdIndex, m);
    return true;
}

// Compares serial and label only, not the file system or disc data. Presence is tested first
// because the identity of a removed medium stays stored.
bool CMediaIO::HoldsVolume(int drive, const MediumId& id) const {
    if (!IsMediaPresent(drive))
        return false;
    std::lock_guard<std::mutex> lock(volumeLock_);
    const MediumId& v = drives_[drive].volume;
    return v.serial == id.serial && std::strncmp(v.label, id.label, sizeof v.label) == 0;
}

int32_t CMediaIO::OpenStream(FileEntry* entry, StreamRecord* record, const WaveFormatEx* target) {
    if (!entry || !record)
        return kStreamInvalid;
    if (entry->fileType == kFileTypeNone)
        return kStreamInvalid;
    if (entry->fileType == kFileTypeUnplayable)
        return kStreamUnsupported;
    CounterScope timing(gFileIoCounter);
    int drive = GetEntryDriveNumber(entry);
    if (drive < 0 || drive >= kMediaDrives)
        return kStreamInvalid;
    // An entry that recorded no identity (a medium without one) is held by
    // its own drive whenever that has a medium.
    const bool noIdentity = AllZero(entry->medium);
    const bool holds = noIdentity ? IsMediaPresent(drive) != 0 : HoldsVolume(drive, entry->medium);
    if (!holds) {
        const platform::DriveType type = drives_[drive].driveType;
        const bool movable =
            type == platform::DriveType::CdRom || type == platform::DriveType::Removable;
        // Only CD and removable media are looked for in other drives. An entry without an identity
        // cannot be searched for, since there is nothing to compare.
        if (noIdentity || !movable)
            return kStreamNoVolume;
        int found = -1;
        for (int i = 0; i < kMediaDrives && found < 0; ++i) {
            const platform::DriveType t = drives_[i].driveType;
            if ((t == platform::DriveType::CdRom || t == platform::DriveType::Removable) &&
                HoldsVolume(i, entry->medium))
                found = i;
        }
        if (found < 0)
            return kStreamNoVolume;
        // Changes the entry itself: if its disc is now in drive 4, "d:/a.mp3" becomes "e:/a.mp3",
        // and later opens go straight there.
        SetEntryDrive(found, entry);
        drive = found;
    }
    auto* stream = new (std::nothrow) CConvertStream;
    if (!stream)
        return kStreamNoMemory;
    // Without a target format the stream is converted to 44100 Hz stereo, which
    // UpdateEntryPlayTime relies on.
    const WaveFormatEx format = target ? *target : MakePcmWaveFormat(44100, 2);
    const CdDriveDescriptor cd = DescriptorOf(drive);
    if (stream->Open(static_cast<uint8_t>(drive), entry->path.c_str(), format, &cd) != kStreamOk) {
        delete stream;
        record->stream = nullptr;
        return kStreamCannotOpen;
    }
    // Counted only once the stream is open, and taken back by CloseStream, so each opened stream
    // must be closed there and not just deleted.
    ++drives_[drive].openStreams;
    record->format = format;
    record->readSize = stream->GetReadSize();
    record->stream = stream;
    return kStreamOk;
}

void CMediaIO::CloseStream(CConvertStream* stream) {
    if (!stream)
        return;
    CounterScope timing(gFileIoCounter);
    // Read before the stream is deleted, as the count below needs it.
    const uint8_t drive = stream->GetDrive();
    stream->Close();
    delete stream;
    if (drive < kMediaDrives && drives_[drive].openStreams > 0)
        --drives_[drive].openStreams;
}

uint32_t CMediaIO::GetStreamLength(CConvertStream* stream) const {
    return stream ? stream->GetLength() : 0;
}

// On success the message, payload and reply pass to the fill thread. On any error they stay with
// the caller, who must free them.
int32_t CMediaIO::PostToFill(CConvertStream* stream, uint32_t msg, void* wparam, void* reply) {
    const uint8_t drive = stream->GetDrive();
    if (drive >= kMediaDrives || !drives_[drive].fill)
        return kStreamThreadError;
    auto* message = new (std::nothrow) FillMessage{msg, wparam, static_cast<ReplyRecord*>(reply)};
    if (!message)
        return kStreamNoMemory;
    drives_[drive].fill->Post(message);
    return kStreamOk;
}

// Allocates nothing: the message, read and reply all lie inside the request. The request and its
// buffer must therefore stay alive and unused until readyEvent is set.
int32_t CMediaIO::RequestRead(CConvertStream* stream, StreamRequest* request, int32_t priority) {
    if (!stream || !request || !request->fillBuffer || request->size == 0 || !request->readyEvent)
        return kStreamInvalid;
    const uint8_t drive = stream->GetDrive();
    if (drive >= kMediaDrives || !drives_[drive].fill)
        return kStreamThreadError;
    request->read = {request->nextFilePosition, request->size, request->fillBuffer,
                     request->fillMutex};
    // No place for a result is given, so the caller learns that the read has ended but not how it
    // went.
    request->reply = {stream, request->readyEvent, priority, nullptr};
    request->message = {WM_FILL_READ, &request->read, &request->reply, nullptr, true};
    // Reset only once the post cannot fail: a refused request must leave the
    // event set, or whoever frees the buffers would wait for it for ever.
    request->readyEvent->Reset();
    drives_[drive].fill->Post(&request->message);
    return kStreamOk;
}

// Takes over the payload in every case, even a null one from a failed allocation. It must not run
// on the same drive's fill thread, which would then wait for itself.
int32_t CMediaIO::FillAndWait(CConvertStream* stream, uint32_t msg, void* payload, int32_t priority,
                              int32_t* result) {
    const auto freePayload = [msg, payload] {
        if (msg == WM_FILL_READ)
            delete static_cast<ReadRequest*>(payload);
        else
            delete static_cast<WholeRead*>(payload);
    };
    CEvent done(false);
    auto* reply = new (std::nothrow) ReplyRecord{stream, &done, priority, result};
    if (!payload || !reply) {
        freePayload();
        delete reply;
        return kStreamNoMemory;
    }
    if (int32_t r = PostToFill(stream, msg, payload, reply)) {
        freePayload();
        delete reply;
        return r;
    }
    // The event and the result live on the callers' stacks, so this wait has to last until the
    // fill thread has finished with both.
    done.Wait();
    return kStreamOk;
}

int32_t CMediaIO::ReadSync(CConvertStream* stream, uint32_t position, uint32_t bytes, void* buffer,
                           int32_t priority) {
    if (!stream || !buffer || bytes == 0)
        return kStreamInvalid;
    int32_t result = kStreamOk;
    auto* read =
        new (std::nothrow) ReadRequest{position, bytes, static_cast<uint8_t*>(buffer), nullptr};
    if (int32_t r = FillAndWait(stream, WM_FILL_READ, read, priority, &result))
        return r;
    // Here the read's own outcome comes back, such as kStreamNoVolume for a buffer filled with
    // silence.
    return result;
}

int32_t CMediaIO::ReadWholeStream(CConvertStream* stream, uint8_t** buffer, uint32_t* size,
                                  int32_t priority) {
    if (!stream || !buffer)
        return kStreamInvalid;
    CounterScope timing(gFileIoCounter);
    int32_t result = kStreamOk;
    if (int32_t r = FillAndWait(stream, WM_FILL_READ_ALL,
                                new (std::nothrow) WholeRead{buffer, size}, priority, &result))
        return r;
    // Any failure of the read itself becomes kStreamIncomplete. Failures to allocate or post were
    // returned above with their own codes.
    return result == 0 ? kStreamOk : kStreamIncomplete;
}

void CMediaIO::ReportOpenError(int32_t result, const FileEntry* entry) const {
    std::string text;
    int id = 0;
    if (result == kStreamNoVolume && entry) {
        const int drive = GetEntryDriveNumber(entry);
        const bool cd = IsCdDrive(drive);
        id = !cd                                   ? IDS_MEDIUM_NOT_FOUND
             : entry->fileType == kFileTypeCdTrack ? IDS_CD_TRACK_NOT_FOUND
                                                   : IDS_CD_NOT_FOUND;
        // One byte longer than the 32 copied, so the label always ends in a zero.
        char label[33] = {};
        std::memcpy(label, entry->medium.label, 32);
        char line[1024];
        // The three texts must take their arguments in this order: label, serial number, title.
        std::snprintf(line, sizeof line, LoadResString(id), label,
                      static_cast<int>(entry->medium.serial), entry->title.c_str());
        text = line;
    } else if (entry && (result == kStreamInvalid || result == kStreamUnsupported ||
                         result == kStreamCannotOpen)) {
        id = IDS_CANNOT_OPEN_SONG;
        char line[1024];
        std::snprintf(line, sizeof line, LoadResString(id), entry->path.c_str());
        text = line;
    } else {
        // id stays 0 here, which selects the plain message box below.
        text = GetStreamResultText(result);
        if (entry)
            text += std::string(": ") + entry->path;
    }
    if (StudioShell* shell = GetStudioShell()) {
        if (id)
            shell->MessageBoxId(id, text);
        else
            shell->MessageBoxStr(text);
    }
}

// Returns 0 on failure, 1 for a path with a letter, and the length of the resulting path for a
// path of this system. All failures come before ClearFileEntry, so the entry then keeps its old
// contents. A path with a letter is not checked for existence.
int32_t CMediaIO::FillFileEntry(const char* path, FileEntry* entry) {
    if (!path || !entry || !*path)
        return 0;
    std::string full;
    int32_t result = 1;
    if (HasLetter(path)) {
        full = FullLetterPath(path);
    } else {
        // A path of this system, in the code page of the program's texts
        // (the file system has it in UTF-8): found as the file it names, and
        // given the letter of the drive that holds it.
        std::error_code ec;
        std::filesystem::path p =
            std::filesystem::absolute(platform::Utf8FromCp1252(path), ec).lexically_normal();
        if (ec || !std::filesystem::exists(p, ec))
            return 0;
        const std::string linux = platform::Cp1252FromUtf8(p.string());
        const char letter = table_->letterOf(linux);
        platform::Drive d;
        if (!letter || !table_->lookup(letter, &d))
            return 0;
        // Cuts off the drive's folder: with drive D at "/media/cd", "/media/cd/a.mp3" leaves
        // "/a.mp3", and so "D:/a.mp3" with a result of 8. For the root folder nothing is cut, as
        // its slash is needed.
        std::string rest = linux.substr(d.folder == "/" ? 0 : d.folder.size());
        if (rest.empty() || rest[0] != '/')
            rest.insert(rest.begin(), '/');
        const std::optional<std::string> named = platform::Utf8ToCodePage(rest);
        if (!named)
            return 0;
        full = std::string{letter, ':'} + *named;
        result = static_cast<int32_t>(full.size());
    }
    if (full.size() > kEntryTextChars)
        return 0;
    ClearFileEntry(entry);
    SetEntryText(entry->path, full);
    const size_t slash = full.find_last_of('/');
    const std::string name = slash == std::string::npos ? full.substr(2) : full.substr(slash + 1);
    SetEntryText(entry->name, name);
    const size_t dot = name.find_last_of('.');
    // Only the last extension is dropped: "song.live.mp3" gets the title "song.live".
    SetEntryText(entry->title, dot == std::string::npos ? name : name.substr(0, dot));
    const int drive = GetEntryDriveNumber(entry);
    if (drive >= 0 && drive < kMediaDrives)
        entry->medium = GetVolume(drive);
    // Also sets the file type from the extension. The results of this call and the next are
    // ignored, so a file without a length or tags still makes a valid entry.
    UpdateEntryPlayTime(entry);
    ReadFileTags(entry);
    return result;
}

bool CMediaIO::UpdateEntryPlayTime(FileEntry* entry) {
    if (!GetFileEntryType(entry))
        return false;
    const int drive = GetEntryDriveNumber(entry);
    if (drive < 0 || drive >= kMediaDrives || !IsMediaPresent(drive)) {
        entry->playTime = 0;
        return false;
    }
    // -1 stands for an unknown length, so that a length of 0 can still count as a success at the
    // end.
    int64_t ms = -1;
    if (entry->fileType == kFileTypeMpeg) {
        uint64_t mp3 = 0;
        // Capped because playTime holds 32 bits.
        if (GetMp3PlayTime(entry->path.c_str(), &mp3))
            ms = static_cast<int64_t>(std::min<uint64_t>(mp3, UINT32_MAX));
    } else if (entry->fileType == kFileTypePlayList) {
        const std::string file = SystemFilePath(entry->path);
        if (!file.empty())
            ms = platform::ProfileReadInt(file, "LISTINFO", "Playtime", -1);
    }
    // An MP3 whose header gives no length (none found, or free format)
    // takes the decoded stream's, as every other file does.
    if (ms <= 0 && entry->fileType != kFileTypePlayList) {
        StreamRecord record;
        if (OpenStream(entry, &record, nullptr) == kStreamOk) {
            // The length is in bytes of the default format, 44100 samples * 2 channels * 2 bytes =
            // 176400 a second, so 352800 bytes give 2000 ms. The product is formed in 64 bits to
            // avoid overflow.
            ms = static_cast<int64_t>(record.stream->GetLength()) * 1000 / 176400;
            CloseStream(record.stream);
        }
    }
    entry->playTime = ms < 0 ? 0 : static_cast<uint32_t>(ms);
    return ms >= 0;
}

void CMediaIO::SetEntryDrive(int drive, FileEntry* entry) const {
    // A path of this system names its file wherever the medium is.
    if (entry && drive >= 0 && drive < kMediaDrives && HasLetter(entry->path.c_str()))
        entry->path[0] = static_cast<char>('a' + drive);
}

const char* GetStreamResultText(int32_t result) {
    // Indexed by the result code, so the order must follow the kStream values, and a new code
    // needs both a text here and a higher limit below.
    static const char* const texts[] = {
        "operation succeeded",
        "invalid parameter in function call",
        "audio file format not supported",
        "read request incomplete",
        "handle specified is invalid",
        "could not open file",
        "out of memory",
        "wait on specified handle failed",
        "unspecified error in multithreading",
        "ACM could not convert formats",
        "volume not in drive",
    };
    if (result < 0 || result > 10)
        return "unknown error code";
    return texts[result];
}

// Goes by the extension alone, in any case of letters, and does not open the file. On false the
// type is left as unplayable, which OpenStream reports as unsupported.
bool GetFileEntryType(FileEntry* entry) {
    if (!entry)
        return false;
    static const struct {
        const char* ext;
        int32_t type;
    } types[] = {{".wav", kFileTypeWave},     {".mp3", kFileTypeMpeg},  {".mpg", kFileTypeMpeg},
                 {".wma", kFileTypeMedia},    {".asf", kFileTypeMedia}, {".snd", kFileTypeMedia},
                 {".avi", kFileTypeMedia},    {".mov", kFileTypeMedia}, {".cda", kFileTypeCdTrack},
                 {".mpl", kFileTypePlayList}, {".ogg", kFileTypeMedia}, {".oga", kFileTypeMedia},
                 {".flac", kFileTypeMedia}};
    const char* dot = std::strrchr(entry->path.c_str(), '.');
    const char* slash = std::strrchr(entry->path.c_str(), '/');
    entry->fileType = kFileTypeUnplayable;
    // The dot must come after the last slash, so "c:/a.mp3/song" has no extension.
    if (dot && (!slash || dot > slash))
        for (const auto& t : types)
            if (strcasecmp(dot, t.ext) == 0)
                entry->fileType = t.type;
    return entry->fileType != kFileTypeNone && entry->fileType != kFileTypeUnplayable;
}

bool IsSetupFilePath(const char* path) {
    if (!path)
        return false;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // Compares just the first four characters from the dot, so "a.TVS" passes and so does
    // "a.tvs2". Both kinds of slash are checked because the path may not have been normalized.
    return dot && (!slash || dot > slash) && (!backslash || dot > backslash) &&
           strncasecmp(dot, ".tvs", 4) == 0;
}

int GetEntryDriveNumber(const FileEntry* entry) {
    return entry ? GetPathDriveNumber(entry->path.c_str()) : -1;
}

int CleanUpTagText(FileEntry* entry) {
    if (entry->songTitle[0]) {
        // The tag fields may fill their whole size without a closing zero. The copies are cleared
        // first and end properly as long as the fields are shorter than 32 bytes.
        char songTitle[32] = {}, artist[32] = {};
        std::memcpy(songTitle, entry->songTitle, sizeof entry->songTitle);
        std::memcpy(artist, entry->artist, sizeof entry->artist);
        SetEntryText(entry->title, std::string(artist) + " - " + songTitle);
    } else {
        // Without a song title the full file name is shown, extension included.
        SetEntryText(entry->title, entry->name);
    }
    return 1;
}

// The caller keeps ownership, and null is allowed to take the object out of use.
void SetMediaIO(CMediaIO* io) {
    gMediaIO = io;
}

CMediaIO* GetMediaIO() {
    return gMediaIO;
}

} // namespace studio
