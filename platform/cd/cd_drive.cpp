/*
 * Opens a drive or a cue sheet through libcdio, keeps a copy of its table of contents and serves
 * queries from that copy. Open() and refresh() fill the copy through LoadToc(), which also takes a
 * checksum of some sound for discSerial(). Reads of an image go straight to libcdio, while a
 * device gets a paranoia reader that the first read creates and CloseParanoia() drops whenever it
 * may be stale. The private helpers take no lock themselves, because the mutex is not recursive
 * and their callers hold it already.
 */
#include "platform/cd/cd_drive.h"

#include "platform/core/codepage.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_hl_cmds.h>
#include <cdio/mmc_ll_cmds.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include <fstream>

#include <vector>

namespace platform {

namespace {

CdIo_t* Cdio(void* p) {
    return static_cast<CdIo_t*>(p);
}

// The case does not matter, so "a.CUE" is an image; a bare ".cue" without a name before it is not.
bool EndsWithCue(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".cue") == 0;
}

// Lowest byte first on any host: 0x12345678 becomes 78 56 34 12.
void PutLe32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The usual reflected CRC-32, worked bit by bit without a table, which is enough for the few
// sectors it is given.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Sectors read for the disc's content: about 53 ms of sound.
constexpr int32_t kContentSectors = 4;

// The multiples of single speed a speed table offers, up to the drive's
// maximum.
constexpr uint32_t kSpeedFactors[] = {1, 2, 4, 8, 10, 12, 16, 20, 24, 32, 40, 48, 52, 56};

// Vendor and model come padded with spaces to a fixed width; only the trailing ones are cut.
std::string Trimmed(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The maximum read speed of the drive's capabilities page in bytes per
// second; 0 when the drive does not tell it.
uint32_t MaxReadSpeed(CdIo_t* p) {
    uint8_t buf[64] = {};
    if (mmc_mode_sense_10(p, buf, sizeof buf, CDIO_MMC_CAPABILITIES_PAGE) != DRIVER_OP_SUCCESS)
        return 0;
    // The page follows the 8-byte header and the block descriptors, whose length is in header
    // bytes 6 and 7. With no descriptors the page starts at 8.
    const size_t page = 8 + (static_cast<size_t>(buf[6]) << 8 | buf[7]);
    // The last byte used is page + 9, so this keeps the access inside buf whatever length the
    // drive reports. The mask removes the flag bits above the 6-bit page code.
    if (page + 10 > sizeof buf || (buf[page] & 0x3F) != CDIO_MMC_CAPABILITIES_PAGE)
        return 0;
    // Kilobytes of 1,000 bytes.
    return (static_cast<uint32_t>(buf[page + 8]) << 8 | buf[page + 9]) * 1000u;
}

// The file the cue sheet's first FILE line names, beside the sheet.
std::string CueBinFile(const std::string& cue) {
    // A sheet that cannot be opened yields no lines and so an empty name, which FileStamp() turns
    // into "-".
    std::ifstream in(Utf8FromCp1252(cue));
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || strncasecmp(line.c_str() + at, "FILE", 4) != 0)
            continue;
        // Only a quoted name is understood. For /x/d.cue with the line FILE "a.bin" BINARY the
        // result is /x/a.bin; an absolute name is kept as it is.
        const size_t open = line.find('"', at);
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos)
            return {};
        const std::string name = line.substr(open + 1, close - open - 1);
        const size_t slash = cue.find_last_of('/');
        return (!name.empty() && name.front() == '/') || slash == std::string::npos
                   ? name
                   : cue.substr(0, slash + 1) + name;
    }
    return {};
}

// A missing file gives "-", so a file that appears or goes away changes the stamp too. The inode
// number tells a file that was replaced by another of the same size and time.
std::string FileStamp(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(Utf8FromCp1252(path).c_str(), &st) != 0)
        return "-";
    return std::to_string(st.st_size) + "." + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "." + std::to_string(st.st_ino);
}

} // namespace

std::unique_ptr<CdDrive> CdDrive::Open(const std::string& device) {
    cdio_loglevel_default = CDIO_LOG_ERROR;
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<CdDrive> drive(new CdDrive);
    drive->device_ = device;
    drive->image_ = EndsWithCue(device);
    // The result of refresh() is dropped on purpose, so an image never makes Open() return null.
    if (drive->image_) {
        // An image that is not there yet is a drive without a disc.
        drive->refresh();
        return drive;
    }
    const std::string name = Utf8FromCp1252(device);
    CdIo_t* p = cdio_open(name.c_str(), DRIVER_DEVICE);
    if (!p)
        return nullptr;
    // Stored before LoadToc(), which reads the handle from the member; from here on the destructor
    // releases it. No lock is needed, as no other thread knows the object yet.
    drive->cdio_ = p;
    // A drive without a disc opens with no tracks.
    (void)drive->LoadToc();
    return drive;
}

