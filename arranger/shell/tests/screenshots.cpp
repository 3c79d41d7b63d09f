// A test tool: starts the arranger as the program does, then photographs the
// screen with ImageMagick's import: the main frame, the main frame after
// "English texts", then the File menu opened from the menu bar with an item
// highlighted, the audio codec, grid and undo settings dialogs, and quits.
// Run it under Xvfb with an empty settings folder: screenshots <folder>.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/shell/dialogs/media/codec_dialogs.h"
#include "arranger/shell/dialogs/project/project_tool_dlgs.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/program/shell_services.h"
#include "arranger/shell/frame/windows/frame_control_host.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/synthetic_input.h"

namespace {

void Shoot(const std::string& file) {
    platform::UiApplication::processEvents();
    std::string cmd = "import -window root '" + file + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "screenshots: %s failed\n", cmd.c_str());
}

// Runs steps one after another, each a delay after the one before, from a
// hidden window's timer. The next step is armed before a step runs, so a
// step may open a menu whose own loop runs the following steps.
class Steps : public platform::Window {
public:
    void add(uint32_t ms, std::function<void()> step) { steps_.emplace_back(ms, std::move(step)); }
    void start() {
        create("steps", 0, platform::Rect::fromSize(0, 0, 1, 1), nullptr);
        arm();
    }
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override {
        if (msg != platform::WM_TIMER)
            return Window::onMessage(msg, wp, lp);
        killTimer(1);
        std::function<void()> step = std::move(steps_[next_++].second);
        arm();
        step();
        return 0;
    }

private:
    void arm() {
        if (next_ < steps_.size())
            setTimer(1, steps_[next_].first);
    }
    std::vector<std::pair<uint32_t, std::function<void()>>> steps_;
    size_t next_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshots <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    int uiArgc = 1;
    platform::UiApplication app(uiArgc, argv);
    ShellServices services;
    InstallServices(&services);
    FrameControlHost controlHost;
    InstallControlHost(&controlHost);
    if (!theApp.InitInstance("-e"))
        return 1;
    // The colour bar is shown as a user shows it, from the Edit menu.
    g_pMainFrame->sendMessage(platform::WM_COMMAND, 33307, 0);
    Steps steps;
    steps.add(1500, [folder] { Shoot(folder + "/main-frame.png"); });
    steps.add(100, [] { g_pMainFrame->sendMessage(platform::WM_COMMAND, 32988, 0); });
    steps.add(800, [folder] { Shoot(folder + "/main-frame-english.png"); });
    steps.add(100, [] { MenuBar->OpenMenu(0); });
    steps.add(1200, [] {
        platform::Point at = MenuBar->MenuPosition(0);
        platform::MovePointer({at.x + 40, at.y + 12});
    });
    steps.add(600, [folder] {
        Shoot(folder + "/file-menu.png");
        platform::CloseActivePopup();
    });
    // The MS Audio Codec dialog, as the internet settings open it; its modal
    // loop runs the next steps.
    steps.add(300, [] { RunAudioCodecDlg(); });
    steps.add(800, [folder] { Shoot(folder + "/audio-codec.png"); });
    steps.add(100, [] {
        if (platform::Window* dlg = platform::ActiveModalWindow())
            dlg->sendMessage(platform::WM_COMMAND, 2, 0);
    });
    // The grid and the undo settings of a project, each closed with Cancel.
    static ProjektInfo song{};
    song.pi_Kind = KIND_ARRANGEMENT;
    song.pi_Rate = 44100;
    song.pi_Tempo = 120.0;
    song.pi_SnapMode = 3;
    song.pi_SamplesPerBeat = 22050.0;
    song.pi_MarkedRange = {1000, 89200};
    const std::pair<const char*, void (*)()> dialogs[] = {
        {"/grid-settings.png", [] { RunGridSettingsDlg(&song); }},
        {"/undo-settings.png", [] { RunUndoSettingsDlg(); }},
    };
    for (const auto& [file, run] : dialogs) {
        steps.add(300, run);
        steps.add(800, [folder, file = file] { Shoot(folder + file); });
        steps.add(100, [] {
            if (platform::Window* dlg = platform::ActiveModalWindow())
                dlg->sendMessage(platform::WM_COMMAND, 2, 0);
        });
    }
    steps.add(300, [] { g_pMainFrame->sendMessage(platform::WM_CLOSE, 0, 0); });
    steps.start();
    app.run([](long count) { return theApp.OnIdle(count); });
    theApp.ExitInstance();
    InstallControlHost(nullptr);
    InstallServices(nullptr);
    return 0;
}
