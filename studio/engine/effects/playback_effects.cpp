/*
 * Keeps state from one frame to the next. Echo and motion hold a previous picture per slot in a
 * frame cache, under a key made of slot and bank, and update it in each pass. The strobes do not
 * draw: Pulse tells the caller when to advance the picture and by how many steps. The flag effects
 * have an empty Render as well. Frame sizes are checked before any buffer is touched, because the
 * histories use the same row layout as the frame.
 */
#include "studio/engine/effects/playback_effects.h"

#include "studio/engine/effects/frame_services.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace studio {
namespace {

// Atomic, so the pointer can be exchanged while another thread reads it. The clock is not owned
// and must live as long as it is set.
std::atomic<platform::Clock*> gStrobeClock{nullptr};

int64_t StrobeNow() {
    platform::Clock* c = gStrobeClock.load();
    return (c ? *c : platform::SystemClock()).nowMs();
}

// Rounds up to a multiple of 4: width 5 gives 15 + 3 = 18, cut to 16.
uint32_t RowBytes(int32_t width) {
    return (uint32_t(width) * 3 + 3) & ~3u;
}

// The last row needs no padding bytes, and the 64-bit product keeps large sizes from wrapping.
bool Fits(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height) {
    return pixels && width > 0 && height > 0 &&
           uint64_t(RowBytes(width)) * uint32_t(height - 1) + uint32_t(width) * 3 <= byteCount;
}

} // namespace

// Returns null for a size that is not positive. The pointer stays good until the same key is asked
// for with another size or the cache is emptied; adding other keys moves the nodes but not their
// pixel data.
uint8_t* CFrameCache::GetFrame(int32_t key, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    const size_t bytes = size_t(RowBytes(width)) * size_t(height);
    for (Node& n : nodes_)
        if (n.key == key) {
            // An old picture of another size cannot be compared row by row, so the history starts
            // again from black.
            if (n.width != width || n.height != height) {
                n.width = width;
                n.height = height;
                n.buffer.assign(bytes, 0);
            }
            return n.buffer.data();
        }
    nodes_.push_back({key, width, height, std::vector<uint8_t>(bytes, 0)});
    return nodes_.back().buffer.data();
}

// Slot 5 of bank 2 gets key 405. Keys of different banks stay apart as long as slot numbers are
// below 200.
int32_t EchoSlotKey(uint32_t slotNumber) {
    const SetupData* setup = GetEffectSetup();
    return int32_t(slotNumber) + 200 * int32_t(setup ? setup->bankNumber : 0);
}

CFlagEffect::CFlagEffect(const CEffectSet& idSet, std::string name, std::string groupName,
                         const CEffectSet& exclusionSet) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
}

CStrobeEffect::CStrobeEffect(int32_t divisor, const CEffectSet& idSet, std::string name,
                             std::string groupName, const CEffectSet& exclusionSet)
    : multiple_(divisor >= 1 && divisor <= 4 ? 1u << (divisor - 1) : 0u) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
}

void CStrobeEffect::Stop(SlotPlayerPart* settings) {
    if (settings)
        settings->holdFrame = 0;
}

// The period is shared by all keys, but each key has its own fire flag and its own collected
// steps, so several slots can poll one strobe and each gets its pulse. With step 1, three held
// calls after a pulse return 0 and the next pulse returns 3 + 1 = 4.
int32_t CStrobeEffect::Pulse(int32_t key, int32_t step, double tempo) {
    if (multiple_ == 0)
        return 0;
    const int64_t now = StrobeNow();
    if (!started_) {
        periodStart_ = now;
        started_ = true;
    }
    Entry* entry = nullptr;
    for (Entry& e : keys_)
        if (e.key == key)
            entry = &e;
    if (!entry) {
        keys_.push_back({key, true, step});
        entry = &keys_.back();
    }
    // Written as a negated comparison so that NaN is caught too.
    if (!(tempo > 0) || !std::isfinite(tempo))
        tempo = 120.0;
    // The unit is cut to whole milliseconds before it is multiplied: tempo 120 gives 62, and with
    // multiple 8 a period of 496 ms, not 500.
    const int64_t period = static_cast<int64_t>(7500.0 / tempo) * multiple_;
    if (now - periodStart_ >= period) {
        // Whichever key calls first after the period has run out marks the others as well; they
        // pulse on their own next call.
        for (Entry& e : keys_)
            e.fire = true;
        // The new period counts from now and not from the planned end, so a late call does not
        // cause a burst of pulses to catch up.
        periodStart_ = now;
    }
    if (entry->fire) {
        entry->fire = false;
        const int32_t result = entry->pending + step;
        entry->pending = 0;
        return result;
    }
    entry->pending += step;
    return 0;
}

// The next Pulse starts a new period and treats its key as new.
void CStrobeEffect::Reset() {
    keys_.clear();
    started_ = false;
    periodStart_ = 0;
}

