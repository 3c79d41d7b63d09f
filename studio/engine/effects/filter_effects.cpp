/*
 * Runs image-library operations on the picture that the IPL frame service holds for the current
 * pass; the pixel arguments of Render are not used. The constructors request the services through
 * the need set, and Render leaves the frame alone when there is no image. Dilate and erode work in
 * place, while the fixed filters and warps read from a temporary clone and write back into the
 * frame. An animated parameter, where supported, replaces the built-in amount.
 */
#include "studio/engine/effects/filter_effects.h"

#include "studio/engine/effects/frame_services.h"

namespace studio {
namespace {

IplImage* FrameImage() {
    return gIplFrameService ? gIplFrameService->GetImage() : nullptr;
}

bool FrameHeld() {
    return gSlotSettingsService && gSlotSettingsService->IsFrameHeld();
}

// The product is cut towards zero: a parameter of 0.33 gives 6 iterations. The fallback also
// applies when the array is there but its first entry is null.
int32_t Iterations(int32_t fallback, float** params, int32_t paramCount) {
    if (paramCount >= 1 && params && params[0])
        return static_cast<int32_t>(*params[0] * 20.0f);
    return fallback;
}

} // namespace

CDilateEffect::CDilateEffect(const CEffectSet& idSet, std::string name, std::string groupName,
                             const CEffectSet& exclusionSet) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
    SetNeedSet(CEffectSet{kIplFrameBit});
}

void CDilateEffect::Render(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float** params,
                           int32_t paramCount) {
    if (IplImage* image = FrameImage())
        iplDilate(image, image, Iterations(4, params, paramCount));
}

CErodeEffect::CErodeEffect(const CEffectSet& idSet, std::string name, std::string groupName,
                           const CEffectSet& exclusionSet) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
    SetNeedSet(CEffectSet{kIplFrameBit});
}

void CErodeEffect::Render(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float** params,
                          int32_t paramCount) {
    if (IplImage* image = FrameImage())
        iplErode(image, image, Iterations(12, params, paramCount));
}

CFixedFilterEffect::CFixedFilterEffect(int32_t filter, const CEffectSet& idSet, std::string name,
                                       std::string groupName, const CEffectSet& exclusionSet)
    : filter_(filter) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
    // The slot settings are requested as well because Render has to know whether the frame is
    // held.
    SetNeedSet(CEffectSet{kIplFrameBit, kSlotSettingsBit});
}

void CFixedFilterEffect::Render(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float**, int32_t) {
    IplImage* image = FrameImage();
    if (!image || FrameHeld())
        return;
    // A filter computes a pixel from its neighbours, so it needs a source that does not change
    // while the frame is written. If cloning fails, the frame stays as it is.
    IplImagePtr clone(iplCloneImage(image));
    if (clone)
        iplFixedFilter(clone.get(), image, filter_);
}

// The map must outlive the effect, which keeps only the pointer.
CWarpEffect::CWarpEffect(CWarpMap* map, int32_t strength, const CEffectSet& idSet, std::string name,
                         std::string groupName, const CEffectSet& exclusionSet)
    : map_(map), strength_(strength) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
    SetNeedSet(CEffectSet{kIplFrameBit, kSlotSettingsBit});
}

void CWarpEffect::Render(uint8_t*, uint32_t, int32_t width, int32_t height, uint32_t,
                         float** params, int32_t paramCount) {
    IplImage* image = FrameImage();
    if (!image || !map_)
        return;
    int32_t strength = strength_;
    // A parameter of 0 gives -32768, 0.5 gives no displacement strength and 1 gives 32768. It
    // takes precedence over the reduction for held frames.
    if (paramCount >= 1 && params && params[0])
        strength = static_cast<int32_t>(*params[0] * 65536.0f - 32768.0f);
    else if (FrameHeld())
        strength = strength_ / 5;
    IplImagePtr clone(iplCloneImage(image));
    if (!clone)
        return;
    // Build must come before the two maps are read, since they depend on this frame's size and
    // strength.
    map_->Build(width, height, strength);
    iplRemap(clone.get(), map_->XMap(), map_->YMap(), image, IPL_INTER_LINEAR);
}

} // namespace studio
