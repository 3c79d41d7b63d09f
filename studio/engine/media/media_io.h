#pragma once

#include "platform/cd/cd_drive.h"
#include "platform/drives/drives.h"
#include "studio/engine/media/convert_stream.h"
#include "studio/engine/media/file_entry.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/studio_messages.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace studio {

inline constexpr int kMediaDrives = 26;

// Device-change events and their answers.
inline constexpr uint32_t kDbtQueryChangeConfig = 0x0017;
inline constexpr uint32_t kDbtDeviceArrival = 0x8000;
inline constexpr uint32_t kDbtDeviceQueryRemove = 0x8001;
inline constexpr uint32_t kDbtDeviceRemoveComplete = 0x8004;
inline constexpr uint32_t kDbtDevTypVolume = 2;
inline constexpr intptr_t kBroadcastQueryDeny = 0x424D5144;

// The data of a volume's device-change event.
struct DevBroadcastVolume {
    uint32_t size = sizeof(DevBroadcastVolume);
    uint32_t deviceType = kDbtDevTypVolume;
    uint32_t reserved = 0;
    uint32_t unitMask = 0; // bit n: drive n
    uint16_t flags = 0;
};

// An event a thread waits for: manual reset stays set until reset, auto
// reset lets one wait through and resets.
class CEvent {
public:
    explicit CEvent(bool manualReset, bool initiallySet = false);
    void Set();
    void Reset();
    void Wait();
    // A wait with time-out 0: true when the event was set (an auto-reset
    // event is then reset).
    bool TryWait();
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    const bool manual_;
    bool set_;
};

// What a fill thread is asked: a range to read (with the mutex to hold, or
// none for a synchronous read), and whom to tell.
struct ReadRequest {
    uint32_t position = 0;
    uint32_t bytes = 0;
    uint8_t* buffer = nullptr;
    FillMutex* mutex = nullptr;
};

struct ReplyRecord {
    CConvertStream* stream = nullptr;
    CEvent* event = nullptr;
    int32_t priority = 0;
    int32_t* result = nullptr; // null for a voice's request
};

// One message in a fill thread's queue. A message in place belongs with its
// records to the poster; the thread is done with it once it has set the
// reply's event.
struct FillMessage {
    uint32_t msg = 0;
    void* wparam = nullptr;
    ReplyRecord* reply = nullptr;
    FillMessage* next = nullptr;
    bool inPlace = false;
};

// A voice's request for the next fill of its buffer: the fill thread reads
// size bytes at the file position into the buffer, holding the fill mutex,
// and sets the ready event. The posted message lives here, so that the
// engine's tick allocates nothing to ask; a request is posted again only
// after its ready event is set.
struct StreamRequest {
    uint32_t nextFilePosition = 0;
    uint32_t size = 0;
    uint8_t* fillBuffer = nullptr;
    FillMutex* fillMutex = nullptr;
    CEvent* readyEvent = nullptr;
    ReadRequest read{};
    ReplyRecord reply{};
    FillMessage message{};
};

// What OpenStream fills for its caller.
struct StreamRecord {
    uintptr_t owner = 0;
    WaveFormatEx format;
    uint32_t readSize = 0;
    uint8_t* preloadBuffer = nullptr;
    uint32_t preloadSize = 0;
    CConvertStream* stream = nullptr;
};

// Fill priorities: 0 normal, 1 above normal, 2 highest.
enum : int32_t { kFillNormal = 0, kFillAboveNormal = 1, kFillHighest = 2 };

class FillThread;

// One drive letter of the manager.
struct MediaDrive {
    char rootPath[4] = {};
    platform::DriveType driveType = platform::DriveType::NoRoot;
    std::atomic<int32_t> openStreams{0};
    std::atomic<int32_t> mediumPresent{0};
    std::unique_ptr<platform::CdDrive> cd;
    platform::CdReadSettings info;
    int32_t cdFlag = 0;
    std::unique_ptr<FillThread> fill;
    // The volume identity, guarded by the manager's volume lock.
    MediumId volume{};
};

// The studio's manager of drives and audio streams: one fill thread per
// drive reads and converts audio on request.
class CMediaIO {
public:
    // Scans the drives of the program's drive table and listens to its
    // changes. seekFloppy: read drive A's volume at the scan
    // ([AudioFileManager] "SeekFloppyOnStart").
    explicit CMediaIO(bool seekFloppy);
    CMediaIO();
    virtual ~CMediaIO();
    CMediaIO(const CMediaIO&) = delete;
    CMediaIO& operator=(const CMediaIO&) = delete;

