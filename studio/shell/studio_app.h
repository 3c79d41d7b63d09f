#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/timer/clock.h"
#include "platform/ui/core/messages/message_target.h"
#include "platform/ui/drawing/cursor.h"
#include "studio/shell/frames/message_timer_thread.h"
#include "studio/shell/studio_settings.h"
#include "studio/shell/window/main_window.h"

namespace platform {
class PeriodicTimer;
class SingleInstance;
class DriveTable;
} // namespace platform

namespace studio {

class CDirectDrawManager;

class CSoundEngine;
class CTolvarDlg;
class CMediaIO;
class CCddbLink;
class CCddbDialogUi;

// Globals of the studio's shell (gThreadQuit: studio/shell/frames).
extern std::atomic<int> gQuitRequested;
extern int gFirstPass;
extern CTolvarDlg* gMainDlg;

// The 4 ms engine timer: started once by the first main window, ended when
// the studio quits. Its tick runs the engine's timer procedure on the
// timer's thread, over the engine it makes the main one.
[[nodiscard]] bool StartEngineTimer(CSoundEngine* engine);
void StopEngineTimer();
bool EngineTimerRunning();

// What a later start asks of the first: its main window restored when
// minimised, shown and brought to the front.
void RaiseMainWindow(CTolvarDlg* dlg);
// SIGTERM and SIGHUP: the studio ends as its Exit does, without asking.
void EndOnSignal();

// The application object: start-up, the main-window passes and the end. It
// owns the program's engine, which the first main window makes.
class CTolvarApp : public EngineHost {
public:
    CTolvarApp();
    ~CTolvarApp();

    CSoundEngine* Engine() override { return engine_.get(); }
    [[nodiscard]] bool AdoptEngine(std::unique_ptr<CSoundEngine> engine) override;

    // 0 when the process shall end at once (a second start, no skin).
    int InitInstance();
    int RunMainWindow();
    int ExitInstance();
    // The display went away: writes what the end writes and gives up the
    // single-instance socket, with no window left to ask; returns the exit
    // code.
    int EndWithoutDisplay();
    // The program's icon, its three resource cursors and the lists'
    // decoration bitmaps, as the start-up loads them.
    void LoadResourcePictures();
    const platform::CursorPicture& Cursor(int i) const { return cursors_[i]; }

    StudioSettings settings;
    FrameworkProfile profile;
    std::string libraryFolder, myMusicFolder;

private:
    void CreateProgramFolders();

    std::unique_ptr<platform::SingleInstance> instance_;
    std::unique_ptr<MessageTimerThread> frames_;
    std::unique_ptr<CSoundEngine> engine_;
    std::unique_ptr<CMediaIO> mediaIo_;
    std::unique_ptr<CDirectDrawManager> directDraw_;
    std::unique_ptr<platform::DriveTable> drives_;
    std::unique_ptr<CCddbDialogUi> cddbUi_;
    std::unique_ptr<CCddbLink> cddb_;
    platform::CursorPicture cursors_[3];
    bool profileRead_ = false;
};

} // namespace studio
