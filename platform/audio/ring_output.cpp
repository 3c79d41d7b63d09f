/*
 * Plays a byte ring in a loop: the caller writes into it through lock() and unlock(), while
 * process(), the output stream's callback, reads at the play cursor. The stream runs from open()
 * on and gives silence until play(), so playing and stopping only switch a flag. Caller and
 * callback share no lock and meet through atomics; while a stream is open, the cursor moves only
 * inside process(). A device format that differs from the ring's goes through convert(), which
 * interpolates between frames.
 */
#include "platform/audio/ring_output.h"

#include <algorithm>
#include <cstring>

namespace platform {

RingOutput::RingOutput(AudioBackend& backend) : backend_(backend) {}

RingOutput::~RingOutput() {
    close();
}

int RingOutput::open(int device, const WaveFormat& format, uint32_t bufferBytes) {
    if (stream_) {
        return kAudioErrAllocated;
    }
    if (!IsPlayablePcm(format)) {
        return kAudioErrBadFormat;
    }
    if (bufferBytes == 0 || bufferBytes % format.blockAlign != 0) {
        return kAudioErrInvalidParam;
    }
    if (int r = backend_.supports(AudioDirection::output, device, format); r != kAudioOk) {
        return r;
    }
    // All ring state is set before the stream opens, since process() can run as soon as it starts.
    format_ = format;
    deviceIndex_ = device;
    ring_.assign(bufferBytes, format.bitsPerSample == 8 ? 0x80 : 0);
    size_ = bufferBytes;
    playCursor_ = 0;
    playing_ = false;
    if (int r = openStream(format); r != kAudioOk) {
        // A size of 0 is how lock(), unlock() and getCurrentPosition() know that nothing is open.
        ring_.clear();
        size_ = 0;
        return r;
    }
    return kAudioOk;
}

int RingOutput::openStream(const WaveFormat& format) {
    int error = kAudioErrGeneric;
    auto stream =
        backend_.openStream(AudioDirection::output, deviceIndex_, format,
                            std::max<uint32_t>(1, format.samplesPerSec / 100), *this, error);
    if (!stream) {
        return error;
    }
    device_ = format;
    // Ring frames per device frame, with 32 fraction bits: a 22050 Hz ring on a 44100 Hz device
    // steps by 0x80000000, half a frame.
    step_ = (uint64_t{format_.samplesPerSec} << 32) / format.samplesPerSec;
    phase_ = 0;
    // The write cursor stays one device period ahead, counted in ring bytes.
    const uint64_t ringFrames =
        (uint64_t{stream->periodFrames()} * format_.samplesPerSec + format.samplesPerSec - 1) /
        format.samplesPerSec;
    // Rounded up, at most the whole ring: 441 device frames at 44100 Hz are 220.5 frames of a
    // 22050 Hz ring, so 221 count.
    periodBytes_ =
        static_cast<uint32_t>(std::min<uint64_t>(size_, ringFrames * format_.blockAlign));
    if (int r = stream->start(); r != kAudioOk) {
        return r;
    }
    stream_ = std::move(stream);
    return kAudioOk;
}

// Replaces only the stream; ring, cursor and playing state carry over. When the new format fails,
// the old one is opened again, but the new format's error is returned.
int RingOutput::setDeviceFormat(const WaveFormat& format) {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    if (!IsPlayablePcm(format)) {
        return kAudioErrBadFormat;
    }
    if (int r = backend_.supports(AudioDirection::output, deviceIndex_, format); r != kAudioOk) {
        return r;
    }
    // A copy, because openStream() overwrites device_.
    const WaveFormat old = device_;
    // One output stream at a time: the old one ends before the new opens.
    stream_.reset();
    if (int r = openStream(format); r != kAudioOk) {
        (void)openStream(old);
        return r;
    }
    return kAudioOk;
}

void RingOutput::close() {
    // The ring may be cleared only once the stream is gone, because process() copies from it.
    playing_ = false;
    stream_.reset(); // no callback runs after this
    ring_.clear();
    size_ = 0;
}

int RingOutput::play() {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    // The mark is stored before the serial is raised, and process() reads them in the opposite
    // order, so it cannot pair a new serial with an older mark. The cursor is untouched: playing
    // resumes where stop() left it.
    endMark_.store(-1, std::memory_order_relaxed);
    endSerial_.fetch_add(1, std::memory_order_release);
    playing_.store(true, std::memory_order_release);
    return kAudioOk;
}

// The mark neither stops the loop nor moves the cursor. An offset equal to the ring size wraps to
// 0.
void RingOutput::endAt(uint32_t offset) {
    if (size_ == 0)
        return;
    endMark_.store(offset % size_, std::memory_order_relaxed);
    endSerial_.fetch_add(1, std::memory_order_release);
}

int RingOutput::stop() {
    if (!stream_) {
        return kAudioErrInvalidHandle;
    }
    playing_.store(false, std::memory_order_release);
    endMark_.store(-1, std::memory_order_relaxed);
    endSerial_.fetch_add(1, std::memory_order_release);
    return kAudioOk;
}

int RingOutput::getCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) const {
    if (!size_) {
        return kAudioErrInvalidHandle;
    }
    const uint32_t p = playCursor_.load(std::memory_order_acquire);
    if (playCursor) {
        *playCursor = p;
    }
    if (writeCursor) {
        *writeCursor = (p + periodBytes_.load(std::memory_order_relaxed)) % size_;
    }
    return kAudioOk;
}

