#pragma once

#include "studio/engine/setup_bank.h"

#include <cstdint>

// The visual effects that run on a slot's layer. Each registered effect
// answers a set of effect numbers; a run calls, in registration order, every
// effect whose set meets the slot's, passing the numbers they share.
namespace studio {

using VisualEffectFn = void (*)(const CEffectSet& shared, uint8_t* pixels, uint32_t byteCount,
                                int32_t width, int32_t height, uint32_t slotIndex, int32_t arg1,
                                int32_t arg2, SlotPlayerPart* part);

// Returns a handle for UnregisterVisualEffect.
int RegisterVisualEffect(const CEffectSet& numbers, VisualEffectFn effect);
void UnregisterVisualEffect(int handle);

void RunVisualEffects(const CEffectSet& wanted, uint8_t* pixels, uint32_t byteCount, int32_t width,
                      int32_t height, uint32_t slotIndex, int32_t arg1, int32_t arg2,
                      SlotPlayerPart* part);

} // namespace studio
