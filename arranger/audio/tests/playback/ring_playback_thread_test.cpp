// Ring output refilled from the output timer: the same samples as wave-out,
// and a refill that skips while a second thread goes through the data
// model's edits and catches up without losing or doubling audio.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/mixer/track_equaliser.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/flag_words.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/edit/sample_edits.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/samples/sample_memory.h"
#include "platform/audio/manual_backend.h"
#include "platform/timer/clock.h"
#include "platform/timer/periodic_timer.h"

namespace {

constexpr int32_t kBlock = 2048;

class RingPlaybackTest : public PlaybackTest {
protected:
    // Two mono tracks: fades, an equaliser band and a send into the reverb
    // on the aux return. The ring's prefill renders the first 4096 frames as
    // one block where wave-out renders two; a fade ramp's levels are taken
    // at the edges of each block, so no fade may fall into those frames.
    ProjektInfo* Song() {
        ProjektInfo* a = Source("a", 50000, 1, [](int32_t f, int32_t) {
            return static_cast<int16_t>(9000.0 * std::sin(2.0 * M_PI * 440.0 * f / 44100.0));
        });
        ProjektInfo* b = Source("b", 50000, 1, [](int32_t f, int32_t) {
            return static_cast<int16_t>(f % 333 == 0 ? 12000 : 0);
        });
        ProjektInfo* song = Arrangement(1, 2, 40000);
        PlayListEntry* e = Place(song, 0, a, 5000, 0, 30000);
        e->ple_FadeIn = 3000;
        e->ple_FadeOut = 6000;
        e = Place(song, 1, b, 10, 100, 35000);
        e->ple_Volume = 40000;
        TrackAt(song, 0)->si_Pan = -8000;
        TrackAt(song, 1)->si_Pan = 8000;
        CurrentProjekt = song;
        AttachMixerToProject(song);
        ChannelStrip& strip = TrackAt(song, 0)->si_Strip;
        strip.cs_EqBand2 = {6.0f, 1000.0f, 1.0f};
        LoadEqualizerStages(&strip);
        TrackAt(song, 1)->si_Strip.cs_Send0 = 0.5f;
        TrackAt(song, 1)->si_Send0 = 16384;
        song->pi_Mixer.mb_Flags |= MB_REVERB_BUS0;
        song->pi_PlayFlags = PF_ONCE;
        return song;
    }

    static void ClearStageHistory(ProjektInfo* song) {
        for (int t = 0; t < 2; ++t) {
            ChannelStrip& s = TrackAt(song, t)->si_Strip;
            for (EqStage* st : {&s.cs_EqStage1, &s.cs_EqStage2, &s.cs_EqStage3}) {
                st->eq_LeftX1 = st->eq_LeftX2 = st->eq_RightX1 = st->eq_RightX2 = 0;
                st->eq_LeftY1 = st->eq_LeftY2 = st->eq_RightY1 = st->eq_RightY2 = 0;
            }
        }
    }

    std::vector<int16_t> PlayWaveOut(ProjektInfo* song) {
        platform::ManualAudioBackend backend;
        platform::ManualClock clock;
        platform::ManualTimer timer;
        InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
        StudioBuffer = kBlock;
        EXPECT_EQ(PlayDocument(song, 0, 0), 1);
        for (int i = 0; i < 200 && Playback().PlayingFlag.load(); ++i) {
            backend.step(kBlock);
            Pump();
        }
        EXPECT_EQ(Playback().PlayingFlag.load(), 0);
        CloseAllPlayUnits();
        Pump();
        InstallPlaybackEnvironment({});
        const auto& bytes = backend.playedData();
        return {reinterpret_cast<const int16_t*>(bytes.data()),
                reinterpret_cast<const int16_t*>(bytes.data() + bytes.size())};
    }

