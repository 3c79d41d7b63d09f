// The mixer's worker pool: every job runs once, on the caller or a worker
// with spare blocks of its own, also with two callers at once; and a bounce
// shared among the workers gives the one-thread bounce's file byte for byte
// on an arrangement of plain, crossfading, looped, converted, muted and
// equalised tracks beside synthesizer, MIDI, video and picture objects, as
// do blocks mixed through a wrap and a jump while the workers render the
// next block ahead.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/mixer/mix_to_file.h"
#include "arranger/audio/mixer/output_mixer.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/mixer/realtime_reverb.h"
#include "arranger/audio/mixer/track_equaliser.h"
#include "arranger/audio/tests/synth_fixture.h"
#include "libs/mix_pool/mix_pool.h"

namespace {

struct Counted {
    std::vector<std::atomic<int32_t>> runs;
    std::vector<std::atomic<int32_t>> workers;
    explicit Counted(size_t n) : runs(n), workers(n) {}
};

void CountJob(void* context, int32_t index, int32_t worker) {
    auto* c = static_cast<Counted*>(context);
    c->runs[static_cast<size_t>(index)].fetch_add(1);
    c->workers[static_cast<size_t>(index)].store(worker);
    // Each worker's spare blocks are its own: a job fills them with its
    // index and finds them unchanged.
    int16_t* spare = MixPoolScratch(worker, 1);
    if (worker > 0 && spare != nullptr) {
        std::fill(spare, spare + 64, static_cast<int16_t>(index));
        for (int i = 0; i < 64; ++i) {
            if (spare[i] != static_cast<int16_t>(index)) {
                c->runs[static_cast<size_t>(index)].fetch_add(100);
            }
        }
    }
}

class MixPoolTest : public ::testing::Test {
protected:
    void TearDown() override {
        StopMixPool();
        MixThreads = 0;
    }
};

TEST_F(MixPoolTest, EveryJobRunsOnceOnTheCallerOrAWorkerOfThePool) {
    struct Case {
        int32_t cap;
        int32_t jobs;
    };
    for (const Case& c : {Case{1, 40}, Case{2, 1}, Case{3, 7}, Case{4, 500}, Case{8, 64}}) {
        SCOPED_TRACE(::testing::Message() << c.cap << " threads, " << c.jobs << " jobs");
        MixThreads = c.cap;
        StartMixPool(4096);
        ASSERT_EQ(MixPoolThreads(), std::min(c.cap, WantedMixThreads()));
        EXPECT_GE(MixPoolScratchBytes(), 4096);
        for (int round = 0; round < 20; ++round) {
            Counted counted(static_cast<size_t>(c.jobs));
            RunMixJobs(c.jobs, CountJob, &counted);
            for (int32_t i = 0; i < c.jobs; ++i) {
                ASSERT_EQ(counted.runs[static_cast<size_t>(i)].load(), 1) << "job " << i;
                EXPECT_LT(counted.workers[static_cast<size_t>(i)].load(), MixPoolThreads());
            }
        }
    }
}

TEST_F(MixPoolTest, WorkersHaveSpareBlocksOfTheirOwnAndNoPoolMeansTheCallerAlone) {
    EXPECT_EQ(MixPoolThreads(), 1);
    Counted alone(5);
    RunMixJobs(5, CountJob, &alone);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(alone.runs[i].load(), 1);
        EXPECT_EQ(alone.workers[i].load(), 0);
    }
    MixThreads = 4;
    StartMixPool(1000);
    std::set<int16_t*> blocks;
    for (int32_t w = 1; w < MixPoolThreads(); ++w) {
        for (int32_t b = 0; b < 2; ++b) {
            ASSERT_NE(MixPoolScratch(w, b), nullptr);
            blocks.insert(MixPoolScratch(w, b));
        }
    }
    EXPECT_EQ(blocks.size(), static_cast<size_t>(2 * (MixPoolThreads() - 1)));
    StartMixPool(1 << 20);
    EXPECT_GE(MixPoolScratchBytes(), 1 << 20) << "larger spare blocks on demand";
}

