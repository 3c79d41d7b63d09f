/*
 * Starts the program, runs its event loop and takes it down again. The services, report sink and
 * control host are installed before InitInstance and removed after ExitInstance, so both run with
 * them in place. After a full run the process returns ExitInstance's code.
 */
#include <string>

#include "arranger/effects/application/effect_application.h"
#include "arranger/model/core/error_report.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/program/shell_services.h"
#include "arranger/shell/frame/windows/frame_control_host.h"
#include "libs/report/report_sink.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/end_signals.h"

int main(int argc, char** argv) {
    platform::UiApplication app(argc, argv);
    ShellServices services;
    InstallServices(&services);
    InstallReportSink(&ServicesReportSink());
    InstallEffects();
    FrameControlHost controlHost;
    InstallControlHost(&controlHost);
    // The raw command line: the words after the program name.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    platform::OnEndSignal([](int) { theApp.OnEndSignal(); });
    platform::OnDisplayLost([] { return theApp.EndWithoutDisplay(); });
    if (!theApp.InitInstance(commandLine))
        return 1;
    theApp.StartMainLoop();
    app.run([](long count) { return theApp.OnIdle(count); });
    // Empty handlers replace both before ExitInstance, so neither callback enters theApp while it
    // shuts down.
    platform::OnEndSignal({});
    platform::OnDisplayLost({});
    int code = theApp.ExitInstance();
    // The control host and the services are locals of main, so their installed pointers are
    // cleared before they go out of scope.
    InstallControlHost(nullptr);
    InstallReportSink(nullptr);
    InstallServices(nullptr);
    return code;
}
