/*
 * Implements the effects that steer the visualisation presets instead of drawing pixels
 * themselves. A toggle adds its flag bit during a render pass, a cycle effect sends its host the
 * next preset value each time it starts, and the sequence effect plays a list of effect sets. The
 * sequence does its work in Render: requests for the next or previous entry are only noted, and a
 * later pass carries them out by stopping one set and starting another. Without requests it moves
 * on by the clock while in automatic mode.
 */
#include "studio/engine/effects/visual_preset_effects.h"

#include "resources/studio/resource.h"
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/program/studio_strings.h"

#include <cstdio>

namespace studio {
namespace {

std::atomic<CPresetSequenceEffect*> gSequence{nullptr};

} // namespace

CVisualToggleEffect::CVisualToggleEffect(uint32_t flag, const CEffectSet& idSet, std::string name,
                                         std::string groupName, const CEffectSet& exclusionSet)
    : flag_(flag) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
    SetNeedSet(CEffectSet{kVisualFlagsBit});
}

// The host is not called here. It gets the flags once, when the service ends the pass, so toggles
// active together arrive as one value.
void CVisualToggleEffect::Render(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float**, int32_t) {
    if (gVisualFlagsService)
        gVisualFlagsService->AddFlags(flag_);
}

CVisualCycleEffect::CVisualCycleEffect(int32_t count, PresetTarget* host, uint32_t entry,
                                       const CEffectSet& idSet, std::string name,
                                       std::string groupName, const CEffectSet& exclusionSet)
    : count_(count), entry_(entry), host_(host) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
}

void CVisualCycleEffect::Start(SlotPlayerPart*) {
    if (host_)
        host_->SetPreset(static_cast<int32_t>(entry_), static_cast<int32_t>(next_));
    // With count_ at 3 and next_ at 0, successive starts send 0, 1, 2 and 0 again. A count below 1
    // is treated as 1, and the position advances even without a host.
    if (++next_ >= static_cast<uint32_t>(std::max(count_, 1)))
        next_ = 0;
}

CPresetSequenceEffect::CPresetSequenceEffect(const platform::Clock* clock)
    : clock_(clock ? clock : &platform::SystemClock()) {
    Describe(CEffectSet{kNumber}, LoadResString(IDS_FX_AUTOMATIC),
             LoadResString(IDS_FX_GROUP_VISUALISATION), CEffectSet());
    SetNeedSet(CEffectSet{kSlotSettingsBit});
    // The first sequence made becomes the shared one, and a later one leaves it in place. The
    // exchange overwrites its first argument on failure, hence the local variable.
    CPresetSequenceEffect* none = nullptr;
    gSequence.compare_exchange_strong(none, this);
}

CPresetSequenceEffect::~CPresetSequenceEffect() {
    CPresetSequenceEffect* self = this;
    gSequence.compare_exchange_strong(self, nullptr);
}

void CPresetSequenceEffect::AddEntry(const std::string& name, const CEffectSet& set,
                                     int32_t durationMs) {
    entries_.push_back({set, durationMs, name});
}

void CPresetSequenceEffect::Render(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float**,
                                   int32_t) {
    if (entries_.empty())
        return;
    // A negative index means that nothing has started. The first pass starts entry 0 in automatic
    // mode and leaves any request for the next pass.
    if (current_.load() < 0) {
        automatic_ = 1;
        Step(kNext);
        return;
    }
    const int32_t request = request_.load();
    if (request == kNone) {
        // An entry begun at 1000 with a duration of 5000 gives way at the first pass after 6000.
        // In manual mode the deadline is ignored.
        if (automatic_.load() && deadline_ < clock_->nowMs())
            Step(kNext);
        return;
    }
    if (request == kNext || request == kPrevious) {
        automatic_ = 0;
        Step(request);
        request_ = kNone;
        // Reaching entry 0 by hand, from either side, is the way back to automatic mode.
        if (current_.load() == 0)
            automatic_ = 1;
    }
}

