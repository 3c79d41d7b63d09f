#pragma once

// The studio's layer over the recording library: the recorder list, the
// I/O parameters of the stand-in WIN.INI (~/.config/Tracvel/win.ini,
// section "DeviceIO"), the choice of a recorder, and one opened recorder
// with its configuration, disc tracks and write calls. Failures go to the
// library's error report and come back as false, null or -1.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cd/cd_recorder.h"
#include "studio/cd/cdr/cdr_bar.h"

namespace studio {

using platform::CdrDeviceEntry;
using platform::CdrDeviceList;
using platform::RecorderConf;
using platform::SessionDescriptor;

// The recording system the layer uses. Null chooses it from key
// "CdRecorder" of section "Options" (overridden by TRACVEL_CDR) when first
// needed. Setting one forgets the loaded recorder list.
void SetCdRecorderSystem(platform::CdRecorderSystem* system);
platform::CdRecorderSystem* CdRecorderSystemInUse();

// Picks one of several recorders; the dialogs give the selection dialog.
class CdrDriveChooser {
public:
    virtual ~CdrDriveChooser() = default;
    // The index of the chosen entry, or -1 when the user cancelled.
    virtual int Choose(const CdrDeviceList& list) = 0;
};
void SetCdrDriveChooser(CdrDriveChooser* chooser);

// ~/.config/Tracvel/win.ini, where the system-wide keys are read.
std::string CdrWinIniPath();

// The buffer handed to the library: "MaxBufferMemKB" clamped to 64 ..
// 1,048,576 KB, 0 or less meaning 3,072.
uint32_t CdrBufferKB(long value);

void SetCdrIoParams(CdrBar* bar);
// Loads the list once per process; false while it cannot be loaded.
bool LoadCdrDeviceList(CdrBar* bar);
const CdrDeviceList& CdrDevices();
// letter 0: the user's choice, 255: the first, else that drive letter.
const CdrDeviceEntry* SelectCdrDrive(CdrBar* bar, uint8_t letter);

// The library's error report of the last failure on handle: mode 5 asks
// retry or cancel (answer 4 retries); the answer.
int DevPrintErrorMessage(int32_t handle, int mode);
int ReportDevError(int32_t handle, int mode);

struct CDiscTrack {
    int32_t handle = -1;
    char letter = 0;
    uint8_t track = 0;   // entry byte 1
    uint8_t session = 0; // entry byte 0
    uint8_t control = 0; // entry byte 4
    uint8_t adr = 0;     // entry byte 3
    uint32_t length = 0; // entry word 12
    uint32_t start = 0;  // entry word 8
    CDiscTrack* next = nullptr;

    bool audio() const { return control >= 16 && control <= 19; }
};

class CCdRecorder {
public:
    CCdRecorder(CdrBar* bar, uint8_t letter);
    ~CCdRecorder();
    CCdRecorder(const CCdRecorder&) = delete;
    CCdRecorder& operator=(const CCdRecorder&) = delete;

    void Close();
    const RecorderConf* GetConf();
    CDiscTrack* GetDiscTracks();
    bool SetSpeed(uint32_t factor, bool simulate);
    bool BeginWrite();
    const SessionDescriptor* SetSession(const SessionDescriptor& descriptor);
    int64_t WriteAudio(const void* bytes, uint32_t count);
    int64_t WriteSilence(uint32_t count);
    bool CloseTrack();
    bool Finalise(bool keepOpen, const char* catalog);
    bool EndWrite();
    bool SelfTest(CdrBar* bar);

    bool isOpen() const { return open_; }
    int32_t handle() const { return handle_; }
    const CdrDeviceEntry& entry() const { return entry_; }
    uint8_t trackCount() const { return trackCount_; }
    bool writeOpen() const { return writeOpen_; }
    bool hasSession() const { return session_; }
    const std::string& status() const { return status_; }
    // The factor last set with SetSpeed, 0 before.
    uint32_t speedFactor() const { return speedFactor_; }

private:
    bool Open(CdrBar* bar, uint8_t letter);
    void DropTracks();
    void CacheConf(const RecorderConf* conf);

    bool open_ = false;
    int32_t handle_ = -1;
    CdrDeviceEntry entry_{};
    RecorderConf conf_{};
    bool hasConf_ = false;
    std::vector<platform::CdrTocEntry> toc_;
    bool hasToc_ = false;
    uint8_t trackCount_ = 0;
    CDiscTrack* tracks_ = nullptr;
    bool writeOpen_ = false;
    bool session_ = false;
    std::string status_;
    uint32_t speedFactor_ = 0;
};

} // namespace studio
