#pragma once

// A program state for playback tests: the recording services, the string
// table, InitDefaults in a fresh temporary folder, sources and arrangements
// built in code, and a main frame that is a message queue the test pumps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/mixer/realtime_reverb.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/playback/ring_playback.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/state_fixture.h"
#include "arranger/model/testing/wave_data.h"
#include "libs/lists/lists.h"
#include "platform/audio/manual_backend.h"
#include "platform/audio/null_backend.h"
#include "platform/audio/wave_out.h"
#include "platform/rc/resource_script.h"
#include "platform/timer/clock.h"
#include "platform/timer/periodic_timer.h"
#include "platform/ui/core/messages/message_target.h"
#include "platform/ui/core/messages/messages.h"

using SignalFn = std::function<int16_t(int32_t frame, int32_t channel)>;

class PlaybackTest : public ArrangerStateTest {
protected:
    void SetUp() override {
        ArrangerStateTest::SetUp();
        ASSERT_EQ(InitDefaults(), 1);
        MakeFolder("brivio-play");
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", folder.c_str());
        OptionFlags = 0;
        OptionFlags2 = 0;
        InitMixerChannelDefaults();
        EnableWaveOutOutput();
    }

    void TearDown() override {
        StopPlayback();
        CloseAllPlayUnits();
        frame.pump();
        InstallPlaybackEnvironment({});
        for (auto it = projects.rbegin(); it != projects.rend(); ++it) {
            FreeRealtimeEcho(&(*it)->pi_Mixer.mb_Reverb);
            DeleteProjekt(*it);
        }
        Playback().PlayUnits[0].pu_Project = nullptr;
        Playback().PlayUnits[0].pu_DsMode = 0;
        CurrentProjekt = nullptr;
        FreeAppState();
        ArrangerStateTest::TearDown();
    }

    // A physical project of one track and values values at 16 bits.
    ProjektInfo* Physical(const char* name, int32_t values, uint32_t flags) {
        NewProjektParams r = PhysicalRecord(name, flags, values, 1, HDDirectory);
        ProjektInfo* p = CreateProjekt(&r);
        EXPECT_NE(p, nullptr);
        projects.push_back(p);
        return p;
    }

    // A RAM physical project of one track filled from a signal.
    ProjektInfo* Source(const char* name, int32_t frames, int32_t channels, const SignalFn& fn) {
        ProjektInfo* p =
            Physical(name, frames * channels, MEM_RAM | (channels == 2 ? SI_STEREO : 0u));
        SampleInfo* track = FirstTrack(p);
        for (BlockEntry* b : Blocks(track)) {
            auto* values = reinterpret_cast<int16_t*>(b->be_Memory);
            for (int32_t v = b->be_Start; v < b->be_End; ++v) {
                values[v - b->be_Start] = fn(v / channels, v % channels);
            }
        }
        return p;
    }

    // A mono HD physical project whose sample file holds the signal.
    ProjektInfo* DiskSource(const char* name, int32_t frames, const SignalFn& fn) {
        ProjektInfo* p = Physical(name, frames, MEM_DISK);
        std::vector<int16_t> values(static_cast<size_t>(frames));
        for (int32_t f = 0; f < frames; ++f) {
            values[static_cast<size_t>(f)] = fn(f, 0);
        }
        EXPECT_EQ(WritePosition(FirstTrack(p), values.data(), frames * 2, 0), 1);
        return p;
    }

    ProjektInfo* Arrangement(int32_t row, int32_t tracks, int32_t length) {
        NewProjektParams r = ArrangementRecord("Song", row, tracks);
        r.np_Length = length;
        ProjektInfo* p = CreateProjekt(&r);
        EXPECT_NE(p, nullptr);
        projects.push_back(p);
        p->pi_Size = length;
        p->pi_FormatCode = 0;
        return p;
    }

    // An object of frames length from sourceStart of source at start.
    PlayListEntry* Place(ProjektInfo* arrangement, int track, ProjektInfo* source, int32_t start,
                         int32_t sourceStart, int32_t frames) {
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        EXPECT_NE(e, nullptr);
        e->ple_Sample = LockSample(FirstTrack(source));
        e->ple_Projekt = source;
        e->ple_SourceStart = sourceStart;
        e->ple_SourceEnd = sourceStart + frames;
        e->ple_Start = start;
        e->ple_End = start + frames;
        SampleInfo* t = TrackAt(arrangement, track);
        PlayListEntry* after = nullptr;
        for (PlayListEntry* x : Reversed(Entries(t))) {
            if (x->ple_Start <= start) {
                after = x;
                break;
            }
        }
        InsertNode(&t->si_Entries, &e->ple_Node, after != nullptr ? NodeOf(after) : nullptr);
        ++t->si_EntryCount;
        return e;
    }

    // The project becomes the current one on the mixer and plays once from
    // its start to its end.
    static void PlayWholeOnce(ProjektInfo* p) {
        p->pi_PlayFlags = PF_ONCE;
        p->pi_MarkedRange.mr_Start = 0;
        p->pi_MarkedRange.mr_End = p->pi_Size;
        CurrentProjekt = p;
        AttachMixerToProject(p);
    }

