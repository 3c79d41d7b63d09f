// Tracvel, the studio.

#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/end_signals.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"
#include "studio/cd/cdr/dialogs/cdr_dialogs.h"
#include "studio/cd/encode/encode_backends.h"
#include "studio/cd/encode/encoder_dialog.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/program_shell.h"
#include "studio/shell/report_sinks.h"
#include "studio/shell/studio_app.h"
#include "studio/shell/studio_settings.h"

int main(int argc, char** argv) {
    platform::UiApplication qt(argc, argv);
    studio::UseEnglishTexts(studio::ChooseLanguage());
    // Buttons speak the language of the texts.
    platform::SetButtonTexts([](int code) -> std::string {
        const struct {
            int code;
            int text;
        } buttons[] = {
            {platform::IDOK, IDS_BUTTON_OK},        {platform::IDCANCEL, IDS_BUTTON_CANCEL},
            {platform::IDYES, IDS_BUTTON_YES},      {platform::IDNO, IDS_BUTTON_NO},
            {platform::IDABORT, IDS_BUTTON_ABORT},  {platform::IDRETRY, IDS_BUTTON_RETRY},
            {platform::IDIGNORE, IDS_BUTTON_IGNORE}};
        for (const auto& b : buttons)
            if (b.code == code)
                return studio::LoadResString(b.text);
        return {};
    });
    platform::ResourceModule resources;
    if (resources.load(studio::StudioResourceScriptPath()))
        platform::SetCurrentResources(&resources);
    studio::ProgramShell shell;
    studio::SetStudioShell(&shell);
    // The CD writing's message bars are dialogs over their owner.
    studio::InstallCdrDialogs(nullptr);
    // The shared modules (the skin's bitmaps) report through this.
    studio::StudioReportSink reports;
    InstallReportSink(&reports);
    // Encoded renders go through the encoder back-ends, and one run without
    // settings asks for them in the encoder settings dialog.
    studio::SetEncoderBackend(&studio::GetStudioEncoders());
    studio::StudioEncoders::SetSettingsDialog(&studio::AskEncoderSettings);
    int rc = 0;
    // The studio keeps no unsaved work: an end signal ends it as its Exit.
    platform::OnEndSignal([](int) { studio::EndOnSignal(); });
    {
        studio::CTolvarApp app;
        platform::OnDisplayLost([&app] { return app.EndWithoutDisplay(); });
        if (app.InitInstance())
            rc = app.ExitInstance();
        else
            app.ExitInstance();
    }
    platform::OnEndSignal({});
    platform::OnDisplayLost({});
    studio::StudioEncoders::SetSettingsDialog(nullptr);
    studio::SetEncoderBackend(nullptr);
    InstallReportSink(nullptr);
    studio::SetStudioShell(nullptr);
    return rc;
}
