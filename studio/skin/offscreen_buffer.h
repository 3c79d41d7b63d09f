#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/drawing/canvas.h"

class CDIB;

namespace studio {

// The drawing surfaces of the skinned views. Both kinds of buffer are one
// software image: a "surface" (the video-memory kind, which can be lost when
// the display changes and is restored before every use, its content gone)
// and a memory-DC buffer; one set of operations draws with either.

// A device that hands out surfaces. Video memory is a budget in bytes;
// when it is used up, surfaces come from system memory.
struct CSurfaceDevice {
    uint64_t videoMemory = UINT64_MAX;
};

struct Surface {
    platform::Image image;
    bool systemMemory = false;
    bool lost = false; // the display changed: content gone until restored
    bool hasColorKey = false;
    platform::ColorRef colorKey = 0; // as a pixel value
    int restores = 0;
    // Restores a lost surface (blank); 0 when it was not lost.
    bool Restore();
};

// A new surface with the bitmap (a resource id, else a file name) at the
// wanted size (0 x 0: the bitmap's own); null with a diagnostic when the
// bitmap cannot be found or no surface can be made.
std::unique_ptr<Surface> LoadBitmapSurface(CSurfaceDevice* device, int resourceId,
                                           const char* fileName, int width, int height);
// Stretches a part of the bitmap (0 width or height: the whole) over the
// whole surface; 0 on success, E_FAIL (0x80004005) without one of them.
int32_t CopyBitmapToSurface(Surface* surface, const CDIB* bitmap, int sx, int sy, int sw, int sh);
// The surface's pixel value of a colour (all ones for all ones: no colour).
uint32_t MatchSurfaceColor(Surface* surface, platform::ColorRef colour);

class COffscreenBuffer {
public:
    enum Kind { kEmpty = 0, kSurface = 1, kMemoryDC = 2 };

    COffscreenBuffer() = default;
    virtual ~COffscreenBuffer();
    COffscreenBuffer(const COffscreenBuffer&) = delete;
    COffscreenBuffer& operator=(const COffscreenBuffer&) = delete;

    int AttachBitmap(platform::Canvas* dc, const CDIB* bitmap);
    [[nodiscard]] int LoadBitmapResource(platform::Canvas* dc, int resourceId);
    [[nodiscard]] int CreateSurfaceFromBitmap(CSurfaceDevice* device, const CDIB* bitmap);
    [[nodiscard]] int CreateSurfaceFromResource(CSurfaceDevice* device, int resourceId);

    int GetWidth() const;
    int GetHeight() const;
    Kind kind() const { return kind_; }

    int BlitTo(COffscreenBuffer* dest, const platform::Point* point, const platform::Rect* source,
               const platform::ColorRef* transparent);
    int BlitToSurface(Surface* dest, const platform::Point* point, const platform::Rect* source,
                      const platform::ColorRef* transparent);
    int BlitToDC(platform::Canvas* dest, const platform::Point* point, const platform::Rect* source,
                 const platform::ColorRef* transparent);
    int FillRect(const platform::Rect& r, platform::ColorRef colour);
    int DrawFrame(const platform::Rect& r, uint32_t edge, uint32_t flags);

    platform::Canvas* GetDC();
    void ReleaseDC(platform::Canvas* dc);
    void Release();

    // The surface of a surface buffer (null otherwise), for a display change.
    Surface* surface() const { return surface_.get(); }
    // How often a fill colour was converted to a pixel value.
    int fillConversions() const { return fillConversions_; }
    const platform::Image* pixels() const;

private:
    bool Restore();

    Kind kind_ = kEmpty;
    std::unique_ptr<Surface> surface_;
    platform::Image memory_; // the memory DC's bitmap
    std::unique_ptr<platform::Canvas> dc_;
    platform::ColorRef lastFill_ = 0;
    uint32_t fillValue_ = 0;
    int fillConversions_ = 0;
    bool dcHeld_ = false;
};

// Edge and border flags of DrawFrame.
inline constexpr uint32_t BDR_RAISEDOUTER = 0x1;
inline constexpr uint32_t BDR_SUNKENOUTER = 0x2;
inline constexpr uint32_t BDR_RAISEDINNER = 0x4;
inline constexpr uint32_t BDR_SUNKENINNER = 0x8;
inline constexpr uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr uint32_t BF_LEFT = 0x1;
inline constexpr uint32_t BF_TOP = 0x2;
inline constexpr uint32_t BF_RIGHT = 0x4;
inline constexpr uint32_t BF_BOTTOM = 0x8;
inline constexpr uint32_t BF_RECT = 0xF;

// The system's three-dimensional edge.
void DrawEdge(platform::Canvas& dc, const platform::Rect& r, uint32_t edge, uint32_t flags);

} // namespace studio
