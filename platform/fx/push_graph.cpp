/*
 * Moves one block per push from the source through a chain of receivers into the sink's target,
 * and tracks what became of it. PushBlock fills the sample, notes the expected length in the
 * shared PushStatus and calls the first receiver; the sink, reached inside that call, records the
 * length that arrived, and the source then checks the outcome. The block's length must be set
 * before Connect, which sizes the sample from it, and Run must come before a push delivers
 * anything. The first push after Run sends silence, so it brings nothing back.
 */
#include "platform/fx/push_graph.h"

#include <algorithm>
#include <cstring>

namespace platform::fx {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

} // namespace

// With the defaults (2 channels, 44100 Hz, 16 bits) the byte rate is 176400 and a frame takes 2 *
// 16 / 8 = 4 bytes. The closing 0 says that no extra format bytes follow.
std::vector<uint8_t> WaveFormat::Encode() const {
    std::vector<uint8_t> out;
    out.reserve(18);
    Put16(out, 1); // PCM
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, ByteRate());
    Put16(out, static_cast<uint32_t>(channels * bits / 8));
    Put16(out, bits);
    Put16(out, 0);
    return out;
}

int32_t CheckMediaType(const MediaType& type) {
    if (type.major == MajorType::Audio && !type.temporalCompression && type.fixedSize)
        return kOk;
    return kInvalidArg;
}

// Presets the status to not received, so a push that the sink does not acknowledge shows up as
// NotSynced.
void PushStatus::ExpectLength(int32_t n) {
    expected_.store(n, std::memory_order_relaxed);
    status_.store(kNotReceived, std::memory_order_relaxed);
}

void PushStatus::SetReceivedLength(int32_t n) {
    status_.store(n == expected_.load(std::memory_order_relaxed) ? kReceived : kLengthChanged,
                  std::memory_order_relaxed);
}

// An exchange runs just when its status matches, so each kind of trouble uses up its own flag: one
// playback can report both a changed length and a missed block. A later report replaces one still
// waiting in pending_.
PushStatus::Result PushStatus::CheckPushResult() {
    const int32_t status = status_.load(std::memory_order_relaxed);
    Result result = Result::None;
    if (status == kLengthChanged && !lengthReported_.exchange(true))
        result = Result::LengthChanged;
    else if (status == kNotReceived && !syncReported_.exchange(true))
        result = Result::NotSynced;
    if (result != Result::None)
        pending_.store(result, std::memory_order_release);
    return result;
}

PushStatus::Result PushStatus::TakeReport() {
    return pending_.exchange(Result::None, std::memory_order_acq_rel);
}

void PushStatus::ResetReports() {
    lengthReported_.store(false);
    syncReported_.store(false);
    pending_.store(Result::None);
}

void PushSink::SetTarget(uint8_t* buffer, int32_t length) {
    target_ = buffer;
    targetLength_ = length;
}

int32_t PushSink::Receive(Sample& sample) {
    std::lock_guard lock(receiveLock_);
    const int32_t n = sample.actual;
    if (n <= 0)
        return kOk;
    // A block without times counts as priming; a sub-millisecond block of a
    // primed stream has the times [t, t], even [0, 0], and is copied back.
    // The priming block is at most 1000 bytes; a shorter block primes with
    // all of it, which is what the source expects.
    if (sample.priming || !sample.timesSet) {
        status_.SetReceivedLength(std::min(n, 1000));
        return kOk;
    }
    if (target_) {
        status_.SetReceivedLength(n);
        // A block worked on in place already stands in the target, and memcpy must not get
        // overlapping ranges. Otherwise the smallest length bounds the copy: a block shortened to
        // 2000 bytes leaves the rest of a 4000-byte target as it was.
        if (sample.Data() != target_)
            std::memcpy(target_, sample.Data(),
                        static_cast<size_t>(std::min({targetLength_, n, sample.Size()})));
    }
    return kOk;
}

int32_t PushSink::EndOfStream() {
    std::lock_guard lock(receiveLock_);
    return kOk;
}

int32_t PushSink::NewSegment() {
    lastTime_ = 0;
    return kOk;
}

PushSource::PushSource(PushStatus& status, const WaveFormat& format)
    : status_(status), format_(format) {}