    // Plays a project through the file device and returns the file's
    // samples. A project that does not play once is stopped after `frames`
    // frames.
    std::vector<int16_t> RenderToFile(ProjektInfo* song, int32_t frames) {
        const std::string path = (folder / "out.wav").string();
        // Each render a recording of its own: the device would go on with a
        // file of this run.
        std::filesystem::remove(path);
        platform::ManualClock clock;
        platform::FileAudioBackend backend(path, clock, false);
        platform::ManualTimer timer;
        InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
        EXPECT_EQ(PlayDocument(song, 0, 0), 1);
        const bool once = (song->pi_PlayFlags & PF_ONCE) != 0;
        const int64_t wanted = static_cast<int64_t>(frames) * 4 + 4 * 8192 * 4;
        for (int i = 0; i < 4000 && Playback().PlayingFlag.load(); ++i) {
            clock.advance(20);
            backend.service();
            Pump();
            PollPlayPosition(&Playback().PlayUnits[0]);
            if (!once && static_cast<int64_t>(clock.nowMs()) * 44100 / 1000 * 4 > wanted) {
                StopPlayback();
            }
        }
        EXPECT_EQ(Playback().PlayingFlag.load(), 0) << "a play-once render stops by itself";
        CloseAllPlayUnits();
        Pump();
        InstallPlaybackEnvironment({});
        return ReadWaveData(path);
    }

    // Pumps the main frame's messages as the shell does.
    void Pump() { frame.pump(); }

    // Ring-mode playback on a manual device, clock and timer: the timer
    // renders on the test's thread while another thread edits or draws.
    static constexpr int32_t kRingBlock = 2048;

    // Steps the ring device by one block and fires the timer once.
    struct Ring {
        platform::ManualAudioBackend backend;
        platform::ManualClock clock;
        platform::ManualTimer timer;
        // The units close while the device they play on still exists.
        ~Ring() {
            StopPlayback();
            CloseAllPlayUnits();
            InstallPlaybackEnvironment({});
        }
        void Tick(uint32_t frames = kRingBlock, int64_t ms = 50) {
            backend.step(frames);
            clock.advance(ms);
            timer.fire();
        }
        // A tick of 2 ms whose refill the other thread's lock turned away
        // waits until the lock is free again: the test's ticks do not take
        // the 2 ms the other thread has between real ones.
        void TickAgainstEditor() {
            const int64_t skipped = SkippedRingRefills();
            Tick(88, 2);
            while (SkippedRingRefills() != skipped && !LocksFree()) {
                std::this_thread::yield();
            }
        }
        static bool LocksFree() {
            std::unique_lock<std::mutex> engine(EngineLock(), std::try_to_lock);
            std::unique_lock<std::recursive_mutex> files(SampleFileLock(), std::try_to_lock);
            return engine.owns_lock() && files.owns_lock();
        }
    };

    void StartRing(Ring& ring, ProjektInfo* song, int32_t ringFrames = 2 * kRingBlock) {
        InstallPlaybackEnvironment({&ring.backend, &frame, &ring.clock, &ring.timer});
        ASSERT_EQ(EnableDirectSoundOutput(), 1);
        OptionFlags2 |= OPT2_RING_OUTPUT;
        StudioBufferDirectSound = ringFrames;
        ASSERT_EQ(PlayDocument(song, 0, 0), 1);
        ASSERT_TRUE(ring.timer.isRunning());
    }

    static void HandleFrameMessage(const platform::Message& m) {
        if (m.msg == platform::kMsgWaveOutDone) {
            OnWaveOutDone(reinterpret_cast<platform::WaveOut*>(m.wparam),
                          reinterpret_cast<platform::WaveBuffer*>(m.lparam));
        } else if (m.msg == platform::WM_COMMAND && m.wparam == kStopCommand) {
            OnStopCommand();
        }
    }

    // Forgets the projects a bounce closed (the sources no object uses any
    // more), so that TearDown frees only those still open.
    void KeepOpenProjects() {
        std::vector<ProjektInfo*> open;
        for (ProjektInfo* p : projects) {
            for (NodeRange<ProjektInfo> list : {Arrangements(), PhysicalProjects()}) {
                for (ProjektInfo* q : list) {
                    if (q == p) {
                        open.push_back(p);
                    }
                }
            }
        }
        projects = open;
    }

    // A failed write of a bounce: the write's own report once and first,
    // with the file and the system's reason, the bounce's own message last.
    void ExpectOneWriteReportFirst(const std::string& file, int error) {
        const std::vector<std::string> boxes = services.Texts("MessageBox");
        ASSERT_GE(boxes.size(), 2u) << ::testing::PrintToString(boxes);
        const std::string written = std::string(LoadResString(1801)).substr(0, 10);
        EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                                [&](const std::string& b) { return b.rfind(written, 0) == 0; }),
                  1)
            << ::testing::PrintToString(boxes);
        EXPECT_EQ(boxes[0].rfind(written, 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(file), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(std::strerror(error)), std::string::npos) << boxes[0];
        EXPECT_NE(boxes.back().find("L'arrangement reste inchang"), std::string::npos)
            << boxes.back();
    }

    platform::MessageQueue frame{HandleFrameMessage};
    std::vector<ProjektInfo*> projects;
};
