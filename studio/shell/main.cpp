// Tracvel, the studio.

#include "platform/ui/application.h"
#include "platform/ui/end_signals.h"
#include "platform/ui/resources.h"
#include "studio/engine/studio_strings.h"
#include "studio/shell/model_services.h"
#include "studio/shell/program_shell.h"
#include "studio/shell/studio_app.h"

int main(int argc, char** argv) {
    platform::UiApplication qt(argc, argv);
    platform::ResourceModule resources;
    if (resources.load(studio::StudioResourceScriptPath()))
        platform::SetCurrentResources(&resources);
    studio::ProgramShell shell;
    studio::SetStudioShell(&shell);
    // The shared modules (the skin's bitmaps) report through these.
    studio::StudioModelServices modelServices;
    InstallServices(&modelServices);
    int rc = 0;
    // The studio keeps no unsaved work: an end signal ends it as its Exit.
    platform::OnEndSignal([](int) { studio::EndOnSignal(); });
    {
        studio::CTolvarApp app;
        if (app.InitInstance())
            rc = app.ExitInstance();
        else
            app.ExitInstance();
    }
    platform::OnEndSignal({});
    InstallServices(nullptr);
    studio::SetStudioShell(nullptr);
    return rc;
}