CdDrive::~CdDrive() {
    CloseParanoia();
    if (cdio_)
        cdio_destroy(Cdio(cdio_));
}

// The paranoia reader works on the cdda handle, so it is freed first. The close variant used
// leaves the CdIo_t alone, which this class destroys itself. Both pointers are cleared so that the
// next readSectors() builds a new pair, and calling this twice does no harm.
void CdDrive::CloseParanoia() {
    if (paranoia_)
        cdio_paranoia_free(static_cast<cdrom_paranoia_t*>(paranoia_));
    if (cdda_)
        cdio_cddap_close_no_free_cdio(static_cast<cdrom_drive_t*>(cdda_));
    paranoia_ = nullptr;
    cdda_ = nullptr;
}

bool CdDrive::refresh() {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseParanoia();
    // An image is opened anew, since its files may have changed; a device keeps its handle and
    // only has its table read again.
    if (image_) {
        if (cdio_)
            cdio_destroy(Cdio(cdio_));
        const std::string name = Utf8FromCp1252(device_);
        // Taken before the files are opened, so a change made during the opening still differs
        // from the stamp and shows in mediaChanged().
        imageStamp_ = ImageStamp();
        cdio_ = cdio_open(name.c_str(), DRIVER_BINCUE);
    }
    return LoadToc();
}

bool CdDrive::LoadToc() {
    // Cleared first, so that each early return leaves the state of a drive without a disc: no
    // tracks and lead-out 0.
    tracks_.clear();
    leadOut_ = 0;
    CdIo_t* p = Cdio(cdio_);
    if (!p)
        return false;
    const track_t first = cdio_get_first_track_num(p);
    const track_t count = cdio_get_num_tracks(p);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
        return false;
    leadOut_ = cdio_get_track_lsn(p, CDIO_CDROM_LEADOUT_TRACK);
    for (track_t t = first; t < first + count; ++t) {
        CdTrackInfo info;
        info.number = t;
        info.startSector = cdio_get_track_lsn(p, t);
        // A track ends where the next one starts, and the last one at the lead-out. With starts 0
        // and 15000 and a lead-out at 40000 the lengths are 15000 and 25000.
        const lsn_t next = t + 1 < first + count ? cdio_get_track_lsn(p, t + 1) : leadOut_;
        info.lengthSectors = next - info.startSector;
        info.dataTrack = cdio_get_track_format(p, t) == TRACK_FORMAT_AUDIO ? 0 : 1;
        info.copyPermit = cdio_get_track_copy_permit(p, t) == CDIO_TRACK_FLAG_TRUE ? 1 : 0;
        const int channels = cdio_get_track_channels(p, t);
        // Whatever libcdio reports other than 4, error values included, counts as stereo.
        info.channels = channels == 4 ? 4 : 2;
        tracks_.push_back(info);
    }
    // Must come after the loop, because ContentCrc() looks for the first audio track in tracks_.
    contentCrc_ = ContentCrc();
    return true;
}

uint32_t CdDrive::ContentCrc() const {
    CdIo_t* p = Cdio(cdio_);
    for (const CdTrackInfo& t : tracks_) {
        if (t.dataTrack)
            continue;
        // The middle of the track: its first sectors are often silence that
        // many discs share.
        const int32_t count = std::min(kContentSectors, t.lengthSectors);
        if (count <= 0)
            return 0;
        // A track from sector 1000 with 1004 sectors is read from 1000 + (1004 - 4) / 2 = 1500,
        // four sectors or 9,408 bytes.
        const int32_t from = t.startSector + (t.lengthSectors - count) / 2;
        std::vector<uint8_t> bytes(static_cast<size_t>(count) * kCdSectorBytes);
        if (cdio_read_audio_sectors(p, bytes.data(), from, static_cast<uint32_t>(count)) !=
            DRIVER_OP_SUCCESS)
            return 0;
        return Crc32(bytes.data(), bytes.size());
    }
    return 0;
}

bool CdDrive::hasDisc() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !tracks_.empty();
}

int32_t CdDrive::trackCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int32_t>(tracks_.size());
}

