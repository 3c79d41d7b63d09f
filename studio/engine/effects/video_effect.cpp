/*
 * Keeps process-wide lists of the effect and frame-service objects, which add themselves on
 * construction and drop out on destruction, and runs both over a slot's frame. A render pass
 * collects the needs of the active effects, begins the services that meet them, lets the effects
 * draw and then ends the services. Switching changes a caller's active set and calls Start or Stop
 * on the effects concerned. Passes, notifications and registration share one recursive lock on the
 * effect list, while the service list has a lock of its own.
 */
#include "studio/engine/effects/video_effect.h"

#include "studio/engine/effects/frame_services.h"

#include <algorithm>
#include <atomic>

namespace studio {

CSlotSettingsService* gSlotSettingsService = nullptr;
CIplFrameService* gIplFrameService = nullptr;
CVisualFlagsService* gVisualFlagsService = nullptr;

namespace {
std::atomic<const SetupData*> gEffectSetup{nullptr};
} // namespace

void SetEffectSetup(const SetupData* setup) {
    gEffectSetup = setup;
}

const SetupData* GetEffectSetup() {
    return gEffectSetup.load();
}

namespace {

struct EffectRegistry {
    std::recursive_mutex lock;
    std::vector<CVideoEffect*> effects;
};

struct ServiceRegistry {
    std::mutex lock;
    std::vector<CFrameService*> services;
};

// Built on first use, so an effect constructed during static initialisation finds a working
// registry. A static effect's constructor finishes after the registry's, so the registry is
// destroyed later than that effect.
EffectRegistry& Effects() {
    static EffectRegistry registry;
    return registry;
}

ServiceRegistry& Services() {
    static ServiceRegistry registry;
    return registry;
}

struct FlagsSink {
    std::mutex lock;
    std::function<void(uint32_t)> sink;
};

FlagsSink& Sink() {
    static FlagsSink sink;
    return sink;
}

template <typename T> void Erase(std::vector<T*>& list, T* object) {
    auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end())
        list.erase(it);
}

// An effect is called once, however many of its numbers lie in the set. The lock stays held across
// the calls, so no other thread can add or remove effects meanwhile.
void Notify(const CEffectSet& set, SlotPlayerPart* settings, bool start) {
    if (!set.Any())
        return;
    EffectRegistry& r = Effects();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    // By index: an effect's Start may itself notify on this thread.
    for (size_t i = 0; i < r.effects.size(); ++i) {
        CVideoEffect* e = r.effects[i];
        if (e->GetIdSet().Meets(set)) {
            if (start)
                e->Start(settings);
            else
                e->Stop(settings);
        }
    }
}

} // namespace

CVideoEffect::CVideoEffect() {
    EffectRegistry& r = Effects();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    r.effects.push_back(this);
}

CVideoEffect::~CVideoEffect() {
    EffectRegistry& r = Effects();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    Erase(r.effects, this);
}

void CVideoEffect::Start(SlotPlayerPart*) {}
void CVideoEffect::Stop(SlotPlayerPart*) {}

void CVideoEffect::Describe(const CEffectSet& idSet, std::string name, std::string groupName,
                            const CEffectSet& exclusionSet) {
    idSet_ = idSet;
    name_ = std::move(name);
    groupName_ = std::move(groupName);
    exclusionSet_ = exclusionSet;
}

CFrameService::CFrameService(int bit) : serviceSet_{bit} {
    ServiceRegistry& r = Services();
    std::lock_guard<std::mutex> hold(r.lock);
    r.services.push_back(this);
}

CFrameService::~CFrameService() {
    ServiceRegistry& r = Services();
    std::lock_guard<std::mutex> hold(r.lock);
    Erase(r.services, this);
}

std::recursive_mutex& EffectListMutex() {
    return Effects().lock;
}

// The copy holds borrowed pointers. A caller that goes on to use the objects takes EffectListMutex
// before this call and keeps it, as the destructor of CVisualHost does; otherwise another thread
// may destroy one in between.
std::vector<CVideoEffect*> GetRegisteredEffects() {
    EffectRegistry& r = Effects();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    return r.effects;
}

std::vector<CFrameService*> GetRegisteredServices() {
    ServiceRegistry& r = Services();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.services;
}

int GetEffectCount() {
    EffectRegistry& r = Effects();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    return int(r.effects.size());
}

int GetServiceCount() {
    ServiceRegistry& r = Services();
    std::lock_guard<std::mutex> hold(r.lock);
    return int(r.services.size());
}

std::vector<CVideoEffect*> FindEffects(const CEffectSet& wanted) {
    EffectRegistry& r = Effects();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    std::vector<CVideoEffect*> found;
    for (CVideoEffect* e : r.effects)
        if (e->GetIdSet().Meets(wanted))
            found.push_back(e);
    return found;
}

