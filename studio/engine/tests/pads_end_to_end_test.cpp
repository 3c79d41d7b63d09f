/*
 * Follows key messages all the way to recorded audio and measures the result. External tools make
 * the samples and a list of timed messages; then a clock, a file output, an engine and a bank are
 * built and published through globals, since EngineTimerProc takes no arguments. Each pass of the
 * loop moves the clock shared by engine and output, feeds in the keys that are due and runs the
 * timer. The globals are cleared before their objects go out of scope, and the recording is read
 * after that.
 */
#include "engine_fixture.h"

#include "studio/engine/engine_timer.h"
#include "studio/engine/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

using namespace studio;
using namespace studio::testing;

namespace {

// A performance written by mido as a type-0 file, read back with mido and
// played on the left deck's pads as keyboard messages (source 10) through
// the real timer callback, stepped 4 ms at a time, into the file device.
TEST_F(MediaTest, PadsPlayAPerformanceFromAMidiFile) {
    const std::string c = Folder("c");
    // The lengths matter to the later checks. The shot lasts 0.2 s, so pressed at 100 ms it is
    // over near 300 ms, before the next onset at 400 ms. The other two sounds outlast their key
    // presses.
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "/shot.wav synth 0.2 sine 300");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "/long.wav synth 1 sine 500");
    RunTool("ffmpeg -loglevel error -y -i " + c + "/long.wav -c:a libmp3lame " + c + "/latch.mp3");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "/loop.wav synth 0.5 sine 700");
    // Keys 36 (one-shot), 37 (latching, pressed twice) and 38 (sync loop).
    const std::string script = Path("perform.py");
    // Times are stored as whole ticks of 500000 / 480 microseconds, about 1.04 ms, so a 20 ms gap
    // of 19.2 ticks becomes 19. Reading the file back gives the times it really holds. The sort is
    // stable, so at 400 ms the release of key 36 stays ahead of the press of key 37.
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
    RunTool("/usr/bin/python3 " + script + " " + Path("perform.mid") + " " + Path("perform.txt"));
    struct Press {
        int64_t ms;
        uint32_t message;
    };
    std::vector<Press> presses;
    {
        std::ifstream in(Path("perform.txt"));
        int64_t ms;
        int status, note, velocity;
        while (in >> ms >> status >> note >> velocity)
            presses.push_back({ms, Msg(status, note, velocity)});
    }
    // Four presses give four note-ons and four note-offs; the script leaves out other message
    // types.
    ASSERT_EQ(presses.size(), 8u);

    const std::string out = Path("performance.wav");
    {
        platform::ManualClock clock;
        platform::FileAudioBackend file(out, clock, false);
        CSoundEngine engine(44100, clock);
        engine.SetDeviceFactory(SystemOf(file));
        ASSERT_TRUE(engine.OpenDevice());
        ASSERT_TRUE(engine.AllocMixBuffers(engine.GetOutputChannel(0)->bufferSize));
        engine.SetBufferMode(1);
        SetMainEngine(&engine);
        SetTimerClock(&clock);
        CMediaIO io(false);
        SetMediaIO(&io);
        CSetupBank left;
        left.NewSetup(0);
        left.ResetNoteLists();
        gSetupBanks[0] = &left;
        // No root notes are set here: a new setup already gives slots 0, 1 and 2 the keys 36, 37
        // and 38.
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
            SetupSlot* s = left.GetSlot(p.slot);
            ASSERT_TRUE(left.AssignEntryToSlot(p.slot, &entry)) << p.path;
            s->triggerMode = p.mode;
            // This comes after the load because it keeps the global memory bit found in the loaded
            // slot and replaces the other play flags with the pad's own.
            s->wave.playFlags = (s->wave.playFlags & kPlayGlobalMemory) | p.flags;
        }
        uint32_t play = 0, write = 0;
        OutputChannel* ch = engine.GetOutputChannel(0);
        gTimerRunning = 1;
        size_t next = 0, handled = 0;
        for (int64_t t = 0; t <= 1600; t += 4) {
            clock.advance(4);
            file.service();
            // A message goes in on the first step at or after its time: one stamped 401 ms would
            // wait for t = 404. Keys go in before the timer call, so the same step can act on
            // them.
            while (next < presses.size() && presses[next].ms <= t)
                OnMidiInData(10, presses[next++].message, 0);
            EngineTimerProc();
            left.DrainSequenceEvents();
            // The main window's share: what the engine posted as MIDI.
            const auto posts = shell_.Posts(platform::MM_MIM_DATA);
            // The index handled carries over between steps, so each post is delivered once. The
            // loop walks a copy of the list, so anything posted during delivery waits for the next
            // step.
            for (; handled < posts.size(); ++handled)
                OnMidiInData(posts[handled].wparam, static_cast<uint32_t>(posts[handled].lparam),
                             0);
            if (t == 0)
                ch->secondary->getCurrentPosition(&play, &write);
        }
        gTimerRunning = 0;
        // Adding the buffer size first keeps the unsigned difference right when the write cursor
        // has wrapped. With a size of 16000, play at 15000 and write at 1000, the distance is 2000
        // bytes; 2000 more makes 4000, which is 1000 frames of 4 bytes.
        latencyFrames_ = ((write + ch->bufferSize - play) % ch->bufferSize + 2000) / 4;
        left.FreeAllSlots();
        gSetupBanks[0] = nullptr;
        SetMediaIO(nullptr);
        SetTimerClock(nullptr);
        SetMainEngine(nullptr);
    }
    EXPECT_EQ(ToolOutput("soxi -r " + out), "44100");
    EXPECT_EQ(ToolOutput("soxi -c " + out), "2");
    EXPECT_EQ(ToolOutput("soxi -b " + out), "16");
    const long frames = std::stol(ToolOutput("soxi -s " + out));
    // The loop runs 401 steps of 4 ms, hence 1604 ms; two steps of difference are allowed.
    EXPECT_NEAR(frames, 1604 * 44.1, 44.1 * 8);

    // Onsets and ends in the file: the press time plus the latency, within
    // one tick (176 frames).
    const std::vector<uint8_t> bytes = WaveData(out);
    const auto* v = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t n = bytes.size() / 4;
    auto soundAt = [&](size_t f) {
        // A sine passes through zero, so one zero sample doesn't mean silence; 20 frames are
        // looked at, left channel only. A position past the end counts as silent.
        for (size_t i = f; i < std::min(n, f + 20); ++i)
            if (v[2 * i] != 0)
                return true;
        return false;
    };
    auto firstSound = [&](size_t from) {
        for (size_t f = from; f < n; ++f)
            if (v[2 * f] != 0)
                return f;
        return n;
    };
    const double latency = static_cast<double>(latencyFrames_);
    std::printf("latency from key to sound: %.0f frames (%.1f ms)\n", latency, latency / 44.1);
    for (int64_t onset : {100, 400, 1000}) {
        SCOPED_TRACE(onset);
        const double expected = onset * 44.1 + latency;
        // Later searches start 40 ms before the expected onset to skip earlier pads. The first
        // starts at frame 0, so a sound that comes too early fails the check.
        const size_t from = static_cast<size_t>(expected - 44.1 * 40);
        const size_t at = firstSound(onset == 100 ? 0 : from);
        EXPECT_NEAR(static_cast<double>(at), expected, 176.0);
    }
    // The latched pad sounds on after its quick release, stops at its second
    // press; the loop is muted at its release.
    EXPECT_TRUE(soundAt(static_cast<size_t>(600 * 44.1 + latency)));
    // The latched sample is 1 s long and would last until about 1400 ms, so silence at 900 ms
    // comes from the second press.
    EXPECT_FALSE(soundAt(static_cast<size_t>(900 * 44.1 + latency)));
    EXPECT_TRUE(soundAt(static_cast<size_t>(1100 * 44.1 + latency)));
    // Even a single pass of the 0.5 s loop would reach 1500 ms, so silence here comes from the
    // release at 1200 ms.
    EXPECT_FALSE(soundAt(static_cast<size_t>(1300 * 44.1 + latency)));
}

} // namespace
