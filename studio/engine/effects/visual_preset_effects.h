#pragma once

#include "platform/timer/clock.h"
#include "studio/engine/effects/video_effect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The effects that steer the visualisation component instead of touching
// pixels: its switchable presets and preset lists, and "Automatik", which
// steps through timed combinations of effects by itself or on request.
namespace studio {

// What a preset list effect selects through (the visualisation host).
class PresetTarget {
public:
    virtual ~PresetTarget() = default;
    virtual void SetPreset(int32_t index, int32_t value) = 0;
};

// A switchable preset: while active it asks for its switch bit in the
// frame's visualisation flags.
class CVisualToggleEffect : public CVideoEffect {
public:
    CVisualToggleEffect(uint32_t flag, const CEffectSet& idSet, std::string name,
                        std::string groupName, const CEffectSet& exclusionSet);
    void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                uint32_t slotNumber, float** params, int32_t paramCount) override;
    uint32_t GetFlag() const { return flag_; }

private:
    uint32_t flag_;
};

// A preset list: each switching-on selects the list's next preset.
class CVisualCycleEffect : public CVideoEffect {
public:
    CVisualCycleEffect(int32_t count, PresetTarget* host, uint32_t entry, const CEffectSet& idSet,
                       std::string name, std::string groupName, const CEffectSet& exclusionSet);
    void Render(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float**, int32_t) override {}
    void Start(SlotPlayerPart* settings) override;
    uint32_t GetEntry() const { return entry_; }
    // The host goes before the effects: later starts select nothing.
    void Detach() { host_ = nullptr; }

private:
    int32_t count_;
    uint32_t next_ = 0;
    uint32_t entry_;
    PresetTarget* host_;
};

// "Automatik" (number 62): timed entries of effect numbers, switched into
// the active set of the slot being rendered. Requests come from the GUI
// thread; the steps happen in the render pass.
class CPresetSequenceEffect : public CVideoEffect {
public:
    static constexpr int kNumber = 62;
    enum Request : int32_t { kNone = 0, kNext = 1, kPrevious = 2 };

    // clock null: the system's.
    explicit CPresetSequenceEffect(const platform::Clock* clock = nullptr);
    ~CPresetSequenceEffect() override;

    void AddEntry(const std::string& name, const CEffectSet& set, int32_t durationMs);
    void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                uint32_t slotNumber, float** params, int32_t paramCount) override;
    void Step(int32_t direction);
    void RequestNext();
    void RequestPrevious();
    // The monitor's preset text (Windows-1252).
    std::string GetDisplayText() const;

    // For the monitor and tests: the current entry's index (-1 for none),
    // the entries' count and the mode.
    int CurrentIndex() const { return current_.load(); }
    int EntryCount() const { return static_cast<int>(entries_.size()); }
    bool IsAutomatic() const { return automatic_.load() != 0; }

private:
    friend struct PresetSequenceProbe;
    struct Entry {
        CEffectSet set;
        int32_t duration;
        std::string name;
    };

    const platform::Clock* clock_;
    int64_t deadline_ = 0;
    std::atomic<int32_t> automatic_{1};
    std::vector<Entry> entries_;
    std::atomic<int> current_{-1};
    std::atomic<int32_t> request_{kNone};
};

// Makes "Automatik" with its 21 entries; the catalogue's last row. The
// object registers itself and is deleted with the other effects.
CVideoEffect* CreatePresetSequence();
// The same on a clock (null: the system's).
CPresetSequenceEffect* MakePresetSequence(const platform::Clock* clock);
// The sequence while it exists (null before and after).
CPresetSequenceEffect* GetPresetSequence();

} // namespace studio
