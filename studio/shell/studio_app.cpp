#include "studio/shell/studio_app.h"

#include <QGuiApplication>
#include <filesystem>
#include <system_error>

#include "platform/drives/drives.h"
#include "platform/profile/folders.h"
#include "platform/timer/periodic_timer.h"
#include "platform/ui/single_instance.h"
#include "platform/ui/window.h"
#include "resources/studio/resource.h"
#include "studio/engine/fast_memory.h"
#include "studio/engine/sound_engine.h"
#include "studio/engine/studio_profile.h"
#include "studio/engine/studio_shell.h"
#include "studio/shell/main_window.h"
#include "studio/skin/skin_folder.h"

namespace studio {

std::atomic<int> gThreadQuit{0};
std::atomic<int> gQuitRequested{0};
int gFirstPass = 1;
CTolvarDlg* gMainDlg = nullptr;

namespace {
constexpr char kProgramName[] = "Tracvel";
constexpr uint32_t kFramePeriodMs = 40;
} // namespace

namespace {
std::unique_ptr<platform::PeriodicTimer>& EngineTimer() {
    static std::unique_ptr<platform::PeriodicTimer> timer;
    return timer;
}
} // namespace

bool StartEngineTimer(CSoundEngine* engine) {
    auto& timer = EngineTimer();
    if (timer && timer->isRunning())
        return true;
    const platform::TimerCaps caps = platform::GetTimerCaps();
    if (caps.minPeriodMs > 4 || caps.maxPeriodMs < 4) {
        MessageBoxId(IDS_NO_TIMER);
        return false;
    }
    timer = std::make_unique<platform::PeriodicTimer>();
    if (!engine || !timer->start(4, [engine] { engine->CallFillMasterBuffer(); })) {
        timer.reset();
        return false;
    }
    return true;
}

void StopEngineTimer() {
    auto& timer = EngineTimer();
    if (timer)
        timer->stop();
    timer.reset();
}

bool EngineTimerRunning() {
    return EngineTimer() && EngineTimer()->isRunning();
}

int FrameClock::Advance(uint64_t nowMs) {
    const uint64_t elapsed = static_cast<uint64_t>(remainder_) + (nowMs - last_);
    last_ = nowMs;
    remainder_ = static_cast<int>(elapsed % kFramePeriodMs);
    return static_cast<int>(elapsed / kFramePeriodMs);
}

MessageTimerThread::MessageTimerThread(platform::Clock& clock)
    : clock_(clock), queue_([this](const platform::Message& m) { Handle(m); }) {}

MessageTimerThread::~MessageTimerThread() {
    Quit();
}

void MessageTimerThread::StartTicks(uint32_t periodMs) {
    if (ticks_)
        ticks_->stop();
    ticks_ = std::make_unique<platform::PeriodicTimer>();
    ticks_->start(periodMs, [this] { queue_.postMessage(platform::WM_TIMER, 0, 0); });
}

void MessageTimerThread::Start(uint32_t slowPeriodMs) {
    if (thread_.joinable())
        return;
    slowPeriod_ = slowPeriodMs;
    gThreadQuit = 0;
    thread_ = std::thread([this] { Run(); });
}

void MessageTimerThread::Handle(const platform::Message& m) {
    if (m.msg == kSlowMode) {
        StartTicks(slowPeriod_);
        slow_ = true;
    } else if (m.msg == platform::WM_TIMER) {
        if (slow_) {
            StartTicks(kFramePeriodMs);
            slow_ = false;
        }
        // Nothing draws frames yet (the video windows come later): the
        // clock still counts them.
        frames_ +=
            static_cast<uint32_t>(frameClock_.Advance(static_cast<uint64_t>(clock_.nowMs())));
    }
}

void MessageTimerThread::Run() {
    frameClock_ = FrameClock(static_cast<uint64_t>(clock_.nowMs()));
    StartTicks(kFramePeriodMs);
    while (!gThreadQuit.load()) {
        if (queue_.waitForMessage(std::chrono::milliseconds(500)))
            queue_.pump();
    }
    ticks_.reset();
}

void MessageTimerThread::Quit() {
    gThreadQuit = 1;
    queue_.postMessage(0, 0, 0);
    if (thread_.joinable())
        thread_.join();
    ticks_.reset();
}

CTolvarApp::CTolvarApp() {
    InitSettings(settings);
}

CTolvarApp::~CTolvarApp() = default;

void CTolvarApp::CreateProgramFolders() {
    const std::string data = platform::DataFolder(kProgramName);
    for (const char* name : {"internet", "Library", "My Music"}) {
        std::error_code ec;
        const std::filesystem::path p = std::filesystem::path(data) / name;
        if (!std::filesystem::is_directory(p, ec))
            std::filesystem::create_directories(p, ec);
    }
    libraryFolder = data + "/Library";
    myMusicFolder = data + "/My Music";
}

int CTolvarApp::InitInstance() {
    instance_ = std::make_unique<platform::SingleInstance>("MyNewClass",
                                                           platform::DataFolder(kProgramName));
    if (!instance_->acquire()) {
        instance_->askFirstToRaise();
        MessageBoxId(IDS_ALREADY_RUNNING);
        return 0;
    }
    instance_->listen([] {
        if (CTolvarDlg* dlg = gMainDlg) {
            if (dlg->isIconic())
                dlg->showWindow(platform::SW_RESTORE);
            dlg->showWindow(platform::SW_SHOW);
            if (QWidget* w = dlg->widget()) {
                w->raise();
                w->activateWindow();
            }
        }
    });
    if (!SelectSkin())
        return 0;
    CreateProgramFolders();
    frames_ = std::make_unique<MessageTimerThread>(platform::SystemClock());
    frames_->Start();
    // A program folder on a CD-ROM drive writes no diagnostics.
    const char letter = platform::Drives().letterOf(platform::ProgramFolder());
    if (letter && platform::Drives().type(letter) == platform::DriveType::CdRom)
        gIniWritable = 0;
    LoadSettingsFile(settings, myMusicFolder, libraryFolder);
    mediaIO_ = std::make_unique<CMediaIO>(settings.seekFloppyOnStart != 0);
    SetMediaIO(mediaIO_.get());
    ProcessorDescription processor;
    DetectProcessor(&processor);
    SetSseOptimisation(settings.intelPiii != 0);
    gFirstPass = 1;
    gQuitRequested = 0;
    while (!gQuitRequested.load()) {
        RunMainWindow();
        gFirstPass = 0;
    }
    return 1;
}

int CTolvarApp::RunMainWindow() {
    CTolvarDlg dlg(settings, &engine_);
    gMainDlg = &dlg;
    const int code = dlg.RunModal();
    gMainDlg = nullptr;
    SaveSettingsFile(settings);
    return code;
}

int CTolvarApp::ExitInstance() {
    if (frames_)
        frames_->Quit();
    frames_.reset();
    delete engine_;
    engine_ = nullptr;
    SetMediaIO(nullptr);
    mediaIO_.reset();
    instance_.reset();
    return 0;
}

} // namespace studio
