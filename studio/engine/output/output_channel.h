#pragma once

#include "libs/equaliser/channel_equaliser.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/ring_output.h"
#include "studio/engine/output/dsound_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace studio {

inline constexpr int kEqBands = 10;

struct EqBand {
    float gain = 0.0f; // dB
    float frequency = 0.0f;
    float width = 1.0f;
};

// The master block copies the visualisation host reads: data of the buffer
// size; the timer thread advances the write position.
struct VisualRing {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::atomic<uint32_t> writePosition{0};
};

struct RenderBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t fillPosition = 0;
};

// Counters of the offline renders.
struct RenderRecord {
    void* fileHandle = nullptr;
    std::string fileName;
    uint32_t blockBytes = 0;
    uint32_t bytesRendered = 0;
    uint32_t framesWritten = 0;
    uint32_t renderStarted = 0;
    uint32_t renderActive = 0;
    uint32_t aviActive = 0;
    // Set once a mixed piece held a sample other than silence.
    uint32_t soundRendered = 0;
};

// One entry of the program's list of output devices; an all-zero identifier
// is the system's default device.
struct DSDeviceEntry {
    uint8_t guid[16] = {};
    std::string description;
};
inline constexpr int kMaxDSDevices = 127;

// Capabilities of the opened device, as far as the output reports them.
struct DSCaps {
    uint32_t size = 96;
    uint32_t flags = 0; // kDSCapsEmulatedDriver for a device without hardware
    uint32_t freeHwMemBytes = 0;
    uint32_t freeHwMixingBuffers = 0;
};
inline constexpr uint32_t kDSCapsEmulatedDriver = 0x20;

// The studio's one output channel. The device part (backend, ring output,
// play clock) is opened by the engine's output code on the GUI thread and
// freed under the engine lock.
struct OutputChannel {
    uint32_t channelNumber = 0;
    std::shared_ptr<platform::AudioBackend> device; // the sound system
    int deviceIndex = 0;
    DSCaps caps;
    std::string deviceInfo;
    uint8_t deviceGuid[16] = {};
    uint32_t primaryDriver = 0;
    std::string deviceName;
    std::string speakerConfig;
    std::unique_ptr<platform::RingOutput> secondary;
    uint32_t bufferSize = 0;
    uint32_t bufferFrequency = 0;
    platform::WaveFormat* format = nullptr; // studio allocator, type 0
    int32_t writePosition = 0;
    std::unique_ptr<CDSoundBuffer> playClock;
    EqBand eqBands[kEqBands];
    EqStage eqStages[kEqBands] = {};
    RenderRecord render;
    RenderBuffer renderBuffer;
    VisualRing* visualRing = nullptr;
    // Slider value 0..127 shifted left by 9; 65,024 is unity.
    std::atomic<int32_t> masterVolume{65024};
};

// Centre frequencies of the ten bands.
inline constexpr float kEqFrequencies[kEqBands] = {60,   170,  310,  600,   800,
                                                   1000, 3000, 6000, 12000, 18000};

// Sets the bands to 0 dB, width 1.0 and their centre frequencies.
void ResetEqBands(OutputChannel* channel);

// Designs the channel's ten stages from its bands at the channel's rate: the
// bandwidth is frequency / width, doubled for a cut. Each stage keeps its
// history. GUI thread, under the engine lock.
void SetupEqStages(OutputChannel* channel, int flag);

} // namespace studio
