#pragma once

#include <string>
#include <vector>

namespace platform {

class Window;

// The standard file dialog. Texts are Windows-1252; the filter is pairs of
// description and pattern separated by '|' (patterns joined by ';').
struct FileDialogOptions {
    bool open = true; // open (or pick a file to delete), else save
    std::string title;
    std::string filter;
    std::string folder;
    std::string name;
    int filterIndex = 0; // in: the type to preselect (1-based, 0 none); out: the type chosen
    std::string path;    // out: the accepted file
    std::string okText;  // the accept button's text; empty: the dialog's own
    // out: a chosen file whose name the code page cannot hold (the system's
    // UTF-8); the dialog then gives no path.
    std::string refusedName;
};

// The types the dialog lists: each description as the filter gives it, its
// pattern added only when the description does not show it already.
std::vector<std::string> FileDialogFilters(const std::string& filter);

// Runs the dialog through the modal driver (kind FileDialog, caption the
// title, text the filter, style kOpenFileDialog for an open dialog; the
// answer is the system's UTF-8 path); true with `path` set, in the code
// page, when a file was accepted.
bool RunFileDialog(Window* owner, FileDialogOptions& options);

} // namespace platform
