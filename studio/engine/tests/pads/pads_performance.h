#pragma once

// Test support for the pad performances: the samples, a type-0 MIDI file of
// presses written and read back by mido, the left deck's pads and the main
// window's share of the MIDI road.

#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace studio::testing {

struct Press {
    int64_t ms;
    uint32_t message;
};

// Keys 36 (one-shot, 0.2 s of 300 Hz), 37 (latching MP3, 500 Hz, pressed
// twice) and 38 (sync loop, 700 Hz); the samples go into folder c, the
// MIDI file and its reading into folder work.
inline std::vector<Press> MakePerformance(const std::string& c, const std::string& work) {
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "/shot.wav synth 0.2 sine 300");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "/long.wav synth 1 sine 500");
    RunTool("ffmpeg -loglevel error -y -i " + c + "/long.wav -c:a libmp3lame " + c + "/latch.mp3");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "/loop.wav synth 0.5 sine 700");
    const std::string script = work + "/perform.py";
    std::ofstream(script) << R"(import sys, mido
presses = [(100, 36, 400), (400, 37, 420), (800, 37, 820), (1000, 38, 1200)]
events = []
for on, key, off in presses:
    events.append((on, mido.Message('note_on', note=key, velocity=100)))
    events.append((off, mido.Message('note_off', note=key, velocity=0)))
events.sort(key=lambda e: e[0])
f = mido.MidiFile(type=0, ticks_per_beat=480)
track = mido.MidiTrack()
f.tracks.append(track)
last = 0
for ms, m in events:
    ticks = int(mido.second2tick((ms - last) / 1000.0, 480, 500000))
    track.append(m.copy(time=ticks))
    last = ms
f.save(sys.argv[1])
now = 0.0
with open(sys.argv[2], 'w') as out:
    for m in mido.MidiFile(sys.argv[1]):
        now += m.time
        if m.type in ('note_on', 'note_off'):
            status = (0x90 if m.type == 'note_on' else 0x80) | m.channel
            out.write('%d %d %d %d\n' % (round(now * 1000), status, m.note, m.velocity))
)";
    RunTool("/usr/bin/python3 " + script + " " + work + "/perform.mid " + work + "/perform.txt");
    std::vector<Press> presses;
    std::ifstream in(work + "/perform.txt");
    int64_t ms;
    int status, note, velocity;
    while (in >> ms >> status >> note >> velocity)
        presses.push_back({ms, Msg(status, note, velocity)});
    return presses;
}

// The performance's three pads in slots 0 to 2 of the bank.
inline void AssignPerformancePads(CMediaIO& io, CSetupBank& bank) {
    const struct {
        int slot;
        const char* path;
        uint32_t mode, flags;
    } pads[] = {{0, "C:/shot.wav", kTriggerOneShot, kPlayNoTempo},
                {1, "C:/latch.mp3", kTriggerOneShot, kPlayNoTempo | kPlayLatching},
                {2, "C:/loop.wav", kTriggerSync, kPlayNoTempo | kPlayLooped}};
    for (const auto& p : pads) {
        FileEntry entry;
        ASSERT_EQ(io.FillFileEntry(p.path, &entry), 1);
        SetupSlot* s = bank.GetSlot(p.slot);
        ASSERT_TRUE(bank.AssignEntryToSlot(p.slot, &entry)) << p.path;
        s->triggerMode = p.mode;
        s->wave.playFlags = (s->wave.playFlags & kPlayGlobalMemory) | p.flags;
    }
}

// The engine made the main one in buffer mode, the media manager and the
// left deck's bank with the performance's pads; all is put back when it goes.
class PerformanceStage {
public:
    explicit PerformanceStage(CSoundEngine& engine) {
        engine.SetBufferMode(1);
        SetMainEngine(&engine);
        SetMediaIO(&io);
        left.NewSetup(0);
        left.ResetNoteLists();
        gSetupBanks[0] = &left;
        AssignPerformancePads(io, left);
    }
    ~PerformanceStage() {
        left.FreeAllSlots();
        gSetupBanks[0] = nullptr;
        SetMediaIO(nullptr);
        SetMainEngine(nullptr);
    }
    PerformanceStage(const PerformanceStage&) = delete;
    PerformanceStage& operator=(const PerformanceStage&) = delete;

    CMediaIO io{false};
    CSetupBank left;
};

// The main window's share: what the engine posted as MIDI since the last
// call goes back through the dispatcher.
inline void ForwardMidiPosts(RecordingShell& shell, size_t& handled) {
    const auto posts = shell.Posts(platform::MM_MIM_DATA);
    for (; handled < posts.size(); ++handled)
        OnMidiInData(posts[handled].wparam, static_cast<uint32_t>(posts[handled].lparam), 0, 127);
}

} // namespace studio::testing
