// Rendering an arrangement of 32 tracks and 200 objects (fades, volume
// envelopes, three equaliser bands per track, one send into the reverb) in
// 8,192-frame buffers, as a real-time factor, on one core (argument 1) and
// on every core (0), against sox mixing the same 32 rendered tracks in the
// same run; and MixTracksToBlock alone for 8, 16 and 32 tracks. An untimed first render is checked
// (length, not silent, not clipped throughout) and writes each track as one WAVE file into the
// folder BRIVIO_PLAYBACK_TRACKS names (else a temporary one) for sox. The bounce of the same
// arrangement into a new HD project runs beside the render, on one core and on every core; the
// every-core render and bounce must give the one-core bits.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/mix_kernels.h"
#include "arranger/audio/mixer/mix_to_file.h"
#include "arranger/audio/mixer/output_mixer.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/mixer/realtime_reverb.h"
#include "arranger/audio/mixer/track_equaliser.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/model/testing/wave_data.h"
#include "libs/equaliser/channel_equaliser.h"
#include "libs/equaliser/eq_batch.h"
#include "libs/equaliser/simd_path.h"
#include "libs/mix_pool/mix_pool.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kTracks = 32;
constexpr int32_t kObjects = 200;
constexpr int32_t kLength = 30 * kRate; // 30 s of arrangement
constexpr int32_t kSourceFrames = 6 * kRate;
constexpr int32_t kBuffer = 8192;

SampleInfo* TrackAt(ProjektInfo* p, int index) {
    ListNode* n = p->pi_Tracks.head;
    for (int i = 0; i < index; ++i) {
        n = n->succ;
    }
    return reinterpret_cast<SampleInfo*>(n);
}

// One open arrangement with its sources, made once per benchmark.
class Song {
public:
    explicit Song(int32_t tracks) {
        InitDefaults();
        OptionFlags = 0;
        InitMixerChannelDefaults();
        for (int s = 0; s < 4; ++s) {
            sources_.push_back(MakeSource(s));
        }
        NewProjektParams r{};
        r.np_Length = kLength;
        r.np_Bits = 16;
        r.np_Flags = MEM_RAM;
        r.np_TrackCount = tracks;
        r.np_Name = "Bench";
        r.np_Folder = VipDirectory;
        r.np_Kind = KIND_ARRANGEMENT;
        r.np_WindowFlag = 1;
        r.np_Rate = kRate;
        r.np_MaxPlayChannels = tracks;
        r.np_MixerRow = 12;
        song_ = CreateProjekt(&r);
        song_->pi_Size = kLength;
        song_->pi_FormatCode = 2;
        CurrentProjekt = song_;
        AttachMixerToProject(song_);
        for (int t = 0; t < tracks; ++t) {
            SampleInfo* track = TrackAt(song_, t);
            track->si_Pan = (t * 4099) % 65536 - 32768;
            // The objects spread evenly, so that no track is silent.
            const int32_t perTrack = kObjects / tracks + (t < kObjects % tracks ? 1 : 0);
            const int32_t span = kLength / perTrack;
            for (int i = 0; i < perTrack; ++i) {
                Place(track, sources_[static_cast<size_t>((t + i) % 4)], i * span + t * 37,
                      span - 2000);
            }
            ChannelStrip& strip = track->si_Strip;
            strip.cs_EqBand1 = {3.0f, 120.0f, 1.0f};
            strip.cs_EqBand2 = {-4.0f, 1500.0f, 2.0f};
            strip.cs_EqBand3 = {2.0f, 9000.0f, 1.0f};
            LoadEqualizerStages(&strip);
            if (t % 4 == 0) {
                track->si_TrackFlags |= TF_ENVELOPE_TARGET;
                track->si_EnvelopeTarget = 0;
                for (int k = 1; k < 6; ++k) {
                    PlayListEntry* point = CreatePlayListEntry(__FILE__, __LINE__);
                    point->ple_Start = k * (kLength / 6);
                    point->ple_TopValue = k % 2 == 0 ? 30000 : -10000;
                    AddTail(&track->si_PlayEntries, &point->ple_Node);
                    ++track->si_PlayEntryCount;
                }
            }
        }
        TrackAt(song_, 1)->si_Strip.cs_Send0 = 0.5f;
        TrackAt(song_, 1)->si_Send0 = 16384;
        song_->pi_Mixer.mb_Flags |= MB_REVERB_BUS0;
        song_->pi_PlayFlags = PF_WHOLE;
        PlayBufferNumber = 1;
        StudioBuffer = kBuffer;
        unit_ = &Playback().PlayUnits[0];
        ok_ = InitPlayUnit(unit_, song_, -1, nullptr) == 1;
        unit_->pu_CurrentBuffer = 0;
    }

