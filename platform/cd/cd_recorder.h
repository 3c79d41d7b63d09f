#pragma once

// The CD recording layer: recorders, their configuration and disc contents,
// and the writing of one session from its descriptor. Handles are signed
// 32-bit numbers, -1 on failure; other calls answer 0 on success. Three
// systems stand behind it: libburn on real recorders, an image recorder
// that writes discs as files into a folder, and the recording fake of
// platform/cd/testing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kCdrMaxDevices = 4;

struct CdrDeviceEntry {
    uint8_t host = 0;
    uint8_t target = 0;
    uint8_t unit = 0;
    char vendor[9] = {};
    char product[17] = {};
    char letter = 0;
};

struct CdrDeviceList {
    uint32_t count = 0;
    CdrDeviceEntry entries[kCdrMaxDevices];
};

// Capability flags of RecorderConf::capabilities.
enum CdrCapability : uint32_t {
    kCdrCapSpeed = 0x0002,
    kCdrCapSelfTest = 0x0008,
    kCdrCapMsbFirst = 0x0010,
    kCdrCapDao = 0x0080,
    kCdrCapIsrc = 0x0100,
    kCdrCapCatalog = 0x0200,
    kCdrCapCopy = 0x0400,
    kCdrCapGeneration = 0x0800,
    kCdrCapSubIndex = 0x1000,
    kCdrCapLastTrackField = 0x2000,
    kCdrCapDaoOpen = 0x4000,
};

inline constexpr uint8_t kCdrDiscProtected = 0x40;

struct RecorderConf {
    uint8_t firstTrack = 0;
    uint8_t lastTrack = 0;
    uint8_t firstSession = 0;
    uint8_t lastSession = 0;
    uint32_t writable = 0;
    uint32_t freeSectors = 0;
    uint8_t discType = 0; // 0 blank, 1 single session, 2 multisession, 3 bridge, 4 interactive
    uint8_t discFlags = 0;
    char vendor[9] = {};
    char product[17] = {};
    char version[5] = {};
    uint32_t cacheBytes = 0;
    uint32_t speed = 0;  // sectors per second, 75 per factor
    uint32_t speeds = 0; // bit k: (k + 1)x
    uint32_t simulate = 0;
    uint32_t capabilities = 0;
};

// One track of a disc's table of contents, indexed by track number.
struct CdrTocEntry {
    uint8_t session = 0; // byte 0
    uint8_t track = 0;   // byte 1
    uint8_t adr = 0;     // byte 3
    uint8_t control = 0; // byte 4; 16 to 19 an audio track
    uint32_t start = 0;  // word 8, sector
    uint32_t length = 0; // word 12, sectors
};

inline constexpr int kCdrMaxTracks = 99;
inline constexpr int kCdrMaxSubIndexes = 98;
inline constexpr size_t kTrackDescriptorBytes = 436;
inline constexpr size_t kSessionDescriptorBytes = 43208;

// Track descriptor flags.
inline constexpr uint32_t kTrackCopyBit = 0x10000;
inline constexpr uint32_t kTrackGeneration = 0x20000;
inline constexpr uint32_t kTrackBit21 = 0x200000;
inline constexpr uint32_t kTrackBit22 = 0x400000;
inline constexpr uint32_t kTrackPauseAudio = 0x800000;
// Adjustment flags the recorder sets.
inline constexpr uint8_t kTrackPauseChanged = 0x02 | 0x04;
inline constexpr uint8_t kTrackLengthChanged = 0x01 | 0x08;

struct TrackDescriptor {
    uint32_t length = 0; // sectors from the index point
    uint32_t extraPause = 0;
    uint32_t pause = 0;
    uint32_t lastField = 0;
    uint32_t flags = 0; // control byte, subindex count << 8, the bits above
    uint32_t subIndexes[kCdrMaxSubIndexes] = {};
    char isrc[13] = {};
    uint8_t adjusted = 0;
    uint8_t number = 0;

