/*
 * Sends MIDI messages either to the ALSA sequencer through RtMidi or into a list in memory. Both
 * kinds of port take a short message packed into 32 bits, unpack it low byte first and let
 * MidiShortLength decide how many bytes count. The RtMidi system keeps one probe object for
 * listing ports and checking availability, and gives each opened port its own RtMidiOut. Errors
 * thrown by the library end here as false, null or an empty list.
 */
#include "platform/midi/midi_out.h"

#include <rtmidi/RtMidi.h>

#include <unistd.h>

namespace platform {

int MidiShortLength(uint8_t status) {
    // Bytes below 0x80 are data bytes, so running status is not supported: a message has to bring
    // its own status.
    if (status < 0x80 || status == 0xF0 || status == 0xF7) {
        return 0;
    }
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) {
        return 3;
    }
    // Only 0xC0 to 0xDF can get here, program change and channel pressure, which have a single
    // data byte.
    if (status < 0xE0) {
        return 2;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    // The remaining system messages, such as clock 0xF8, are a status byte alone.
    default:
        return 1;
    }
}

namespace {

class LoopbackPort : public MidiOutPort {
public:
    explicit LoopbackPort(LoopbackMidiSystem& system) : system_(system) {}
    bool sendShort(uint32_t message) override {
        // 0x643C90 unpacks to 90 3C 64, a note-on for note 60 at velocity 100.
        const uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                                  static_cast<uint8_t>(message >> 16)};
        const int n = MidiShortLength(bytes[0]);
        if (n == 0) {
            return false;
        }
        system_.record(bytes, n);
        return true;
    }
    bool sendLong(const uint8_t* bytes, size_t count) override {
        // The count is tested first, so that the last byte is not read from an empty message.
        if (count < 2 || bytes[0] != 0xF0 || bytes[count - 1] != 0xF7) {
            return false;
        }
        system_.record(bytes, count);
        return true;
    }

private:
    // Not owned: the system must outlive the ports it opened.
    LoopbackMidiSystem& system_;
};

class RtMidiPort : public MidiOutPort {
public:
    explicit RtMidiPort(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {}
    bool sendShort(uint32_t message) override {
        const unsigned char bytes[3] = {static_cast<unsigned char>(message),
                                        static_cast<unsigned char>(message >> 8),
                                        static_cast<unsigned char>(message >> 16)};
        const int n = MidiShortLength(bytes[0]);
        return n > 0 && send(bytes, n);
    }
    bool sendLong(const uint8_t* bytes, size_t count) override { return send(bytes, count); }

private:
    // Turns the library's exception into a false result, so callers such as a timer thread see no
    // RtMidiError.
    bool send(const unsigned char* bytes, size_t count) {
        try {
            out_->sendMessage(bytes, count);
            return true;
        } catch (const RtMidiError&) {
            return false;
        }
    }
    std::unique_ptr<RtMidiOut> out_;
};

class RtMidiOutSystem : public MidiOutSystem {
public:
    std::vector<std::string> ports() override {
        std::vector<std::string> names;
        RtMidiOut* probe = this->probe();
        if (!probe) {
            return names;
        }
        try {
            const unsigned int n = probe->getPortCount();
            for (unsigned int i = 0; i < n; ++i) {
                names.push_back(probe->getPortName(i));
            }
        } catch (const RtMidiError&) {
            // A failure partway drops the names already read, since a partial list would look
            // complete.
            names.clear();
        }
        return names;
    }

    std::unique_ptr<MidiOutPort> open(int port, std::string& error) override {
        if (!probe()) {
            error = "no MIDI output is available on this system";
            return nullptr;
        }
        try {
            auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Brivio");
            // The negative test must come before the cast, which would turn -1 into a huge port
            // number. The count is taken afresh, as ports may have changed since they were listed.
            if (port < 0 || static_cast<unsigned int>(port) >= out->getPortCount()) {
                error = "the MIDI output port does not exist";
                return nullptr;
            }
            out->openPort(static_cast<unsigned int>(port));
            return std::make_unique<RtMidiPort>(std::move(out));
        } catch (const RtMidiError& e) {
            error = e.getMessage();
            return nullptr;
        }
    }

private:
    // The sequencer is opened at the first question. Without its device node
    // there is nothing to ask, and the library is not even tried, so a machine
    // without MIDI starts quietly.
    RtMidiOut* probe() {
        // Set before the attempt, so a failure is remembered as well: a sequencer that appears
        // later is not noticed by this object.
        if (!tried_) {
            tried_ = true;
            if (access("/dev/snd/seq", F_OK) == 0) {
                try {
                    probe_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Brivio");
                } catch (const RtMidiError&) {
                    probe_.reset();
                }
            }
        }
        return probe_.get();
    }

    bool tried_ = false;
    std::unique_ptr<RtMidiOut> probe_;
};

} // namespace

std::unique_ptr<MidiOutSystem> CreateRtMidiOutSystem() {
    return std::make_unique<RtMidiOutSystem>();
}

std::unique_ptr<MidiOutPort> LoopbackMidiSystem::open(int port, std::string& error) {
    if (port != 0) {
        error = "the MIDI output port does not exist";
        return nullptr;
    }
    return std::make_unique<LoopbackPort>(*this);
}

void LoopbackMidiSystem::record(const uint8_t* bytes, size_t count) {
    std::lock_guard lock(mutex_);
    // The time is read under the lock, so the list order matches the order in which the times were
    // taken.
    sent_.push_back(MidiSent{clock_.nowMs(), std::vector<uint8_t>(bytes, bytes + count)});
}

// Returns a copy made under the lock, which a test can walk through while another thread goes on
// recording.
std::vector<MidiSent> LoopbackMidiSystem::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

} // namespace platform