TEST_F(MixPoolTest, TwoCallersAtOnceEachGetEveryJobDone) {
    MixThreads = 4;
    StartMixPool(256);
    std::atomic<int32_t> wrong{0};
    const auto caller = [&] {
        for (int round = 0; round < 300; ++round) {
            Counted counted(33);
            RunMixJobs(33, CountJob, &counted);
            for (auto& r : counted.runs) {
                if (r.load() != 1) {
                    wrong.fetch_add(1);
                }
            }
        }
    };
    std::thread a(caller);
    std::thread b(caller);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MixPoolTest, BatchesUnderWayTogetherRunEveryJobOnceAndPinnedJobsKeepTheirThreads) {
    MixThreads = 4;
    StartMixPool(256);
    if (MixPoolThreads() < 3) {
        GTEST_SKIP() << "fewer than three cores";
    }
    struct Case {
        int32_t jobs;
        int32_t pinned;
    };
    // More batches than the pool has places for, finished in the reverse
    // order of their starts.
    const Case cases[] = {{40, 2}, {7, 3}, {1, 1}, {64, 0}, {12, 4}, {5, 2}, {30, 1}, {9, 0}};
    for (int round = 0; round < 200; ++round) {
        std::vector<std::unique_ptr<Counted>> counted;
        std::vector<MixBatch> batches;
        for (const Case& c : cases) {
            counted.push_back(std::make_unique<Counted>(static_cast<size_t>(c.jobs)));
            batches.push_back(StartMixJobs(c.jobs, CountJob, counted.back().get(), c.pinned));
        }
        for (size_t b = batches.size(); b-- > 0;) {
            FinishMixJobs(batches[b]);
        }
        for (size_t b = 0; b < std::size(cases); ++b) {
            const Case& c = cases[b];
            for (int32_t i = 0; i < c.jobs; ++i) {
                SCOPED_TRACE(::testing::Message() << "batch " << b << ", job " << i);
                const auto at = static_cast<size_t>(i);
                ASSERT_EQ(counted[b]->runs[at].load(), 1);
                const int32_t worker = counted[b]->workers[at].load();
                if (i < std::min(c.pinned, MixPoolThreads())) {
                    // Its own worker, or the caller when that one is busy.
                    EXPECT_TRUE(worker == 0 || worker == i) << "worker " << worker;
                } else {
                    EXPECT_LT(worker, MixPoolThreads());
                }
            }
        }
    }
}

// Whether a worker of the pool runs one of the jobs of rounds of 20 ms
// within ten seconds.
bool AWorkerTakesPart() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::atomic<bool> byWorker{false};
        RunMixJobs(
            16,
            [](void* context, int32_t, int32_t worker) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(1250);
                while (std::chrono::steady_clock::now() < end) {
                }
                if (worker > 0) {
                    static_cast<std::atomic<bool>*>(context)->store(true);
                }
            },
            &byWorker);
        if (byWorker.load()) {
            return true;
        }
    }
    return false;
}

