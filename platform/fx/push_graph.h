#pragma once

// The graph a plug-in chain runs its blocks through: a push source, the
// plug-in nodes and a sink that copies the processed block back into the
// caller's buffer. There is no worker thread: a push is a direct call, each
// node processes inside its receive call and passes the sample on, so the
// block is back in the target before the push returns.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform::fx {

// Reference times count 100 ns units.
using RefTime = int64_t;

// Results of the graph's calls, in the values the chain code expects.
constexpr int32_t kOk = 0;
constexpr int32_t kFalse = 1; // not running, or no sample to be had
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr int32_t kNoMoreItems = 0x00040103;
constexpr int32_t kNotConnected = static_cast<int32_t>(0x80040209u);

struct WaveFormat {
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;

    uint32_t ByteRate() const { return uint32_t{channels} * bits * rate / 8; }
    // The 18-byte format block, field by field, little-endian.
    std::vector<uint8_t> Encode() const;
};

enum class MajorType : uint8_t { None, Audio, Video };

struct MediaType {
    MajorType major = MajorType::Audio;
    bool fixedSize = true;
    bool temporalCompression = false;
    std::vector<uint8_t> format;
};

// Both end pins accept audio of fixed-size samples without temporal
// compression; any subtype and format pass.
int32_t CheckMediaType(const MediaType& type);

struct Sample {
    std::vector<uint8_t> buffer; // sized once by the allocator
    // The pusher's own block when it is pushed in place, else null: the
    // bytes are then the buffer's.
    uint8_t* view = nullptr;
    int32_t actual = 0;
    bool timesSet = false;
    RefTime start = 0;
    RefTime end = 0;
    bool discontinuity = false;
    bool syncPoint = false;
    // Set on the silent block each start sends first: the sink never copies
    // it back, whatever its times (a block under 1 ms also has [t, t]).
    bool priming = false;

    int32_t Size() const { return static_cast<int32_t>(buffer.size()); }
    uint8_t* Data() { return view ? view : buffer.data(); }
    const uint8_t* Data() const { return view ? view : buffer.data(); }
};

// What the pins report to their chain for each push.
class PushStatus {
public:
    enum class Result : uint8_t { None, LengthChanged, NotSynced };

    void ExpectLength(int32_t n);
    void SetReceivedLength(int32_t n);
    // The bad state of the last push, reported once a playback; it waits in
    // the status until the GUI thread takes it and shows it.
    Result CheckPushResult();
    Result TakeReport();
    // A new playback reports again.
    void ResetReports();

private:
    enum : int32_t { kReceived = 1, kLengthChanged = 2, kNotReceived = 3 };
    std::atomic<int32_t> status_{kReceived};
    std::atomic<int32_t> expected_{0};
    std::atomic<bool> lengthReported_{false};
    std::atomic<bool> syncReported_{false};
    std::atomic<Result> pending_{Result::None};
};

// A node that takes samples: a plug-in or the sink.
class SampleReceiver {
public:
    virtual ~SampleReceiver() = default;
    virtual int32_t Receive(Sample& sample) = 0;
};

// A plug-in between source and sink. It processes the sample in place (or
// changes its length) and passes it on with Deliver; a node that keeps it
// leaves the push not received.
class GraphNode : public SampleReceiver {
public:
    void ConnectTo(SampleReceiver* next) { next_ = next; }
    SampleReceiver* Next() const { return next_; }

protected:
    int32_t Deliver(Sample& sample) { return next_ ? next_->Receive(sample) : kNotConnected; }

private:
    SampleReceiver* next_ = nullptr;
};

class PushSink : public SampleReceiver {
public:
    explicit PushSink(PushStatus& status) : status_(status) {}

    static constexpr const char* kPinName = "Input";
    static constexpr int32_t PinCount() { return 1; }

    int32_t CheckMediaType(const MediaType& type) const { return fx::CheckMediaType(type); }
    // Where the processed block goes; null copies nothing. No lock: the
    // caller sets it right before the push, on the same thread.
    void SetTarget(uint8_t* buffer, int32_t length);
    int32_t Receive(Sample& sample) override;
    int32_t EndOfStream();
    int32_t NewSegment();
    RefTime LastTime() const { return lastTime_; }

private:
    PushStatus& status_;
    std::mutex filterLock_;
    std::mutex receiveLock_;
    RefTime lastTime_ = 0;
    uint8_t* target_ = nullptr;
    int32_t targetLength_ = 0;
};

class PushSource {
public:
    enum class State : uint8_t { Stopped, Paused, Running };

    PushSource(PushStatus& status, const WaveFormat& format);

    static constexpr const char* kPinName = "Streaming Pin";

    // The format of a rebuilt chain (the times follow its rate).
    void SetFormat(const WaveFormat& format);

    // The one media type the pin offers, at position 0.
    int32_t GetMediaType(int32_t position, MediaType& type) const;
    int32_t CheckMediaType(const MediaType& type) const { return fx::CheckMediaType(type); }
    // The allocator's one sample of the pin's length, asked when the pins
    // connect; granted is what the allocator gave (less fails the connection).
    int32_t DecideBufferSize(int32_t granted);
    // Connects to the first node (or the sink) and sizes the sample.
    int32_t Connect(SampleReceiver* next, const MediaType& type);
    void Disconnect();

    void SetSource(const uint8_t* buffer, int32_t length);
    // The same block to be worked on where it stands: the sample carries it
    // instead of a copy, and a sink whose target it is copies nothing.
    void SetSourceInPlace(uint8_t* buffer, int32_t length);
    // Starting, pausing and stopping as the graph does; a start primes again.
    void Run();
    void Pause();
    void Stop();
    State GetState() const { return state_.load(std::memory_order_acquire); }

    // Pushes one block: 0 when delivered, 1 when not running or the sample is
    // still out, else the delivery's error.
    int32_t PushBlock();

    RefTime StreamTime() const { return streamTime_; }
    bool Primed() const { return primed_; }

private:
    PushStatus& status_;
    WaveFormat format_;
    mutable std::mutex filterLock_;
    std::mutex pushLock_;
    std::atomic<State> state_{State::Stopped};
    SampleReceiver* next_ = nullptr;
    Sample sample_;
    bool sampleOut_ = false;
    RefTime streamTime_ = 0;
    bool primed_ = false;
    const uint8_t* source_ = nullptr;
    uint8_t* inPlace_ = nullptr;
    int32_t length_ = 0;
};

} // namespace platform::fx
