#pragma once

// MIDI output ports. A port system lists and opens ports; the RtMidi system
// reaches the ALSA sequencer only when first asked, and a machine without a
// sequencer simply has no ports. The loop-back system keeps what is sent, for
// tests. No input ports: nothing in the system records MIDI.

#include "platform/timer/clock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class MidiOutPort {
public:
    virtual ~MidiOutPort() = default;
    // A channel or system message of 1 to 3 bytes: status in the low byte,
    // then the data bytes. The byte count follows from the status.
    [[nodiscard]] virtual bool sendShort(uint32_t message) = 0;
    // A system-exclusive message, F0 ... F7.
    [[nodiscard]] virtual bool sendLong(const uint8_t* bytes, size_t count) = 0;
};

class MidiOutSystem {
public:
    virtual ~MidiOutSystem() = default;
    virtual std::vector<std::string> ports() = 0;
    // Null with the reason in error when the port does not open.
    [[nodiscard]] virtual std::unique_ptr<MidiOutPort> open(int port, std::string& error) = 0;
};

// Bytes of a short message with this status byte (1 to 3; 0 for F0 and F7,
// which are not short messages).
int MidiShortLength(uint8_t status);

// Output through RtMidi over the ALSA sequencer, opened lazily.
std::unique_ptr<MidiOutSystem> CreateRtMidiOutSystem();

struct MidiSent {
    int64_t timeMs = 0; // the clock's time of the send
    std::vector<uint8_t> bytes;
};

// One port, "Loopback", that records every message with the clock's time.
// Thread-safe: messages may be sent from a timer thread while a test reads.
class LoopbackMidiSystem : public MidiOutSystem {
public:
    explicit LoopbackMidiSystem(Clock& clock) : clock_(clock) {}
    std::vector<std::string> ports() override { return {"Loopback"}; }
    [[nodiscard]] std::unique_ptr<MidiOutPort> open(int port, std::string& error) override;

    std::vector<MidiSent> sent() const;
    void record(const uint8_t* bytes, size_t count);

private:
    Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<MidiSent> sent_;
};

} // namespace platform
