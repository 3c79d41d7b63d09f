#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/dialogs/video/video_export_dlg.h"
#include "arranger/shell/dialogs/video/video_performance_dlg.h"
#include "arranger/shell/dialogs/video/video_preview_dlg.h"
#include "arranger/shell/frame/media/linked_video.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include "arranger/audio/import/movie_import.h"
#include "arranger/audio/import/stream_import.h"
#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/shell/dialogs/media/codec_dialogs.h"
#include "arranger/shell/dialogs/objects/mouse_mode_dlg.h"
#include "arranger/shell/dialogs/playback/transport_dialog.h"
#include "arranger/shell/frame/media/sound_output.h"
#include "arranger/shell/frame/program/splash.h"
#include "arranger/shell/frame/windows/load_commands.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "arranger/shell/frame/windows/project_frame.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/settings.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/pictures/picture_project.h"
#include "platform/profile/folders.h"
#include "platform/profile/ini_file.h"
#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/core/documents/desktop_language.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/end_signals.h"
#include "platform/ui/windows/synthetic_input.h"
#include "resources/arranger/resource.h"

using namespace platform;

CQav4App theApp;

namespace {
constexpr uint32_t kFlagTransportClosed = 0x2000000;
constexpr uint32_t kFlagMixerOpen = 0x4000000;
constexpr uint32_t kFlagMouseModes = 0x40000000;
constexpr uint32_t kFlagVideoPreview = 0x80000000;
constexpr uint32_t kFlag2DirectSound = 0x20;
constexpr char kEnglishTextsKey[] = "EnglishTexts";

// "-e" or "/e", whatever follows, starts without a project. On Linux an
// absolute path also begins with a slash, so "/etc/..." or "/export/..." that
// names an existing file is opened instead.
bool IsNoProjectOption(const std::string& commandLine) {
    if (commandLine.size() < 2 || (commandLine[0] != '-' && commandLine[0] != '/'))
        return false;
    if (commandLine[1] != 'e' && commandLine[1] != 'E')
        return false;
    return commandLine[0] == '-' || access(Utf8FromCp1252(commandLine).c_str(), F_OK) != 0;
}

} // namespace

bool PathFromSystem(std::string_view utf8, std::string& path) {
    if (std::optional<std::string> converted = Utf8ToCodePage(utf8)) {
        path = std::move(*converted);
        return true;
    }
    char text[kResStringBufferSize + 260];
    std::snprintf(text, sizeof text, LoadResString(IDS_NAME_OUTSIDE_CODE_PAGE),
                  Cp1252FromUtf8(utf8).c_str());
    MessageBoxStr(text);
    return false;
}

void RaiseFileHandleLimit(unsigned long n) {
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= n)
        return;
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= n ? n : lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
}

int ComparePaths(char* a, char* b) {
    for (char* p : {a, b}) {
        size_t n = std::strlen(p);
        if (n > 0 && (p[n - 1] == '\\' || p[n - 1] == '/'))
            p[n - 1] = 0;
    }
    return strcasecmp(a, b);
}

