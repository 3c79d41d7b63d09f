// 64 voices of setup slots per 4 ms tick, from memory and streamed from a
// file through the fill threads, each copied, resampled (speed 1.2) or
// time-stretched, mixed by the master fill; against libswresample resampling the
// same 64 sources by the same ratio in the same run. And the engine lock's
// hold time for one start in buffer mode.

#include "platform/audio/null_backend.h"
#include "platform/drives/drives.h"
#include "platform/media/pcm_converter.h"
#include "platform/timer/clock.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/studio_files.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace studio;

constexpr uint32_t kTickBytes = 176 * 4;
constexpr double kTickSeconds = 176.0 / 44100.0;
constexpr int kSeconds = 6;

// The whole engine on a null device with 64 voices already playing. The constructor sets global
// pointers to its own members and the destructor clears them, so two of these must not be alive at
// once.
struct Pads {
    Pads() : system(clock, false), engine(44100, clock) {
        if (!LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc"))
            throw std::runtime_error("the studio's strings could not be read");
        folder = std::filesystem::temp_directory_path() /
                 ("tracvel-voices-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        WriteSource((folder / "src.wav").string());
        drives.setDrive('C', folder.string());
        previous = platform::InstallDriveTable(&drives);
        io = std::make_unique<CMediaIO>(false);
        SetMediaIO(io.get());
        // The backend is a member of this object, so the shared pointer gets a deleter that does
        // nothing; the default one would delete memory that was never allocated on its own.
        engine.SetDeviceFactory([this] {
            return std::shared_ptr<platform::AudioBackend>(&system, [](platform::AudioBackend*) {});
        });
        if (!engine.OpenDevice())
            throw std::runtime_error("the null device could not be opened");
        channel = engine.GetOutputChannel(0);
        if (!engine.AllocMixBuffers(channel->bufferSize))
            throw std::runtime_error("no mix buffers");
        SetMainEngine(&engine);
        bank.NewSetup(0);
        bank.ResetNoteLists();
        gSetupBanks[0] = &bank;
        FileEntry entry;
        if (io->FillFileEntry("C:/src.wav", &entry) != 1)
            throw std::runtime_error("no source file");
        // From memory and streamed: copied, resampled, stretched.
        const uint32_t flags[6] = {
            kPlayNoTempo | kPlayLooped,      kPlayLooped,
            kPlayStretchTempo | kPlayLooped, kPlayNoTempo | kPlayLooped | kPlayStreamed,
            kPlayLooped | kPlayStreamed,     kPlayStretchTempo | kPlayLooped | kPlayStreamed};
        // 11 + 11 + 10 voices play from memory and as many are streamed, 64 in all. The waiting
        // percentage below divides by these 32 streamed voices, so the two must change together.
        const int counts[6] = {11, 11, 10, 11, 11, 10};
        for (int k = 0; k < 6; ++k) {
            SetupSlot* s = bank.GetSlot(k);
            s->wave.playFlags = flags[k];
            if (!bank.AssignEntryToSlot(k, &entry))
                throw std::runtime_error("no sample");
            s->triggerMode = kTriggerOneShot;
            s->sampleTempo = 100; // at 120 BPM: speed 1.2, or a stretch to 100/120
            // The flags are set again after the assignment: of what it left only the global memory
            // and streamed bits are kept, and the slot's wanted flags are added back.
            s->wave.playFlags =
                (s->wave.playFlags & (kPlayGlobalMemory | kPlayStreamed)) | flags[k];
            for (int i = 0; i < counts[k]; ++i)
                engine.PlaySlot(s, nullptr, static_cast<int>(s->rootNote), 100, 0);
        }
        // A start that was refused would make the tick look cheaper than it is, so anything but
        // the full number stops the run.
        if (engine.CountActiveVoices() != 64)
            throw std::runtime_error("not 64 voices");
    }
    // The order matters: voices are stopped and one more tick is filled before the slots they play
    // are freed, and the global pointers are cleared before the objects behind them go. The
    // earlier drive table returns before this one is destroyed.
    ~Pads() {
        engine.StopBankVoices(0);
        std::vector<uint8_t> out(kTickBytes);
        engine.FillMasterBuffer(out.data(), channel, kTickBytes);
        bank.FreeAllSlots();
        gSetupBanks[0] = nullptr;
        SetMainEngine(nullptr);
        SetMediaIO(nullptr);
        io.reset();
        platform::InstallDriveTable(previous);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Streamed voices whose play buffer is used up and whose fill is not
    // done: they take nothing this tick.
    int Waiting() {
        int n = 0;
        for (int i = 0; i < kEngineVoices; ++i) {
            const EngineVoice* v = engine.GetVoice(i);
            // Voices from memory have no stream and drop out at the null test. For the others the
            // sum grows by one when the buffer is read to its end and the next is not ready.
            n += v->active && v->stream && v->stream->readOffset >= v->stream->size &&
                 !v->stream->ready.IsSet();
        }
        return n;
    }
    static void WriteSource(const std::string& path) {
        char name[260];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        platform::MmioFile* f = OpenRenderFile(name, platform::kMmioWrite | platform::kMmioCreate);
        if (!f || !BeginWaveFile(f, 1, 44100))
            throw std::runtime_error("cannot write the source");
        std::vector<int16_t> second(2 * 44100);
        for (int s = 0; s < kSeconds; ++s) {
            for (int i = 0; i < 44100; ++i)
                second[2 * i] = second[2 * i + 1] = static_cast<int16_t>(
                    8000 * std::sin(2 * M_PI * 440.0 * (s * 44100 + i) / 44100));
            const auto bytes = static_cast<int32_t>(second.size() * 2);
            if (WriteChunkData(f, second.data(), bytes) != bytes)
                throw std::runtime_error("cannot write the source");
        }
        FinishWaveFile(f);
    }

    // Members are built in this order, and both the backend and the engine take the clock in their
    // constructors, so it has to come before them.
    platform::ManualClock clock;
    platform::NullAudioBackend system;
    CSoundEngine engine;
    OutputChannel* channel = nullptr;
    std::filesystem::path folder;
    platform::DriveTable drives;
    platform::DriveTable* previous = nullptr;
    std::unique_ptr<CMediaIO> io;
    CSetupBank bank;
};

void BM_SixtyFourVoicesPerTick(benchmark::State& state) {
    Pads pads;
    std::vector<uint8_t> out(kTickBytes);
    pads.engine.FillMasterBuffer(out.data(), pads.channel, kTickBytes);
    bool sound = false;
    // One byte other than zero is enough. A silent tick would mean the timing below measures
    // voices that do no work.
    for (size_t i = 0; i < out.size(); i += 2)
        sound = sound || out[i] != 0 || out[i + 1] != 0;
    if (!sound)
        throw std::runtime_error("the voices made no sound");
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pads.engine.FillMasterBuffer(out.data(), pads.channel, kTickBytes);
        benchmark::DoNotOptimize(out.data());
    }
    // The loop is also timed by hand because the share and the factor need the mean time of a tick
    // inside this function. The lower bound of 1 avoids a division by zero.
    const double perTick =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(std::max<int64_t>(1, state.iterations()));
    // The streamed voices must have had their data: ticks at the timed pace
    // once more, counting the voices left waiting for a fill.
    int waiting = 0;
    // 2000 ticks are about 8 s of sound, longer than the 6 s source, so the streamed voices also
    // pass their loop point while being counted.
    constexpr int kCheckTicks = 2000;
    for (int i = 0; i < kCheckTicks; ++i) {
        pads.engine.FillMasterBuffer(out.data(), pads.channel, kTickBytes);
        waiting += pads.Waiting();
    }
    state.counters["streamed_waiting_percent"] = 100.0 * waiting / (32.0 * kCheckTicks);
    // A tick that takes 0.4 ms of the 3.99 ms gives about 10 percent here and a real-time factor
    // of about 10.
    state.counters["tick_share_percent"] = 100.0 * perTick / kTickSeconds;
    state.counters["realtime_factor"] = kTickSeconds / perTick;

    // libswresample on the same 64 sources, one tick each, by the same ratio.
    platform::PcmConverter converter;
    // 36750 is 44100 / 1.2. The 150 source frames become about 180, or 720 bytes, which covers the
    // 704 bytes of a tick.
    if (!converter.open({36750, 2, 16}, {44100, 2, 16})) {
        state.SkipWithError("the converter could not be opened");
        return;
    }
    std::vector<int16_t> source(2 * 150, 1000);
    std::vector<uint8_t> converted(kTickBytes + 256);
    uint32_t made = 0;
    converter.convert(source.data(), static_cast<uint32_t>(source.size() * 2), converted.data(),
                      static_cast<uint32_t>(converted.size()), &made);
    // A resampler may hold back a few frames for its filter on the first call, so up to 16 bytes,
    // 4 frames, may be missing: 688 bytes pass.
    if (made < kTickBytes - 16)
        throw std::runtime_error("the converter made too little");
    const int rounds = 200;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (int v = 0; v < 64; ++v) {
            converter.convert(source.data(), static_cast<uint32_t>(source.size() * 2),
                              converted.data(), static_cast<uint32_t>(converted.size()), &made);
            benchmark::DoNotOptimize(converted.data());
        }
    // The sum is divided by the rounds alone and not by the 64 conversions in each, so it is the
    // cost of a whole tick and compares directly with perTick.
    const double swrPerTick =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
    state.counters["swr_tick_share_percent"] = 100.0 * swrPerTick / kTickSeconds;
    state.counters["engine_over_swr"] = perTick / swrPerTick;
}
BENCHMARK(BM_SixtyFourVoicesPerTick)->Unit(benchmark::kMicrosecond);

// One buffer-mode start: the engine lock is held for the activation and the
// rebuild of the queued output of the voice's track.
void BM_BufferModeStartLockHold(benchmark::State& state) {
    Pads pads;
    // The 64 voices are stopped, and a tick filled, before the mode changes, so the timed start
    // does not share the engine with them.
    pads.engine.StopBankVoices(0);
    std::vector<uint8_t> out(kTickBytes);
    pads.engine.FillMasterBuffer(out.data(), pads.channel, kTickBytes);
    pads.engine.SetBufferMode(1);
    pads.system.service();
    SetupSlot* slot = pads.bank.GetSlot(0);
    // The manual clock moves only when told to. These 100 steps carry it 400 ms on, with the
    // device serviced and the master fill called at each, before the first timed start.
    for (int i = 0; i < 100; ++i) {
        pads.clock.advance(4);
        pads.system.service();
        pads.engine.CallFillMasterBuffer();
    }
    for (auto _ : state) {
        // Set back to -1 each time, so a start that writes no voice number is noticed and the
        // number from the round before is not taken for it.
        int16_t voice = -1;
        pads.engine.PlaySlot(slot, &voice, static_cast<int>(slot->rootNote), 100, 1);
        if (voice < 0)
            throw std::runtime_error("no voice started");
        // The voice is released outside the timing, so each start is measured alone and voices do
        // not pile up from one iteration to the next.
        state.PauseTiming();
        pads.engine.ReleaseVoice(voice);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BufferModeStartLockHold)->Unit(benchmark::kMicrosecond);

} // namespace
