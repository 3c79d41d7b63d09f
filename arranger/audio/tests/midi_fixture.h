/*
 * Builds MIDI files from lists of events, loads them as objects and plays them against a clock and
 * timer that move only when a test says so. TrackOf turns absolute ticks into track data,
 * WriteMidi puts the tracks into a file, and LoadObject loads it and registers the result with the
 * fixture. SetUp replaces the global MIDI hooks and player and keeps the previous ones; TearDown
 * puts them back after the playback state is gone.
 */
#pragma once

// MIDI objects in a playback state: the engine's MIDI hooks, a player on the
// loop-back port whose clock and timer the test drives, and objects loaded
// from files made byte by byte.

#include <memory>
#include <string>
#include <vector>

#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/project/arrangement/midi_object_hooks.h"
#include "libs/smf/tests/midi_bytes.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/midi_player.h"

// Ticks count from the start of the track; d2 is ignored for statuses 0xC0 to 0xDF, which carry
// one data byte.
struct TickEvent {
    uint32_t tick;
    uint8_t status;
    uint8_t d1;
    uint8_t d2;
};

// The track data of events at absolute ticks, End of Track included.
inline Bytes TrackOf(const std::vector<TickEvent>& events) {
    Bytes b;
    uint32_t at = 0;
    for (const TickEvent& e : events) {
        // The difference is unsigned, so events must be listed in ascending tick order.
        uint32_t delta = e.tick - at;
        at = e.tick;
        uint8_t groups[5];
        int n = 0;
        // Splits the delta into 7-bit groups, lowest first, then writes them backwards; groups
        // after the lowest carry the continuation bit. 480 becomes 0x60 and 0x83, written as 83
        // 60.
        do {
            groups[n] = static_cast<uint8_t>((delta & 0x7F) | (n > 0 ? 0x80 : 0));
            ++n;
        } while ((delta >>= 7) != 0);
        while (n-- > 0) {
            b.push_back(groups[n]);
        }
        b.push_back(e.status);
        b.push_back(e.d1);
        if ((e.status & 0xF0) != 0xC0 && (e.status & 0xF0) != 0xD0) {
            b.push_back(e.d2);
        }
    }
    return WithEnd(b);
}

class MidiObjectTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        previousHooks = InstallMidiObjectHooks({});
        InstallMidiObjects();
        previousPlayer = InstallMidiPlayer(&player, &clock);
        SyncFX = 1.0;
    }

    void TearDown() override {
        PlaybackTest::TearDown();
        InstallMidiPlayer(previousPlayer, nullptr);
        InstallMidiObjectHooks(previousHooks);
    }

    std::string WriteMidi(const std::vector<std::vector<TickEvent>>& tracks, uint16_t division = 96,
                          const std::string& name = "song.mid") {
        std::vector<Bytes> data;
        for (const auto& t : tracks) {
            data.push_back(TrackOf(t));
        }
        const std::string path = (folder / name).string();
        WriteBytes(path, MidiBytes(1, division, data));
        return path;
    }

    ProjektInfo* LoadObject(const std::string& path, ProjektInfo* arrangement) {
        ProjektInfo* p = LoadMidiObject(path.c_str(), arrangement);
        if (p != nullptr) {
            // Goes in front of the arrangement already registered; a refused file adds nothing.
            projects.insert(projects.begin(), p);
        }
        return p;
    }

    // Returns a copy, at 12 bytes a record, so it keeps its values when the object is re-timed
    // later.
    static std::vector<MidiEventRecord> EventsOf(const ProjektInfo* p) {
        const auto* e = static_cast<const MidiEventRecord*>(p->pi_MidiObject);
        return {e, e + p->pi_MidiEventBytes / 12};
    }

    platform::ManualClock clock;
    platform::LoopbackMidiSystem ports{clock};
    // Owned by the player below; the raw pointer lets tests fire it and is valid as long as the
    // player lives.
    platform::ManualTimer* midiTimer = new platform::ManualTimer;
    platform::MidiPlayer player{ports, clock, std::unique_ptr<platform::Timer>(midiTimer)};
    platform::MidiPlayer* previousPlayer = nullptr;
    MidiObjectHooks previousHooks;
};