CVideoEffect* FirstEffect() {
    EffectRegistry& r = Effects();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    return r.effects.empty() ? nullptr : r.effects.front();
}

CFrameService* FirstService() {
    ServiceRegistry& r = Services();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.services.empty() ? nullptr : r.services.front();
}

int RenderVisualEffects(const CEffectSet& active, uint8_t* pixels, uint32_t byteCount,
                        int32_t width, int32_t height, uint32_t slotNumber, float** params,
                        int32_t paramCount, SlotPlayerPart* settings) {
    EffectRegistry& r = Effects();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    if (r.effects.empty())
        return 1;
    // The flags bit is always asked for, so a service answering it begins and ends even when no
    // active effect needs it. Without it, a pass with no toggle effect would report nothing and
    // the last flags would stay in force at the sink.
    CEffectSet needs{kVisualFlagsBit};
    for (size_t i = 0; i < r.effects.size(); ++i)
        if (r.effects[i]->GetIdSet().Meets(active))
            needs.OrAssign(r.effects[i]->GetNeedSet());
    // Services come and go only at start-up and exit, never during a pass.
    const std::vector<CFrameService*>& services = Services().services;
    for (CFrameService* s : services)
        if (s->GetServiceSet().Meets(needs))
            s->Begin(pixels, byteCount, width, height, slotNumber, params, paramCount, settings);
    for (size_t i = 0; i < r.effects.size(); ++i) {
        CVideoEffect* e = r.effects[i];
        if (e->GetIdSet().Meets(active))
            e->Render(pixels, byteCount, width, height, slotNumber, params, paramCount);
    }
    for (CFrameService* s : services)
        if (s->GetServiceSet().Meets(needs))
            s->End();
    return 1;
}

void NotifyEffectsStart(const CEffectSet& set, SlotPlayerPart* settings) {
    Notify(set, settings, true);
}

void NotifyEffectsStop(const CEffectSet& set, SlotPlayerPart* settings) {
    Notify(set, settings, false);
}

// With 64 and 65 active, switching on 66, whose effect excludes 64, 65 and 66, stops and removes
// 64 and 65; then 66 joins and starts. An exclusion set may contain the effect's own number, so
// the new numbers are added after the loop, or they would be removed again.
void SwitchEffectsOn(CEffectSet& active, const CEffectSet& numbers, SlotPlayerPart* settings) {
    if (!numbers.Any())
        return;
    EffectRegistry& r = Effects();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    for (size_t i = 0; i < r.effects.size(); ++i) {
        CVideoEffect* e = r.effects[i];
        if (!e->GetIdSet().Meets(numbers))
            continue;
        const CEffectSet exclusion = e->GetExclusionSet();
        // Only the excluded numbers that are active get a Stop, so this comes before Remove, which
        // would leave the intersection empty.
        NotifyEffectsStop(exclusion.Intersect(active), settings);
        active.Remove(exclusion);
    }
    active.OrAssign(numbers);
    NotifyEffectsStart(numbers, settings);
}

void SwitchEffectsOff(CEffectSet& active, const CEffectSet& numbers, SlotPlayerPart* settings) {
    active.Remove(numbers);
    // Stop is sent for all the numbers given, whether or not they were active.
    NotifyEffectsStop(numbers, settings);
}

void CIplFrameService::Begin(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                             uint32_t, float**, int32_t, SlotPlayerPart*) {
    header_ = IplImage{};
    header_.nChannels = 3;
    header_.depth = IPL_DEPTH_8U;
    header_.origin = IPL_ORIGIN_BL;
    header_.width = width;
    header_.height = height;
    // Rounds the row up to 4 bytes: a width of 321 needs 963 bytes and gets 964, while 320 needs
    // 960 and keeps it.
    header_.widthStep = (width * 3 + 3) & ~3;
    header_.imageSize = header_.widthStep * height;
    header_.imageData = pixels;
    // A frame smaller than its size says gives effects no image to work on.
    const bool fits =
        pixels && width > 0 && height > 0 && uint64_t(header_.imageSize) <= uint64_t(byteCount);
    image_ = fits ? &header_ : nullptr;
}

void CIplFrameService::End() {
    image_ = nullptr;
}

void CVisualFlagsService::End() {
    FlagsSink& s = Sink();
    // The sink runs with this lock held, so SetVisualFlagsSink returns only when no call is in
    // progress; CVisualHost relies on that when it is destroyed. The lock is not recursive, so a
    // sink must not replace itself.
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.sink)
        s.sink(flags_);
}

void SetVisualFlagsSink(std::function<void(uint32_t)> sink) {
    FlagsSink& s = Sink();
    std::lock_guard<std::mutex> hold(s.lock);
    s.sink = std::move(sink);
}

} // namespace studio