CQav4App::CQav4App() {
    using Offer = ShellNeighbours::Offer;
    const auto offered = [](Offer what) { return [what] { return Neighbours().Offers(what); }; };
    commands_.onOffered(
        57664, [](int) { Neighbours().RunAboutDlg(); }, offered(Offer::About));
    commands_.ignore({32803, 32805, 57606});
    commands_.on(57648, [this](int) {
        if (docTemplate_)
            docTemplate_->openDocumentFile(nullptr);
    });
    commands_.on(57600, [this](int) {
        if (docTemplate_)
            docTemplate_->openDocumentFile(nullptr);
    });
    commands_.on(57601, [this](int) {
        FileDialogRequest r;
        r.title = "";
        r.filter =
            "Projects (*.vip;*.hdp;*.rap;*.wav)|*.vip;*.hdp;*.rap;*.wav|All files (*.*)|*.*||";
        if (CurrentServices().RunFileDialog(r))
            OpenDocumentFile(r.path);
    });
    commands_.onUpdate(57601, [](int, CmdUI& ui) { ui.enable(true); });
    commands_.onOffered(
        32808, [](int) { Neighbours().RunSystemSettingsDlg(); }, offered(Offer::SystemSettings));
    commands_.on(57602, [](int) { MessageBoxStr("Close"); });
    commands_.onOffered(
        32975, [](int) { Neighbours().RunMemoryInfoDlg(); }, offered(Offer::MemoryInfo));
    // The choice of language is kept for the next start.
    commands_.on(32987, [this](int) {
        SwitchLanguageDll(false);
        ReportSettingsWrite(WriteProfileInt("Special", kEnglishTextsKey, 0));
    });
    commands_.on(32988, [this](int) {
        const int english = SwitchLanguageDll(true) ? 1 : 0;
        ReportSettingsWrite(WriteProfileInt("Special", kEnglishTextsKey, english));
    });
    commands_.onUpdate(32987, [](int, CmdUI& ui) { ui.enable(true); });
    commands_.onUpdate(32988, [](int, CmdUI& ui) { ui.enable(true); });
    commands_.onRange(57616, 57631, [this](int id) { OnOpenRecentFile(id); });
    commands_.onUpdateRange(57616, 57631, [this](int id, CmdUI& ui) {
        ui.enable(static_cast<size_t>(id - 57616) < recent_.size());
    });
    commands_.on(57665, [this](int) {
        if (mainFrame_ && mainFrame_->exists())
            mainFrame_->sendMessage(WM_CLOSE, 0, 0);
    });
}

CQav4App::~CQav4App() = default;

bool CQav4App::onCommand(int id) {
    return commands_.dispatch(id);
}

bool CQav4App::onUpdateCommandUI(int id, CmdUI& ui) {
    return commands_.dispatchUpdate(id, ui);
}

bool CQav4App::LoadOwnResources() {
    if (!own_.path().empty())
        return true;
    ResourceError err;
    if (!own_.load(ResourceFolder("arranger") + "/Briv40.rc", &err)) {
        std::fprintf(stderr, "Briv40: %s\n", err.text().c_str());
        return false;
    }
    SetCurrentResources(&own_);
    InstallStringResources(&own_.script());
    // Buttons speak the language of the string table in use.
    SetButtonTexts([](int code) -> std::string {
        const struct {
            int code;
            uint32_t text;
        } buttons[] = {{IDOK, IDS_BUTTON_OK},        {IDCANCEL, IDS_BUTTON_CANCEL},
                       {IDYES, IDS_BUTTON_YES},      {IDNO, IDS_BUTTON_NO},
                       {IDABORT, IDS_BUTTON_ABORT},  {IDRETRY, IDS_BUTTON_RETRY},
                       {IDIGNORE, IDS_BUTTON_IGNORE}};
        for (const auto& b : buttons)
            if (b.code == code)
                return LoadResString(b.text);
        return {};
    });
    return true;
}

namespace {

// Everything from the frame on is made in the language last chosen; the
// first start takes the desktop's, and English where the built-in texts do
// not speak it. True for English.
bool WantsEnglishTexts() {
    int english = GetProfileInt("Special", kEnglishTextsKey, -1);
    if (english < 0) {
        english = DesktopKeepsBuiltInTexts() ? 0 : 1;
        ReportSettingsWrite(WriteProfileInt("Special", kEnglishTextsKey, english));
    }
    return english != 0;
}

// The plug-in host, the synthesizers, MIDI, stream, movie and video objects
// and their windows' seams to the main frame.
void InstallMediaHandlers() {
    Neighbours().InitPlugInHost();
    InstallSynthHost();
    InstallMidiObjects();
    InstallStreamImporter();
    InstallMovieLoader();
    InstallLinkedVideoPlayers();
    {
        // The video objects installed their seam above; the compressor choice
        // and the monitor are the shell's.
        VideoImportSeams seams = CurrentVideoImportSeams();
        seams.chooseCompressor = ChooseVideoCompressor;
        InstallVideoImportSeams(seams);
        InstallVideoMonitor();
    }
    // The plug-ins' editors are windows of this program: owned by the main
    // frame, and a drop over one of their children reaches them.
    InstallSynthMainWindow([]() -> void* { return static_cast<Window*>(g_pMainFrame); });
    InstallSynthWindowParent([](void* w) -> void* {
        return w != nullptr ? static_cast<Window*>(w)->parent() : nullptr;
    });
    Neighbours().RegisterCmMessages();
}

// The sound output in the kind last chosen; after a crash of the first
// instance with DirectSound the user may go back to the wave output.
void StartSoundOutput(CMainFrame* frame, bool firstInstance) {
    const int32_t normalAbort = GetProfileInt("Special", "NormalAbort", 1);
    if (firstInstance && (OptionFlags2 & kFlag2DirectSound) && normalAbort == 0) {
        if (AskOkCancelId(IDS_CRASH_QUESTION, IDS_YES, IDS_CANCEL))
            OptionFlags2 &= ~kFlag2DirectSound;
    }
    OpenSoundOutput(frame);
    if (OptionFlags2 & kFlag2DirectSound)
        Neighbours().EnableDirectSoundOutput();
    else
        Neighbours().EnableWaveOutOutput();
    if (firstInstance)
        ReportSettingsWrite(WriteProfileInt("Special", "NormalAbort", 0));
}

} // namespace

