/*
 * Keeps a fixed table of effect functions, each with the effect numbers it answers, and runs the
 * matching ones over a pixel buffer. The mirror and colour effects enter the table on its first
 * use, ahead of those that callers register, so they also run first. One mutex guards the table
 * and stays held while effects run, so an effect must not register, unregister or start a run
 * itself.
 */
#include "studio/engine/video/visual_effects.h"

#include "studio/engine/video/mirror_colour.h"

#include <mutex>

namespace studio {
namespace {

// A fixed table: registering and running allocate nothing.
constexpr int kMaxEffects = 64;

struct Entry {
    CEffectSet numbers;
    VisualEffectFn effect = nullptr;
};

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

Entry gEntries[kMaxEffects];
int gEntryCount = 0;

void MirrorColour(const CEffectSet& shared, uint8_t* pixels, uint32_t byteCount, int32_t width,
                  int32_t height, uint32_t, int32_t, int32_t, SlotPlayerPart*) {
    ApplyMirrorColourEffects(shared.words[0], pixels, byteCount, width, height);
}

// The effects the studio always has: one per mirror and colour number, in
// the order the routine runs them, so a slot asking for several gets them in
// that order.
void RegisterBuiltIns() {
    for (int number : kMirrorColourEffects)
        gEntries[gEntryCount++] = {CEffectSet{number}, MirrorColour};
}

// The public functions take the lock through here, so the built-in effects have the first slots
// before a caller can add one.
std::mutex& Registry() {
    static std::once_flag once;
    std::call_once(once, RegisterBuiltIns);
    return RegistryLock();
}

} // namespace

int RegisterVisualEffect(const CEffectSet& numbers, VisualEffectFn effect) {
    std::lock_guard<std::mutex> hold(Registry());
    if (!effect || gEntryCount == kMaxEffects)
        return -1;
    gEntries[gEntryCount] = {numbers, effect};
    return gEntryCount++;
}

// A handle is a table index, so the other entries never shift. Clearing 9 of 8, 9 and 10 leaves a
// hole that runs skip; clearing 10 then gives both slots back, and their numbers can be issued
// again.
void UnregisterVisualEffect(int handle) {
    std::lock_guard<std::mutex> hold(Registry());
    if (handle >= 0 && handle < gEntryCount)
        gEntries[handle].effect = nullptr;
    while (gEntryCount > 0 && !gEntries[gEntryCount - 1].effect)
        --gEntryCount;
}

void RunVisualEffects(const CEffectSet& wanted, uint8_t* pixels, uint32_t byteCount, int32_t width,
                      int32_t height, uint32_t slotIndex, int32_t arg1, int32_t arg2,
                      SlotPlayerPart* part) {
    if (!pixels)
        return;
    std::lock_guard<std::mutex> hold(Registry());
    for (int i = 0; i < gEntryCount; ++i) {
        const Entry& entry = gEntries[i];
        if (!entry.effect)
            continue;
        CEffectSet shared;
        bool any = false;
        for (uint32_t w = 0; w < 4; ++w) {
            shared.words[w] = wanted.GetWord(w) & entry.numbers.GetWord(w);
            any = any || shared.words[w] != 0;
        }
        if (any)
            entry.effect(shared, pixels, byteCount, width, height, slotIndex, arg1, arg2, part);
    }
}

} // namespace studio
