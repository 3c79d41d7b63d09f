/*
 * Builds the sound output that playback works with and takes it down again. OpenSoundOutput
 * collects the backend, the timer, the clock and the main frame in one environment and hands that
 * over; the environment holds bare pointers, while this code owns the backend and the timer.
 * CloseSoundOutput therefore withdraws the environment before it frees either.
 */
#include "arranger/shell/frame/media/sound_output.h"

#include <cstdlib>

#include <memory>
#include <string>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/playback/ring_playback.h"
#include "arranger/model/core/error_report.h"
#include "arranger/shell/host/settings.h"
#include "platform/audio/audio_system.h"
#include "platform/core/codepage.h"
#include "platform/timer/periodic_timer.h"
#include "platform/ui/windows/window.h"

namespace {
std::unique_ptr<platform::AudioBackend> g_backend;
std::unique_ptr<platform::PeriodicTimer> g_outputTimer;
bool g_noticeShown = false;
} // namespace

void OpenSoundOutput(platform::MessageTarget* mainFrame,
                     std::unique_ptr<platform::AudioBackend> backend) {
    // An output still open is taken down first, since replacing g_backend would free it while the
    // environment points to it.
    CloseSoundOutput();
    std::string notice;
    if (backend) {
        g_backend = std::move(backend);
    } else {
        const std::string choice = platform::ResolveAudioChoice(
            GetProfileString("Special", "AudioSystem", "auto"), platform::kArrangerAudioEnv);
        g_backend = platform::CreateAudioBackend(choice, notice);
        std::string inputNotice;
        const char* input = std::getenv(platform::kArrangerAudioInputEnv);
        platform::AttachAudioInput(*g_backend, input ? platform::Cp1252FromUtf8(input) : "",
                                   inputNotice);
        // Only one notice is shown, and that of the output goes before that of the input.
        if (notice.empty())
            notice = inputNotice;
    }
    g_outputTimer = std::make_unique<platform::PeriodicTimer>();
    PlaybackEnvironment environment;
    environment.backend = g_backend.get();
    environment.mainFrame = mainFrame;
    environment.outputTimer = g_outputTimer.get();
    environment.clock = &platform::UiClock();
    InstallPlaybackEnvironment(environment);
    if (!notice.empty() && !g_noticeShown) {
        g_noticeShown = true;
        MessageBoxStr(notice.c_str());
    }
}

void CloseSoundOutput() {
    // No backend means nothing is installed, so a repeated call does nothing.
    if (!g_backend)
        return;
    StopPlayback();
    // The timer thread reads the environment: it ends before that goes.
    StopOutputTimer();
    ReleaseDirectSound(&Playback().PlayUnits[0]);
    CloseAllPlayUnits();
    InstallPlaybackEnvironment({});
    g_outputTimer.reset();
    g_backend.reset();
}
