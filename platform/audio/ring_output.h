#pragma once

// A looping output buffer (a ring) that the caller refills behind the play
// cursor, as the timer-driven refill does.
//
// Threads: open, close, play and stop on the caller's control thread (GUI);
// lock, unlock, getCurrentPosition and isPlaying may also be called from one
// refill thread (the output timer) at the same time; the backend's thread
// reads the ring. The refill writes only between its write position and the
// play cursor; unlock publishes what it wrote to the audio thread. Close only
// after the refill thread has stopped.

#include "platform/audio/audio_backend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Bytes free for writing from writePos up to the play cursor in a ring of
// size bytes, across the wrap; 0 when they are equal.
inline uint32_t RingFreeBytes(uint32_t writePos, uint32_t playCursor, uint32_t size) {
    return playCursor >= writePos ? playCursor - writePos : size - writePos + playCursor;
}

class RingOutput : private AudioStreamCallback {
public:
    explicit RingOutput(AudioBackend& backend);
    ~RingOutput() override;
    RingOutput(const RingOutput&) = delete;
    RingOutput& operator=(const RingOutput&) = delete;

    // Opens the device with a silent ring of bufferBytes (whole frames).
    [[nodiscard]] int open(int device, const WaveFormat& format, uint32_t bufferBytes);
    void close();
    bool isOpen() const { return stream_ != nullptr; }
    const WaveFormat& format() const { return format_; }
    // The format the device plays (the ring's until changed). A change
    // reopens the device's stream in the new format with the ring, its
    // contents and cursor kept; the ring's frames are then converted as
    // they play (rate by linear interpolation, channels mixed or doubled,
    // sample sizes scaled). On failure the old format stays.
    const WaveFormat& deviceFormat() const { return device_; }
    [[nodiscard]] int setDeviceFormat(const WaveFormat& format);
    uint32_t bufferBytes() const { return size_; }
    uint32_t frequency() const { return format_.samplesPerSec; }

    // Plays the ring in a loop from the play cursor; stop holds the cursor.
    // Both forget an end mark.
    int play();
    int stop();
    // The sound ends at this ring offset: the ring plays on (its cursor
    // moves, the device hears silence), but what lies from there on is not
    // counted as played, so a device that keeps what it is given (a file)
    // ends exactly there.
    void endAt(uint32_t offset);
    bool isPlaying() const { return playing_.load(std::memory_order_acquire); }

    // Play cursor: the next byte to play. Write cursor: the first byte that is
    // safe to write, one period ahead of the play cursor.
    int getCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) const;

    // Gives bytes (at most the ring size) from offset as one region, or two
    // when they wrap past the end (region2 null and bytes2 0 otherwise).
    int lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
             uint32_t* bytes2);
    int unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2);

private:
    uint32_t process(void* output, const void* input, uint32_t frames) override;
    // Plays frames in the device's format from the ring; the cursor moves by
    // the ring frames they took.
    void convert(uint8_t* out, uint32_t frames);
    [[nodiscard]] int openStream(const WaveFormat& format);

    AudioBackend& backend_;
    std::unique_ptr<AudioStream> stream_;
    WaveFormat format_{};
    WaveFormat device_{};
    int deviceIndex_ = 0;
    uint64_t step_ = 0;  // ring frames per device frame, 32.32 fixed point
    uint32_t phase_ = 0; // the fraction of a ring frame played (audio thread)
    std::vector<uint8_t> ring_;
    uint32_t size_ = 0;
    std::atomic<uint32_t> periodBytes_{0};
    std::atomic<uint32_t> playCursor_{0};
    std::atomic<bool> playing_{false};
    // The end mark's offset, -1 for none; ended once the cursor passed it.
    std::atomic<int64_t> endMark_{-1};
    std::atomic<uint64_t> endSerial_{0}; // every change of the mark
    uint64_t seenSerial_ = 0;            // audio thread only
    bool ended_ = false;                 // audio thread only
    std::atomic<uint64_t> published_{0}; // unlock count, orders ring writes before reads
};

} // namespace platform