int RingOutput::lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                     void** region2, uint32_t* bytes2) {
    if (!size_) {
        return kAudioErrInvalidHandle;
    }
    if (!region1 || !bytes1 || offset >= size_ || bytes == 0 || bytes > size_) {
        return kAudioErrInvalidParam;
    }
    // A range past the end continues at the ring's start: in a ring of 1000 bytes, 300 from offset
    // 900 give regions of 100 and 200. The pointers lead straight into the ring, and playback is
    // not held up.
    const uint32_t first = std::min(bytes, size_ - offset);
    *region1 = ring_.data() + offset;
    *bytes1 = first;
    const uint32_t second = bytes - first;
    if (second > 0 && (!region2 || !bytes2)) {
        return kAudioErrInvalidParam;
    }
    if (region2) {
        *region2 = second ? ring_.data() : nullptr;
    }
    if (bytes2) {
        *bytes2 = second;
    }
    return kAudioOk;
}

int RingOutput::unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
    if (!size_) {
        return kAudioErrInvalidHandle;
    }
    // A null region passes only with 0 bytes, so a range that did not wrap can be handed back as
    // lock() gave it.
    auto inside = [this](void* p, uint32_t n) {
        if (!p) {
            return n == 0;
        }
        auto* b = static_cast<uint8_t*>(p);
        return b >= ring_.data() && b + n <= ring_.data() + size_;
    };
    if (!inside(region1, bytes1) || !inside(region2, bytes2)) {
        return kAudioErrInvalidParam;
    }
    // Publishes the bytes written since the lock to the audio thread.
    published_.fetch_add(1, std::memory_order_release);
    return kAudioOk;
}