// Null goes back to the system clock.
void SetStrobeClock(platform::Clock* clock) {
    gStrobeClock = clock;
}

CEchoEffect::CEchoEffect(const CEffectSet& idSet, std::string name, std::string groupName,
                         const CEffectSet& exclusionSet) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
    SetNeedSet(CEffectSet{kSlotSettingsBit});
}

void CEchoEffect::Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                         uint32_t slotNumber, float**, int32_t) {
    if (!Fits(pixels, byteCount, width, height))
        return;
    SlotPlayerPart* settings = gSlotSettingsService ? gSlotSettingsService->GetSettings() : nullptr;
    // The slot index in the settings takes precedence over the argument. The buffer cannot be null
    // here, as Fits has already required a positive size.
    uint8_t* history =
        history_.GetFrame(EchoSlotKey(settings ? settings->slotIndex : slotNumber), width, height);
    const uint32_t stride = RowBytes(width);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* f = pixels + size_t(y) * stride;
        uint8_t* h = history + size_t(y) * stride;
        for (int32_t i = 0; i < width * 3; ++i) {
            // A step from black to 255 shows 36, then 67, and settles at 249 because the division
            // rounds down. The sum is at most 1785, so the result fits a byte.
            const uint8_t n = uint8_t((uint32_t(f[i]) + 6u * h[i]) / 7u);
            f[i] = n;
            h[i] = n;
        }
    }
}

// The base constructor also requests the slot settings, and its history buffer serves here as the
// previous frame.
CMotionEffect::CMotionEffect(uint8_t shift, bool showThrough, int16_t ceiling, int32_t decay,
                             const std::string& palettePath, const CEffectSet& idSet,
                             std::string name, std::string groupName,
                             const CEffectSet& exclusionSet)
    : CEchoEffect(idSet, std::move(name), std::move(groupName), exclusionSet),
      palette_(palettePath), ceiling_(ceiling), decay_(decay), shift_(shift),
      showThrough_(showThrough) {}

void CMotionEffect::Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                           uint32_t slotNumber, float**, int32_t) {
    if (!Fits(pixels, byteCount, width, height))
        return;
    SlotPlayerPart* settings = gSlotSettingsService ? gSlotSettingsService->GetSettings() : nullptr;
    const int32_t key = EchoSlotKey(settings ? settings->slotIndex : slotNumber);
    uint8_t* history = history_.GetFrame(key, width, height);
    // Shift 5 selects the plain difference and needs no accumulator.
    uint8_t* acc = shift_ == 5 ? nullptr : accumulators_.GetFrame(key, width, height);
    // Without its palette the picture stays as it is; the history still
    // follows the video.
    const bool paint = palette_.IsLoaded();
    const uint32_t stride = RowBytes(width);
    // Expects v from 0 to 767, the range of the palette lookup.
    auto put = [&](uint8_t* p, int32_t v) {
        if (paint)
            std::memcpy(p, palette_.Lookup(uint32_t(v)), 3);
    };
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* f = pixels + size_t(y) * stride;
        uint8_t* h = history + size_t(y) * stride;
        uint8_t* a = acc ? acc + size_t(y) * stride : nullptr;
        for (int32_t x = 0; x < width; ++x, f += 3, h += 3) {
            const int32_t d = std::abs(f[0] - h[0]) + std::abs(f[1] - h[1]) + std::abs(f[2] - h[2]);
            // The history must take the pixel before put overwrites it; otherwise the next frame
            // would be compared with palette colours instead of video.
            std::memcpy(h, f, 3);
            if (!a) {
                put(f, d);
                continue;
            }
            // Accumulators use the frame's layout of three bytes per pixel; the first two hold a
            // 16-bit value, low byte first, and the third is unused.
            uint8_t* cell = a + size_t(x) * 3;
            int32_t v = int16_t(uint16_t(cell[0] | cell[1] << 8));
            // Adds the difference divided by 2 to the power of shift_, then takes off the decay.
            // With shift 3, decay 10, v = 100 and d = 200 this is 1000 >> 3 = 125, then 115.
            v = ((v * (1 << shift_)) + d) >> shift_;
            v -= decay_;
            if (v < 0) {
                v = 0;
                put(f, 0);
            } else if (v <= 767) {
                put(f, v);
            } else {
                // A ceiling above 767 keeps a pixel saturated for a while after motion stops: from
                // 1000 with decay 20 it takes 12 frames to fall to 760.
                v = std::min<int32_t>(v, ceiling_);
                // With showThrough_ set, saturated pixels keep the video picture instead of the
                // last palette step.
                if (!showThrough_)
                    put(f, 767);
            }
            const uint16_t stored = uint16_t(int16_t(v));
            cell[0] = uint8_t(stored);
            cell[1] = uint8_t(stored >> 8);
        }
    }
}

} // namespace studio
