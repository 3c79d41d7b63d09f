/*
 * Saves and reloads the arrangement of windows as text, one line per window: a name followed by
 * ten numbers for its placement. Saving gathers the main window and the projects that have a file
 * on disk, then writes the text in one go. Loading reads the whole file first, then opens the
 * listed projects line by line and sets their placements. FormatWorkspaceLine and
 * ParseWorkspaceLine have to agree on the order of the numbers.
 */
#include "arranger/shell/frame/windows/workspace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <utility>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/files/project/safe_file.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/project_frame.h"
#include "libs/paths/paths.h"
#include "platform/drives/drives.h"
#include "platform/mmio/mmio.h"
#include "platform/profile/folders.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

// Two each for the minimised and maximised positions, four for the normal rectangle, then flags
// and show command. The format string and the indices in the parser depend on this count.
constexpr int kNumbers = 10;

// The whole word must be a number: "-5" passes, "12x" does not. errno is cleared first because
// strtol sets it on overflow but does not reset it. The range test matters where long has 64 bits,
// so that 3000000000 is refused instead of cut down. On failure *out is untouched.
bool ParseNumber(const std::string& word, int* out) {
    if (word.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    *out = static_cast<int>(v);
    return true;
}

std::string ProjectPath(const ProjektInfo* p) {
    std::string folder = p->pi_Folder;
    // An empty folder gets no separator; otherwise a bare name would turn into a path from the
    // root.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + p->pi_Name;
}

void ReportNotOpened(const char* path) {
    char text[kResStringBufferSize + kMaxPath];
    std::snprintf(text, sizeof text, LoadResString(IDS_FILE_NOT_OPENED), path);
    MessageBoxStr(text);
}

// Loading a layout opens every listed path, so only projects whose file is
// on disk are listed: not the reserved clip and undo projects, nor a new
// project that was never saved.
bool HasFileOnDisk(ProjektInfo* p) {
    if (p == FindClipProjekt(1) || p == FindClipProjekt(2) || p == FindUndoClipProjekt())
        return false;
    char path[kMaxPath];
    std::string real;
    // The checks run from left to right and stop at the first failure, so real is read only after
    // the translation has succeeded.
    return ConcatPath(path, p->pi_Folder, p->pi_Name) && Drives().translateExisting(path, &real) &&
           MmioFileExists(real.c_str());
}

template <typename F> void ForEachProject(F f) {
    // Sample projects come before arrangements. The order goes into the layout file and so decides
    // the order in which they are opened again.
    for (NodeRange<ProjektInfo> projects : {PhysicalProjects(), Arrangements()}) {
        for (ProjektInfo* p : projects)
            f(p);
    }
}

} // namespace

// Reads from the right, because the name itself may contain spaces: "/a/my song 0 0 0 0 10 500 20
// 300 0 1" gives "/a/my song" with left 10, right 500, top 20 and bottom 300. A line that fails
// leaves name and wp as they were.
bool ParseWorkspaceLine(const std::string& line, std::string* name, WindowPlacement* wp) {
    int v[kNumbers];
    size_t end = line.size();
    for (int i = kNumbers - 1; i >= 0; --i) {
        const size_t space = line.rfind(' ', end == 0 ? 0 : end - 1);
        // No space means too few numbers, and a space at the very start means there is no name.
        if (space == std::string::npos || space == 0)
            return false;
        if (!ParseNumber(line.substr(space + 1, end - space - 1), &v[i]))
            return false;
        end = space;
    }
    if (end == 0)
        return false;
    *name = line.substr(0, end);
    wp->minPosition = {v[0], v[1]};
    wp->maxPosition = {v[2], v[3]};
    // The line holds left, right, top, bottom, while the rectangle takes left, top, right, bottom;
    // hence the crossed indices.
    wp->normalPosition = Rect{v[4], v[6], v[5], v[7]};
    wp->flags = v[8];
    wp->showCmd = v[9];
    return true;
}

std::string FormatWorkspaceLine(const std::string& name, const WindowPlacement& wp) {
    // Large enough for any values: ten numbers of at most 11 characters, ten spaces, the line end
    // and the closing null make 123.
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " %d %d %d %d %d %d %d %d %d %d\r\n", wp.minPosition.x,
                  wp.minPosition.y, wp.maxPosition.x, wp.maxPosition.y, wp.normalPosition.left,
                  wp.normalPosition.right, wp.normalPosition.top, wp.normalPosition.bottom,
                  wp.flags, wp.showCmd);
    return name + numbers;
}

