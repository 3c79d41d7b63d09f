#pragma once

#include <atomic>
#include <cstdint>

namespace studio {

struct SetupSlot;
struct VoiceStream;

// Linear-interpolation state of a voice; the fraction's integer part is 0
// between calls.
struct Interpolator {
    const int16_t* source = nullptr;
    int16_t* destination = nullptr;
    uint32_t fraction = 0; // 16.16
    int16_t lastLeft = 0;
    int16_t lastRight = 0;
};

// Grain-repeat time stretch over a whole sample. Counts are in 16-bit values
// and always even.
struct StretchState {
    double ratio = 1.0;        // output length / input length
    double currentRatio = 1.0; // copied from ratio at the start of each cycle
    int32_t grain = 1000;
    int16_t* spanStart = nullptr;
    int32_t spanLength = 0;
    int32_t copyCount = 0;
    int32_t crossfadeCount = 0;
    int16_t* readA = nullptr;
    int16_t* readB = nullptr;
};

// Two-pole resonator of a track's filter sweep (64 bytes, as the setup file's
// track chunk stores it).
struct Resonator {
    float centreFrequency = 0;
    float bandwidth = 0;
    double gain = 0;
    double a1 = 0;
    double a2 = 0;
    double lastLeft = 0;
    double lastRight = 0;
    double prevLeft = 0;
    double prevRight = 0;
};
static_assert(sizeof(Resonator) == 64);

// Voice states.
enum : uint32_t {
    kVoicePlaying = 1,
    kVoiceMuted = 2,
    kVoiceStop = 3,
    kVoiceReleasing = 5,
    kVoiceEnded = 6,
};

// One sounding sample pad. The words that the GUI thread writes without the
// engine lock (state and volumes) are atomic.
struct EngineVoice {
    uint8_t* ring = nullptr; // private mix ring, as long as the output buffer
    uint32_t ringSize = 0;
    SetupSlot* slot = nullptr; // null when the voice was never used
    uint32_t track = 0;
    uint32_t active = 0;
    uint32_t releasing = 0;
    uint32_t firstRerender = 0;
    std::atomic<uint32_t> state{0};
    int32_t reserved0 = 0;
    uint32_t index = 0;
    uint32_t ringPosition = 0;
    uint32_t rerenderPosition = 0;
    uint32_t reserved1 = 0;
    uint32_t syncPending = 0;
    uint32_t sampleLength = 0;
    uint32_t position = 0;
    uint32_t loopPosition = 0;
    uint32_t reserved2 = 0;
    uint32_t resyncPending = 0;
    double resyncOffset = 0; // ms
    uint32_t repositionPending = 0;
    uint32_t dropNextStreamBlock = 0;
    float speed = 1.0f;
    // A deck song's speed at the bank's base tempo, which the deck's pitch
    // scales.
    float keySpeed = 1.0f;
    Interpolator interpolator;
    StretchState stretch;
    std::atomic<int32_t> targetVolume{0};
    std::atomic<int32_t> currentVolume{0};
    uint32_t velocity = 0;
    float releaseGain = 1.0f;
    float releaseStep = 0.0f; // negative gain change per 16-bit value
    EngineVoice* syncMaster = nullptr;
    // The double buffer of a streamed voice, made when it starts.
    VoiceStream* stream = nullptr;
};

// One of the engine's 32 mix tracks. The setup file stores a bank's tracks as
// 128-byte chunks; that encoding is done field by field, not from this record.
struct EngineTrack {
    uint8_t* ring = nullptr;
    uint32_t ringSize = 0;
    uint32_t ringPosition = 0;
    uint32_t rerenderPosition = 0;
    uint32_t active = 0;
    uint32_t trackNumber = 0;
    int32_t voiceCount = 0;
    int32_t volume = 32767;
    int32_t pan = 100; // 0..200, 100 = centre
    int32_t filterController = 127;
    int32_t cutoff = 16384; // 16,384 = filter off
    int32_t previousCutoff = 16384;
    Resonator resonator;
    uint8_t reserved[8] = {};
    uint32_t channelNumber = 0;
    uint32_t reserved2 = 0;
};

} // namespace studio
