// Tracvel, the studio.

#include "platform/ui/application.h"
#include "platform/ui/end_signals.h"
#include "platform/ui/resources.h"
#include "studio/cd/cdr/dialogs/cdr_dialogs.h"
#include "studio/cd/encode/encode_backends.h"
#include "studio/cd/encode/encoder_dialog.h"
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
    // The CD writing's message bars are dialogs over their owner.
    studio::InstallCdrDialogs(nullptr);
    // The shared modules (the skin's bitmaps) report through these.
    studio::StudioModelServices modelServices;
    InstallServices(&modelServices);
    // Encoded renders go through the encoder back-ends, and one run without
    // settings asks for them in the encoder settings dialog.
    studio::SetEncoderBackend(&studio::GetStudioEncoders());
    studio::StudioEncoders::SetSettingsDialog(&studio::AskEncoderSettings);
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
    studio::StudioEncoders::SetSettingsDialog(nullptr);
    studio::SetEncoderBackend(nullptr);
    InstallServices(nullptr);
    studio::SetStudioShell(nullptr);
    return rc;
}