    static std::vector<int16_t> Heard(const platform::ManualAudioBackend& backend) {
        const auto& bytes = backend.heard();
        return {reinterpret_cast<const int16_t*>(bytes.data()),
                reinterpret_cast<const int16_t*>(bytes.data() + bytes.size())};
    }
};

TEST_F(RingPlaybackTest, RingModeGivesTheSamplesOfWaveOutAndStopsThroughTheMainFrame) {
    ProjektInfo* song = Song();
    const std::vector<int16_t> waveOut = PlayWaveOut(song);
    ASSERT_GE(waveOut.size(), 40000u * 2);

    ClearStageHistory(song);
    Ring ring;
    StartRing(ring, song);
    for (int i = 0; i < 200 && Playback().PlayingFlag.load(); ++i) {
        ring.Tick();
        Pump();
    }
    EXPECT_EQ(Playback().PlayingFlag.load(), 0) << "the end of the play posts the stop command";
    EXPECT_FALSE(ring.timer.isRunning());
    const std::vector<int16_t> ringOut = Heard(ring.backend);
    ASSERT_GE(ringOut.size(), 40000u * 2);
    int differences = 0;
    for (size_t k = 0; k < 40000u * 2; ++k) {
        differences += ringOut[k] != waveOut[k];
    }
    EXPECT_EQ(differences, 0);
    EXPECT_NE(std::count(waveOut.begin(), waveOut.begin() + 2 * kBlock * 2, int16_t{0}),
              2 * kBlock * 2)
        << "the prefilled block carries sound";
}

// A range played once ends inside a block: both devices are given its frames
// and nothing of the block behind them.
TEST_F(RingPlaybackTest, ARangePlayedOnceEndsOnItsLastFrameOnEitherDevice) {
    ProjektInfo* song = Song();
    const size_t rangeValues = 40000u * 2;
    ASSERT_NE(rangeValues / 2 % kBlock, 0u) << "the range ends inside a block";
    EXPECT_EQ(PlayWaveOut(song).size(), rangeValues);

    ClearStageHistory(song);
    Ring ring;
    StartRing(ring, song);
    for (int i = 0; i < 200 && Playback().PlayingFlag.load(); ++i) {
        ring.Tick();
        Pump();
    }
    EXPECT_EQ(ring.backend.playedData().size(), rangeValues * sizeof(int16_t));
}

TEST_F(RingPlaybackTest, EscapeInTheTimerOnlyAsksTheMainFrameToStop) {
    Ring ring;
    StartRing(ring, Song());
    ring.Tick();
    services.SetKeyDown(kKeyEscape, true);
    ring.Tick();
    EXPECT_EQ(Playback().PlayingFlag.load(), 1)
        << "the timer thread does not stop the output itself";
    EXPECT_NE(Playback().PlayUnits[0].pu_DsBuffer, nullptr);
    Pump();
    EXPECT_EQ(Playback().PlayingFlag.load(), 0);
    EXPECT_EQ(Playback().PlayUnits[0].pu_DsBuffer, nullptr) << "the main frame released the device";
    services.SetKeyDown(kKeyEscape, false);
}

TEST_F(RingPlaybackTest, RefillsCatchUpWhileAnotherThreadEditsTheModel) {
    // Track 0 plays a ramp whose every value is known. The editor thread
    // goes through the model's own edits: it places an object on track 1
    // and takes it away again with an undo step, grows and shrinks the
    // ramp's sample behind what plays, rebuilds the mixer state with its
    // reverb lines and redesigns a band. Track 1's objects are silent.
    ProjektInfo* ramp = Source("ramp", 200000, 1, [](int32_t f, int32_t) {
        return static_cast<int16_t>(f % 20000 - 10000);
    });
    ProjektInfo* quiet = Source("quiet", 200000, 1, [](int32_t, int32_t) { return int16_t{0}; });
    ProjektInfo* song = Arrangement(1, 2, 200000);
    Place(song, 0, ramp, 0, 0, 200000);
    TrackAt(song, 0)->si_Pan = 0;
    TrackAt(song, 1)->si_Pan = 0;
    for (int i = 0; i < 20; ++i) {
        Place(song, 1, quiet, i * 9000, 0, 8000);
    }
    song->pi_MarkedRange.mr_Start = 0;
    song->pi_MarkedRange.mr_End = 200000;
    CurrentProjekt = song;
    AttachMixerToProject(song);
    song->pi_PlayFlags = PF_ONCE;
    const uint32_t undoSwitches = UndoSwitches;
    UndoSwitches |= UNDO_ARRANGEMENTS;
    ASSERT_NE(CreateUndoProjekt(song), nullptr);
    gAppState->as_ActivePhysicalProject = quiet;
    quiet->pi_MarkedRange.mr_Start = 0;
    quiet->pi_MarkedRange.mr_End = 8000;
    // The editor's mixer: track 1 sends into the reverb of aux bus 0.
    const auto sendToReverb = [song] {
        {
            EngineEditLock lock;
            TrackAt(song, 1)->si_Strip.cs_Send0 = 0.5f;
            TrackAt(song, 1)->si_Send0 = 16384;
            song->pi_Mixer.mb_Flags |= MB_REVERB_BUS0;
        }
        ResetRealtimeEffects();
    };
    sendToReverb();

    // A ring of 2048 frames refilled every quarter (every sixth tick of
    // 2 ms, 88 frames), so that refills often meet the editor's edits; a
    // refill the lock turned away is retried before the play cursor reaches
    // unwritten audio.
    Ring ring;
    StartRing(ring, song, 2048);
    std::atomic<bool> done{false};
    std::atomic<int> edits{0};
    std::thread editor([&] {
        SampleInfo* rampTrack = FirstTrack(ramp);
        for (int i = 0; !done.load(); ++i) {
            EXPECT_NE(InsertProjektIntoArrangement(song, (i * 7919) % 180000, 1, 0, 0, 0), nullptr);
            EXPECT_EQ(SetSampleSize(rampTrack, i % 2 == 0 ? 240000 : 200000), 1);
            if (i % 4 == 3) {
                FreeProjectMixerState(song);
                AttachMixerToProject(song);
            }
            InitProjectMixerState(song);
            sendToReverb();
            ChannelStrip& strip = TrackAt(song, 1)->si_Strip;
            {
                EngineEditLock lock;
                strip.cs_EqBand1.gainDb = static_cast<float>(i % 12) - 6.0f;
            }
            LoadEqualizerStages(&strip);
            RestoreUndoProjekt(song);
            edits.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 3000 && Playback().PlayingFlag.load(); ++i) {
        ring.TickAgainstEditor();
    }
    // A loaded machine may start the editor late: one whole edit first.
    while (edits.load() == 0)
        std::this_thread::yield();
    done.store(true);
    editor.join();
    Pump();
    UndoSwitches = undoSwitches;
    EXPECT_GT(edits.load(), 0);
    EXPECT_EQ(TrackAt(song, 1)->si_EntryCount, 20) << "every placed object was taken back";
    EXPECT_EQ(services.Count("MessageBox"), 0);
    EXPECT_TRUE(services.InternalErrors().empty());

    const std::vector<int16_t> out = Heard(ring.backend);
    const int32_t heardFrames = static_cast<int32_t>(out.size() / 2);
    ASSERT_GT(heardFrames, 200000) << "the play went on to its end";
    // Unity object and track gains are one Q15 step below 1.0.
    const int32_t g = (((65535 / 2) * 65535) >> 15) / 2;
    int wrong = 0;
    for (int32_t k = 0; k < 200000; ++k) {
        const auto want = static_cast<int16_t>(((k % 20000 - 10000) * g) >> 15);
        if ((out[2 * k] != want || out[2 * k + 1] != want) && ++wrong <= 3) {
            ADD_FAILURE() << "frame " << k << ": " << out[2 * k] << " instead of " << want;
        }
    }
    EXPECT_EQ(wrong, 0) << "no buffer lost or played twice";
}

TEST_F(RingPlaybackTest, ARawFilePreviewPlaysThroughTheRing) {
    std::vector<int16_t> data(30000 * 2);
    for (size_t k = 0; k < data.size(); ++k) {
        data[k] = static_cast<int16_t>(k % 3000 - 1500);
    }
    std::string path = (folder / "preview.raw").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 2, data.size(), f);
    std::fclose(f);
    platform::MmioFile* files[1] = {OpenMmioFile(path.data(), platform::kMmioRead, 1)};
    ASSERT_NE(files[0], nullptr);

    Ring ring;
    InstallPlaybackEnvironment({&ring.backend, &frame, &ring.clock, &ring.timer});
    ASSERT_EQ(EnableDirectSoundOutput(), 1);
    OptionFlags2 |= OPT2_RING_OUTPUT;
    ASSERT_EQ(StartPreviewPlay(nullptr, &frame, SRC_RAW_FILES, 2, 16, files, 1, 44100,
                               static_cast<int32_t>(data.size() * 2)),
              1);
    for (int i = 0; i < 40; ++i) {
        ring.Tick(1024, 24);
    }
    const std::vector<int16_t> out = Heard(ring.backend);
    ASSERT_GE(out.size(), 20000u * 2);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 20000 * 2, data.begin()));
    StopPreviewPlay();
}

