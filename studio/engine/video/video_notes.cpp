/*
 * Turns a video slot's MIDI notes into changes of its frame range, speed and effects. The slot's
 * root key goes to the host to start or stop the video, while other keys are looked up in a table
 * placed around the root. Note on stores in keyAdded the effects a key switched on, and note off
 * uses that record to undo them, so the two must compute the same table index. Both finish by
 * recomputing the shared effect bits from the whole setup.
 */
#include "studio/engine/video/video_notes.h"

#include "studio/engine/effects/video_effect.h"

namespace studio {

// Replaced as a whole by each refresh and never changed bit by bit, so a reader on another thread
// sees one complete result.
std::atomic<uint32_t> gActiveEffectBits{0};

namespace {

constexpr int kMirroredSlot = 16;
constexpr int kMirrorSlot = 17;

// The status is in the low byte, the key in the next and the velocity above it: 0x643C90 is key 60
// at velocity 100.
int KeyOf(uint32_t message) {
    return int((message >> 8) & 0xFF);
}

uint32_t VelocityOf(uint32_t message) {
    return (message >> 16) & 0xFF;
}

// With a root of 60, key 49 has index 0, key 60 has 11 and key 72 has 23. The result can be
// negative or too large, so callers must check it.
int TableIndex(const SetupSlot& slot, int key) {
    return key - int(slot.rootNote) + 11;
}

void RefreshActiveBits(const SetupData& data) {
    gActiveEffectBits = CollectActiveEffectBits(&data);
}

// Mirrors a note of slot 16 to slot 17 at the same offset from its base key;
// a key that falls outside the MIDI range is not posted.
void Mirror(SetupData& data, bool on, uint32_t bank, int slot, uint32_t message, uint32_t velocity,
            VideoNoteHost& host) {
    if (slot != kMirroredSlot)
        return;
    const int offset = KeyOf(message) - int(data.slots[slot].rootNote);
    if (offset == 0)
        return;
    // With roots 60 and 48, key 64 is posted as key 52.
    const int key = int(data.slots[kMirrorSlot].rootNote) + offset;
    if (key < 0 || key > 127)
        return;
    const uint32_t status = on ? 0x90u : 0x80u;
    // The channel in the low four bits is kept, while status, key and velocity are rebuilt.
    host.PostVideoNote(on, bank, kMirrorSlot,
                       (message & 0x0Fu) | status | uint32_t(key) << 8 | velocity << 16);
}

// The sample slot a key plays, by the video slot's mapping mode.
const SetupSlot* MappedSlot(const SetupData& data, const SetupSlot& video, int key, int index) {
    // Stays -1 when the search finds no sample slot, which gives null below. Modes 1 and 2 compute
    // the slot directly, so their result goes through the same range check.
    int n = -1;
    if (video.player.keyMapMode == 1)
        n = index;
    else if (video.player.keyMapMode == 2)
        n = index + 8;
    else
        for (int i = 0; i < kSlotsPerBank; ++i) {
            const SetupSlot& s = data.slots[i];
            if (s.kind == kSlotSample && (s.triggerMode == 2 || s.triggerMode == 4) &&
                int(s.rootNote) == key) {
                n = i;
                break;
            }
        }
    return n >= 0 && n < kSlotsPerBank ? &data.slots[n] : nullptr;
}

} // namespace

// Fills the entry only when it returns true; on false the caller's entry is left as it was and
// must not be read.
bool FindVideoKey(const SetupSlot& slot, int key, VideoKeyEntry* entry) {
    const int index = TableIndex(slot, key);
    if (index < 0 || index >= 24)
        return false;
    const int effectSlot = key - int(slot.rootNote) + 12;
    if (effectSlot < 0 || effectSlot >= 8)
        return false;
    const SlotPlayerPart& p = slot.player;
    entry->hasRange = p.effectSlotEnabled[effectSlot] != 0;
    entry->start = p.loopStart[effectSlot];
    entry->end = p.loopEnd[effectSlot];
    entry->effects = p.effectSets[effectSlot];
    return true;
}

void ResetSlotVideoRange(SetupSlot& slot) {
    SlotPlayerPart& p = slot.player;
    p.playStart = p.firstFrame;
    p.playEnd = p.lastFrame;
    p.currentFrame = p.playStart;
    // Equals 127 * 512, the speed that a note on at full velocity would set.
    p.speedWord = 0xFE00;
    // No table index is negative, so the next key with a range counts as a new one.
    p.keyRangeIndex = -1;
    p.videoState &= ~0x2u;
}

int VideoSlotNoteOn(SetupData& data, uint32_t bank, int slot, uint32_t message,
                    VideoNoteHost& host) {
    if (slot < 0 || slot >= kSlotsPerBank)
        return 0;
    SetupSlot& s = data.slots[slot];
    SlotPlayerPart& p = s.player;
    const int key = KeyOf(message);
    const uint32_t velocity = VelocityOf(message);
    if (key == int(s.rootNote)) {
        data.videoAccumulators[slot] = 0;
        host.ShowAndClearMonitor();
        host.ResetPreviewVideoSlot();
        host.ForwardVideoNote(true, bank, slot, message);
        RefreshActiveBits(data);
        return 0;
    }
    const int index = TableIndex(s, key);
    VideoKeyEntry entry;
    const bool inTable = FindVideoKey(s, key, &entry);
    auto takeRange = [&] {
        p.playStart = entry.start;
        p.playEnd = entry.end;
        p.currentFrame = entry.start;
        p.keyRangeIndex = index;
    };
    // Pressing the key whose range is already playing does not restart it, because its index
    // equals keyRangeIndex.
    const bool newRange =
        inTable && (p.videoFlags & 0x08) && entry.hasRange && index != p.keyRangeIndex;
    if (p.videoFlags & 0x01) {
        if (newRange)
            takeRange();
        p.videoState |= 0x02;
    } else if (newRange) {
        // When the slot's key effects are off, the host first gets a root note at full velocity.
        // The range is written after that call, so the key's frames are the ones that stand.
        if (!p.keyEffectsOn)
            host.ForwardVideoNote(true, bank, slot, 0x90u | uint32_t(s.rootNote) << 8 | 127u << 16);
        takeRange();
    }
    if (p.keyEffectsOn || p.videoActive) {
        // Velocity sets the speed: 100 gives 51200.
        if (p.videoFlags & 0x04)
            p.speedWord = velocity * 512;
        if (!(p.videoFlags & 0x20) && inTable) {
            // Only what the key adds switches on; the key's note off takes
            // back exactly that.
            CEffectSet added = entry.effects;
            added.Remove(p.visualEffects);
            SwitchEffectsOn(p.visualEffects, added, &p);
            // Being in the table guarantees an index from 0 to 23.
            p.keyAdded[index] = added;
        }
    }
    Mirror(data, true, bank, slot, message, velocity, host);
    RefreshActiveBits(data);
    return 0;
}

int VideoSlotNoteOff(SetupData& data, uint32_t bank, int slot, uint32_t message,
                     VideoNoteHost& host) {
    if (slot < 0 || slot >= kSlotsPerBank)
        return 0;
    SetupSlot& s = data.slots[slot];
    SlotPlayerPart& p = s.player;
    const int key = KeyOf(message);
    if (key == int(s.rootNote)) {
        ResetSlotVideoRange(s);
        host.ForwardVideoNote(false, bank, slot, message);
        RefreshActiveBits(data);
        return 0;
    }
    const int index = TableIndex(s, key);
    VideoKeyEntry entry;
    // The entry is not read here; the lookup only confirms that the key is in the table and its
    // index valid.
    if (p.keyEffectsOn && !(p.videoFlags & 0x20) && FindVideoKey(s, key, &entry)) {
        const SetupSlot* mapped = MappedSlot(data, s, key, index);
        // Without a mapped slot nothing is held, and the effects go off.
        const bool held = mapped && mapped->kind == kSlotSample && (mapped->wave.stateFlags & 0x6);
        // A sample the key still holds keeps the key's effects.
        if (held) {
            RefreshActiveBits(data);
            return 0;
        }
        SwitchEffectsOff(p.visualEffects, p.keyAdded[index], &p);
        // Emptied so that a repeated note off has nothing left to take back.
        p.keyAdded[index] = CEffectSet{};
    }
    // Note off is mirrored with a fixed velocity of 127, whatever the message carried.
    Mirror(data, false, bank, slot, message, 127, host);
    RefreshActiveBits(data);
    return 0;
}

} // namespace studio
