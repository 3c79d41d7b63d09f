#pragma once

// The timed MIDI player: events are queued with a due time in seconds and
// milliseconds after time 0, which is the moment of the last startMidi, and a
// timer thread sends each when it falls due.
//
// Threads: startMidi, startMidiJob and stopMidi from any one thread at a time
// (the mixing thread or the GUI thread); sending happens on the timer's
// thread. Queued events wait across startMidi (the mixer queues during the
// preload, before the clock starts) and are dropped by stopMidi.

#include "platform/midi/midi_out.h"
#include "platform/timer/clock.h"
#include "platform/timer/periodic_timer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// One queued event, 12 bytes as the callers lay their arrays out. Status 0
// (a tempo event of the file) is not sent; status F0 carries one byte of a
// system-exclusive message in data1, from F0 to F7, and the run is sent as
// one message when its F7 falls due.
struct MidiEventRecord {
    uint16_t seconds = 0;
    uint16_t pad0 = 0;
    uint16_t milliseconds = 0;
    uint16_t pad1 = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t pad2 = 0;
};
static_assert(sizeof(MidiEventRecord) == 12);

// The parameter block of startMidi; its values are accepted and not used.
struct MidiPlayParams {
    uint32_t units = 1000;
    uint16_t rate = 1000;
    uint16_t mode = 1;
};

class MidiPlayer {
public:
    // The timer's period is 1 ms; tests pass a ManualTimer and fire it.
    MidiPlayer(MidiOutSystem& ports, Clock& clock, std::unique_ptr<Timer> timer);
    ~MidiPlayer();
    MidiPlayer(const MidiPlayer&) = delete;
    MidiPlayer& operator=(const MidiPlayer&) = delete;

    // Opens the device's port (kept open while the device stays the same),
    // makes now time 0 and starts sending. 0 on success, -1 when the port
    // does not open (queued events are then kept, nothing is sent).
    [[nodiscard]] int startMidi(int device, const MidiPlayParams* params);

    // Copies count events into the queue; returns 0.
    int startMidiJob(int count, int flags, const MidiEventRecord* events);

    // Stops sending and drops every queued event.
    void stopMidi();

    size_t queued() const;
    // System-exclusive messages dropped for being longer than 64 KB.
    int droppedSysEx() const;

    // Sends what is due now; the timer calls it.
    void sendDue();

private:
    void send(const MidiEventRecord& event);

    MidiOutSystem& ports_;
    Clock& clock_;
    std::unique_ptr<Timer> timer_;
    mutable std::mutex mutex_; // queue, port, time 0
    struct Queued {
        int64_t dueMs;
        MidiEventRecord event;
    };
    // Sorted by due time, equal times in the order queued; the events before
    // head_ were sent. Reserved once, so that queuing on the mixing thread
    // allocates only beyond that.
    std::vector<Queued> queue_;
    size_t head_ = 0;
    std::unique_ptr<MidiOutPort> port_;
    int device_ = -1;
    int64_t timeZero_ = 0;
    bool running_ = false;
    std::vector<uint8_t> sysex_; // reserved once, filled on the timer thread
    bool sysexTooLong_ = false;
    int droppedSysEx_ = 0;
};

} // namespace platform
