/*
 * Finds the help page for the loaded language and opens it, with a message naming the expected
 * path when it cannot.
 */
#include "arranger/shell/host/help_page.h"

#include <cstdio>
#include <filesystem>

#include "arranger/model/core/error_report.h"
#include "arranger/shell/frame/program/app.h"
#include "platform/core/codepage.h"
#include "platform/profile/folders.h"
#include "platform/ui/windows/shell_open.h"
#include "resources/arranger/resource.h"

namespace {
// Empty means the help folder beside the program; SetHelpFolder overrides it, and HelpPagePath
// reads it at each call.
std::string gHelpFolder;
}

void SetHelpFolder(const std::string& folder) {
    gHelpFolder = folder;
}

std::string HelpPagePath() {
    const char* page = theApp.LanguageLoaded() ? "briv40-en.html" : "briv40-fr.html";
    const std::filesystem::path folder =
        gHelpFolder.empty() ? std::filesystem::path(platform::ProgramFolder()) / "help"
                            : std::filesystem::path(gHelpFolder);
    return (folder / page).string();
}

bool OpenHelpPage() {
    const std::string page = HelpPagePath();
    // With an error code passed in, a failed lookup counts as a missing page instead of throwing.
    std::error_code ignored;
    const std::string shown = platform::Cp1252FromUtf8(page);
    if (std::filesystem::is_regular_file(page, ignored) && platform::ShellOpen(shown))
        return true;
    char text[1024];
    std::snprintf(text, sizeof text, LoadResString(IDS_HELP_PAGE_MISSING), shown.c_str());
    MessageBoxStr(text);
    return false;
}
