// The "Search File" dialog on its own, for looking at it under Xvfb: the
// dialog for a wanted file, with the folders given after it as the ones
// found before. Prints the end code and the chosen path.
//
//   search_file_harness WANTED-PATH [FOLDER...]

#include <cstdio>
#include <string>

#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/lists/missing_file_dialog.h"

using namespace platform;
using namespace studio;

namespace {

class PrintingShell : public StudioShell {
public:
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return false; }
    int MessageBoxId(int id, const std::string& text) override {
        std::printf("message %d: %s\n", id, text.empty() ? LoadResString(id) : text.c_str());
        return 1;
    }
    int MessageBoxStr(const std::string& text) override {
        std::printf("message: %s\n", text.c_str());
        return 1;
    }
    void InternalError(const std::string& text, const char*, int) override {
        std::printf("internal error: %s\n", text.c_str());
    }
};

} // namespace

int main(int argc, char** argv) {
    UiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: search_file_harness WANTED-PATH [FOLDER...]\n");
        return 2;
    }
    PrintingShell shell;
    SetStudioShell(&shell);
    ResourceModule resources;
    if (resources.load(StudioResourceScriptPath()))
        SetCurrentResources(&resources);
    for (int i = 2; i < argc; ++i)
        AudioSearchFolders().push_back(argv[i]);
    const std::string wanted = argv[1];
    const size_t slash = wanted.find_last_of("/\\");
    const int offset = slash == std::string::npos ? 0 : static_cast<int>(slash + 1);
    CMissingFileDlg dlg(wanted, offset, "", CMissingFileDlg::kAudioFile, nullptr);
    const int code = dlg.doModal();
    std::printf("end %d path %s\n", code, dlg.Path().c_str());
    SetStudioShell(nullptr);
    return 0;
}