bool CQav4App::InitInstance(const std::string& commandLine) {
    // The framework's standard flags: no splash when asked for none.
    showSplash_ = commandLine.find("nologo") == std::string::npos;
    CSplashWnd::EnableSplashScreen(showSplash_);
    if (!LoadOwnResources())
        return false;
    InitQuickTime();
    if (!InitDefaults()) {
        ShowMessageBox(nullptr, "Nicht gen\xFCgend Speicher f\xFCr den Programmzustand!", "Brivio",
                       MB_OK | MB_ICONHAND);
        return false;
    }
    RaiseFileHandleLimit(254);
    InstallVideoObjects();
    InstallVideoExportDialog();
    InstallPictureObjects();
    GlobalNewProjekt = nullptr;
    // The marker of a run that still goes on does not read as a crash.
    instance_ = std::make_unique<SingleInstance>("Briv40", DataFolder("Brivio"));
    firstInstance_ = instance_->acquire();
    // The drive table reads only the settings' Drives section; every other
    // setting may name a drive letter and is read through it.
    InstallDrives();
    LoadSettings("Font", g_LogFont);
    settingsRead_ = true;
    if (AudioCDFileManager)
        Neighbours().FindCdRomDrives();
    g_LogFontAtStart = g_LogFont;
    if (g_LogFont.height != 0)
        programFont_.create(g_LogFont);
    if (gAppState)
        gAppState->as_OwnResources = &own_;
    LoadRecentFileList();
    if (WantsEnglishTexts())
        SwitchLanguageDll(true);

    mainFrame_ = std::make_unique<CMainFrame>();
    frames_ = std::make_unique<CProjectFrameFactory>(mainFrame_->MdiClient());
    docTemplate_ = std::make_unique<CQavMultiDocTemplate>(3, frames_.get());
    SetDocumentTemplate(docTemplate_.get());

    if (!mainFrame_->LoadFrame(2, WS_CAPTION | WS_THICKFRAME | FWS_ADDTOTITLE))
        return false;
    g_pMainFrame = mainFrame_.get();

    InstallMediaHandlers();

    mainFrame_->moveWindow(WorkArea());
    mainFrame_->showWindow(SW_SHOW);
    mainFrame_->updateWindow();
    mainFrame_->FocusProjectWindow();

    ShowMenuBar();

    if (OptionFlags & kFlagMouseModes)
        Neighbours().ToggleMouseModeWindow();
    if (OptionFlags & kFlagVideoPreview)
        Neighbours().OpenVideoPreview(0);

    StartSoundOutput(mainFrame_.get(), firstInstance_);

    if (!(OptionFlags & kFlagTransportClosed))
        Neighbours().ToggleTransportDialog();
    if (CSplashWnd::Current())
        CSplashWnd::HideSplashScreen();

    if (commandLine.empty()) {
        Neighbours().RunNewProjectDialog();
        if (OptionFlags & kFlagMixerOpen)
            Neighbours().ToggleMixerWindow();
    } else if (std::string line; !PathFromSystem(commandLine, line)) {
        // Refused with its message.
    } else if (IsNoProjectOption(line)) {
        // Start without a project.
    } else {
        OpenDocumentFile(line.c_str());
    }
    return true;
}

