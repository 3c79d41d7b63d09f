/*
 * Makes a project out of a picture file and offers this to the media loader through two function
 * hooks, which InstallPictureObjects sets. The project is created first; the file is then imported
 * into a temporary vector, copied into allocated memory and reduced to a thumbnail. A failure
 * before that copy deletes the project again.
 */
#include "arranger/video/pictures/picture_project.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "arranger/model/core/memory.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/tools/time_conversion.h"
#include "arranger/video/pictures/picture_import.h"
#include "arranger/video/pictures/picture_thumbnail.h"
#include "libs/paths/paths.h"

ProjektInfo* CreatePictureProject(const char* path, ProjektInfo* arrangement) {
    ProjektInfo* p = CreateFileObjectProjekt(
        path, SI_PICTURE, arrangement != nullptr ? MsToSamples(arrangement, 1000) : 44100,
        arrangement);
    if (p == nullptr)
        return nullptr;
    platform::MmioFile* file = platform::MmioOpen(path, platform::kMmioRead);
    std::vector<uint8_t> block;
    const int ok = file != nullptr && ImportPicture(file, path, block) == 1;
    if (file != nullptr)
        platform::MmioClose(file);
    // One null test then covers a file that did not open, a failed import and a failed allocation.
    void* memory = ok ? MyGlobalAllocMemPtr(int32_t(block.size()), MemPictureBlock) : nullptr;
    if (memory == nullptr) {
        DeleteProjekt(p);
        return nullptr;
    }
    std::memcpy(memory, block.data(), block.size());
    p->pi_PictureBlock = memory;
    p->pi_PictureBlockSize = int32_t(block.size());
    // Needs the block and its size in place. Its result is ignored, since GetPictureThumbnail
    // tries again when drawing.
    BuildPictureThumbnail(p);
    p->pi_PlayUnit = -1;
    p->pi_Saved = 1;
    std::snprintf(p->pi_SourcePath, sizeof p->pi_SourcePath, "%s", path);
    return p;
}

void InstallPictureObjects() {
    PictureKindProbe = [](platform::MmioFile* file, const char* path) {
        return DetectPictureKind(file, path) != kPictureNone;
    };
    PictureProjectCreator = CreatePictureProject;
}