    ~Song() {
        CloseAllPlayUnits();
        FreeRealtimeEcho(&song_->pi_Mixer.mb_Reverb);
        DeleteProjekt(song_);
        if (adopted_ != nullptr) {
            DeleteProjekt(adopted_);
        }
        // A bounce closes the sources no object uses any more.
        for (ProjektInfo* s : sources_) {
            for (ProjektInfo* open : PhysicalProjects()) {
                if (open == s) {
                    DeleteProjekt(s);
                    break;
                }
            }
        }
        Playback().PlayUnits[0].pu_Project = nullptr;
        FreeAppState();
    }

    bool ok() const { return ok_; }
    PlayUnit* unit() { return unit_; }
    ProjektInfo* song() { return song_; }
    RecordingServices& services() { return services_; }
    // A project the benchmark made from the song, deleted after it.
    void Adopt(ProjektInfo* p) { adopted_ = p; }

private:
    ProjektInfo* MakeSource(int s) {
        NewProjektParams r{};
        const std::string name = "bench" + std::to_string(s);
        r.np_Length = kSourceFrames;
        r.np_Bits = 16;
        r.np_Flags = MEM_RAM;
        r.np_TrackCount = 1;
        r.np_Name = name.c_str();
        r.np_Folder = HDDirectory;
        r.np_Kind = KIND_PHYSICAL;
        r.np_WindowFlag = 1;
        r.np_Rate = kRate;
        r.np_MaxPlayChannels = 1;
        ProjektInfo* p = CreateProjekt(&r);
        SampleInfo* track = TrackAt(p, 0);
        uint32_t noise = 12345u + static_cast<uint32_t>(s);
        for (ListNode* n = track->si_Blocks.head; n->succ != nullptr; n = n->succ) {
            auto* b = reinterpret_cast<BlockEntry*>(n);
            auto* v = reinterpret_cast<int16_t*>(b->be_Memory);
            for (int32_t i = b->be_Start; i < b->be_End; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const double tone = 9000.0 * std::sin(2.0 * M_PI * (110.0 * (s + 1)) * i / kRate);
                v[i - b->be_Start] =
                    static_cast<int16_t>(tone + static_cast<int16_t>(noise >> 16) / 16);
            }
        }
        return p;
    }

    void Place(SampleInfo* track, ProjektInfo* source, int32_t start, int32_t frames) {
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        e->ple_Sample = LockSample(TrackAt(source, 0));
        e->ple_Projekt = source;
        e->ple_SourceStart = 0;
        e->ple_SourceEnd = std::min(frames, kSourceFrames);
        e->ple_Start = start;
        e->ple_End = start + e->ple_SourceEnd;
        e->ple_FadeIn = 4000;
        e->ple_FadeOut = 8000;
        e->ple_Volume = 50000;
        AddTail(&track->si_Entries, &e->ple_Node);
        ++track->si_EntryCount;
    }

    RecordingServices services_;
    ProjektInfo* adopted_ = nullptr;
    std::vector<ProjektInfo*> sources_;
    ProjektInfo* song_ = nullptr;
    PlayUnit* unit_ = nullptr;
    bool ok_ = false;
};