void CQav4App::StartMainLoop() {
    loopRunning_ = true;
    if (endPending_)
        PostToGuiThread([this] { OnEndSignal(); });
}

void CQav4App::OnEndSignal() {
    // A dialog, box or menu of the start or of a command is cancelled first;
    // the end follows once its loop has returned.
    if (CancelModalWindow()) {
        EndAfterModalWindows({}, [this] { OnEndSignal(); });
        return;
    }
    if (!loopRunning_) {
        endPending_ = true;
        return;
    }
    if (AnyProjectUnsaved()) {
        abandoned_ = true;
        UiApplication::quit(0);
        return;
    }
    if (mainFrame_ && mainFrame_->exists())
        mainFrame_->sendMessage(WM_CLOSE);
    else
        UiApplication::quit(0);
}

int CQav4App::EndWithoutDisplay() {
    // As the end signal: unsaved work writes nothing, so the next start
    // sees the marker of an end that was not clean.
    if (settingsRead_ && !abandoned_ && !AnyProjectUnsaved()) {
        SaveSettings("Font", g_LogFont, g_LogFontAtStart, firstInstance_);
        SaveRecentFileList();
    }
    return 0;
}

int CQav4App::ExitInstance() {
    Neighbours().BroadcastCmClose();
    ExitQuickTime();
    if (!abandoned_) {
        SaveSettings("Font", g_LogFont, g_LogFontAtStart, firstInstance_);
        SaveRecentFileList();
    }
    // Owned tool windows go with the frame.
    if (TransportDialog != nullptr)
        TransportDialog->destroy();
    if (MouseModeDialog != nullptr)
        MouseModeDialog->destroy();
    CloseVideoPreview();
    DestroyVideoPerformanceDlg();
    CloseSoundOutput();
    if (language_) {
        language_.reset();
        SetCurrentResources(&own_);
        InstallStringResources(&own_.script());
    }
    // Documents an end signal left open close while the program state
    // they clear still stands.
    SetDocumentTemplate(nullptr);
    docTemplate_.reset();
    FreeAppState();
    Neighbours().FreeVideoThumbImage();
    // What the program would leave in its folder lies in the data folder.
    std::string preview = DataFolder("Brivio") + "/preview.avi";
    unlink(preview.c_str());
    frames_.reset();
    if (mainFrame_ && mainFrame_->exists())
        mainFrame_->destroy();
    g_pMainFrame = nullptr;
    mainFrame_.reset();
    InstallDriveTable(nullptr);
    drives_.reset();
    instance_.reset();
    firstInstance_ = true;
    settingsRead_ = false;
    // The run is over: a next start (a test's) begins without its end.
    abandoned_ = false;
    loopRunning_ = false;
    endPending_ = false;
    return 0;
}

bool CQav4App::OnIdle(long count) {
    const bool more = FrameworkIdle(count);
    ShellNeighbours& n = Neighbours();
    if (mainFrame_ && mainFrame_->exists() && !n.IsPlaying() && !n.IsRecording())
        mainFrame_->IdleStep();
    return more;
}

uint32_t CQav4App::RemapHelpId(uint32_t data) {
    if (data == 0x40002)
        return 0x20002;
    if (data >= 0x158E8 && data <= 0x158F1)
        return 0x10186;
    if (data == 0x1E132 || data == 0x1E133)
        return 0x5069C;
    return data;
}

void CQav4App::WinHelp(uint32_t data, uint32_t) {
    lastHelpId_ = RemapHelpId(data);
}

bool CQav4App::SwitchLanguageDll(bool use) {
    if (language_) {
        language_.reset();
        if (gAppState)
            gAppState->as_LanguageModule = nullptr;
    }
    auto restoreOwn = [this] {
        SetCurrentResources(&own_);
        InstallStringResources(&own_.script());
        if (mainFrame_ && mainFrame_->exists())
            mainFrame_->OnLanguageChanged();
    };
    if (!use) {
        restoreOwn();
        return true;
    }
    // The English texts are data in the program's own resource folder;
    // nothing is looked up on a search path.
    auto module = std::make_unique<ResourceModule>();
    if (!module->load(ResourceFolder("arranger") + "/english/Briv40.rc")) {
        MessageBoxStr("Language.dll kann nicht geladen werden");
        restoreOwn();
        return false;
    }
    language_ = std::move(module);
    if (gAppState)
        gAppState->as_LanguageModule = language_.get();
    SetCurrentResources(language_.get());
    InstallStringResources(&language_->script());
    if (mainFrame_ && mainFrame_->exists())
        mainFrame_->OnLanguageChanged();
    return true;
}

