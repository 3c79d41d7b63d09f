#pragma once

#include "platform/timer/clock.h"
#include "studio/engine/effects/pixel_effects.h"
#include "studio/engine/effects/video_effect.h"

#include <cstdint>
#include <vector>

// The effects that work across frames: playback flags, the tempo-locked
// strobes, the echo trail and the motion pictures.
namespace studio {

// Zero-filled frame buffers by key; each key keeps its own buffer and size,
// so keys of different frame sizes do not reset each other.
class CFrameCache {
public:
    // The buffer of key, (width x 3 rounded up to 4) x height bytes; a new
    // key, or a key asked with another size, gets a zero-filled one.
    uint8_t* GetFrame(int32_t key, int32_t width, int32_t height);
    void FreeAll() { nodes_.clear(); }
    size_t Count() const { return nodes_.size(); }

private:
    struct Node {
        int32_t key;
        int32_t width, height;
        std::vector<uint8_t> buffer;
    };
    std::vector<Node> nodes_;
};

// The per-slot key of the echo and motion histories and the strobes: the
// slot number + 200 x the bank number of the pass's setup.
int32_t EchoSlotKey(uint32_t slotNumber);

// Speeds, reverse and the reset of all effects: they act through the
// switching rule and the video engine alone.
class CFlagEffect : public CVideoEffect {
public:
    CFlagEffect(const CEffectSet& idSet, std::string name, std::string groupName,
                const CEffectSet& exclusionSet);
    void Render(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float**, int32_t) override {}
};

class CStrobeEffect : public CVideoEffect {
public:
    // Divisor 1 to 4: a pulse every 1, 2, 4 or 8 units; 0: no pulse.
    CStrobeEffect(int32_t divisor, const CEffectSet& idSet, std::string name, std::string groupName,
                  const CEffectSet& exclusionSet);
    void Render(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float**, int32_t) override {}
    // Clears the slot's held-frame flag.
    void Stop(SlotPlayerPart* settings) override;

    // 0 while the picture is held, else the steps collected since the last
    // pulse plus step. The unit is 7500 ms / tempo; a tempo not above 0 or
    // not finite counts as 120.
    int32_t Pulse(int32_t key, int32_t step, double tempo);
    uint32_t GetMultiple() const { return multiple_; }
    // Forgets the period and every key.
    void Reset();

private:
    struct Entry {
        int32_t key;
        bool fire;
        int32_t pending;
    };
    int64_t periodStart_ = 0;
    std::vector<Entry> keys_;
    bool started_ = false;
    uint32_t multiple_;
};

// The strobes' clock: the system's unless a test gives one.
void SetStrobeClock(platform::Clock* clock);

class CEchoEffect : public CVideoEffect {
public:
    CEchoEffect(const CEffectSet& idSet, std::string name, std::string groupName,
                const CEffectSet& exclusionSet);
    // Each byte becomes (frame + 6 x history) / 7, kept as the history.
    void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                uint32_t slotNumber, float** params, int32_t paramCount) override;
    const CFrameCache& GetHistory() const { return history_; }

protected:
    CFrameCache history_;
};

class CMotionEffect : public CEchoEffect {
public:
    // Shift 5: the plain difference through the palette.
    CMotionEffect(uint8_t shift, bool showThrough, int16_t ceiling, int32_t decay,
                  const std::string& palettePath, const CEffectSet& idSet, std::string name,
                  std::string groupName, const CEffectSet& exclusionSet);
    void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                uint32_t slotNumber, float** params, int32_t paramCount) override;
    const CPaletteTable& GetPalette() const { return palette_; }
    const CFrameCache& GetAccumulators() const { return accumulators_; }

private:
    // The accumulators live apart from the histories, so that no slot's
    // accumulator key meets another slot's history.
    CFrameCache accumulators_;
    CPaletteTable palette_;
    int16_t ceiling_;
    int32_t decay_;
    uint8_t shift_;
    bool showThrough_;
};

} // namespace studio
