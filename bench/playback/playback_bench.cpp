// Rendering an arrangement of 32 tracks and 200 objects (fades, volume
// envelopes, three equaliser bands per track, one send into the reverb) in
// 8,192-frame buffers, as a real-time factor; and MixTracksToBlock alone for
// 8, 16 and 32 tracks. With BRIVIO_PLAYBACK_TRACKS set to a folder, the
// first run also writes each track's rendered buffers there as one WAVE file
// per track, for the sox comparison of mix_with_sox.sh.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arranger/audio/mix_kernels.h"
#include "arranger/audio/output_mixer.h"
#include "arranger/audio/play_unit.h"
#include "arranger/audio/realtime_effects.h"
#include "arranger/audio/realtime_reverb.h"
#include "arranger/audio/track_equaliser.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/document_core.h"
#include "arranger/model/project/mixer_state.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/projekt.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/samples/sample.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/recording_services.h"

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
        const int32_t perTrack = kObjects / tracks + 1;
        int placed = 0;
        for (int t = 0; t < tracks; ++t) {
            SampleInfo* track = TrackAt(song_, t);
            track->si_Pan = (t * 4099) % 65536 - 32768;
            const int32_t span = kLength / perTrack;
            for (int i = 0; i < perTrack && placed < kObjects; ++i, ++placed) {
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
        unit_ = &PlayUnits[0];
        ok_ = InitPlayUnit(unit_, song_, -1, nullptr) == 1;
        unit_->pu_CurrentBuffer = 0;
    }

    ~Song() {
        CloseAllPlayUnits();
        FreeRealtimeEcho(&song_->pi_Mixer.mb_Reverb);
        DeleteProjekt(song_);
        for (ProjektInfo* s : sources_) {
            DeleteProjekt(s);
        }
        PlayUnits[0].pu_Project = nullptr;
        FreeAppState();
    }

    bool ok() const { return ok_; }
    PlayUnit* unit() { return unit_; }
    ProjektInfo* song() { return song_; }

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

void BM_Render32Tracks(benchmark::State& state) {
    Song song(kTracks);
    if (!song.ok()) {
        state.SkipWithError("no play unit");
        return;
    }
    PlayUnit* u = song.unit();
    const auto renderAll = [&](std::vector<std::vector<int16_t>>* tracks) {
        u->pu_PlayPosition = 0;
        for (int32_t at = 0; at < kLength; at += kBuffer) {
            u->pu_CurrentBuffer = -1;
            MixOneBuffer(u, 1, -1);
            ProcessMasterChain(nullptr, reinterpret_cast<int16_t*>(u->pu_OutBlocks[0]), kBuffer);
            for (size_t t = 0; tracks != nullptr && t < tracks->size(); ++t) {
                const int16_t* b = u->pu_TrackBuffers[t];
                (*tracks)[t].insert((*tracks)[t].end(), b, b + kBuffer);
            }
        }
    };
    // The track files come from an untimed pass.
    if (const char* dir = std::getenv("BRIVIO_PLAYBACK_TRACKS")) {
        std::vector<std::vector<int16_t>> tracks(kTracks);
        renderAll(&tracks);
        for (size_t t = 0; t < tracks.size(); ++t) {
            WriteWave(std::string(dir) + "/track" + std::to_string(t) + ".wav", tracks[t]);
        }
    }
    int64_t frames = 0;
    for (auto _ : state) {
        renderAll(nullptr);
        frames += (kLength + kBuffer - 1) / kBuffer * kBuffer;
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Render32Tracks)->Unit(benchmark::kMillisecond)->UseRealTime();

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