void WriteWave(const std::string& path, const std::vector<int16_t>& values) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return;
    }
    const uint32_t data = static_cast<uint32_t>(values.size() * 2);
    const uint32_t riff = 36 + data;
    const uint16_t tag = 1, channels = 1, align = 2, bits = 16;
    const uint32_t rate = kRate, bytesPerSec = kRate * 2, fmtSize = 16;
    std::fwrite("RIFF", 1, 4, f);
    std::fwrite(&riff, 4, 1, f);
    std::fwrite("WAVEfmt ", 1, 8, f);
    std::fwrite(&fmtSize, 4, 1, f);
    std::fwrite(&tag, 2, 1, f);
    std::fwrite(&channels, 2, 1, f);
    std::fwrite(&rate, 4, 1, f);
    std::fwrite(&bytesPerSec, 4, 1, f);
    std::fwrite(&align, 2, 1, f);
    std::fwrite(&bits, 2, 1, f);
    std::fwrite("data", 1, 4, f);
    std::fwrite(&data, 4, 1, f);
    std::fwrite(values.data(), 2, values.size(), f);
    std::fclose(f);
}

// Empty when the signal is of the expected length, not silent and not
// clipped throughout; else what is wrong with it.
std::string CheckSignal(const std::vector<int16_t>& v, size_t expected) {
    if (v.size() != expected) {
        return "length " + std::to_string(v.size()) + ", expected " + std::to_string(expected);
    }
    int32_t peak = 0;
    size_t clipped = 0;
    for (const int16_t x : v) {
        peak = std::max(peak, std::abs(int32_t{x}));
        clipped += x == 32767 || x == -32768 ? 1 : 0;
    }
    if (peak < 64) {
        return "silent (peak " + std::to_string(peak) + ")";
    }
    if (clipped * 10 > v.size()) {
        return "clipped (" + std::to_string(clipped) + " of " + std::to_string(v.size()) + ")";
    }
    return {};
}

constexpr int32_t kRenderedFrames = (kLength + kBuffer - 1) / kBuffer * kBuffer;

// Plays the whole arrangement as the player does: the play bounds before
// every buffer, the mix, the master chain. Collects the stereo output and
// each track's buffers when asked.
void RenderAll(PlayUnit* u, std::vector<int16_t>* output,
               std::vector<std::vector<int16_t>>* tracks) {
    u->pu_PlayPosition = 0;
    for (int32_t at = 0; at < kLength; at += kBuffer) {
        u->pu_CurrentBuffer = -1;
        UpdatePlayBounds(u);
        MixOneBuffer(u, 1, -1);
        auto* out = reinterpret_cast<int16_t*>(u->pu_OutBlocks[0]);
        ProcessMasterChain(nullptr, out, kBuffer);
        if (output != nullptr) {
            output->insert(output->end(), out, out + 2 * kBuffer);
        }
        for (size_t t = 0; tracks != nullptr && t < tracks->size(); ++t) {
            const int16_t* b = u->pu_TrackBuffers[t];
            (*tracks)[t].insert((*tracks)[t].end(), b, b + kBuffer);
        }
    }
}

// The folder of the track files handed to sox: BRIVIO_PLAYBACK_TRACKS, or
// one of the benchmark's own, removed at exit.
const std::string& TrackFolder() {
    static const std::string folder = [] {
        if (const char* dir = std::getenv("BRIVIO_PLAYBACK_TRACKS")) {
            return std::string(dir);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "playback_bench_XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            return std::string();
        }
        static struct Remove {
            std::string dir;
            ~Remove() { std::filesystem::remove_all(dir); }
        } remove{pattern};
        return pattern;
    }();
    return folder;
}

std::string TrackFile(size_t t) {
    return TrackFolder() + "/track" + std::to_string(t) + ".wav";
}

// Mixes on this many threads from now (0: one per core).
void UseThreads(PlayUnit* u, int32_t threads) {
    MixThreads = threads;
    StartMixPool(u->pu_MixBytes);
}

