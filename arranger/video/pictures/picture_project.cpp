#include "arranger/video/pictures/picture_project.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "arranger/model/core/memory.h"
#include "arranger/model/files/media_kind.h"
#include "arranger/model/files/media_loader.h"
#include "arranger/model/files/paths.h"
#include "arranger/model/project/projekt.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/tools/time_conversion.h"
#include "arranger/video/pictures/picture_import.h"

ProjektInfo* CreatePictureProject(const char* path, ProjektInfo* arrangement) {
    char name[kPathChars] = {};
    char folder[kPathChars] = {};
    GetFileNamePart(path, name, sizeof name);
    GetFolderPart(path, folder, sizeof folder);
    for (size_t n = std::strlen(folder); n > 1 && folder[n - 1] == '/'; --n)
        folder[n - 1] = 0;
    NewProjektParams r{};
    r.np_Length = arrangement != nullptr ? MsToSamples(arrangement, 1000) : 44100;
    r.np_Bits = 16;
    r.np_Flags = SI_PICTURE;
    r.np_TrackCount = 1;
    r.np_Name = name;
    r.np_Folder = folder;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = arrangement != nullptr ? arrangement->pi_Rate : 44100;
    r.np_MaxPlayChannels = 1;
    ProjektInfo* p = CreateProjekt(&r);
    if (p == nullptr)
        return nullptr;
    platform::MmioFile* file = platform::MmioOpen(path, platform::kMmioRead);
    std::vector<uint8_t> block;
    const int ok = file != nullptr && ImportPicture(file, path, block) == 1;
    if (file != nullptr)
        platform::MmioClose(file);
    void* memory = ok ? MyGlobalAllocMemPtr(int32_t(block.size()), MemPictureBlock) : nullptr;
    if (memory == nullptr) {
        DeleteProjekt(p);
        return nullptr;
    }
    std::memcpy(memory, block.data(), block.size());
    p->pi_PictureBlock = memory;
    p->pi_PictureBlockSize = int32_t(block.size());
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