std::string WorkspaceText() {
    WindowPlacement main;
    if (g_pMainFrame)
        g_pMainFrame->getPlacement(main);
    std::string text = FormatWorkspaceLine("MainWindow", main);
    ForEachProject([&](ProjektInfo* p) {
        if (!HasFileOnDisk(p))
            return;
        // A project without a frame of this class is still listed, with zeros for its position.
        WindowPlacement wp{0, 0, {0, 0}, {0, 0}, Rect{0, 0, 0, 0}};
        if (auto* frame = dynamic_cast<CQavMDIChildWnd*>(p->pi_FrameWnd))
            frame->getPlacement(wp);
        text += FormatWorkspaceLine(ProjectPath(p), wp);
    });
    return text;
}

void ReadWorkspaceText(const std::string& text, bool openProjects, bool restoreMainWindow) {
    std::vector<std::pair<std::string, WindowPlacement>> opened;
    // The result tells whether the project opened, not whether a placement was set, so a project
    // without a frame still counts as opened.
    auto open = [](const std::string& name, const WindowPlacement& wp) {
        ProjektInfo* p = OpenProjectFile(name.c_str(), 0, 1, 0, nullptr, 1, 120.0f);
        if (p != nullptr) {
            if (auto* frame = dynamic_cast<CQavMDIChildWnd*>(p->pi_FrameWnd))
                frame->setPlacement(wp);
        }
        return p != nullptr;
    };
    std::string line;
    for (char c : text) {
        // Dropping the carriage return lets files with either kind of line end be read. A line is
        // taken up when its newline comes.
        if (c == '\r')
            continue;
        if (c != '\n') {
            line += c;
            continue;
        }
        std::string name;
        WindowPlacement wp;
        // A line that does not parse is passed over without a message, and reading goes on with
        // the next.
        if (ParseWorkspaceLine(line, &name, &wp)) {
            if (strcasecmp(name.c_str(), "MainWindow") == 0) {
                if (restoreMainWindow && g_pMainFrame)
                    g_pMainFrame->setPlacement(wp);
            } else if (openProjects && open(name, wp)) {
                opened.emplace_back(name, wp);
            }
        }
        line.clear();
    }
    // Reading an arrangement closes the sample projects opened before it;
    // those of the layout are opened again (the others are reused).
    for (const auto& [name, wp] : opened)
        open(name, wp);
}

void SaveWorkspace() {
    char folder[kMaxPath];
    char name[kMaxPath] = "";
    std::snprintf(folder, sizeof folder, "%s", DataFolder("Brivio").c_str());
    std::snprintf(name, sizeof name, "%s", CurrentFileName);
    // The dialog suggests the current file's name with the layout extension.
    ChangeFileExtension(name, ".QAV", 1);
    if (!DoFileDialog(IDS_LAYOUT_SAVE_TITLE, folder, name, IDS_LAYOUT_FILTER))
        return;
    // The old layout stays whole until the new one is written and closed.
    SafeFile out;
    if (!out.Open(LastChosenPath))
        return;
    const std::string text = WorkspaceText();
    const auto size = static_cast<int32_t>(text.size());
    // The write and the commit each show their own failure.
    (void)out.Commit(WriteMmioFile(out.File(), text.data(), size, LastChosenPath, 1) == size);
}

void LoadWorkspace() {
    char folder[kMaxPath];
    char name[kMaxPath] = "";
    std::snprintf(folder, sizeof folder, "%s", DataFolder("Brivio").c_str());
    if (!DoFileDialog(IDS_LAYOUT_LOAD_TITLE, folder, name, IDS_LAYOUT_FILTER))
        return;
    FILE* f = std::fopen(LastChosenPath, "rb");
    if (f == nullptr) {
        ReportNotOpened(LastChosenPath);
        return;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    // A file of 5000 bytes comes as blocks of 4096 and 904; the following read of 0 ends the loop.
    // Appending with a length keeps the bytes exactly as read.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    // Closed before the text is acted on, so the layout file is not held open while projects load.
    std::fclose(f);
    ReadWorkspaceText(text, true, true);
}
