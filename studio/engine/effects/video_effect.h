#pragma once

#include "studio/engine/output/perf_counter.h"
#include "studio/engine/setups/setup_bank.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The machinery every visual effect shares: the effect and frame-service
// bases, their process-wide registries, the render pass over a slot's frame
// and the start and stop notifications. Frames are 24-bit BGR, rows
// bottom-up, each row padded to a multiple of 4 bytes; effects work in place.
namespace studio {

// The frame-service bits by which effects ask for a service.
enum : int { kIplFrameBit = 0, kSlotSettingsBit = 2, kVisualFlagsBit = 3 };

class CVideoEffect {
public:
    // Registers the object at the tail of the effect registry.
    CVideoEffect();
    // Unregisters the object.
    virtual ~CVideoEffect();
    CVideoEffect(const CVideoEffect&) = delete;
    CVideoEffect& operator=(const CVideoEffect&) = delete;

    virtual void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                        uint32_t slotNumber, float** params, int32_t paramCount) = 0;
    // The effect was switched on or off for a slot; settings may be null.
    virtual void Start(SlotPlayerPart* settings);
    virtual void Stop(SlotPlayerPart* settings);

    CEffectSet GetIdSet() const { return idSet_; }
    CEffectSet GetNeedSet() const { return needSet_; }
    CEffectSet GetExclusionSet() const { return exclusionSet_; }
    std::string GetName() const { return name_; }
    std::string GetGroupName() const { return groupName_; }

    // What the catalogue gives each effect: its numbers, display name, group
    // and the numbers it switches off.
    void Describe(const CEffectSet& idSet, std::string name, std::string groupName,
                  const CEffectSet& exclusionSet);

protected:
    void SetNeedSet(const CEffectSet& needs) { needSet_ = needs; }

    CEffectSet idSet_;
    std::string name_;
    CEffectSet needSet_;
    std::string groupName_;
    CEffectSet exclusionSet_;
};

class CFrameService {
public:
    // Registers the object, answering the single service bit.
    explicit CFrameService(int bit);
    virtual ~CFrameService();
    CFrameService(const CFrameService&) = delete;
    CFrameService& operator=(const CFrameService&) = delete;

    virtual void Begin(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                       uint32_t slotNumber, float** params, int32_t paramCount,
                       SlotPlayerPart* settings) = 0;
    virtual void End() = 0;

    CEffectSet GetServiceSet() const { return serviceSet_; }
    std::string GetName() const { return name_; }

private:
    CEffectSet serviceSet_;
    std::string name_;
};

// The effect registry's lock: recursive, so that an effect may notify from
// inside a render pass on the same thread.
std::recursive_mutex& EffectListMutex();

// Snapshots of the registries in registration order.
std::vector<CVideoEffect*> GetRegisteredEffects();
std::vector<CFrameService*> GetRegisteredServices();
int GetEffectCount();
int GetServiceCount();
// The effects whose identity set meets the wanted set, in order.
std::vector<CVideoEffect*> FindEffects(const CEffectSet& wanted);
// The first registered object, null when the registry is empty.
CVideoEffect* FirstEffect();
CFrameService* FirstService();

// Runs every effect of the active set on one frame. Returns 0 when the
// effect-list lock could not be taken, else 1.
int RenderVisualEffects(const CEffectSet& active, uint8_t* pixels, uint32_t byteCount,
                        int32_t width, int32_t height, uint32_t slotNumber, float** params,
                        int32_t paramCount, SlotPlayerPart* settings);

// Start or Stop of every effect whose identity set meets the set; an empty
// set takes no lock.
void NotifyEffectsStart(const CEffectSet& set, SlotPlayerPart* settings);
void NotifyEffectsStop(const CEffectSet& set, SlotPlayerPart* settings);

// Switching a set of numbers on for a slot: each effect answering them ends
// the active effects of its exclusion set, then the numbers join the active
// set and their effects start. Switching off removes the numbers and stops
// their effects.
void SwitchEffectsOn(CEffectSet& active, const CEffectSet& numbers, SlotPlayerPart* settings);
void SwitchEffectsOff(CEffectSet& active, const CEffectSet& numbers, SlotPlayerPart* settings);

// The visualisation host times its frame rendering and audio analysis with
// gRenderVisualCounter ("RenderVisual") and gVisCalcAudCounter ("Vis Calc
// Aud") of perf_counter.h.

} // namespace studio