    void CheckVolume(int drive);
    bool IsCdDrive(int drive) const;
    int32_t IsMediaPresent(int drive) const;
    // GUI thread. The reply: -1 for an event without a volume drive, deny or
    // 1 (TRUE).
    intptr_t OnDeviceChange(uint32_t event, const void* data);

    bool GetTrackCount(int drive, int32_t* count) const;
    bool IsAudioTrack(int drive, int trackIndex) const;
    // "start+150 ... lead-out+150", or empty without a CD drive or tracks.
    std::string GetTrackOffsets(int drive) const;
    int32_t GetCdDriveCount() const;
    bool FindCdDrive(int n, int* drive, CdDriveDescriptor* descriptor) const;
    [[nodiscard]] bool SetCdDriveInfo(int cdIndex, int drive, const platform::CdReadSettings& info,
                                      int32_t spin, int32_t flag);

    [[nodiscard]] int32_t OpenStream(FileEntry* entry, StreamRecord* record,
                                     const WaveFormatEx* target);
    void CloseStream(CConvertStream* stream);
    uint32_t GetStreamLength(CConvertStream* stream) const;
    // Never waits: the request's ready event is reset, and set by the
    // drive's fill thread when the read is done. A refused request (a result
    // other than kStreamOk) leaves the event as it was.
    [[nodiscard]] int32_t RequestRead(CConvertStream* stream, StreamRequest* request,
                                      int32_t priority);
    [[nodiscard]] int32_t ReadSync(CConvertStream* stream, uint32_t position, uint32_t bytes,
                                   void* buffer, int32_t priority);
    [[nodiscard]] int32_t ReadWholeStream(CConvertStream* stream, uint8_t** buffer, uint32_t* size,
                                          int32_t priority);
    void ReportOpenError(int32_t result, const FileEntry* entry) const;

    [[nodiscard]] int32_t FillFileEntry(const char* path, FileEntry* entry);
    bool UpdateEntryPlayTime(FileEntry* entry);
    void SetEntryDrive(int drive, FileEntry* entry) const;

    // The drive's volume identity and its fill thread's granted priority
    // (-1 without a thread), for the settings pages and tests.
    MediumId GetVolume(int drive) const;
    int32_t GetFillPriority(int drive) const;

private:
    void ScanDrives(bool seekFloppy);
    void SetUpDrive(int drive, bool checkVolume);
    void ApplyStoredCdSettings(int cdIndex, int drive);
    void StoreCdSettings(int cdIndex, const MediaDrive& d) const;
    bool HoldsVolume(int drive, const MediumId& id) const;
    CdDriveDescriptor DescriptorOf(int drive) const;
    [[nodiscard]] int32_t PostToFill(CConvertStream* stream, uint32_t msg, void* wparam,
                                     void* reply);
    // Posts a read (whose payload it owns) and waits until the fill thread
    // has done it; the read's own result goes to result.
    [[nodiscard]] int32_t FillAndWait(CConvertStream* stream, uint32_t msg, void* payload,
                                      int32_t priority, int32_t* result);

    MediaDrive drives_[kMediaDrives];
    mutable std::mutex volumeLock_;
    int32_t cdRomCount_ = 0;
    uint32_t aspi_ = 1;
    int32_t cdMapCount_ = 0;
    platform::DriveTable* table_ = nullptr;
};

// The text of a result code.
const char* GetStreamResultText(int32_t result);
// Stores the entry's type code by its path's extension; true when playable.
bool GetFileEntryType(FileEntry* entry);
// Whether a path names a setup file: its extension's first four characters
// are ".tvs" in any case. Setups are not playable files, yet the play list
// and the decks take them.
bool IsSetupFilePath(const char* path);
// The drive of an entry from its path (GetPathDriveNumber); -1 for none.
int GetEntryDriveNumber(const FileEntry* entry);
// The display name from the tag's artist and title, or the file name.
int CleanUpTagText(FileEntry* entry);

// The program's manager (the application object owns it); null until set.
void SetMediaIO(CMediaIO* io);
CMediaIO* GetMediaIO();

} // namespace studio
