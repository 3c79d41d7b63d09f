/*
 * Keeps a play position in milliseconds on two clocks side by side, one counted from the cursor of
 * a looping output, one from the system clock. Create and Start set the output going, Update
 * advances the clocks, and GetPosition picks one by gClockMode. Reset only raises flags, which a
 * later Update takes up.
 */
#include "studio/engine/output/dsound_buffer.h"

#include "studio/engine/output/dsound_errors.h"

namespace studio {

std::atomic<uint32_t> gClockMode{kClockModeBuffer};

CDSoundBuffer::CDSoundBuffer(uint32_t unitsPerCycle, platform::Clock& clock)
    : unitsPerCycle_(unitsPerCycle), clock_(clock) {}

CDSoundBuffer::~CDSoundBuffer() = default;

int32_t CDSoundBuffer::Create(platform::AudioBackend& backend, int device,
                              const platform::WaveFormat& format) {
    auto buffer = std::make_unique<platform::RingOutput>(backend);
    // 1000 units at 176400 bytes a second ask for 176400 bytes, then cut to whole frames.
    uint32_t bytes =
        static_cast<uint32_t>(static_cast<uint64_t>(unitsPerCycle_) * format.avgBytesPerSec / 1000);
    bytes -= bytes % (format.blockAlign > 0 ? format.blockAlign : 1);
    int error = buffer->open(device, format, bytes);
    if (error != platform::kAudioOk)
        return DSoundResultFromAudioError(error);
    clockBufferSize_ = buffer->bufferBytes();
    clockBufferFrequency_ = buffer->frequency();
    clockBuffer_ = std::move(buffer);
    return DS_OK;
}

int32_t CDSoundBuffer::Start() {
    if (!clockBuffer_)
        return DSERR_INVALIDCALL;
    lastPlayResult_ = DSoundResultFromAudioError(clockBuffer_->play());
    return lastPlayResult_;
}

void CDSoundBuffer::Update() {
    const int64_t now = clock_.nowMs();
    // The first call after a restart only stamps the time, so the gap since the last stamp is not
    // counted.
    if (restartTick_.exchange(false)) {
        tickClock_.store(0, std::memory_order_relaxed);
    } else {
        tickClock_.fetch_add(static_cast<int32_t>(now - lastTickTime_), std::memory_order_relaxed);
    }
    lastTickTime_ = now;

    if (!clockBuffer_ || !clockBuffer_->isPlaying() || clockBufferSize_ == 0)
        return;
    uint32_t play = 0, write = 0;
    if (clockBuffer_->getCurrentPosition(&play, &write) != platform::kAudioOk)
        return;
    currentPlayCursor_ = play;
    // The flag is taken only once a cursor has been read, so a restart waits while the output is
    // stopped.
    if (restartBuffer_.exchange(false)) {
        lastPlayCursor_ = play;
        lastCursorStep_ = 0;
        doubleClock_.store(0.0, std::memory_order_relaxed);
        return;
    }
    int64_t step = static_cast<int64_t>(play) - lastPlayCursor_;
    // The cursor has wrapped: from 170000 to 10000 in 176400 bytes is -160000 + 176400 = 16400,
    // about 93 of 1000 ms. Whole loops between two calls go unseen, so Update must run more than
    // once a cycle.
    if (step < 0)
        step += clockBufferSize_;
    lastCursorStep_ = static_cast<uint32_t>(step);
    lastPlayCursor_ = play;
    doubleClock_.store(doubleClock_.load(std::memory_order_relaxed) +
                           static_cast<double>(unitsPerCycle_) * step / clockBufferSize_,
                       std::memory_order_relaxed);
}

// The buffer bit wins when both are set.
int32_t CDSoundBuffer::GetPosition() const {
    const uint32_t mode = gClockMode.load(std::memory_order_relaxed);
    if (mode & kClockModeBuffer)
        return static_cast<int32_t>(doubleClock_.load(std::memory_order_relaxed));
    if (mode & kClockModeTick)
        return tickClock_.load(std::memory_order_relaxed);
    return 0;
}

// Carries the buffer clock's position over to the tick clock, dropping the fraction; PosToDouble
// goes the other way.
void CDSoundBuffer::PosToInt() {
    tickClock_.store(static_cast<int32_t>(doubleClock_.load(std::memory_order_relaxed)),
                     std::memory_order_relaxed);
}

void CDSoundBuffer::PosToDouble() {
    doubleClock_.store(tickClock_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void CDSoundBuffer::Reset() {
    restartTick_.store(true);
    restartBuffer_.store(true);
    restartThird_.store(true);
}

} // namespace studio