// Stops the current set before starting the new one, even for numbers both contain, so a cycle
// effect in both moves on. Exclusion sets play no part, since this does not go through
// SwitchEffectsOn. With 21 entries, next from index 20 wraps to 0 and turns automatic mode on;
// previous at 0 restarts entry 0.
void CPresetSequenceEffect::Step(int32_t direction) {
    SlotPlayerPart* settings = gSlotSettingsService ? gSlotSettingsService->GetSettings() : nullptr;
    int current = current_.load();
    if (current >= 0) {
        const CEffectSet& set = entries_[static_cast<size_t>(current)].set;
        if (settings)
            settings->visualEffects.Remove(set);
        NotifyEffectsStop(set, nullptr);
        if (direction == kNext)
            ++current;
        else if (direction == kPrevious && current > 0)
            --current;
        if (current >= EntryCount()) {
            automatic_ = 1;
            current = 0;
        }
    } else {
        current = 0;
    }
    if (entries_.empty()) {
        current_ = -1;
        return;
    }
    current_ = current;
    const Entry& entry = entries_[static_cast<size_t>(current)];
    if (settings)
        settings->visualEffects.OrAssign(entry.set);
    NotifyEffectsStart(entry.set, nullptr);
    deadline_ = clock_->nowMs() + entry.duration;
}

void CPresetSequenceEffect::RequestNext() {
    request_ = kNext;
    automatic_ = 0;
}

void CPresetSequenceEffect::RequestPrevious() {
    request_ = kPrevious;
    automatic_ = 0;
}

std::string CPresetSequenceEffect::GetDisplayText() const {
    if (automatic_.load())
        return LoadResString(IDS_FX_AUTOMATIC);
    const int current = current_.load();
    if (current < 0)
        return LoadResString(IDS_VIS_NO_EFFECT);
    // While a request waits, the text already names the entry it leads to, or the automatic mode
    // when it would step past either end.
    switch (request_.load()) {
    case kNone:
        return entries_[static_cast<size_t>(current)].name;
    case kNext:
        return current + 1 < EntryCount() ? entries_[static_cast<size_t>(current + 1)].name
                                          : std::string(LoadResString(IDS_FX_AUTOMATIC));
    case kPrevious:
        return current > 0 ? entries_[static_cast<size_t>(current - 1)].name
                           : std::string(LoadResString(IDS_FX_AUTOMATIC));
    default:
        return ".... VISUAL EFFECT ....";
    }
}

CVideoEffect* CreatePresetSequence() {
    return MakePresetSequence(nullptr);
}

CPresetSequenceEffect* MakePresetSequence(const platform::Clock* clock) {
    auto* sequence = new CPresetSequenceEffect(clock);
    struct Row {
        const char* name;
        CEffectSet set;
        int32_t duration;
    };
    const Row rows[] = {
        {"Floating", {64, 66, 72}, 15000},
        {"Worsp", {67, 70, 72}, 15000},
        {"SpaceFlight 1", {50, 65, 69, 70, 76}, 15000},
        {"Infero", {73, 75}, 15000},
        {"Big Bang", {69, 72}, 5000},
        {"Big Bang Bubble", {67, 69, 72}, 10000},
        {"SpecSpiral", {69, 74}, 15000},
        {"Psycho", {43, 69, 74, 75}, 15000},
        {"Rhythm", {67, 73, 75}, 15000},
        {"Wave", {64, 65, 72}, 15000},
        {"Sandsturm", {45, 64, 65, 66, 73}, 15000},
        {"Psycho", {43, 74, 75}, 15000},
        {"SpaceFlight", {43, 66, 68, 69}, 15000},
    };
    for (const Row& row : rows)
        sequence->AddEntry(row.name, row.set, row.duration);
    // The six entries share one set, but each step stops and starts it again, so a cycle effect
    // among these numbers takes its next preset value every time.
    for (int i = 1; i <= 6; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s - %i", "Worms all Around", i);
        sequence->AddEntry(name, CEffectSet{67, 70, 72, 76}, 5000);
    }
    sequence->AddEntry("Glitzer", CEffectSet{43, 65, 66, 67}, 15000);
    sequence->AddEntry("Kaleidoskop", CEffectSet{3, 64, 67, 72, 75}, 15000);
    return sequence;
}

CPresetSequenceEffect* GetPresetSequence() {
    return gSequence.load();
}

} // namespace studio
