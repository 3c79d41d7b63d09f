#include "arranger/video/pictures/picture_import.h"

#include <new>

#include "arranger/video/pictures/picture_readers.h"

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsBmp(platform::MmioFile* file) {
    uint8_t h[14 + 40];
    const int32_t n = platform::MmioReadAt(file, 0, h, int32_t(sizeof h));
    if (n < 14 + 12 || h[0] != 'B' || h[1] != 'M')
        return false;
    const uint32_t size = U32(h + 14);
    return (size == 40 && n == 54) || size == 12;
}

bool IsPcx(platform::MmioFile* file) {
    uint8_t h[128];
    return platform::MmioReadAt(file, 0, h, 128) == 128 && (h[0] == 10 || h[0] == 205) &&
           h[1] <= 5 && h[2] <= 1 &&
           (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8 || h[3] == 24) && h[65] >= 1 &&
           h[65] <= 4;
}

} // namespace

int DetectPictureKind(platform::MmioFile* file, const char* /*name*/) {
    if (file == nullptr)
        return kPictureNone;
    uint8_t start[2];
    if (platform::MmioReadAt(file, 0, start, 2) == 2 && start[0] == 'B' && start[1] == 'M')
        return IsBmp(file) ? kPictureBmp : kPictureNone;
    if (IsPcx(file))
        return kPicturePcx;
    return kPictureNone;
}

int ImportPicture(platform::MmioFile* file, const char* name, std::vector<uint8_t>& block) {
    block.clear();
    if (file == nullptr)
        return ReportGraphicError(11);
    const int kind = DetectPictureKind(file, name);
    if (platform::MmioSeek(file, 0, platform::kMmioSeekSet) != 0)
        return ReportGraphicError(0);
    DecodedPicture picture;
    int ok = 0;
    switch (kind) {
    case kPictureBmp:
        ok = ReadBmpPicture(file, name, picture);
        break;
    case kPicturePcx:
        ok = ReadPcxPicture(file, name, picture);
        break;
    default:
        return 0;
    }
    if (!ok)
        return 0;
    try {
        if (!ConvertToPictureBlock(picture, block))
            return ReportGraphicError(0);
    } catch (const std::bad_alloc&) {
        block.clear();
        return ReportGraphicError(kind == kPictureBmp ? 16 : 1);
    }
    return 1;
}