void PushSource::SetFormat(const WaveFormat& format) {
    std::lock_guard lock(filterLock_);
    format_ = format;
}

int32_t PushSource::GetMediaType(int32_t position, MediaType& type) const {
    if (position < 0)
        return kInvalidArg;
    if (position > 0)
        return kNoMoreItems;
    std::lock_guard lock(filterLock_);
    type = MediaType{MajorType::Audio, true, false, format_.Encode()};
    return kOk;
}

int32_t PushSource::DecideBufferSize(int32_t granted) {
    std::lock_guard lock(filterLock_);
    if (granted < length_)
        return kFail;
    sample_.buffer.assign(static_cast<size_t>(std::max(granted, 0)), 0);
    return kOk;
}

int32_t PushSource::Connect(SampleReceiver* next, const MediaType& type) {
    if (const int32_t r = CheckMediaType(type); r != kOk)
        return r;
    if (const int32_t r = DecideBufferSize(length_); r != kOk)
        return r;
    next_ = next;
    return kOk;
}

void PushSource::Disconnect() {
    std::lock_guard lock(pushLock_);
    next_ = nullptr;
}

void PushSource::SetSource(const uint8_t* buffer, int32_t length) {
    source_ = buffer;
    inPlace_ = nullptr;
    length_ = length;
}

void PushSource::SetSourceInPlace(uint8_t* buffer, int32_t length) {
    source_ = buffer;
    inPlace_ = buffer;
    length_ = length;
}

// Rewinds and clears old reports before it publishes Running, so a push that sees the new state
// starts at time 0 with priming.
void PushSource::Run() {
    {
        std::lock_guard lock(pushLock_);
        streamTime_ = 0;
        primed_ = false;
    }
    status_.ResetReports();
    state_.store(State::Running, std::memory_order_release);
}

void PushSource::Pause() {
    state_.store(State::Paused, std::memory_order_release);
}

void PushSource::Stop() {
    state_.store(State::Stopped, std::memory_order_release);
}

int32_t PushSource::PushBlock() {
    if (GetState() != State::Running)
        return kFalse;
    std::lock_guard lock(pushLock_);
    if (!next_ || sampleOut_ || sample_.buffer.empty())
        return kFalse;
    sampleOut_ = true;
    const int32_t size = sample_.Size();
    const int64_t byteRate = format_.ByteRate();
    // The block's whole milliseconds, in 100 ns units.
    const RefTime duration = byteRate > 0 ? (int64_t{length_} * 1000 / byteRate) * 10000 : 0;
    const RefTime start = streamTime_;
    const bool priming = !primed_;
    int32_t n = std::min(size, length_);
    sample_.view = nullptr;
    // The view stays null here even for an in-place source, so the nodes work on silence and the
    // caller's block is untouched.
    if (priming) {
        n = std::min(n, 1000);
        std::fill(sample_.buffer.begin(), sample_.buffer.end(), uint8_t{0});
        primed_ = true;
    } else if (inPlace_) {
        sample_.view = inPlace_;
    } else if (source_ && n > 0) {
        std::memcpy(sample_.buffer.data(), source_, static_cast<size_t>(n));
    }
    // Priming advances the clock too. At 176400 bytes a second a 1764-byte block lasts 10 ms, or
    // 100000 units, so the first real block has the times [100000, 200000].
    streamTime_ += duration;
    // The priming block has the times [0, 0]; the others end where the
    // stream time now stands.
    sample_.discontinuity = priming;
    sample_.priming = priming;
    sample_.timesSet = true;
    sample_.start = priming ? 0 : start;
    sample_.end = priming ? 0 : streamTime_;
    sample_.syncPoint = true;
    sample_.actual = n;
    // Must precede Receive, because the sink compares against this length inside the call.
    status_.ExpectLength(n);
    const int32_t result = next_->Receive(sample_);
    sampleOut_ = false;
    // Errors are negative, while kFalse is 1 and takes the other branch. After an error the next
    // push primes again from time 0.
    if (result < 0) {
        streamTime_ = 0;
        primed_ = false;
    } else {
        status_.CheckPushResult();
    }
    return result;
}

} // namespace platform::fx
