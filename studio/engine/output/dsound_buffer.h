#pragma once

#include "platform/audio/audio_backend.h"
#include "platform/audio/ring_output.h"
#include "platform/timer/clock.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace studio {

// The program's clock mode: bit 1 (2, the default) the buffer clock, bit 0
// (1) the tick clock.
inline constexpr uint32_t kClockModeTick = 1;
inline constexpr uint32_t kClockModeBuffer = 2;
extern std::atomic<uint32_t> gClockMode;

// The play clock of an output channel. The buffer clock counts the play
// cursor of a second, silent, looping output of one second, so it runs on
// the sound card's own clock; the tick clock adds the milliseconds of the
// system clock between updates. The timer thread updates it under the engine
// lock; any thread may read the position.
class CDSoundBuffer {
public:
    CDSoundBuffer(uint32_t unitsPerCycle, platform::Clock& clock);
    virtual ~CDSoundBuffer();
    CDSoundBuffer(const CDSoundBuffer&) = delete;
    CDSoundBuffer& operator=(const CDSoundBuffer&) = delete;

    // GUI thread: opens the clock output (one second of the format) on the
    // device. Returns 0 or the failing result, with nothing kept.
    [[nodiscard]] int32_t Create(platform::AudioBackend& backend, int device,
                                 const platform::WaveFormat& format);
    // GUI thread: plays the clock output looping.
    int32_t Start();

    void Update();
    // ms: the buffer clock truncated in buffer-clock mode, the tick clock in
    // tick-clock mode, else 0.
    int32_t GetPosition() const;
    void PosToInt();
    void PosToDouble();
    void Reset();

    bool HasClockBuffer() const { return clockBuffer_ != nullptr; }
    double GetDoubleClock() const { return doubleClock_.load(std::memory_order_relaxed); }
    int32_t GetTickClock() const { return tickClock_.load(std::memory_order_relaxed); }

private:
    uint32_t unitsPerCycle_;
    platform::Clock& clock_;
    int32_t lastPlayResult_ = 0;
    std::unique_ptr<platform::RingOutput> clockBuffer_;
    uint32_t clockBufferSize_ = 0;
    uint32_t clockBufferFrequency_ = 0;
    std::atomic<int32_t> tickClock_{0};
    uint32_t lastPlayCursor_ = 0;
    std::atomic<double> doubleClock_{0.0};
    int64_t lastTickTime_ = 0;
    uint32_t currentPlayCursor_ = 0;
    uint32_t lastCursorStep_ = 0;
    std::atomic<bool> restartTick_{true};
    std::atomic<bool> restartBuffer_{true};
    std::atomic<bool> restartThird_{true};
};

} // namespace studio
