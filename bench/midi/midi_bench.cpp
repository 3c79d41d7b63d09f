// Loading and merging a Standard MIDI file of 256 tracks and one million
// events into a MIDI object (ms), and scheduling an object of 100,000 events
// buffer by buffer (us per 8,192-frame buffer). The file is written once into
// the path BRIVIO_MIDI_BENCH_FILE names (else a temporary one), so that
// midi-vs-midicsv can time midicsv dumping the same file.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/recording_services.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/midi_player.h"
#include "platform/timer/clock.h"
#include "platform/timer/periodic_timer.h"

namespace {

// Builds MIDI files from a fixed arithmetic pattern, writes them to disk and puts them through the
// loader and the buffer renderer. WriteSong makes the file, and State sets up the defaults, the
// MIDI objects and the player, so it must exist before anything is loaded. The load benchmark
// makes and deletes an object in each pass. The scheduling benchmark loads one object, places it
// as an entry on a song's track and walks through it in steps of kBuffer frames, starting over at
// its end.
constexpr int32_t kBuffer = 8192;

// Writes a MIDI variable-length number: groups of 7 bits, highest first, with 0x80 set on all but
// the last byte. 480 splits into 3 and 0x60 and goes out as 83 60.
void Varlen(std::vector<uint8_t>& out, uint32_t v) {
    // Five groups of 7 bits make 35, enough for any 32-bit value.
    uint8_t g[5];
    int n = 0;
    // The body runs before the test, so that zero still gives one byte.
    do {
        g[n] = static_cast<uint8_t>((v & 0x7F) | (n > 0 ? 0x80 : 0));
        ++n;
    } while ((v >>= 7) != 0);
    while (n-- > 0) {
        out.push_back(g[n]);
    }
}

// Writes the low bytes of v, highest first, as the chunk lengths and header fields of a MIDI file
// need: 480 in two bytes is 01 E0.
void BE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// tracks tracks of notes (on and off pairs), events in all, division 480.
void WriteSong(const std::string& path, int tracks, int events) {
    std::vector<uint8_t> b = {'M', 'T', 'h', 'd'};
    // The header's body is 6 bytes long: format 1, the track count and the division.
    BE(b, 6, 4);
    BE(b, 1, 2);
    BE(b, static_cast<uint32_t>(tracks), 2);
    BE(b, 480, 2);
    for (int t = 0; t < tracks; ++t) {
        // The first tracks take one event more, so that the count is exact.
        const int count = events / tracks + (t < events % tracks ? 1 : 0);
        std::vector<uint8_t> d;
        const uint8_t channel = static_cast<uint8_t>(t % 16);
        for (int k = 0; k < count; ++k) {
            // k / 2 is the same for a note-on and the note-off after it, so both name the same
            // key, from 36 to 95.
            const uint8_t key = static_cast<uint8_t>(36 + (k / 2 * 7 + t) % 60);
            // The delta runs from 1 to 37 ticks and so takes one byte, which makes every event
            // four bytes long.
            Varlen(d, static_cast<uint32_t>((k * 3 + t) % 37 + 1));
            d.insert(d.end(), {static_cast<uint8_t>((k % 2 == 0 ? 0x90 : 0x80) | channel), key,
                               static_cast<uint8_t>(k % 2 == 0 ? 100 : 0)});
        }
        // The end-of-track event that closes every track chunk; it is not part of count.
        d.insert(d.end(), {0x00, 0xFF, 0x2F, 0x00});
        b.insert(b.end(), {'M', 'T', 'r', 'k'});
        BE(b, static_cast<uint32_t>(d.size()), 4);
        b.insert(b.end(), d.begin(), d.end());
    }
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before a caller loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Only "song" can go to the path from the environment; any other name gets a temporary file marked
// with the process id.
std::string BenchFile(const char* name) {
    if (const char* given = std::getenv("BRIVIO_MIDI_BENCH_FILE")) {
        if (std::string(name) == "song") {
            return given;
        }
    }
    return (std::filesystem::temp_directory_path() /
            ("brivio-midi-bench-" + std::to_string(::getpid()) + "-" + name + ".mid"))
        .string();
}

struct State {
    State() {
        InitDefaults();
        InstallMidiObjects();
        InstallMidiPlayer(&player, &clock);
        (void)player.startMidi(0, nullptr);
    }
    // The player is uninstalled while it still exists, since the members are destroyed only after
    // this body.
    ~State() {
        InstallMidiPlayer(nullptr, nullptr);
        FreeAppState();
    }
    RecordingServices services;
    platform::ManualClock clock;
    platform::LoopbackMidiSystem ports{clock};
    // Declared last because it is built from ports and clock; destruction runs in reverse, so it
    // also goes before them.
    platform::MidiPlayer player{ports, clock, std::make_unique<platform::ManualTimer>()};
};

void BM_LoadMerge256Tracks1MEvents(benchmark::State& state) {
    State s;
    const std::string path = BenchFile("song");
    WriteSong(path, 256, 1000000);
    for (auto _ : state) {
        ProjektInfo* p = LoadMidiObject(path.c_str(), nullptr);
        // Every event takes 12 bytes in the loaded object, so the size shows whether all million
        // arrived.
        if (p == nullptr || p->pi_MidiEventBytes != 12 * 1000000) {
            state.SkipWithError("the file did not load whole");
            break;
        }
        benchmark::DoNotOptimize(p->pi_MidiObject);
        state.PauseTiming();
        DeleteProjekt(p);
        state.ResumeTiming();
    }
    if (std::getenv("BRIVIO_MIDI_BENCH_FILE") == nullptr) {
        std::filesystem::remove(path);
    }
}
BENCHMARK(BM_LoadMerge256Tracks1MEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScheduleObject100kEvents(benchmark::State& state) {
    State s;
    const std::string path = BenchFile("object");
    WriteSong(path, 16, 100000);
    NewProjektParams r{};
    r.np_Length = 60 * 44100;
    r.np_Bits = 16;
    r.np_Flags = MEM_RAM;
    r.np_TrackCount = 1;
    r.np_Name = "Bench";
    r.np_Folder = "";
    r.np_Kind = KIND_ARRANGEMENT;
    r.np_WindowFlag = 1;
    r.np_Rate = 44100;
    r.np_MaxPlayChannels = 1;
    r.np_MixerRow = 1;
    ProjektInfo* song = CreateProjekt(&r);
    ProjektInfo* object = LoadMidiObject(path.c_str(), song);
    // Removed before the check below, so that a failed load leaves no file behind either.
    std::filesystem::remove(path);
    if (song == nullptr || object == nullptr) {
        state.SkipWithError("no object");
        return;
    }
    PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
    e->ple_Sample = LockSample(FirstTrack(object));
    e->ple_Projekt = object;
    e->ple_Start = 0;
    e->ple_SourceStart = 0;
    // Start and end are the same in the song and in the source, so the entry plays the whole
    // object from frame 0.
    e->ple_End = object->pi_Size;
    e->ple_SourceEnd = object->pi_Size;
    e->ple_PlayEnd = object->pi_Size;
    e->ple_Volume = 65535;
    SampleInfo* track = FirstTrack(song);
    AddTail(&track->si_Entries, &e->ple_Node);
    // The count is raised by hand beside the list and has to match the entries added.
    ++track->si_EntryCount;
    PlayUnit unit{};
    unit.pu_Project = song;
    unit.pu_PeakSlot = 0;
    int64_t buffers = 0;
    int32_t position = 0;
    for (auto _ : state) {
        unit.pu_PlayPosition = position;
        RenderMidiEntry(&unit, e, kBuffer, track, 0);
        position += kBuffer;
        ++buffers;
        // The last buffer may reach past the object's end. Silencing the notes and going back to
        // frame 0 are kept out of the time.
        if (position >= object->pi_Size) {
            state.PauseTiming();
            position = 0;
            s.player.stopMidi();
            AllTracksNoteOffs(song, 0);
            s.player.stopMidi();
            state.ResumeTiming();
        }
    }
    // The average over the whole object: one of 8,192,000 frames would give 100.
    state.counters["events_per_buffer"] = 100000.0 * kBuffer / static_cast<double>(object->pi_Size);
    s.player.stopMidi();
    // The song goes first, because its track holds the entry that points to the object.
    DeleteProjekt(song);
    DeleteProjekt(object);
}
BENCHMARK(BM_ScheduleObject100kEvents)->Unit(benchmark::kMicrosecond);

} // namespace