// The number is a position in the table, not the number on the disc: if the disc's first track is
// 5, track 1 returns it with info->number 5. *info is left alone when the result is false.
bool CdDrive::trackInfo(int32_t track, CdTrackInfo* info) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (track < 1 || track > static_cast<int32_t>(tracks_.size()))
        return false;
    *info = tracks_[track - 1];
    return true;
}

int32_t CdDrive::leadOutSector() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return leadOut_;
}

int32_t CdDrive::maxSectorsPerRead() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_.maxSectors > 0 ? settings_.maxSectors : 26;
}

// The buffer must hold count * kCdSectorBytes bytes. A successful read does not reset an earlier
// error; that takes clearError().
int32_t CdDrive::readSectors(int32_t sector, int32_t count, void* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    CdIo_t* p = Cdio(cdio_);
    if (!p || tracks_.empty()) {
        error_ = kCdErrNoDisc;
        return 0;
    }
    if (count <= 0)
        return 0;
    if (sector < 0 || sector + count > leadOut_) {
        error_ = kCdErrRange;
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (image_) {
        // An image read is all or nothing, unlike the device path below, which can return a part.
        if (cdio_read_audio_sectors(p, out, sector, static_cast<uint32_t>(count)) !=
            DRIVER_OP_SUCCESS) {
            error_ = kCdErrRead;
            return 0;
        }
        return count;
    }
    // A real drive is read through the paranoia layer, which checks and
    // repairs what the drive delivers.
    if (!paranoia_) {
        cdrom_drive_t* d = cdio_cddap_identify_cdio(p, CDDA_MESSAGE_FORGETIT, nullptr);
        // Identifying may succeed and opening still fail; the handle is then closed here, as it
        // has not reached cdda_ yet.
        if (!d || cdio_cddap_open(d) != 0) {
            if (d)
                cdio_cddap_close_no_free_cdio(d);
            error_ = kCdErrRead;
            return 0;
        }
        cdda_ = d;
        cdrom_paranoia_t* para = cdio_paranoia_init(d);
        // The mode is fixed when the reader is created, which is why setSettings() drops the
        // reader. PARANOIA_MODE_FULL contains the NEVERSKIP bit, so the XOR takes it out and lets
        // the reader give up on a bad sector.
        const int mode = settings_.useC2 || settings_.mode
                             ? PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP
                             : PARANOIA_MODE_DISABLE;
        cdio_paranoia_modeset(para, mode);
        paranoia_ = para;
    }
    auto* para = static_cast<cdrom_paranoia_t*>(paranoia_);
    cdio_paranoia_seek(para, sector, SEEK_SET);
    for (int32_t i = 0; i < count; ++i) {
        // Limited to 8 retries. The returned memory belongs to the reader, hence the copy before
        // the next read.
        int16_t* data = cdio_paranoia_read_limited(para, nullptr, 8);
        if (!data) {
            error_ = kCdErrRead;
            // The i sectors before the failure are valid in the buffer, and the caller learns
            // their number.
            return i;
        }
        std::memcpy(out + static_cast<size_t>(i) * kCdSectorBytes, data, kCdSectorBytes);
    }
    return count;
}

int32_t CdDrive::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void CdDrive::clearError() {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = kCdOk;
}

std::string CdDrive::discLabel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tracks_.empty())
        return {};
    return tracks_[0].dataTrack ? "CD" : "Audio CD";
}

uint32_t CdDrive::discSerial() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sum of the tracks' start addresses as minute, second and frame
    // bytes; with fewer than three tracks the disc's length is added, so
    // short discs still differ. The content tells discs of one layout apart.
    uint32_t serial = 0;
    for (const CdTrackInfo& t : tracks_) {
        const int32_t a = t.startSector + kCdLeadInSectors;
        // Start sector 0 gives a = 150, which is 0 minutes, 2 seconds, 0 frames and adds 0x000200.
        // The three parts are joined before the addition, so carries can run between the bytes of
        // the sum.
        serial += (static_cast<uint32_t>(a / 4500) << 16) |
                  (static_cast<uint32_t>(a / 75 % 60) << 8) | static_cast<uint32_t>(a % 75);
    }
    if (!tracks_.empty() && tracks_.size() < 3)
        serial += static_cast<uint32_t>(leadOut_ - tracks_[0].startSector);
    return serial ^ contentCrc_;
}

