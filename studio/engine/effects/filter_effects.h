#pragma once

#include "platform/image/warp_maps.h"
#include "studio/engine/effects/video_effect.h"

// Effects through the image library on the frame image of the IPL frame
// service: morphology, the fixed filters and the displacement maps.
namespace studio {

class CDilateEffect : public CVideoEffect {
public:
    CDilateEffect(const CEffectSet& idSet, std::string name, std::string groupName,
                  const CEffectSet& exclusionSet);
    // 4 iterations, or the first parameter x 20.
    void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                uint32_t slotNumber, float** params, int32_t paramCount) override;
};

class CErodeEffect : public CVideoEffect {
public:
    CErodeEffect(const CEffectSet& idSet, std::string name, std::string groupName,
                 const CEffectSet& exclusionSet);
    // 12 iterations, or the first parameter x 20.
    void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                uint32_t slotNumber, float** params, int32_t paramCount) override;
};

class CFixedFilterEffect : public CVideoEffect {
public:
    CFixedFilterEffect(int32_t filter, const CEffectSet& idSet, std::string name,
                       std::string groupName, const CEffectSet& exclusionSet);
    // A held frame has been filtered already and is left alone.
    void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                uint32_t slotNumber, float** params, int32_t paramCount) override;
    int32_t GetFilter() const { return filter_; }

private:
    int32_t filter_;
};

class CWarpEffect : public CVideoEffect {
public:
    // The map is not owned.
    CWarpEffect(CWarpMap* map, int32_t strength, const CEffectSet& idSet, std::string name,
                std::string groupName, const CEffectSet& exclusionSet);
    // Strength: the first parameter x 65536 - 32768, else the effect's own,
    // a fifth of it while the frame is held.
    void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                uint32_t slotNumber, float** params, int32_t paramCount) override;
    CWarpMap* GetMap() const { return map_; }
    int32_t GetStrength() const { return strength_; }

private:
    CWarpMap* map_;
    int32_t strength_;
};

} // namespace studio