uint32_t RingOutput::process(void* output, const void*, uint32_t frames) {
    auto* out = static_cast<uint8_t*>(output);
    const size_t wanted = size_t{frames} * device_.blockAlign;
    if (!playing_.load(std::memory_order_acquire)) {
        std::memset(out, device_.bitsPerSample == 8 ? 0x80 : 0, wanted);
        return 0;
    }
    // The value does not matter: the acquire pairs with the release in unlock(), making the bytes
    // written before it visible here.
    published_.load(std::memory_order_acquire);
    if (device_.samplesPerSec != format_.samplesPerSec || device_.channels != format_.channels ||
        device_.bitsPerSample != format_.bitsPerSample) {
        convert(out, frames);
        return frames;
    }
    uint32_t p = playCursor_.load(std::memory_order_relaxed);
    uint32_t counted = frames;
    const uint64_t serial = endSerial_.load(std::memory_order_acquire);
    // A raised serial means a new play, stop or mark, so the previous end no longer counts.
    if (serial != seenSerial_) {
        seenSerial_ = serial;
        ended_ = false;
    }
    if (const int64_t mark = endMark_.load(std::memory_order_relaxed); mark >= 0) {
        // Distance to the mark across the wrap: size 1000, cursor 900 and mark 100 give 200 bytes.
        // With 400 wanted and 4-byte frames, 50 frames count as data, and later periods count 0
        // while the ring plays on.
        const size_t toMark = (static_cast<uint32_t>(mark) + size_ - p) % size_;
        if (ended_) {
            counted = 0;
        } else if (toMark < wanted) {
            counted = static_cast<uint32_t>(toMark / format_.blockAlign);
            ended_ = true;
        }
    }
    size_t done = 0;
    // Goes round more than once when the ring is shorter than the period.
    while (done < wanted) {
        const size_t n = std::min<size_t>(size_ - p, wanted - done);
        std::memcpy(out + done, ring_.data() + p, n);
        done += n;
        p = static_cast<uint32_t>((p + n) % size_);
    }
    playCursor_.store(p, std::memory_order_release);
    return counted;
}

namespace {
// One channel of a ring frame as a 16-bit value.
int32_t SampleAt(const uint8_t* frame, const WaveFormat& f, int channel) {
    const int c = f.channels == 1 ? 0 : channel;
    if (f.bitsPerSample == 8) {
        return (int32_t{frame[c]} - 128) * 256;
    }
    int16_t v;
    // memcpy, because a frame in a byte buffer need not be aligned for int16_t.
    std::memcpy(&v, frame + 2 * c, 2);
    return v;
}
} // namespace

void RingOutput::convert(uint8_t* out, uint32_t frames) {
    const uint32_t ringFrames = size_ / format_.blockAlign;
    uint32_t frame = playCursor_.load(std::memory_order_relaxed) / format_.blockAlign;
    uint64_t phase = phase_;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* a = ring_.data() + size_t{frame} * format_.blockAlign;
        // The last frame blends into the first, so the loop has no seam.
        const uint8_t* b = ring_.data() + size_t{(frame + 1) % ringFrames} * format_.blockAlign;
        const int64_t fraction = static_cast<int64_t>(phase >> 16); // 16 bits
        int32_t value[2];
        for (int c = 0; c < 2; ++c) {
            const int32_t va = SampleAt(a, format_, c), vb = SampleAt(b, format_, c);
            // Linear interpolation: from 1000 to 3000 at fraction 32768 gives 2000. The product
            // can exceed 32 bits, hence the 64-bit fraction.
            value[c] = va + static_cast<int32_t>(((vb - va) * fraction) >> 16);
        }
        if (device_.channels == 1) {
            value[0] = (value[0] + value[1]) / 2;
        }
        for (int c = 0; c < device_.channels; ++c) {
            if (device_.bitsPerSample == 8) {
                *out++ = static_cast<uint8_t>((value[c] >> 8) + 128);
            } else {
                const auto v = static_cast<int16_t>(value[c]);
                std::memcpy(out, &v, 2);
                out += 2;
            }
        }
        phase += step_;
        // The high half of phase is the number of whole frames to advance; only the fraction is
        // kept for the next round.
        frame = static_cast<uint32_t>((frame + (phase >> 32)) % ringFrames);
        phase &= 0xFFFFFFFFu;
    }
    // Kept between callbacks, as the cursor holds whole frames only; losing the fraction would
    // shift the sound at each period's edge.
    phase_ = static_cast<uint32_t>(phase);
    playCursor_.store(frame * format_.blockAlign, std::memory_order_release);
}

} // namespace platform
