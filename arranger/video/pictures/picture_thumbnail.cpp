/*
 * Keeps a reduced copy of a project's picture block and draws it on a track. A draw fetches the
 * thumbnail, which is rebuilt from the block unless bit 0 of ViewDrawingMode holds the existing
 * one, then applies the entry's effects to a work copy and stretches the result onto the canvas.
 * Thumbnail and image handle stay in the project between draws until FreePictureThumbnail releases
 * them.
 */
#include "arranger/video/pictures/picture_thumbnail.h"

#include <cstring>

#include "arranger/model/core/memory.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/video/frame_scaler.h"
#include "arranger/video/pictures/picture_block.h"
#include "arranger/video/video_effects.h"

uint32_t ViewDrawingMode = 0;

// The drawing handle: the picture the canvas draws, kept between draws.
struct PictureDrawing {
    platform::Image image;
};

void PictureThumbnailSize(int width, int height, int& thumbWidth, int& thumbHeight) {
    // The shorter side decides: 1000 x 100 is halved to 500 x 50, while 1000 x 60 keeps its size.
    const int divisor = width > 128 && height > 128 ? 4 : width > 64 && height > 64 ? 2 : 1;
    thumbWidth = width / divisor;
    thumbHeight = height / divisor;
}

int BuildPictureThumbnail(ProjektInfo* p) {
    if (p == nullptr || p->pi_PictureBlock == nullptr || p->pi_PictureBlockSize < 40)
        return 0;
    const auto* block = static_cast<const uint8_t*>(p->pi_PictureBlock);
    const FrameHeader h = ReadFrameHeader(block);
    int w = 0, ht = 0;
    PictureThumbnailSize(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, w, ht);
    if (w <= 0 || ht <= 0)
        return 0;
    const int64_t image = int64_t(ht) * DibStride(w, 24);
    const int32_t size = int32_t(40 + image);
    auto* thumb = static_cast<uint8_t*>(MyGlobalAllocMemPtr(size, kThumbnailMemoryType));
    if (thumb == nullptr)
        return 0;
    FrameHeader t = h;
    // The remaining fields, such as the resolution, carry over from the picture. The height is
    // stored positive because the rows are bottom-up, as DrawPictureObject reads them.
    t.biWidth = w;
    t.biHeight = ht;
    t.biSizeImage = uint32_t(image);
    WriteFrameHeader(thumb, t);
    if (!ScaleDibTo24(block, thumb, 0, 0, w, ht)) {
        MyGlobalFreeMemPtr(thumb, size, kThumbnailMemoryType);
        return 0;
    }
    // The old thumbnail goes only once the new one is complete, so a failure above leaves it
    // usable. It is freed with its own size, hence before the size field changes.
    if (p->pi_Thumbnail != nullptr)
        MyGlobalFreeMemPtr(p->pi_Thumbnail, p->pi_ThumbnailSize, kThumbnailMemoryType);
    p->pi_Thumbnail = thumb;
    p->pi_ThumbnailSize = size;
    p->pi_ThumbnailHeight = ht;
    p->pi_ThumbnailWidth = w;
    p->pi_ThumbnailZero = 0;
    return 1;
}

const uint8_t* GetPictureThumbnail(ProjektInfo* p) {
    if (p == nullptr)
        return nullptr;
    // When a rebuild fails, an older thumbnail is still there and is returned.
    if (!((ViewDrawingMode & 1) && p->pi_Thumbnail != nullptr))
        BuildPictureThumbnail(p);
    return static_cast<const uint8_t*>(p->pi_Thumbnail);
}

void FreePictureThumbnail(ProjektInfo* p) {
    if (p == nullptr)
        return;
    if (p->pi_Thumbnail != nullptr)
        MyGlobalFreeMemPtr(p->pi_Thumbnail, p->pi_ThumbnailSize, kThumbnailMemoryType);
    // Cleared fields make a second call harmless and let the next draw build anew.
    p->pi_Thumbnail = nullptr;
    p->pi_ThumbnailSize = p->pi_ThumbnailHeight = p->pi_ThumbnailWidth = 0;
    delete p->pi_PictureDrawing;
    p->pi_PictureDrawing = nullptr;
}

void DrawPictureObject(platform::Canvas& dc, ProjektInfo* p, SampleInfo* track,
                       const ViewRect& view, PlayListEntry* entry) {
    const uint8_t* thumb = GetPictureThumbnail(p);
    if (thumb == nullptr || view.vr_Width <= 0 || view.vr_Height <= 0)
        return;
    const int w = p->pi_ThumbnailWidth, h = p->pi_ThumbnailHeight;
    const int32_t size = p->pi_ThumbnailSize;
    // The effects get writable pixels, so they work on a copy; otherwise a kept thumbnail would
    // take them on again at each draw.
    auto* copy = static_cast<uint8_t*>(MyGlobalAllocMemPtr(size, kPictureBlockMemoryType));
    if (copy == nullptr)
        return;
    std::memcpy(copy, thumb, size_t(size));
    if (entry != nullptr)
        ApplyVideoEffects(entry, track, entry->ple_SourceStart, entry->ple_SourceStart, copy,
                          copy + 40, size - 40, false, w, h);
    if (p->pi_PictureDrawing == nullptr)
        p->pi_PictureDrawing = new PictureDrawing;
    platform::Image& image = p->pi_PictureDrawing->image;
    // The image is reused as long as the thumbnail keeps its size.
    if (image.width() != w || image.height() != h)
        image = platform::MakeImage(w, h);
    const int64_t stride = DibStride(w, 24);
    for (int y = 0; y < h; ++y) {
        // The image is top-down and the copy bottom-up: with h = 3, row 0 comes from stored row 2.
        const uint8_t* s = copy + 40 + (h - 1 - y) * stride;
        uint32_t* d = platform::ImageRow(image, y);
        // Blue, green and red bytes 0x10, 0x20, 0x30 become the opaque pixel 0xFF302010.
        for (int x = 0; x < w; ++x, s += 3)
            d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
    }
    MyGlobalFreeMemPtr(copy, size, kPictureBlockMemoryType);
    dc.stretchBlt(view.vr_Left, view.vr_Top, view.vr_Width, view.vr_Height, image, 0, 0, w, h);
}