    uint32_t subIndexCount() const { return (flags >> 8) & 0xFF; }
};

struct SessionDescriptor {
    uint8_t dao = 0; // 0xFF disc at once
    uint8_t reserved = 0;
    uint8_t closing = 0; // 0 finalise, 1 close and keep open, 2 leave open / track at once
    char catalog[14] = {};
    uint32_t leadIn = 0;
    uint32_t leadOut = 0;
    uint32_t needed = 0;
    uint32_t available = 0;
    uint8_t firstTrack = 0;
    uint8_t trackCount = 0;
    TrackDescriptor tracks[kCdrMaxTracks];
};

// The descriptor's 43,208 bytes, field by field, little-endian.
std::vector<uint8_t> EncodeSessionDescriptor(const SessionDescriptor& d);
// False (d untouched) unless bytes holds exactly 43,208 bytes.
bool DecodeSessionDescriptor(const std::vector<uint8_t>& bytes, SessionDescriptor* d);

// The state after a call, for status reports.
struct CdrStatus {
    int32_t code = 0; // 0 no error
    std::string text;
};

class CdRecorderSystem {
public:
    virtual ~CdRecorderSystem() = default;

    virtual int DevGetDevList(CdrDeviceList* list) = 0;
    virtual int DevSetIOParms(int polled, int mode, uint32_t bufferBytes) = 0;
    virtual int DevMapLetter(char letter, uint8_t address[16]) = 0;
    virtual int32_t DevOpen(const uint8_t address[16]) = 0;
    // mode 2 for writing, 0 back to normal; the new handle, or -1.
    virtual int32_t DevReOpen(int32_t handle, int mode) = 0;
    virtual int DevClose(int32_t handle) = 0;
    // Owned by the system, valid until the next call on the handle.
    virtual const RecorderConf* DevGetConf(int32_t handle) = 0;
    virtual const std::vector<CdrTocEntry>* DevGetToc(int32_t handle) = 0;
    virtual int DevSetSpeed(int32_t handle, uint32_t factor, uint8_t simulate) = 0;
    virtual int DevSetSession(int32_t handle, const SessionDescriptor& descriptor) = 0;
    virtual const SessionDescriptor* DevGetSession(int32_t handle) = 0;
    virtual int64_t DevWrite(int32_t handle, const void* bytes, uint32_t count) = 0;
    // count bytes of silence.
    virtual int64_t DevLSeek(int32_t handle, uint32_t count) = 0;
    // mode 1 after a track's data, 0 when the writing ends.
    virtual int DevCloseTrack(int32_t handle, int mode) = 0;
    virtual int DevFinalise(int32_t handle, int keepOpen, const char* catalog) = 0;
    virtual int DevSelftest(int32_t handle) = 0;
    virtual int DevGetStatus(int32_t handle, CdrStatus* status) = 0;
};

inline constexpr char kStudioCdrEnv[] = "TRACVEL_CDR";

// The environment variable's value when set and not empty, else the
// profile's; empty becomes "auto".
std::string ResolveCdrChoice(const std::string& profileValue, const char* envName);
// "auto" (libburn), "image:FOLDER" or "none" (a system without recorders).
// An unknown choice gives none and a notice for the user.
std::unique_ptr<CdRecorderSystem> CreateCdRecorderSystem(const std::string& choice,
                                                         std::string& notice);

// The image recorder on a folder; its "recorder.ini" scripts it.
std::unique_ptr<CdRecorderSystem> CreateImageRecorder(const std::string& folder);
// libburn's recorders; each /dev/srN takes the drive letter the system's
// drive table gives it.
std::unique_ptr<CdRecorderSystem> CreateLibburnRecorder();
// No recorder at all: an empty list, every other call fails.
std::unique_ptr<CdRecorderSystem> CreateNullRecorder();

} // namespace platform
