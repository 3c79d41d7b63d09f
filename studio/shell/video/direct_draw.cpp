/*
 * Lends one full-screen surface to one output at a time and shows video frames on it. The manager
 * creates and owns the surface; an output borrows it in Open, takes exclusive access, sets the
 * display mode, then creates the surface and its back buffer. Blit converts a frame into the
 * locked surface and flips, and Close hands the surface back. Outputs find the manager through a
 * global pointer, which may be null.
 */
#include "studio/shell/video/direct_draw.h"

#include <cstdio>

#include "platform/ui/dialogs/dialog.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/perf_counter.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/video/frame_blit.h"

namespace studio {

using namespace platform;

namespace {
// Not owned here: whoever sets it must clear it before the manager is destroyed.
CDirectDrawManager* gManager = nullptr;
} // namespace

CDirectDrawManager* GetDirectDrawManager() {
    return gManager;
}
void SetDirectDrawManager(CDirectDrawManager* manager) {
    gManager = manager;
}

void ReportDirectDrawError(int32_t result, int line) {
    // The cast through uint32_t keeps a negative result at eight hex digits where long has 64
    // bits. A result of -1 is shown as ffffffff - 65535, the second number being the low 16 bits.
    char tail[96];
    std::snprintf(tail, sizeof tail, "\r\nError Code: %lx - %li \n line %i",
                  static_cast<unsigned long>(static_cast<uint32_t>(result)),
                  static_cast<long>(result & 0xFFFF), line);
    ShowMessageBox(nullptr, std::string(LoadResString(IDS_DIRECTDRAW_EXCLUSIVE_FAILED)) + tail, "",
                   MB_OK);
}

CDirectDrawManager::CDirectDrawManager() {
    Init();
}

CDirectDrawManager::~CDirectDrawManager() {
    Destroy();
}

void CDirectDrawManager::Init() {
    ResetMode();
    device_ = MakeFullScreenSurface();
    if (!device_) {
        ReportDirectDrawError(kSurfaceFailed, 594);
        return;
    }
    // Set only once the surface exists, so Acquire refuses after a failed creation.
    ready_ = 1;
}

void CDirectDrawManager::ResetMode() {
    width_ = 320;
    height_ = 240;
    bitCount_ = 32;
}

FullScreenSurface* CDirectDrawManager::Acquire(uint32_t* width, uint32_t* height,
                                               uint32_t* bitCount) {
    // A second borrower gets null and zero sizes until the first has released the surface.
    if (!ready_ || inUse_) {
        *width = *height = *bitCount = 0;
        return nullptr;
    }
    *width = width_;
    *height = height_;
    *bitCount = bitCount_;
    inUse_ = 1;
    return device_.get();
}

// Borrowers hold a plain pointer to the surface, so an output must be closed before this runs.
void CDirectDrawManager::Destroy() {
    device_.reset();
    ready_ = 0;
    inUse_ = 0;
}

bool CDirectDrawOutput::Open(Window* owner, int screen, Point centre) {
    primary_ = back_ = false;
    CDirectDrawManager* manager = GetDirectDrawManager();
    if (!manager)
        return false;
    device_ = manager->Acquire(&width_, &height_, &bitCount_);
    if (!device_)
        return false;
    // From here on a failure leaves device_ set, so the surface stays lent until Close is called,
    // although Open returned false.
    if (const int32_t r = device_->setExclusive(owner)) {
        ReportDirectDrawError(r, 81);
        return false;
    }
    // The second attempt runs only if the first fails, and the message appears only if both do.
    if (device_->setDisplayMode(screen, centre, width_, height_, bitCount_) != 0 &&
        device_->setDisplayMode(screen, centre, width_, height_, bitCount_) != 0) {
        ShowMessageBox(nullptr, LoadResString(IDS_DISPLAY_MODE_UNSUPPORTED), "", MB_OK);
        return false;
    }
    if (const int32_t r = device_->createSurface()) {
        ReportDirectDrawError(r, 122);
        return false;
    }
    primary_ = true;
    if (const int32_t r = device_->attachBackBuffer()) {
        ReportDirectDrawError(r, 133);
        return false;
    }
    back_ = true;
    return true;
}

// Also fits a partly failed Open, and a repeated call ends at the null check.
void CDirectDrawOutput::Close() {
    primary_ = back_ = false;
    if (!device_)
        return;
    device_->restore();
    if (CDirectDrawManager* manager = GetDirectDrawManager())
        manager->Release();
    device_ = nullptr;
}

void CDirectDrawOutput::GetSize(uint32_t* width, uint32_t* height) const {
    *width = width_;
    *height = height_;
}

int32_t CDirectDrawOutput::Blit(const uint8_t* frameBits) {
    if (!device_ || !back_)
        return kSurfaceFailed;
    LockedSurface locked;
    const int32_t lock = device_->lock(locked);
    // Times the conversion alone, without the lock or the flip.
    gBlitCounter.Start();
    if (lock == 0) {
        SurfacePixels s;
        s.bits = locked.bits;
        s.pitch = locked.pitch;
        s.width = locked.width;
        s.height = locked.height;
        s.bitCount = locked.format.bitCount;
        s.greenMask = locked.format.greenMask;
        ConvertFrameToSurface(frameBits, s);
    }
    gBlitCounter.Stop();
    device_->unlock();
    return device_->flip();
}

} // namespace studio