// Drive letters in stored paths go through the system's table with the
// letters pinned in the profile's "Drives" section.
void CQav4App::InstallDrives() {
    IniFile profile;
    // An unreadable profile pins no letters: the system's table stands.
    (void)profile.load(ProfilePath());
    drives_ = std::make_unique<DriveTable>(DriveTable::FromSystem(&profile));
    InstallDriveTable(drives_.get());
}

// The document refuses every open after opening the file's project in its
// own window; whether that worked shows in the recent-file list.
bool CQav4App::OpenDocumentFile(const char* path) {
    bool opened = true;
    const int32_t kind = DetectKindOfPath(path);
    if (Neighbours().OpenDocumentFile(path)) {
        AddToRecentFileList(path);
    } else if (kind == FK_MIDI || kind == FK_AVI || kind == FK_PICTURE || kind == FK_SYNTH ||
               kind == FK_MOVIE) {
        // An object needs an arrangement: the one in front, or a new one.
        opened = OpenMediaForUser(path, true) != nullptr;
        if (opened)
            AddToRecentFileList(path);
    } else if (docTemplate_) {
        opened_ = false;
        docTemplate_->openDocumentFile(path);
        opened = opened_;
    } else {
        opened = false;
    }
    if (opened && mainFrame_)
        mainFrame_->FocusProjectWindow();
    return opened;
}

void CQav4App::AddToRecentFileList(const char* path) {
    opened_ = true;
    std::erase(recent_, std::string(path));
    recent_.insert(recent_.begin(), path);
    if (recent_.size() > kRecentFiles)
        recent_.resize(kRecentFiles);
}

void CQav4App::OnOpenRecentFile(int id) {
    size_t slot = static_cast<size_t>(id - 57616);
    if (slot < recent_.size()) {
        std::string path = recent_[slot];
        OpenDocumentFile(path.c_str());
    }
}

void CQav4App::LoadRecentFileList() {
    recent_.clear();
    for (int i = 1; i <= kRecentFiles; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "File%d", i);
        std::string f = GetProfileString("Recent File List", key, "");
        if (!f.empty())
            recent_.push_back(f);
    }
    recentAtStart_ = recent_;
}

void CQav4App::SaveRecentFileList() {
    if (recent_ == recentAtStart_)
        return;
    bool ok = true;
    for (int i = 1; i <= kRecentFiles; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "File%d", i);
        size_t slot = static_cast<size_t>(i - 1);
        ok &= WriteProfileString("Recent File List", key,
                                 slot < recent_.size() ? recent_[slot].c_str() : "");
    }
    ReportSettingsWrite(ok);
}

const platform::Font& ProgramFont() {
    return theApp.ProgramFont();
}

long ProfileNumber(const char* section, const char* key, long defaultValue) {
    return theApp.GetProfileNumber(section, key, defaultValue);
}

long CQav4App::GetProfileNumber(const char* section, const char* key, long defaultValue) {
    char def[32];
    std::snprintf(def, sizeof def, "%ld", defaultValue);
    std::string t = GetProfileString(section, key, def);
    long v;
    return std::sscanf(t.c_str(), "%ld", &v) == 1 ? v : defaultValue;
}

bool CQav4App::WriteProfileNumber(const char* section, const char* key, long value) {
    char t[32];
    std::snprintf(t, sizeof t, "%ld", value);
    return WriteProfileString(section, key, t);
}

double CQav4App::GetProfileDouble(const char* section, const char* key, double defaultValue) {
    char def[64];
    std::snprintf(def, sizeof def, "%lf", defaultValue);
    std::string t = GetProfileString(section, key, def);
    double v;
    return std::sscanf(t.c_str(), "%lf", &v) == 1 ? v : defaultValue;
}

bool CQav4App::WriteProfileDouble(const char* section, const char* key, double value) {
    char t[64];
    std::snprintf(t, sizeof t, "%lf", value);
    return WriteProfileString(section, key, t);
}
