#include "studio/shell/studio_app.h"

#include "platform/ui/dialogs/compressor_dialog.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/full_screen_window.h"
#include "studio/engine/video/avi_export.h"
#include "studio/engine/video/video_slots.h"
#include "studio/shell/video/direct_draw.h"
#include "studio/shell/video/video_monitor_wnd.h"

#include <filesystem>
#include <system_error>

#include "platform/drives/drives.h"
#include "platform/profile/folders.h"
#include "platform/profile/ini_file.h"
#include "platform/timer/periodic_timer.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/windows/end_signals.h"
#include "platform/ui/windows/single_instance.h"
#include "platform/ui/windows/window.h"
#include "platform/ui/windows/window_services.h"
#include "resources/studio/resource.h"
#include "studio/cd/cddb/cddb_dialogs.h"
#include "studio/cd/cddb/cddb_link.h"
#include "studio/engine/effects/effect_catalogue.h"
#include "studio/engine/effects/visual_host.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/fast_memory.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/lists/my_list_box.h"
#include "studio/shell/window/main_window.h"
#include "studio/skin/skin_folder.h"

namespace studio {

std::atomic<int> gQuitRequested{0};
int gFirstPass = 1;
CTolvarDlg* gMainDlg = nullptr;

namespace {
constexpr char kProgramName[] = "Tracvel";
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
    if (!engine)
        return false;
    SetMainEngine(engine);
    gTimerFirstCall = 1;
    gTimerRunning = 1;
    timer = std::make_unique<platform::PeriodicTimer>();
    if (!timer->start(4, [] { EngineTimerProc(); })) {
        gTimerRunning = 0;
        timer.reset();
        return false;
    }
    return true;
}

void StopEngineTimer() {
    gTimerRunning = 0;
    auto& timer = EngineTimer();
    if (timer)
        timer->stop();
    timer.reset();
}

bool EngineTimerRunning() {
    return EngineTimer() && EngineTimer()->isRunning();
}

void EndOnSignal() {
    gQuitRequested = 1;
    // A box, dialog or menu over the main window (or the second start's
    // notice) is cancelled first; the main window ends once its loop runs.
    platform::EndAfterModalWindows([] { return static_cast<platform::Window*>(gMainDlg); },
                                   [] {
                                       if (gMainDlg && gMainDlg->exists())
                                           gMainDlg->EndWithoutAsking();
                                   });
}

int CTolvarApp::EndWithoutDisplay() {
    // What the end of the pass and the exit write; the window keeps the
    // position it had.
    if (profileRead_) {
        (void)SaveSettingsFile(settings);
        (void)SaveFrameworkProfileFile(profile);
    }
    instance_.reset();
    return 0;
}

void RaiseMainWindow(CTolvarDlg* dlg) {
    if (!dlg || !dlg->exists())
        return;
    if (dlg->isIconic())
        dlg->showWindow(platform::SW_RESTORE);
    dlg->showWindow(platform::SW_SHOW);
    platform::RaiseAndActivate(dlg);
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
    instance_->listen([] { RaiseMainWindow(gMainDlg); });
    if (!SelectSkin())
        return 0;
    CreateProgramFolders();
    // A program folder on a CD-ROM drive writes no diagnostics.
    const char letter = platform::Drives().letterOf(platform::ProgramFolder());
    if (letter && platform::Drives().type(letter) == platform::DriveType::CdRom)
        gIniWritable = 0;
    // A first start has no settings file yet: the defaults stand.
    (void)LoadFrameworkProfileFile(profile);
    profileRead_ = true;
    (void)LoadSettingsFile(settings, myMusicFolder, libraryFolder);
    ProcessorInfoRecord processor;
    GetProcessorInfo(&processor);
    SetSseOptimisation(settings.intelPiii != 0);
    {
        // Letters pinned in [Drives] (a folder or a disc image) come before
        // the media manager reads the drives.
        platform::IniFile ini;
        (void)ini.load(StudioIniPath());
        drives_ = std::make_unique<platform::DriveTable>(platform::DriveTable::FromSystem(&ini));
        platform::InstallDriveTable(drives_.get());
    }
    mediaIo_ = std::make_unique<CMediaIO>(settings.seekFloppyOnStart != 0);
    SetMediaIO(mediaIo_.get());
    // The visualisation component is built in: nothing to register.
    if (!cddb_) {
        cddbUi_ = std::make_unique<CCddbDialogUi>(nullptr);
        cddb_ = std::make_unique<CCddbLink>();
        if (cddb_->Create(ReadCddbSettings, cddbUi_.get()))
            SetCddbLink(cddb_.get());
        else
            MessageBoxStr("Error loading Cddb control. \ncontinuing without CDDB functions ...");
    }
    // The effects exist before the thread that renders them starts.
    SetPresetSequenceFactory(CreatePresetSequence);
    CreateVisualEffects();
    frames_ = std::make_unique<MessageTimerThread>(platform::SystemClock());
    // The thread owns the visualisation host: made when it starts, gone
    // before it is joined.
    // Without a component the GUI thread says so once, also before the main
    // window exists.
    frames_->SetThreadHooks(
        [] {
            gVisualHost = new CVisualHost(
                [] { platform::PostToGuiThread([] { MessageBoxId(IDS_VIS_UNAVAILABLE); }); });
        },
        [] { delete gVisualHost.exchange(nullptr); });
    frames_->Start();
    LoadResourcePictures();
    // The visual effects' set-up: the full-screen device of the graphics
    // window.
    platform::SetFullScreenFactory(&platform::MakeScreenSurface);
    directDraw_ = std::make_unique<CDirectDrawManager>();
    SetDirectDrawManager(directDraw_.get());
    gFirstPass = 1;
    gQuitRequested = 0;
    while (!gQuitRequested.load()) {
        RunMainWindow();
        gFirstPass = 0;
    }
    SetDirectDrawManager(nullptr);
    directDraw_.reset();
    return 1;
}

void CTolvarApp::LoadResourcePictures() {
    platform::SetApplicationIcon(IDI_MAIN_CLASS);
    platform::SetDialogColors(platform::Rgb(188, 178, 168), platform::Rgb(0, 0, 0));
    const int ids[3] = {IDC_POINT_CURSOR, IDC_OPEN_HAND_CURSOR, IDC_GRAB_CURSOR};
    for (int i = 0; i < 3; ++i)
        cursors_[i] = platform::LoadResourceCursor(ids[i]);
    SetListIcons(LoadListIcons());
}

int CTolvarApp::RunMainWindow() {
    auto left = std::make_unique<CSetupBank>(), right = std::make_unique<CSetupBank>();
    gSetupBanks[0] = left.get();
    gSetupBanks[1] = right.get();
    CTolvarDlg dlg(settings, this);
    dlg.graphicsSource = EngineGraphicsSource();
    InstallVideoSlotLoader();
    InstallAviRenderOutput();
    SetCompressorDialog([&dlg](CompressorChoice& choice) {
        std::vector<platform::CompressorOption> options;
        for (const platform::VideoCompressor& c : platform::VideoCompressors())
            options.push_back({c.fourcc, c.friendlyName});
        platform::CompressorAnswer answer{choice.fourcc, choice.keyFrameEvery, choice.quality};
        if (!platform::ChooseCompressorDialog(&dlg, options, AviPreviewFrame(), answer))
            return false;
        choice.fourcc = answer.fourcc;
        choice.keyFrameEvery = answer.keyFrameEvery;
        choice.quality = answer.quality;
        return true;
    });
    SetAviMonitorEcho([&dlg](const uint8_t* frame) {
        if (CVideoMonitorWnd* monitor = dlg.VideoMonitor(); monitor && monitor->isVisible())
            monitor->Video().EchoFrame(frame);
    });
    gMainDlg = &dlg;
    if (frames_)
        frames_->SetFramePainter([&dlg](int frames) {
            gFrameAdvance = static_cast<uint32_t>(frames);
            dlg.PaintVideoFrame();
        });
    const int code = dlg.RunModal();
    if (frames_)
        frames_->SetFramePainter(nullptr);
    SetAviMonitorEcho(nullptr);
    SetCompressorDialog(nullptr);
    gMainDlg = nullptr;
    // A failed write has told the user and left the file as it was.
    (void)SaveSettingsFile(settings);
    {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        gSetupBanks[0] = nullptr;
        gSetupBanks[1] = nullptr;
    }
    return code;
}

bool CTolvarApp::AdoptEngine(std::unique_ptr<CSoundEngine> engine) {
    engine_ = std::move(engine);
    return StartEngineTimer(engine_.get());
}

int CTolvarApp::ExitInstance() {
    if (frames_)
        frames_->Quit();
    frames_.reset();
    // Only now that the thread is gone nothing renders them any more.
    DestroyVisualEffects();
    SetCddbLink(nullptr);
    if (cddb_)
        cddb_->Release();
    cddb_.reset();
    cddbUi_.reset();
    StopEngineTimer();
    if (GetMainEngine() == engine_.get())
        SetMainEngine(nullptr);
    engine_.reset();
    SetMediaIO(nullptr);
    mediaIo_.reset();
    if (drives_) {
        platform::InstallDriveTable(nullptr);
        drives_.reset();
    }
    // Only a start that read the framework's keys writes them back; a
    // second start leaves the first one's file alone. A failed write has
    // told the user.
    if (profileRead_)
        (void)SaveFrameworkProfileFile(profile);
    instance_.reset();
    return 0;
}

} // namespace studio
