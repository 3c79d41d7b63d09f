/*
 * Plays one audio track of a CD by first copying all its sectors into a temporary file, then
 * handing that file to the preview player as raw samples. PlayCdTrack runs the whole path and
 * returns 1 only once the preview has started. The playing flag and the file name are shared
 * state, which StopCdAudio resets together.
 */
#include "arranger/shell/frame/cd_audio.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "arranger/audio/play_unit.h"
#include "arranger/model/files/mmio_file.h"
#include "arranger/shell/frame/file_manager.h"
#include "arranger/shell/frame/main_frame.h"
#include "arranger/shell/frame/neighbours.h"
#include "platform/cd/cd_drive.h"
#include "platform/drives/drives.h"
#include "platform/mmio/mmio.h"

namespace {

bool g_cdPlaying = false;
std::string g_cdFile;

// The process id keeps two running instances apart, but within one process the name is the same
// each time, so the previous track must be stopped before the next is copied.
std::string CdPlayFile() {
    return (std::filesystem::temp_directory_path() /
            ("briv40-cd-" + std::to_string(getpid()) + ".raw"))
        .string();
}

void RemovePlayFile() {
    if (!g_cdFile.empty())
        std::remove(g_cdFile.c_str());
    g_cdFile.clear();
}

// The track's sectors as 16-bit stereo samples into a file of their own,
// which the preview then plays like a WAVE file's data.
bool CopyTrack(platform::CdDrive& cd, const platform::CdTrackInfo& info, const std::string& to) {
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (out == nullptr)
        return false;
    const int32_t step = std::max(1, cd.maxSectorsPerRead());
    std::vector<uint8_t> block(static_cast<size_t>(step) * platform::kCdSectorBytes);
    bool ok = true;
    // With a step of 26, a 60-sector track is read as 26, 26 and 8; a short read or write ends the
    // loop.
    for (int32_t done = 0; ok && done < info.lengthSectors;) {
        const int32_t want = std::min(step, info.lengthSectors - done);
        const int32_t got = cd.readSectors(info.startSector + done, want, block.data());
        ok = got == want && std::fwrite(block.data(), platform::kCdSectorBytes,
                                        static_cast<size_t>(got), out) == static_cast<size_t>(got);
        done += got;
    }
    // Closing comes first in the condition so that it also happens after a failed copy, and an
    // error while flushing counts as failure.
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

} // namespace

const std::string& CdAudioFile() {
    return g_cdFile;
}

bool CdAudioPlaying() {
    return g_cdPlaying;
}

void StopCdAudio() {
    if (!g_cdPlaying)
        return;
    g_cdPlaying = false;
    StopPreviewPlay();
    RemovePlayFile();
}

int PlayCdTrack(char letter, int32_t track, int toggle) {
    // Toggle 0 turns a running track off; any other value replaces it with the requested one.
    if (toggle == 0 && g_cdPlaying) {
        StopCdAudio();
        return 0;
    }
    // A play that was not started from here is left undisturbed.
    if (Neighbours().IsPlaying() && !g_cdPlaying)
        return 0;
    StopCdAudio();
    platform::Drive d;
    if (!platform::Drives().lookup(letter, &d) || d.device.empty())
        return 0;
    std::unique_ptr<platform::CdDrive> cd = platform::CdDrive::Open(d.device);
    platform::CdTrackInfo info;
    if (!cd || !cd->hasDisc() || !cd->trackInfo(track, &info) || info.dataTrack != 0)
        return 0;
    const std::string file = CdPlayFile();
    if (!CopyTrack(*cd, info, file)) {
        std::remove(file.c_str());
        return 0;
    }
    char name[kSelectedPathChars];
    std::snprintf(name, sizeof name, "%s", file.c_str());
    platform::MmioFile* f = OpenMmioFile(name, platform::kMmioRead, 0);
    if (f == nullptr) {
        std::remove(file.c_str());
        return 0;
    }
    // Set before the start so that RemovePlayFile can delete the copy if starting fails.
    g_cdFile = file;
    platform::MmioFile* files[1] = {f};
    if (!StartPreviewPlay(nullptr, g_pMainFrame, SRC_RAW_FILES, 2, 16, files, 1, 44100,
                          info.lengthSectors * static_cast<int32_t>(platform::kCdSectorBytes))) {
        StopPreviewPlay();
        RemovePlayFile();
        return 0;
    }
    g_cdPlaying = true;
    return 1;
}