// Renders once, untimed, on one core and on every core, checks that both
// give the same bits, the output and every track, and writes the track
// files. Empty on success, else the reason.
// Each render on a song of its own: the equalisers and the reverb keep
// their state from one render to the next.
std::string RenderCheckedOnce() {
    static std::string result = [] {
        std::vector<int16_t> output;
        std::vector<std::vector<int16_t>> tracks(kTracks);
        std::vector<int16_t> everyCore;
        int32_t threads = 0;
        for (const int32_t wanted : {0, 1}) {
            Song song(kTracks);
            if (!song.ok()) {
                return std::string("no play unit");
            }
            UseThreads(song.unit(), wanted);
            threads = std::max(threads, MixPoolThreads());
            RenderAll(song.unit(), wanted == 0 ? &everyCore : &output,
                      wanted == 0 ? nullptr : &tracks);
        }
        if (everyCore != output) {
            return "the render on " + std::to_string(threads) +
                   " threads differs from the one on one";
        }
        if (std::string why = CheckSignal(output, 2 * size_t{kRenderedFrames}); !why.empty()) {
            return "mix output " + why;
        }
        // The output's bits, to compare renders of different builds.
        uint64_t hash = 14695981039346656037ull;
        for (const int16_t v : output) {
            hash = (hash ^ static_cast<uint16_t>(v)) * 1099511628211ull;
        }
        std::printf("32-track render output: %zu values, FNV-1a %016llx\n", output.size(),
                    static_cast<unsigned long long>(hash));
        // The bits the render has always given: a faster mixer gives them too.
        if (hash != 0xe5c5f10ecb23730eull) {
            return std::string("the render's output bits changed");
        }
        if (TrackFolder().empty()) {
            return std::string("no folder for the track files");
        }
        for (size_t t = 0; t < tracks.size(); ++t) {
            if (std::string why = CheckSignal(tracks[t], kRenderedFrames); !why.empty()) {
                return "track " + std::to_string(t) + " " + why;
            }
            WriteWave(TrackFile(t), tracks[t]);
        }
        return std::string();
    }();
    return result;
}

