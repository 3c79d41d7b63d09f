// A real recording: a private sound server with a null sink, a 1 kHz sine
// played into it, and a two-second HD take from its monitor through the
// real device layer and the engine's take path.

#include <cmath>
#include <fstream>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/tests/record_fixture.h"
#include "platform/audio/rtaudio_backend.h"
#include "platform/audio/tests/private_sound_server.h"

namespace {

using namespace platform::testing;

// Runs a shell command and returns its standard output, read in pieces of up to 511 characters.
// The text is empty if the command cannot be started; error output is included only if the command
// redirects it.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
            out += buffer;
        }
        ::pclose(p);
    }
    return out;
}

// Returns the number after the first colon that follows the name, or -1 if the name is missing.
// The name must match the report's spacing exactly.
double Field(const std::string& text, const std::string& name) {
    const size_t at = text.find(name);
    if (at == std::string::npos) {
        return -1;
    }
    const size_t colon = text.find(':', at);
    return std::atof(text.c_str() + colon + 1);
}

TEST_F(RecordTest, ATwoSecondTakeOfASineFromTheSoundServerKeepsItsRateLengthAndPitch) {
    const std::string pulse = FindProgram("pulseaudio");
    const std::string pacat = FindProgram("pacat");
    if (pulse.empty() || pacat.empty()) {
        GTEST_SKIP() << "pulseaudio is not installed; the real recording is skipped";
    }
    if (FindProgram("sox").empty() || FindProgram("soxi").empty()) {
        GTEST_SKIP() << "sox is not installed; the recorded file cannot be checked";
    }
    PrivateSoundServer server;
    std::string why;
    ASSERT_TRUE(server.start(pulse, why)) << why;
    // Comes before the backend is created, so that the backend connects to the private server.
    server.useInThisProcess();
    std::string error;
    std::unique_ptr<platform::AudioBackend> pulseBackend =
        platform::CreateRtAudioBackend("pulse", error);
    ASSERT_NE(pulseBackend, nullptr) << error;
    InstallPlaybackEnvironment({pulseBackend.get(), &mainFrame, nullptr, nullptr});

    const std::string raw = (folder / "sine.raw").string();
    {
        // The inner block closes the file, and so flushes it, before the player opens it.
        std::ofstream out(raw, std::ios::binary);
        // Eight seconds of sound outlast the 0.7 s of lead time and the two-second take.
        for (int i = 0; i < 44100 * 8; ++i) {
            const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * i / 44100));
            out.write(reinterpret_cast<const char*>(&v), 2);
        }
    }
    ChildProcess player;
    std::vector<std::string> env = server.environment();
    env.push_back("PATH=/usr/bin:/bin");
    ASSERT_TRUE(player.start({pacat, "--playback", "--device=null", "--rate=44100", "--channels=1",
                              "--format=s16le", "--latency-msec=50", raw},
                             env, (folder / "pacat.log").string()));
    // The sine reaches the monitor before the take starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));

    std::snprintf(Recording().RecordFileName, sizeof Recording().RecordFileName, "SINE.HDP");
    dialog.m_nStorage = 0;
    dialog.m_nChannelMode = 0;
    dialog.m_nRate = 44100;
    dialog.m_bWaveFormat = 1;
    // A buffer of 0.1 s makes two seconds exactly 20 buffers, 88200 frames. Buffers of 8192 would
    // overshoot to 90112 and miss the exact size checked below.
    RecordBufferLength = 4410;
    ASSERT_EQ(dialog.StartRecording(), 1);
    ASSERT_EQ(Recording().RecordActive, 1)
        << (services.Texts("MessageBox").empty() ? std::string()
                                                 : services.Texts("MessageBox").front());
    // Buffers reach the engine only through the pump, so the wait has to pump too. It also stops
    // when the take ends by itself, which the check of RecordActive then reports.
    const bool recorded = WaitFor(std::chrono::seconds(10), [&] {
        mainFrame.pump();
        return !Recording().RecordActive || Recording().TheRecordUnit.ru_Position >= 2 * 44100;
    });
    ASSERT_TRUE(recorded);
    ASSERT_EQ(Recording().RecordActive, 1);
    dialog.StopRecording();
    mainFrame.pump();
    player.stop(SIGTERM);

    ProjektInfo* p = Recording().TheRecordUnit.ru_PPI;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Size, 2 * 44100);
    SampleInfo* track = FirstTrack(p);
    ASSERT_NE(track->si_Extension, nullptr);
    // soxi reads rate and length from the file's header, so the header is updated first.
    UpdateWaveHeader(track);
    const std::string file = track->si_Extension->sx_FileName;
    const std::string info = Output("soxi '" + file + "' 2>&1");
    EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
    EXPECT_NE(info.find("88200 samples"), std::string::npos) << info;
    // sox writes its statistics to the error output, hence the redirection.
    const std::string stat = Output("sox '" + file + "' -n stat 2>&1");
    const double frequency = Field(stat, "Rough   frequency");
    EXPECT_NEAR(frequency, 1000.0, 50.0) << stat;
    // The sine peaks at 12000 of 32768, about 0.37, so 0.2 tells it from silence with room for
    // some loss.
    EXPECT_GT(Field(stat, "Maximum amplitude"), 0.2) << stat;
    // The environment points to the local backend, which is gone by the time TearDown runs, so it
    // is cleared here.
    InstallPlaybackEnvironment({});
    PrivateSoundServer::leaveThisProcess();
}

} // namespace