TEST_F(RingPlaybackTest, ADiskSampleResizedAndRenamedOnAnotherThreadKeepsPlaying) {
    // The object plays the first 60000 frames of an HD sample whose file the
    // other thread keeps growing and shrinking behind them, which closes and
    // reopens the file handle every time, and renames back and forth, which
    // replaces the handle.
    ProjektInfo* disk = DiskSource(
        "disk", 60000, [](int32_t f, int32_t) { return static_cast<int16_t>(f % 5000 - 2500); });
    ProjektInfo* song = Arrangement(1, 1, 60000);
    Place(song, 0, disk, 0, 0, 60000);
    TrackAt(song, 0)->si_Pan = 0;
    CurrentProjekt = song;
    AttachMixerToProject(song);
    song->pi_PlayFlags = PF_ONCE;

    Ring ring;
    StartRing(ring, song, 8192);
    // One resize every fourth tick (8 ms), as often as edits could come.
    std::atomic<bool> done{false};
    std::atomic<int> ticks{0};
    std::atomic<int> resizes{0};
    std::atomic<int> seen{0};
    std::thread editor([&] {
        SampleInfo* sample = FirstTrack(disk);
        for (int i = 0; !done.load();) {
            if (ticks.load() - seen.load() < 4) {
                std::this_thread::yield();
                continue;
            }
            seen.store(ticks.load());
            EXPECT_EQ(SetSampleSize(sample, i % 2 == 0 ? 90000 : 60000), 1);
            EXPECT_EQ(RenameTrackFile(disk, sample, 0, i % 2 == 0 ? "moved" : "disk", 0), 1);
            ++i;
            resizes.fetch_add(1);
        }
    });
    for (int i = 0; i < 1500 && Playback().PlayingFlag.load(); ++i) {
        // On a busy machine the editor may fall behind: the ticks wait for it
        // rather than play the whole object before its first resize.
        while (ticks.load() - seen.load() >= 8) {
            std::this_thread::yield();
        }
        ring.TickAgainstEditor();
        ticks.fetch_add(1);
    }
    done.store(true);
    editor.join();
    Pump();
    EXPECT_GT(resizes.load(), 0);
    EXPECT_EQ(services.Count("MessageBox"), 0);
    EXPECT_TRUE(services.InternalErrors().empty());

    const std::vector<int16_t> out = Heard(ring.backend);
    ASSERT_GE(out.size(), 60000u * 2);
    const int32_t g = (((65535 / 2) * 65535) >> 15) / 2;
    int wrong = 0;
    for (int32_t k = 0; k < 60000; ++k) {
        const auto want = static_cast<int16_t>(((k % 5000 - 2500) * g) >> 15);
        if (out[2 * k] != want && ++wrong <= 3) {
            ADD_FAILURE() << "frame " << k << ": " << out[2 * k] << " instead of " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A mono arrangement in ring mode: every refill renders into the unit's
// block, here one with guard zones on both sides. The master chain works on
// the block's one value per frame, with the mean of the two master gains
// and one channel of bands, and the levels read only what the block holds.
TEST_F(RingPlaybackTest, AMonoOutputRendersInsideItsBlock) {
    constexpr int32_t kFrames = 40000;
    ProjektInfo* source = Source("mono", kFrames, 1, [](int32_t f, int32_t) {
        return static_cast<int16_t>(f % 4000 * 4 - 8000);
    });
    ProjektInfo* song = Arrangement(0, 1, kFrames);
    Place(song, 0, source, 0, 0, kFrames);
    PlayWholeOnce(song);
    const std::vector<int16_t> unity = PlayWaveOut(song);
    ASSERT_GE(unity.size(), static_cast<size_t>(kFrames)) << "one value per frame";

    song->pi_Mixer.mb_GainL = 0.5f;
    song->pi_Mixer.mb_GainR = 1.0f;
    song->pi_Mixer.mb_EqBands[4] = {3.0f, 15000.0f, 1.0f};
    LoadMasterEqualizerStages(&song->pi_Mixer);
    Ring ring;
    StartRing(ring, song);
    PlayUnit& u = Playback().PlayUnits[0];
    ASSERT_EQ(u.pu_Channels, 1u);
    constexpr int16_t kMark = 0x5A5A;
    constexpr size_t kGuard = 8192;
    const auto values = static_cast<size_t>(u.pu_BufferBytes / 2);
    std::vector<int16_t> guarded(kGuard + values + kGuard, kMark);
    uint8_t* own = u.pu_OutBlocks[0];
    u.pu_OutBlocks[0] = reinterpret_cast<uint8_t*>(guarded.data() + kGuard);
    // Most of the ring is free at every tick: refills of more than half the
    // block's frames.
    for (int i = 0; i < 200 && Playback().PlayingFlag.load(); ++i) {
        ring.Tick(3000);
        Pump();
    }
    u.pu_OutBlocks[0] = own;
    EXPECT_EQ(Playback().PlayingFlag.load(), 0);
    EXPECT_TRUE(std::all_of(guarded.begin(), guarded.begin() + kGuard, [](int16_t v) {
        return v == kMark;
    })) << "nothing written before the block";
    EXPECT_TRUE(std::all_of(guarded.end() - kGuard, guarded.end(), [](int16_t v) {
        return v == kMark;
    })) << "nothing written after the block";

    // The prefilled block and the band's ramp aside, every frame has the
    // mean gain 0.75 of the unity render; the high band stays near 1.
    const std::vector<int16_t> heard = Heard(ring.backend);
    ASSERT_GE(heard.size(), static_cast<size_t>(kFrames));
    double sumHeard = 0.0;
    double sumUnity = 0.0;
    for (size_t k = 10000; k < static_cast<size_t>(kFrames); ++k) {
        sumHeard += std::abs(heard[k]);
        sumUnity += std::abs(unity[k]);
    }
    EXPECT_NEAR(sumHeard / sumUnity, 0.75, 0.03);
}

// The GUI thread changes flag bits of the project, the track and the mixer
// block while the refill, rendering a loop of a few hundred frames, sets
// and clears its own bits of the same words at every wrap and block: no
// change of either side is lost.
TEST_F(RingPlaybackTest, FlagWordsKeepTheChangesOfBothThreads) {
    ProjektInfo* source = Source("loop", 50000, 1, [](int32_t f, int32_t) {
        return static_cast<int16_t>(f % 500 * 20 - 5000);
    });
    ProjektInfo* song = Arrangement(1, 2, 50000);
    Place(song, 0, source, 0, 0, 50000);
    Place(song, 1, source, 0, 0, 50000);
    song->pi_PlayFlags = 0;
    song->pi_MarkedRange.mr_Start = 1000;
    song->pi_MarkedRange.mr_End = 1300;
    CurrentProjekt = song;
    AttachMixerToProject(song);

    Ring ring;
    StartRing(ring, song, 2048);
    std::atomic<bool> done{false};
    std::atomic<int> lost{0};
    std::atomic<int> rounds{0};
    std::thread gui([&] {
        SampleInfo* tracks[2] = {TrackAt(song, 0), TrackAt(song, 1)};
        uint32_t& mixer = song->pi_Mixer.mb_Flags;
        for (int i = 0; !done.load(); ++i) {
            const bool on = i % 2 == 0;
            // The refill clears this one again at its next wrap.
            SetFlagBits(song->pi_PlayFlags, PF_OUTSIDE);
            const auto change = [on](uint32_t& word, uint32_t bit) {
                return on ? SetFlagBits(word, bit) : ClearFlagBits(word, bit);
            };
            change(song->pi_PlayFlags, PF_PLAYING);
            change(tracks[0]->si_TrackFlags, TF_LOCKED);
            change(tracks[1]->si_TrackFlags, TF_LAYOUT_PAIR);
            change(mixer, 0x10000);
            std::this_thread::yield();
            const bool kept =
                ((ReadFlagWord(song->pi_PlayFlags) & PF_PLAYING) != 0) == on &&
                ((ReadFlagWord(tracks[0]->si_TrackFlags) & TF_LOCKED) != 0) == on &&
                ((ReadFlagWord(tracks[1]->si_TrackFlags) & TF_LAYOUT_PAIR) != 0) == on &&
                ((ReadFlagWord(mixer) & 0x10000) != 0) == on;
            lost.fetch_add(kept ? 0 : 1);
            rounds.fetch_add(1);
        }
    });
    int64_t wraps = 0;
    // Until the GUI thread has gone through its changes often enough.
    for (int i = 0; i < 200000 && Playback().PlayingFlag.load() && (i < 600 || rounds.load() < 500);
         ++i) {
        ring.TickAgainstEditor();
        wraps += (ClearFlagBits(TrackAt(song, 0)->si_TrackFlags, TF_WRAPPED) & TF_WRAPPED) != 0;
    }
    done.store(true);
    gui.join();
    EXPECT_GT(rounds.load(), 0);
    EXPECT_GT(wraps, 0) << "the refill looped";
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(Playback().PlayingFlag.load(), 1) << "the loop plays on";
}

// Range and sample edits on the GUI thread while the ring plays what they
// change: a delete and a silence insert in the playing arrangement, and the
// normaliser and the volume steps over a RAM project that one of its
// objects plays.
class EditWhilePlaying : public RingPlaybackTest {
protected:
    void PlayWhileEditing(ProjektInfo* song, const std::function<void()>& edit) {
        song->pi_MarkedRange.mr_Start = 0;
        song->pi_MarkedRange.mr_End = song->pi_Size;
        CurrentProjekt = song;
        AttachMixerToProject(song);
        song->pi_PlayFlags = PF_ONCE;
        Ring ring;
        StartRing(ring, song, 2048);
        std::atomic<bool> done{false};
        std::atomic<int> edits{0};
        std::thread editor([&] {
            while (!done.load()) {
                edit();
                edits.fetch_add(1);
                std::this_thread::yield();
            }
        });
        // At least one edit every 50 ticks, however late the thread starts.
        for (int i = 0; i < 1500 && Playback().PlayingFlag.load(); ++i) {
            while (edits.load() < i / 50 + 1) {
                std::this_thread::yield();
            }
            ring.TickAgainstEditor();
        }
        done.store(true);
        editor.join();
        Pump();
        EXPECT_EQ(services.Count("MessageBox"), 0);
        EXPECT_TRUE(services.InternalErrors().empty());
        EXPECT_FALSE(Heard(ring.backend).empty());
    }
};

TEST_F(EditWhilePlaying, ADeleteInThePlayingArrangement) {
    ProjektInfo* ramp = Source("ramp", 120000, 1, [](int32_t f, int32_t) {
        return static_cast<int16_t>(f % 20000 - 10000);
    });
    ProjektInfo* song = Arrangement(1, 2, 120000);
    Place(song, 0, ramp, 0, 0, 120000);
    for (int i = 0; i < 10; ++i) {
        Place(song, 1, ramp, i * 11000, 0, 10000);
    }
    const auto mark = [song] {
        // The renderer plays the marked range.
        EngineEditLock lock;
        song->pi_MarkedRange.mr_Start = 60000;
        song->pi_MarkedRange.mr_End = 61000;
    };
    PlayWhileEditing(song, [song, mark] {
        mark();
        DeleteMarkedRange(song, 1883);
        mark();
        InsertSilence(song);
    });
}

TEST_F(EditWhilePlaying, ANormaliseOfAPlayingRamProject) {
    ProjektInfo* tone = Source("tone", 120000, 1, [](int32_t f, int32_t) {
        return static_cast<int16_t>(6000.0 * std::sin(2.0 * M_PI * 440.0 * f / 44100.0));
    });
    ProjektInfo* song = Arrangement(1, 1, 120000);
    Place(song, 0, tone, 0, 0, 120000);
    UndoSwitches = 0;
    int i = 0;
    PlayWhileEditing(song, [tone, &i] {
        if (++i % 2 == 0) {
            ScaleVolume(tone, -1);
        } else {
            NormalizeSample(tone);
        }
    });
}

} // namespace
