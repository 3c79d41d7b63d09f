/*
 * Keeps a picture in one of two forms, a surface that can be lost or a memory image with a lasting
 * canvas, and copies, fills and frames it through the same calls. The kind decides which members
 * are in use, and a failed load leaves the buffer empty. Operations on a surface restore it first,
 * which makes a lost one drawable but black, so the owner has to draw its content again. Colour
 * keys and fill colours are compared or written as raw 32-bit pixels, and MatchSurfaceColor
 * supplies those values.
 */
#include "studio/skin/offscreen_buffer.h"

#include <cstdio>

#include "libs/dib/dib.h"

namespace studio {

using namespace platform;

namespace {

constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
constexpr uint32_t kNoColour = 0xFFFFFFFFu;

void Diagnostic(const char* text) {
    std::fputs(text, stderr);
}

// A surface of the size from the device: video memory while its budget
// lasts, else system memory; null when the size is not drawable.
std::unique_ptr<Surface> NewSurface(CSurfaceDevice* device, int w, int h) {
    if (!device || w <= 0 || h <= 0)
        return nullptr;
    auto s = std::make_unique<Surface>();
    // Widened before multiplying, so that large sizes do not overflow an int. A 640 x 480 surface
    // takes 1,228,800 bytes of the budget, or none of it when less than that is left.
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    if (device->videoMemory >= bytes) {
        device->videoMemory -= bytes;
    } else {
        s->systemMemory = true;
    }
    s->image = MakeImage(w, h);
    return s;
}

// Copies the source rectangle to the point, leaving out pixels whose value
// is the key (when one is given).
void Copy(platform::Image& dest, Point at, const platform::Image& src, const Rect& r,
          const uint32_t* key) {
    for (int y = 0; y < r.height(); ++y) {
        const int sy = r.top + y, dy = at.y + y;
        // Clipping skips rows and pixels without shifting the rest: with at.y = -3 the first three
        // source rows are dropped and the fourth lands in row 0. Both images must hold 32-bit
        // pixels for the casts above the pixel loop.
        if (sy < 0 || sy >= src.height() || dy < 0 || dy >= dest.height())
            continue;
        const auto* in = reinterpret_cast<const uint32_t*>(src.constScanLine(sy));
        auto* out = reinterpret_cast<uint32_t*>(dest.scanLine(dy));
        for (int x = 0; x < r.width(); ++x) {
            const int sx = r.left + x, dx = at.x + x;
            if (sx < 0 || sx >= src.width() || dx < 0 || dx >= dest.width())
                continue;
            // The top byte is left out of the comparison, so the key itself must have a zero top
            // byte to match.
            if (key && (in[sx] & 0xFFFFFF) == *key)
                continue;
            out[dx] = in[sx];
        }
    }
}

Rect WholeOr(const platform::Image& img, const Rect* r) {
    return r ? *r : Rect{0, 0, img.width(), img.height()};
}

} // namespace

// The old picture does not come back; true tells the caller that the surface was lost and is now
// opaque black.
bool Surface::Restore() {
    if (!lost)
        return false;
    image.fill(0xFF000000u);
    lost = false;
    ++restores;
    return true;
}

// The resource is tried first, and id 0 goes straight to the file. Width and height fall back
// separately: 200 x 0 gives 200 wide at the bitmap's own height, with the picture stretched to
// fit.
std::unique_ptr<Surface> LoadBitmapSurface(CSurfaceDevice* device, int resourceId,
                                           const char* fileName, int width, int height) {
    CDIB bitmap;
    bool ok = resourceId != 0 && bitmap.LoadResource(resourceId);
    if (!ok && fileName) {
        if (std::FILE* f = std::fopen(fileName, "rb")) {
            ok = bitmap.Load(f) != 0;
            std::fclose(f);
        }
    }
    if (!ok) {
        Diagnostic("Coould not find bitmap!\n");
        return nullptr;
    }
    auto surface =
        NewSurface(device, width ? width : bitmap.Width(), height ? height : bitmap.Height());
    if (!surface) {
        Diagnostic("CreateSurface() failed!\n");
        return nullptr;
    }
    CopyBitmapToSurface(surface.get(), &bitmap, 0, 0, 0, 0);
    return surface;
}

int32_t CopyBitmapToSurface(Surface* surface, const CDIB* bitmap, int sx, int sy, int sw, int sh) {
    if (!surface || !bitmap)
        return kFail;
    // Done before the picture is checked, so a lost surface ends up black even when the copy then
    // fails.
    surface->Restore();
    if (!bitmap->HasPicture())
        return kFail;
    if (sw == 0)
        sw = bitmap->Width();
    if (sh == 0)
        sh = bitmap->Height();
    Canvas dc(&surface->image);
    dc.stretchBlt(0, 0, surface->image.width(), surface->image.height(), bitmap->Image(), sx, sy,
                  sw, sh);
    return 0;
}

uint32_t MatchSurfaceColor(Surface* surface, ColorRef colour) {
    if (!surface || surface->image.isNull())
        return kNoColour;
    // As the display driver would: put the colour into the first pixel,
    // read the surface's value back, then restore the pixel.
    const bool given = colour != kNoColour;
    // With kNoColour nothing is written and the first pixel's present value is returned, so a
    // caller can key out whatever colour the top left corner has. kNoColour itself comes back just
    // for a missing surface or a null image.
    auto* first = reinterpret_cast<uint32_t*>(surface->image.scanLine(0));
    const uint32_t kept = first[0];
    if (given)
        first[0] = PixelFromColorRef(colour);
    const uint32_t value = first[0] & 0xFFFFFF;
    if (given)
        first[0] = kept;
    return value;
}

COffscreenBuffer::~COffscreenBuffer() {
    Release();
}

// Colour 0 and fill value 0 form a valid pair, so FillRect treats black as already converted.
// fillConversions_ keeps counting across releases.
void COffscreenBuffer::Release() {
    surface_.reset();
    memory_ = platform::Image();
    dc_.reset();
    kind_ = kEmpty;
    lastFill_ = 0;
    fillValue_ = 0;
    dcHeld_ = false;
}

int COffscreenBuffer::AttachBitmap(Canvas* dc, const CDIB* bitmap) {
    if (kind_ != kEmpty)
        Release();
    if (!bitmap || !bitmap->HasPicture() || bitmap->Image().isNull())
        return 0;
    // LoadBitmapResource passes a bitmap that ends with its own call, so memory_ must not depend
    // on the bitmap. The canvas draws into memory_ and lives until Release.
    memory_ = platform::OpaqueCopy(bitmap->Image());
    dc_ = std::make_unique<Canvas>(&memory_);
    kind_ = kMemoryDC;
    return 1;
}

int COffscreenBuffer::LoadBitmapResource(Canvas* dc, int resourceId) {
    if (kind_ != kEmpty)
        Release();
    CDIB bitmap;
    // The old content is already released here, so a failed load leaves an empty buffer. Just the
    // low 16 bits of the id are used.
    if (!bitmap.LoadResource(resourceId & 0xFFFF))
        return 0;
    return AttachBitmap(dc, &bitmap);
}

int COffscreenBuffer::CreateSurfaceFromBitmap(CSurfaceDevice* device, const CDIB* bitmap) {
    Release();
    if (!bitmap || !bitmap->HasPicture())
        return 0;
    surface_ = NewSurface(device, bitmap->Width(), bitmap->Height());
    if (!surface_ || CopyBitmapToSurface(surface_.get(), bitmap, 0, 0, 0, 0) != 0) {
        Release();
        return 0;
    }
    // Set last: the other methods go by kind_, so it must not say surface before surface_ is
    // filled.
    kind_ = kSurface;
    return 1;
}

int COffscreenBuffer::CreateSurfaceFromResource(CSurfaceDevice* device, int resourceId) {
    Release();
    surface_ = LoadBitmapSurface(device, resourceId, nullptr, 0, 0);
    if (!surface_)
        return 0;
    kind_ = kSurface;
    return 1;
}

// The pointer leads into this object and is good until its content is released or replaced; null
// means empty.
const platform::Image* COffscreenBuffer::pixels() const {
    return kind_ == kSurface ? &surface_->image : kind_ == kMemoryDC ? &memory_ : nullptr;
}

int COffscreenBuffer::GetWidth() const {
    const platform::Image* p = pixels();
    return p ? p->width() : 0;
}

int COffscreenBuffer::GetHeight() const {
    const platform::Image* p = pixels();
    return p ? p->height() : 0;
}

bool COffscreenBuffer::Restore() {
    return kind_ == kSurface && surface_->Restore();
}

// The destination's kind picks the way; an empty buffer on either side gives 0.
int COffscreenBuffer::BlitTo(COffscreenBuffer* dest, const Point* point, const Rect* source,
                             const ColorRef* transparent) {
    if (!dest || kind_ == kEmpty)
        return 0;
    if (dest->kind_ == kSurface)
        return BlitToSurface(dest->surface_.get(), point, source, transparent);
    if (dest->kind_ == kMemoryDC)
        return BlitToDC(dest->dc_.get(), point, source, transparent);
    return 0;
}

int COffscreenBuffer::BlitToSurface(Surface* dest, const Point* point, const Rect* source,
                                    const ColorRef* transparent) {
    if (!dest || kind_ == kEmpty)
        return 0;
    dest->Restore();
    const Point at = point ? *point : Point{};
    // A memory image is copied whole, without a key, even when transparent is given.
    if (kind_ == kMemoryDC) {
        Copy(dest->image, at, memory_, WholeOr(memory_, source), nullptr);
        return 1;
    }
    Restore();
    const platform::Image& src = surface_->image;
    uint32_t key = 0;
    const uint32_t* useKey = nullptr;
    // The surface's own key wins over the caller's colour. That colour must first be turned into a
    // pixel value, because Copy compares raw pixels.
    if (surface_->hasColorKey) {
        key = surface_->colorKey;
        useKey = &key;
    } else if (transparent) {
        key = MatchSurfaceColor(surface_.get(), *transparent);
        useKey = &key;
    }
    Copy(dest->image, at, src, WholeOr(src, source), useKey);
    return 1;
}

// Neither the surface's key nor transparent plays a part here; the full rectangle is copied.
int COffscreenBuffer::BlitToDC(Canvas* dest, const Point* point, const Rect* source,
                               const ColorRef* transparent) {
    if (!dest || !dest->valid() || kind_ == kEmpty)
        return 0;
    Restore();
    const platform::Image& src = *pixels();
    const Rect r = WholeOr(src, source);
    const Point at = point ? *point : Point{};
    dest->bitBlt(at.x, at.y, r.width(), r.height(), src, r.left, r.top);
    return 1;
}

int COffscreenBuffer::FillRect(const Rect& r, ColorRef colour) {
    if (kind_ == kMemoryDC) {
        dc_->fillRect(r, colour);
        return 1;
    }
    if (kind_ != kSurface)
        return 0;
    Restore();
    // Repeated fills in one colour convert it once; a different colour replaces the single
    // remembered pair.
    if (colour != lastFill_) {
        fillValue_ = MatchSurfaceColor(surface_.get(), colour);
        lastFill_ = colour;
        ++fillConversions_;
    }
    // The matched value has no top byte, so full opacity is put back. The rectangle is then cut to
    // the image, since the loop writes straight into its rows.
    const uint32_t px = 0xFF000000u | fillValue_;
    const Rect d = r.intersect({0, 0, surface_->image.width(), surface_->image.height()});
    for (int y = d.top; y < d.bottom; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(surface_->image.scanLine(y));
        for (int x = d.left; x < d.right; ++x)
            line[x] = px;
    }
    return 1;
}

// A memory buffer draws through its lasting canvas even while GetDC is held. A surface needs GetDC
// for itself, so the call returns 0 while a caller still holds it.
int COffscreenBuffer::DrawFrame(const Rect& r, uint32_t edge, uint32_t flags) {
    if (kind_ == kMemoryDC) {
        DrawEdge(*dc_, r, edge, flags);
        return 1;
    }
    Canvas* dc = GetDC();
    if (!dc)
        return 0;
    DrawEdge(*dc, r, edge, flags);
    ReleaseDC(dc);
    return 1;
}

// One holder at a time: a second call gets null until ReleaseDC. A surface gets a fresh canvas per
// call, while a memory buffer lends its own, which ReleaseDC leaves in place.
Canvas* COffscreenBuffer::GetDC() {
    if (dcHeld_ || kind_ == kEmpty)
        return nullptr;
    if (kind_ == kSurface) {
        Restore();
        dc_ = std::make_unique<Canvas>(&surface_->image);
    }
    dcHeld_ = true;
    return dc_.get();
}

void COffscreenBuffer::ReleaseDC(Canvas* dc) {
    if (kind_ == kSurface && dc == dc_.get())
        dc_.reset();
    dcHeld_ = false;
}

void DrawEdge(Canvas& dc, const Rect& r, uint32_t edge, uint32_t flags) {
    const ColorRef light = Rgb(255, 255, 255), face = Rgb(223, 223, 223),
                   shadow = Rgb(128, 128, 128), dark = Rgb(64, 64, 64);
    // Bottom and right are filled after top and left, so with all sides drawn the top right and
    // bottom left corner pixels take the bottomRight colour.
    auto ring = [&](const Rect& q, ColorRef topLeft, ColorRef bottomRight) {
        if (flags & BF_TOP)
            dc.fillRect({q.left, q.top, q.right, q.top + 1}, topLeft);
        if (flags & BF_LEFT)
            dc.fillRect({q.left, q.top, q.left + 1, q.bottom}, topLeft);
        if (flags & BF_BOTTOM)
            dc.fillRect({q.left, q.bottom - 1, q.right, q.bottom}, bottomRight);
        if (flags & BF_RIGHT)
            dc.fillRect({q.right - 1, q.top, q.right, q.bottom}, bottomRight);
    };
    if (edge & BDR_RAISEDOUTER)
        ring(r, face, dark);
    else if (edge & BDR_SUNKENOUTER)
        ring(r, shadow, light);
    // The inner ring lies one pixel further in, whether or not an outer one was drawn: {0, 0, 10,
    // 10} becomes {1, 1, 9, 9}. Raised wins where both bits of a ring are set.
    const Rect inner = r.inflate(-1, -1);
    if (edge & BDR_RAISEDINNER)
        ring(inner, light, shadow);
    else if (edge & BDR_SUNKENINNER)
        ring(inner, dark, face);
}

} // namespace studio
