/*
 * Plays a full-screen output in memory and holds the factory that makes the program's surfaces.
 * Each step that can fail first passes through step(), which logs its name and returns any
 * scripted error before state changes. The mode sets the size that createSurface allocates, lock
 * hands out the back buffer, and flip brings it to the front.
 */
#include "platform/ui/core/geometry/full_screen_surface.h"

#include <algorithm>

namespace platform {

int32_t MemorySurface::step(SurfaceStep s, const char* name) {
    calls_.emplace_back(name);
    auto it = failures_.find(s);
    if (it == failures_.end())
        return 0;
    const int32_t code = it->second.first;
    // Counts down the scripted failures: with times 2 the next two calls return the code and the
    // third succeeds.
    if (--it->second.second <= 0)
        failures_.erase(it);
    return code;
}

int32_t MemorySurface::setExclusive(Window* owner) {
    if (const int32_t r = step(SurfaceStep::Exclusive, "exclusive"))
        return r;
    owner_ = owner;
    return 0;
}

int32_t MemorySurface::setDisplayMode(int, Point, uint32_t width, uint32_t height, uint32_t) {
    if (const int32_t r = step(SurfaceStep::DisplayMode, "mode"))
        return r;
    width_ = width;
    height_ = height;
    mode_ = true;
    return 0;
}

int32_t MemorySurface::createSurface() {
    if (const int32_t r = step(SurfaceStep::CreateSurface, "surface"))
        return r;
    // The pitch is in bytes: 320 pixels of 16 bits with 8 extra bytes give 320 * 2 + 8 = 648.
    pitch_ = static_cast<int32_t>(width_ * (format_.bitCount / 8)) + extraPitch_;
    front_.assign(static_cast<size_t>(pitch_) * height_, 0);
    back_ = front_;
    return 0;
}

int32_t MemorySurface::attachBackBuffer() {
    return step(SurfaceStep::BackBuffer, "back buffer");
}

int32_t MemorySurface::lock(LockedSurface& out) {
    if (const int32_t r = step(SurfaceStep::Lock, "lock"))
        return r;
    if (back_.empty())
        return kSurfaceFailed;
    // bits points into back_ itself, so after a flip it addresses the front picture, and restore
    // ends its use; lock again for each frame.
    out = {back_.data(), pitch_, width_, height_, format_};
    return 0;
}

void MemorySurface::unlock() {
    calls_.emplace_back("unlock");
}

int32_t MemorySurface::flip() {
    if (const int32_t r = step(SurfaceStep::Flip, "flip"))
        return r;
    if (!painted_)
        return kSurfaceStillDrawing;
    std::swap(front_, back_);
    // Further flips are refused until markPainted or restore sets this again.
    painted_ = false;
    return 0;
}

void MemorySurface::restore() {
    calls_.emplace_back("restore");
    owner_ = nullptr;
    mode_ = false;
    front_.clear();
    back_.clear();
    painted_ = true;
}

namespace {
FullScreenFactory& Factory() {
    static FullScreenFactory factory = nullptr;
    return factory;
}
} // namespace

void SetFullScreenFactory(FullScreenFactory factory) {
    Factory() = factory;
}

std::unique_ptr<FullScreenSurface> MakeFullScreenSurface() {
    return Factory() ? Factory()() : nullptr;
}

} // namespace platform
