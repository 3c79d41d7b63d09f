/*
 * Plays a CD track through the preview play unit, fed by a reader that fetches sectors as bytes
 * are asked for. Two flags remember that a track was started and that it is paused; because
 * another play can take the unit over without clearing them, CdAudioPlaying also looks at the unit
 * itself. Starting a track first stops the one before it, and pause and resume change their flag
 * only after the preview play has agreed.
 */
#include "arranger/shell/host/cd_audio.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/neighbours.h"
#include "platform/drives/drives.h"

namespace {

bool g_cdPlaying = false;
bool g_cdPaused = false;

// Reads a track's sectors in order as the output asks for bytes; a block
// that ends inside a sector keeps the rest of that sector for the next one.
class CdTrackReader {
public:
    // The end is exclusive: 300 sectors from sector 1000 are read as 1000 to 1299. The buffer
    // holds at least one sector, even if the drive reports a limit of 0.
    CdTrackReader(std::shared_ptr<platform::CdDrive> cd, const platform::CdTrackInfo& info)
        : cd_(std::move(cd)), next_(info.startSector), end_(info.startSector + info.lengthSectors) {
        const int32_t step = std::max(1, cd_->maxSectorsPerRead());
        sectors_.resize(static_cast<size_t>(step) * platform::kCdSectorBytes);
    }
    // Returns the bytes delivered. Fewer than asked for means that the track has ended or a read
    // failed; the bytes copied before that still count.
    int32_t operator()(void* buffer, int32_t bytes) {
        auto* out = static_cast<uint8_t*>(buffer);
        int32_t given = 0;
        while (given < bytes) {
            // Both positions start at 0, so the first call finds the buffer used up and reads.
            if (at_ == held_) {
                const int32_t step =
                    static_cast<int32_t>(sectors_.size() / platform::kCdSectorBytes);
                const int32_t want = std::min(step, end_ - next_);
                if (want <= 0)
                    break;
                const int32_t got = cd_->readSectors(next_, want, sectors_.data());
                if (got <= 0)
                    break;
                next_ += got;
                held_ = static_cast<size_t>(got) * platform::kCdSectorBytes;
                at_ = 0;
            }
            const size_t n = std::min(held_ - at_, static_cast<size_t>(bytes - given));
            std::memcpy(out + given, sectors_.data() + at_, n);
            at_ += n;
            given += static_cast<int32_t>(n);
        }
        return given;
    }

private:
    // Shared ownership keeps the drive open as long as the reader or a copy of it exists.
    std::shared_ptr<platform::CdDrive> cd_;
    int32_t next_;
    int32_t end_;
    std::vector<uint8_t> sectors_;
    size_t held_ = 0;
    size_t at_ = 0;
};

} // namespace

// The track sounds while the preview unit still plays from its reader:
// another play (an arrangement's, a file's preview) ends it.
bool CdAudioPlaying() {
    const PlayUnit& u = Playback().PlayUnits[0];
    return g_cdPlaying && Playback().PlayingFlag.load() != 0 && u.pu_SourceKind == SRC_RAW_FILES &&
           u.pu_RawFileCount == 1 && u.pu_RawFiles[0] == nullptr;
}

bool CdAudioPaused() {
    return g_cdPlaying && g_cdPaused;
}

// If no CD track was started, neither condition holds and only the flags are cleared.
void StopCdAudio() {
    // Another play that took the unit over is left alone.
    if (CdAudioPlaying() || (g_cdPlaying && Playback().PlayingFlag.load() == 0))
        StopPreviewPlay();
    g_cdPlaying = false;
    g_cdPaused = false;
}

// Returns 1 only if this call paused the track; a second pause gives 0.
int PauseCdAudio() {
    if (!CdAudioPlaying() || g_cdPaused || !PausePreviewPlay())
        return 0;
    g_cdPaused = true;
    return 1;
}

int ResumeCdAudio() {
    if (!CdAudioPaused() || !ResumePreviewPlay())
        return 0;
    g_cdPaused = false;
    return 1;
}

int PlayCdDeviceTrack(const std::string& device, const platform::CdReadSettings& settings,
                      int32_t track) {
    StopCdAudio();
    std::shared_ptr<platform::CdDrive> cd(platform::CdDrive::Open(device));
    platform::CdTrackInfo info;
    if (!cd || !cd->hasDisc() || !cd->trackInfo(track, &info) || info.dataTrack != 0)
        return 0;
    cd->setSettings(settings);
    const int32_t bytes = info.lengthSectors * static_cast<int32_t>(platform::kCdSectorBytes);
    if (!StartPreviewReader(g_pMainFrame, 2, 16, 44100, bytes, CdTrackReader(cd, info))) {
        StopPreviewPlay();
        return 0;
    }
    g_cdPlaying = true;
    g_cdPaused = false;
    return 1;
}

// With toggle 0 a call during CD play only stops the track; otherwise the track is started anew. A
// play of another kind is not interrupted. The result is 1 only when a track was started, so
// stopping gives 0 too.
int PlayCdTrack(char letter, int32_t track, int toggle) {
    if (toggle == 0 && CdAudioPlaying()) {
        StopCdAudio();
        return 0;
    }
    if (Neighbours().IsPlaying() && !CdAudioPlaying())
        return 0;
    StopCdAudio();
    platform::Drive d;
    if (!platform::Drives().lookup(letter, &d) || d.device.empty())
        return 0;
    return PlayCdDeviceTrack(d.device, platform::CdReadSettings{}, track);
}
