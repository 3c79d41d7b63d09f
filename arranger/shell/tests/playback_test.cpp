#include <cmath>
#include <cstdio>
#include <filesystem>

#include "arranger/audio/play_unit.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/document_core.h"
#include "arranger/model/project/projekt.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/project/records.h"
#include "arranger/model/samples/sample.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/frame/main_frame.h"
#include "arranger/shell/frame/sound_output.h"
#include "libs/lists/lists.h"
#include "platform/audio/null_backend.h"
#include "platform/profile/ini_file.h"
#include "platform/ui/application.h"
#include "shell_fixture.h"

namespace {

// Longer than the buffers filled before the start: the rest is mixed as
// the frame gets the notices of played buffers.
constexpr int32_t kFrames = 100000;

int16_t Tone(int32_t v) {
    return static_cast<int16_t>(8000 * std::sin(v * 0.05));
}

// The program with the engine's own playback (no recording neighbours), its
// output on a file device that moves only with the test's clock.
class FramePlaybackTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallNeighbours(nullptr);
        std::filesystem::create_directories(std::filesystem::path(ProfileFile()).parent_path());
        platform::IniFile ini;
        ini.setString("Factors", "Flags2", "0"); // wave-out
        ini.setString("Special", "NormalAbort", "1");
        ASSERT_TRUE(ini.saveAs(ProfileFile()));
        ASSERT_TRUE(theApp.InitInstance("-e"));
        wave = ::testing::TempDir() + "frame_play_" + std::to_string(getpid()) + ".wav";
        auto device = std::make_unique<platform::FileAudioBackend>(wave, clock, false);
        backend = device.get();
        OpenSoundOutput(g_pMainFrame, std::move(device));
        Neighbours().EnableWaveOutOutput();
        project = MakeTone();
        CurrentProjekt = project;
    }
    void TearDown() override {
        CloseSoundOutput();
        CurrentProjekt = nullptr;
        DeleteProjekt(project);
        theApp.ExitInstance();
        std::remove(wave.c_str());
        ShellTest::TearDown();
    }

    ProjektInfo* MakeTone() {
        NewProjektParams r = PhysicalRecord("Tone", MEM_RAM, kFrames, 1, HDDirectory);
        ProjektInfo* p = CreateProjekt(&r);
        EXPECT_NE(p, nullptr);
        for (BlockEntry* b : Blocks(FirstTrack(p))) {
            auto* values = reinterpret_cast<int16_t*>(b->be_Memory);
            for (int32_t v = b->be_Start; v < b->be_End; ++v)
                values[v - b->be_Start] = Tone(v);
        }
        p->pi_MarkedRange.mr_Start = 0;
        p->pi_MarkedRange.mr_End = kFrames;
        return p;
    }

    // One frame-timer period: the device plays what is due, the frame gets
    // the buffer notices, and its timer polls the play position.
    void Tick() {
        clock.advance(20);
        backend->service();
        platform::UiApplication::processEvents();
    }

    std::string wave;
    platform::FileAudioBackend* backend = nullptr;
    ProjektInfo* project = nullptr;
};

TEST_F(FramePlaybackTest, APlayOnceEndsThroughTheFrameAndSoundsAsTheProject) {
    project->pi_PlayFlags = PF_ONCE;
    Neighbours().TogglePlayback();
    ASSERT_NE(PlayingFlag.load(), 0);
    for (int i = 0; i < 500 && PlayingFlag.load(); ++i)
        Tick();
    EXPECT_EQ(PlayingFlag.load(), 0);
    CloseSoundOutput();

    FILE* f = std::fopen(wave.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 44, SEEK_SET);
    // A mono project plays as mono.
    std::vector<int16_t> played(static_cast<size_t>(kFrames));
    played.resize(std::fread(played.data(), 2, played.size(), f));
    std::fclose(f);
    ASSERT_EQ(played.size(), static_cast<size_t>(kFrames));
    int mismatches = 0;
    for (int32_t k = 0; k < kFrames; ++k)
        mismatches += played[static_cast<size_t>(k)] != Tone(k);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(FramePlaybackTest, TheStopCommandPostedToTheFrameStopsALoop) {
    project->pi_PlayFlags = 0;
    Neighbours().TogglePlayback();
    for (int i = 0; i < 10; ++i)
        Tick();
    ASSERT_NE(PlayingFlag.load(), 0);
    g_pMainFrame->postMessage(platform::WM_COMMAND, kStopCommand, 0);
    Tick();
    EXPECT_EQ(PlayingFlag.load(), 0);
}

} // namespace

namespace {

struct RepeatedPlay {
    const char* what;
    int32_t markStart;
    int32_t markEnd;
    int32_t from; // the stretch each play must sound
    int32_t to;
};

class RepeatedPlayTest : public FramePlaybackTest,
                         public ::testing::WithParamInterface<RepeatedPlay> {
protected:
    // Each value tells its own frame: value v sounds at frames 4v to 4v + 3.
    void FillRamp() {
        for (BlockEntry* b : Blocks(FirstTrack(project))) {
            auto* values = reinterpret_cast<int16_t*>(b->be_Memory);
            for (int32_t v = b->be_Start; v < b->be_End; ++v)
                values[v - b->be_Start] = static_cast<int16_t>(v / 4);
        }
    }
    std::vector<int16_t> Played() {
        std::vector<int16_t> played;
        FILE* f = std::fopen(wave.c_str(), "rb");
        if (f == nullptr)
            return played;
        std::fseek(f, 44, SEEK_SET);
        played.resize(static_cast<size_t>(4 * kFrames));
        played.resize(std::fread(played.data(), 2, played.size(), f));
        std::fclose(f);
        return played;
    }
};

TEST_P(RepeatedPlayTest, EachPlayOnceSoundsTheSameStretchFromTheStartMark) {
    const RepeatedPlay& c = GetParam();
    FillRamp();
    project->pi_MarkedRange.mr_Start = c.markStart;
    project->pi_MarkedRange.mr_End = c.markEnd;
    for (int run = 0; run < 2; ++run) {
        project->pi_PlayFlags = PF_ONCE;
        Neighbours().TogglePlayback();
        ASSERT_NE(PlayingFlag.load(), 0) << c.what;
        for (int i = 0; i < 500 && PlayingFlag.load(); ++i)
            Tick();
        ASSERT_EQ(PlayingFlag.load(), 0) << c.what;
        // The device runs on between the plays: what it takes then is no sound.
        for (int i = 0; i < 10; ++i)
            Tick();
    }
    CloseSoundOutput();

    const std::vector<int16_t> played = Played();
    const auto length = static_cast<size_t>(c.to - c.from);
    ASSERT_EQ(played.size(), 2 * length) << c.what;
    for (size_t run = 0; run < 2; ++run) {
        int wrong = 0;
        for (size_t k = 0; k < length; ++k)
            wrong += played[run * length + k] != static_cast<int16_t>((c.from + k) / 4);
        EXPECT_EQ(wrong, 0) << c.what << ", play " << run + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Marks, RepeatedPlayTest,
    ::testing::Values(RepeatedPlay{"a marked range", 20000, 30000, 20000, 30000},
                      RepeatedPlay{"a range marked from its end", 45000, 33000, 33000, 45000},
                      RepeatedPlay{"a cursor without a range", 90000, 90000, 90000, kFrames}),
    [](const ::testing::TestParamInfo<RepeatedPlay>& info) { return std::to_string(info.index); });

} // namespace