TEST_F(MixPoolTest, WorkersStayWithAPlayThatHandsOverNothingForSecondsAndSleepAfterIt) {
    MixThreads = 4;
    StartMixPool(256);
    ASSERT_GT(MixPoolThreads(), 1);
    // A play whose blocks share nothing for a while (few tracks, or synths):
    // the hand-over wakes no one, so the workers must still be about.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(MixPoolSleepingWorkers(), 0);
    EXPECT_TRUE(AWorkerTakesPart());
    // With the play over they sleep until the next start, which wakes them.
    IdleMixPool();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (MixPoolSleepingWorkers() < MixPoolThreads() - 1 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(MixPoolSleepingWorkers(), MixPoolThreads() - 1);
    StartMixPool(256);
    EXPECT_TRUE(AWorkerTakesPart());
}

// The reverb over four seconds of a noisy tone in blocks of one size, on
// the calling thread alone or beside the pool's workers: an FNV-1a hash of
// the output. The line lengths (1,102 to 1,966 frames) make blocks of every
// size below cross the lines' ends.
uint64_t ReverbHash(int32_t blockFrames, int32_t threads) {
    MixThreads = threads;
    if (threads > 1) {
        StartMixPool(4096);
    } else {
        StopMixPool();
    }
    ReverbState reverb;
    reverb.rv_RoomSize = 25.0f;
    reverb.rv_DecayMs = 1500.0f;
    reverb.rv_Damping = 0.4f;
    reverb.rv_Dry = 0.3f;
    SetRealtimeEchoParams(&reverb);
    EXPECT_NE(reverb.rv_Buffer, nullptr);
    constexpr int32_t kFrames = 4 * 44100;
    std::vector<int16_t> block(static_cast<size_t>(kFrames) * 2);
    uint32_t noise = 7;
    for (int32_t f = 0; f < kFrames; ++f) {
        noise = noise * 1664525u + 1013904223u;
        const double tone = f < kFrames / 2 ? 12000.0 * std::sin(f * 0.031) : 0.0;
        block[2 * static_cast<size_t>(f)] = static_cast<int16_t>(tone);
        block[2 * static_cast<size_t>(f) + 1] =
            static_cast<int16_t>(tone / 2 + static_cast<int16_t>(noise >> 16) / 8);
    }
    for (int32_t at = 0; at < kFrames; at += blockFrames) {
        const int32_t n = std::min(blockFrames, kFrames - at);
        ProcessRealtimeEcho(&reverb, block.data() + static_cast<size_t>(at) * 2, n * 2, 2);
    }
    FreeRealtimeEcho(&reverb);
    uint64_t hash = 14695981039346656037ull;
    for (const int16_t v : block) {
        hash = (hash ^ static_cast<uint16_t>(v)) * 1099511628211ull;
    }
    return hash;
}

TEST_F(MixPoolTest, TheReverbGivesTheSameBitsOnEveryThreadCountAndBlockSize) {
    // The hash of this reverb's output as it was computed on one thread,
    // frame by frame.
    constexpr uint64_t kExpected = 874876407444235170ull;
    for (const int32_t frames : {64, 1000, 2048, 4096, 8192, 20000}) {
        for (const int32_t threads : {1, 4, 0}) {
            SCOPED_TRACE(::testing::Message() << frames << " frames, " << threads << " threads");
            EXPECT_EQ(ReverbHash(frames, threads), kExpected);
        }
    }
}

SignalFn Tone(double hz, double amplitude) {
    return [=](int32_t f, int32_t c) {
        return static_cast<int16_t>(amplitude * std::sin(2.0 * M_PI * hz * (c + 1) * f / 44100.0));
    };
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PooledBounceTest : public SynthHostTest {
protected:
    void SetUp() override {
        SynthHostTest::SetUp();
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
    }

    void TearDown() override {
        StopMixPool();
        MixThreads = 0;
        // Deleting an arrangement closes the sources nothing else uses: the
        // arrangements go first, then the list keeps what is still open.
        for (ProjektInfo* p : std::vector<ProjektInfo*>(projects)) {
            if (StillOpen(p) && p->pi_Kind == KIND_ARRANGEMENT) {
                Forget(p);
            }
        }
        std::erase_if(projects, [](ProjektInfo* p) { return !StillOpen(p); });
        SynthHostTest::TearDown();
    }

    // Sixteen tracks: a synthesizer pair, a MIDI object, a video
    // and a picture object over sound, crossfades, a loop, stereo sources on
    // mono tracks, a muted track, a volume envelope, three bands of
    // equaliser on every track and a send into the reverb.
    ProjektInfo* MixedSong(int n) {
        constexpr int32_t kLength = 3 * 44100;
        std::vector<ProjektInfo*> sources;
        for (int s = 0; s < 4; ++s) {
            sources.push_back(Source(("p" + std::to_string(n) + std::to_string(s)).c_str(), kLength,
                                     s % 2 == 0 ? 1 : 2, Tone(110.0 * (s + 1), 6000.0)));
        }
        ProjektInfo* midi = Source(("m" + std::to_string(n)).c_str(), 20000, 1, Tone(50, 100));
        midi->pi_Flags |= 0x8;
        ProjektInfo* video = Source(("v" + std::to_string(n)).c_str(), 20000, 1, Tone(60, 100));
        video->pi_Flags |= 0x10;
        ProjektInfo* picture = Source(("i" + std::to_string(n)).c_str(), 20000, 1, Tone(70, 100));
        picture->pi_Flags |= 0x2000;
        ProjektInfo* synth = Object("log_synth.syn", nullptr);
        EXPECT_NE(synth, nullptr);
        NewProjektParams r = ArrangementRecord("Song", 8, 16);
        r.np_Length = kLength;
        ProjektInfo* song = CreateProjekt(&r);
        EXPECT_NE(song, nullptr);
        projects.push_back(song);
        song->pi_Size = kLength;
        PlaceSynth(song, 0, synth, 0, 3000, 40000);
        PlaceSynth(song, 1, synth, 1, 3000, 40000);
        Place(song, 2, midi, 1000, 0, 20000);
        Place(song, 2, sources[0], 25000, 0, 60000);
        Place(song, 3, video, 0, 0, 20000);
        Place(song, 4, picture, 5000, 0, 20000);
        for (int t = 3; t < 16; ++t) {
            const int32_t at = (t * 5003) % 20000;
            PlayListEntry* a = Place(song, t, sources[static_cast<size_t>(t % 4)], at, 0, 50000);
            a->ple_FadeIn = 3000;
            a->ple_FadeOut = 7000;
            PlayListEntry* b =
                Place(song, t, sources[static_cast<size_t>((t + 1) % 4)], at + 45000, 100, 60000);
            if (t % 3 == 0) {
                b->ple_Flags |= PLE_CROSSFADE;
                b->ple_FadeIn = 5000;
            }
            if (t % 5 == 0) {
                b->ple_Flags |= PLE_LOOPED;
                b->ple_LoopStart = 2000;
                b->ple_LoopEnd = 9000;
                b->ple_End = at + 45000 + 80000;
            }
            SampleInfo* track = TrackAt(song, t);
            track->si_Pan = (t * 4099) % 65536 - 32768;
            if (t == 7) {
                track->si_TrackFlags |= TF_MUTED;
            }
            if (t == 8) {
                track->si_TrackFlags |= TF_ENVELOPE_TARGET;
                track->si_EnvelopeTarget = 0;
                for (int k = 1; k < 4; ++k) {
                    PlayListEntry* point = CreatePlayListEntry(__FILE__, __LINE__);
                    point->ple_Start = k * (kLength / 4);
                    point->ple_TopValue = k % 2 == 0 ? 30000 : -10000;
                    AddTail(&track->si_PlayEntries, &point->ple_Node);
                    ++track->si_PlayEntryCount;
                }
            }
        }
        for (int t = 0; t < 16; ++t) {
            ChannelStrip& strip = TrackAt(song, t)->si_Strip;
            strip.cs_EqBand1 = {3.0f, 120.0f, 1.0f};
            strip.cs_EqBand2 = {-4.0f, 1500.0f + 100.0f * t, 2.0f};
            strip.cs_EqBand3 = {t % 2 == 0 ? 2.0f : 0.0f, 9000.0f, 1.0f};
            LoadEqualizerStages(&strip);
        }
        TrackAt(song, 5)->si_Strip.cs_Send0 = 0.5f;
        TrackAt(song, 5)->si_Send0 = 16384;
        song->pi_Mixer.mb_Flags |= MB_REVERB_BUS0;
        PlayWholeOnce(song);
        return song;
    }

    // The bounce's sample file on that many threads.
    std::string BounceOn(int32_t threads, int n) {
        ProjektInfo* song = MixedSong(n);
        MixThreads = threads;
        services.AnswerNext(1);
        const std::string name = "Mix" + std::to_string(n);
        services.AcceptFileDialog((folder / (name + ".HDP")).string());
        EXPECT_EQ(BounceArrangement(song, 0, 0), 1)
            << ::testing::PrintToString(services.Texts("MessageBox"));
        used = MixPoolThreads();
        // The bounce closed the sources no object uses any more; the fixture
        // deletes the project it made.
        std::erase_if(projects, [](ProjektInfo* p) { return !StillOpen(p); });
        if (gAppState->as_ActivePhysicalProject != nullptr) {
            projects.insert(projects.begin(), gAppState->as_ActivePhysicalProject);
        }
        return FileBytes((folder / (name + ".WAV")).string());
    }

    // Twelve tracks of objects read from HD samples; the objects of the
    // tracks in `short` read past their sample's end, which fails.
    ProjektInfo* DiskSong(int n, std::initializer_list<int> shortTracks) {
        constexpr int32_t kLength = 2 * 44100;
        NewProjektParams r = ArrangementRecord("Song", 8, 12);
        r.np_Length = kLength;
        ProjektInfo* song = CreateProjekt(&r);
        EXPECT_NE(song, nullptr);
        projects.push_back(song);
        song->pi_Size = kLength;
        for (int t = 0; t < 12; ++t) {
            const bool cut =
                std::find(shortTracks.begin(), shortTracks.end(), t) != shortTracks.end();
            const std::string name = "r" + std::to_string(n) + "t" + std::to_string(t) + ".HDP";
            ProjektInfo* disk =
                DiskSource(name.c_str(), cut ? 30000 : 70000, Tone(90.0 * (t + 1), 4000.0));
            PlayListEntry* e = Place(song, t, disk, 1000 * t, 0, 60000);
            e->ple_FadeIn = 2000;
            TrackAt(song, t)->si_Pan = (t * 4099) % 65536 - 32768;
        }
        PlayWholeOnce(song);
        return song;
    }

    // The bounce's sample file on that many threads, and the boxes shown.
    std::string BounceDiskSong(int32_t threads, int n, std::initializer_list<int> shortTracks,
                               std::vector<std::string>* boxes) {
        ProjektInfo* song = DiskSong(n, shortTracks);
        MixThreads = threads;
        const std::string name = "Disk" + std::to_string(n);
        services.AcceptFileDialog((folder / (name + ".HDP")).string());
        const size_t before = services.Texts("MessageBox").size();
        const int32_t done = BounceArrangement(song, 0, 0);
        const std::vector<std::string> all = services.Texts("MessageBox");
        boxes->assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(done, shortTracks.size() == 0 ? 1 : 0);
        used = MixPoolThreads();
        std::erase_if(projects, [](ProjektInfo* p) { return !StillOpen(p); });
        if (done == 1 && gAppState->as_ActivePhysicalProject != nullptr) {
            projects.insert(projects.begin(), gAppState->as_ActivePhysicalProject);
        }
        return FileBytes((folder / (name + ".WAV")).string());
    }

    // How a player mixes the song: blocks of a size, and the block at which
    // the play jumps.
    struct BlockRun {
        int32_t frames;
        int32_t blocks;
        int32_t jumpAt;
    };

    // The song's output over the run's blocks mixed as a player mixes them,
    // on that many threads: through the range's end, where the play wraps
    // to its start, and on from the jump.
    std::vector<int16_t> MixBlocksOn(int32_t threads, int n, BlockRun run) {
        const int32_t kFrames = run.frames;
        ProjektInfo* song = MixedSong(n);
        song->pi_PlayFlags = PF_WHOLE;
        MixThreads = threads;
        const int32_t saved = StudioBuffer;
        StudioBuffer = kFrames;
        PlayUnit* u = &Playback().PlayUnits[0];
        const int opened = InitPlayUnit(u, song, -1, nullptr);
        StudioBuffer = saved;
        EXPECT_EQ(opened, 1);
        std::vector<int16_t> out;
        if (opened != 1) {
            return out;
        }
        used = MixPoolThreads();
        CurrentServices().StartPlugInChains(song);
        NotifyAllSynths(8);
        u->pu_PlayPosition = 0;
        for (int b = 0; b < run.blocks; ++b) {
            if (b == run.jumpAt) {
                u->pu_PlayPosition = 7777;
            }
            UpdatePlayBounds(u);
            EXPECT_EQ(MixOneBuffer(u, 1, -1), 1) << "block " << b;
            auto* block = reinterpret_cast<int16_t*>(u->pu_OutBlocks[u->pu_CurrentBuffer]);
            ProcessMasterChain(nullptr, block, kFrames);
            out.insert(out.end(), block, block + 2 * kFrames);
        }
        CurrentServices().StopPlugInChains(song);
        NotifyAllSynths(10);
        ClosePlayUnit(u);
        return out;
    }

    int32_t used = 0;
};

// The workers render each next block's tracks while a block is finished,
// from the moment the block before takes its own; a block other than the
// one they rendered (the wrap, the jump, the block after either) must give
// the bits of one thread, the equalisers' histories and the reverb's lines
// included. The sizes: parts of the sum and of the reverb's wet mix whole
// or cut short, and a jump just before and just after the wrap.
TEST_F(PooledBounceTest, BlocksMixedOnFourThreadsThroughAWrapAndAJumpEqualThoseOnOne) {
    int n = 21;
    for (const BlockRun run : {BlockRun{3000, 60, 50}, BlockRun{8192, 24, 15},
                               BlockRun{8192, 24, 17}, BlockRun{4100, 40, 33}}) {
        SCOPED_TRACE(::testing::Message()
                     << run.blocks << " blocks of " << run.frames << ", jump at " << run.jumpAt);
        const std::vector<int16_t> one = MixBlocksOn(1, n++, run);
        EXPECT_EQ(used, 1);
        const std::vector<int16_t> four = MixBlocksOn(4, n++, run);
        EXPECT_EQ(used, std::min(4, WantedMixThreads()));
        const size_t block = 2 * static_cast<size_t>(run.frames);
        ASSERT_EQ(one.size(), static_cast<size_t>(run.blocks) * block);
        ASSERT_EQ(four.size(), one.size());
        size_t first = one.size();
        for (size_t i = 0; i < one.size() && first == one.size(); ++i) {
            if (one[i] != four[i]) {
                first = i;
            }
        }
        EXPECT_EQ(first, one.size()) << "first difference in block " << first / block;
        EXPECT_GT(*std::max_element(one.begin(), one.end()), 1000) << "the mix sounds";
    }
}

TEST_F(PooledBounceTest, HdTracksBounceOnFourThreadsAsOnOneAndTheirFailedReadsReportInOrder) {
    struct Case {
        std::initializer_list<int> shortTracks;
    };
    int n = 10;
    for (const Case& c : {Case{{}}, Case{{4}}, Case{{3, 9}}}) {
        SCOPED_TRACE(::testing::Message() << c.shortTracks.size() << " failing tracks");
        std::vector<std::string> oneBoxes;
        std::vector<std::string> fourBoxes;
        const int first = n++;
        const int second = n++;
        const std::string one = BounceDiskSong(1, first, c.shortTracks, &oneBoxes);
        const std::string four = BounceDiskSong(4, second, c.shortTracks, &fourBoxes);
        EXPECT_EQ(used, std::min(4, WantedMixThreads()));
        // The same words, naming the other run's files.
        const std::string from = "r" + std::to_string(first) + "t";
        const std::string to = "r" + std::to_string(second) + "t";
        for (std::string& text : oneBoxes) {
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
                text.replace(at, from.size(), to);
            }
        }
        EXPECT_EQ(oneBoxes, fourBoxes);
        if (c.shortTracks.size() == 0) {
            EXPECT_TRUE(oneBoxes.empty()) << ::testing::PrintToString(oneBoxes);
            ASSERT_GT(one.size(), 44u + 4 * 44100u);
            EXPECT_TRUE(one == four) << "the files differ";
        } else {
            // The first failing track's read, then the bounce's failure.
            ASSERT_EQ(oneBoxes.size(), 2u) << ::testing::PrintToString(oneBoxes);
            EXPECT_NE(oneBoxes[0].find(to + std::to_string(*c.shortTracks.begin()) + "."),
                      std::string::npos)
                << oneBoxes[0];
        }
    }
}

TEST_F(PooledBounceTest, TheBounceOnFourThreadsEqualsTheOneOnOneByteForByte) {
    const std::string one = BounceOn(1, 1);
    EXPECT_EQ(used, 1);
    const std::string four = BounceOn(4, 2);
    EXPECT_EQ(used, std::min(4, WantedMixThreads()));
    ASSERT_GT(one.size(), 44u + 4 * 44100u);
    EXPECT_TRUE(one == four) << "the files differ";
    int32_t peak = 0;
    for (size_t i = 44; i + 1 < one.size(); i += 2) {
        const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(one[i]) |
                                               (static_cast<uint8_t>(one[i + 1]) << 8));
        peak = std::max(peak, std::abs(int32_t{v}));
    }
    EXPECT_GT(peak, 1000) << "the bounce sounds";
}

// The one-thread bounce of the mixed song keeps the bits it has always had:
// the mixer's kernels may change, never what they give.
TEST_F(PooledBounceTest, TheOneThreadBounceKeepsItsBits) {
    const std::string one = BounceOn(1, 1);
    ASSERT_GT(one.size(), 44u + 4 * 44100u);
    uint64_t hash = 14695981039346656037ull;
    for (const char c : one) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    }
    EXPECT_EQ(hash, 0x697fa768ec4c2892ull) << std::hex << hash;
}

} // namespace
