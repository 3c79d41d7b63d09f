#pragma once

#include "platform/audio/audio_format.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// The parts of a deck's setup bank that the sound engine reads: slot trigger
// settings, the sample buffer a recording slot appends to, and the sequence's
// hand-over of resync requests to the voices.
namespace studio {

inline constexpr int kSlotsPerBank = 24;

// Trigger modes of a slot.
enum : uint32_t { kTriggerTuned = 1, kTriggerOneShot = 2, kTriggerSync = 4 };

// Play flags of a slot's sample.
enum : uint32_t {
    kPlayLooped = 0x1,
    kPlayStretchTempo = 0x20,
    kPlayNoTempo = 0x40,
    kPlayStreamed = 0x100,
    kPlayGlobalMemory = 0x200,
};

// The sample part of a slot.
struct WaveInfo {
    // Sample bytes; with kPlayGlobalMemory held by the studio allocator (type
    // 14), otherwise by malloc. A recording grows it on the GUI thread and
    // swaps it under the engine lock.
    uint8_t* sampleData = nullptr;
    uint32_t sampleBytes = 0;
    const platform::WaveFormat* format = nullptr;
    uint32_t volume = 32768;
    uint32_t sampleRate = 22050;
    uint32_t pan = 400; // 0..800, 400 = centre
    uint32_t releaseTime = 0;
    uint32_t level = 32768;
    uint32_t playFlags = 5;
    uint32_t stateFlags = 0;
    int16_t voice = 0;
    // Where a looped voice returns; the write position while recording (the
    // timer thread writes it, the GUI thread reads it).
    std::atomic<uint32_t> loopPosition{0};
    uint32_t engineTrack = 0;
};

struct SetupSlot {
    uint32_t active = 0;
    uint32_t triggerMode = kTriggerTuned;
    uint32_t rootNote = 60;
    uint32_t kind = 1; // 1 MIDI zone, 2 sample, 3 AVI video
    uint32_t slotIndex = 0;
    uint32_t outputMode = 1;
    uint32_t bankNumber = 0;
    // While set the engine appends every mixed block to the sample.
    std::atomic<uint32_t> recording{0};
    WaveInfo wave;
};

struct SetupSequence {
    // The sequence mutex: the engine takes it after the engine lock, never
    // the other way round.
    std::recursive_mutex mutex;
    uint16_t ticksPerQuarter = 384;
    uint16_t beatsPerBar = 4;
    // Handed to the bank's voices by the engine's next tick, which clears both.
    double pendingVoiceValue = 0;
    uint32_t pendingVoiceFlag = 0;
    uint32_t playState = 0;
};

struct SetupData {
    uint32_t startTick = 0;
    double tempo = 120.0;
    double headerValue = 0.0;
    double baseTempo = 120.0;
    SetupSlot slots[kSlotsPerBank];
    uint32_t bankNumber = 0;
    SetupSequence sequence;
};

class CSetupBank {
public:
    CSetupBank();
    virtual ~CSetupBank();
    CSetupBank(const CSetupBank&) = delete;
    CSetupBank& operator=(const CSetupBank&) = delete;

    SetupData* GetData() { return data_; }
    SetupSlot* GetSlot(int n) { return &data_->slots[n]; }
    SetupSequence* GetSequence() { return &data_->sequence; }

private:
    SetupData* data_;
};

// The two banks, left deck first, indexed by bank number; null while absent.
extern std::atomic<CSetupBank*> gSetupBanks[2];

} // namespace studio