void BM_Render32Tracks(benchmark::State& state) {
    if (const std::string why = RenderCheckedOnce(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    Song song(kTracks);
    if (!song.ok()) {
        state.SkipWithError("no play unit");
        return;
    }
    PlayUnit* u = song.unit();
    UseThreads(u, static_cast<int32_t>(state.range(0)));
    int64_t frames = 0;
    for (auto _ : state) {
        RenderAll(u, nullptr, nullptr);
        frames += kRenderedFrames;
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
    state.counters["threads"] = MixPoolThreads();
}
BENCHMARK(BM_Render32Tracks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// sox mixing the 32 track files the render wrote into one file, started
// without a shell, as a real-time factor of the same 30 s.
void BM_SoxMix32Tracks(benchmark::State& state) {
    if (const std::string why = RenderCheckedOnce(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<std::string> args = {"sox", "-V1", "-m"};
    // Each input at a quarter, as the arrangement mixes its tracks.
    for (size_t t = 0; t < kTracks; ++t) {
        args.insert(args.end(), {"-v", "0.25", TrackFile(t)});
    }
    const std::string mix = TrackFolder() + "/mix.wav";
    args.push_back(mix);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const auto runSox = [&] {
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) {
            return false;
        }
        int status = 0;
        return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    if (!runSox()) {
        state.SkipWithError("sox -m failed (is sox installed?)");
        return;
    }
    if (const std::string why = CheckSignal(ReadWaveData(mix), kRenderedFrames); !why.empty()) {
        state.SkipWithError(("sox output " + why).c_str());
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        if (!runSox()) {
            state.SkipWithError("sox -m failed");
            return;
        }
        frames += kRenderedFrames;
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoxMix32Tracks)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first bounce's file on one core, for the every-core one to equal.
std::string OneCoreBounce() {
    return TrackFolder() + "/bounce-one-core.wav";
}

// BounceArrangement of the same 30 s into a new HD project of one stereo
// track, as a real-time factor beside BM_Render32Tracks, on one core
// (argument 1) or every core (0): each bounce on a fresh arrangement, made
// and removed outside the timing. The first bounce is checked: its file
// holds the range and is not silent; it is kept in the track folder as
// bounce-one-core.wav or bounce-every-core.wav, and the every-core one must
// equal the one-core one byte for byte.
void BM_BounceArrangement(benchmark::State& state) {
    const auto threads = static_cast<int32_t>(state.range(0));
    int32_t used = 1;
    if (TrackFolder().empty()) {
        state.SkipWithError("no folder for the mix-down");
        return;
    }
    const std::string folder = TrackFolder() + "/bounce";
    int64_t frames = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The last bounce's files and their removal reach the disk here, not
        // in the folder flush of the bounce's own save.
        ::sync();
        auto song = std::make_unique<Song>(kTracks);
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", folder.c_str());
        const std::string path = folder + "/Bounce" + std::to_string(n++) + ".HDP";
        song->services().AcceptFileDialog(path);
        song->song()->pi_MarkedRange.mr_Start = 0;
        song->song()->pi_MarkedRange.mr_End = kLength;
        // The song's play unit started the pool with the defaults: resized
        // here, or the timed bounce would stop and start its threads.
        UseThreads(&Playback().PlayUnits[0], threads);
        state.ResumeTiming();
        const int32_t done = BounceArrangement(song->song(), 0, 0);
        used = MixPoolThreads();
        state.PauseTiming();
        song->Adopt(gAppState->as_ActivePhysicalProject);
        if (done != 1) {
            state.SkipWithError("the bounce failed");
            return;
        }
        if (n == 1) {
            const std::string wave = folder + "/Bounce0.WAV";
            const std::vector<int16_t> values = ReadWaveData(wave);
            if (values.size() != 2 * size_t{kLength}) {
                state.SkipWithError(
                    ("mix-down of " + std::to_string(values.size()) + " values").c_str());
                return;
            }
            if (std::string why = CheckSignal(values, 2 * size_t{kLength}); !why.empty()) {
                state.SkipWithError(("mix-down " + why).c_str());
                return;
            }
            const std::string kept =
                threads == 1 ? OneCoreBounce() : TrackFolder() + "/bounce-every-core.wav";
            std::filesystem::copy_file(wave, kept,
                                       std::filesystem::copy_options::overwrite_existing);
            if (threads != 1 && std::filesystem::exists(OneCoreBounce()) &&
                FileBytes(kept) != FileBytes(OneCoreBounce())) {
                state.SkipWithError("the every-core bounce differs from the one-core one");
                return;
            }
        }
        song.reset();
        state.ResumeTiming();
        frames += kLength;
    }
    std::filesystem::remove_all(folder);
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
    state.counters["threads"] = used;
}
BENCHMARK(BM_BounceArrangement)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ApplyFilterStage per stage and sample: three stages on each of 32 mono
// tracks of one buffer, in the one-track form (argument 0) and across tracks
// on the SSE2 (1) and AVX2 (2) path. The across forms must give the
// one-track form's bits on a first buffer before timing.
struct FilterBench {
    std::vector<std::vector<int16_t>> tracks;
    std::vector<std::array<EqStage, 3>> stages;

    FilterBench() : tracks(kTracks), stages(kTracks) {
        const EqBand bands[3] = {
            {3.0f, 120.0f, 1.0f}, {-4.0f, 1500.0f, 2.0f}, {2.0f, 9000.0f, 1.0f}};
        for (int t = 0; t < kTracks; ++t) {
            for (int s = 0; s < 3; ++s) {
                EqualizerDesignCount = 1;
                EqualizerDesignTable[0] = {};
                EqualizerDesignTable[0].ep_Frequency = bands[s].centreHz;
                EqualizerDesignTable[0].ep_Bandwidth =
                    EqualizerBandwidth(bands[s].centreHz, bands[s].q, bands[s].gainDb);
                EqualizerDesignTable[0].ep_GainDb = bands[s].gainDb;
                EqualizerWorkStages[0] = {};
                DesignEqualizerStages(kRate);
                LoadStageCoefficients(0);
                stages[static_cast<size_t>(t)][static_cast<size_t>(s)] = EqualizerWorkStages[0];
            }
            uint32_t noise = 99u + static_cast<uint32_t>(t);
            for (int32_t i = 0; i < kBuffer; ++i) {
                noise = noise * 1664525u + 1013904223u;
                tracks[static_cast<size_t>(t)].push_back(static_cast<int16_t>(
                    8000.0 * std::sin(2.0 * M_PI * 220.0 * (t + 1) * i / kRate) +
                    static_cast<int16_t>(noise >> 16) / 8));
            }
        }
    }
    // The first `bands` bands of the first `count` tracks, across them.
    void Across(int count = kTracks, int bands = 3) {
        EqLane lanes[kTracks];
        for (size_t t = 0; t < static_cast<size_t>(count); ++t) {
            lanes[t] = {
                tracks[t].data(), 1, 0, bands, {&stages[t][0], &stages[t][1], &stages[t][2]}};
        }
        ApplyFilterStagesAcross(lanes, count, kBuffer);
    }
    void OneByOne(int count = kTracks, int bands = 3) {
        for (size_t t = 0; t < static_cast<size_t>(count); ++t) {
            for (int b = 0; b < bands; ++b) {
                ApplyFilterStage(&stages[t][static_cast<size_t>(b)], tracks[t].data(), kBuffer, 1,
                                 1);
            }
        }
    }
};

void BM_FilterStage(benchmark::State& state) {
    const auto path = static_cast<SimdPath>(state.range(0));
    if (path != SimdPath::Scalar && !ForceSimdPath(path)) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    FilterBench ours, reference;
    ours.Across();
    reference.OneByOne();
    ForceSimdPath(BestSimdPath());
    if (path != SimdPath::Scalar && ours.tracks != reference.tracks) {
        state.SkipWithError("the across form differs from the one-track form");
        return;
    }
    if (std::string why = CheckSignal(reference.tracks[0], kBuffer); !why.empty()) {
        state.SkipWithError(("filtered track " + why).c_str());
        return;
    }
    if (path != SimdPath::Scalar) {
        ForceSimdPath(path);
    }
    for (auto _ : state) {
        path == SimdPath::Scalar ? ours.OneByOne() : ours.Across();
        benchmark::DoNotOptimize(ours.tracks[0].data());
    }
    ForceSimdPath(BestSimdPath());
    state.counters["ns_per_stage_sample"] =
        benchmark::Counter(3.0 * kTracks * kBuffer, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterStage)->Arg(0)->Arg(1)->Arg(2);

// The longest chain of the render that no two threads can share without
// changing its bits: one vector batch of equalised tracks, each value of a
// band needing the band's value before it, over the whole arrangement in
// the render's buffers, with its three bands (argument 3) and with one
// (argument 1). The every-core render can be no faster than the first; the
// second is what one thread would still carry if each band of a batch ran
// on a thread of its own.
void BM_EqualiserChain(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    FilterBench ours, reference;
    ours.Across(kEqBatchLanes, bands);
    reference.OneByOne(kEqBatchLanes, bands);
    if (ours.tracks != reference.tracks) {
        state.SkipWithError("the batch differs from the one-track form");
        return;
    }
    if (std::string why = CheckSignal(ours.tracks[0], kBuffer); !why.empty()) {
        state.SkipWithError(("filtered track " + why).c_str());
        return;
    }
    for (auto _ : state) {
        for (int32_t at = 0; at < kRenderedFrames; at += kBuffer) {
            ours.Across(kEqBatchLanes, bands);
        }
        benchmark::DoNotOptimize(ours.tracks[0].data());
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(kRenderedFrames) / kRate,
                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["batches"] = (kTracks + kEqBatchLanes - 1) / kEqBatchLanes;
}
BENCHMARK(BM_EqualiserChain)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixTracksToBlock(benchmark::State& state) {
    Song song(kTracks);
    if (!song.ok()) {
        state.SkipWithError("no play unit");
        return;
    }
    PlayUnit* u = song.unit();
    u->pu_EndTrack = static_cast<int32_t>(state.range(0));
    u->pu_CurrentBuffer = 0;
    for (int t = 0; t < kTracks; ++t) {
        u->pu_TrackActive[t] = 1;
        for (int32_t i = 0; i < kBuffer; ++i) {
            u->pu_TrackBuffers[t][i] = static_cast<int16_t>((i * (t + 3)) % 20000 - 10000);
        }
    }
    for (auto _ : state) {
        MixTracksToBlock(u, song.song(), 2);
        benchmark::DoNotOptimize(u->pu_OutBlocks[0]);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(kBuffer),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixTracksToBlock)->Arg(8)->Arg(16)->Arg(32);

} // namespace
