// A tool for trying the browser's FTP folders by hand until the connect
// dialog exists: starts the arranger as the program does, connects to the
// server named on the command line (the password is read from standard
// input, never from the command line) and shows its root in the first
// panel's file list; the words after USER are the program's command line.
// Usage: briv40_ftp_panel SERVER PORT USER [FILE...] < password

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "arranger/effects/application/effect_application.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/program/shell_services.h"
#include "arranger/shell/frame/windows/frame_control_host.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "platform/ui/windows/application.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: briv40_ftp_panel SERVER PORT USER [FILE...] < password\n");
        return 2;
    }
    platform::net::FtpLogin login;
    login.server = argv[1];
    login.port = static_cast<uint16_t>(std::atoi(argv[2]));
    login.user = argv[3];
    std::getline(std::cin, login.password);
    int uiArgc = 1;
    platform::UiApplication app(uiArgc, argv);
    ShellServices services;
    InstallServices(&services);
    InstallEffects();
    FrameControlHost controlHost;
    InstallControlHost(&controlHost);
    std::string commandLine;
    for (int i = 4; i < argc; ++i)
        commandLine += (commandLine.empty() ? "" : " ") + std::string(argv[i]);
    if (!theApp.InitInstance(commandLine))
        return 1;
    theApp.StartMainLoop();
    if (OpenFtpConnection(login) && g_pMainFrame) {
        CFilePanelList::SetPanelFtpMode(0, true);
        SetPanelFolderText(PanelFileFolder(0), FtpLinkConnection()->Url());
        g_pMainFrame->FillFileList(0, 1);
    }
    app.run([](long count) { return theApp.OnIdle(count); });
    const int code = theApp.ExitInstance();
    InstallControlHost(nullptr);
    InstallServices(nullptr);
    return code;
}
