#pragma once

// Audio CD access over libcdio: a drive (a device such as /dev/sr0, read
// through libcdio-paranoia, or a BIN/CUE disc image that stands for a drive
// and is read straight), its table of contents, its audio sectors of 2,352
// bytes, and the reading parameters that the program stores per drive.
//
// Every call on a drive is serialised by the drive's own lock, so the GUI
// thread may ask for the table of contents while a fill thread reads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t kCdSectorBytes = 2352;
// Sectors of the lead-in before sector 0 of a disc's addresses.
inline constexpr int32_t kCdLeadInSectors = 150;

// Reading speeds in bytes per second: single speed, and the markers of a
// speed table's reserved entry and of the drive's maximum.
inline constexpr uint32_t kCdSingleSpeed = 176400;
inline constexpr uint32_t kCdSpeedReserved = 0xFFFFFFFE;
inline constexpr uint32_t kCdSpeedMaximum = 0xFFFFFFFF;

// Who made the drive and what it is: the vendor and model of libcdio's
// hardware information, or "IMAGE" and the file name for an image.
struct CdDriveIdentity {
    std::string vendor;
    std::string model;
};

struct CdTrackInfo {
    uint8_t number = 0;
    int32_t startSector = 0; // from the start of the disc
    int32_t lengthSectors = 0;
    uint8_t channels = 2;
    uint32_t dataTrack = 0;  // non-zero for a data track
    uint32_t copyPermit = 0; // non-zero when the disc permits digital copies
};

// The reading parameters of one drive, as the settings store them.
struct CdReadSettings {
    int32_t driveNumber = -1; // the program's drive the parameters belong to
    int32_t lazyCheck = 0;
    int32_t maxSectors = 26;
    int32_t syncSectors = 3;
    int32_t mode = 0;
    int32_t speed = 0; // 0 = the drive's own
    int32_t daTest = 0;
    int32_t spinUpMode = 0;
    int32_t spinUpTime = 0;
    int32_t useLastReadable = 0;
    int32_t useC2 = 0;
    int32_t spinDown = 0;
};

// Error states of a drive (0 none).
enum CdError : int32_t {
    kCdOk = 0,
    kCdErrNoDisc = 1,
    kCdErrRead = 2,
    kCdErrRange = 3,
};

class CdDrive {
public:
    // A drive on a device or a ".cue" image (by its extension); null when
    // libcdio cannot open the device at all. A device without a disc opens
    // and reports no disc.
    [[nodiscard]] static std::unique_ptr<CdDrive> Open(const std::string& device);
    ~CdDrive();
    CdDrive(const CdDrive&) = delete;
    CdDrive& operator=(const CdDrive&) = delete;

    const std::string& device() const { return device_; }
    bool isImage() const { return image_; }

    // Reads the table of contents again (a disc was changed); false without
    // a disc.
    bool refresh();
    bool hasDisc() const;

    // Tracks are numbered from 1; 0 tracks without a disc.
    int32_t trackCount() const;
    bool trackInfo(int32_t track, CdTrackInfo* info) const;
    // Sector after the last track, from the start of the disc.
    int32_t leadOutSector() const;

    // Reads whole audio sectors from a sector of the disc; the number read.
    // A failure sets the error state.
    int32_t readSectors(int32_t sector, int32_t count, void* buffer);
    int32_t maxSectorsPerRead() const;
    int32_t lastError() const;
    void clearError();

    // The identity of the disc in the drive: a label ("Audio CD" for a disc
    // whose first track is audio), a 32-bit serial made from the table of
    // contents and the sound of a few sectors of the first audio track
    // (read once when the disc is opened, so two discs of one layout
    // differ), and 16 bytes of disc data (lead-out sector, track count,
    // first track's sector, serial, each little-endian).
    std::string discLabel() const;
    uint32_t discSerial() const;
    void discData(uint8_t out[16]) const;

    CdDriveIdentity identity() const;

    // True once after the medium changed since the table of contents was
    // last read: for a device what the drive reports, for an image its
    // ".cue" or ".bin" file changed, appeared or went away. refresh() then
    // reads the new medium.
    bool mediaChanged();
    // Opens or closes the drive's tray; false for an image, which has none,
    // or when the drive refuses.
    bool openTray();
    bool closeTray();

    // The reading speeds the drive offers: multiples of single speed up to
    // its maximum read speed, then the maximum marker. An image offers 1x,
    // 2x, 4x, a reserved entry and the maximum.
    void refreshSpeeds();
    int speedCount() const;
    uint32_t speedAt(int index) const; // 0 outside the table
    // The speed last set (the maximum until one is set).
    uint32_t currentSpeed() const;
    // Asks the drive for a speed in bytes per second (or the maximum
    // marker); an image keeps the value.
    void setSpeed(uint32_t bytesPerSecond);

    CdReadSettings settings() const;
    void setSettings(const CdReadSettings& settings);

private:
    CdDrive() = default;
    [[nodiscard]] bool LoadToc();
    // The CRC of a few sectors from the middle of the first audio track; 0
    // when there is none or they cannot be read.
    uint32_t ContentCrc() const;
    void CloseParanoia();
    // The image's files as last seen: existence, size and change time.
    std::string ImageStamp() const;

    mutable std::mutex mutex_;
    std::string device_;
    bool image_ = false;
    void* cdio_ = nullptr;
    void* cdda_ = nullptr;
    void* paranoia_ = nullptr;
    std::vector<CdTrackInfo> tracks_;
    int32_t leadOut_ = 0;
    uint32_t contentCrc_ = 0;
    int32_t error_ = kCdOk;
    CdReadSettings settings_;
    std::vector<uint32_t> speeds_;
    uint32_t speed_ = kCdSpeedMaximum;
    std::string imageStamp_;
};

// The optical drives of the system (libcdio's device list).
std::vector<std::string> SystemCdDevices();

} // namespace platform