void CdDrive::discData(uint8_t out[16]) const {
    std::memset(out, 0, 16);
    // discSerial() takes the lock itself, so it has to be called before this method locks.
    const uint32_t serial = discSerial();
    std::lock_guard<std::mutex> lock(mutex_);
    if (tracks_.empty())
        return;
    PutLe32(out, static_cast<uint32_t>(leadOut_));
    PutLe32(out + 4, static_cast<uint32_t>(tracks_.size()));
    PutLe32(out + 8, static_cast<uint32_t>(tracks_[0].startSector));
    PutLe32(out + 12, serial);
}

CdReadSettings CdDrive::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void CdDrive::setSettings(const CdReadSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
    CloseParanoia();
}

CdDriveIdentity CdDrive::identity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    CdDriveIdentity id;
    if (image_) {
        const size_t slash = device_.find_last_of("/\\");
        id.vendor = "IMAGE";
        id.model = slash == std::string::npos ? device_ : device_.substr(slash + 1);
        return id;
    }
    cdio_hwinfo_t hw{};
    if (cdio_ && cdio_get_hwinfo(Cdio(cdio_), &hw)) {
        id.vendor = Cp1252FromUtf8(Trimmed(hw.psz_vendor));
        id.model = Cp1252FromUtf8(Trimmed(hw.psz_model));
    }
    return id;
}

std::string CdDrive::ImageStamp() const {
    return FileStamp(device_) + "/" + FileStamp(CueBinFile(device_));
}

bool CdDrive::mediaChanged() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only refresh() replaces imageStamp_, so for an image the answer stays true until then,
    // unless the files return to their old state.
    if (image_)
        return ImageStamp() != imageStamp_;
    return cdio_ != nullptr && cdio_get_media_changed(Cdio(cdio_)) == 1;
}

bool CdDrive::openTray() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (image_ || !cdio_)
        return false;
    // The reader must not outlive the disc it was set up for. The table of contents stays as it
    // was until refresh().
    CloseParanoia();
    return mmc_eject_media(Cdio(cdio_)) == DRIVER_OP_SUCCESS;
}

bool CdDrive::closeTray() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (image_ || !cdio_)
        return false;
    return mmc_close_tray(Cdio(cdio_)) == DRIVER_OP_SUCCESS;
}

void CdDrive::refreshSpeeds() {
    std::lock_guard<std::mutex> lock(mutex_);
    speeds_.clear();
    if (image_) {
        speeds_ = {kCdSingleSpeed, 2 * kCdSingleSpeed, 4 * kCdSingleSpeed, kCdSpeedReserved,
                   kCdSpeedMaximum};
        return;
    }
    // A maximum of 7,056,000 bytes per second gives the factors 1 to 40. An unknown maximum is 0,
    // which leaves the marker as the only entry.
    const uint32_t maximum = cdio_ ? MaxReadSpeed(Cdio(cdio_)) : 0;
    for (uint32_t factor : kSpeedFactors)
        if (factor * kCdSingleSpeed <= maximum)
            speeds_.push_back(factor * kCdSingleSpeed);
    speeds_.push_back(kCdSpeedMaximum);
}

int CdDrive::speedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(speeds_.size());
}

uint32_t CdDrive::speedAt(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index >= 0 && index < static_cast<int>(speeds_.size())
               ? speeds_[static_cast<size_t>(index)]
               : 0;
}

uint32_t CdDrive::currentSpeed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return speed_;
}

void CdDrive::setSpeed(uint32_t bytesPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept even when nothing is sent, so currentSpeed() tells what was asked for and not what the
    // drive does.
    speed_ = bytesPerSecond;
    if (!cdio_ || image_ || bytesPerSecond == kCdSpeedReserved)
        return;
    // libcdio counts in single speeds; -1 asks for the drive's fastest.
    const int factor = bytesPerSecond == kCdSpeedMaximum
                           ? -1
                           : std::max(1, static_cast<int>(bytesPerSecond / kCdSingleSpeed));
    (void)cdio_set_speed(Cdio(cdio_), factor);
}

std::vector<std::string> SystemCdDevices() {
    std::vector<std::string> devices;
    char** list = cdio_get_devices(DRIVER_DEVICE);
    if (!list)
        return devices;
    // The list ends with a null pointer and belongs to libcdio, so its names are copied before it
    // is freed. They are converted to the code page from which Open() converts back.
    for (char** d = list; *d; ++d)
        devices.push_back(Cp1252FromUtf8(*d));
    cdio_free_device_list(list);
    return devices;
}

} // namespace platform
