/*
 * Finds an AVI file for a setup slot and loads it there as a video. FindAviFile turns the given
 * path into one that exists, and LoadSlotVideo opens that file through OpenSlotAviFile, then sets
 * the slot's keys, trigger mode and stored path.
 */
#include "platform/drives/drives.h"
#include "platform/mmio/mmio.h"
#include "platform/profile/folders.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/video_slots.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace studio {

bool FindAviFile(std::string* path, uint32_t searchFlags) {
    (void)searchFlags;
    std::string local;
    platform::Drives().translateExisting(*path, &local);
    if (platform::MmioFileExists(local.c_str())) {
        *path = local;
        return true;
    }
    // The program's folder by the file's name, whatever its case.
    const std::size_t slash = path->find_last_of("\\/");
    // Both separators count, so "C:\Clips\a.avi" gives "a.avi"; a path without one is used whole.
    const std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
    const std::string here = platform::MmioFindAnyCase(
        (std::filesystem::path(platform::ProgramFolder()) / name).c_str());
    if (here.empty())
        return false;
    *path = here;
    return true;
}

bool CSetupBank::LoadSlotVideo(int n, const char* path, int videoNumber, bool setMode,
                               uint32_t searchFlags) {
    if (n < 0 || n >= kSlotsPerBank || !path)
        return false;
    std::string found = path, stored;
    platform::Drives().translateExisting(path, &stored);
    if (!FindAviFile(&found, searchFlags) || CheckAviFile(found.c_str()) != 1)
        return false;
    SetupData* d = GetData();
    SetupSlot& s = d->slots[n];
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    // The work is done on a copy, and the slot takes it only once the streams are open.
    SlotPlayerPart p = s.player;
    if (setMode)
        p.videoFlags = (p.videoFlags & ~(0x1u | 0x8u)) | 0x2u | 0x20u;
    // With one tick per step, speedAdd 1 gives 1 + 1 - 1 = 1 frame in AdvanceSlotFrame, the normal
    // speed.
    p.speedAdd = 1;
    if (!OpenSlotAviFile(found.c_str(), &p, d))
        return false;
    // Makes the next AdvanceSlotFrame replace the play range and loops with the whole of the new
    // stream.
    p.videoState |= kVideoReloadRange;
    const bool second = videoNumber == 2;
    p.videoMode = videoNumber == 1 || second ? static_cast<uint32_t>(videoNumber) : 0;
    if (second && s.kind != kSlotVideo)
        p.effectWords[0] = 0x10000000; // the second blue box
    s.player = p;
    // Twelve keys with the root on the highest: 84 to 95 for video number 2, otherwise 36 to 47.
    s.keyLow = second ? 84 : 36;
    s.keyHigh = s.rootNote = second ? 95 : 47;
    s.triggerMode = kTriggerOneShot;
    s.kind = kSlotVideo;
    // The stored path, unless the search found the file elsewhere.
    std::snprintf(s.filePath, sizeof s.filePath, "%s", found == stored ? path : found.c_str());
    return true;
}

} // namespace studio
