// A test tool: starts the arranger as the program does, then photographs the
// screen twice with ImageMagick's import (the main frame, then the File menu
// opened from the menu bar with an item highlighted) and quits. Run it under
// Xvfb with an empty settings folder: screenshots <folder>.

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arranger/shell/app.h"
#include "arranger/shell/main_frame.h"
#include "arranger/shell/menu_bar.h"
#include "arranger/shell/shell_services.h"
#include "platform/ui/application.h"

namespace {
void Shoot(const std::string& file) {
    QApplication::processEvents();
    std::string cmd = "import -window root '" + file + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "screenshots: %s failed\n", cmd.c_str());
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshots <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    int qtArgc = 1;
    platform::UiApplication app(qtArgc, argv);
    ShellServices services;
    InstallServices(&services);
    if (!theApp.InitInstance("-e"))
        return 1;
    // The colour bar is shown as a user shows it, from the Edit menu.
    g_pMainFrame->sendMessage(platform::WM_COMMAND, 33307, 0);
    QTimer::singleShot(1500, [folder] {
        Shoot(folder + "/main-frame.png");
        // While the menu is open its own loop runs; photograph it from there.
        QTimer::singleShot(1200, [folder] {
            platform::Point at = MenuBar->MenuPosition(0);
            QCursor::setPos(at.x + 40, at.y + 12);
            QTimer::singleShot(600, [folder] {
                Shoot(folder + "/file-menu.png");
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
            });
        });
        MenuBar->OpenMenu(0);
        QTimer::singleShot(300, [] { g_pMainFrame->sendMessage(platform::WM_CLOSE, 0, 0); });
    });
    app.run([](long count) { return theApp.OnIdle(count); });
    theApp.ExitInstance();
    InstallServices(nullptr);
    return 0;
}
